#pragma once

// The backup entries that the settings page's backup section and the backup sheet host, in
// order: the automatic archives' card, export the catalogue (JSON), export as CSV, the full
// archive, restore a full archive (the restore wizard), restore a catalogue export, and the
// undo of the last restore. Each entry starts its flow with this list as the context. Where the
// backend makes no archives, the four archive entries give way to a note saying so.

#include <functional>
#include <optional>

#include <QWidget>

#include "screens/backup/auto_backup_card.h"
#include "screens/backup/backup_actions.h"
#include "screens/backup/rollback_tile.h"

struct BackupEntriesDeps {
    BackupActionServices actions;
    // The automatic archives' card; unset: no card.
    std::optional<AutoBackupUiDeps> autoBackup;
    // Opens the restore wizard without an archive.
    std::function<void()> openRestoreWizard;
    // Unset backup backend: no undo tile.
    RollbackTileDeps rollback;
};

class DataActionsSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataActionsSection)

public:
    explicit DataActionsSection(BackupEntriesDeps deps, QWidget* parent = nullptr);

    AutoBackupStatusCard* autoBackupCard() const { return _autoBackup; }
    RollbackTile* rollbackTile() const { return _rollback; }
    // Closes the sheet this section is shown in, if any, before a flow opens a page of its own.
    void leaveHostingSheet();

private:
    BackupEntriesDeps _deps;
    AutoBackupStatusCard* _autoBackup = nullptr;
    RollbackTile* _rollback = nullptr;
};
