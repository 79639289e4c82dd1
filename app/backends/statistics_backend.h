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

// How often other libraries looked at this library's catalogue.
struct ViewCounts {
    qint64 peers = 0;      // connected libraries
    qint64 followers = 0;  // followers in the directory
};

class StatisticsBackend {
public:
    virtual ~StatisticsBackend() = default;
    // Zeros where the mode keeps no counts (a core server) and when the core fails.
    virtual QCoro::Task<ViewCounts> getViewCounts() = 0;
    // Fails with the core's error (BackendError over HTTP); never answers zeros for a failure.
    virtual QCoro::Task<LibraryStatistics> getLibraryStatistics(StatisticsRequest request) = 0;
};

class NativeStatisticsBackend final : public StatisticsBackend {
public:
    explicit NativeStatisticsBackend(FfiService& core) : _core(core) {}
    QCoro::Task<LibraryStatistics> getLibraryStatistics(StatisticsRequest request) override;
    QCoro::Task<ViewCounts> getViewCounts() override;

private:
    FfiService& _core;
};

class HttpStatisticsBackend final : public StatisticsBackend {
public:
    explicit HttpStatisticsBackend(Backends::Send send) : _transport(std::move(send)) {}
    QCoro::Task<LibraryStatistics> getLibraryStatistics(StatisticsRequest request) override;
    QCoro::Task<ViewCounts> getViewCounts() override { co_return ViewCounts{}; }

private:
    Backends::Send _transport;
};
