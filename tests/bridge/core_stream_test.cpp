// The core's event streams: the subscription request, holding events until the listener
// attaches, and the ways a stream ends.

#include <gtest/gtest.h>

#include <ostream>
#include <memory>
#include <string>

#include "bridge_fixture.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/port_registry.h"
#include "corewire/function_ids.h"
#include "corewire/wire_errors.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

using namespace bridge_test;
using core_bridge::CoreStream;
using core_bridge::StreamSubscription;
using corewire::WireWriter;
namespace fn = corewire::fn;

namespace {

// The callbacks share ownership of this, so it lives as long as either the test or a callback
// holds it. The end is counted rather than flagged, so that a stream ending twice would show up.
struct Recorder {
    std::vector<std::string> events;
    std::vector<std::exception_ptr> errors;
    int done = 0;
};

// A subscription of any of the four event types, seen through text forms.
struct Opened {
    // Read from the stream when it is wrapped, so a test can go on posting to the port number
    // after the port has closed.
    int64_t port = 0;
    std::function<StreamSubscription(std::shared_ptr<Recorder>)> listen;
};

// Hides the event type so that one test body serves the four streams. The stream is moved to
// shared storage because std::function needs a copyable callable. The closure then owns it: the
// Opened has to live until listen() is called, since dropping an unlistened stream closes its
// port.
template <typename T>
Opened opened(CoreStream<T> stream) {
    auto s = std::make_shared<CoreStream<T>>(std::move(stream));
    return {s->port(), [s](std::shared_ptr<Recorder> rec) {
                return s->listen([rec](const T& e) { rec->events.push_back(corewire::toString(e)); },
                                 [rec](std::exception_ptr e) { rec->errors.push_back(e); },
                                 [rec] { ++rec->done; });
            }};
}

// The function pointers, encoders and samples are tied together once per stream, so that the
// parameterised tests can post a sample by index and compare its text form.
struct StreamCase {
    const char* name;
    int32_t funcId;
    std::function<Opened()> open;
    // The i-th sample event as a message, and its text form.
    std::function<std::vector<uint8_t>(int)> event;
    std::function<std::string(int)> text;
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// T is deduced from the subscribe function, the encoder and the samples together, so mixing two
// event types in one row does not compile. Samples are read with at(), which throws for an index
// past the end. The 0 passed to message() marks an event, as opposed to an error or the end.
template <typename T>
StreamCase streamCase(const char* name, int32_t funcId, CoreStream<T> (*subscribe)(),
                      void (*encode)(const T&, WireWriter&), std::vector<T> samples) {
    return {name, funcId, [subscribe] { return opened(subscribe()); },
            [encode, samples](int i) {
                return message(0, [&](WireWriter& w) { encode(samples.at(static_cast<size_t>(i)), w); });
            },
            [samples](int i) { return corewire::toString(samples.at(static_cast<size_t>(i))); }};
}

// The tests use indexes 0 and 1, so a stream needs two samples with different text forms, or a
// swapped order would go unnoticed. Some carry an empty string, a zero or an empty list to cover
// those encodings. Nothing subscribes while the table is built; that waits for open().
const StreamCase kStreams[] = {
    streamCase("CatalogChanges", fn::subscribeCatalogChanges, core_api::subscribeCatalogChanges,
               corewire::sse_encode_core_catalog_changed_event,
               std::vector<corewire::CoreCatalogChangedEvent>{{"lib-a", 4, true}, {"", 0, false}}),
    streamCase("LeaderboardChanges", fn::subscribeLeaderboardChanges, core_api::subscribeLeaderboardChanges,
               corewire::sse_encode_core_leaderboard_changed_event,
               std::vector<corewire::CoreLeaderboardChangedEvent>{{7}, {8}}),
    streamCase("ProfileChanges", fn::subscribeProfileChanges, core_api::subscribeProfileChanges,
               corewire::sse_encode_core_profile_changed_event,
               std::vector<corewire::CoreProfileChangedEvent>{{2, {"avatar"}}, {3, {}}}),
    streamCase("RelayNudges", fn::subscribeRelayNudges, core_api::subscribeRelayNudges,
               corewire::sse_encode_core_nudge_event,
               std::vector<corewire::CoreNudgeEvent>{{"mb-1", "relay"}, {"mb-1", "poll"}}),
};

// Collects what reaches the guarded zone while the test runs.
class ZoneCapture final {
public:
    // The sink holds the address of this object, so the object must stay where it is until the
    // destructor has put the previous sink back.
    ZoneCapture() {
        _previous = zone::setSink([this](const QString& line) { lines.push_back(line.toStdString()); });
    }
    // Without this, the next zone error would be written into a destroyed object. As the previous
    // sink is restored, captures may nest if they end in reverse order.
    ~ZoneCapture() { zone::setSink(std::move(_previous)); }
    std::vector<std::string> lines;

private:
    zone::Sink _previous;
};

class CoreStreamTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreLoaded(); }
    // The fault core is one object for the whole process, so requests left over from the previous
    // test have to go first, or take() could return one of those.
    void SetUp() override { fault().clear(); }
    static FaultCore& fault() { return FaultCore::instance(); }
    static bool portOpen(int64_t port) { return core_bridge::PortRegistry::instance().isOpen(port); }

    // The subscription request the core just received.
    static Dispatch takeSubscription() {
        // Throws instead of asserting because an ASSERT cannot be used in a function that returns
        // a value. GoogleTest reports the exception as a failure of the running test.
        auto d = fault().take();
        if (!d) throw std::runtime_error("no subscription request was dispatched");
        return *d;
    }
};

class EachStream : public CoreStreamTest, public testing::WithParamInterface<StreamCase> {};

TEST_P(EachStream, SubscriptionSendsItsEventPortAsDecimalText) {
    // Installed before the subscription is opened, so that an error from any later step is caught.
    ZoneCapture zone;
    const Opened s = GetParam().open();
    const Dispatch d = takeSubscription();
    EXPECT_EQ(d.funcId, GetParam().funcId);
    corewire::WireReader r(d.bytes);
    EXPECT_EQ(r.readString(), std::to_string(s.port));
    EXPECT_EQ(r.remaining(), 0u);  // the sink is the only argument
    EXPECT_NE(d.port, s.port);     // the call's reply has a port of its own
    EXPECT_TRUE(portOpen(s.port));
    EXPECT_TRUE(portOpen(d.port));

    // The core accepting the subscription is nobody's concern.
    ASSERT_TRUE(fault().post(d.port, hexMessage("00")));
    // The reply has to be processed before the checks below. While it was still queued, an empty
    // zone would prove nothing.
    deliverQueued();
    EXPECT_TRUE(zone.lines.empty());
    EXPECT_TRUE(portOpen(s.port));
}

TEST_P(EachStream, EventsPostedBeforeListenAreHeldInOrderThenDone) {
    const auto& c = GetParam();
    const Opened s = c.open();
    takeSubscription();
    ASSERT_TRUE(fault().post(s.port, c.event(0)));
    ASSERT_TRUE(fault().post(s.port, c.event(1)));
    // Action 2 with no payload is the normal end of a stream.
    ASSERT_TRUE(fault().post(s.port, hexMessage("02")));
    deliverQueued();  // all three have arrived; nobody listens yet

    auto rec = std::make_shared<Recorder>();
    auto sub = s.listen(rec);
    // Nothing is pumped between listen() and this check, so the held events and the end must be
    // delivered from within listen() itself.
    EXPECT_EQ(rec->events, (std::vector<std::string>{c.text(0), c.text(1)}));
    EXPECT_TRUE(rec->errors.empty());
    EXPECT_EQ(rec->done, 1);
    EXPECT_FALSE(portOpen(s.port));
    // The end has closed the port, so posting a further event is refused instead of being queued.
    EXPECT_FALSE(fault().post(s.port, c.event(0)));
}

TEST_P(EachStream, EventsAfterListenArriveAsPosted) {
    const auto& c = GetParam();
    const Opened s = c.open();
    takeSubscription();
    auto rec = std::make_shared<Recorder>();
    auto sub = s.listen(rec);
    // Sample 0 is sent twice, which shows that equal events are passed on and not merged.
    for (int i : {0, 1, 0}) ASSERT_TRUE(fault().post(s.port, c.event(i)));
    ASSERT_TRUE(test_support::spinUntil([&] { return rec->events.size() == 3; }));
    EXPECT_EQ(rec->events, (std::vector<std::string>{c.text(0), c.text(1), c.text(0)}));
    // The stream stays open after its events. It takes an end message, an error or cancel() to
    // finish it.
    EXPECT_EQ(rec->done, 0);
    EXPECT_TRUE(sub.active());
    sub.cancel();
}

INSTANTIATE_TEST_SUITE_P(Bridge, EachStream, testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// --- messages that end a stream with an error --------------------------------------------

struct EndingCase {
    const char* name;
    std::function<std::vector<uint8_t>()> message;
    FailureCheck failure;
};
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

// The byte rows work as follows. TruncatedEvent announces a text of 4 bytes and carries one.
// MalformedEventText has a correct length of 2, but C0 80 is an overlong form that UTF-8 forbids,
// and the four zeros after it are an empty second text, so the bytes themselves are the sole
// fault. TruncatedErrorText announces 9 bytes and carries none, so even reading the error can
// fail, and that failure becomes the stream's error.
const EndingCase kEndings[] = {
    {"ErrorMessage", [] { return stringMessage(1, "E_RELAY_DOWN"); },
     failsWith<CoreStreamError>("CoreStreamError(E_RELAY_DOWN)")},
    {"Panic", [] { return stringMessage(3, "poisoned lock"); }, failsWith<CorePanicError>("CorePanicError(poisoned lock)")},
    {"UnknownAction", [] { return hexMessage("09"); }, failsWith<BridgeProtocolError>("Unsupported message (action=9)")},
    {"TruncatedEvent", [] { return hexMessage("00 04 00 00 00 6D"); }, failsWith<corewire::WireRangeError>("", false)},
    {"MalformedEventText", [] { return hexMessage("00 02 00 00 00 C0 80 00 00 00 00"); },
     failsWith<corewire::WireFormatError>("", false)},
    {"TruncatedErrorText", [] { return hexMessage("01 09 00 00 00"); }, failsWith<corewire::WireRangeError>("", false)},
};

// The mailbox is the same in these events, so the source text is what tells them apart in the
// recorder.
std::vector<uint8_t> nudge(const char* source) {
    return message(0, [&](WireWriter& w) { corewire::sse_encode_core_nudge_event({"mb", source}, w); });
}

class StreamEnding : public CoreStreamTest, public testing::WithParamInterface<EndingCase> {};

TEST_P(StreamEnding, DeliversOneErrorThenEndsAndClosesThePort) {
    const Opened s = opened(core_api::subscribeRelayNudges());
    takeSubscription();
    auto rec = std::make_shared<Recorder>();
    auto sub = s.listen(rec);
    // A good event goes first, to show that the error behind it does not take back what was
    // already delivered.
    ASSERT_TRUE(fault().post(s.port, nudge("before")));
    ASSERT_TRUE(fault().post(s.port, GetParam().message()));
    // The end is the last callback, so waiting for it means the event and the error have been
    // recorded too.
    ASSERT_TRUE(test_support::spinUntil([&] { return rec->done > 0; }));

    EXPECT_EQ(rec->events, std::vector<std::string>{"CoreNudgeEvent(mailboxId: mb, source: before)"});
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(rec->errors.size(), 1u);
    GetParam().failure(rec->errors.front());
    EXPECT_EQ(rec->done, 1);
    EXPECT_FALSE(portOpen(s.port));

    EXPECT_FALSE(fault().post(s.port, nudge("after")));
    // Pumping the queue once more gives a stray message the chance to show up before the counts
    // are checked again.
    deliverQueued();
    EXPECT_EQ(rec->events.size(), 1u);
    EXPECT_EQ(rec->errors.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Bridge, StreamEnding, testing::ValuesIn(kEndings),
                         [](const auto& info) { return std::string(info.param.name); });

// The port closes when the error is processed, not when it is posted, so the second post still
// succeeds. The stream itself has to discard the event that arrives after its error.
TEST_F(CoreStreamTest, EventQueuedBehindAnErrorIsNotDelivered) {
    const Opened s = opened(core_api::subscribeRelayNudges());
    takeSubscription();
    ASSERT_TRUE(fault().post(s.port, stringMessage(1, "E_RELAY_DOWN")));
    ASSERT_TRUE(fault().post(s.port, nudge("late")));  // the port is still open at this point
    deliverQueued();

    auto rec = std::make_shared<Recorder>();
    auto sub = s.listen(rec);
    EXPECT_TRUE(rec->events.empty());
    ASSERT_EQ(rec->errors.size(), 1u);
    failsWith<CoreStreamError>("CoreStreamError(E_RELAY_DOWN)")(rec->errors.front());
    EXPECT_EQ(rec->done, 1);
}

TEST_F(CoreStreamTest, CancelClosesThePortAndDropsWhatIsStillQueued) {
    const Opened s = opened(core_api::subscribeRelayNudges());
    takeSubscription();
    auto rec = std::make_shared<Recorder>();
    auto sub = s.listen(rec);
    ASSERT_TRUE(fault().post(s.port, nudge("one")));
    ASSERT_TRUE(test_support::spinUntil([&] { return rec->events.size() == 1; }));

    ASSERT_TRUE(fault().post(s.port, nudge("queued")));  // not yet on the UI thread
    // The queued event was accepted while the port was open, so closing the port is not enough:
    // the event has to be dropped when its turn comes in deliverQueued().
    sub.cancel();
    EXPECT_FALSE(portOpen(s.port));
    EXPECT_FALSE(fault().post(s.port, nudge("after")));
    deliverQueued();
    EXPECT_EQ(rec->events.size(), 1u);
    EXPECT_TRUE(rec->errors.empty());
}

TEST_F(CoreStreamTest, ASecondListenIsAStateError) {
    const Opened s = opened(core_api::subscribeRelayNudges());
    takeSubscription();
    auto sub = s.listen(std::make_shared<Recorder>());
    try {
        // Both calls go through the same Opened and so reach the same stream. The second must
        // throw and leave the first subscription alone.
        s.listen(std::make_shared<Recorder>());
        ADD_FAILURE() << "second listen accepted";
    } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Bad state: Stream has already been listened to.");
    }
    sub.cancel();
}

TEST_F(CoreStreamTest, DroppingAnUnlistenedStreamClosesItsPort) {
    int64_t port = 0;
    {
        // The stream is used directly here, because opened() would move it into shared storage and
        // the end of this block would no longer destroy it.
        auto stream = core_api::subscribeProfileChanges();
        port = stream.port();
        EXPECT_TRUE(portOpen(port));
    }
    EXPECT_FALSE(portOpen(port));
    EXPECT_FALSE(fault().post(port, hexMessage("02")));
}

TEST_F(CoreStreamTest, CoreRefusingTheSubscriptionGoesToTheZone) {
    ZoneCapture zone;
    const Opened s = opened(core_api::subscribeRelayNudges());
    const Dispatch d = takeSubscription();
    auto rec = std::make_shared<Recorder>();
    auto sub = s.listen(rec);
    // The refusal is posted to the reply port of the call, not to the event port, which is why it
    // does not become an event stream error.
    ASSERT_TRUE(fault().post(d.port, stringMessage(1, "E_NO_RELAY_CONFIG")));
    ASSERT_TRUE(test_support::spinUntil([&] { return !zone.lines.empty(); }));
    ASSERT_EQ(zone.lines.size(), 1u);
    // rfind with position 0 can match nowhere but at the start, so this is a prefix test and more
    // text may follow the error code.
    EXPECT_EQ(zone.lines.front().rfind("Uncaught zone error: E_NO_RELAY_CONFIG", 0), 0u) << zone.lines.front();
    // The listener is not told: the refusal belongs to nobody.
    EXPECT_TRUE(rec->errors.empty());
    // The stream has not ended, so the test cancels it itself.
    EXPECT_EQ(rec->done, 0);
    sub.cancel();
}

}  // namespace
