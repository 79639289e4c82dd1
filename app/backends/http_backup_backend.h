#pragma once

// Backups and imports over the core's HTTP API: the spreadsheet is uploaded and read by the
// server. The server runs no fill runs, archives or duplicate merges: those calls fail with
// BackendError (Unsupported).

#include "backends/backends.h"
#include "backends/backup_backend.h"

class HttpBackupBackend final : public BackupBackend {
public:
    explicit HttpBackupBackend(Backends::Send send) : _transport(std::move(send)) {}

    BACKUP_BACKEND_OVERRIDES

    bool localToolsAvailable() const override { return false; }

    // The server's answer to an upload, typed; an answer without a JSON object is a failure
    // without text.
    static SpreadsheetImportResult resultOf(const struct HttpResponse& reply);

    // The catalogue files and the JSON import over a transport, shared by both modes.
    static QCoro::Task<QByteArray> exportFile(Backends::Send transport, QString path, QString what);
    static QCoro::Task<CatalogueImportReply> importJsonOver(Backends::Send transport, QByteArray bytes);

private:
    Backends::Send _transport;
};
