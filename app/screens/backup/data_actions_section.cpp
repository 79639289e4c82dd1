#include "screens/backup/data_actions_section.h"

#include <QVBoxLayout>

#include "screens/help/contextual_help.h"
#include "widgets/controls/settings_tile.h"
#include "utils/guarded_zone.h"

namespace {

const QColor kDataSectionGreen(0x2E, 0x7D, 0x32);
const QColor kDataSectionRed(0xC6, 0x28, 0x28);

}  // namespace

DataActionsSection::DataActionsSection(BackupEntriesDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("dataActionsSection"));
    if (!_deps.actions.translate) _deps.actions.translate = [](const QString& key) { return key; };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const TranslateFn t = _deps.actions.translate;
    if (_deps.autoBackup) {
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
        return [this, action] { zone::spawn(action(this, _deps.actions)); };
    };
    entry("exportCatalogJson", kDataSectionGreen, "backup", "backup_export_catalog_title", "backup_export_catalog_subtitle",
          "backup_export_catalog", run(&BackupActions::exportCatalogJson));
    entry("exportCatalogCsv", kDataSectionGreen, "table_view", "backup_export_csv_title", "backup_export_csv_subtitle",
          "backup_export_csv", run(&BackupActions::exportCatalogCsv));
    entry("runFullBackup", kDataSectionGreen, "shield", "backup_full_title", "backup_full_subtitle", "backup_full",
          run(&BackupActions::runFullBackup));
    entry("restoreFullBackup", kDataSectionGreen, "verified_user", "backup_restore_full_title", "backup_restore_full_subtitle",
          "backup_restore_full", [this] {
              if (_deps.openRestoreWizard) _deps.openRestoreWizard();
          });
    entry("restoreCatalogJson", kDataSectionRed, "restore", "backup_restore_title", "backup_restore_subtitle",
          "backup_restore_json", run(&BackupActions::restoreCatalogJson));
    if (_deps.rollback.backup) {
        if (!_deps.rollback.translate) _deps.rollback.translate = t;
        _rollback = new RollbackTile(_deps.rollback, this);
        column->addWidget(_rollback);
    }
}
