/*
 * Wraps the core's backup, restore, import and duplicate operations as awaitable calls: startCall
 * encodes the arguments, finishCall decodes the reply with the decoder for that result type. The
 * three operations that take a secret add a second path around this. They wipe the caller's buffer
 * themselves if the request cannot be started, and otherwise hand the pending reply to
 * wipingAfter, which wipes it once the reply is in. Arguments must be written in the order the
 * core reads them.
 */
#include "backup_api.h"

#include <cstring>
#include <exception>

#include "core_bridge/core_call.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

using corewire::WireReader;
using corewire::WireWriter;
namespace fn = corewire::fn;
using namespace core_bridge;

namespace core_api {

namespace {

// Bytes straight from the caller's buffer into the request: no intermediate copy.
void writeSecret(WireWriter& w, const QByteArray& secret) {
    // The length goes first, so the secret may contain zero bytes and an empty one is written as a
    // count of 0.
    w.writeCount(static_cast<size_t>(secret.size()));
    w.writeRaw(reinterpret_cast<const uint8_t*>(secret.constData()), static_cast<size_t>(secret.size()));
}

// Awaits the call and wipes the secret on every path.
template <typename T>
QCoro::Task<T> wipingAfter(QCoro::Task<T> task, QByteArray& secret) {
    // Holds the secret by reference, so the caller's buffer must outlive the returned task. The
    // result is kept in a local so that the wipe is done before the awaiting caller resumes.
    try {
        T result = co_await std::move(task);
        wipeSecret(secret);
        co_return result;
    } catch (...) {
        wipeSecret(secret);
        // The caller still sees the core's original error after the wipe.
        throw;
    }
}

}  // namespace

void wipeSecret(QByteArray& secret) {
    if (secret.isEmpty()) return;
    // Overwrites the bytes but keeps the size. On a buffer shared with another QByteArray, data()
    // would first detach and the zeros would land in a fresh copy, which is why the caller must be
    // the sole holder.
    explicit_bzero(secret.data(), static_cast<size_t>(secret.size()));
}

QCoro::Task<corewire::CoreBackupSummary> writeBackupFfi(const QString& archivePath, QByteArray& secret,
                                                        const QString& unlockKind, const QString& libraryUuid,
                                                        bool includeIdentity, const QString& prefsJson,
                                                        const QString& coversDir) {
    // An optional lets the reply be created inside the try block and used after it.
    std::optional<PendingReply> pending;
    try {
        pending.emplace(startCall(fn::writeBackupFfi, [&](WireWriter& w) {
            writeString(w, archivePath);
            writeSecret(w, secret);
            writeString(w, unlockKind);
            writeString(w, libraryUuid);
            w.writeBool(includeIdentity);
            writeString(w, prefsJson);
            writeString(w, coversDir);
        }));
    } catch (...) {
        // wipingAfter has not been reached yet, so a failure while encoding or starting the call
        // has to wipe here.
        wipeSecret(secret);
        throw;
    }
    return wipingAfter(finishCall(std::move(*pending), corewire::sse_decode_core_backup_summary), secret);
}

QCoro::Task<corewire::CoreBackupManifestPreview> readManifestFfi(const QString& archivePath) {
    return finishCall(startCall(fn::readManifestFfi, [&](WireWriter& w) { writeString(w, archivePath); }),
                      corewire::sse_decode_core_backup_manifest_preview);
}

// The buffer is zeroed whether the secret matched or not, so a caller that goes on to restore must
// supply the secret again in a fresh buffer.
QCoro::Task<bool> verifyBackupSecretFfi(const QString& archivePath, QByteArray& secret) {
    std::optional<PendingReply> pending;
    try {
        pending.emplace(startCall(fn::verifyBackupSecretFfi, [&](WireWriter& w) {
            writeString(w, archivePath);
            writeSecret(w, secret);
        }));
    } catch (...) {
        wipeSecret(secret);
        throw;
    }
    return wipingAfter(finishCall(std::move(*pending), decodeBool), secret);
}

QCoro::Task<corewire::CoreRestoreSummary> restoreBackupFfi(const QString& archivePath, QByteArray& secret,
                                                           const QString& mode, bool migrateIdentity,
                                                           const std::optional<QString>& localLibraryUuid,
                                                           const QString& liveDbPath, const QString& coversDir) {
    std::optional<PendingReply> pending;
    try {
        pending.emplace(startCall(fn::restoreBackupFfi, [&](WireWriter& w) {
            writeString(w, archivePath);
            writeSecret(w, secret);
            writeString(w, mode);
            w.writeBool(migrateIdentity);
            // Written as an optional, so an absent local UUID stays distinct from an empty one.
            writeOptString(w, localLibraryUuid);
            writeString(w, liveDbPath);
            writeString(w, coversDir);
        }));
    } catch (...) {
        wipeSecret(secret);
        throw;
    }
    return wipingAfter(finishCall(std::move(*pending), corewire::sse_decode_core_restore_summary), secret);
}

QCoro::Task<std::vector<corewire::CoreRollbackInfo>> listAvailableRollbacksFfi(const QString& liveDbPath) {
    return finishCall(startCall(fn::listAvailableRollbacksFfi, [&](WireWriter& w) { writeString(w, liveDbPath); }),
                      corewire::sse_decode_list_core_rollback_info);
}

QCoro::Task<> restoreFromRollbackFfi(const QString& rollbackPath, const QString& liveDbPath) {
    return finishCall(startCall(fn::restoreFromRollbackFfi,
                                [&](WireWriter& w) {
                                    // Source first, then the live database; both are plain
                                    // strings, so a swap would still compile.
                                    writeString(w, rollbackPath);
                                    writeString(w, liveDbPath);
                                }),
                      decodeUnit);
}

QCoro::Task<std::optional<QString>> latestUserDataChangeAtFfi() {
    return finishCall(startCall(fn::latestUserDataChangeAtFfi, noArgs), decodeOptString);
}

QCoro::Task<corewire::CoreImportCompletionReport> importCompleteFromRows(
    const std::vector<corewire::CoreImportRow>& rows) {
    // The rows are encoded as one list in a single request, and one report answers for the whole
    // batch.
    return finishCall(startCall(fn::importCompleteFromRows,
                                [&](WireWriter& w) { corewire::sse_encode_list_core_import_row(rows, w); }),
                      corewire::sse_decode_core_import_completion_report);
}

QCoro::Task<std::optional<corewire::CoreNoIsbnCluster>> importNoIsbnCluster() {
    return finishCall(startCall(fn::importNoIsbnCluster, noArgs), corewire::sse_decode_opt_core_no_isbn_cluster);
}

QCoro::Task<corewire::CoreDuplicateScan> scanDuplicateBooks() {
    return finishCall(startCall(fn::scanDuplicateBooks, noArgs), corewire::sse_decode_core_duplicate_scan);
}

// Handles the one group named by the key, while mergeDuplicateBooks below takes no key; both
// decode the same kind of report.
QCoro::Task<corewire::CoreMergeReport> mergeDuplicateGroup(const QString& key) {
    return finishCall(startCall(fn::mergeDuplicateGroup, [&](WireWriter& w) { writeString(w, key); }),
                      corewire::sse_decode_core_merge_report);
}

QCoro::Task<corewire::CoreMergeReport> mergeDuplicateBooks() {
    return finishCall(startCall(fn::mergeDuplicateBooks, noArgs), corewire::sse_decode_core_merge_report);
}

QCoro::Task<uint32_t> countDuplicateSurplus() {
    return finishCall(startCall(fn::countDuplicateSurplus, noArgs), [](WireReader& r) { return r.readU32(); });
}

}  // namespace core_api
