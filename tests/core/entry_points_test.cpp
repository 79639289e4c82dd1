// The runtime driven through the C entry points, the way the application drives it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core_test_support.h"
#include "corewire/core_abi.h"
#include "corewire/function_ids.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
namespace fn = corewire::fn;
namespace fs = std::filesystem;

// Reply buffers lent by a host: malloc'd, counted, and recorded in the message log when posted.
struct LentBuffers {
    // Guards live(). A function-local static is built on first use and the language lets only one
    // thread build it, so it does not matter which thread gets here first.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    // Addresses lent and not yet returned: alloc adds one, grow swaps the old for the new, release
    // removes it. The reference is bare, so callers hold mutex() for as long as they use it.
    static std::set<uint8_t*>& live() {
        static std::set<uint8_t*> s;
        return s;
    }
    // Counts hand-overs through postOwned only, and for the whole process, so a test compares it
    // with a value read earlier. It is atomic because postOwned raises it outside the lock.
    static inline std::atomic<int> owned{0};
    static size_t liveCount() {
        std::lock_guard lock(mutex());
        return live().size();
    }
    // The memory must come from malloc, since grow passes it to realloc and release to std::free.
    static uint8_t* alloc(int32_t capacity) {
        auto* p = static_cast<uint8_t*>(std::malloc(size_t(capacity)));
        std::lock_guard lock(mutex());
        live().insert(p);
        return p;
    }
    // The old capacity goes unused because realloc itself keeps the contents.
    static uint8_t* grow(uint8_t* ptr, int32_t, int32_t newCapacity) {
        std::lock_guard lock(mutex());
        // An address not on loan gets nullptr and is never passed to realloc. The entry goes
        // before realloc runs, because the block may move and its old address may then be lent to
        // someone else.
        if (live().erase(ptr) != 1) return nullptr;
        auto* p = static_cast<uint8_t*>(std::realloc(ptr, size_t(newCapacity)));
        live().insert(p);
        return p;
    }
    static void release(uint8_t* ptr) {
        {
            // The entry is erased before the memory is freed. In the other order malloc could give
            // the same address to another thread at once, and this erase would then remove that
            // thread's entry.
            std::lock_guard lock(mutex());
            if (live().erase(ptr) != 1) ADD_FAILURE() << "a buffer never lent was given back";
        }
        std::free(ptr);
    }
    // Takes the buffer over whatever the outcome: a refused post returns false, but the buffer is
    // released all the same and the caller must not touch it again. The release comes last because
    // the message points into the buffer.
    static bool postOwned(int64_t port, uint8_t* data, int32_t len) {
        ++owned;
        CoreMessage m{data, len};
        const bool accepted = MessageLog::post(port, &m);
        release(data);
        return accepted;
    }
};

// Drives the process-wide runtime through its C functions. Requests sent with send() or call()
// each get a fresh port, which is recorded so that TearDown can check the number of replies. Tests
// that call dispatch() directly do their own counting.
class EntryPoints : public ::testing::Test {
protected:
    // The post function outlives a test, and one test below even stores a null one, so it is
    // installed again each time.
    void SetUp() override { core_lib_app_store_post_fn(&MessageLog::post); }

    // Every call made through call() must have been answered exactly once.
    void TearDown() override {
        // Settling first lets queued requests finish, so that a late reply is counted and a second
        // reply to the same port shows up.
        settle();
        for (int64_t port : _replyPorts) {
            EXPECT_EQ(MessageLog::instance().messages(port).size(), 1u) << "reply port " << port;
        }
    }

    // Builds the request in core-allocated memory, as the application does.
    static void dispatch(int32_t funcId, int64_t port, const std::vector<uint8_t>& args) {
        // The buffer belongs to the core once dispatched, so nothing here frees it. Capacity and
        // length travel separately because the buffer may be larger than the request.
        corewire::WireWriter w(core_lib_app_alloc_buffer, core_lib_app_grow_buffer);
        w.writeRaw(args.data(), args.size());
        const auto b = w.release();
        core_lib_app_dispatch(funcId, port, b.ptr, b.capacity, b.len);
    }

    int64_t send(int32_t funcId, const std::vector<uint8_t>& args) {
        const int64_t port = newPort();
        // Recorded before the dispatch, so a request that never gets an answer is still caught in
        // TearDown.
        _replyPorts.push_back(port);
        dispatch(funcId, port, args);
        return port;
    }

    Message call(int32_t funcId, const std::vector<uint8_t>& args) {
        const auto replies = MessageLog::instance().waitFor(send(funcId, args));
        // An empty result means no reply came. It becomes a default Message, because front() on an
        // empty container is undefined.
        return replies.empty() ? Message{} : replies.front();
    }

    // Runs every queued request and stops the workers; the next dispatch starts them again.
    static void settle() { core_lib_app_get_shutdown_callback()(nullptr); }

    TempDir _dir;
    std::vector<int64_t> _replyPorts;
};

TEST_F(EntryPoints, ReportTheContentHashAndAllocateGrowableBuffers) {
    EXPECT_EQ(core_lib_app_content_hash(), CORE_CONTENT_HASH);

    uint8_t* p = core_lib_app_alloc_buffer(CORE_REQUEST_INITIAL_CAPACITY);
    ASSERT_NE(p, nullptr);
    // The counter is a uint8_t, so the initial capacity must stay at 255 or less: at 256 the
    // counter would wrap to 0 and the loop would never end. Each byte holds its own index, which
    // makes lost or shifted contents visible after growing.
    for (uint8_t i = 0; i < CORE_REQUEST_INITIAL_CAPACITY; ++i) p[i] = i;
    // Growing may move the block, so p is replaced and the old address is not used again.
    p = core_lib_app_grow_buffer(p, CORE_REQUEST_INITIAL_CAPACITY, 4096);
    ASSERT_NE(p, nullptr);
    for (uint8_t i = 0; i < CORE_REQUEST_INITIAL_CAPACITY; ++i) EXPECT_EQ(p[i], i);
    // Freed with std::free, so the core's buffers have to come from the malloc family.
    std::free(p);
}

TEST_F(EntryPoints, InitRuntimeApiAcceptsOnlyAWellFormedTable) {
    // Removes the function SetUp installed, so the reply at the end can only arrive through one
    // taken from a table.
    core_lib_app_store_post_fn(nullptr);
    struct Case {
        const char* name;
        bool nullTable;
        CoreRuntimeApi table;
        bool accepted;
    };
    // Members left out of a table are null. The four buffer functions come together or not at all:
    // none is accepted here, two are refused, and all four are accepted in the next test. The
    // accepted tables stand last, so the closing call has a post function.
    const Case cases[] = {
        {"no table", true, {}, false},
        {"size too small", false, {CORE_RUNTIME_API_MIN_SIZE - 1, 1, &MessageLog::post}, false},
        {"unknown version", false, {sizeof(CoreRuntimeApi), 2, &MessageLog::post}, false},
        {"no post function", false, {sizeof(CoreRuntimeApi), 1, nullptr}, false},
        {"some reply buffer functions", false,
         {sizeof(CoreRuntimeApi), 1, &MessageLog::post, &LentBuffers::alloc, &LentBuffers::grow}, false},
        {"table without reply buffers", false, {CORE_RUNTIME_API_MIN_SIZE, 1, &MessageLog::post}, true},
        {"well formed", false, {sizeof(CoreRuntimeApi), 1, &MessageLog::post}, true},
    };
    for (const Case& c : cases) {
        // This copy ends with the iteration, so by the time of the call after the loop no table
        // exists any more.
        CoreRuntimeApi table = c.table;
        const intptr_t status = core_lib_app_init_runtime_api(c.nullTable ? nullptr : &table);
        EXPECT_EQ(status == 0, c.accepted) << c.name;
    }
    // Replies reach the table's post function: the rejected tables changed nothing after it.
    EXPECT_EQ(call(15, {}).action, CORE_ACTION_PANIC);
}

TEST_F(EntryPoints, RepliesAreBuiltInTheHostsLentBuffersAndHandedOver) {
    CoreRuntimeApi table{sizeof(CoreRuntimeApi), 1, &MessageLog::post, &LentBuffers::alloc, &LentBuffers::grow,
                         &LentBuffers::release, &LentBuffers::postOwned};
    ASSERT_EQ(core_lib_app_init_runtime_api(&table), 0);
    // The destructor also runs when an ASSERT leaves the test early. Without it the lending
    // functions would stay installed for later tests, as SetUp replaces only the post function.
    struct Restore {
        ~Restore() {
            CoreRuntimeApi plain{CORE_RUNTIME_API_MIN_SIZE, 1, &MessageLog::post};
            core_lib_app_init_runtime_api(&plain);
        }
    } restore;
    const int before = LentBuffers::owned;

    // A reply that outgrows the first buffer several times arrives whole, through the hand-over.
    const fs::path dbPath = _dir.path() / std::string(120, 'n') / std::string(120, 'm') / "shelvio.db";
    // The two folder names alone add 240 characters to the path, which the reply repeats in full.
    // Each name is 120 long, well within the usual limit of 255 for one name.
    const Message ok = call(fn::initBackend, stringArg(dbPath.string()));
    ASSERT_EQ(ok.action, CORE_ACTION_SUCCESS) << payloadString(ok);
    EXPECT_NE(payloadString(ok).find(dbPath.string()), std::string::npos);
    EXPECT_EQ(LentBuffers::owned - before, 1);

    // A failing op gives its half-built buffer back and answers through the plain post.
    const fs::path file = _dir.path() / "a-file";
    // A regular file stands where a folder is needed, so the database path below it cannot be
    // created.
    std::ofstream(file) << "x";
    EXPECT_EQ(call(fn::initBackend, stringArg((file / "below.db").string())).action, CORE_ACTION_ERROR);

    // A port that refuses the reply still takes its buffer.
    const int64_t refused = newPort();
    MessageLog::instance().refuse(refused);
    // Dispatched directly so the port is not recorded: TearDown would demand one logged message
    // for it, while here the attempts are counted instead.
    dispatch(fn::initBackend, refused, stringArg(dbPath.string()));
    // There is no reply to wait for on a refused port, so the request is run to its end by
    // settling.
    settle();
    EXPECT_EQ(MessageLog::instance().attempts(refused), 1u);
    // One hand-over for the first success and one for the refused reply; the error reply between
    // them adds none.
    EXPECT_EQ(LentBuffers::owned - before, 2);
    EXPECT_EQ(LentBuffers::liveCount(), 0u) << "every lent buffer came back";
}

TEST_F(EntryPoints, InitBackendCreatesTheDatabaseAndAcceptsTheSamePathAgain) {
    const fs::path dbPath = _dir.path() / "nested" / "folders" / "shelvio.db";
    // The second round names a path the runtime already has open, and it must get the same kind of
    // answer.
    for (int round = 0; round < 2; ++round) {
        const Message reply = call(fn::initBackend, stringArg(dbPath.string()));
        ASSERT_EQ(reply.action, CORE_ACTION_SUCCESS) << payloadString(reply);
        const std::string status = payloadString(reply);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(status.rfind("ok: ", 0), 0u) << status;
        EXPECT_NE(status.find(dbPath.string()), std::string::npos) << status;
    }
    settle();  // closes the database
    ASSERT_TRUE(fs::exists(dbPath));
    // Opened apart from the runtime, to read what was really left on disk.
    core::Database db(dbPath);
    core::DbSession session = db.session();
    // Version 1 or more shows that migrations ran. The exact number is left open so that adding a
    // step does not break the test.
    EXPECT_GE(core::schemaVersion(session), 1);
}

TEST_F(EntryPoints, InitBackendOnAnUnusablePathIsAnErrorReply) {
    const fs::path file = _dir.path() / "a-file";
    std::ofstream(file) << "x";
    const Message reply = call(fn::initBackend, stringArg((file / "below" / "shelvio.db").string()));
    ASSERT_EQ(reply.action, CORE_ACTION_ERROR);
    const std::string text = payloadString(reply);
    EXPECT_EQ(text.rfind("initBackend failed: cannot create the database folder", 0), 0u) << text;
}

TEST_F(EntryPoints, RequestsTheCoreCannotServeArePanics) {
    struct Case {
        const char* name;
        int32_t funcId;
        std::vector<uint8_t> args;
        // Only the start of the text is compared; whatever follows it may change freely.
        std::string expectedStart;
    };
    // A String argument is a four-byte little-endian length followed by its bytes. So {10, 0, 0,
    // 0, 'a', 'b'} promises ten bytes and brings two, and four 0xFF bytes read as -1. In the UTF-8
    // case 0xC3 opens a two-byte character, but 0x28 is not a continuation byte. The sink port
    // "12a" shows that leading digits are not enough.
    const Case cases[] = {
        {"id never sent", 15, {}, "unknown function id 15"},
        {"id zero", 0, {}, "unknown function id 0"},
        {"id past the last op", 242, {}, "unknown function id 242"},
        {"negative id", -1, {}, "unknown function id -1"},
        {"missing argument", fn::initBackend, {}, "malformed request for initBackend (id 131): "},
        {"String shorter than its length", fn::initBackend, {10, 0, 0, 0, 'a', 'b'},
         "malformed request for initBackend (id 131): "},
        {"negative String length", fn::initBackend, {0xFF, 0xFF, 0xFF, 0xFF},
         "malformed request for initBackend (id 131): "},
        {"String not UTF-8", fn::initBackend, {2, 0, 0, 0, 0xC3, 0x28},
         "malformed request for initBackend (id 131): "},
        {"sink port not a number", fn::subscribeCatalogChanges, stringArg("12a"),
         "malformed request for subscribeCatalogChanges (id 217): stream sink port is not a decimal number"},
        {"empty sink port", fn::subscribeRelayNudges, stringArg(""),
         "malformed request for subscribeRelayNudges (id 220): stream sink port is not a decimal number"},
    };
    for (const Case& c : cases) {
        // The same runtime serves the whole table, so each case also shows that the panics before
        // it did not stop it.
        const Message reply = call(c.funcId, c.args);
        EXPECT_EQ(reply.action, CORE_ACTION_PANIC) << c.name;
        const std::string text = payloadString(reply);
        EXPECT_EQ(text.rfind(c.expectedStart, 0), 0u) << c.name << ": " << text;
    }

    // A length past the buffer's capacity is answered too, without reading the bytes.
    const int64_t port = newPort();
    // This request bypasses send() to pass its own sizes, so the port is recorded by hand for the
    // check in TearDown.
    _replyPorts.push_back(port);
    // The buffer holds 8 bytes and the length claims 64, so the core has to compare the two before
    // it decodes anything.
    core_lib_app_dispatch(fn::initBackend, port, core_lib_app_alloc_buffer(8), 8, 64);
    const auto replies = MessageLog::instance().waitFor(port);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.front().action, CORE_ACTION_PANIC);
}

TEST_F(EntryPoints, ShutdownCallbackClosesStreamsOnceAndTheRuntimeServesAgainAfterwards) {
    const int64_t sink = newPort();
    // The stream's port travels as decimal text inside the request, while the answer to the
    // subscription goes to the reply port. The two must differ for the messages on the sink to be
    // counted alone.
    ASSERT_EQ(call(fn::subscribeProfileChanges, stringArg(std::to_string(sink))).action, CORE_ACTION_SUCCESS);
    ASSERT_EQ(call(fn::initBackend, stringArg((_dir.path() / "shelvio.db").string())).action,
              CORE_ACTION_SUCCESS);

    const CoreShutdownFn shutdown = core_lib_app_get_shutdown_callback();
    ASSERT_NE(shutdown, nullptr);
    shutdown(nullptr);
    // A repeated shutdown must do nothing more; a second close would make the sink hold two
    // messages.
    shutdown(nullptr);

    // Read without waiting, so the close has to be posted before shutdown returns.
    const auto closed = MessageLog::instance().messages(sink);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed.front().action, CORE_ACTION_CLOSE);
    EXPECT_TRUE(closed.front().payload.empty());

    // The dispatch starts the workers again, and the database closed by the shutdown is opened
    // anew at the same path.
    EXPECT_EQ(call(fn::initBackend, stringArg((_dir.path() / "shelvio.db").string())).action,
              CORE_ACTION_SUCCESS);
}

TEST_F(EntryPoints, ConcurrentRequestsEachGetExactlyOneReply) {
    const std::string dbPath = (_dir.path() / "shelvio.db").string();
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    // Ports are taken up front so the threads share nothing but the core.
    std::vector<std::vector<int64_t>> ports(kThreads);
    // The threads use dispatch() with these ports and not send(), which appends to a vector that
    // has no lock.
    for (auto& p : ports) {
        for (int i = 0; i < kPerThread; ++i) p.push_back(newPort());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads still run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Alternate a database op with one that panics, so both reply paths overlap.
                if (i % 2 == 0) {
                    // Even requests all name one path, so 100 of the 200 requests ask for the same
                    // database at once and must all succeed.
                    dispatch(fn::initBackend, ports[t][i], stringArg(dbPath));
                } else {
                    dispatch(15, ports[t][i], {});
                }
            }
        });
    }
    // All dispatches must be over before settling. One that came later would start the workers
    // again, and the checks below could run ahead of its reply.
    for (auto& th : threads) th.join();
    settle();

    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            const auto replies = MessageLog::instance().messages(ports[t][i]);
            // Fatal on a wrong count, because the next line calls front().
            ASSERT_EQ(replies.size(), 1u) << "thread " << t << " request " << i;
            EXPECT_EQ(replies.front().action, i % 2 == 0 ? CORE_ACTION_SUCCESS : CORE_ACTION_PANIC);
        }
    }
}

}  // namespace
