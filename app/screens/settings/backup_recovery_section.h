#pragma once

// The backup and recovery section of the settings page: account sync and shared access, the
// second factor for a signed-in server account, then the offline backup entries (the automatic
// archives, exports, the full archive and its restore, the undo of the last restore) and the
// duplicates page.

#include <functional>

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "screens/backup/data_actions_section.h"
#include "screens/settings/settings_sections.h"

class QCheckBox;
class SettingsTile;

struct BackupRecoveryDeps {
    // Built anew at each opening of the section, so the undo tile lists the points again.
    std::function<BackupEntriesDeps()> entries;
};

namespace backup_recovery_section {

SettingsSection section();

// The backup sheet's body, which switches in place between two faces: the backup face (its
// heading, the account sync tile, the offline divider and the backup entries, without the
// section's two-factor, shared access and duplicates tiles), and the account face (a way back and
// the account summary that `accountSummary` builds, given the body and how to leave the sheet).
// The account tile shows the account face; each call builds the entries anew.
using SheetAccountSummary = std::function<QWidget*(QWidget* parent, std::function<void()> leaveSheet)>;
QWidget* buildSheetBody(const TranslateFn& translate, BackupEntriesDeps entries, SheetAccountSummary accountSummary);

}  // namespace backup_recovery_section

class BackupRecoverySection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BackupRecoverySection)

public:
    BackupRecoverySection(const SettingsSectionServices& services, SettingsPageState& state, QWidget* parent = nullptr);

    SettingsTile* secondFactorTile() const { return _mfaTile; }
    QCheckBox* secondFactorSwitch() const { return _mfaSwitch; }
    DataActionsSection* entries() const { return _entries; }

    // Asks the server for a new secret and opens the set-up dialog.
    QCoro::Task<> setupMfa();

signals:
    // The set-up dialog opened (or the request for it failed: null).
    void secondFactorDialogOpened(QWidget* dialog);

private:
    void refreshSecondFactor();
    void push(const QString& route);

    const SettingsSectionServices& _services;
    SettingsPageState& _state;
    SettingsTile* _mfaTile = nullptr;
    QCheckBox* _mfaSwitch = nullptr;
    DataActionsSection* _entries = nullptr;
};
