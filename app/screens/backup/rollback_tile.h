#pragma once

// The undo of the last restore: the newest rollback point the core keeps for the live database,
// with its age and the time left before it expires. Hidden while listing and when there is
// none (or the list cannot be read). A confirmed undo says the application restarts, then ends
// the process; a failed one says why and changes nothing.

#include <functional>
#include <optional>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "corewire/records/core_backup.h"
#include "utils/translation_lookup.h"

class BackupBackend;
class SettingsTile;

struct RollbackTileDeps {
    BackupBackend* backup = nullptr;
    QString liveDbPath;
    TranslateFn translate;
    std::function<void(int code)> exitProcess;
    // The yes/no question; the application's dialog when unset.
    std::function<QCoro::Task<bool>(QWidget* context, QString title, QString text, QString confirm)> ask;
    // How long the restarting notice shows before the process ends.
    int restartDelayMs = 1500;
};

class RollbackTile final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RollbackTile)

public:
    explicit RollbackTile(RollbackTileDeps deps, QWidget* parent = nullptr);

    bool isLoading() const { return _loading; }
    const std::optional<corewire::CoreRollbackInfo>& point() const { return _point; }
    SettingsTile* tile() const { return _tile; }
    // The subtitle of a point `ageSeconds` old: how long ago, and how long it is still offered,
    // each in the largest whole unit (minutes below an hour).
    static QString subtitleOf(const TranslateFn& translate, int64_t ageSeconds);

    QCoro::Task<> confirmAndRestore();

signals:
    void loaded();
    // The restore failed (after its message showed).
    void restoreFailed();

private:
    QCoro::Task<> refresh();

    RollbackTileDeps _deps;
    SettingsTile* _tile = nullptr;
    bool _loading = true;
    std::optional<corewire::CoreRollbackInfo> _point;
};
