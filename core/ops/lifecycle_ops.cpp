// Backend start and stop, and the four event stream subscriptions.

#include <charconv>
#include <string>

#include "core/archive/backup_archive.h"
#include "core/db/database.h"
#include "core/db/books_store.h"  // utcNowText
#include "core/db/migrations.h"
#include "core/db/notification_writer.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"

namespace core {

namespace fn = corewire::fn;

namespace {

// Opens the database named by the single string argument and answers with its path and schema
// version. The welcome notification is raised first, so a failure there reaches the caller in
// place of the "ok" line.
void initBackend(OpContext& ctx) {
    const std::string dbPath = ctx.args().readString();
    std::shared_ptr<Database> db;
    try {
        // Leftovers of unfinished restores are cleared before the file is opened; an empty path
        // skips this step but still goes to openDatabase.
        if (!dbPath.empty()) archive::removeUnfinishedRestores(dbPath);
        db = ctx.runtime().openDatabase(dbPath);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("initBackend failed: ") + e.what());
    }
    DbSession session = db->session();
    raiseWelcomeOnce(session, utcNowText());
    const int version = schemaVersion(session);
    ctx.result().writeString("ok: " + db->path().string() + " schema " + std::to_string(version));
}

void shutdownBackend(OpContext& ctx) {
    ctx.runtime().shutdownBackend();
    ctx.result().writeString("ok: backend shut down");
}

// The handler keeps its own copy of kind, and the sink port is read when the request arrives, not
// at registration.
Handler subscribe(StreamKind kind) {
    return [kind](OpContext& ctx) { ctx.streams().subscribe(kind, readSinkPort(ctx)); };
}

}  // namespace

// The port travels as decimal text and the whole text must be consumed: "42" gives 42, while
// "42x", "+42", " 42", an empty string and a number beyond 64 bits throw MalformedRequest. A
// leading minus is accepted.
int64_t readSinkPort(OpContext& ctx) {
    const std::string text = ctx.args().readString();
    int64_t port = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        throw MalformedRequest("stream sink port is not a decimal number: '" + text + "'");
    }
    return port;
}

void registerLifecycleOps(HandlerTable& table) {
    table.add(fn::initBackend, initBackend);
    table.add(fn::shutdownBackendFfi, shutdownBackend);
    table.add(fn::subscribeCatalogChanges, subscribe(StreamKind::CatalogChanges));
    table.add(fn::subscribeLeaderboardChanges, subscribe(StreamKind::LeaderboardChanges));
    table.add(fn::subscribeProfileChanges, subscribe(StreamKind::ProfileChanges));
    table.add(fn::subscribeRelayNudges, subscribe(StreamKind::RelayNudges));
}

}  // namespace core
