#pragma once

// The operation log viewer's state: the summary counts, the entity types, and one page of 50
// entries under the filters and the search text. One instance lives for the whole run, so the
// filters, the page and the loaded entries carry over from one visit of the viewer to the next.

#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_notification.h"

class NotificationsBackend;

class OperationLogProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OperationLogProvider)

public:
    static constexpr int kPageSize = 50;
    static constexpr int kMaxPages = 999999;

    explicit OperationLogProvider(NotificationsBackend& backend, QObject* parent = nullptr);

    const std::vector<corewire::CoreOperationLogEntry>& entries() const { return _entries; }
    const std::optional<corewire::CoreOperationLogStats>& stats() const { return _stats; }
    const QStringList& entityTypes() const { return _entityTypes; }
    bool isLoading() const { return _isLoading; }
    const std::optional<QString>& entityTypeFilter() const { return _entityTypeFilter; }
    const std::optional<QString>& operationFilter() const { return _operationFilter; }
    const std::optional<QString>& statusFilter() const { return _statusFilter; }
    const std::optional<QString>& searchQuery() const { return _searchQuery; }
    bool anyFilter() const { return _entityTypeFilter || _operationFilter || _statusFilter || _searchQuery; }
    int currentPage() const { return _currentPage; }
    int totalPages() const { return _totalPages; }

    // The pages of `total` entries: rounded up, between 1 and kMaxPages. It follows every
    // entry of the log, not those matching the filters.
    static int pageCountFor(uint64_t total);
    // Trimmed; blank becomes none.
    static std::optional<QString> normalisedSearch(const std::optional<QString>& text);

    // The counts and the entity types together, then the page.
    QCoro::Task<> loadAll();
    QCoro::Task<> loadStats();
    QCoro::Task<> loadEntityTypes();
    QCoro::Task<> loadEntries();

    // Each starts a page load (not awaited) when it changes something; filters go back to page 0.
    void nextPage();
    void previousPage();
    void setEntityTypeFilter(std::optional<QString> value);
    void setOperationFilter(std::optional<QString> value);
    void setStatusFilter(std::optional<QString> value);
    void setSearchQuery(std::optional<QString> text);
    void resetFilters();

signals:
    void changed();

private:
    void reloadFirstPage();

    NotificationsBackend& _backend;
    std::vector<corewire::CoreOperationLogEntry> _entries;
    std::optional<corewire::CoreOperationLogStats> _stats;
    QStringList _entityTypes;
    bool _isLoading = false;
    // Filters change faster than pages arrive: only the newest request's page is kept.
    uint64_t _loadGeneration = 0;
    std::optional<QString> _entityTypeFilter;
    std::optional<QString> _operationFilter;
    std::optional<QString> _statusFilter;
    std::optional<QString> _searchQuery;
    int _currentPage = 0;
    int _totalPages = 1;
};
