#include "screens/backup/data_actions_section.h"

#include <QVBoxLayout>

#include "screens/backup/backup_action_tile.h"
#include "utils/guarded_zone.h"

namespace {

const QColor kDataSectionGreen(0x2E, 0x7D, 0x32);
const QColor kDataSectionRed(0xC6, 0x28, 0x28);

}  // namespace

DataActionsSection::DataActionsSection(BackupActionServices services, QWidget* parent)
    : QWidget(parent), _services(std::move(services)) {
    setObjectName(QStringLiteral("dataActionsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const TranslateFn& t = _services.translate;
    using Action = QCoro::Task<> (*)(QWidget*, BackupActionServices);
    const auto entry = [&](const char* name, const QColor& colour, const char* icon, const char* title, const char* subtitle,
                           Action action) {
        auto* tile = new BackupActionTile(colour, QLatin1String(icon), t(QLatin1String(title)), t(QLatin1String(subtitle)), this);
        tile->setObjectName(QLatin1String(name));
        connect(tile, &QPushButton::clicked, this, [this, action] { zone::spawn(action(this, _services)); });
        column->addWidget(tile);
    };
    entry("exportCatalogJson", kDataSectionGreen, "backup", "backup_export_catalog_title", "backup_export_catalog_subtitle",
          &BackupActions::exportCatalogJson);
    entry("exportCatalogCsv", kDataSectionGreen, "table_view", "backup_export_csv_title", "backup_export_csv_subtitle",
          &BackupActions::exportCatalogCsv);
    entry("runFullBackup", kDataSectionGreen, "shield", "backup_full_title", "backup_full_subtitle",
          &BackupActions::runFullBackup);
    entry("restoreCatalogJson", kDataSectionRed, "restore", "backup_restore_title", "backup_restore_subtitle",
          &BackupActions::restoreCatalogJson);
    entry("systemReset", kDataSectionRed, "delete_forever", "system_reset_title", "system_reset_subtitle",
          &BackupActions::showResetDialog);
}
