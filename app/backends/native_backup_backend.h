#pragma once

// Backups and imports over the core in this process: core records in and out, no JSON. The
// spreadsheet is read here and its books stored a batch per transaction.

#include "backends/backends.h"
#include "backends/backup_backend.h"

class FfiService;

class NativeBackupBackend final : public BackupBackend {
public:
    // `localServer` reaches the core's local server, which alone takes a catalogue file in, and
    // `managedLocalServer` the same with its restart and repeats, for the catalogue files out;
    // ApiService's senders when unset.
    explicit NativeBackupBackend(FfiService& core, Backends::Send localServer = {}, Backends::Send managedLocalServer = {});

    BACKUP_BACKEND_OVERRIDES

    bool localToolsAvailable() const override { return true; }

private:
    FfiService& _core;
    Backends::Send _localServer;
    Backends::Send _managedLocalServer;
};
