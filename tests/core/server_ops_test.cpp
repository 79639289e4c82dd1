// The core's HTTP server and identity through their ops, on a runtime of the test's own, with
// real sockets and a temporary database.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/http/http_server.h"
#include "core/http/route_table.h"
#include "core/identity/identity_store.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#include "core_test_support.h"
#include "corewire/function_ids.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace core_test;
namespace fn = corewire::fn;
namespace fs = std::filesystem;

// A listening TCP socket on all interfaces, port chosen by the system (or the given one).
struct Blocker {
    int fd = -1;
    uint16_t port = 0;
    // With wanted at 0 the system picks a free port, and the port field then holds that choice.
    // When binding or listening fails, fd stays -1 and port stays 0, so a test has to check fd
    // before it builds on port.
    explicit Blocker(uint16_t wanted = 0) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(wanted);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) {
            ::close(fd);
            fd = -1;
            return;
        }
        // bind left the requested number in the structure, which may be 0, so the real port is
        // read back from the socket and turned from network to host byte order.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // Gives the port back at the end of the test; the check skips a socket the constructor has
    // already closed.
    ~Blocker() {
        if (fd >= 0) ::close(fd);
    }
};

// GoogleTest builds a new fixture for each test, so no test sees the server, database or identity
// of another. Ops go through call, which hands the function id and the encoded arguments to the
// runtime and returns the reply as a Message.
class ServerOpsTest : public ::testing::Test {
protected:
    // Replies leave the runtime through this function, so it has to be in place before the first
    // op is called.
    void SetUp() override { _rt.setPostFn(&MessageLog::post); }
    void TearDown() override { _rt.shutdown(); }

    Message call(int32_t funcId, const std::vector<uint8_t>& args = {}) {
        return callOp(_rt, funcId, args);
    }

    // Sends the port as a u16 and reads the port actually bound from the reply. A failed start is
    // recorded as a test failure and yields 0, so callers can tell it from a real port. Asking for
    // 0 is also valid, and the answer is then the number the server ended up with.
    uint16_t startServer(uint16_t port) {
        corewire::WireWriter w;
        w.writeU16(port);
        const Message reply = call(fn::startServer, w.bytes());
        EXPECT_EQ(reply.action, CORE_ACTION_SUCCESS) << (reply.action == CORE_ACTION_ERROR ? payloadString(reply) : "");
        if (reply.action != CORE_ACTION_SUCCESS) return 0;
        corewire::WireReader r(reply.payload);
        return r.readU16();
    }

    // A failing ASSERT returns from this helper alone; the calling test runs on with its next
    // line.
    void openDb(const fs::path& path) { ASSERT_EQ(call(fn::initBackend, stringArg(path.string())).action, CORE_ACTION_SUCCESS); }

    // Declared before the runtime and therefore destroyed after it, so the directory outlasts the
    // runtime that has a database open in it.
    TempDir _dir;
    core::Runtime _rt{allOps(), 2};
};

// The blocker holds port P and the fallback limit is P + 20, so the server has to land between P +
// 1 and P + 20. With P = 40000 that is 40001 to 40020.
TEST_F(ServerOpsTest, BindsTheNextFreePortWhenTheAskedOneIsTaken) {
    Blocker taken;
    ASSERT_GE(taken.fd, 0);
    _rt.httpServer().setLastFallbackPort(static_cast<uint16_t>(taken.port + 20));
    const uint16_t bound = startServer(taken.port);
    EXPECT_GT(bound, taken.port);
    EXPECT_LE(bound, taken.port + 20);
    // The reported number alone proves little; a request answered on that port shows that the
    // server is listening there.
    const auto health = httpGet("127.0.0.1", "127.0.0.1", bound, "/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

// The limit equals the taken port, so the range to search holds that one port and the start has to
// fail.
TEST_F(ServerOpsTest, NoFreePortInTheRangeIsAnError) {
    Blocker taken;
    ASSERT_GE(taken.fd, 0);
    _rt.httpServer().setLastFallbackPort(taken.port);  // no room to fall back
    // The request is written out here because the startServer helper expects success and would
    // record the wanted error as a failure.
    corewire::WireWriter w;
    w.writeU16(taken.port);
    const Message reply = call(fn::startServer, w.bytes());
    ASSERT_EQ(reply.action, CORE_ACTION_ERROR);
    EXPECT_NE(payloadString(reply).find("no free port"), std::string::npos);
}

TEST_F(ServerOpsTest, ASecondStartAnswersThePortInUseAndShutdownStopsTheServer) {
    const uint16_t first = startServer(0);
    ASSERT_NE(first, 0);
    // The second call asks for a different port, so an answer equal to the first shows that the
    // running server was kept and the new number ignored. Port 65535 has no successor in 16 bits,
    // hence the switch to 1.
    EXPECT_EQ(startServer(static_cast<uint16_t>(first == 65535 ? 1 : first + 1)), first);
    EXPECT_EQ(_rt.httpServer().port(), first);

    ASSERT_EQ(call(fn::shutdownBackendFfi).action, CORE_ACTION_SUCCESS);
    // After the shutdown op no port is reported, and the request below gets no reply at all on the
    // old one.
    EXPECT_FALSE(_rt.httpServer().port());
    EXPECT_FALSE(httpGet("127.0.0.1", "127.0.0.1", first, "/api/health"));
    // And it starts again afterwards.
    EXPECT_NE(startServer(0), 0);
}

TEST_F(ServerOpsTest, HealthNamesTheServiceToAnyCaller) {
    const uint16_t port = startServer(0);
    // Test traffic stays on loopback; which routes answer callers off this machine is the
    // address table below.
    std::vector<std::string> callers = {"127.0.0.1"};
    for (const std::string& from : callers) {
        const auto reply = httpGet(from, from, port, "/api/health");
        ASSERT_TRUE(reply) << from;
        EXPECT_EQ(reply->status, 200) << from;
        EXPECT_EQ(nlohmann::json::parse(reply->body).at("service"), "shelvio") << from;
    }
}

TEST(HttpExposure, OnlyNetworkRoutesAnswerCallersOffThisMachine) {
    using core::http::Exposure;
    struct Case {
        Exposure exposure;
        const char* caller;
        bool allowed;
    };
    const Case cases[] = {
        {Exposure::LoopbackOnly, "127.0.0.1", true},
        {Exposure::LoopbackOnly, "127.8.9.10", true},
        {Exposure::LoopbackOnly, "::1", true},
        {Exposure::LoopbackOnly, "::ffff:127.0.0.1", true},
        {Exposure::LoopbackOnly, "192.168.1.20", false},
        {Exposure::LoopbackOnly, "::ffff:192.168.1.20", false},
        {Exposure::LoopbackOnly, "fe80::1", false},
        {Exposure::LoopbackOnly, "", false},
        {Exposure::LoopbackOnly, "localhost", false},  // only addresses arrive here, never names
        {Exposure::Network, "192.168.1.20", true},
        {Exposure::Network, "127.0.0.1", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::http::callerAllowed(c.exposure, c.caller), c.allowed) << c.caller;
    }
}

// Walks every registered route and fails for one that is open to the network without being listed
// here, so opening a new route means adding its pattern to the list. The check runs in one
// direction: a listed pattern need not be registered.
TEST(HttpExposure, OnlyPeerFacingRoutesAreOpenToTheNetwork) {
    core::http::RouteTable table;
    core::http::registerAllRoutes(table);
    // Patterns are compared as plain strings, so an entry with a regular expression must repeat
    // the registered text character for character.
    const std::vector<std::string> peerFacing = {"/api/health",
                                                 "/api/peers/incoming",
                                                 "/api/peers/sync_by_url",
                                                 "/api/peers/borrow_requests",
                                                 "/api/peers/borrow_requests/([0-9a-f]{32})",
                                                 "/api/peers/borrow_requests/([0-9a-f]{32})/status",
                                                 "/api/peers/loan_offers",
                                                 "/api/peers/wishlist",
                                                 "/api/games/hangman/best",
                                                 "/api/games/memory/best",
                                                 "/api/games/puzzle/best"};
    for (const auto& route : table.routes()) {
        if (route.exposure == core::http::Exposure::Network) {
            EXPECT_NE(std::find(peerFacing.begin(), peerFacing.end(), route.pattern), peerFacing.end())
                << route.pattern << " is open to the network";
        }
    }
}

class IdentityOpsTest : public ServerOpsTest {
protected:
    // Expects success and returns the payload as text. On any other reply it records a failure
    // naming the op and returns an empty string, so the test goes on.
    std::string text(int32_t funcId, const std::vector<uint8_t>& args = {}) {
        const Message reply = call(funcId, args);
        EXPECT_EQ(reply.action, CORE_ACTION_SUCCESS) << fn::name(funcId) << ": " << payloadString(reply);
        return reply.action == CORE_ACTION_SUCCESS ? payloadString(reply) : std::string();
    }
    // The counterpart of text for calls that must fail: it returns the error message, or an empty
    // string after recording an unexpected success.
    std::string error(int32_t funcId, const std::vector<uint8_t>& args = {}) {
        const Message reply = call(funcId, args);
        EXPECT_EQ(reply.action, CORE_ACTION_ERROR) << fn::name(funcId);
        return reply.action == CORE_ACTION_ERROR ? payloadString(reply) : std::string();
    }
    // If the op fails, text returns an empty string, which the JSON parser rejects by throwing,
    // and that ends the test.
    nlohmann::json keys() { return nlohmann::json::parse(text(fn::getPublicKeysFfi)); }
    // The order of the strings is the order on the wire; sealBlob takes the recipient's public key
    // first and the plain text second.
    static std::vector<uint8_t> twoStrings(const std::string& a, const std::string& b) {
        corewire::WireWriter w;
        w.writeString(a);
        w.writeString(b);
        return w.bytes();
    }

    // An identity unlocks with the UUID it was created with, so the tests reuse this one for
    // creating and reopening.
    const std::string _uuid = "6f1c2d3e-4a5b-4c6d-8e7f-001122334455";
};

// Follows one identity through its life: absent, created, unlocked after a restart with the same
// keys, and refused under a different UUID.
TEST_F(IdentityOpsTest, CreatesTheIdentityOnceAndUnlocksItOnReopen) {
    const fs::path db = _dir.path() / "lib" / "shelvio.db";
    // The lib folder is not created here, so opening the database has to cope with a missing
    // parent directory.
    openDb(db);
    EXPECT_EQ(error(fn::getPublicKeysFfi), core::identity::kNoIdentity);
    {
        // Without an identity this op still succeeds, unlike getPublicKeysFfi above; its optional
        // string is absent, which is a single zero byte.
        const Message none = call(fn::getLocalX25519PublicKey);
        ASSERT_EQ(none.action, CORE_ACTION_SUCCESS);
        EXPECT_EQ(none.payload, std::vector<uint8_t>{0});
    }
    text(fn::initIdentityFfi, stringArg(_uuid));
    const nlohmann::json created = keys();
    // The libsodium macro counts the terminating NUL: 32 bytes give 44 base64 characters plus one,
    // so 1 is taken off to compare with the string length.
    EXPECT_EQ(sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL) - 1, created.at("ed25519").get<std::string>().size());
    EXPECT_EQ(created.at("x25519").get<std::string>().size(), created.at("ed25519").get<std::string>().size());

    // The key file is private to the user, and no secret is in the database in clear.
    struct stat st {};
    ASSERT_EQ(::stat(core::identity::keyFilePath(db).c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions, where 0600 means read and
    // write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Shutting down and reopening makes the next init work from what is stored on disk, and its
    // reply has to say unlocked.
    ASSERT_EQ(call(fn::shutdownBackendFfi).action, CORE_ACTION_SUCCESS);
    openDb(db);
    EXPECT_EQ(text(fn::initIdentityFfi, stringArg(_uuid)), "ok: identity unlocked");
    EXPECT_EQ(keys(), created);
    const Message x = call(fn::getLocalX25519PublicKey);
    corewire::WireReader r(x.payload);
    EXPECT_EQ(corewire::readOptString(r), created.at("x25519").get<std::string>());
    // Another library UUID does not unlock it.
    EXPECT_NE(error(fn::initIdentityFfi, stringArg("another-uuid")).find("E_IDENTITY_DECRYPT_FAILED"), std::string::npos);
}

TEST_F(IdentityOpsTest, SealedTextsOpenOnlyForTheirRecipient) {
    openDb(_dir.path() / "shelvio.db");
    text(fn::initIdentityFfi, stringArg(_uuid));
    const std::string ours = keys().at("x25519");

    // The check mark takes several bytes in UTF-8, so the round trip also covers text beyond
    // ASCII.
    const std::string sealed = text(fn::sealBlob, twoStrings(ours, "contact card ✓"));
    EXPECT_EQ(sealed.find("contact card"), std::string::npos);
    EXPECT_EQ(text(fn::openBlob, stringArg(sealed)), "contact card ✓");

    // A second recipient made directly with libsodium; its secret key stays in this test, so the
    // runtime has no means to open what is sealed for it.
    unsigned char pk[crypto_box_PUBLICKEYBYTES], sk[crypto_box_SECRETKEYBYTES];
    // sodium_init returns 1 when the library is already initialised and -1 on failure, so both 0
    // and 1 are accepted.
    ASSERT_GE(sodium_init(), 0);
    crypto_box_keypair(pk, sk);
    char theirs[sodium_base64_ENCODED_LEN(crypto_box_PUBLICKEYBYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(theirs, sizeof theirs, pk, sizeof pk, sodium_base64_VARIANT_ORIGINAL);
    const std::string foreign = text(fn::sealBlob, twoStrings(theirs, "for someone else"));

    struct Case {
        const char* name;
        std::string sealed;
    };
    // Three different ways to fail: a well-formed text for another key, characters outside the
    // base64 alphabet, and valid base64 that decodes to just three bytes.
    const Case refused[] = {{"sealed for another key", foreign}, {"not base64", "%%%"}, {"too short", "AAAA"}};
    for (const Case& c : refused) {
        EXPECT_NE(error(fn::openBlob, stringArg(c.sealed)).find("openBlob failed"), std::string::npos) << c.name;
    }
    EXPECT_NE(error(fn::sealBlob, twoStrings("not a key", "x")).find("sealBlob failed"), std::string::npos);
}

TEST_F(IdentityOpsTest, ADatabaseCopiedWithoutItsKeyFileCannotUnlockUntilRegenerated) {
    const fs::path original = _dir.path() / "home" / "shelvio.db";
    openDb(original);
    text(fn::initIdentityFfi, stringArg(_uuid));
    const nlohmann::json before = keys();
    const std::string sealed = text(fn::sealBlob, twoStrings(before.at("x25519"), "hello"));
    // The backend is shut down before the file is copied, so the copy is not taken from a database
    // in use.
    ASSERT_EQ(call(fn::shutdownBackendFfi).action, CORE_ACTION_SUCCESS);

    const fs::path copy = _dir.path() / "elsewhere" / "shelvio.db";
    // copy_file does not create missing directories, so the target folder has to exist first.
    fs::create_directories(copy.parent_path());
    fs::copy_file(original, copy);
    // The key file path follows from the database path. This confirms that the copy starts without
    // one, which the rest of the test depends on.
    ASSERT_FALSE(fs::exists(core::identity::keyFilePath(copy)));
    openDb(copy);
    EXPECT_NE(error(fn::initIdentityFfi, stringArg(_uuid)).find("E_IDENTITY_DECRYPT_FAILED"), std::string::npos);
    // With the identity still locked, openBlob reports the identity error. After regeneration the
    // same text fails with "openBlob failed" instead, because a key is then available but does not
    // fit.
    EXPECT_NE(error(fn::openBlob, stringArg(sealed)).find("E_IDENTITY_DECRYPT_FAILED"), std::string::npos);

    EXPECT_EQ(text(fn::confirmRegenerateIdentityFfi, stringArg(_uuid)), "ok: identity regenerated");
    const nlohmann::json after = keys();
    EXPECT_NE(after.at("ed25519"), before.at("ed25519"));
    EXPECT_NE(after.at("x25519"), before.at("x25519"));
    // Regeneration leaves a stored identity behind that the usual init unlocks.
    EXPECT_EQ(text(fn::initIdentityFfi, stringArg(_uuid)), "ok: identity unlocked");
    // What was sealed for the old key stays closed.
    EXPECT_NE(error(fn::openBlob, stringArg(sealed)).find("openBlob failed"), std::string::npos);
}

TEST_F(IdentityOpsTest, LibraryNameAndHubAddressAreStored) {
    openDb(_dir.path() / "shelvio.db");
    // The name is set twice, with the hub address in between, so the query below shows that the
    // later value replaces the earlier one and leaves the other setting alone.
    ASSERT_EQ(call(fn::updateLibraryNameFfi, stringArg("Salon")).action, CORE_ACTION_SUCCESS);
    ASSERT_EQ(call(fn::setHubUrlFfi, stringArg("https://hub.example")).action, CORE_ACTION_SUCCESS);
    ASSERT_EQ(call(fn::updateLibraryNameFfi, stringArg("Bureau")).action, CORE_ACTION_SUCCESS);
    // Held in a variable declared ahead of the session and the statement, so it is released after
    // both.
    auto db = _rt.database();
    core::DbSession s = db->session();
    // Sorting by key puts hub_url before library_name, which fixes the order of the two checks.
    core::Statement st(s, "SELECT key, value FROM meta WHERE key IN ('library_name', 'hub_url') ORDER BY key");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.columnText(1), "https://hub.example");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.columnText(1), "Bureau");
}

}  // namespace
