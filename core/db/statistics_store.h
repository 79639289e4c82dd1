#pragma once

// The figures of the statistics views over the whole library, each read by one aggregate query
// (or one pass over a column) so that a large library is never loaded row by row into the
// application.

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "corewire/records/core_library_statistics.h"

namespace core {

class DbSession;

struct StatisticsQuery {
    // The caller's local day "YYYY-MM-DD": readings that ended before the 365 days up to it are
    // left out of the reading spans.
    std::string today;
    int authorLimit = 10;
    // Borrowers, lent titles, shelves and borrowed books.
    int listLimit = 5;
};

class StatisticsStore final {
public:
    using Clock = std::function<std::string()>;
    StatisticsStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

    corewire::CoreLibraryStatistics compute(const StatisticsQuery& query);

private:
    void _books(corewire::CoreLibraryStatistics& out, const StatisticsQuery& query);
    void _loans(corewire::CoreLibraryStatistics& out, const StatisticsQuery& query);
    void _shelves(corewire::CoreLibraryStatistics& out, const StatisticsQuery& query);
    void _collections(corewire::CoreLibraryStatistics& out);

    DbSession& _session;
    Clock _now;
    // Per shelf name: rated books and the sum of their ratings.
    std::unordered_map<std::string, std::pair<int64_t, int64_t>> _shelfRatings;
};

}  // namespace core
