/*
 * Takes requests from the host, runs them on a worker pool and posts the replies. dispatch() takes
 * over the request buffer and queues a job; on a worker, handle() finds the op, decodes its
 * arguments, lets it write the result and posts that, or turns an exception into an error or panic
 * reply. The open database is shared through _db under _dbMutex: openDatabase() publishes it once
 * migrated, and ops hold their own reference. Called from outside the pool, shutdown() drains the
 * workers before it stops HTTP, the streams and the database.
 */
#include "runtime.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/db/database.h"
#include "core/db/hub_store.h"
#include "core/db/migrations.h"
#include "core/db/operation_log.h"
#include "core/db/schema.h"
#include "core/http/http_server.h"
#include "core/ops/ops.h"
#include "corewire/function_ids.h"
#include "corewire/wire_errors.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace core {

namespace {

std::string opLabel(int32_t funcId) {
    const char* name = corewire::fn::name(funcId);
    return (name ? std::string(name) : std::string("function")) + " (id " + std::to_string(funcId) + ")";
}

HandlerTable allOps() {
    HandlerTable table;
    try {
        registerAllOps(table);
    } catch (const std::exception& e) {
        // A programming error in the op registrations; the library cannot run without them.
        std::fprintf(stderr, "core: cannot register the operations: %s\n", e.what());
        std::abort();
    }
    return table;
}

}  // namespace

Runtime::Runtime(HandlerTable handlers, size_t workers)
    : _handlers(std::move(handlers)), _http(std::make_unique<http::HttpServer>(*this)), _pool(workers) {}

Runtime::~Runtime() { shutdown(); }

Runtime& Runtime::global() {
    static Runtime* const instance = new Runtime(allOps());
    return *instance;
}

void Runtime::dispatch(int32_t funcId, int64_t replyPort, uint8_t* request, int32_t capacity,
                       int32_t len) noexcept {
    // Requests may carry secrets (backup passphrases): their bytes are zero-filled before release.
    std::shared_ptr<uint8_t> bytes(request, [capacity](uint8_t* p) {
        if (p && capacity > 0) sodium_memzero(p, static_cast<size_t>(capacity));
        std::free(p);
    });
    // Checked once bytes owns the buffer, so this early return releases it too. A null request
    // with len 0 passes; len 12 in a capacity of 8 does not.
    if (len < 0 || len > capacity || (len > 0 && !request)) {
        _poster.panic(replyPort, "malformed request for " + opLabel(funcId) + ": " + std::to_string(len) +
                                     " bytes in a buffer of " + std::to_string(capacity));
        return;
    }
    const auto size = static_cast<size_t>(len);
    try {
        // The job's copy of bytes keeps the buffer alive until it has run; std::function needs a
        // copyable callable, which rules out a unique_ptr here.
        _pool.post([this, funcId, replyPort, bytes, size] { handle(funcId, replyPort, bytes.get(), size); });
    } catch (const std::exception& e) {
        _poster.panic(replyPort, "core cannot queue " + opLabel(funcId) + ": " + e.what());
    }
}

void Runtime::handle(int32_t funcId, int64_t replyPort, const uint8_t* request, size_t len) noexcept {
    const HandlerTable::Entry* entry = _handlers.find(funcId);
    if (!entry) {
        _poster.panic(replyPort, "unknown function id " + std::to_string(funcId));
        return;
    }
    // Decides only how a general exception is reported; a malformed request is a panic either way,
    // because its catch clauses come first.
    const bool errorsAsPanics = entry->failure == HandlerTable::Failure::Panic;
    try {
        corewire::WireReader args(request, len);
        // The reply is built behind its action byte, in the host's memory when it lends some:
        // a list of every book then reaches it without being copied.
        const Poster::ReplyBuffers host = _poster.replyBuffers();
        std::optional<corewire::WireWriter> result;
        // host is this request's own copy, so the reply is built and posted with the same set of
        // functions.
        if (host.usable()) {
            result.emplace(host.alloc, host.grow, host.free);
        } else {
            result.emplace();
        }
        result->writeU8(CORE_ACTION_SUCCESS);
        OpContext ctx(*this, funcId, replyPort, args, *result);
        entry->handler(ctx);
        // Posted here, inside the try: nothing after a successful post can throw, so a failure
        // to build the reply still leads to exactly one (error) reply below.
        if (host.usable()) {
            // Ownership leaves the writer here and passes to the host, which takes the buffer even
            // when the port refuses it, so nothing is freed afterwards.
            const corewire::WireWriter::Buffer reply = result->release();
            host.postOwned(replyPort, reply.ptr, reply.len);
        } else {
            _poster.postMessage(replyPort, result->data(), static_cast<size_t>(result->size()));
        }
    } catch (const corewire::WireRangeError& e) {
        _poster.panic(replyPort, "malformed request for " + opLabel(funcId) + ": " + e.what());
    } catch (const corewire::WireFormatError& e) {
        _poster.panic(replyPort, "malformed request for " + opLabel(funcId) + ": " + e.what());
    } catch (const MalformedRequest& e) {
        _poster.panic(replyPort, "malformed request for " + opLabel(funcId) + ": " + e.what());
    } catch (const std::exception& e) {
        if (errorsAsPanics) {
            _poster.panic(replyPort, opLabel(funcId) + " failed: " + e.what());
        } else {
            _poster.error(replyPort, e.what());
        }
    } catch (...) {
        _poster.panic(replyPort, opLabel(funcId) + " failed with an unknown exception");
    }
}

// The worker pool is untouched, so ops may still be running; one that already holds the database
// keeps using it.
void Runtime::shutdownBackend() {
    _http->stop();
    _streams.closeAll();
    closeDatabase();
}

// Draining before shutdownBackend() lets queued requests still find the database and the streams.
void Runtime::shutdown() {
    std::lock_guard lock(_lifecycleMutex);
    // From a worker (an op shutting down) the other requests simply keep running.
    if (!_pool.isWorkerThread()) _pool.stopAndJoin();
    shutdownBackend();
}

std::shared_ptr<Database> Runtime::openDatabase(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    if (path.empty()) throw std::invalid_argument("the database path is empty");
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) throw std::runtime_error("cannot resolve the database path " + path.string() + ": " + ec.message());
    const fs::path folder = absolute.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, ec);
        if (ec) {
            throw std::runtime_error("cannot create the database folder " + folder.string() + ": " +
                                     ec.message());
        }
    }
    // Resolved after the folder exists, so links and dot segments in it are followed and two
    // spellings of one path compare equal below; the file itself need not exist yet.
    const fs::path target = fs::weakly_canonical(absolute, ec);
    if (ec) throw std::runtime_error("cannot resolve the database path " + path.string() + ": " + ec.message());

    std::lock_guard lock(_dbMutex);
    if (_db && _db->path() == target) return _db;
    // _dbMutex stays held through the migrations, so callers of database() wait rather than get a
    // half-migrated database.
    auto db = std::make_shared<Database>(target);
    {
        DbSession session = db->session();
        applyMigrations(session, schemaSteps());
        syncOperationLogTriggers(session);
        HubStore(session).sealPlainCredentials();
    }
    // Reached only when the steps above succeeded; a throw leaves the previous database in place.
    // The replaced one closes when its last holder lets go.
    _db = db;
    return db;
}

std::shared_ptr<Database> Runtime::database() const {
    std::lock_guard lock(_dbMutex);
    if (!_db) throw std::runtime_error(kNotInitializedError);
    return _db;
}

void Runtime::closeDatabase() {
    std::shared_ptr<Database> closing;
    {
        std::lock_guard lock(_dbMutex);
        // Swapped out under the lock but released after it, so closing does not hold up other
        // users of _dbMutex.
        closing.swap(_db);
    }
    // Closed here unless a running op still holds it; then when that op lets go.
}

}  // namespace core
