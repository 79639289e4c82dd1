/*
 * Builds a column of backup entries, each a tile that starts one flow when tapped. The constructor
 * first settles the translate function and whether archives can be made, since both shape what
 * follows, and then adds the widgets in display order. Exports and the restore of a catalogue
 * export run as spawned coroutines with this section as their context. The restore wizard is a
 * page instead, so both ways into it first close the sheet that hosts the section.
 */
#include "screens/backup/data_actions_section.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "backends/backup_backend.h"
#include "screens/help/contextual_help.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/settings_tile.h"
#include "utils/guarded_zone.h"

namespace {

const QColor kDataSectionGreen(0x2E, 0x7D, 0x32);
const QColor kDataSectionRed(0xC6, 0x28, 0x28);

// A free coroutine with its arguments taken by value, so `open` and `path` live in its own frame.
// They stay valid even if closing the sheet destroys the section and the callback that started
// this.
QCoro::Task<> leaveThenOpen(QPointer<DataActionsSection> section, std::function<QCoro::Task<>(QString)> open, QString path) {
    if (section) section->leaveHostingSheet();
    co_await open(path);
}

}  // namespace

DataActionsSection::DataActionsSection(BackupEntriesDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("dataActionsSection"));
    // Without a translator the keys themselves are shown. It is set in _deps, not just locally,
    // because the flows started from the tiles receive the same services.
    if (!_deps.actions.translate) _deps.actions.translate = [](const QString& key) { return key; };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const TranslateFn t = _deps.actions.translate;
    // What the backend cannot make is not offered: its archives are made where the core runs.
    const bool archives = !_deps.actions.backup || _deps.actions.backup->localToolsAvailable();
    if (!archives) {
        QLabel* why = settings_tile::label(t(QStringLiteral("backup_archives_need_local_library")), 13, this);
        why->setObjectName(QStringLiteral("archivesUnavailableNote"));
        why->setContentsMargins(12, 4, 12, 8);
        why->setStyleSheet(style_sheets::ink(ThemeData::current().colors.onSurfaceVariant));
        column->addWidget(why);
    }
    if (_deps.autoBackup && _deps.autoBackup->openRestoreWizard) {
        // The wizard is a page of its own: a sheet holding this section goes first, or the page
        // would open under it.
        QPointer<DataActionsSection> self(this);
        // The capture copies the old callback before the assignment replaces it, so the new one
        // wraps it rather than calling itself. This has to happen before the card is built from
        // these dependencies.
        _deps.autoBackup->openRestoreWizard = [self, open = _deps.autoBackup->openRestoreWizard](QString path) {
            return leaveThenOpen(self, open, std::move(path));
        };
    }
    if (_deps.autoBackup && archives) {
        if (!_deps.autoBackup->translate) _deps.autoBackup->translate = t;
        _autoBackup = new AutoBackupStatusCard(*_deps.autoBackup, this);
        column->addWidget(_autoBackup);
    }
    const auto entry = [&](const char* name, const QColor& colour, const char* icon, const char* title, const char* subtitle,
                           const char* help, std::function<void()> onTap) {
        auto* tile = new SettingsTile({QLatin1String(icon), colour, t(QLatin1String(title)), t(QLatin1String(subtitle)), true, false, 0},
                                      this);
        tile->setObjectName(QLatin1String(name));
        tile->addTrailing(new HelpAffordance(QLatin1String(help), t));
        connect(tile, &SettingsTile::activated, this, std::move(onTap));
        column->addWidget(tile);
    };
    using Action = QCoro::Task<> (*)(QWidget*, BackupActionServices);
    const auto run = [this](Action action) {
        // The services are copied at the tap and passed by value, so the running flow does not
        // depend on this section's copy.
        return [this, action] { zone::spawn(action(this, _deps.actions)); };
    };
    entry("exportCatalogJson", kDataSectionGreen, "backup", "backup_export_catalog_title", "backup_export_catalog_subtitle",
          "backup_export_catalog", run(&BackupActions::exportCatalogJson));
    entry("exportCatalogCsv", kDataSectionGreen, "table_view", "backup_export_csv_title", "backup_export_csv_subtitle",
          "backup_export_csv", run(&BackupActions::exportCatalogCsv));
    if (archives) {
        entry("runFullBackup", kDataSectionGreen, "shield", "backup_full_title", "backup_full_subtitle", "backup_full",
              run(&BackupActions::runFullBackup));
        entry("restoreFullBackup", kDataSectionGreen, "verified_user", "backup_restore_full_title", "backup_restore_full_subtitle",
              "backup_restore_full", [this] {
                  // Copied first because closing the sheet may take this section, and _deps with
                  // it; after that only the local copy may be used.
                  const std::function<void()> open = _deps.openRestoreWizard;
                  leaveHostingSheet();
                  if (open) open();
              });
    }
    entry("restoreCatalogJson", kDataSectionRed, "restore", "backup_restore_title", "backup_restore_subtitle",
          "backup_restore_json", run(&BackupActions::restoreCatalogJson));
    // Unlike the archive entries, the undo tile needs a backend that is set.
    if (_deps.rollback.backup && _deps.rollback.backup->localToolsAvailable()) {
        if (!_deps.rollback.translate) _deps.rollback.translate = t;
        _rollback = new RollbackTile(_deps.rollback, this);
        column->addWidget(_rollback);
    }
}

// Closes only the nearest enclosing sheet and does nothing when the section sits directly on a
// page. The walk ends right after close(), as the parent chain may no longer be valid then.
void DataActionsSection::leaveHostingSheet() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* sheet = qobject_cast<ModalOverlay*>(w)) {
            sheet->close();
            return;
        }
    }
}
