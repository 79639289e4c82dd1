#pragma once

// The duplicate books of one visit of the duplicates screen: the core's latest scan, and the
// merges asked of it (a group, or every certain group), each followed by a new scan. One merge
// runs at a time. No operation throws: failures become `error` and are logged.

#include <optional>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_backup.h"

class BackupBackend;

class DuplicateBooksProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DuplicateBooksProvider)

public:
    explicit DuplicateBooksProvider(BackupBackend& backend, QObject* parent = nullptr);

    const std::optional<corewire::CoreDuplicateScan>& scan() const { return _scan; }
    bool loading() const { return _loading; }
    bool merging() const { return _merging; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<corewire::CoreMergeReport>& lastReport() const { return _lastReport; }
    // A certain or a probable group in the scan.
    bool hasAnything() const;

    QCoro::Task<> refresh();
    // False when another merge runs, or the merge or the scan after it failed.
    QCoro::Task<bool> mergeGroup(QString key);
    QCoro::Task<bool> mergeAutomatic();

signals:
    void changed();

private:
    QCoro::Task<bool> merge(std::optional<QString> key);

    BackupBackend& _backend;
    std::optional<corewire::CoreDuplicateScan> _scan;
    bool _loading = false;
    bool _merging = false;
    std::optional<QString> _error;
    std::optional<corewire::CoreMergeReport> _lastReport;
};
