/*
 * Keeps a local copy of the core's metadata-fill state and drives runs through the backend. A load
 * awaits its backend call, stores the answer in a member and signals a change; when the call
 * fails, the old value stays. Loads that depend on the filter also drop an answer whose filter has
 * since been replaced. A started run is followed by a timer whose ticks read the progress until it
 * is no longer "running", and then the views a run can alter are loaded again. Coroutines may
 * outlive the object, hence the QPointer checks after awaits, while the disposed flag silences
 * signals and ends polling.
 */
#include "state/metadata_fill_provider.h"

#include <algorithm>
#include <cmath>

#include <QDebug>
#include <QTimer>

#include "backends/backup_backend.h"
#include "state/holder_call.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace {

// Call it from inside a catch block: the text comes from std::current_exception(), which is null
// anywhere else.
void logFillFailure(const char* operation) {
    qWarning().noquote() << QStringLiteral("MetadataFillProvider.%1 error: ").arg(QLatin1String(operation)) +
                                errorText(std::current_exception());
}

// Seven complete books of eight give 0.875, so 87.5, which becomes 88.
int wholePercent(double ratio) { return static_cast<int>(std::round(ratio * 100.0)); }

}  // namespace

MetadataFillProvider::MetadataFillProvider(BackupBackend& backend, Timing timing, QObject* parent)
    : MetadataFillFlashHost(parent), _backend(backend), _timing(timing) {}

MetadataFillProvider::~MetadataFillProvider() { dispose(); }

// After dispose() a late answer can still be stored by a load that tests just `self`, but no
// listener hears of it.
void MetadataFillProvider::notify() {
    if (!_disposed) emit changed();
}

// ---- Derived values.

std::optional<QString> MetadataFillProvider::scopeField() const {
    if (isNoIsbnFilter()) return std::nullopt;
    return _filter;
}

bool MetadataFillProvider::isNoIsbnFilter() const { return _filter == QLatin1String(kNoIsbnFilter); }

// With no progress at hand, this and the two tests below are all false, so an absent run counts as
// neither running, done nor resumable.
bool MetadataFillProvider::isRunning() const { return _progress && _progress->status == "running"; }
bool MetadataFillProvider::isCompleted() const { return _progress && _progress->status == "done"; }
bool MetadataFillProvider::isResumable() const { return _progress && _progress->status == "interrupted"; }

QMap<QString, int> MetadataFillProvider::fieldGaps() const {
    QMap<QString, int> gaps;
    if (!_stats) return gaps;
    for (const corewire::CoreFieldGap& g : _stats->gaps) gaps.insert(QString::fromStdString(g.field), static_cast<int>(g.missing));
    return gaps;
}

// A field the statistics do not list has a gap of 0, and so has any field while there are no
// statistics.
int MetadataFillProvider::fieldGap(const QString& field) const { return fieldGaps().value(field, 0); }

int MetadataFillProvider::emptyFields() const { return _stats ? static_cast<int>(_stats->emptyFields) : 0; }

int MetadataFillProvider::completionPercent() const {
    if (!_stats || _stats->ownedTotal == 0) return 100;
    return wholePercent(static_cast<double>(_stats->complete) / static_cast<double>(_stats->ownedTotal));
}

double MetadataFillProvider::fieldCompletionRatio(const QString& field) const {
    if (!_stats || _stats->ownedTotal == 0) return 1.0;
    const double total = static_cast<double>(_stats->ownedTotal);
    return (total - fieldGap(field)) / total;
}

int MetadataFillProvider::fieldCompletionPercent(const QString& field) const {
    return wholePercent(fieldCompletionRatio(field));
}

// Under a field filter this is the backend's own count, empty until it has arrived. Otherwise it
// comes from the statistics: 30 incomplete books, 12 of them without ISBN, give 18. The floor at 0
// covers a no-ISBN count larger than the incomplete one.
std::optional<int> MetadataFillProvider::scopedProcessableCount() const {
    if (scopeField()) return _scopedProcessable;
    if (!_stats) return 0;
    return static_cast<int>(std::max<int64_t>(0, _stats->incomplete - _stats->noIsbn));
}

// Takes the batch id from the first change of the first recent book that has one, then counts the
// books holding a change from that batch. The count covers just the loaded recent books, so a
// larger run shows fewer books than it changed.
std::optional<MetadataFillProvider::LastBatch> MetadataFillProvider::lastBatch() const {
    std::optional<std::string> batch;
    for (const corewire::CoreFilledBook& b : _recent) {
        if (!b.fields.empty()) {
            batch = b.fields.front().batchId;
            break;
        }
    }
    if (!batch) return std::nullopt;
    int books = 0;
    for (const corewire::CoreFilledBook& b : _recent) {
        for (const corewire::CoreFilledField& f : b.fields) {
            if (f.batchId == *batch) {
                // One matching change is enough: leaving the inner loop here counts a book with
                // three filled fields once.
                ++books;
                break;
            }
        }
    }
    return LastBatch{QString::fromStdString(*batch), books};
}

// All three limits must hold: 100 owned books with a cluster of 50 pass with 80 books lacking an
// ISBN and fail with 79. Until the cluster has been loaded the answer is false.
bool MetadataFillProvider::suggestsFailedImport() const {
    if (!_stats || !_noIsbnCluster) return false;
    return _stats->ownedTotal >= 50 && _noIsbnCluster->count >= 50 &&
           static_cast<double>(_stats->noIsbn) >= 0.8 * static_cast<double>(_stats->ownedTotal);
}

std::optional<int> MetadataFillProvider::noIsbnClusterCount() const {
    if (!_noIsbnCluster) return std::nullopt;
    return static_cast<int>(_noIsbnCluster->count);
}

bool MetadataFillProvider::available() const { return _backend.localToolsAvailable(); }

// ---- Loads.

QCoro::Task<> MetadataFillProvider::loadAll() {
    if (!available()) co_return;
    QPointer<MetadataFillProvider> self(this);
    // A QCoro task starts running when it is created, so these calls are all under way before the
    // first await, and the awaits just wait for the slowest.
    QCoro::Task<> stats = loadStats();
    QCoro::Task<> progress = refreshProgress();
    QCoro::Task<> recent = loadRecent();
    QCoro::Task<> incomplete = loadIncomplete();
    QCoro::Task<> scoped = loadScopedProcessable();
    QCoro::Task<> authors = loadBooksWithoutAuthor();
    QCoro::Task<> covers = loadCoversSourcesHaveNot();
    co_await stats;
    co_await progress;
    co_await recent;
    co_await incomplete;
    co_await scoped;
    co_await authors;
    co_await covers;
    if (!self || _disposed) co_return;
    // A run may already be under way when the state is first loaded; polling picks it up without
    // start().
    if (isRunning()) startPolling();
}

// Makes one attempt and, on failure, plans the next with one retry fewer. The default of 4 allows
// five attempts in all. The caller's await ends after the first attempt, as later ones run on
// their own from the timer.
QCoro::Task<> MetadataFillProvider::loadStats(int retriesLeft) {
    // The object can be destroyed while the call is pending. The coroutine frame lives on, so no
    // member may be touched after an await until `self` has been tested.
    QPointer<MetadataFillProvider> self(this);
    notify();
    bool failed = false;
    try {
        corewire::CoreCompletenessStats stats = co_await _backend.metadataFillStats();
        if (!self) co_return;
        _stats = std::move(stats);
    } catch (...) {
        logFillFailure("loadStats");
        failed = true;
    }
    if (!self) co_return;
    if (failed && retriesLeft > 0) {
        // Not cancellable: the disposed flag stops it.
        QTimer::singleShot(_timing.statsRetry, this, [this, retriesLeft] {
            if (!_disposed) zone::spawn(loadStats(retriesLeft - 1));
        });
    }
    notify();
    // A filter whose last gap has been closed would show an empty list, so it is cleared. This
    // cannot loop, since setFilter() starts no statistics load.
    if (_filter && _stats) {
        const int left = isNoIsbnFilter() ? static_cast<int>(_stats->noIsbn) : fieldGap(*_filter);
        if (left == 0) zone::spawn(setFilter(std::nullopt));
    }
}

QCoro::Task<> MetadataFillProvider::loadImportSignals() {
    QPointer<MetadataFillProvider> self(this);
    // Zero retries: the cluster is read after a single attempt, whether or not the statistics
    // arrived.
    co_await loadStats(0);
    if (!self) co_return;
    try {
        std::optional<corewire::CoreNoIsbnCluster> cluster = co_await _backend.importNoIsbnCluster();
        if (!self) co_return;
        _noIsbnCluster = std::move(cluster);
    } catch (...) {
        logFillFailure("loadImportSignals");
    }
    if (!self) co_return;
    notify();
}

QCoro::Task<> MetadataFillProvider::loadRecent() {
    QPointer<MetadataFillProvider> self(this);
    try {
        std::vector<corewire::CoreFilledBook> recent = co_await _backend.metadataFillRecent(kRecentLimit);
        if (!self) co_return;
        _recent = std::move(recent);
    } catch (...) {
        logFillFailure("loadRecent");
    }
    if (!self) co_return;
    notify();
}

QCoro::Task<> MetadataFillProvider::loadIncomplete() {
    // The filter is noted before the call and compared when the answer comes. If the user went
    // from one field to another meanwhile, `keep` refuses the late list, so it cannot replace the
    // one for the new filter.
    const std::optional<QString> askedFor = _filter;
    const std::optional<QString> scope = scopeField();
    const bool withoutIsbn = isNoIsbnFilter();
    const auto start = [this, scope, withoutIsbn] { return _backend.metadataFillIncomplete(scope, withoutIsbn); };
    const auto keep = [this, askedFor](std::vector<corewire::CoreIncompleteBookDetail> books) {
        if (_disposed || _filter != askedFor) return false;
        _incomplete = std::move(books);
        return true;
    };
    const QString failure = QStringLiteral("MetadataFillProvider.loadIncomplete error: ");
    co_await holder_call::read(this, start, failure, keep, holder_call::Notify::OnSuccess);
}

QCoro::Task<> MetadataFillProvider::loadScopedProcessable() {
    const std::optional<QString> field = scopeField();
    // Without a field there is nothing to ask: scopedProcessableCount() then works from the
    // statistics.
    if (!field) co_return;
    const auto start = [this, field] { return _backend.metadataFillProcessable(field); };
    const auto keep = [this, field](int64_t count) {
        if (_disposed || scopeField() != field) return false;
        _scopedProcessable = static_cast<int>(count);
        return true;
    };
    const QString failure = QStringLiteral("MetadataFillProvider.loadScopedProcessable error: ");
    co_await holder_call::read(this, start, failure, keep, holder_call::Notify::OnSuccess);
}

QCoro::Task<> MetadataFillProvider::loadBooksWithoutAuthor() {
    const auto start = [this] { return _backend.metadataFillBooksWithoutAuthor(); };
    const auto keep = [this](int64_t count) {
        if (_disposed) return false;
        _booksWithoutAuthor = static_cast<int>(count);
        return true;
    };
    const QString failure = QStringLiteral("MetadataFillProvider.loadBooksWithoutAuthor error: ");
    co_await holder_call::read(this, start, failure, keep, holder_call::Notify::OnSuccess);
}

QCoro::Task<> MetadataFillProvider::loadCoversSourcesHaveNot() {
    const QString covers = QStringLiteral("cover_url");
    // The count has a meaning under the cover filter alone, so any other filter clears it instead
    // of leaving a stale number.
    if (_filter != covers) {
        _coversSourcesHaveNot.reset();
        co_return;
    }
    const auto start = [this] { return _backend.metadataFillCoversSourcesHaveNot(); };
    const auto keep = [this, covers](int64_t count) {
        if (_disposed || _filter != covers) return false;
        _coversSourcesHaveNot = static_cast<int>(count);
        return true;
    };
    const QString failure = QStringLiteral("MetadataFillProvider.loadCoversSourcesHaveNot error: ");
    co_await holder_call::read(this, start, failure, keep, holder_call::Notify::OnSuccess);
}

QCoro::Task<> MetadataFillProvider::setFilter(std::optional<QString> value) {
    if (value == _filter) co_return;
    _filter = std::move(value);
    // The old count belongs to the old scope. It is cleared before the signal, so listeners see an
    // unknown count and not a wrong one.
    _scopedProcessable.reset();
    notify();
    QCoro::Task<> incomplete = loadIncomplete();
    QCoro::Task<> scoped = loadScopedProcessable();
    QCoro::Task<> covers = loadCoversSourcesHaveNot();
    co_await incomplete;
    co_await scoped;
    co_await covers;
}

QCoro::Task<> MetadataFillProvider::refreshProgress() {
    QPointer<MetadataFillProvider> self(this);
    try {
        std::optional<corewire::CoreFillProgress> progress = co_await _backend.metadataFillProgress();
        if (!self) co_return;
        // An empty answer is stored too and means there is no run to show; a failed call leaves
        // the last progress in place.
        _progress = std::move(progress);
    } catch (...) {
        logFillFailure("refreshProgress");
    }
    if (!self) co_return;
    notify();
}

QCoro::Task<> MetadataFillProvider::refreshAfterManualEdit() {
    QCoro::Task<> stats = loadStats();
    QCoro::Task<> incomplete = loadIncomplete();
    QCoro::Task<> scoped = loadScopedProcessable();
    QCoro::Task<> authors = loadBooksWithoutAuthor();
    co_await stats;
    co_await incomplete;
    co_await scoped;
    co_await authors;
}

// ---- Runs.

QCoro::Task<> MetadataFillProvider::start(QStringList languages, std::optional<int> batchSize) {
    QPointer<MetadataFillProvider> self(this);
    // Read before refreshProgress() below replaces the progress: an interrupted run with 40 books
    // done gives an offset of 40, any other state gives 0.
    _resumeOffset = isResumable() ? static_cast<int>(_progress->done) : 0;
    _runBatchSize = batchSize;
    _isStarting = true;
    notify();
    const std::optional<QString> scope = scopeField();
    bool started = false;
    try {
        co_await _backend.metadataFillStart(languages, batchSize, scope);
        if (!self) co_return;
        co_await refreshProgress();
        // Reached when the backend accepted the run, even if the progress read failed, because
        // refreshProgress() swallows its errors. The first poll tick then reads it again.
        started = true;
    } catch (...) {
        logFillFailure("start");
    }
    if (!self) co_return;
    if (started && !_disposed) startPolling();
    _isStarting = false;
    notify();
}

void MetadataFillProvider::startPolling() {
    // Drops an earlier timer first, so there is at most one and a repeated start does not double
    // the polling.
    stopPolling();
    _pollTimer = new QTimer(this);
    _pollTimer->setInterval(_timing.poll);
    // A tick does not wait for the one before it.
    connect(_pollTimer, &QTimer::timeout, this, [this] { zone::spawn(pollTick()); });
    _pollTimer->start();
}

void MetadataFillProvider::stopPolling() {
    if (!_pollTimer) return;
    _pollTimer->stop();
    // A tick can get here from within the timer's own timeout signal, so the timer must not be
    // deleted on the spot.
    _pollTimer->deleteLater();
    _pollTimer = nullptr;
}

QCoro::Task<> MetadataFillProvider::pollTick() {
    QPointer<MetadataFillProvider> self(this);
    co_await refreshProgress();
    if (!self || _disposed) co_return;
    // A failed progress read keeps the old "running" value, so one lost answer does not end the
    // polling.
    if (isRunning()) {
        co_await loadStats();
        co_return;
    }
    stopPolling();
    co_await reloadAfterRun();
}

QCoro::Task<> MetadataFillProvider::reloadAfterRun() {
    QCoro::Task<> stats = loadStats();
    QCoro::Task<> recent = loadRecent();
    QCoro::Task<> incomplete = loadIncomplete();
    QCoro::Task<> scoped = loadScopedProcessable();
    QCoro::Task<> authors = loadBooksWithoutAuthor();
    QCoro::Task<> covers = loadCoversSourcesHaveNot();
    co_await stats;
    co_await recent;
    co_await incomplete;
    co_await scoped;
    co_await authors;
    co_await covers;
}

QCoro::Task<> MetadataFillProvider::cancel() {
    QPointer<MetadataFillProvider> self(this);
    try {
        co_await _backend.metadataFillCancel();
    } catch (...) {
        logFillFailure("cancel");
    }
    if (!self) co_return;
    co_await refreshProgress();
    // If the run is still going after the request, the timer stays, and the tick that sees it end
    // does the final reload.
    if (!self || _disposed || isRunning()) co_return;
    stopPolling();
    co_await reloadAfterRun();
}

// ---- Undo.

QCoro::Task<int> MetadataFillProvider::undoRun(QString batchId) {
    QPointer<MetadataFillProvider> self(this);
    int count = 0;
    try {
        count = static_cast<int>(co_await _backend.metadataFillUndoRun(batchId));
    } catch (...) {
        logFillFailure("undoRun");
    }
    if (!self) co_return count;
    QCoro::Task<> recent = loadRecent();
    QCoro::Task<> incomplete = loadIncomplete();
    co_await recent;
    co_await incomplete;
    if (!self) co_return count;
    // Reads the statistics as well, which is why no separate loadStats() stands above as in the
    // other undo methods.
    co_await loadImportSignals();
    co_return count;
}

QCoro::Task<int> MetadataFillProvider::undoBook(QString batchId, QString bookId) {
    QPointer<MetadataFillProvider> self(this);
    int count = 0;
    try {
        count = static_cast<int>(co_await _backend.metadataFillUndoBook(batchId, bookId));
    } catch (...) {
        logFillFailure("undoBook");
    }
    if (!self) co_return count;
    QCoro::Task<> recent = loadRecent();
    QCoro::Task<> stats = loadStats();
    QCoro::Task<> incomplete = loadIncomplete();
    co_await recent;
    co_await stats;
    co_await incomplete;
    co_return count;
}

QCoro::Task<QString> MetadataFillProvider::undoField(int64_t journalId) {
    QPointer<MetadataFillProvider> self(this);
    // Also the answer when the call throws, so the caller cannot tell a failed call from a missing
    // journal entry.
    QString word = QStringLiteral("not_found");
    try {
        word = co_await _backend.metadataFillUndoField(journalId);
    } catch (...) {
        logFillFailure("undoField");
    }
    if (!self) co_return word;
    QCoro::Task<> recent = loadRecent();
    QCoro::Task<> stats = loadStats();
    QCoro::Task<> incomplete = loadIncomplete();
    co_await recent;
    co_await stats;
    co_await incomplete;
    co_return word;
}

void MetadataFillProvider::dispose() {
    // Set before the timer stops, and never cleared: a planned statistics retry finds it and does
    // nothing. Calling this again, as the destructor does, is harmless.
    _disposed = true;
    stopPolling();
}
