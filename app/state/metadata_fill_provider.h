#pragma once

// The library's completeness and the metadata-fill runs: statistics, the running run's progress
// (polled while it runs), the changes of recent runs with their undo, the incomplete books of
// the current scope and a few side counts. The core fetches, writes and journals; this holder
// starts, cancels and follows runs and keeps the core's views for the screens. No operation
// throws: failures are logged and the state keeps its last good values.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "corewire/records/core_backup.h"
#include "corewire/records/core_metadata_fill.h"
#include "state/flash_hosts.h"

class BackupBackend;
class QTimer;

// The progress poll and the pause before a failed statistics load is tried again.
struct MetadataFillTiming {
    std::chrono::milliseconds poll{1000};
    std::chrono::milliseconds statsRetry{2000};
};

class MetadataFillProvider final : public MetadataFillFlashHost {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MetadataFillProvider)

public:
    using Timing = MetadataFillTiming;
    static constexpr const char* kNoIsbnFilter = "__no_isbn";
    static constexpr uint32_t kRecentLimit = 50;

    explicit MetadataFillProvider(BackupBackend& backend, Timing timing = {}, QObject* parent = nullptr);
    ~MetadataFillProvider() override;

    // ---- State.
    const std::optional<corewire::CoreCompletenessStats>& stats() const { return _stats; }
    const std::optional<corewire::CoreFillProgress>& progress() const { return _progress; }
    const std::vector<corewire::CoreFilledBook>& recent() const { return _recent; }
    const std::vector<corewire::CoreIncompleteBookDetail>& incomplete() const { return _incomplete; }
    bool isStarting() const { return _isStarting; }
    const std::optional<QString>& filter() const { return _filter; }
    int resumeOffset() const { return _resumeOffset; }
    std::optional<int> runBatchSize() const { return _runBatchSize; }
    std::optional<int> coversSourcesHaveNot() const { return _coversSourcesHaveNot; }
    std::optional<int> booksWithoutAuthor() const { return _booksWithoutAuthor; }
    const std::optional<corewire::CoreNoIsbnCluster>& noIsbnCluster() const { return _noIsbnCluster; }
    bool isPolling() const { return _pollTimer != nullptr; }

    // The backend runs fill runs here; elsewhere nothing is loaded or started.
    bool available() const;

    // ---- Derived values.
    // The filter, but none for the no-ISBN marker.
    std::optional<QString> scopeField() const;
    bool isNoIsbnFilter() const;
    bool isRunning() const;
    bool isCompleted() const;
    bool isResumable() const;
    QMap<QString, int> fieldGaps() const;
    int fieldGap(const QString& field) const;
    int emptyFields() const;
    // Whole percents, halves away from zero; 100 without statistics or books.
    int completionPercent() const;
    double fieldCompletionRatio(const QString& field) const;
    int fieldCompletionPercent(const QString& field) const;
    std::optional<int> scopedProcessableCount() const;
    // The run of the first recent book with a change, and how many recent books it changed.
    struct LastBatch {
        QString batchId;
        int books = 0;
        bool operator==(const LastBatch&) const = default;
    };
    std::optional<LastBatch> lastBatch() const;
    bool suggestsFailedImport() const override;
    std::optional<int> noIsbnClusterCount() const override;

    // ---- Operations.
    QCoro::Task<> loadAll();
    QCoro::Task<> loadStats(int retriesLeft = 4);
    QCoro::Task<> loadImportSignals() override;
    QCoro::Task<> loadRecent();
    QCoro::Task<> loadIncomplete();
    QCoro::Task<> setFilter(std::optional<QString> value);
    QCoro::Task<> start(QStringList languages, std::optional<int> batchSize);
    QCoro::Task<> refreshProgress();
    QCoro::Task<> cancel();
    QCoro::Task<int> undoRun(QString batchId);
    QCoro::Task<int> undoBook(QString batchId, QString bookId);
    QCoro::Task<QString> undoField(int64_t journalId);
    QCoro::Task<> refreshAfterManualEdit();
    void dispose();

private:
    void notify();
    QCoro::Task<> loadScopedProcessable();
    QCoro::Task<> loadBooksWithoutAuthor();
    QCoro::Task<> loadCoversSourcesHaveNot();
    QCoro::Task<> reloadAfterRun();
    QCoro::Task<> pollTick();
    void startPolling();
    void stopPolling();

    BackupBackend& _backend;
    Timing _timing;
    std::optional<corewire::CoreCompletenessStats> _stats;
    std::optional<corewire::CoreFillProgress> _progress;
    std::vector<corewire::CoreFilledBook> _recent;
    std::vector<corewire::CoreIncompleteBookDetail> _incomplete;
    bool _isStarting = false;
    std::optional<QString> _filter;
    int _resumeOffset = 0;
    std::optional<int> _runBatchSize;
    std::optional<int> _coversSourcesHaveNot;
    std::optional<int> _booksWithoutAuthor;
    std::optional<int> _scopedProcessable;
    std::optional<corewire::CoreNoIsbnCluster> _noIsbnCluster;
    QTimer* _pollTimer = nullptr;
    bool _disposed = false;
};
