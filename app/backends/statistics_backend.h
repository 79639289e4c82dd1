#pragma once

// The figures of the statistics views, read by the core over the whole library: natively
// through the facade, over HTTP from the core server's statistics route.

#include <QDate>
#include <qcoro/qcorotask.h>

#include "backends/backends.h"
#include "models/library_statistics.h"

class FfiService;

struct StatisticsRequest {
    // The local day the reading spans are counted back from.
    QDate today;
    int authorLimit = 10;
    // Borrowers, lent titles, shelves and borrowed books.
    int listLimit = 5;
};

class StatisticsBackend {
public:
    virtual ~StatisticsBackend() = default;
    // Fails with the core's error (BackendError over HTTP); never answers zeros for a failure.
    virtual QCoro::Task<LibraryStatistics> getLibraryStatistics(StatisticsRequest request) = 0;
};

class NativeStatisticsBackend final : public StatisticsBackend {
public:
    explicit NativeStatisticsBackend(FfiService& core) : _core(core) {}
    QCoro::Task<LibraryStatistics> getLibraryStatistics(StatisticsRequest request) override;

private:
    FfiService& _core;
};

class HttpStatisticsBackend final : public StatisticsBackend {
public:
    explicit HttpStatisticsBackend(Backends::Send send) : _transport(std::move(send)) {}
    QCoro::Task<LibraryStatistics> getLibraryStatistics(StatisticsRequest request) override;

private:
    Backends::Send _transport;
};
