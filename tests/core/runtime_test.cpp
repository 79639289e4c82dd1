// A runtime of the test's own, with the real ops plus a few that fail on purpose.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core/runtime/worker_pool.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
namespace fn = corewire::fn;

// Ids no real op uses.
enum TestOp : int32_t {
    // Only the first id is given a number and the rest count up from it, so the order matters: the
    // expected texts in the failure test spell out 9002, 9003 and 9004. Add new ids at the end.
    kThrowsStd = 9001,
    kThrowsStdNoErrorType,
    kThrowsNonStd,
    kThrowsMalformed,
    kSucceedsNoErrorType,
    kReadsSchemaVersion,
};

// Registers the real ops first, then the test ones. The same throwing lambda goes in through both
// add and addWithoutErrorType, so any difference in the reply comes from the kind of registration
// alone.
core::HandlerTable tableWithTestOps() {
    core::HandlerTable table;
    core::registerAllOps(table);
    auto failing = [](core::OpContext&) { throw std::runtime_error("E_SOMETHING: it broke"); };
    table.add(kThrowsStd, failing);
    table.addWithoutErrorType(kThrowsStdNoErrorType, failing);
    table.add(kThrowsNonStd, [](core::OpContext&) { throw 42; });
    table.add(kThrowsMalformed, [](core::OpContext& ctx) {
        ctx.args().readString();
        throw core::MalformedRequest("presence byte 1 where 0 is the only value sent");
    });
    table.addWithoutErrorType(kSucceedsNoErrorType, [](core::OpContext& ctx) { ctx.result().writeBool(true); });
    // The database handle is held in a local declared before the session, so the session is
    // destroyed first.
    table.add(kReadsSchemaVersion, [](core::OpContext& ctx) {
        auto db = ctx.database();
        core::DbSession session = db->session();
        ctx.result().writeI32(core::schemaVersion(session));
    });
    return table;
}

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override { _rt.setPostFn(&MessageLog::post); }

    // Shutdown comes before the count so that a late second reply would be seen too. Each port
    // used by call must have received exactly one message.
    void TearDown() override {
        _rt.shutdown();
        for (int64_t port : _replyPorts) {
            EXPECT_EQ(MessageLog::instance().messages(port).size(), 1u) << "reply port " << port;
        }
    }

    // Sends one request on a fresh port and waits for its reply. The buffer is one byte larger
    // than the arguments, so even an empty request has a real allocation: 5 argument bytes go out
    // as size 6, length 5. Nothing here frees it after dispatch.
    Message call(int32_t funcId, const std::vector<uint8_t>& args = {}) {
        const int64_t port = newPort();
        _replyPorts.push_back(port);
        auto* buf = static_cast<uint8_t*>(std::malloc(args.size() + 1));
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!args.empty()) std::memcpy(buf, args.data(), args.size());
        _rt.dispatch(funcId, port, buf, static_cast<int32_t>(args.size() + 1), static_cast<int32_t>(args.size()));
        const auto replies = MessageLog::instance().waitFor(port);
        // Calling front on an empty list is undefined, so a wait that brings nothing yields a
        // default Message instead.
        return replies.empty() ? Message{} : replies.front();
    }

    TempDir _dir;  // outlives the runtime, which closes the database first
    core::Runtime _rt{tableWithTestOps(), 3};
    std::vector<int64_t> _replyPorts;
};

TEST_F(RuntimeTest, HandlerFailuresBecomeErrorOrPanicByTheOpsKind) {
    struct Case {
        const char* name;
        int32_t funcId;
        std::vector<uint8_t> args;
        uint8_t action;
        std::string text;  // exact error text, or the start of the panic text
    };
    const Case cases[] = {
        {"std exception", kThrowsStd, {}, CORE_ACTION_ERROR, "E_SOMETHING: it broke"},
        {"std exception, no error type", kThrowsStdNoErrorType, {}, CORE_ACTION_PANIC,
         "function (id 9002) failed: E_SOMETHING: it broke"},
        {"non-std exception", kThrowsNonStd, {}, CORE_ACTION_PANIC,
         "function (id 9003) failed with an unknown exception"},
        {"malformed request", kThrowsMalformed, stringArg("x"), CORE_ACTION_PANIC,
         "malformed request for function (id 9004): presence byte 1"},
    };
    for (const Case& c : cases) {
        const Message reply = call(c.funcId, c.args);
        ASSERT_EQ(reply.action, c.action) << c.name;
        const std::string text = payloadString(reply);
        if (c.action == CORE_ACTION_ERROR) {
            EXPECT_EQ(text, c.text) << c.name;
        } else {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test; the panic text may go on after it.
            EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.name << ": " << text;
        }
    }

    const Message ok = call(kSucceedsNoErrorType);
    ASSERT_EQ(ok.action, CORE_ACTION_SUCCESS);
    EXPECT_EQ(ok.payload, std::vector<uint8_t>{1});
}

TEST_F(RuntimeTest, DatabaseOpsNeedAnOpenBackendAndShutdownIsIdempotent) {
    // An ASSERT inside this lambda leaves only the lambda, so the test itself carries on after a
    // failure here.
    auto expectNotInitialized = [&](const char* when) {
        const Message reply = call(kReadsSchemaVersion);
        ASSERT_EQ(reply.action, CORE_ACTION_ERROR) << when;
        EXPECT_EQ(payloadString(reply).rfind("E_NOT_INITIALIZED", 0), 0u) << when;
    };
    expectNotInitialized("before initBackend");

    ASSERT_EQ(call(fn::initBackend, stringArg((_dir.path() / "shelvio.db").string())).action,
              CORE_ACTION_SUCCESS);
    const Message version = call(kReadsSchemaVersion);
    ASSERT_EQ(version.action, CORE_ACTION_SUCCESS);
    corewire::WireReader r(version.payload);
    EXPECT_GE(r.readI32(), 1);

    // The second round shuts down a backend that is already closed, and must still succeed with a
    // non-empty text.
    for (int round = 0; round < 2; ++round) {
        const Message reply = call(fn::shutdownBackendFfi);
        ASSERT_EQ(reply.action, CORE_ACTION_SUCCESS) << "round " << round;
        EXPECT_FALSE(payloadString(reply).empty());
        expectNotInitialized("after shutdownBackendFfi");
    }
    // A call after shutdown must still be answered. TearDown then shuts the runtime down a third
    // time.
    _rt.shutdown();
    _rt.shutdown();
    expectNotInitialized("after the runtime shut down");
}

TEST(HandlerTable, RefusesASecondHandlerForAnId) {
    core::HandlerTable table;
    core::registerAllOps(table);
    EXPECT_NE(table.find(fn::initBackend), nullptr);
    EXPECT_EQ(table.find(15), nullptr);
    // Both ways of registering share one set of ids, so either one throws on an id already taken.
    EXPECT_THROW(table.add(fn::initBackend, [](core::OpContext&) {}), std::logic_error);
    EXPECT_THROW(table.addWithoutErrorType(fn::subscribeRelayNudges, [](core::OpContext&) {}),
                 std::logic_error);
}

// The jobs capture the counters by reference, and the counters are destroyed before the pool, so
// stopAndJoin must finish the jobs before the test ends.
TEST(WorkerPool, StopRunsEveryQueuedJobAndALaterJobStartsThePoolAgain) {
    core::WorkerPool pool(2);
    std::atomic<int> done{0};
    std::atomic<int> onWorker{0};
    for (int i = 0; i < 100; ++i) {
        pool.post([&] {
            onWorker += pool.isWorkerThread() ? 1 : 0;
            ++done;
        });
    }
    pool.stopAndJoin();
    EXPECT_EQ(done.load(), 100);
    EXPECT_EQ(onWorker.load(), 100);
    EXPECT_FALSE(pool.isWorkerThread());

    // Posting to the stopped pool must run the job as well, taking the count from 100 to 101.
    pool.post([&] { ++done; });
    pool.stopAndJoin();
    EXPECT_EQ(done.load(), 101);
}

}  // namespace
