// Borrowing from the libraries of the network and the wishes they share: the request snapshot
// and the rules of a provider's row as tables, then the provider list and the seeker card
// against real libraries: this library's core as the application loads it, and two more cores
// in this process on their own databases and loopback ports.

// The other cores' headers use names that Qt's keywords would rewrite.
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>
#include <vector>

#include "api_family_test_support.h"
#include "backends/peer_sync_backend.h"
#include "backends/peers_backend.h"
#include "backends/backends.h"
#include "backends/backend_error.h"
#include "backends/lending_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "corewire/records/core_hub.h"
#include "models/book.h"
#include "platform/http_client.h"
#include "platform/lan_address.h"
#include "services/api_service.h"
#include "services/borrow_request_snapshot.h"
#include "support/async_test.h"
#include "support/test_core.h"
#include "support/key_translations.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/book_views/borrow_provider_list.h"
#include "widgets/book_views/wish_line.h"
#include "widgets/book_views/wisher_filter_chips.h"
#include "widgets/book_views/wishlist_seeker_card.h"
#include "widgets/messages/app_snack_bar.h"
#include "other_library.h"

namespace {

using test_support::echo;
namespace provider_rules = borrow_provider_rules;

// The book the tests ask for and lend. The second ISBN below is the other book: it shows that a
// request for one does not mark the other, and it serves as the title wished in return.
const QString kWishDune = QStringLiteral("9780441013593");
const QString kWishEmma = QStringLiteral("9780141439587");

// The arguments follow the entry's fields: address, ISBN, status. In the tables an empty string
// stands where the JSON had no value.
BorrowRequestEntry wishEntry(const char* url, const QString& isbn, const char* status) {
    return {QString::fromLatin1(url), isbn, QString::fromLatin1(status)};
}

// ---- The snapshot and the rows' rules ----

TEST(BorrowSnapshotRules, RequestListsParseOrFailAsAWhole) {
    // A missing body and a JSON null both mean an empty list. An entry without ISBN is dropped, a
    // number as ISBN becomes the text "2", and a null status or absent address becomes empty. A
    // wrong shape, in contrast, fails the whole list: one element that is no object is enough,
    // even after a good one.
    const struct {
        const char* name;
        const char* body;  // nullptr: no body
        bool fails;
        QList<BorrowRequestEntry> entries;
    } cases[] = {
        {"no body", nullptr, false, {}},
        {"null", "null", false, {}},
        {"entries in order, without ISBN dropped",
         R"([{"peer_url": "http://a", "book_isbn": "1", "status": "pending"}, {"peer_url": "http://b", "status": "accepted"},
             {"book_isbn": 2, "status": null}])",
         false,
         {wishEntry("http://a", QStringLiteral("1"), "pending"), wishEntry("", QStringLiteral("2"), "")}},
        {"an object", R"({"requests": []})", true, {}},
        {"an element that is no object", R"([{"book_isbn": "1"}, "x"])", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<QJsonValue> body;
        // QJsonDocument is built around an array or object, so a bare null is wrapped as [null]
        // and taken out again as element 0. The other bodies go the same way, which keeps one path
        // for all cases.
        if (c.body) body = QJsonDocument::fromJson(QByteArray("[") + c.body + "]").array().at(0);
        if (c.fails) {
            // Any exception will do; the table does not fix its type.
            EXPECT_ANY_THROW(BorrowRequestSnapshot::parse(body));
        } else {
            EXPECT_EQ(BorrowRequestSnapshot::parse(body), c.entries);
        }
    }
}

TEST(BorrowSnapshotRules, EachProviderShowsItsState) {
    // The first list holds this library's own requests, the second those made to it. The same
    // status reads differently by side: "accepted" in the first means borrowed from that library,
    // in the second lent to it.
    const BorrowRequestSnapshot snapshot(
        {wishEntry("http://pending", kWishDune, "pending"), wishEntry("http://borrowed", kWishDune, "accepted"),
         wishEntry("http://refused", kWishDune, "rejected"), wishEntry("http://failed", kWishDune, "failed"), wishEntry("http://other", kWishEmma, "pending")},
        {wishEntry("http://lent", kWishDune, "accepted"), wishEntry("http://asked", kWishDune, "pending")});
    EXPECT_EQ(snapshot.pendingIsbns(std::nullopt), (QSet<QString>{kWishDune, kWishEmma}));
    EXPECT_EQ(snapshot.lendingIsbns(QStringLiteral("http://lent/")), QSet<QString>());  // URLs as written

    // A provider known by address. Leaving out the copies means that their number is unknown,
    // which still allows a request; an explicit 0 does not.
    const auto peer = [](const char* url, std::optional<int> copies = std::nullopt) {
        return WishlistProvider{kWishDune, QStringLiteral("Peer"), std::nullopt, QString::fromLatin1(url), copies};
    };
    // A provider known by its hub node, without an address. Its state comes from the set of
    // pending nodes and not from the snapshot.
    const auto hub = [](const char* node) {
        return WishlistProvider{kWishDune, QStringLiteral("Hub"), QString::fromLatin1(node), std::nullopt, std::nullopt};
    };
    // After the ISBN and the snapshot come the nodes with a pending hub request, then the keys of
    // rows pressed in this view. A pressed row counts as pending though the snapshot knows nothing
    // of it yet.
    const provider_rules::RowContext context{kWishDune, snapshot, {QStringLiteral("node-pending")}, {QStringLiteral("http://pressed")}};
    const struct {
        const char* name;
        WishlistProvider provider;
        const char* label;  // nullptr: the borrow button
    } cases[] = {
        {"nothing known", peer("http://new"), nullptr},
        {"pending outgoing", peer("http://pending"), "borrow_pending"},
        {"pressed in this view", peer("http://pressed"), "borrow_pending"},
        {"borrowed from it", peer("http://borrowed"), "borrow_active"},
        {"lent to it", peer("http://lent"), "borrow_on_loan"},
        {"an incoming request still pending", peer("http://asked"), nullptr},
        {"rejected before", peer("http://refused"), nullptr},
        {"failed before", peer("http://failed"), nullptr},
        {"pending for another book", peer("http://other"), nullptr},
        {"no copy to lend", peer("http://new", 0), "borrow_unavailable"},
        {"copies to lend", peer("http://new", 2), nullptr},
        {"hub request pending", hub("node-pending"), "borrow_pending"},
        {"hub node without request", hub("node-free"), nullptr},
        {"neither address nor node", WishlistProvider{kWishDune, QStringLiteral("Nowhere"), {}, {}, {}}, nullptr},
    };
    // A row has either a state label or the borrow button, so canRequest() must be true in just
    // the cases without a label. Old refusals and failures leave the button, as does a provider
    // with no address and no node: that row is turned down when it is pressed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(provider_rules::canRequest(c.provider, context), c.label == nullptr);
        if (c.label) {
            EXPECT_EQ(provider_rules::stateLabel(c.provider, context), QString::fromLatin1(c.label));
        }
    }
    // With a node present the key is the node, not the library's name, so two libraries of one
    // name are kept apart.
    EXPECT_EQ(provider_rules::requestKey(WishlistProvider{kWishDune, QStringLiteral("Name"), QStringLiteral("node"), {}, {}}), QStringLiteral("node"));
}

TEST(BorrowSnapshotRules, FailuresAreToldApart) {
    // Builds a server answer; a null text leaves the body unset, which is not the same as an empty
    // object.
    const auto answer = [](int status, const char* body) {
        HttpResponse r;
        r.statusCode = status;
        if (body) r.body = QJsonDocument::fromJson(body).object();
        return r;
    };
    // The order of the flags matters: first on loan, then rejected. With both false there is no
    // failure and the rule gives nullopt.
    const auto reply = [](bool onLoan, bool rejected) { return PeerBorrowReply{onLoan, rejected, QString()}; };
    EXPECT_EQ(provider_rules::urlRequestFailure(reply(true, false)), QStringLiteral("borrow_on_loan"));
    EXPECT_EQ(provider_rules::urlRequestFailure(reply(false, true)), QStringLiteral("borrow_request_rejected_no_copy"));
    EXPECT_EQ(provider_rules::urlRequestFailure(reply(false, false)), std::nullopt);
    // raisedFailure() takes an exception_ptr, as a catch block would have it from
    // std::current_exception(). The errors are therefore wrapped instead of thrown.
    const auto raised = [&](HttpErrorKind kind, std::optional<HttpResponse> response) {
        return provider_rules::raisedFailure(std::make_exception_ptr(HttpError(kind, HttpRequest{}, QStringLiteral("x"), std::move(response))));
    };
    EXPECT_EQ(raised(HttpErrorKind::ConnectionError, std::nullopt), QStringLiteral("borrow_request_failed_network"));
    // The status alone does not decide: 502 comes both when the other library could not be reached
    // and when it answered with an error. The text of the body tells them apart, and only the
    // first counts as a network failure.
    EXPECT_EQ(raised(HttpErrorKind::BadResponse, answer(502, R"({"error": "peer unreachable"})")),
              QStringLiteral("borrow_request_failed_network"));
    // The raw string needs its own delimiter because the text contains a closing parenthesis
    // followed by a quote, which would end a plain raw string early.
    EXPECT_EQ(raised(HttpErrorKind::BadResponse, answer(502, R"j({"error": "peer refused the request (500)"})j")),
              QStringLiteral("borrow_request_failed_server"));
    EXPECT_EQ(raised(HttpErrorKind::BadResponse, answer(500, nullptr)), QStringLiteral("borrow_request_failed_server"));
    // An exception of no known type falls to the server message.
    EXPECT_EQ(provider_rules::raisedFailure(std::make_exception_ptr(std::runtime_error("Hub error 503: down"))),
              QStringLiteral("borrow_request_failed_server"));
    // The same answers as the lending backend raises them.
    const auto refused = [](const char* text, int status) {
        // A BackendError carries a text and a status but no response, so the rules have to read
        // the same facts from the text. Status 0 goes with a call that got no answer. The three
        // results match those of the HttpError cases above.
        return provider_rules::raisedFailure(std::make_exception_ptr(
            BackendError(BackendError::Kind::Unavailable, QString::fromLatin1(text), status)));
    };
    EXPECT_EQ(refused("POST /api/peers/request_by_url failed: Connection refused", 0), QStringLiteral("borrow_request_failed_network"));
    EXPECT_EQ(refused("peer unreachable", 502), QStringLiteral("borrow_request_failed_network"));
    EXPECT_EQ(refused("peer refused the request (500)", 502), QStringLiteral("borrow_request_failed_server"));
}

TEST(BorrowSnapshotRules, WishViewsFollowTheBook) {
    // Leaves every other field at its default, so that a case differs only in status, flag and
    // readers.
    const auto book = [](const char* status, std::optional<bool> wanted, std::optional<QStringList> wishers) {
        Book::Fields f;
        f.title = QStringLiteral("Dune");
        f.readingStatus = QString::fromLatin1(status);
        f.wanted = wanted;
        f.wishedBy = wishers;
        return Book(f);
    };
    // The line shows if the book is wished by the flag, or has the status "wanting" and at least
    // one reader. Readers alone are not enough, as the last case shows. If there are readers they
    // supply the text, even with the flag set; the remove button depends on the flag alone.
    const struct {
        const char* name;
        Book book;
        bool shown;
        QString text;
        bool removable;
    } cases[] = {
        {"wanting, nobody", book("wanting", std::nullopt, std::nullopt), false, {}, false},
        {"wanting, one reader", book("wanting", std::nullopt, QStringList{QStringLiteral("Ana")}), true, QStringLiteral("wishlist_wished_by"), false},
        {"flag only", book("to_read", true, std::nullopt), true, QStringLiteral("reading_status_wanting"), true},
        {"flag and readers", book("read", true, QStringList{QStringLiteral("Ana"), QStringLiteral("Léo")}), true,
         QStringLiteral("wishlist_wished_by"), true},
        {"not wished", book("read", false, QStringList{QStringLiteral("Ana")}), false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WishLine::shows(c.book), c.shown);
        // A book that gets no line has no text or button to check.
        if (!c.shown) continue;
        EXPECT_EQ(WishLine::text(c.book, echo), c.text);
        int removed = 0;
        // The callback counts its calls. A removable line must call it once per click; for the
        // others the count stays 0 because no button exists.
        WishLine line(c.book, [&] { ++removed; }, echo);
        auto* close = line.findChild<QToolButton*>(QStringLiteral("wishRemoveButton"));
        EXPECT_EQ(close != nullptr, c.removable);
        if (close) close->click();
        EXPECT_EQ(removed, c.removable ? 1 : 0);
    }

    // One title stands alone; with more, the first is followed by the number of the rest, so three
    // titles give "A (+2)".
    EXPECT_EQ(wishlist_seeker_rules::mutualTitleLabel({QStringLiteral("A")}), QStringLiteral("A"));
    EXPECT_EQ(wishlist_seeker_rules::mutualTitleLabel({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}),
              QStringLiteral("A (+2)"));
    const WishlistSeeker unpaired{0, QStringLiteral("uuid-x"), {}, QStringLiteral("X"), {}};
    EXPECT_FALSE(wishlist_seeker_rules::canOffer(unpaired, {}));

    // Chips: selecting a reader names it; the selected reader's chip or "all" gives nothing.
    std::vector<std::optional<QString>> picked;
    // Records each selection in order. The clicks below give four: Léo from the unfiltered chips,
    // nothing from their "all" chip, nothing from Ana's chip while Ana is selected, and nothing
    // from "all" beside it.
    const auto onSelected = [&](const std::optional<QString>& name) { picked.push_back(name); };
    // Without readers there is nothing to filter, so even the "all" chip is absent.
    EXPECT_EQ(WisherFilterChips({}, std::nullopt, onSelected, echo).chip(std::nullopt), nullptr);
    WisherFilterChips all({QStringLiteral("Ana"), QStringLiteral("Léo")}, std::nullopt, onSelected, echo);
    EXPECT_TRUE(all.chip(std::nullopt)->isChecked());
    all.chip(QStringLiteral("Léo"))->click();
    all.chip(std::nullopt)->click();
    // A second widget, because the selection is given at construction: this one starts with Ana
    // chosen, so a click on her chip takes the filter away.
    WisherFilterChips ana({QStringLiteral("Ana"), QStringLiteral("Léo")}, QStringLiteral("Ana"), onSelected, echo);
    EXPECT_TRUE(ana.chip(QStringLiteral("Ana"))->isChecked());
    ana.chip(QStringLiteral("Ana"))->click();
    ana.chip(std::nullopt)->click();
    EXPECT_EQ(picked, (std::vector<std::optional<QString>>{QStringLiteral("Léo"), std::nullopt, std::nullopt, std::nullopt}));
}

// ---- Against real libraries ----

// Another library of the network: a core of its own in this process.
class WishingLibrary final {
public:
    // Identity and name are written before the server starts, so the library never answers without
    // them. It binds to loopback on port 0, and start() returns the port actually taken, from
    // which url() is built.
    WishingLibrary(const char* name, const char* uuid) : _uuid(QString::fromLatin1(uuid)) {
        auto db = _rt.openDatabase(_dir.filePath(QStringLiteral("library.sqlite")).toStdString());
        core::DbSession s = db->session();
        core::identity::initIdentity(s, db->path(), uuid);
        core::meta::write(s, "library_name", name);
        _rt.httpServer().setBindHost("127.0.0.1");
        _port = _rt.httpServer().start(0);
    }
    // Stops the runtime while all members still exist; the members are destroyed after this body.
    ~WishingLibrary() { _rt.shutdown(); }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    // Speaks to the library as its owner, with its own secret as the bearer token, over real HTTP.
    // An empty object means no body is sent. Every status is accepted, so callers check the code
    // themselves.
    HttpResponse send(const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
        HttpClient client(HttpClient::Options{QString(), std::chrono::seconds(10), std::chrono::seconds(20)});
        HttpRequest request;
        request.method = method;
        request.path = url() + path;
        if (!body.isEmpty()) request.jsonBody = body;
        request.setHeader("Authorization", "Bearer " + QByteArray::fromStdString(_rt.httpServer().ownerSecret()));
        request.acceptStatus = [](int) { return true; };
        return test_support::waitFor(client.send(request));
    }
    // With `owned` false and the status "wanting" the book is a wish instead of a copy. The ASSERT
    // returns only from this function; a test goes on after a failed insert, with the failure
    // recorded.
    void addBook(const QString& title, const QString& isbn, bool owned, const char* status = "to_read") {
        const HttpResponse r = send("POST", QStringLiteral("/api/books"),
                                    {{QStringLiteral("title"), title}, {QStringLiteral("isbn"), isbn}, {QStringLiteral("owned"), owned},
                                     {QStringLiteral("reading_status"), QString::fromLatin1(status)}});
        ASSERT_EQ(r.statusCode, 201);
    }
    // "incoming" reads the requests made to this library; any other word reads those it made. The
    // comparison goes through QByteArray so that contents are compared and not pointers. An answer
    // without a body gives an empty array.
    QJsonArray requests(const char* direction) {
        const HttpResponse r = send("GET", direction == QByteArray("incoming") ? QStringLiteral("/api/peers/requests")
                                                                             : QStringLiteral("/api/peers/requests/outgoing"));
        return r.body ? r.body->toArray() : QJsonArray();
    }

private:
    // Declared before the runtime, so it is destroyed after it: the directory is removed once the
    // runtime no longer uses the database inside.
    QTemporaryDir _dir;
    core::Runtime _rt{api_test::allOps(), 2};
    QString _uuid;
    uint16_t _port = 0;
};

using WishTestLan = test_support::LoopbackLan;

// The hub side as a test scripts it; the local server's side goes to the real core.
class ScriptedBorrowServices final : public BorrowProviderServices {
public:
    // Holds references only, so the backends must outlive this object. In the fixture they do:
    // they are reset in TearDown, after the test's locals are gone.
    ScriptedBorrowServices(LendingBackend& lending, PeerRequestsBackend& requests) : _lending(lending), _requests(requests) {}
    QCoro::Task<std::optional<BorrowRequestSnapshot>> loadSnapshot() override {
        co_return co_await BorrowRequestSnapshot::load(_requests);
    }
    // The texts are taken by value so that they live in the coroutine's frame; a reference to a
    // caller's temporary could dangle across the co_await.
    QCoro::Task<PeerBorrowReply> requestBookByUrl(QString url, QString isbn, QString title) override {
        co_return co_await _lending.requestBookByUrl(url, isbn, title);
    }
    // Both answers are true so that the list also takes its hub path, with requests and contact
    // cards, although no hub runs here.
    bool coreInitialized() const override { return true; }
    bool hubEnabled() const override { return true; }
    // Hands out a copy, so a test may change the script afterwards without disturbing a list that
    // is still reading.
    QCoro::Task<std::vector<corewire::CoreHubBorrowRequest>> outgoingHubRequests() override {
        co_return std::vector<corewire::CoreHubBorrowRequest>(hubRequests);
    }
    // Counts each question, also for unknown nodes, which is how a test sees whether a node was
    // asked for twice. An unscripted node gives nullopt.
    QCoro::Task<std::optional<HubFollow>> followFor(QString nodeId) override {
        ++followsAsked;
        if (!follows.contains(nodeId)) co_return std::nullopt;
        co_return follows.value(nodeId);
    }
    // Nothing is sealed here: the text passes through unchanged. A script therefore puts the plain
    // output of ContactCard::encode() into encryptedContact.
    QCoro::Task<std::optional<QString>> openContact(QString sealed) override { co_return QString(sealed); }
    // With a gate set, the request stays suspended until the test opens it. The answer is counted
    // after the gate, so hubAnswers tells that the request has come through, even if the list that
    // asked is gone.
    QCoro::Task<bool> createBorrowRequest(QString, QString, std::optional<QString>) override {
        if (hubGate) co_await hubGate->pass();
        ++hubAnswers;
        co_return hubCreates;
    }
    // Always unpaired; the count matters, as it shows whether a list went on after the hub's
    // answer.
    QCoro::Task<bool> isPairedPeer(QString) override {
        ++pairingsAsked;
        co_return false;
    }
    // This and the next one only record what would have been shown, so no dialog opens during a
    // test.
    void showRequestSent(QWidget*, bool paired) override { sent.push_back(paired); }
    void showContactActions(QWidget*, const ContactCard& card, bool, std::optional<QString>) override { opened.push_back(card); }

    std::vector<corewire::CoreHubBorrowRequest> hubRequests;
    QMap<QString, HubFollow> follows;
    int followsAsked = 0;
    bool hubCreates = true;
    // Holds the hub requests back until the test opens it.
    test_support::Gate* hubGate = nullptr;
    int hubAnswers = 0;
    int pairingsAsked = 0;
    std::vector<bool> sent;
    std::vector<ContactCard> opened;

private:
    LendingBackend& _lending;
    PeerRequestsBackend& _requests;
};

// The bar's first label holds the message. Without a bar or label the text is empty, which lets
// tests poll this until a message appears.
QString wishSnackText(QWidget& w) {
    SnackBar* bar = SnackBarMessenger::of(&w)->current();
    if (!bar) return QString();
    const auto labels = bar->findChildren<QLabel*>();
    return labels.isEmpty() ? QString() : labels.first()->text();
}

// Rows replaced by a rebuild linger until the event loop deletes them.
QPushButton* shownLendButton(WishlistSeekerCard& card) {
    for (QPushButton* b : card.findChildren<QPushButton*>(QStringLiteral("wishlistLendButton"))) {
        // isVisible() is true only if all parents are shown too, so the card has to be shown
        // before this can find anything.
        if (b->isVisible()) return b;
    }
    return nullptr;
}

// One word per row, in row order: the untranslated key of the state label, or "button" where the
// row has no such label. It reads the property rather than the text, so it does not depend on the
// translation.
QStringList providerRowStates(BorrowProviderList& list) {
    QStringList out;
    for (QWidget* row : list.rows()) {
        auto* label = row->findChild<QLabel*>(QStringLiteral("borrowStateLabel"));
        out << (label ? label->property("stateKey").toString() : QStringLiteral("button"));
    }
    return out;
}

// This library's core with native backends, as the application uses them. Other libraries are
// locals of each test, so they are shut down before TearDown ends this library's core.
class NetworkWishesTest : public api_test::NativeApiTest {
protected:
    // The base set-up provides `_api` and the core. The name and identity are stored before the
    // backends are built, because the other libraries will record this one by them.
    void SetUp() override {
        NativeApiTest::SetUp();
        LanAddressProvider::setCurrent(std::make_shared<WishTestLan>());
        test_support::waitFor(core_api::updateLibraryNameFfi(QStringLiteral("My shelves")));
        test_support::waitFor(core_api::initIdentityFfi(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001")));
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
    }
    void TearDown() override {
        _backends.reset();
        LanAddressProvider::setCurrent(nullptr);
        NativeApiTest::TearDown();
    }
    std::unique_ptr<Backends> _backends;
    // Both sides record each other as connected, as after reading the other's invitation.
    void connectTo(WishingLibrary& other, const QString& name) {
        // The secret comes from the other library's configuration, read as its owner. The given
        // name is what this library will call the other one and may differ from the other's own
        // name: "Bob" here, "Bob's books" there.
        PeerIdentity invited;
        const HttpResponse config = other.send("GET", QStringLiteral("/api/config"));
        if (config.body && config.body->isObject()) {
            invited.inviteSecret = config.body->toObject().value(QStringLiteral("invite_secret")).toString();
        }
        ASSERT_NO_THROW(test_support::waitFor(_backends->peers().connectPeer(name, other.url(), invited)));
    }
    // The same as WishingLibrary::send(), but for this library's own local server; again every
    // status is accepted and an empty object means no body.
    HttpResponse local(const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
        HttpRequest request;
        request.method = method;
        request.path = path;
        if (!body.isEmpty()) request.jsonBody = body;
        request.acceptStatus = [](int) { return true; };
        return test_support::waitFor(ApiService::sendToLocalServer(request));
    }
    // Sizes the widget before showing it. The height is the one hinted at that moment, so a widget
    // that fills up after loading needs a new resize before a picture is taken.
    static void show(QWidget& w, int width) {
        w.resize(width, w.sizeHint().height());
        w.show();
    }
};

TEST_F(NetworkWishesTest, BorrowingByUrlFromTheLibrariesThatHoldTheBook) {
    WishingLibrary bob("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    WishingLibrary carol("Carol's corner", "cccccccc-0000-4000-8000-000000000003");
    // Only Bob gets a copy. Carol stays empty, so a request to her reaches a real library and is
    // refused there.
    bob.addBook(QStringLiteral("Dune"), kWishDune, true);
    connectTo(bob, QStringLiteral("Bob"));
    connectTo(carol, QStringLiteral("Carol"));
    ScriptedBorrowServices services(_backends->lending(), _backends->peerRequests());
    // One provider for each outcome: a library that has the book, one that has none, and one
    // without address or node. The number of copies is unknown for all three, so each row starts
    // with a button.
    const QList<WishlistProvider> providers{
        {kWishDune, QStringLiteral("Bob's books"), std::nullopt, bob.url(), std::nullopt},
        {kWishDune, QStringLiteral("Carol's corner"), std::nullopt, carol.url(), std::nullopt},
        {kWishDune, QStringLiteral("Somewhere"), std::nullopt, std::nullopt, std::nullopt},
    };
    {
        // The block closes this list before another is opened, so the second cannot know of the
        // pressed button and has to read the state from the core.
        BorrowProviderList list(kWishDune, QStringLiteral("Dune"), providers, services, echo);
        show(list, 520);
        ASSERT_TRUE(test_support::spinUntil([&] { return list.loaded(); }));
        EXPECT_EQ(providerRowStates(list), (QStringList{"button", "button", "button"}));

        // Bob has it: the request waits on both sides.
        list.rows().at(0)->findChild<QPushButton*>(QStringLiteral("borrowButton"))->click();
        // Checked right after the click, without waiting: the row changes to pending at once,
        // which also keeps it from being pressed twice.
        EXPECT_EQ(providerRowStates(list).first(), QStringLiteral("borrow_pending"));
        ASSERT_TRUE(test_support::spinUntil([&] { return !services.sent.empty(); }));
        EXPECT_EQ(services.sent, std::vector<bool>{true});
        // Read from Bob's core, so this shows delivery and not just this library's own record.
        ASSERT_EQ(bob.requests("incoming").size(), 1);
        EXPECT_EQ(bob.requests("incoming")[0][QStringLiteral("book_isbn")], kWishDune);

        // Carol has no copy; nobody can be asked without an address or a node.
        for (const auto& [row, key] : {std::pair{1, "borrow_request_rejected_no_copy"}, std::pair{2, "borrow_unavailable"}}) {
            // The rows are fetched anew each time, because a rebuild after a request replaces
            // them. The refused row goes back to its button; the third one is turned down without
            // any library to ask.
            list.rows().at(row)->findChild<QPushButton*>(QStringLiteral("borrowButton"))->click();
            ASSERT_TRUE(test_support::spinUntil([&] { return wishSnackText(list) == QString::fromLatin1(key); }));
            EXPECT_EQ(providerRowStates(list).at(row), QStringLiteral("button"));
        }
        test_support::saveScreenshot(list, QStringLiteral("borrow_provider_list_wide"));
    }
    // Opened again, the list reads the waiting request from the core.
    BorrowProviderList again(kWishDune, QStringLiteral("Dune"), providers, services, echo);
    show(again, 520);
    ASSERT_TRUE(test_support::spinUntil([&] { return again.loaded(); }));
    // Bob's request is stored and comes back as pending. Carol's refusal does not block her row.
    EXPECT_EQ(providerRowStates(again), (QStringList{"borrow_pending", "button", "button"}));
    // Asked again while it waits, the local server answers 409.
    EXPECT_EQ(provider_rules::urlRequestFailure(
                  test_support::waitFor(_backends->lending().requestBookByUrl(bob.url(), kWishDune, QStringLiteral("Dune")))),
              QStringLiteral("borrow_on_loan"));
}

TEST_F(NetworkWishesTest, HubProvidersGetTheirCardsAndWrapWhenNarrow) {
    ScriptedBorrowServices services(_backends->lending(), _backends->peerRequests());
    // Two hub requests: node-a for Dune, which must mark both of its rows, and node-b for Emma,
    // which must leave Bea's row for Dune free.
    corewire::CoreHubBorrowRequest pending;
    pending.lenderNodeId = "node-a";
    pending.isbn = kWishDune.toStdString();
    pending.status = "pending";
    corewire::CoreHubBorrowRequest other = pending;
    other.lenderNodeId = "node-b";
    other.isbn = kWishEmma.toStdString();
    services.hubRequests = {pending, other};
    HubFollow withCard;
    withCard.encryptedContact = ContactCard::encode(ContactCard(QStringLiteral("ana@example.org"), {}, {}));
    // A card that holds nothing but a note gives no way to contact anyone, so node-c must not
    // appear among the contact cards below.
    HubFollow noteOnly;
    noteOnly.encryptedContact = ContactCard::encode(ContactCard({}, {}, QStringLiteral("ring twice")));
    services.follows = {{QStringLiteral("node-a"), withCard}, {QStringLiteral("node-b"), withCard}, {QStringLiteral("node-c"), noteOnly}};
    // Two rows share node-a, one with a name too long for the narrow list. Cid has 0 copies and so
    // shows as unavailable whatever the hub says.
    const QList<WishlistProvider> providers{
        {kWishDune, QStringLiteral("Ana's attic, a library with a rather long name"), QStringLiteral("node-a"), std::nullopt, std::nullopt},
        {kWishDune, QStringLiteral("Ana again"), QStringLiteral("node-a"), std::nullopt, std::nullopt},
        {kWishDune, QStringLiteral("Bea"), QStringLiteral("node-b"), std::nullopt, std::nullopt},
        {kWishDune, QStringLiteral("Cid"), QStringLiteral("node-c"), std::nullopt, 0},
    };
    BorrowProviderList list(kWishDune, QStringLiteral("Dune"), providers, services, echo);
    show(list, 360);
    ASSERT_TRUE(test_support::spinUntil([&] { return list.loaded(); }));
    EXPECT_EQ(services.followsAsked, 3);  // node-a once for both of its rows
    EXPECT_EQ(list.contactCards().keys(), (QStringList{"node-a", "node-b"}));
    EXPECT_EQ(providerRowStates(list), (QStringList{"borrow_pending", "borrow_pending", "button", "borrow_unavailable"}));
    const QList<QWidget*> rows = list.rows();
    // At 360 pixels the long name and the contact button do not fit beside the state, so the row
    // wraps.
    EXPECT_TRUE(rows.at(0)->property("wrapped").toBool());
    EXPECT_FALSE(rows.at(3)->property("wrapped").toBool());  // no card, no wrap
    test_support::saveScreenshot(list, QStringLiteral("borrow_provider_list_narrow"));
    // The theme belongs to the whole application, so a second list is built under it and the
    // default is restored before the first list is used again.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("dark"), QColor(0x2196F3)));
    BorrowProviderList dark(kWishDune, QStringLiteral("Dune"), providers, services, echo);
    show(dark, 360);
    ASSERT_TRUE(test_support::spinUntil([&] { return dark.loaded(); }));
    EXPECT_EQ(providerRowStates(dark), providerRowStates(list));
    test_support::saveScreenshot(dark, QStringLiteral("borrow_provider_list_narrow_dark"));
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));

    // `rows` is still valid, as nothing has rebuilt the first list since it was read. The click
    // must pass on the opened card, which the services record.
    rows.at(2)->findChild<QPushButton*>(QStringLiteral("borrowContactButton"))->click();
    ASSERT_EQ(services.opened.size(), 1u);
    EXPECT_EQ(services.opened[0].email(), QStringLiteral("ana@example.org"));
    // The hub refuses: the button comes back.
    services.hubCreates = false;
    list.rows().at(2)->findChild<QPushButton*>(QStringLiteral("borrowButton"))->click();
    // Waiting for the message is enough to know that the refusal was handled; the row must have
    // its button again by then.
    ASSERT_TRUE(test_support::spinUntil([&] { return wishSnackText(list) == QStringLiteral("borrow_unavailable"); }));
    EXPECT_EQ(providerRowStates(list).at(2), QStringLiteral("button"));
}

// A list closed while the hub takes its request asks nothing more of the page's services.
TEST_F(NetworkWishesTest, AListClosedWhileTheHubTakesTheRequestAsksNothingMore) {
    ScriptedBorrowServices services(_backends->lending(), _backends->peerRequests());
    // Lives longer than the list, as the services keep only a pointer to it and the request is
    // still suspended when the list goes.
    test_support::Gate gate;
    services.hubGate = &gate;
    const QList<WishlistProvider> providers{{kWishDune, QStringLiteral("Bea"), QStringLiteral("node-b"), std::nullopt, std::nullopt}};
    auto list = std::make_unique<BorrowProviderList>(kWishDune, QStringLiteral("Dune"), providers, services, echo);
    show(*list, 520);
    ASSERT_TRUE(test_support::spinUntil([&] { return list->loaded(); }));
    list->rows().at(0)->findChild<QPushButton*>(QStringLiteral("borrowButton"))->click();
    // Shows that the click was taken, so the request is really under way before the list is
    // closed.
    EXPECT_EQ(providerRowStates(*list).first(), QStringLiteral("borrow_pending"));
    list.reset();
    gate.open();
    // Waits for the request itself to finish after the list is gone. Without this the two checks
    // below would pass simply because nothing had run yet.
    ASSERT_TRUE(test_support::spinUntil([&] { return services.hubAnswers == 1; }));
    // Asking about the pairing and reporting the request as sent would be the list's next steps;
    // neither may happen for a closed list.
    EXPECT_EQ(services.pairingsAsked, 0);
    EXPECT_TRUE(services.sent.empty());
}

TEST_F(NetworkWishesTest, TheSeekerCardLendsToAWishingLibrary) {
    WishingLibrary bob("Bob's books", "bbbbbbbb-0000-4000-8000-000000000002");
    WishingLibrary carol("Carol's corner", "cccccccc-0000-4000-8000-000000000003");
    // Bob wishes Dune and owns Emma, which this library wishes; Carol wishes Dune but is not
    // connected here.
    bob.addBook(QStringLiteral("Dune"), kWishDune, false, "wanting");
    bob.addBook(QStringLiteral("Emma"), kWishEmma, true);
    carol.addBook(QStringLiteral("Dune"), kWishDune, false, "wanting");
    // Not owned and "wanting": this wish is what makes Bob's Emma a title of mutual interest.
    ASSERT_EQ(local("POST", QStringLiteral("/api/books"),
                    {{QStringLiteral("title"), QStringLiteral("Emma")}, {QStringLiteral("isbn"), kWishEmma}, {QStringLiteral("owned"), false},
                     {QStringLiteral("reading_status"), QStringLiteral("wanting")}})
                  .statusCode,
              201);
    const HttpResponse created = local("POST", QStringLiteral("/api/books"),
                                       {{QStringLiteral("title"), QStringLiteral("Dune")}, {QStringLiteral("isbn"), kWishDune},
                                        {QStringLiteral("owned"), true}});
    ASSERT_EQ(created.statusCode, 201);
    // The book given to the card must carry the id that the core assigned, since lending refers to
    // a book the core knows.
    const QString duneId = created.body->toObject().value(QStringLiteral("id")).toString();
    connectTo(bob, QStringLiteral("Bob"));
    // Brings Bob's books and wishes over, so it has to come after they were added and after the
    // connection was made.
    ASSERT_NO_THROW(test_support::waitFor(_backends->peerSync().syncPeer(bob.url(), false)));

    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
    // Kept as a variable because the last part of the test changes one field and builds another
    // book from it.
    Book::Fields f;
    f.id = duneId;
    f.title = QStringLiteral("Dune");
    f.isbn = kWishDune;
    f.owned = true;
    const Book dune(f);
    // Held by pointer so that it can be replaced by a new card later. It is declared after
    // `backends`, which it refers to, and so is destroyed first.
    auto card = std::make_unique<WishlistSeekerCard>(dune, backends->lending(), echo);
    show(*card, 420);
    ASSERT_TRUE(test_support::spinUntil([&] { return card->loaded(); }));
    // Bob alone: Carol wishes the same book, but she is not connected here. The ASSERT protects
    // the element access that follows.
    ASSERT_EQ(card->seekers().size(), 1);
    EXPECT_EQ(card->seekers()[0].libraryName, QStringLiteral("Bob"));  // as this library named it
    EXPECT_EQ(card->seekers()[0].mutualTitles, QStringList{QStringLiteral("Emma")});
    auto* hint = card->findChild<QLabel*>(QStringLiteral("wishlistMutualHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), QStringLiteral("wishlist_mutual_hint"));
    // The card was sized before its seekers were loaded, so it needs the new hinted height to show
    // them all in the picture.
    card->resize(420, card->sizeHint().height());
    test_support::saveScreenshot(*card, QStringLiteral("wishlist_seeker_card"));

    // Lent: a loan on both sides, and the button stays gone.
    shownLendButton(*card)->click();
    // Waits for any message and compares it afterwards, so a different outcome is printed instead
    // of ending in a timeout.
    ASSERT_TRUE(test_support::spinUntil([&] { return !wishSnackText(*card).isEmpty(); }));
    EXPECT_EQ(wishSnackText(*card), QStringLiteral("book_lent_to Bob"));
    EXPECT_EQ(shownLendButton(*card), nullptr);
    const std::optional<BorrowRequestSnapshot> mine = test_support::waitFor(BorrowRequestSnapshot::load(_backends->peerRequests()));
    ASSERT_TRUE(mine);
    // The loan shows on this side as an accepted incoming request from Bob's address, which is
    // where the button's state for a lent book comes from.
    EXPECT_EQ(mine->lendingIsbns(bob.url()), QSet<QString>{kWishDune});
    // The same loan on Bob's side is a request of his own, already accepted, although he never
    // sent one himself.
    ASSERT_EQ(bob.requests("outgoing").size(), 1);
    EXPECT_EQ(bob.requests("outgoing")[0][QStringLiteral("status")], QStringLiteral("accepted"));

    // A new card offers again; the one copy is out, so the core says no and the button returns.
    card = std::make_unique<WishlistSeekerCard>(dune, backends->lending(), echo);
    show(*card, 420);
    ASSERT_TRUE(test_support::spinUntil([&] { return card->loaded(); }));
    shownLendButton(*card)->click();
    // A different message is awaited than before. The new card has its own bar, and the core
    // refuses since the single copy is already lent.
    ASSERT_TRUE(test_support::spinUntil([&] { return wishSnackText(*card) == QStringLiteral("no_available_copies"); }));
    EXPECT_NE(shownLendButton(*card), nullptr);

    // A book not owned, or without ISBN, asks nobody.
    f.owned = false;
    // The id and ISBN are the same as before, so ownership is the only difference from the card
    // that found Bob.
    WishlistSeekerCard notOwned(Book(f), backends->lending(), echo);
    show(notOwned, 420);
    ASSERT_TRUE(test_support::spinUntil([&] { return notOwned.loaded(); }));
    EXPECT_TRUE(notOwned.seekers().isEmpty());
    // With no seekers the card must take up no room in the page, so its height hint has to shrink
    // to almost nothing.
    EXPECT_LE(notOwned.sizeHint().height(), 1);
}

}  // namespace
