/*
 * Offers to put the library back to a rollback point and restarts the process afterwards.
 * Construction starts a listing that stores the front point and reveals the tile if there is one.
 * Activating the tile asks for confirmation, restores that point over the live database and then
 * schedules the exit. Both coroutines can outlive the widget, so they check a QPointer after
 * awaiting before they touch members again.
 */
#include "screens/backup/rollback_tile.h"

#include <algorithm>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "backends/backup_backend.h"
#include "screens/backup/auto_backup_rules.h"
#include "screens/backup/restore_wizard_rules.h"
#include "screens/loans/loans_confirm_dialog.h"
#include "theme/material_palette.h"
#include "widgets/controls/settings_tile.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"

RollbackTile::RollbackTile(RollbackTileDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("rollbackTile"));
    // Without a translator the keys themselves are shown. This must precede the tile, whose title
    // is translated while it is built.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _tile = new SettingsTile({QStringLiteral("history"), material_palette::kOrange600, _deps.translate(QStringLiteral("backup_rollback_title")),
                              {}, true, false, 0},
                             this);
    _tile->setObjectName(QStringLiteral("rollbackTileButton"));
    connect(_tile, &SettingsTile::activated, this, [this] { zone::spawn(confirmAndRestore()); });
    column->addWidget(_tile);
    setVisible(false);
    zone::spawn(refresh());
}

// Both ages are clamped at zero. A point 18000 seconds old (5 hours) has 86400 - 18000 = 68400
// seconds (19 hours) left; one older than a day has 0 left, and a negative age counts as just
// made.
QString RollbackTile::subtitleOf(const TranslateFn& translate, int64_t ageSeconds) {
    const int64_t age = std::max<int64_t>(0, ageSeconds);
    const int64_t left = std::max<int64_t>(0, 24 * 3600 - age);
    return restore_wizard::fill(translate(QStringLiteral("backup_rollback_subtitle")),
                                {{QStringLiteral("age"), auto_backup::formatDuration(translate, age)},
                                 {QStringLiteral("remaining"), auto_backup::formatDuration(translate, left)}});
}

QCoro::Task<> RollbackTile::refresh() {
    QPointer<RollbackTile> self(this);
    std::optional<corewire::CoreRollbackInfo> newest;
    try {
        if (_deps.backup) {
            const QString live = _deps.liveDbPath;
            const std::vector<corewire::CoreRollbackInfo> points = co_await _deps.backup->listAvailableRollbacks(live);
            // The front entry is taken as the newest, so the listing's order matters.
            if (!points.empty()) newest = points.front();
        }
    } catch (...) {
        // No undo to offer: the tile stays hidden.
        newest.reset();
    }
    // The widget may have been deleted during the listing, so results are kept in locals until
    // this check has passed.
    if (!self) co_return;
    _point = newest;
    _loading = false;
    if (_point) _tile->setSubtitle(subtitleOf(_deps.translate, _point->ageSeconds));
    setVisible(_point.has_value());
    emit loaded();
}

QCoro::Task<> RollbackTile::confirmAndRestore() {
    if (!_point || !_deps.backup) co_return;
    QPointer<RollbackTile> self(this);
    // Copied into the coroutine, because it is used again after the awaits.
    const TranslateFn tr = _deps.translate;
    const QString title = tr(QStringLiteral("backup_rollback_dialog_title"));
    const QString text = tr(QStringLiteral("backup_rollback_dialog_message"));
    const QString confirm = tr(QStringLiteral("backup_rollback_dialog_confirm"));
    bool yes = false;
    if (_deps.ask) {
        yes = co_await _deps.ask(this, title, text, confirm);
    } else {
        loans_confirm::Question question{title, text, tr(QStringLiteral("wizard_restore_button_cancel")), confirm, false};
        yes = co_await loans_confirm::ask(this, std::move(question));
    }
    // self is tested first, since reading _point through a deleted tile would be invalid.
    if (!self || !yes || !_point) co_return;
    // Everything the restore and the exit need is copied out of the members now, as the tile may
    // be gone when the restore finishes.
    BackupBackend* backup = _deps.backup;
    const QString rollbackPath = QString::fromStdString(_point->path);
    const QString live = _deps.liveDbPath;
    const auto exitProcess = _deps.exitProcess;
    const int delay = _deps.restartDelayMs;
    std::optional<QString> failure;
    try {
        // The rollback copy first, the live database second.
        co_await backup->restoreFromRollback(rollbackPath, live);
    } catch (...) {
        // The error is kept as text so that it can be reported after the check that the tile still
        // exists.
        failure = errorText(std::current_exception());
    }
    if (!self) {
        // The page is gone, the library is back as it was: the process must still restart.
        if (!failure && exitProcess) exitProcess(0);
        co_return;
    }
    if (failure) {
        AppSnackBar::error(this, restore_wizard::fill(tr(QStringLiteral("backup_rollback_error")), {{QStringLiteral("error"), *failure}}));
        emit restoreFailed();
        co_return;
    }
    // The live database was swapped under the running core: say so, then restart.
    AppSnackBar::info(this, tr(QStringLiteral("backup_rollback_restarting")));
    // The timer is tied to the application object, not the tile, so the process still ends if the
    // page closes during the delay.
    QTimer::singleShot(delay, qApp, [exitProcess] {
        if (exitProcess) exitProcess(0);
    });
}
