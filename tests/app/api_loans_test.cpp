// Offers, requests and returns between libraries against scripted servers, and a native sale
// whose server is gone (contacts, loans and sales are tried in lending_backend_test.cpp).

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "api_family_test_support.h"
#include "backends/backend_error.h"
#include "backends/backends.h"
#include "services/ffi_service.h"
#include "backends/lending_backend.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "services/api_service.h"
#include "support/async_test.h"
#include "support/test_core.h"

namespace {

using api_test::logged;
using api_test::noToken;
using api_test::objectOf;

class PeerLoanRequestsTest : public ::testing::Test {
protected:
    api_test::IsolatedSettings _settings;
    // GoogleTest builds a new fixture for each test, so captured lines belong to one test. Within
    // a test they pile up, which lets checks placed after a loop find lines from its earlier
    // rounds.
    test_support::LogCapture _log;
};

// The same two calls run against a 200 and a 409. The conflict must come back as a flag in the
// reply (noCopyAvailable for the offer, alreadyRequested for the request), while the 500 at the
// end must throw.
TEST_F(PeerLoanRequestsTest, AConflictIsAnAnswerNotAFailure) {
    for (const int status : {200, 409}) {
        // One body serves both calls: the offer reads notification_sent and the request reads
        // status. The handler holds status by reference, which works because the server ends with
        // the round.
        FakeHttpServer server([&](const FakeRequest&) {
            return FakeReply{status, status == 409 ? R"({"error":"already_requested"})"
                                                   : R"({"notification_sent":true,"status":"rejected","message":"sent"})"};
        });
        ApiService::setHttpPort(server.port());
        ApiService api(noToken, QStringLiteral("ffi://local"));
        const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Native, api, test_support::core());
        const PeerLoanOffer offer = test_support::waitFor(backends->lending().offerLoanToPeer(3, QStringLiteral("b1"), std::nullopt));
        EXPECT_EQ(offer.noCopyAvailable, status == 409);
        EXPECT_EQ(offer.notificationSent, status == 200);
        // value(0) gives a default request when none arrived, so a call that never went out fails
        // the comparison instead of indexing an empty list.
        EXPECT_EQ(server.requests().value(0).target, QStringLiteral("/api/peers/3/offer-loan"));
        const PeerBorrowReply request = test_support::waitFor(
            backends->lending().requestBookByUrl(QStringLiteral("http://10.0.0.9:8000"), QStringLiteral("978"), QStringLiteral("T")));
        EXPECT_EQ(request.alreadyRequested, status == 409);
        EXPECT_EQ(request.rejected, status == 200);
    }
    // These lines come from different rounds of the loop. The 409 body carries no message, so only
    // the text up to the status is looked for there.
    EXPECT_TRUE(logged(QStringLiteral("📡 Sending loan request via local backend for peer http://10.0.0.9:8000")));
    EXPECT_TRUE(logged(QStringLiteral("📡 Loan request result (200): sent")));
    EXPECT_TRUE(logged(QStringLiteral("📡 Loan request result (409): ")));

    // Any 500 must surface as an exception. This offer also passes neither book id nor ISBN, so
    // both optional arguments are empty here.
    FakeHttpServer refusing([](const FakeRequest&) { return FakeReply{500, R"({"error":"peer down"})"}; });
    ApiService::setHttpPort(refusing.port());
    ApiService api(noToken, QStringLiteral("ffi://local"));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Native, api, test_support::core());
    EXPECT_THROW(test_support::waitFor(backends->lending().offerLoanToPeer(3, std::nullopt, std::nullopt)), BackendError);
}

// With a standalone server the offer still goes through the local server, which talks to the peer.
TEST_F(PeerLoanRequestsTest, AnOfferGoesThroughTheLocalServerInBothModes) {
    // The two servers give different replies and count separately, so the test can tell which one
    // took a call: the offer belongs to the local port, the request by URL to the configured
    // server.
    FakeHttpServer local([](const FakeRequest&) { return FakeReply{200, R"({"notification_sent":false})"}; });
    FakeHttpServer main([](const FakeRequest&) { return FakeReply{200, R"({"status":"pending"})"}; });
    ApiService::setHttpPort(local.port());
    ApiService api(noToken, QStringLiteral("http://127.0.0.1:%1").arg(main.port()));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
    EXPECT_FALSE(test_support::waitFor(backends->lending().offerLoanToPeer(4, QStringLiteral("b"), QStringLiteral("978"))).notificationSent);
    EXPECT_EQ(local.count(QStringLiteral("/api/peers/4/offer-loan")), 1);
    const PeerBorrowReply reply = test_support::waitFor(
        backends->lending().requestBookByUrl(QStringLiteral("http://10.0.0.9:8000"), QStringLiteral("978"), QStringLiteral("T")));
    // A "pending" status is the plain case of a request that went out, so it sets neither flag.
    EXPECT_FALSE(reply.alreadyRequested || reply.rejected);
    EXPECT_EQ(main.count(QStringLiteral("/api/peers/request_by_url")), 1);
    EXPECT_EQ(main.count(QStringLiteral("/api/peers/4/offer-loan")), 0);
}

TEST_F(PeerLoanRequestsTest, AReturnTellsWhetherTheLenderHeard) {
    // Only a 200 with an object whose lender_notified is true counts as notified. A 200 with an
    // array or with plain text still means the return went through, so it reads as false rather
    // than as an error. The 404 fails although its body says true: the status is judged before the
    // body.
    const struct {
        FakeReply reply;
        std::optional<bool> notified;  // none: the call fails
    } cases[] = {
        {FakeReply{200, R"({"lender_notified":true})"}, true},
        {FakeReply{200, R"({"lender_notified":false})"}, false},
        {FakeReply{200, R"(["lender_notified"])"}, false},
        {FakeReply{200, "ok", "text/plain"}, false},
        {FakeReply{404, R"({"lender_notified":true})"}, std::nullopt},
    };
    for (const auto& c : cases) {
        for (const bool native : {false, true}) {
            FakeHttpServer server([&](const FakeRequest&) { return c.reply; });
            ApiService::setHttpPort(server.port());
            // Both modes reach the same fake, native mode through the port set above and HTTP mode
            // through the base URL, so one table of replies covers both.
            ApiService api(noToken, native ? QStringLiteral("ffi://local") : QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
            const std::unique_ptr<Backends> backends =
                Backends::forMode(native ? Backends::Mode::Native : Backends::Mode::Http, api, test_support::core());
            // This asks whether a value is expected, not whether it is true: the false cases take
            // this branch too, and only nullopt leads to the exception check.
            if (c.notified) {
                EXPECT_EQ(test_support::waitFor(backends->lending().returnBorrowedCopy(QStringLiteral("c1"))), *c.notified)
                    << c.reply.body.data();
            } else {
                EXPECT_THROW(test_support::waitFor(backends->lending().returnBorrowedCopy(QStringLiteral("c1"))), BackendError);
            }
            // The server is new in each round, so one request means the return was sent once, also
            // when it was refused with 404.
            EXPECT_EQ(server.count(QStringLiteral("/api/peers/return_book")), 1);
        }
    }
}

// A request to a peer by its id goes out in both modes (native mode through the local server's
// peer route), and its answer is read as the lender gave it.
TEST_F(PeerLoanRequestsTest, ARequestByPeerIdIsSentInBothModes) {
    // At most one of the three flags is set per reply, and "pending" sets none. The 409 is
    // recognised by its status and gives alreadyRequested without an exception.
    const struct {
        int status;
        const char* body;
        bool alreadyRequested, rejected, accepted;
    } cases[] = {
        {200, R"({"status":"pending","message":"sent"})", false, false, false},
        {200, R"({"status":"rejected"})", false, true, false},
        {200, R"({"status":"accepted"})", false, false, true},
        {409, R"({"error":"already_requested"})", true, false, false},
    };
    for (const auto& c : cases) {
        for (const bool native : {false, true}) {
            FakeHttpServer server([&](const FakeRequest&) { return FakeReply{c.status, c.body}; });
            ApiService::setHttpPort(server.port());
            ApiService api(noToken, native ? QStringLiteral("ffi://local") : QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
            const std::unique_ptr<Backends> backends =
                Backends::forMode(native ? Backends::Mode::Native : Backends::Mode::Http, api, test_support::core());
            const PeerBorrowReply reply = test_support::waitFor(backends->lending().requestBook(2, QStringLiteral("978"), QStringLiteral("T")));
            EXPECT_EQ(reply.alreadyRequested, c.alreadyRequested) << c.body;
            EXPECT_EQ(reply.rejected, c.rejected) << c.body;
            EXPECT_EQ(reply.accepted, c.accepted) << c.body;
            // Stops the test if the request did not arrive exactly once, since the checks below
            // read the body of the first request.
            ASSERT_EQ(server.count(QStringLiteral("/api/peers/request")), 1) << native;
            const QJsonObject sent = QJsonDocument::fromJson(server.requests().value(0).body).object();
            EXPECT_EQ(sent.value(QStringLiteral("peer_id")).toInt(), 2);
            EXPECT_EQ(sent.value(QStringLiteral("book_isbn")).toString(), QStringLiteral("978"));
            EXPECT_EQ(sent.value(QStringLiteral("book_title")).toString(), QStringLiteral("T"));
        }
    }
    // A refusal is a failure with the core's words, never a request taken as sent.
    FakeHttpServer refusing([](const FakeRequest&) { return FakeReply{502, R"({"error":"peer unreachable"})"}; });
    ApiService::setHttpPort(refusing.port());
    ApiService api(noToken, QStringLiteral("ffi://local"));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Native, api, test_support::core());
    // A try block instead of EXPECT_THROW, because the text matters too: the error field of the
    // 502 body must come out unchanged as what().
    try {
        test_support::waitFor(backends->lending().requestBook(2, QStringLiteral("978"), QStringLiteral("T")));
        ADD_FAILURE() << "a refused request passed";
    } catch (const BackendError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("peer unreachable"));
    }
}

TEST_F(PeerLoanRequestsTest, AFailedNativeSaleIsLoggedAndRaised) {
    // Nothing listens on this port, so the sale fails at the connection and no reply is ever read.
    ApiService::setHttpPort(unusedPort());
    ApiService api(noToken, QStringLiteral("ffi://local"));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Native, api, test_support::core());
    EXPECT_THROW(test_support::waitFor(backends->lending().recordSale(QStringLiteral("c"), 3.0, std::nullopt, std::nullopt)),
                 BackendError);
    EXPECT_TRUE(logged(QStringLiteral("❌ recordSale error: ")));
}

}  // namespace
