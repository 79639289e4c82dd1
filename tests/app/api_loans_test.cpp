// ApiService: contacts, loans and returns, borrow requests and sales, in native mode against the
// real core in process and in HTTP mode against the standalone core server; the answers of
// peer-facing requests against scripted servers.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "api_family_test_support.h"
#include "core_bridge/api/lifecycle_api.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "services/api_service.h"
#include "support/async_test.h"

namespace {

using api_test::logged;
using api_test::noToken;
using api_test::objectOf;

// A book with one copy, through the catalogue routes of `client`; gives the copy's id.
QString bookWithCopy(HttpClient& client, const QString& title) {
    const HttpResponse book =
        test_support::waitFor(client.post(QStringLiteral("/api/books"), QJsonObject{{QStringLiteral("title"), title}}));
    const QJsonObject b = objectOf(book);
    const QString bookId = b.value(QStringLiteral("id")).toString(b.value(QStringLiteral("uuid")).toString());
    const HttpResponse copy =
        test_support::waitFor(client.post(QStringLiteral("/api/copies"), QJsonObject{{QStringLiteral("book_id"), bookId}}));
    return objectOf(copy).value(QStringLiteral("copy")).toObject().value(QStringLiteral("id")).toString();
}

QString contactId(const HttpResponse& r) {
    return objectOf(r).value(QStringLiteral("contact")).toObject().value(QStringLiteral("id")).toString();
}

QJsonArray listOf(const HttpResponse& r, const char* key) { return objectOf(r).value(QLatin1String(key)).toArray(); }

// One lending story, the same in both modes: a contact, a loan, its return, a sale.
void lendReturnAndSell(ApiService& api, HttpClient& catalogue) {
    const HttpResponse created = test_support::waitFor(api.createContact(
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Moreau")}, {QStringLiteral("first_name"), QStringLiteral("Ada")},
                    {QStringLiteral("email"), QStringLiteral("ada@example.org")}}));
    ASSERT_EQ(created.statusCode, 201);
    EXPECT_EQ(objectOf(created).value(QStringLiteral("message")).toString(), QStringLiteral("Contact created successfully"));
    const QString contact = contactId(created);
    ASSERT_FALSE(contact.isEmpty());

    const HttpResponse one = test_support::waitFor(api.getContact(contact));
    EXPECT_EQ(one.statusCode, 200);
    EXPECT_EQ(objectOf(one).value(QStringLiteral("contact")).toObject().value(QStringLiteral("first_name")).toString(),
              QStringLiteral("Ada"));
    const HttpResponse updated = test_support::waitFor(
        api.updateContact(contact, QJsonObject{{QStringLiteral("name"), QStringLiteral("Moreau-Lee")},
                                               {QStringLiteral("first_name"), QStringLiteral("Ada")}}));
    EXPECT_EQ(updated.statusCode, 200);
    EXPECT_EQ(objectOf(updated).value(QStringLiteral("contact")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("Moreau-Lee"));
    EXPECT_EQ(listOf(test_support::waitFor(api.getContacts()), "contacts").size(), 1);

    const QString copy = bookWithCopy(catalogue, QStringLiteral("Middlemarch"));
    ASSERT_FALSE(copy.isEmpty());
    const HttpResponse loan = test_support::waitFor(api.createLoan(
        QJsonObject{{QStringLiteral("copy_id"), copy}, {QStringLiteral("contact_id"), contact},
                    {QStringLiteral("loan_date"), QStringLiteral("2024-05-01")}, {QStringLiteral("due_date"), QStringLiteral("2024-05-22")},
                    {QStringLiteral("notes"), QJsonValue::Null}}));
    ASSERT_EQ(loan.statusCode, 201) << objectOf(loan).value(QStringLiteral("error")).toString().toStdString();
    const QString loanId = objectOf(loan).value(QStringLiteral("loan")).toObject().value(QStringLiteral("id")).toString();
    ASSERT_FALSE(loanId.isEmpty());

    const QJsonArray active = listOf(test_support::waitFor(api.getLoans(QStringLiteral("active"))), "loans");
    ASSERT_EQ(active.size(), 1);
    const QJsonObject l = active.at(0).toObject();
    EXPECT_EQ(l.value(QStringLiteral("id")).toString(), loanId);
    EXPECT_EQ(l.value(QStringLiteral("uuid")).toString(), loanId);
    EXPECT_EQ(l.value(QStringLiteral("book_title")).toString(), QStringLiteral("Middlemarch"));
    EXPECT_EQ(l.value(QStringLiteral("library_id")).toInt(), 0);
    EXPECT_EQ(l.value(QStringLiteral("status")).toString(), QStringLiteral("active"));
    EXPECT_TRUE(l.value(QStringLiteral("return_date")).isNull());

    EXPECT_EQ(test_support::waitFor(api.returnLoan(loanId)).statusCode, 200);
    EXPECT_TRUE(listOf(test_support::waitFor(api.getLoans(QStringLiteral("active"))), "loans").isEmpty());
    const QJsonArray returned = listOf(test_support::waitFor(api.getLoans(QStringLiteral("returned"))), "loans");
    ASSERT_EQ(returned.size(), 1);
    EXPECT_FALSE(returned.at(0).toObject().value(QStringLiteral("return_date")).toString().isEmpty());

    const HttpResponse sale = test_support::waitFor(api.recordSale(copy, 12.5, std::nullopt, std::nullopt));
    EXPECT_TRUE(isSuccessStatus(sale.statusCode));
    const QJsonObject stats = objectOf(test_support::waitFor(api.getSalesStatistics()));
    EXPECT_EQ(stats.value(QStringLiteral("sales_count")).toInt(), 1);
    EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("total_revenue")).toDouble(), 12.5);
    EXPECT_DOUBLE_EQ(stats.value(QStringLiteral("average_price")).toDouble(), 12.5);

    EXPECT_EQ(test_support::waitFor(api.deleteContact(contact)).statusCode, 200);
    EXPECT_TRUE(listOf(test_support::waitFor(api.getContacts()), "contacts").isEmpty());
}

class NativeLoansTest : public api_test::NativeApiTest {
protected:
    HttpClient catalogue() { return HttpClient({QStringLiteral("http://127.0.0.1:%1").arg(_port)}); }
};

TEST_F(NativeLoansTest, ContactsLoansReturnsAndSales) {
    HttpClient local = catalogue();
    lendReturnAndSell(*_api, local);
}

TEST_F(NativeLoansTest, MadeUpAnswersOfRefusedContactsAndLoans) {
    const HttpResponse plain = test_support::waitFor(_api->createContact(QJsonObject{{QStringLiteral("name"), QStringLiteral("Solo")}}));
    EXPECT_EQ(plain.statusCode, 201);
    const QJsonObject stored = objectOf(plain).value(QStringLiteral("contact")).toObject();
    EXPECT_EQ(stored.value(QStringLiteral("type")).toString(), QStringLiteral("borrower"));
    EXPECT_EQ(stored.value(QStringLiteral("is_active")), QJsonValue(true));

    const struct {
        const char* name;
        std::function<QCoro::Task<HttpResponse>()> call;
        int status;
        QString path;
        QString message;  // expected prefix of the status message; empty: an "error" body
    } cases[] = {
        // The map gives an empty name; this core keeps no contact without one.
        {"no name", [&] { return _api->createContact(QJsonObject{{QStringLiteral("email"), QStringLiteral("x@y")}}); }, 500,
         QStringLiteral("/api/contacts"), QStringLiteral("Error creating contact: ")},
        {"latitude as text",
         [&] { return _api->createContact(QJsonObject{{QStringLiteral("name"), QStringLiteral("N")}, {QStringLiteral("latitude"), QStringLiteral("48.1")}}); },
         500, QStringLiteral("/api/contacts"), QStringLiteral("Error creating contact: ")},
        {"update of an unknown contact", [&] { return _api->updateContact(QStringLiteral("nope"), QJsonObject{{QStringLiteral("name"), QStringLiteral("N")}}); },
         500, QStringLiteral("/api/contacts/nope"), QStringLiteral("Error updating contact: ")},
        {"unknown contact", [&] { return _api->getContact(QStringLiteral("a/b")); }, 404, QStringLiteral("/api/contacts/a%2Fb"),
         QStringLiteral("Contact not found")},
        {"delete of an unknown contact", [&] { return _api->deleteContact(QStringLiteral("nope")); }, 500,
         QStringLiteral("/api/contacts/nope"), QStringLiteral("Error deleting contact: ")},
        {"loan without a due date",
         [&] {
             return _api->createLoan(QJsonObject{{QStringLiteral("copy_id"), QStringLiteral("c")}, {QStringLiteral("contact_id"), QStringLiteral("k")},
                                                 {QStringLiteral("loan_date"), QStringLiteral("2024-05-01")}});
         },
         400, QStringLiteral("/api/loans"), QString()},
        {"loan of an unknown copy",
         [&] {
             return _api->createLoan(QJsonObject{{QStringLiteral("copy_id"), 7}, {QStringLiteral("contact_id"), QStringLiteral("k")},
                                                 {QStringLiteral("loan_date"), QStringLiteral("2024-05-01")},
                                                 {QStringLiteral("due_date"), QStringLiteral("2024-05-09")}});
         },
         400, QStringLiteral("/api/loans"), QString()},
        {"return of an unknown loan", [&] { return _api->returnLoan(QStringLiteral("nope")); }, 400,
         QStringLiteral("/api/loans/nope/return"), QString()},
    };
    for (const auto& c : cases) {
        const HttpResponse r = test_support::waitFor(c.call());
        EXPECT_EQ(r.statusCode, c.status) << c.name;
        EXPECT_EQ(r.request.path, c.path) << c.name;
        if (c.message.isEmpty()) {
            EXPECT_FALSE(objectOf(r).value(QStringLiteral("error")).toString().isEmpty()) << c.name;
        } else {
            EXPECT_TRUE(r.statusMessage.value_or(QString()).startsWith(c.message)) << c.name << ": " << r.statusMessage.value_or(QString()).toStdString();
        }
    }
    EXPECT_TRUE(listOf(test_support::waitFor(_api->getLoans()), "loans").isEmpty());
}

TEST_F(NativeLoansTest, ACoreThatCannotAnswerGivesEmptyListsAndErrors) {
    test_support::waitFor(core_api::shutdownBackendFfi());
    const HttpResponse contacts = test_support::waitFor(_api->getContacts(QStringLiteral("borrower")));
    EXPECT_EQ(contacts.statusCode, 200);
    EXPECT_EQ(objectOf(contacts), (QJsonObject{{QStringLiteral("contacts"), QJsonArray()}}));
    const HttpResponse loans = test_support::waitFor(_api->getLoans());
    EXPECT_EQ(loans.statusCode, 400);
    EXPECT_FALSE(objectOf(loans).value(QStringLiteral("error")).toString().isEmpty());

    // The statistics come from the server, which went down with the core.
    const QJsonObject stats = objectOf(test_support::waitFor(_api->getSalesStatistics()));
    EXPECT_EQ(stats, (QJsonObject{{QStringLiteral("sales_count"), 0}, {QStringLiteral("total_revenue"), 0.0},
                                  {QStringLiteral("average_price"), 0.0}}));
    EXPECT_TRUE(logged(QStringLiteral("❌ getSalesStatistics error: ")));
}

TEST_F(NativeLoansTest, ContactsHoldingABookComeFromTheServer) {
    HttpClient local = catalogue();
    const HttpResponse r = test_support::waitFor(_api->getContacts(std::nullopt, std::nullopt, QStringLiteral("9780141439549")));
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_TRUE(r.request.url().toString().startsWith(QStringLiteral("http://127.0.0.1:%1/api/contacts?").arg(_port)))
        << r.request.url().toString().toStdString();
    EXPECT_TRUE(r.request.url().query().contains(QStringLiteral("book_isbn=9780141439549")));
}

class HttpLoansTest : public api_test::HttpApiTest {};

TEST_F(HttpLoansTest, ContactsLoansReturnsAndSales) { lendReturnAndSell(*_api, _api->mainClient()); }

class PeerLoanRequestsTest : public ::testing::Test {
protected:
    api_test::IsolatedSettings _settings;
    test_support::LogCapture _log;
};

TEST_F(PeerLoanRequestsTest, AConflictIsAnAnswerNotAFailure) {
    for (const int status : {200, 409}) {
        FakeHttpServer server([&](const FakeRequest&) {
            return FakeReply{status, status == 409 ? R"({"error":"already_requested"})" : R"({"notification_sent":true,"message":"sent"})"};
        });
        ApiService::setHttpPort(server.port());
        ApiService api(noToken, QStringLiteral("ffi://local"), true);
        const HttpResponse offer = test_support::waitFor(api.offerLoanToPeer(3, QStringLiteral("b1"), std::nullopt));
        EXPECT_EQ(offer.statusCode, status);
        EXPECT_EQ(server.requests().value(0).target, QStringLiteral("/api/peers/3/offer-loan"));
        const HttpResponse request =
            test_support::waitFor(api.requestBookByUrl(QStringLiteral("http://10.0.0.9:8000"), QStringLiteral("978"), QStringLiteral("T")));
        EXPECT_EQ(request.statusCode, status);
    }
    EXPECT_TRUE(logged(QStringLiteral("📡 Sending loan request via local backend for peer http://10.0.0.9:8000")));
    EXPECT_TRUE(logged(QStringLiteral("📡 Loan request result (200): sent")));
    EXPECT_TRUE(logged(QStringLiteral("📡 Loan request result (409): ")));

    FakeHttpServer refusing([](const FakeRequest&) { return FakeReply{500, R"({"error":"peer down"})"}; });
    ApiService::setHttpPort(refusing.port());
    ApiService api(noToken, QStringLiteral("ffi://local"), true);
    EXPECT_THROW(test_support::waitFor(api.offerLoanToPeer(3, std::nullopt, std::nullopt)), HttpError);
}

TEST_F(PeerLoanRequestsTest, AReturnTellsWhetherTheLenderHeard) {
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
            ApiService api(noToken, native ? QStringLiteral("ffi://local") : QStringLiteral("http://127.0.0.1:%1").arg(server.port()),
                           native);
            if (c.notified) {
                EXPECT_EQ(test_support::waitFor(api.returnBorrowedBook(QStringLiteral("c1"))), *c.notified) << c.reply.body.data();
            } else {
                EXPECT_THROW(test_support::waitFor(api.returnBorrowedBook(QStringLiteral("c1"))), HttpError);
            }
            EXPECT_EQ(server.count(QStringLiteral("/api/peers/return_book")), 1);
        }
    }
}

TEST_F(PeerLoanRequestsTest, NativeModeSendsNoDirectBorrowRequest) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{200, "{}"}; });
    ApiService::setHttpPort(server.port());
    ApiService api(noToken, QStringLiteral("ffi://local"), true);
    const HttpResponse r = test_support::waitFor(api.requestBook(2, QStringLiteral("978"), QStringLiteral("T")));
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.request.path, QStringLiteral("/api/peers/request"));
    EXPECT_EQ(objectOf(r).value(QStringLiteral("message")).toString(), QStringLiteral("Request not available in offline mode"));
    EXPECT_TRUE(server.requests().isEmpty());

    ApiService http(noToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    EXPECT_EQ(test_support::waitFor(http.requestBook(2, QStringLiteral("978"), QStringLiteral("T"))).statusCode, 200);
    EXPECT_EQ(server.count(QStringLiteral("/api/peers/request")), 1);
}

TEST_F(PeerLoanRequestsTest, AFailedNativeSaleIsLoggedAndRaised) {
    ApiService::setHttpPort(unusedPort());
    ApiService api(noToken, QStringLiteral("ffi://local"), true);
    EXPECT_THROW(test_support::waitFor(api.recordSale(QStringLiteral("c"), 3.0, std::nullopt, std::nullopt)), HttpError);
    EXPECT_TRUE(logged(QStringLiteral("❌ recordSale error: ")));
}

}  // namespace
