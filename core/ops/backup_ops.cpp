// Backups, restores and rollbacks, the user-data watermark, completion import and duplicates.

#include <string>
#include <vector>

#include "core/archive/archive_format.h"
#include "core/archive/backup_archive.h"
#include "core/archive/secret_bytes.h"
#include "core/db/database.h"
#include "core/db/user_data_changes.h"
#include "core/import/completion_import.h"
#include "core/import/duplicates.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_backup.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"

namespace core {

namespace fn = corewire::fn;

namespace {

// Consumes the byte field at the reader's current position, so a handler has to call this exactly
// where the secret stands among its arguments. The bytes first go into a named vector because
// SecretBytes wipes the buffer it is given, which leaves no plain copy behind when this returns.
archive::SecretBytes readSecret(corewire::WireReader& r) {
    std::vector<uint8_t> raw = r.readBytes();
    return archive::SecretBytes(raw);  // zero-fills raw
}

// The reader only moves forward, so the order of these reads is the wire format: moving one line
// would hand a field the bytes of another. The secret travels beside WriteParams, not in it.
void writeBackupFfi(OpContext& ctx) {
    archive::WriteParams p;
    p.archivePath = ctx.args().readString();
    const archive::SecretBytes secret = readSecret(ctx.args());
    p.unlockKind = ctx.args().readString();
    p.libraryUuid = ctx.args().readString();
    p.includeIdentity = ctx.args().readBool();
    p.prefsJson = ctx.args().readString();
    p.coversDir = ctx.args().readString();
    // writeBackup finishes before the encoder starts, so a backup that throws leaves no
    // half-written summary in the result.
    corewire::sse_encode_core_backup_summary(archive::writeBackup(ctx.runtime(), p, secret), ctx.result());
}

// Takes a path and no secret, so a preview can be shown before the user has been asked for one.
void readManifestFfi(OpContext& ctx) {
    const std::string path = ctx.args().readString();
    corewire::sse_encode_core_backup_manifest_preview(archive::readManifest(path), ctx.result());
}

// The reply is a plain bool. Neither the runtime nor the database is passed along, so the check
// rests on the archive path and the secret alone.
void verifyBackupSecretFfi(OpContext& ctx) {
    const std::string path = ctx.args().readString();
    const archive::SecretBytes secret = readSecret(ctx.args());
    ctx.result().writeBool(archive::secretOpens(path, secret));
}

// The first two arguments match writeBackupFfi, but from the mode on the order is its own; the two
// handlers cannot share a reading routine.
void restoreBackupFfi(OpContext& ctx) {
    archive::RestoreParams p;
    p.archivePath = ctx.args().readString();
    const archive::SecretBytes secret = readSecret(ctx.args());
    p.mode = ctx.args().readString();
    p.migrateIdentity = ctx.args().readBool();
    // May be absent, and is then passed on as no value, not as an empty text.
    p.localLibraryUuid = corewire::readOptString(ctx.args());
    p.liveDbPath = ctx.args().readString();
    p.coversDir = ctx.args().readString();
    corewire::sse_encode_core_restore_summary(archive::restoreBackup(ctx.runtime(), p, secret), ctx.result());
}

void listAvailableRollbacksFfi(OpContext& ctx) {
    const std::string liveDbPath = ctx.args().readString();
    corewire::sse_encode_list_core_rollback_info(archive::listRollbacks(liveDbPath), ctx.result());
}

// Writes no reply: returning without an exception is the success signal. Both arguments are texts,
// so exchanging the two reads would still decode and would silently swap the source and the live
// database.
void restoreFromRollbackFfi(OpContext& ctx) {
    const std::string rollbackPath = ctx.args().readString();
    const std::string liveDbPath = ctx.args().readString();
    archive::restoreFromRollback(ctx.runtime(), rollbackPath, liveDbPath);
}

void latestUserDataChangeAtFfi(OpContext& ctx) {
    // The handle is declared before the session so that it outlives it: locals are destroyed in
    // reverse order. The other handlers here that open a session do the same.
    auto db = ctx.database();
    // What was committed, read beside the work that holds the connection: a list read ahead
    // asks it before it reads and again when it is taken.
    DbSession s = db->readSession();
    corewire::writeOptString(ctx.result(), latestUserDataChange(s));
}

// The rows are decoded before the session is opened, so a malformed request fails without touching
// the database. All rows share one transaction and are kept or dropped together.
void importCompleteFromRows(OpContext& ctx) {
    const std::vector<corewire::CoreImportRow> rows = corewire::sse_decode_list_core_import_row(ctx.args());
    auto db = ctx.database();
    DbSession s = db->session();
    Transaction tx(s);
    const corewire::CoreImportCompletionReport report = completeFromRows(s, rows);
    // Commit comes before encoding: if it throws, no report goes out for changes that were not
    // stored.
    tx.commit();
    corewire::sse_encode_core_import_completion_report(report, ctx.result());
}

// The reply is optional, so the host has to expect an absent cluster.
void importNoIsbnCluster(OpContext& ctx) {
    auto db = ctx.database();
    DbSession s = db->session();
    corewire::sse_encode_opt_core_no_isbn_cluster(noIsbnCluster(s), ctx.result());
}

void scanDuplicateBooks(OpContext& ctx) {
    auto db = ctx.database();
    DbSession s = db->session();
    corewire::sse_encode_core_duplicate_scan(scanDuplicates(s), ctx.result());
}

// Merges the one group named by the key. The Op suffix keeps the handler's name apart from the
// mergeDuplicateGroup it calls.
void mergeDuplicateGroupOp(OpContext& ctx) {
    const std::string key = ctx.args().readString();
    auto db = ctx.database();
    DbSession s = db->session();
    Transaction tx(s);
    const corewire::CoreMergeReport report = mergeDuplicateGroup(s, key);
    tx.commit();
    corewire::sse_encode_core_merge_report(report, ctx.result());
}

// Takes no key: the groups to merge are chosen by mergeCertainDuplicates, and one transaction and
// one report cover them all.
void mergeDuplicateBooks(OpContext& ctx) {
    auto db = ctx.database();
    DbSession s = db->session();
    Transaction tx(s);
    const corewire::CoreMergeReport report = mergeCertainDuplicates(s);
    tx.commit();
    corewire::sse_encode_core_merge_report(report, ctx.result());
}

void countDuplicateSurplusOp(OpContext& ctx) {
    auto db = ctx.database();
    DbSession s = db->session();
    ctx.result().writeU32(countDuplicateSurplus(s));
}

}  // namespace

// The handlers have internal linkage, so this table is how they are reached from outside. Each id
// has to stand beside the handler that reads its arguments in the order the host sends them.
void registerBackupOps(HandlerTable& table) {
    table.add(fn::writeBackupFfi, writeBackupFfi);
    table.add(fn::readManifestFfi, readManifestFfi);
    table.add(fn::restoreBackupFfi, restoreBackupFfi);
    table.add(fn::verifyBackupSecretFfi, verifyBackupSecretFfi);
    table.add(fn::listAvailableRollbacksFfi, listAvailableRollbacksFfi);
    table.add(fn::restoreFromRollbackFfi, restoreFromRollbackFfi);
    table.add(fn::latestUserDataChangeAtFfi, latestUserDataChangeAtFfi);
    table.add(fn::importCompleteFromRows, importCompleteFromRows);
    table.add(fn::importNoIsbnCluster, importNoIsbnCluster);
    table.add(fn::scanDuplicateBooks, scanDuplicateBooks);
    table.add(fn::mergeDuplicateGroup, mergeDuplicateGroupOp);
    table.add(fn::mergeDuplicateBooks, mergeDuplicateBooks);
    table.add(fn::countDuplicateSurplus, countDuplicateSurplusOp);
}

}  // namespace core
