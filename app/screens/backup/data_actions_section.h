#pragma once

// The data section's entries, for the settings page's backup section to host: export the
// catalogue (JSON), export as CSV, the full archive, restore a catalogue export, and the reset
// levels. Each entry starts its BackupActions flow with this section as the context.

#include <QWidget>

#include "screens/backup/backup_actions.h"

class DataActionsSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataActionsSection)

public:
    DataActionsSection(BackupActionServices services, QWidget* parent = nullptr);

private:
    BackupActionServices _services;
};
