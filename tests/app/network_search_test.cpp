// The search across connected libraries against real libraries on loopback: this library is
// the core in this process with its local server; Alice and Bob are cores of their own reached
// at their addresses, Rita only through the relay of a real shelvio-hub process (her catalogue
// as this library keeps it), Carol's connection waits for an answer, and a held server plays a
// library too slow to answer.

// The cores' headers use names that Qt's keywords would rewrite.
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "api_family_test_support.h"
#include "fake_http_server.h"
#include "backends/backends.h"
#include "backends/lending_backend.h"
#include "backends/peers_backend.h"
#include "backends/relay_backend.h"
#include "backends/peer_catalogue_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "models/peer.h"
#include "platform/http_client.h"
#include "platform/lan_address.h"
#include "screens/network/search/network_search.h"
#include "screens/network/search/network_search_results.h"
#include "screens/network/search/network_search_rules.h"
#include "screens/network/search/network_search_screen.h"
#include "services/api_service.h"
#include "services/relay_poller.h"
#include "services/translation_service.h"
#include "state/theme_provider.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "support/test_core.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/messages/app_snack_bar.h"
#include "hub_process.h"
#include "other_library.h"

namespace {

using namespace std::chrono_literals;



using NsLibrary = test_support::OtherLibrary;

using NsHub = test_support::HubProcess;

// A library that takes every request and answers only when released.
class HeldLibrary final {
public:
    // Port 0 lets the system pick a free port. Accepted sockets are parked without being read or
    // answered, so a client sees an open connection and no reply until release(). The inner loop
    // empties the whole queue, since one newConnection signal may stand for several waiting
    // connections; nextPendingConnection() gives null when none is left.
    HeldLibrary() {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* s = _server.nextPendingConnection()) _held.append(s);
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    // Counts accepted connections, not parsed requests, and falls back to 0 after release(). A
    // test can therefore use it both to wait until a request has come in and to prove that none
    // did.
    int held() const { return int(_held.size()); }
    // Answers the parked connections with one matching book. Content-Length is taken from the body
    // itself, so the JSON can be edited without touching the header text.
    void release() {
        const QByteArray body = R"({"books":[{"title":"Dune","author":"Frank Herbert"}]})";
        for (QTcpSocket* s : _held) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body);
            // disconnectFromHost() closes once the buffered bytes are written; abort() would drop
            // them and the client would see a broken answer.
            s->disconnectFromHost();
        }
        _held.clear();
    }

private:
    // Owns the accepted sockets, because nextPendingConnection() makes them children of the
    // server. The list below merely watches them through QPointer.
    QTcpServer _server;
    QList<QPointer<QTcpSocket>> _held;
};

using NsLan = test_support::LoopbackLan;

// Deadlines struck by the test, by library name.
struct NsDeadlines {
    // The strike functions stay here after they are called, so a test can strike late. A second
    // search arming the same library name replaces the first entry, so use one NsDeadlines per
    // search.
    QHash<QString, std::function<void()>> armed;
    // The returned function holds `this`, so the NsDeadlines must be declared before the search
    // that uses it. No clock runs: a deadline passes when the test calls the stored strike, which
    // keeps the timing out of the result. The QObject* argument is ignored, so an entry stays
    // whatever becomes of that object.
    NetworkSearch::ArmDeadline arm() {
        return [this](const QString& name, QObject*, std::function<void()> strike) { armed.insert(name, std::move(strike)); };
    }
};

// Gives each test this library's core under the name "Home", an identity and the native backends
// over it. Tests add their own other libraries and reach the screen through open(), which keeps it
// in `_screen`.
class NetworkSearchTest : public api_test::NativeApiTest {
protected:
    // The base set-up comes first because `_api` and the test core are used below. The backends
    // are built last, on a core that already has its name and identity.
    void SetUp() override {
        NativeApiTest::SetUp();
        LanAddressProvider::setCurrent(std::make_shared<NsLan>());
        test_support::waitFor(core_api::updateLibraryNameFfi(QStringLiteral("Home")));
        test_support::waitFor(core_api::initIdentityFfi(QStringLiteral("11111111-0000-4000-8000-000000000021")));
        test_support::core().markInitialized();
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
    }
    // Takes things down in the reverse order of use: the screen holds pointers into the backends,
    // so it must go before them, and the base class ends the core after both.
    void TearDown() override {
        _screen.reset();
        // Lets the event loop turn while the backends still exist, so work that the closed screen
        // left queued does not run against destroyed objects.
        test_support::spinFor(20ms);
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backends.reset();
        LanAddressProvider::setCurrent(nullptr);
        // ScreenSearchesAndRequests sets this variable. It is unset here rather than at the end of
        // that test, because a failed ASSERT leaves the test body early and the value would carry
        // over to later tests in the process.
        qunsetenv("SHELVIO_RELAY_WAIT_MS");
        NativeApiTest::TearDown();
    }

    PeersBackend& peers() { return _backends->peers(); }
    RelayBackend& relay() { return _backends->relay(); }
    PeerCatalogueBackend& catalogues() { return _backends->peerCatalogues(); }
    // Sends a request to this library's own local server. acceptStatus takes every code, so an
    // error answer comes back as a response whose statusCode the caller can compare.
    HttpResponse local(const char* method, const QString& path, std::optional<QJsonValue> body = std::nullopt) {
        HttpRequest request;
        request.method = method;
        request.path = path;
        request.jsonBody = std::move(body);
        request.acceptStatus = [](int) { return true; };
        return test_support::waitFor(ApiService::sendToLocalServer(request));
    }
    // Gives 0 when no peer has that name, so callers check for an id of at least 1 before they go
    // on. With two peers of one name the first listed is taken.
    int peerIdOf(const QString& name) {
        for (const Peer& p : test_support::waitFor(peers().getPeers())) {
            if (p.name == name) return p.id;
        }
        return 0;
    }
    // Recorded here as a connected library at `url`, without asking it.
    int record(const QString& name, const QString& url) {
        // EXPECT rather than ASSERT, since GoogleTest's fatal assertions need a function returning
        // void. A failed connect still surfaces in the caller through the id of 0.
        EXPECT_EQ(local("POST", QStringLiteral("/api/peers/connect"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("url"), url}})
                      .statusCode,
                  200);
        return peerIdOf(name);
    }
    // Connected over the network, as after reading the other's invitation.
    int connectTo(const NsLibrary& other) {
        // The secret is read from the other library and handed over with the connect call, which
        // stands in for scanning or opening its invitation. A thrown error is noted as a failure
        // and the returned id is then looked up all the same.
        PeerIdentity invited;
        invited.inviteSecret = other.inviteSecret();
        EXPECT_NO_THROW(test_support::waitFor(peers().connectPeer(other.name(), other.url(), invited)));
        return peerIdOf(other.name());
    }
    // This library and `lib` record each other with relay fields and keys only; both mailboxes
    // at the hub; here `lib` has the address "relay://" + its name.
    int pairThroughRelay(const NsLibrary& lib, const NsHub& hub) {
        // The steps build on each other: both libraries get their mailbox at the hub, then each
        // records the other, and last the address of `lib` is rewritten here. The id is needed for
        // that last step, so it is looked up after the recording.
        test_support::waitFor(relay().setupRelay(hub.url()));
        EXPECT_EQ(lib.send("POST", QStringLiteral("/api/peers/relay/setup"), QJsonObject{{QStringLiteral("relay_url"), hub.url()}}).statusCode, 200);
        // recordThroughRelay() takes any library as a send function; this wraps local() so that
        // this library can play one side. It captures the fixture and is used only within this
        // call.
        const test_support::LibrarySend home = [this](const char* m, const QString& p, std::optional<QJsonValue> b) {
            return local(m, p, std::move(b));
        };
        test_support::recordThroughRelay(home, QStringLiteral("Home"), lib);
        const int id = peerIdOf(lib.name());
        EXPECT_EQ(local("PUT", QStringLiteral("/api/peers/%1/url").arg(id), QJsonObject{{QStringLiteral("url"), QStringLiteral("relay://") + lib.name()}})
                      .statusCode,
                  200);
        return id;
    }
    // Turns results into lines such as "Dune @ Alice", so one list comparison covers title,
    // library and order, and a mismatch prints readably.
    static QStringList shown(const QList<NetworkSearchResult>& results) {
        QStringList out;
        for (const NetworkSearchResult& r : results) out << r.book.title() + QStringLiteral(" @ ") + r.peerName;
        return out;
    }
    // What the screen shows right now (title @ library), through its model.
    QStringList shownOnScreen() const {
        // Reads the rows through the model's roles rather than the search's own result, so a wrong
        // role mapping or a stale row count would show up here too.
        QStringList out;
        NetworkSearchResultsModel* model = _screen->resultsModel();
        for (int i = 0; i < model->rowCount(); ++i) {
            const QModelIndex index = model->index(i);
            out << index.data(NetworkSearchResultsModel::TitleRole).toString() + QStringLiteral(" @ ") +
                       index.data(NetworkSearchResultsModel::LibraryRole).toString();
        }
        return out;
    }
    // Builds a fresh screen and makes it the current one. Without arguments it uses the fixture's
    // backends and a translator that returns the key itself, so messages can be compared as keys,
    // for example "request_sent_to Alice". References returned by an earlier call are dangling
    // after this.
    NetworkSearchScreen& open(NetworkSearch::ArmDeadline deadlines = {}, Backends* backends = nullptr, TranslateFn translate = {}) {
        if (!backends) backends = _backends.get();
        NetworkSearchScreen::Dependencies deps;
        deps.peers = &backends->peers();
        deps.catalogues = &backends->peerCatalogues();
        deps.lending = &backends->lending();
        deps.translate = translate ? std::move(translate) : TranslateFn([](const QString& key) { return key; });
        deps.armDeadline = std::move(deadlines);
        // Ends the old screen before the new one is made. The assignment alone would construct the
        // new screen first, and for a moment two would exist.
        _screen.reset();
        _screen = std::make_unique<NetworkSearchScreen>(std::move(deps));
        _screen->resize(480, 640);
        _screen->show();
        return *_screen;
    }
    // Waits for the screen's tasks and for the search's reads, as a read can go on after its
    // search has answered (see ALateLibraryContributesNothing). processEvents() then handles what
    // the last step queued. A timeout here fails the test but returns only from settle(), so the
    // caller runs on.
    void settle() {
        ASSERT_TRUE(test_support::spinUntil([&] { return _screen->runningTasks() == 0 && _screen->search().runningReads() == 0; }, 60s));
        QApplication::processEvents();
    }
    // With no message on show this gives an empty string, so a missing message fails a comparison
    // instead of dereferencing null.
    QString lastSnack() const {
        SnackBar* bar = SnackBarMessenger::of(_screen.get())->current();
        return bar ? bar->message() : QString();
    }

    // Declared before `_screen` so that, by reverse destruction, the screen would go first even
    // without TearDown.
    std::unique_ptr<Backends> _backends;
    std::unique_ptr<NetworkSearchScreen> _screen;
};

TEST(NetworkSearchRules, WhichLibrariesAreAskedAndWhichBooksStay) {
    const struct {
        std::optional<QString> status;
        QString url;
        network_search_rules::PeerRoad road;
    } roads[] = {
        {QStringLiteral("accepted"), QStringLiteral("http://127.0.0.1:9"), network_search_rules::PeerRoad::direct},
        {QStringLiteral("accepted"), QStringLiteral("relay://rita"), network_search_rules::PeerRoad::stored},
        {QStringLiteral("accepted"), QString(), network_search_rules::PeerRoad::skip},
        {QStringLiteral("pending"), QStringLiteral("http://127.0.0.1:9"), network_search_rules::PeerRoad::skip},
        {std::nullopt, QStringLiteral("http://127.0.0.1:9"), network_search_rules::PeerRoad::skip},
    };
    for (const auto& c : roads) {
        Peer p;
        p.status = c.status;
        p.url = c.url;
        EXPECT_EQ(network_search_rules::roadOf(p), c.road) << c.status.value_or(QStringLiteral("none")).toStdString() << " " << c.url.toStdString();
    }
    // The query is compared without regard to case but with its blanks kept. "dune " is found in
    // "Dune Messiah" because a blank follows the word; "messiah " is not, since the title ends
    // there and title and author are not joined; "frank  " fails on its second blank.
    const Book dune({.title = QStringLiteral("Dune Messiah"), .author = QStringLiteral("Frank Herbert")});
    // Has neither title nor author: a query must simply not match it.
    const Book untitled({.title = QString()});
    const struct {
        const Book* book;
        QString query;
        bool kept;
    } queries[] = {
        {&dune, QStringLiteral("DUNE"), true},        {&dune, QStringLiteral("herb"), true},
        {&dune, QStringLiteral("dune "), true},       {&dune, QStringLiteral("messiah "), false},
        {&dune, QStringLiteral("frank  "), false},    {&untitled, QStringLiteral("x"), false},
    };
    for (const auto& c : queries) EXPECT_EQ(network_search_rules::matches(*c.book, c.query), c.kept) << c.query.toStdString();
}

// Every connected library is asked; the found books come library by library in the order of
// the peer list, a book held twice shows twice, and the libraries not connected or without an
// address are never asked.
TEST_F(NetworkSearchTest, MergesTheLibrariesInPeerOrder) {
    // The hub is a process of its own, so the next line checks that it really listens before
    // anything is paired through it.
    NsHub hub;
    ASSERT_NE(hub.port(), 0);
    test_support::waitFor(core_api::setHubUrlFfi(hub.url()));
    NsLibrary alice(QStringLiteral("Alice"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000021"));
    alice.addBook(QStringLiteral("Dune"), QStringLiteral("9780441172719"), QStringLiteral("Frank Herbert"));
    alice.addBook(QStringLiteral("Emma"), QStringLiteral("9780141439587"), QStringLiteral("Jane Austen"));
    NsLibrary bob(QStringLiteral("Bob"), QStringLiteral("bbbbbbbb-0000-4000-8000-000000000021"));
    bob.addBook(QStringLiteral("Children of Dune"), QString(), QStringLiteral("Frank Herbert"));
    bob.addBook(QStringLiteral("Dune"), QStringLiteral("9780441172719"), QStringLiteral("Frank Herbert"));
    NsLibrary rita(QStringLiteral("Rita"), QStringLiteral("cccccccc-0000-4000-8000-000000000021"));
    // Her server works and would accept a connection, which is the point: held() staying at 0
    // later shows that she was left out by her status and not by an address that failed.
    HeldLibrary carol;
    ASSERT_GE(connectTo(alice), 1);
    ASSERT_GE(connectTo(bob), 1);
    const int ritaId = pairThroughRelay(rita, hub);
    ASSERT_GE(ritaId, 1);
    // What the relay brought of Rita's catalogue last time.
    test_support::waitFor(catalogues().cachePeerBooks(
        ritaId, {Book({.id = QStringLiteral("r1"), .title = QStringLiteral("Dune Messiah"), .author = QStringLiteral("Frank Herbert")})}, true));
    // record() stores Carol without contacting her; the PUT then moves her to "pending". Doing it
    // through connectTo() would need a library that answers.
    const int carolId = record(QStringLiteral("Carol"), carol.url());
    ASSERT_EQ(local("PUT", QStringLiteral("/api/peers/%1/status").arg(carolId), QJsonObject{{QStringLiteral("status"), QStringLiteral("pending")}})
                  .statusCode,
              200);

    // The order of the peer list is read from the core, not assumed. The expected result is built
    // from it, so the test checks that both agree and does not depend on how the core sorts peers.
    QStringList order;
    for (const Peer& p : test_support::waitFor(peers().getPeers())) order << p.name;
    // Bob's part in the order Bob lists his books.
    QStringList bobPart;
    // The listing may be a bare array or an object with a "books" array; both shapes are read.
    const HttpResponse listing = bob.send("GET", QStringLiteral("/api/books?owned_only=true"));
    const QJsonArray bobBooks = listing.body && listing.body->isArray() ? listing.body->toArray()
                                                                         : api_test::objectOf(listing).value(QStringLiteral("books")).toArray();
    for (const QJsonValue& b : bobBooks) {
        bobPart << b[QStringLiteral("title")].toString() + QStringLiteral(" @ Bob");
    }
    // Guards the expectation itself: an unreadable listing would leave Bob's part empty and make
    // the comparison below fail for a misleading reason.
    ASSERT_EQ(bobPart.size(), 2);
    NetworkSearch search(peers(), catalogues());
    // Upper case on purpose, as no title is written that way. Four books should come back: one
    // from Alice, two from Bob and Rita's stored one. Alice's "Emma" and Carol's library stay out.
    const QList<NetworkSearchResult> found = test_support::waitFor(search.search(QStringLiteral("DUNE")), 60s);
    QStringList expected;
    for (const QString& name : order) {
        if (name == QLatin1String("Alice")) expected << QStringLiteral("Dune @ Alice");
        if (name == QLatin1String("Bob")) expected << bobPart;
        if (name == QLatin1String("Rita")) expected << QStringLiteral("Dune Messiah @ Rita");
    }
    EXPECT_EQ(shown(found), expected);
    for (const NetworkSearchResult& r : found) {
        // Each result must carry the id of the library it names, because a later request is
        // addressed from the result and not from a new lookup by name.
        EXPECT_EQ(r.peerId, peerIdOf(r.peerName));
        if (r.peerName == QLatin1String("Alice")) EXPECT_EQ(r.peerUrl, alice.url());
    }
    // By author, and a trailing blank that only one title holds.
    EXPECT_EQ(test_support::waitFor(search.search(QStringLiteral("austen")), 60s).size(), 1);
    // "Dune" and "Children of Dune" end with the word, so the trailing blank rules them out and
    // leaves "Dune Messiah".
    EXPECT_EQ(shown(test_support::waitFor(search.search(QStringLiteral("dune ")), 60s)), QStringList{QStringLiteral("Dune Messiah @ Rita")});
    // The count at Carol's proves something only when no read is still on its way, so the reads
    // are waited out first.
    ASSERT_TRUE(test_support::spinUntil([&] { return search.runningReads() == 0; }, 30s));
    EXPECT_EQ(carol.held(), 0);
}

// A library that does not answer within its time contributes nothing, and its failure is
// logged; the others' books still show.
TEST_F(NetworkSearchTest, ALateLibraryContributesNothing) {
    NsLibrary alice(QStringLiteral("Alice"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000022"));
    alice.addBook(QStringLiteral("Dune"), QStringLiteral("9780441172719"), QStringLiteral("Frank Herbert"));
    HeldLibrary slow;
    ASSERT_GE(connectTo(alice), 1);
    ASSERT_GE(record(QStringLiteral("Slow"), slow.url()), 1);
    NsDeadlines deadlines;
    // Declared after `deadlines` and so destroyed before it, as the arming function points into
    // that object.
    NetworkSearch search(peers(), catalogues(), deadlines.arm());
    QCoro::Task<QList<NetworkSearchResult>> running = search.search(QStringLiteral("dune"));
    // Both conditions matter. The connection shows that Slow was really asked. The armed entry
    // must exist because value() on a missing name gives an empty std::function, and calling that
    // throws.
    ASSERT_TRUE(test_support::spinUntil([&] { return slow.held() == 1 && deadlines.armed.contains(QStringLiteral("Slow")); }, 30s));
    // Alice answers; only the slow one's time runs out.
    ASSERT_TRUE(test_support::spinUntil([&] { return search.runningReads() == 1; }, 30s));
    // One read is left, Slow's, so striking its deadline is what lets the search finish.
    deadlines.armed.value(QStringLiteral("Slow"))();
    // The search returns while Slow's read is still open, as nothing has been released yet.
    const QList<NetworkSearchResult> found = test_support::waitFor(std::move(running), 30s);
    EXPECT_EQ(shown(found), QStringList{QStringLiteral("Dune @ Alice")});
    EXPECT_TRUE(api_test::logged(QStringLiteral("Error fetching books from peer Slow: Peer Slow timed out")));
    // Its answer after the time changes nothing.
    slow.release();
    // The strike ended the waiting, not the read itself: the count reaches 0 only now that the
    // answer has come. The search object must live until then, which is why the test waits before
    // its end.
    ASSERT_TRUE(test_support::spinUntil([&] { return search.runningReads() == 0; }, 30s));
    // Alice's deadline, struck after her answer, changes nothing either.
    deadlines.armed.value(QStringLiteral("Alice"))();
}

// The search goes with the screen that owns it: one dropped while the peers are listed asks
// nobody once the list comes back.
TEST_F(NetworkSearchTest, ASearchDroppedWhileThePeersAreListedAsksNobody) {
    NsLibrary alice(QStringLiteral("Alice"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000023"));
    alice.addBook(QStringLiteral("Dune"), QStringLiteral("9780441172719"), QStringLiteral("Frank Herbert"));
    ASSERT_GE(connectTo(alice), 1);
    // Held by pointer so it can be destroyed in the middle of its own search.
    auto search = std::make_unique<NetworkSearch>(peers(), catalogues());
    QCoro::Task<QList<NetworkSearchResult>> running = search->search(QStringLiteral("dune"));
    // No event loop has turned since search() was called, so the peer list cannot have been
    // delivered yet. The coroutine outlives the object here and has to notice that before it
    // touches any member.
    search.reset();
    // Alice is connected and holds a matching book, so an empty result means that she was not
    // asked, not that nothing was found.
    EXPECT_TRUE(test_support::waitFor(std::move(running), 30s).isEmpty());
}

// The screen: the prompt, blank queries, results, no results, clearing; a request from a
// result reaches the library holding it (directly, or through the relay), and asking again is
// refused with the lender's answer.
TEST_F(NetworkSearchTest, ScreenSearchesAndRequests) {
    qputenv("SHELVIO_RELAY_WAIT_MS", "20000");
    NsHub hub;
    ASSERT_NE(hub.port(), 0);
    test_support::waitFor(core_api::setHubUrlFfi(hub.url()));
    NsLibrary alice(QStringLiteral("Alice"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000023"));
    alice.addBook(QStringLiteral("Le Petit Prince"), QStringLiteral("9782070408504"), QStringLiteral("Antoine de Saint-Exupéry"));
    alice.addBook(QStringLiteral("Vol de nuit"), QStringLiteral("9782070360116"), QStringLiteral("Antoine de Saint-Exupéry"));
    NsLibrary rita(QStringLiteral("Rita"), QStringLiteral("cccccccc-0000-4000-8000-000000000023"));
    rita.addBook(QStringLiteral("Terre des hommes"), QStringLiteral("9782070360192"), QStringLiteral("Antoine de Saint-Exupéry"));
    ASSERT_GE(connectTo(alice), 1);
    const int ritaId = pairThroughRelay(rita, hub);
    // The stored entry has the ISBN of the book in Rita's own library. The request made from this
    // entry later must arrive at her side with that same ISBN.
    test_support::waitFor(catalogues().cachePeerBooks(
        ritaId, {Book({.id = QStringLiteral("r1"), .title = QStringLiteral("Terre des hommes"), .isbn = QStringLiteral("9782070360192"),
                       .author = QStringLiteral("Antoine de Saint-Exupéry")})},
        true));
    // Makes Rita look into her mailbox every 100 ms, so a request sent through the hub is picked
    // up and answered while this test is still waiting. The lambda holds `rita` by reference; she
    // is declared earlier and outlives the poller.
    RelayPoller ritaPolls(
        [&rita]() -> QCoro::Task<bool> { co_return rita.send("POST", QStringLiteral("/api/relay/poll_now")).statusCode == 200; }, 100ms);
    ritaPolls.start();

    {
    // The block ends the model tester before open() is called again and destroys this screen
    // together with its model.
    NetworkSearchScreen& screen = open();
    // In Fatal mode an inconsistent row signal stops the process at the spot where it happens,
    // rather than showing up as a wrong list later.
    QAbstractItemModelTester tester(screen.resultsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(screen.body(), NetworkSearchScreen::Body::prompt);
    // Three blanks are no query: the screen stays at the prompt and does not count as having
    // searched.
    test_support::waitFor(screen.performSearch(QStringLiteral("   ")));
    EXPECT_EQ(screen.body(), NetworkSearchScreen::Body::prompt);
    EXPECT_FALSE(screen.searched());

    // Typed key by key so that the field's own signals run; the clear action must appear from the
    // typing, before any search.
    QTest::keyClicks(screen.queryField(), QStringLiteral("saint-ex"));
    EXPECT_TRUE(screen.clearAction()->isVisible());
    QTest::keyClick(screen.queryField(), Qt::Key_Return);
    // Checked without turning the event loop in between: the loading state is set as part of
    // handling the key.
    EXPECT_EQ(screen.body(), NetworkSearchScreen::Body::loading);
    settle();
    ASSERT_EQ(screen.body(), NetworkSearchScreen::Body::results);
    // "saint-ex" is found in the author's name, so both of Alice's books and Rita's stored one
    // match, three in all.
    EXPECT_EQ(shownOnScreen().size(), 3);
    EXPECT_TRUE(shownOnScreen().contains(QStringLiteral("Terre des hommes @ Rita")));
    }
    TranslationService::loadTranslations();
    const TranslateFn english = TranslationService::lookupFor([] { return ThemeProvider::LocaleTag("en", "US"); });
    // Per theme: results at the normal size, results at 340 by 560, and the prompt. The theme is
    // applied before the screen is built, and real English texts replace the keys so that the
    // pictures show true text lengths.
    for (const char* theme : {"default", "dark"}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(theme), QColor(0x2196F3)));
        NetworkSearchScreen& shot = open({}, nullptr, english);
        shot.queryField()->setText(QStringLiteral("saint-ex"));
        test_support::waitFor(shot.performSearch(QStringLiteral("saint-ex")), 60s);
        settle();
        test_support::saveScreenshot(shot, QStringLiteral("network_search_results_%1").arg(QLatin1String(theme)));
        shot.resize(340, 560);
        QApplication::processEvents();
        test_support::saveScreenshot(shot, QStringLiteral("network_search_results_narrow_%1").arg(QLatin1String(theme)));
        // This call destroys the screen that `shot` refers to, so the pictures of the results have
        // to be taken before it.
        NetworkSearchScreen& prompt = open({}, nullptr, english);
        test_support::saveScreenshot(prompt, QStringLiteral("network_search_prompt_%1").arg(QLatin1String(theme)));
    }
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    // Back to the translator that returns keys, which the message checks below rely on.
    NetworkSearchScreen& again = open();
    QAbstractItemModelTester againTester(again.resultsModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    again.queryField()->setText(QStringLiteral("Petit"));
    test_support::waitFor(again.performSearch(QStringLiteral("Petit")), 60s);
    settle();
    // An ASSERT, because the click and the requests that follow address row 0 and must hit this
    // very book.
    ASSERT_EQ(shownOnScreen(), QStringList{QStringLiteral("Le Petit Prince @ Alice")});

    // The request button of the card: the request waits at Alice's.
    QTest::mouseClick(again.resultsView()->viewport(), Qt::LeftButton, {}, again.resultsView()->requestButtonRect(0).center());
    settle();
    EXPECT_EQ(lastSnack(), QStringLiteral("request_sent_to Alice"));
    const QJsonArray atAlice = alice.incomingRequests();
    // Read from Alice's own core, which shows that the request arrived there and was not merely
    // recorded here.
    ASSERT_EQ(atAlice.size(), 1);
    EXPECT_EQ(atAlice[0][QStringLiteral("book_isbn")], QStringLiteral("9782070408504"));
    EXPECT_EQ(atAlice[0][QStringLiteral("book_title")], QStringLiteral("Le Petit Prince"));
    EXPECT_EQ(atAlice[0][QStringLiteral("status")], QStringLiteral("pending"));
    // Asked again while it waits: the lender says so, and nothing is taken for sent.
    test_support::waitFor(again.requestBook(0), 60s);
    EXPECT_EQ(lastSnack(), QStringLiteral("borrow_on_loan"));
    // Still one request: the refused second attempt left no further entry at the lender.
    EXPECT_EQ(alice.incomingRequests().size(), 1);

    // Rita's book, asked through the relay.
    again.queryField()->setText(QStringLiteral("terre"));
    test_support::waitFor(again.performSearch(QStringLiteral("terre")), 60s);
    settle();
    ASSERT_EQ(shownOnScreen(), QStringList{QStringLiteral("Terre des hommes @ Rita")});
    // This returns once the answer has travelled back through the hub, which needs the poller
    // above to be still running.
    test_support::waitFor(again.requestBook(0), 60s);
    EXPECT_EQ(lastSnack(), QStringLiteral("request_sent_to Rita"));
    // Stopped before Rita's requests are read, so no new poll starts in the middle of that.
    ritaPolls.stop();
    const QJsonArray atRita = rita.incomingRequests();
    ASSERT_EQ(atRita.size(), 1);
    EXPECT_EQ(atRita[0][QStringLiteral("book_isbn")], QStringLiteral("9782070360192"));

    // Nothing matches; then the clear button brings the prompt back.
    test_support::waitFor(again.performSearch(QStringLiteral("zzz")), 60s);
    settle();
    // An empty list after a search is a state of its own, distinct from the prompt shown before
    // one.
    EXPECT_EQ(again.body(), NetworkSearchScreen::Body::noResults);
    // The field still holds "terre", since performSearch() was given "zzz" directly. Clearing
    // therefore has to empty the field, hide its own action and drop the searched state.
    again.clearAction()->trigger();
    EXPECT_EQ(again.body(), NetworkSearchScreen::Body::prompt);
    EXPECT_TRUE(again.queryField()->text().isEmpty());
    EXPECT_FALSE(again.clearAction()->isVisible());
}

// A request whose library cannot be reached says so; it is never confirmed.
TEST_F(NetworkSearchTest, AFailedRequestIsNoConfirmation) {
    NsLibrary alice(QStringLiteral("Alice"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000024"));
    alice.addBook(QStringLiteral("Dune"), QString(), QStringLiteral("Frank Herbert"));
    const int aliceId = connectTo(alice);
    ASSERT_GE(aliceId, 1);
    NetworkSearchScreen& screen = open();
    test_support::waitFor(screen.performSearch(QStringLiteral("dune")), 60s);
    settle();
    // Row 0 must be Alice's book before she is removed, as the request below is made from this
    // row.
    ASSERT_EQ(shownOnScreen(), QStringList{QStringLiteral("Dune @ Alice")});
    // The library is gone from this one's peers before the request.
    ASSERT_EQ(local("DELETE", QStringLiteral("/api/peers/%1").arg(aliceId)).statusCode, 200);
    test_support::waitFor(screen.requestBook(0), 60s);
    // Only the start is compared, as the rest is the error's own text. The empty list at Alice's
    // then shows that nothing reached her.
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("connection_error: "))) << lastSnack().toStdString();
    EXPECT_TRUE(alice.incomingRequests().isEmpty());
}

// No peer list: the search fails with its reason and the screen keeps what it showed.
TEST_F(NetworkSearchTest, AnUnreadablePeerListFailsTheSearch) {
    // Answers every request with 503, so already the listing of the peers fails and no library is
    // ever reached.
    FakeHttpServer refusing([](const FakeRequest&) { return FakeReply{503, R"({"error":"down for maintenance"})"}; });
    ApiService http(api_test::noToken, QStringLiteral("http://127.0.0.1:%1").arg(refusing.port()));
    // The Http mode sends the backends' calls to the refusing server in place of the real core,
    // while the fixture's own backends stay untouched.
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, http, test_support::core());
    NetworkSearchScreen& screen = open({}, backends.get());
    test_support::waitFor(screen.performSearch(QStringLiteral("dune")), 60s);
    settle();
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("search_failed: "))) << lastSnack().toStdString();
    // The failed search must also leave the loading state. There were no earlier results to keep,
    // so the empty list shows as noResults.
    EXPECT_EQ(screen.body(), NetworkSearchScreen::Body::noResults);
    // The screen points into `backends`, a local of this test. TearDown would come too late, after
    // the locals are gone.
    _screen.reset();
}

}  // namespace
