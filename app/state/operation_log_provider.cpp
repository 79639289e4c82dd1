/*
 * Pages through the core's operation log under optional filters. loadAll() fetches the statistics
 * and entity types, then the entries; afterwards paging and filter changes only alter the stored
 * state and start loadEntries(), which builds its query from that state. _loadGeneration ties an
 * answer to the latest request, and _totalPages, derived from the statistics, bounds the paging.
 */
#include "state/operation_log_provider.h"

#include <algorithm>

#include <QPointer>

#include "backends/notifications_backend.h"
#include "state/holder_call.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/log_line.h"

OperationLogProvider::OperationLogProvider(NotificationsBackend& backend, QObject* parent)
    : QObject(parent), _backend(backend) {}

int OperationLogProvider::pageCountFor(uint64_t total) {
    // Rounds up, so one entry more than kPageSize gives 2 pages. A total of 0 gives 0 here and is
    // raised to 1 below, so that page index 0 exists for an empty log.
    const uint64_t pages = (total + kPageSize - 1) / kPageSize;
    // Clamped while still 64 bits wide, so a huge total cannot wrap in the cast to int.
    return static_cast<int>(std::clamp<uint64_t>(pages, 1, kMaxPages));
}

// Blank text means no search: "  loan " becomes "loan", while "   " becomes none.
std::optional<QString> OperationLogProvider::normalisedSearch(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

QCoro::Task<> OperationLogProvider::loadAll() {
    QPointer<OperationLogProvider> self(this);
    // Both start here and run side by side; the page waits for the fresh total.
    QCoro::Task<> stats = loadStats();
    QCoro::Task<> types = loadEntityTypes();
    co_await std::move(stats);
    co_await std::move(types);
    if (!self) co_return;
    co_await loadEntries();
}

QCoro::Task<> OperationLogProvider::loadStats() {
    const auto start = [this] { return _backend.operationLogStats(); };
    const auto keep = [this](const corewire::CoreOperationLogStats& stats) {
        _stats = stats;
        _totalPages = pageCountFor(stats.total);
    };
    const QString failure = QStringLiteral("OperationLogProvider.loadStats error: ");
    co_await holder_call::read(this, start, failure, keep, holder_call::Notify::OnSuccess, &logLine);
}

QCoro::Task<> OperationLogProvider::loadEntityTypes() {
    const auto start = [this] { return _backend.operationLogEntityTypes(); };
    const auto keep = [this](const QStringList& types) { _entityTypes = types; };
    const QString failure = QStringLiteral("OperationLogProvider.loadEntityTypes error: ");
    co_await holder_call::read(this, start, failure, keep, holder_call::Notify::OnSuccess, &logLine);
}

QCoro::Task<> OperationLogProvider::loadEntries() {
    QPointer<OperationLogProvider> self(this);
    // Quick paging can leave several reads under way; only the one holding the latest number may
    // store its page or end the loading state.
    const uint64_t generation = ++_loadGeneration;
    _isLoading = true;
    emit changed();
    // The filters and page are copied before the wait, so a change made meanwhile affects the next
    // read and not this one.
    OperationLogQuery query;
    query.entityType = _entityTypeFilter;
    query.operation = _operationFilter;
    query.status = _statusFilter;
    query.search = _searchQuery;
    query.page = static_cast<uint64_t>(_currentPage);
    query.limit = kPageSize;
    try {
        std::vector<corewire::CoreOperationLogEntry> page = co_await _backend.operationLogList(query);
        if (!self || generation != _loadGeneration) co_return;
        _entries = std::move(page);
        if (_stats) _totalPages = pageCountFor(_stats->total);
    } catch (...) {
        // On failure the entries of the earlier load stay, and the loading flag is still cleared
        // below.
        logLine(QStringLiteral("OperationLogProvider.loadEntries error: ") + errorText(std::current_exception()));
    }
    // Tested again because the failure path arrives here without having passed the check inside
    // the try.
    if (!self || generation != _loadGeneration) co_return;
    _isLoading = false;
    emit changed();
}

void OperationLogProvider::nextPage() {
    // Pages count from 0: with 3 pages the last index is 2, and a call there does nothing.
    if (_currentPage >= _totalPages - 1) return;
    ++_currentPage;
    zone::spawn(loadEntries());
}

void OperationLogProvider::previousPage() {
    if (_currentPage <= 0) return;
    --_currentPage;
    zone::spawn(loadEntries());
}

void OperationLogProvider::reloadFirstPage() {
    // A changed filter gives a different result set, in which the old page index may not exist.
    _currentPage = 0;
    zone::spawn(loadEntries());
}

void OperationLogProvider::setEntityTypeFilter(std::optional<QString> value) {
    _entityTypeFilter = std::move(value);
    reloadFirstPage();
}

void OperationLogProvider::setOperationFilter(std::optional<QString> value) {
    _operationFilter = std::move(value);
    reloadFirstPage();
}

void OperationLogProvider::setStatusFilter(std::optional<QString> value) {
    _statusFilter = std::move(value);
    reloadFirstPage();
}

void OperationLogProvider::setSearchQuery(std::optional<QString> text) {
    _searchQuery = normalisedSearch(text);
    reloadFirstPage();
}

void OperationLogProvider::resetFilters() {
    // Cleared directly and not through the setters, which would start a load each; this way there
    // is one.
    _entityTypeFilter.reset();
    _operationFilter.reset();
    _statusFilter.reset();
    _searchQuery.reset();
    reloadFirstPage();
}
