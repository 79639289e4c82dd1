// Core calls end to end through the real CoreLib, ports and post function, with the fault core
// standing in for the core: what is dispatched, and how each kind of reply ends the call.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "bridge_fixture.h"
#include "core_bridge/api/books_api.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/port_registry.h"
#include "corewire/function_ids.h"
#include "corewire/wire_errors.h"
#include "corewire/wire_writer.h"
#include "utils/errors.h"
#include "../corewire/hex.h"

using namespace bridge_test;
using corewire::WireWriter;
namespace fn = corewire::fn;

namespace {

// Every test here shares the one fault core and the one port registry of the process, so a test
// must leave both usable for the next.
class CoreCall : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureCoreLoaded(); }
    // Drops requests left over from an earlier test, which takeOnly would otherwise return or
    // count.
    void SetUp() override { fault().clear(); }
    static FaultCore& fault() { return FaultCore::instance(); }

    // The one request the call just made.
    static Dispatch takeOnly() {
        // Taking removes the request, so a count of 0 afterwards proves it was the only one. A
        // missing request throws, since the ASSERT macros cannot be used in a function that
        // returns a value.
        auto d = fault().take();
        if (!d) throw std::runtime_error("nothing was dispatched");
        EXPECT_EQ(fault().dispatchCount(), 0) << "more than one request";
        return *d;
    }
};

// Results rendered as text, so calls of different result types share one table.
QCoro::Task<std::string> asText(QCoro::Task<uint16_t> t) { co_return std::to_string(co_await t); }
QCoro::Task<std::string> asText(QCoro::Task<bool> t) { co_return (co_await t) ? "true" : "false"; }
QCoro::Task<std::string> asText(QCoro::Task<QString> t) { co_return (co_await t).toStdString(); }
QCoro::Task<std::string> asText(QCoro::Task<std::vector<corewire::CoreBook>> t) {
    co_return std::to_string((co_await t).size()) + " books";
}
// A call without a result still has to be awaited, so that its failure reaches the caller; success
// is shown as "()".
QCoro::Task<std::string> asText(QCoro::Task<> t) {
    co_await t;
    co_return "()";
}
// An absent value becomes "null", so a table row can tell it from an empty text.
QCoro::Task<std::string> asText(QCoro::Task<std::optional<QString>> t) {
    const auto v = co_await t;
    co_return v ? v->toStdString() : "null";
}
// Joins the three fields with spaces in wire order, so swapped fields would show: r, mb and t give
// "r mb t".
QCoro::Task<std::string> asText(QCoro::Task<std::optional<corewire::CoreRelayConfig>> t) {
    const auto v = co_await t;
    co_return v ? v->relayUrl + " " + v->mailboxUuid + " " + v->writeToken : "null";
}

using StartCall = std::function<QCoro::Task<std::string>()>;

// Returns a function instead of a running call, because the tables below are built before
// SetUpTestSuite has loaded the core. The request goes out only when the test invokes it.
StartCall startServer8000() {
    return [] { return asText(core_api::startServer(8000)); };
}
StartCall tryPeerAvatarPull7() {
    return [] { return asText(core_api::tryPeerAvatarPull(7)); };
}

// --- what the core receives -------------------------------------------------------------

struct RequestCase {
    const char* name;
    // Runs the call and hands back its task; the request is already dispatched when it returns.
    StartCall start;
    int32_t funcId;
    // The expected argument bytes; both sides are brought to one text form before comparing, so
    // the spacing is free.
    const char* hex;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

// Integers are little-endian: 8000 is 0x1F40 and is sent as 40 1F, and -2 as a 64-bit value is FE
// followed by seven FF. Text lengths count UTF-8 bytes, not characters, so "é" has length 2. An
// absent optional is a single 00, a present one is 01 followed by its value.
const RequestCase kRequests[] = {
    {"StartServerU16", startServer8000(), fn::startServer, "40 1F"},
    {"SealBlobTwoStringsInOrder",
     [] { return asText(core_api::sealBlob(QStringLiteral("k"), QStringLiteral("t"))); }, fn::sealBlob,
     "01 00 00 00 6B 01 00 00 00 74"},
    {"SetPeerDeltaCursorI32ThenI64", [] { return asText(core_api::setPeerDeltaCursor(3, -2)); },
     fn::setPeerDeltaCursor, "03 00 00 00 FE FF FF FF FF FF FF FF"},
    {"UpdatePeerLibraryUuidUtf8", [] { return asText(core_api::updatePeerLibraryUuid(5, QStringLiteral("é"))); },
     fn::updatePeerLibraryUuid, "05 00 00 00 02 00 00 00 C3 A9"},
    {"TryPeerAvatarPullNegativePeer", [] { return asText(core_api::tryPeerAvatarPull(-7)); }, fn::tryPeerAvatarPull,
     "F9 FF FF FF"},
    {"NoArguments", [] { return asText(core_api::shutdownBackendFfi()); }, fn::shutdownBackendFfi, ""},
    {"GetAllBooksUnfilteredSendsThreeAbsentOptionals",
     [] { return asText(core_api::getAllBooks(std::nullopt, std::nullopt)); }, fn::getAllBooks, "00 00 00"},
    {"GetAllBooksTitleAndTagAfterTheAbsentFirstArgument",
     [] { return asText(core_api::getAllBooks(QStringLiteral("a"), QStringLiteral("b"))); }, fn::getAllBooks,
     "00 01 01 00 00 00 61 01 01 00 00 00 62"},
    {"InitBackendPath", [] { return asText(core_api::initBackend(QStringLiteral("/d/b"))); }, fn::initBackend,
     "04 00 00 00 2F 64 2F 62"},
};

class CoreCallRequest : public CoreCall, public testing::WithParamInterface<RequestCase> {};

// Each row is started, inspected and then answered, so no call is left waiting when the test ends.
TEST_P(CoreCallRequest, IsExactlyTheArgumentsInWireOrderInACoreBuffer) {
    const auto& c = GetParam();
    auto call = c.start();
    // Dispatched within the call itself, before anything is awaited.
    const Dispatch d = takeOnly();
    EXPECT_EQ(d.funcId, c.funcId);
    EXPECT_EQ(test_hex::text(d.bytes), test_hex::norm(c.hex));
    EXPECT_EQ(d.allocCapacity, 8) << "the request buffer must come from the core's allocator at 8 bytes";
    // The capacity sent with the request must be the one the core itself has on record for the
    // buffer.
    EXPECT_EQ(d.capacity, d.knownCapacity);
    // The port has to be open before the request leaves, or a quick reply would be refused.
    EXPECT_TRUE(core_bridge::PortRegistry::instance().isOpen(d.port));

    // A close reply ends a normal call with the close signal.
    ASSERT_TRUE(fault().post(d.port, hexMessage("02")));
    failsWith<CoreCloseSignal>("CoreCloseSignal")(failureOf(std::move(call)));
}

INSTANTIATE_TEST_SUITE_P(Bridge, CoreCallRequest, testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

// Four length bytes and 100 characters make 104 bytes. The length fits in the first 8, and the
// text then forces exactly one growth, straight to the needed size because doubling to 16 would
// not be enough.
TEST_F(CoreCall, LongRequestGrowsTheCoresBuffer) {
    const QString path(100, QLatin1Char('x'));
    auto call = core_api::initBackend(path);
    const Dispatch d = takeOnly();
    ASSERT_EQ(d.bytes.size(), 104u);
    EXPECT_EQ(d.allocCapacity, 8);
    EXPECT_EQ(d.growCount, 1);
    EXPECT_EQ(d.capacity, 104);  // max(2 x 8, 104)
    EXPECT_EQ(d.knownCapacity, 104);
    ASSERT_TRUE(fault().post(d.port, stringMessage(0, "ready")));
    EXPECT_EQ(test_support::waitFor(std::move(call)), QStringLiteral("ready"));
}

// --- how a reply ends the call ----------------------------------------------------------

struct ReplyCase {
    const char* name;
    StartCall start;
    // Checked before the reply is posted, so a row that pairs a call with the wrong function fails
    // early.
    int32_t funcId;
    // Builds the message when the test runs, not when the table is built.
    std::function<std::vector<uint8_t>()> reply;
    std::optional<std::string> value;  // else `failure` applies
    FailureCheck failure;
};
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// Captures only the pointer, which is fine for the string literals used in the table.
std::function<std::vector<uint8_t>()> hexReply(const char* hex) {
    return [hex] { return hexMessage(hex); };
}
// Takes the text by value, so the returned function owns its copy.
std::function<std::vector<uint8_t>()> stringReply(uint8_t action, std::string text) {
    return [action, text] { return stringMessage(action, text); };
}

// The first byte of a reply is its action: 0 success, 1 error, 2 close, 3 panic; other values are
// protocol errors. What follows is decoded for that action, so 00 40 1F is a success holding 8000,
// and 00 40 ends one byte short. Malformed texts use bytes that UTF-8 forbids: C0 80 is an
// overlong form, ED A0 80 a surrogate, and FF never occurs. Where failsWith gets an empty text and
// false, only the type is checked, as an empty text is found in any message.
const ReplyCase kReplies[] = {
    {"SuccessU16", startServer8000(), fn::startServer, hexReply("00 40 1F"), "8000", {}},
    {"TrailingBytesIgnored", startServer8000(), fn::startServer, hexReply("00 40 1F 99 99"), "8000", {}},
    {"ErrorIsTheCoresTextExactly", startServer8000(), fn::startServer, stringReply(1, "E_WEAK_PASSPHRASE"),
     std::nullopt, failsWith<CoreError>("E_WEAK_PASSPHRASE")},
    {"PanicCarriesItsMessage", startServer8000(), fn::startServer, stringReply(3, "index out of bounds"),
     std::nullopt, failsWith<CorePanicError>("CorePanicError(index out of bounds)")},
    {"CloseIsTheCloseSignal", startServer8000(), fn::startServer, hexReply("02"), std::nullopt,
     failsWith<CoreCloseSignal>("CoreCloseSignal")},
    {"UnknownAction", startServer8000(), fn::startServer, hexReply("07 40 1F"), std::nullopt,
     failsWith<BridgeProtocolError>("Unsupported message (action=7)")},
    {"ActionIsUnsigned", startServer8000(), fn::startServer, hexReply("FF"), std::nullopt,
     failsWith<BridgeProtocolError>("Unsupported message (action=255)")},
    {"TruncatedResult", startServer8000(), fn::startServer, hexReply("00 40"), std::nullopt,
     failsWith<corewire::WireRangeError>("", false)},
    {"EmptyReply", startServer8000(), fn::startServer, hexReply(""), std::nullopt,
     failsWith<corewire::WireRangeError>("", false)},
    {"TruncatedErrorText", startServer8000(), fn::startServer, hexReply("01 05 00 00 00 45"), std::nullopt,
     failsWith<corewire::WireRangeError>("", false)},
    {"MalformedErrorText", startServer8000(), fn::startServer, hexReply("01 02 00 00 00 C0 80"), std::nullopt,
     failsWith<corewire::WireFormatError>("", false)},
    {"MalformedPanicText", startServer8000(), fn::startServer, hexReply("03 01 00 00 00 FF"), std::nullopt,
     failsWith<corewire::WireFormatError>("", false)},
    {"SuccessString", [] { return asText(core_api::getPublicKeysFfi()); }, fn::getPublicKeysFfi,
     stringReply(0, "pk-1"), "pk-1", {}},
    {"MalformedResultString", [] { return asText(core_api::getPublicKeysFfi()); }, fn::getPublicKeysFfi,
     hexReply("00 03 00 00 00 ED A0 80"), std::nullopt, failsWith<corewire::WireFormatError>("", false)},
    {"AbsentOptionalString", [] { return asText(core_api::getLocalX25519PublicKey()); },
     fn::getLocalX25519PublicKey, hexReply("00 00"), "null", {}},
    {"PresentOptionalString", [] { return asText(core_api::getLocalX25519PublicKey()); },
     fn::getLocalX25519PublicKey, hexReply("00 01 01 00 00 00 78"), "x", {}},
    {"OptionalRecord", [] { return asText(core_api::getRelayConfigFfi()); }, fn::getRelayConfigFfi,
     hexReply("00 01 | 01 00 00 00 72 | 02 00 00 00 6D 62 | 01 00 00 00 74"), "r mb t", {}},
    {"UnitResult", [] { return asText(core_api::setHubUrlFfi(QStringLiteral("https://hub"))); }, fn::setHubUrlFfi,
     hexReply("00"), "()", {}},
    {"BoolByteTwoIsTrue", tryPeerAvatarPull7(), fn::tryPeerAvatarPull, hexReply("00 02"), "true", {}},
    {"BoolZeroIsFalse", tryPeerAvatarPull7(), fn::tryPeerAvatarPull, hexReply("00 00"), "false", {}},
    // No error decoder: the raw bytes are named, not a text the core sent.
    {"ErrorWithoutDecoderNamesRawBytes", tryPeerAvatarPull7(), fn::tryPeerAvatarPull, stringReply(1, "E_X"),
     std::nullopt,
     failsWith<BridgeProtocolError>(
         "Received an error reply but this operation has no error decoder: raw reply 01 03 00 00 00 45 5f 58")},
    {"ErrorWithoutDecoderDetailedDelta", [] { return asText(core_api::tryPeerCatalogDeltaDetailed(2)); },
     fn::tryPeerCatalogDeltaDetailed, hexReply("01"), std::nullopt,
     failsWith<BridgeProtocolError>("no error decoder: raw reply 01", false)},
    {"PanicWithoutErrorDecoder", tryPeerAvatarPull7(), fn::tryPeerAvatarPull, stringReply(3, "peer gone"),
     std::nullopt, failsWith<CorePanicError>("CorePanicError(peer gone)")},
};

class CoreCallReply : public CoreCall, public testing::WithParamInterface<ReplyCase> {};

// The reply travels through the real post function to the UI thread, so the wait is what lets the
// call finish.
TEST_P(CoreCallReply, EndsTheCall) {
    const auto& c = GetParam();
    auto call = c.start();
    const Dispatch d = takeOnly();
    ASSERT_EQ(d.funcId, c.funcId);
    ASSERT_TRUE(fault().post(d.port, c.reply()));
    if (c.value) {
        EXPECT_EQ(test_support::waitFor(std::move(call)), *c.value);
    } else {
        c.failure(failureOf(std::move(call)));
    }
    // Success, error and undecodable replies alike must leave the port closed, or each failed call
    // would leak one.
    EXPECT_FALSE(core_bridge::PortRegistry::instance().isOpen(d.port));
}

INSTANTIATE_TEST_SUITE_P(Bridge, CoreCallReply, testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

// Both requests are identical, so only the port can tell the replies apart. The different values,
// 0x2222 and 0x1111, would show a mix-up.
TEST_F(CoreCall, RepliesInReverseOrderCompleteTheirOwnCalls) {
    auto first = core_api::startServer(8000);
    auto second = core_api::startServer(8000);
    // Relies on requests being taken in the order they were sent, so d1 belongs to the first call.
    const auto d1 = fault().take();
    const auto d2 = fault().take();
    ASSERT_TRUE(d1 && d2);
    ASSERT_NE(d1->port, d2->port);
    ASSERT_TRUE(fault().post(d2->port, hexMessage("00 22 22")));
    ASSERT_TRUE(fault().post(d1->port, hexMessage("00 11 11")));
    EXPECT_EQ(test_support::waitFor(std::move(second)), 0x2222);
    EXPECT_EQ(test_support::waitFor(std::move(first)), 0x1111);
}

// The reply is posted twice, once while the first still waits to be handled and once after the
// call has ended; both extras are refused and the result stays 8000.
TEST_F(CoreCall, AReplyPortTakesExactlyOneMessage) {
    auto call = core_api::startServer(8000);
    const Dispatch d = takeOnly();
    ASSERT_TRUE(fault().post(d.port, hexMessage("00 40 1F")));
    // Refused even before the first reply has reached the UI thread.
    EXPECT_FALSE(fault().post(d.port, hexMessage("00 41 1F")));
    EXPECT_EQ(test_support::waitFor(std::move(call)), 8000);
    EXPECT_FALSE(fault().post(d.port, hexMessage("00 42 1F")));
}

// The core shut down: what still waits ends with the close signal, even a call whose reply
// is queued but not yet handled, and nothing new is dispatched until the backend starts again.
TEST_F(CoreCall, ClosingAllEndsWaitingCallsAndRefusesNewOnes) {
    auto& registry = core_bridge::PortRegistry::instance();
    // Whatever fails below, the other tests find the registry open.
    struct Reopen {
        core_bridge::PortRegistry& r;
        ~Reopen() { r.reopen(); }
    } reopen{registry};
    auto unanswered = core_api::startServer(8000);
    auto queued = core_api::startServer(8000);
    const auto d1 = fault().take();
    const auto d2 = fault().take();
    ASSERT_TRUE(d1 && d2);
    // Nothing has run the event loop since, so this reply is accepted but still undelivered when
    // closeAll comes.
    ASSERT_TRUE(fault().post(d2->port, hexMessage("00 40 1F")));
    registry.closeAll();
    EXPECT_FALSE(registry.isOpen(d1->port));
    // Refused before anything is dispatched.
    EXPECT_THROW(core_api::startServer(8000), CoreCloseSignal);
    EXPECT_EQ(fault().dispatchCount(), 0);
    failsWith<CoreCloseSignal>("CoreCloseSignal")(failureOf(std::move(unanswered)));
    // This call had a successful reply on the way, yet closing wins over it.
    failsWith<CoreCloseSignal>("CoreCloseSignal")(failureOf(std::move(queued)));
    // A core that answers late finds the port gone and is told so.
    EXPECT_FALSE(fault().post(d1->port, hexMessage("00 40 1F")));

    // A backend started again takes calls again.
    auto restarted = core_api::initBackend(QStringLiteral("/d/b"));
    // No reopen was called before this, so the request going out shows that initBackend is
    // accepted where startServer was refused.
    const Dispatch init = takeOnly();
    // Success, then the length 2 and the letters o and k.
    ASSERT_TRUE(fault().post(init.port, hexMessage("00 02 00 00 00 6F 6B")));
    EXPECT_EQ(test_support::waitFor(std::move(restarted)), QStringLiteral("ok"));
}

// Covers a large number that was never handed out and a negative one; both are turned away without
// a call to end.
TEST_F(CoreCall, PostToAPortNeverOpenedIsRefused) {
    EXPECT_FALSE(fault().post(987654321, hexMessage("00 40 1F")));
    EXPECT_FALSE(fault().post(-1, hexMessage("00")));
}

}  // namespace

namespace {

// A reply built in buffers the registry lends, as the core builds its replies.
TEST_F(CoreCall, ALentReplyBufferBecomesTheMessageAndAlwaysComesBack) {
    using core_bridge::PortRegistry;
    // The count belongs to the whole process, so the checks below compare with this starting value
    // rather than with zero.
    const size_t lentBefore = PortRegistry::instance().lentReplyCount();
    auto call = core_api::sealBlob(QStringLiteral("k"), QStringLiteral("t"));
    const Dispatch d = takeOnly();
    // With the action byte and the length the message takes 5005 bytes, far more than a small
    // first buffer holds.
    const std::string sealed(5000, 's');
    uint8_t* data = nullptr;
    int32_t len = 0;
    {
        WireWriter w(&PortRegistry::allocReply, &PortRegistry::growReply, &PortRegistry::freeReply);
        w.writeU8(0);
        w.writeString(sealed);  // grows the first buffer many times over
        // After release the writer no longer owns the buffer, so leaving this scope does not free
        // it. That is why one more is still lent at the check below, until postOwned takes it
        // over.
        const WireWriter::Buffer b = w.release();
        data = b.ptr;
        len = b.len;
    }
    EXPECT_EQ(PortRegistry::instance().lentReplyCount(), lentBefore + 1);
    ASSERT_TRUE(PortRegistry::postOwned(d.port, data, len));
    // The text must arrive complete, as the message is read from the lent buffer itself.
    EXPECT_EQ(test_support::waitFor(std::move(call)), QString::fromStdString(sealed));

    // Refused ports and abandoned writers give their buffers back too; foreign pointers are refused.
    {
        WireWriter w(&PortRegistry::allocReply, &PortRegistry::growReply, &PortRegistry::freeReply);
        w.writeU8(0);
        const WireWriter::Buffer b = w.release();
        // A refused post must still take the buffer back, since the caller has no pointer it may
        // free afterwards.
        EXPECT_FALSE(PortRegistry::postOwned(987654321, b.ptr, b.len));
    }
    {
        // Never released, so the writer's destructor has to return the buffer through freeReply.
        WireWriter abandoned(&PortRegistry::allocReply, &PortRegistry::growReply, &PortRegistry::freeReply);
        abandoned.writeString(sealed);
    }
    // Stack memory the registry never lent, so it must be neither taken over nor freed.
    uint8_t foreign[4] = {0, 0, 0, 0};
    EXPECT_FALSE(PortRegistry::postOwned(d.port, foreign, 1));
    // The delivered, the refused and the abandoned buffer are all back; one kept by any of the
    // three paths would leave the count higher.
    EXPECT_EQ(PortRegistry::instance().lentReplyCount(), lentBefore);
}

}  // namespace
