/*
 * Holds the latest scan of duplicate books and runs the merges that change it. A merge of one
 * group and the automatic merge share merge(), which replaces the scan afterwards so that its
 * groups match the merged data. Each operation emits changed() when it starts and again when it
 * ends, with the flags, error and report already set. After each await a QPointer tells whether
 * the provider still exists before a member is touched.
 */
#include "state/duplicate_books_provider.h"

#include <QDebug>
#include <QPointer>

#include "backends/backup_backend.h"
#include "utils/errors.h"

DuplicateBooksProvider::DuplicateBooksProvider(BackupBackend& backend, QObject* parent) : QObject(parent), _backend(backend) {}

bool DuplicateBooksProvider::hasAnything() const {
    return _scan && (!_scan->certainGroups.empty() || !_scan->probableGroups.empty());
}

// A failed scan keeps the previous one, so its groups stay available beside the error.
QCoro::Task<> DuplicateBooksProvider::refresh() {
    QPointer<DuplicateBooksProvider> self(this);
    _loading = true;
    _error.reset();
    emit changed();
    std::optional<corewire::CoreDuplicateScan> scan;
    std::optional<QString> failure;
    try {
        scan = co_await _backend.scanDuplicateBooks();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return;
    if (scan) _scan = std::move(scan);
    if (failure) {
        _error = failure;
        qWarning().noquote() << QStringLiteral("DuplicateBooksProvider.refresh error: ") + *failure;
    }
    _loading = false;
    emit changed();
}

QCoro::Task<bool> DuplicateBooksProvider::mergeGroup(QString key) { return merge(std::move(key)); }

QCoro::Task<bool> DuplicateBooksProvider::mergeAutomatic() { return merge(std::nullopt); }

QCoro::Task<bool> DuplicateBooksProvider::merge(std::optional<QString> key) {
    // Nothing suspends between this test and setting the flag, so a second call made during a
    // merge returns false here and leaves the running merge's error and report alone.
    if (_merging) co_return false;
    QPointer<DuplicateBooksProvider> self(this);
    _merging = true;
    _error.reset();
    _lastReport.reset();
    emit changed();
    std::optional<QString> failure;
    try {
        corewire::CoreMergeReport report;
        if (key) {
            const QString groupKey = *key;
            report = co_await _backend.mergeDuplicateGroup(groupKey);
        } else {
            report = co_await _backend.mergeDuplicateBooks();
        }
        if (!self) co_return false;
        // Stored before the new scan: when only that scan fails, the result is false with an
        // error, yet the report of the finished merge remains.
        _lastReport = report;
        corewire::CoreDuplicateScan scan = co_await _backend.scanDuplicateBooks();
        if (!self) co_return false;
        _scan = std::move(scan);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self) co_return false;
    _merging = false;
    if (failure) {
        _error = failure;
        qWarning().noquote() << QStringLiteral("DuplicateBooksProvider.merge error: ") + *failure;
    }
    emit changed();
    co_return !failure;
}
