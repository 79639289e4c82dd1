#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

#include "corewire/core_abi.h"
#include "handler_table.h"
#include "poster.h"
#include "stream_hub.h"
#include "worker_pool.h"

namespace core {

class Database;
namespace http {
class HttpServer;
}

// The text of every error about the database not being open.
inline constexpr const char* kNotInitializedError =
    "E_NOT_INITIALIZED: initBackend has not been called";

// Runs requests on worker threads and answers each with exactly one message; owns the stream
// sinks and the open database. The library's entry points drive global(); tests may build
// their own instance over their own handler table.
class Runtime final {
public:
    // An op waiting for the library's connection holds its worker meanwhile: enough of them that
    // a read on the second connection (the whole list, the change mark) is not left waiting
    // behind those.
    static constexpr size_t kDefaultWorkers = 6;

    explicit Runtime(HandlerTable handlers, size_t workers = kDefaultWorkers);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The library's instance, with every op registered. Never destroyed: worker threads may
    // still run while the process exits.
    static Runtime& global();

    void setPostFn(CorePostFn fn) { _poster.setPostFn(fn); }
    void setReplyBuffers(const Poster::ReplyBuffers& buffers) { _poster.setReplyBuffers(buffers); }

    // Takes ownership of `request` (malloc'd; null when nothing was written) and returns at
    // once; a worker decodes and runs it.
    void dispatch(int32_t funcId, int64_t replyPort, uint8_t* request, int32_t capacity,
                  int32_t len) noexcept;

    // Decodes and runs one request on the calling thread and posts its reply.
    void handle(int32_t funcId, int64_t replyPort, const uint8_t* request, size_t len) noexcept;

    // Stops the HTTP server, ends every stream and closes the database; ops needing it fail until initBackend again.
    void shutdownBackend();
    // shutdownBackend() after the queued requests ran and the workers stopped (unless called
    // from a worker). Idempotent.
    void shutdown();

    // Opens (creating folders and file as needed) and migrates the database at `path`, or keeps
    // the one open there already; replaces a database open at another path.
    std::shared_ptr<Database> openDatabase(const std::filesystem::path& path);
    // Throws std::runtime_error(kNotInitializedError) when none is open.
    std::shared_ptr<Database> database() const;
    void closeDatabase();

    Poster& poster() { return _poster; }
    StreamHub& streams() { return _streams; }
    // The local HTTP server; stopped by shutdownBackend().
    http::HttpServer& httpServer() { return *_http; }

private:
    Poster _poster;
    StreamHub _streams{_poster};
    const HandlerTable _handlers;

    mutable std::mutex _dbMutex;
    std::shared_ptr<Database> _db;

    std::unique_ptr<http::HttpServer> _http;

    std::mutex _lifecycleMutex;
    WorkerPool _pool;  // last: its threads stop before the members they use go away
};

}  // namespace core
