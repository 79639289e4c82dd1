// Event streams: subscription through the real ops, fan-out, ordering, dropped sinks, close.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_events.h"
#include "corewire/wire_reader.h"

namespace {

using namespace core_test;
namespace fn = corewire::fn;
using core::StreamKind;

// Checks event delivery from the subscribing op through the stream hub to the messages the host
// receives. A test subscribes new ports as sinks, emits on the runtime's hub, and reads from
// MessageLog what was posted to each port. The fixture supplies the calls and the runtime; a table
// of stream cases lets the same checks run for the different kinds of event. The post function has
// to be set before the first call, since replies and events both travel through it.
core::HandlerTable realOps() {
    core::HandlerTable table;
    core::registerAllOps(table);
    return table;
}

class StreamsTest : public ::testing::Test {
protected:
    void SetUp() override { _rt.setPostFn(&MessageLog::post); }
    void TearDown() override { _rt.shutdown(); }

    // Sends one op and waits for its answer on a port of its own, so replies to other calls and
    // events cannot be mistaken for it. If nothing arrives, an empty Message is returned and the
    // caller's check on it fails.
    Message call(int32_t funcId, const std::vector<uint8_t>& args) {
        const int64_t replyPort = newPort();
        // The extra byte keeps the allocation above zero when there are no arguments. Capacity and
        // length are passed separately, and the buffer is handed to dispatch and not freed here.
        auto* buf = static_cast<uint8_t*>(std::malloc(args.size() + 1));
        if (!args.empty()) std::memcpy(buf, args.data(), args.size());
        _rt.dispatch(funcId, replyPort, buf, static_cast<int32_t>(args.size() + 1),
                     static_cast<int32_t>(args.size()));
        const auto replies = MessageLog::instance().waitFor(replyPort);
        return replies.empty() ? Message{} : replies.front();
    }

    // Subscribes a new sink through the op; the call itself is answered with unit.
    int64_t subscribe(int32_t subscribeOp) {
        const int64_t sink = newPort();
        // The sink's port number travels as decimal text inside a string argument.
        const Message reply = call(subscribeOp, stringArg(std::to_string(sink)));
        EXPECT_EQ(reply.action, CORE_ACTION_SUCCESS);
        EXPECT_TRUE(reply.payload.empty());
        return sink;
    }

    core::Runtime _rt{realOps(), 2};
};

// One stream kind: how to emit its n-th test event and how to recognise it on the wire.
struct StreamCase {
    const char* name;
    int32_t subscribeOp;
    StreamKind kind;
    // emit and isEvent both take the event number n and have to agree on the event it stands for.
    std::function<void(core::StreamHub&, int)> emit;
    std::function<bool(const Message&, int)> isEvent;
};

// Ties one event type to its emitter, decoder and maker, then hides the type behind std::function
// so that different events fit in one vector. The expected event is rebuilt from n when checking,
// not stored. The lambdas copy the function pointers, so a case stays valid after this call
// returns.
template <typename Event>
StreamCase makeCase(const char* name, int32_t op, StreamKind kind,
                    void (core::StreamHub::*emit)(const Event&), Event (*decode)(corewire::WireReader&),
                    Event (*make)(int)) {
    return StreamCase{
        name, op, kind, [emit, make](core::StreamHub& hub, int n) { (hub.*emit)(make(n)); },
        [decode, make](const Message& m, int n) {
            corewire::WireReader r(m.payload);
            // The action is tested first, so a close message with its empty payload is not
            // decoded. The leftover check has to follow the decoding, and && keeps that order.
            return m.action == CORE_ACTION_SUCCESS && decode(r) == make(n) && r.remaining() == 0;
        }};
}

std::vector<StreamCase> streamCases() {
    using namespace corewire;
    // The plus sign turns each lambda into a plain function pointer; without it the template could
    // not deduce the event type from that argument. Fields depend on n so that neighbouring events
    // differ and a wrong order shows.
    return {
        makeCase("catalog", fn::subscribeCatalogChanges, StreamKind::CatalogChanges,
                 &core::StreamHub::emitCatalogChanged, &sse_decode_core_catalog_changed_event,
                 +[](int n) { return CoreCatalogChangedEvent{"lib-" + std::to_string(n), n, n % 2 == 1}; }),
        makeCase("leaderboard", fn::subscribeLeaderboardChanges, StreamKind::LeaderboardChanges,
                 &core::StreamHub::emitLeaderboardChanged, &sse_decode_core_leaderboard_changed_event,
                 +[](int n) { return CoreLeaderboardChangedEvent{n}; }),
        makeCase("profile", fn::subscribeProfileChanges, StreamKind::ProfileChanges,
                 &core::StreamHub::emitProfileChanged, &sse_decode_core_profile_changed_event,
                 +[](int n) { return CoreProfileChangedEvent{n, {"avatar", "name-" + std::to_string(n)}}; }),
        makeCase("nudges", fn::subscribeRelayNudges, StreamKind::RelayNudges, &core::StreamHub::emitRelayNudge,
                 &sse_decode_core_nudge_event,
                 +[](int n) { return CoreNudgeEvent{"mailbox-" + std::to_string(n), "http"}; }),
    };
}

TEST_F(StreamsTest, EverySinkOfAKindGetsEveryEventInOrderAndOtherKindsNone) {
    for (const StreamCase& c : streamCases()) {
        const int64_t first = subscribe(c.subscribeOp);
        const int64_t second = subscribe(c.subscribeOp);
        for (int n = 1; n <= 3; ++n) c.emit(_rt.streams(), n);

        for (int64_t sink : {first, second}) {
            const auto got = MessageLog::instance().waitFor(sink, 3);
            ASSERT_EQ(got.size(), 3u) << c.name;
            for (int n = 1; n <= 3; ++n) EXPECT_TRUE(c.isEvent(got[n - 1], n)) << c.name << " event " << n;
        }
        // Two sinks for the current kind and none for the others. This relies on closeAll at the
        // end of each round, which clears the sinks before the next kind subscribes.
        for (const StreamCase& other : streamCases()) {
            EXPECT_EQ(_rt.streams().sinkCount(other.kind), other.kind == c.kind ? 2u : 0u) << c.name;
        }
        _rt.streams().closeAll();
    }
}

TEST_F(StreamsTest, EventsEmittedFromManyThreadsReachEverySinkInOneOrder) {
    const int64_t first = subscribe(fn::subscribeLeaderboardChanges);
    const int64_t second = subscribe(fn::subscribeLeaderboardChanges);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // The id carries both thread and position: event 7 of thread 2 is 2007, split
                // again below by / 1000 and % 1000. This works as long as a thread sends fewer
                // than 1000 events.
                _rt.streams().emitLeaderboardChanged(corewire::CoreLeaderboardChangedEvent{t * 1000 + i});
            }
        });
    }
    for (auto& th : threads) th.join();

    const auto a = MessageLog::instance().waitFor(first, kThreads * kPerThread);
    const auto b = MessageLog::instance().waitFor(second, kThreads * kPerThread);
    ASSERT_EQ(a.size(), size_t{kThreads * kPerThread});
    ASSERT_EQ(b.size(), a.size());
    // Starts at -1 so that position 0 counts as an advance for each thread.
    std::vector<int> lastOfThread(kThreads, -1);
    for (size_t i = 0; i < a.size(); ++i) {
        // Threads may interleave in any way, but both sinks must show the same interleaving, and
        // within it each thread's events must keep their order.
        EXPECT_EQ(a[i].payload, b[i].payload) << "event " << i;
        corewire::WireReader r(a[i].payload);
        const int id = corewire::sse_decode_core_leaderboard_changed_event(r).peerId;
        EXPECT_GT(id % 1000, lastOfThread[id / 1000]) << "event " << i;
        lastOfThread[id / 1000] = id % 1000;
    }
}

TEST_F(StreamsTest, ASinkTheHostRefusesIsDropped) {
    const int64_t gone = subscribe(fn::subscribeRelayNudges);
    const int64_t kept = subscribe(fn::subscribeRelayNudges);
    MessageLog::instance().refuse(gone);

    // The refused post is attempted once and the sink is removed during that emit, so the count is
    // already down to 1 and the next event makes no further attempt.
    _rt.streams().emitRelayNudge({"m", "local"});
    EXPECT_EQ(MessageLog::instance().attempts(gone), 1u);
    EXPECT_EQ(_rt.streams().sinkCount(StreamKind::RelayNudges), 1u);

    _rt.streams().emitRelayNudge({"m", "local"});
    EXPECT_EQ(MessageLog::instance().attempts(gone), 1u);
    // The remaining sink gets both events; losing its neighbour costs it nothing.
    EXPECT_EQ(MessageLog::instance().waitFor(kept, 2).size(), 2u);
}

TEST_F(StreamsTest, ShutdownClosesEverySinkExactlyOnce) {
    std::vector<int64_t> sinks;
    for (const StreamCase& c : streamCases()) {
        sinks.push_back(subscribe(c.subscribeOp));
        sinks.push_back(subscribe(c.subscribeOp));
    }
    // Shutdown is requested three times, twice by op and once directly, to show that repeating it
    // is harmless and sends no second close.
    EXPECT_EQ(call(fn::shutdownBackendFfi, {}).action, CORE_ACTION_SUCCESS);
    EXPECT_EQ(call(fn::shutdownBackendFfi, {}).action, CORE_ACTION_SUCCESS);
    _rt.shutdown();
    // An event emitted after the close must reach nobody; it would show up below as a second
    // message on a nudge sink.
    _rt.streams().emitRelayNudge({"late", "local"});

    for (int64_t sink : sinks) {
        const auto got = MessageLog::instance().messages(sink);
        // Exactly one message per sink, the close with an empty payload: no events were emitted
        // while the sinks were open.
        ASSERT_EQ(got.size(), 1u) << "sink " << sink;
        EXPECT_EQ(got.front().action, CORE_ACTION_CLOSE);
        EXPECT_TRUE(got.front().payload.empty());
    }
    for (const StreamCase& c : streamCases()) EXPECT_EQ(_rt.streams().sinkCount(c.kind), 0u) << c.name;
}

}  // namespace
