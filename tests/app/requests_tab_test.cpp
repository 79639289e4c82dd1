// The loans screen's requests tab against real libraries: this library is the real core loaded
// as the application loads it, the other one a second core in-process on its own database and
// loopback port, and the directory hub runs in-process on loopback too. Requests are asked,
// answered, cancelled, deleted and cleaned through the tab's cards and sheets, and each side's
// own lists say what happened; libraries asking to connect are accepted and rejected.

// The second core's headers use names that Qt's keywords would rewrite.
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/ops/ops.h"
#include "core/runtime/handler_table.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include "api_family_test_support.h"
#include "backends/hub_directory_backend.h"
#include "backends/peer_requests_backend.h"
#include "backends/peers_backend.h"
#include "models/peer.h"
#include "backends/backends.h"
#include "backends/lending_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "hub/directory_routes.h"
#include "hub/directory_store.h"
#include "hub/hub_sql.h"
#include "platform/http_types.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/flash_message_provider.h"
#include "state/hub_directory_provider.h"
#include "state/pending_peers_provider.h"
#include "screens/loans/loans_module.h"
#include "screens/loans/request_cards.h"
#include "screens/loans/requests_tab.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/ffi_service.h"
#include "support/hub_node_proof.h"
#include "support/model_check.h"
#include "support/test_core.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

using nlohmann::json;
using test_support::spinUntil;

// The tests find requests by these ISBNs on both sides. In the test between two libraries Dune
// belongs to the other library and is asked for by this one, while Emma and Ulysses belong to this
// library and are asked for by the other.
const char* const kRequestsDune = "9780441013593";
const char* const kRequestsEmma = "9780141439587";
const char* const kRequestsUlysses = "9780199535675";

// The other library, a core of the test's own.
class RequestsPeerLibrary final {
public:
    // The database and the identity come before the server starts, so the first call it answers
    // already finds a library with its uuid and name. The identity is given the fixed kUuid,
    // because the tests pass that same value to this library when they connect the two.
    RequestsPeerLibrary() {
        auto db = _rt.openDatabase(_dir.filePath(QStringLiteral("other.sqlite")).toStdString());
        core::DbSession s = db->session();
        core::identity::initIdentity(s, db->path(), kUuid);
        core::meta::write(s, "library_name", "Bob's books");
        _rt.httpServer().setBindHost("127.0.0.1");
        // Port 0 lets the system pick a free port, so this server cannot collide with the one of
        // the library under test. start() returns the port it got, and url() and send() build on
        // that.
        _port = _rt.httpServer().start(0);
    }
    // Runs before the members are destroyed, so the runtime has shut down while the folder with
    // its database still exists.
    ~RequestsPeerLibrary() { _rt.shutdown(); }
    static constexpr const char* kUuid = "bbbbbbbb-0000-4000-8000-0000000000b2";
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }
    // Calls the other core over HTTP as its owner and blocks until the reply, without running Qt's
    // event loop. Whatever is neither GET nor POST goes out as DELETE. The status is not reported:
    // a caller gets the parsed body, a null value when there was no reply, or a discarded value
    // when the body is not JSON.
    json send(const std::string& method, const std::string& path, const json& body = nullptr) {
        httplib::Client client("127.0.0.1", _port);
        client.set_read_timeout(30, 0);
        client.set_bearer_token_auth(_rt.httpServer().ownerSecret());
        // A null body is sent as empty text, since dump() would otherwise send the word null.
        const std::string text = body.is_null() ? "" : body.dump();
        auto r = method == "GET"    ? client.Get(path)
                 : method == "POST" ? client.Post(path, text, "application/json")
                                    : client.Delete(path);
        return r ? json::parse(r->body, nullptr, false) : json();
    }
    // The status of this library's request for `isbn` in `direction`, "" when it has none.
    std::string statusOf(const char* direction, const char* isbn) {
        const json list = send("GET", std::string(direction) == "incoming" ? "/api/peers/requests" : "/api/peers/requests/outgoing");
        // The first request with that ISBN decides. A request whose ISBN is missing or null is
        // passed over by the string check, and when send() got no reply the list is null and the
        // loop does not run.
        for (const json& r : list)
            if (r.value("book_isbn", json()).is_string() && r["book_isbn"] == isbn) return r["status"].get<std::string>();
        return "";
    }

private:
    // Declared before the runtime so that it is destroyed after it: the folder is deleted once
    // nothing holds the database open.
    QTemporaryDir _dir;
    core::Runtime _rt{api_test::allOps(), 2};
    uint16_t _port = 0;
};

// The directory hub on loopback.
class RequestsHub final {
public:
    // The members depend on each other in the order they are declared: the folder, the database in
    // it, the store on that database, then the server. The routes are registered before the server
    // starts, so no request can arrive ahead of them.
    RequestsHub()
        : _db(hub::sql::openDatabase(QDir(_dir.path()).filePath(QStringLiteral("hub.sqlite")).toStdString())),
          _store(*_db) {
        hub::registerDirectoryRoutes(_server, _store);
        _port = _server.start("127.0.0.1", 0);
    }
    // Stops the server first, while the store its routes refer to and the database below it are
    // still alive.
    ~RequestsHub() { _server.stop(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    // Another library registered straight at the hub, lending through it; its write token.
    std::string registerNode(const std::string& nodeId) {
        // The key only needs the right shape: 43 characters and one "=" make 44, the base64 length
        // of the 32 bytes of an X25519 key. The display name comes back later as the subtitle of
        // the card for this node's request.
        const json body{{"node_id", nodeId},        {"display_name", "Hubert's shelf"}, {"book_count", 0},
                        {"is_listed", true},         {"requires_approval", false},       {"accept_from", "everyone"},
                        {"allow_borrowing", true},   {"x25519_public_key", std::string(43, 'A') + "="}};
        httplib::Client registrar = client();
        const auto r =
            registrar.Post("/directory/v1/nodes", test_support::withKeyProof(registrar, body).dump(), "application/json");
        // No reply or a status other than 201 gives an empty token, which the caller has to check
        // before using it.
        if (!r || r->status != 201) return {};
        return json::parse(r->body).value("write_token", std::string());
    }
    // `method` on the hub with the token: the status and body.
    std::pair<int, json> call(const std::string& token, const char* method, const std::string& path, const json& body = nullptr) {
        // A fresh client for each call, so one token does not carry over to the next. Unlike the
        // other library's send(), whatever is not GET is sent as POST here.
        httplib::Client c = client();
        c.set_bearer_token_auth(token);
        const std::string text = body.is_null() ? "" : body.dump();
        auto r = std::string(method) == "GET" ? c.Get(path) : c.Post(path, text, "application/json");
        // Status 0 stands for no reply at all, so comparing the status with 201 or 200 fails in
        // that case too.
        if (!r) return {0, json()};
        return {r->status, json::parse(r->body, nullptr, false)};
    }

private:
    httplib::Client client() const { return httplib::Client("127.0.0.1", _port); }
    QTemporaryDir _dir;
    // The store keeps working on this database, so it is declared ahead of the store and outlives
    // it.
    std::unique_ptr<core::Database> _db;
    hub::DirectoryStore _store;
    hub::http::Server _server;
    int _port = 0;
};

// The screen's part: the lists as its loads fill them.
class RequestsTestHost final : public RequestsTabHost {
public:
    // The hub provider may be null, as it is in the tests that run without a hub; load() then
    // skips the hub part.
    RequestsTestHost(Backends& backends, HubDirectoryProvider* hub) : _backends(backends), _hub(hub) {}
    PeerRequestLists& requestLists() override { return _lists; }
    const QHash<QString, QString>& hubBookIds() const override { return _bookIds; }
    // Starts the load and returns at once. The end of it shows in the loads counter, which
    // loadAndWait() watches. A full and a silent load do the same here.
    void fullLoad() override { zone::spawn(load()); }
    void silentLoad() override { zone::spawn(load()); }
    // Fetches the lists one after the other, then has the tab rebuild from them. The order at the
    // end matters: loads grows after the rebuild, so a test that sees it grow finds cards that
    // already show the new lists.
    QCoro::Task<> load() {
        ++inFlight;
        const QList<PeerRequest> incoming = co_await _backends.peerRequests().getIncomingRequests();
        const QList<PeerRequest> outgoing = co_await _backends.peerRequests().getOutgoingRequests();
        // Both lists are replaced together once both have arrived, so a rebuild in between does
        // not pair new received requests with old sent ones.
        _lists.incoming = incoming;
        _lists.outgoing = outgoing;
        const QList<Peer> pending = co_await _backends.peers().getPendingPeers();
        // Emptied after the wait and filled without another one. If it were emptied before, two
        // overlapping loads could both append and show each peer twice.
        _lists.pendingPeers = QJsonArray();
        for (const Peer& peer : pending) _lists.pendingPeers.append(peer.toJson());
        // Called for its effect on the provider, whose hub requests the tab shows next to those of
        // the peers; the returned value is not used. Without a hub or its configuration there is
        // nothing to fetch.
        if (_hub && _hub->config()) co_await _hub->requests().borrowRequestIsbns();
        if (tab) tab->rebuild();
        ++loads;
        --inFlight;
    }
    QHash<QString, QString> _bookIds;
    // A guarded pointer: it turns null when the tab is destroyed, so a load that ends after that
    // skips the rebuild.
    QPointer<RequestsTab> tab;
    // Counts finished loads and only grows, so a test remembers the value before a load and waits
    // for a larger one.
    int loads = 0;
    // Counts loads under way; a counter and not a flag, because loads may overlap. Waiting for
    // loads to grow is met by whichever load ends first, so only a zero here tells that none is
    // left to rebuild the tab.
    int inFlight = 0;

private:
    Backends& _backends;
    HubDirectoryProvider* _hub;
    PeerRequestLists _lists;
};

// Runs the requests tab on the real core. SetUp() builds the backends and providers, open() puts a
// host and a tab on top of them and waits for the first load, and the helpers then find cards by
// title and act on them with keys, mouse or sheets. A test that needs the hub has to create
// _hubProvider before open(), which hands it to both host and tab.
class RequestsTabTest : public api_test::NativeApiTest {
protected:
    // The base class comes first, because the backends are built on its API object. The storage
    // and preferences are replaced before the providers that read them are created. The uuid is
    // fixed so that a test can name this library to the other one and to the hub.
    void SetUp() override {
        NativeApiTest::SetUp();
        AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
        _store = std::make_unique<IniPreferencesStore>(_prefsDir.filePath(QStringLiteral("prefs.ini")));
        _backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
        _peers = loans_module::peerRequestsOver(_backends->peerRequests(), _backends->peers());
        _flashes = std::make_unique<FlashMessageProvider>(*_store);
        _pending = std::make_unique<PendingPeersProvider>(_backends->peers());
        _ownUuid = QStringLiteral("cccccccc-0000-4000-8000-0000000000c3");
        test_support::waitFor(core_api::initIdentityFfi(_ownUuid));
    }
    // Takes things down from the top: the tab goes first, since it holds plain pointers to the
    // providers and a reference to the host. The short spin lets work still queued in the event
    // loop run while host and backends exist, and they go after it, before the base class ends.
    void TearDown() override {
        if (_tab) {
            if (SnackBarMessenger* m = SnackBarMessenger::of(_tab.get())) m->hideCurrent();
        }
        _tab.reset();
        test_support::spinFor(std::chrono::milliseconds(20));
        _hubProvider.reset();
        _host.reset();
        _backends.reset();
        NativeApiTest::TearDown();
        // A new storage, so that what this test kept there does not reach the next one.
        AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
    }

    // A call on this library's own server.
    json own(const char* method, const QString& path, const QJsonObject& body = {}) {
        HttpRequest r;
        r.method = method;
        r.path = path;
        // An empty object counts as no body, so a call that leaves the argument out sends none.
        if (!body.isEmpty()) r.jsonBody = body;
        // Every status counts as a reply, so a refused call also comes back with its body.
        r.acceptStatus = [](int) { return true; };
        const HttpResponse reply = test_support::waitFor(ApiService::sendToLocalServer(r));
        // Goes from Qt's value through JSON text to the other JSON type, so that replies of both
        // libraries can be handled alike. A reply without a body gives null.
        return reply.body ? json::parse(QJsonDocument::fromVariant(reply.body->toVariant()).toJson().toStdString(), nullptr, false) : json();
    }
    QString ownUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

    // The host is created first because the tab takes a reference to it, and it learns of the tab
    // right after, so that its loads can rebuild it. The tab is shown at a fixed size before the
    // load, which gives the mouse helpers real geometry to aim at. On return the first load is
    // done.
    RequestsTab& open(loans_rules::RequestsSubTabs tabs, QSize size = QSize(560, 720)) {
        _host = std::make_unique<RequestsTestHost>(*_backends, _hubProvider.get());
        RequestsTabDeps deps;
        deps.peers = _peers.get();
        deps.lending = &_backends->lending();
        deps.hub = _hubProvider.get();
        deps.flashes = _flashes.get();
        deps.pendingPeers = _pending.get();
        deps.navigator = &_navigator;
        deps.translate = test_support::english();
        deps.now = [] { return QDateTime::currentDateTime(); };
        _tab = std::make_unique<RequestsTab>(tabs, std::nullopt, std::move(deps), *_host);
        _host->tab = _tab.get();
        for (auto* list : _tab->findChildren<RequestCardListView*>()) test_support::checkModel(list->model());
        _tab->resize(size);
        _tab->show();
        loadAndWait();
        return *_tab;
    }
    void loadAndWait() {
        const int before = _host->loads;
        _host->fullLoad();
        ASSERT_TRUE(spinUntil([&] { return _host->loads > before; }));
    }
    // Runs `action`, then waits for the tab's action and the load after it.
    void andWaitForAction(const std::function<void()>& action) {
        // The connection is made before the action runs, so a signal sent during the action itself
        // is counted as well. It is cut afterwards because the lambda refers to the local counter.
        // The extra load makes the cards show what the core now holds, not just what the tab
        // changed by itself.
        int finished = 0;
        const auto c = QObject::connect(_tab.get(), &RequestsTab::actionFinished, [&finished] { ++finished; });
        action();
        ASSERT_TRUE(spinUntil([&] { return finished > 0; }));
        QObject::disconnect(c);
        loadAndWait();
    }
    // Waits for a visible bottom sheet and clicks its row by object name. It is static, like
    // answer(), so that lambdas without captures can call it.
    static void chooseInSheet(const char* row) {
        ModalBottomSheet* sheet = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (QWidget* w : QApplication::allWidgets())
                if ((sheet = qobject_cast<ModalBottomSheet*>(w)) && sheet->isVisible()) return true;
            return false;
        }));
        auto* b = sheet->findChild<QPushButton*>(QLatin1String(row));
        ASSERT_NE(b, nullptr) << row;
        b->click();
    }
    // Looks at the present moment and does not wait. An empty list means that no sheet is visible,
    // which the tests use to show that a key or click opened none. The names keep the order of the
    // sheet's buttons, and comparisons depend on it.
    static QStringList sheetRows() {
        QStringList rows;
        for (QWidget* w : QApplication::allWidgets()) {
            auto* sheet = qobject_cast<ModalBottomSheet*>(w);
            if (!sheet || !sheet->isVisible()) continue;
            for (QPushButton* b : sheet->findChildren<QPushButton*>()) rows << b->objectName();
        }
        return rows;
    }
    // Waits for the confirmation dialog, which is looked for among the top-level windows, and
    // presses the button with that object name: "dialogConfirm" or "dialogCancel".
    static void answer(const char* button) {
        QWidget* dialog = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("loansConfirmDialog") && w->isVisible()) dialog = w;
            return dialog != nullptr;
        }));
        dialog->findChild<QPushButton*>(QLatin1String(button))->click();
    }
    // The row of the card with that title in "received" (incoming) or "sent"; -1 when none.
    int row(bool incoming, const QString& title) const {
        // A missing list is treated like an empty one. The title has to match exactly, and the
        // first match wins.
        const RequestCardListView* list = _tab->requestList(incoming);
        if (!list) return -1;
        for (int i = 0; i < list->cardModel()->rowCount(); ++i)
            if (list->cardModel()->row(i).content.title == title) return i;
        return -1;
    }
    // Returns a copy of the content, so it stays valid when a later load rebuilds the cards.
    std::optional<RequestCardContent> card(bool incoming, const QString& title) const {
        const int at = row(incoming, title);
        if (at < 0) return std::nullopt;
        return _tab->requestList(incoming)->cardModel()->row(at).content;
    }
    // The card made current and a key pressed on it, as the keyboard does.
    void press(bool incoming, const QString& title, Qt::Key key) const {
        // Looks the row up anew each time, since rows shift when cards are removed. The key goes
        // to the list, which applies it to the part of the current card that has the focus.
        const int at = row(incoming, title);
        ASSERT_GE(at, 0) << title.toStdString();
        RequestCardListView* list = _tab->requestList(incoming);
        list->setFocus(Qt::TabFocusReason);
        list->setCurrentIndex(list->cardModel()->index(at));
        QTest::keyClick(list, key);
    }
    void tap(bool incoming, const QString& title) const { press(incoming, title, Qt::Key_Return); }
    // The Delete key is the keyboard's way to the same question that a swipe raises; drag() makes
    // the real mouse movement.
    void swipe(bool incoming, const QString& title) const { press(incoming, title, Qt::Key_Delete); }
    // A click on a card's cover, as the mouse does.
    void click(bool incoming, const QString& title) const {
        const int at = row(incoming, title);
        ASSERT_GE(at, 0) << title.toStdString();
        RequestCardListView* list = _tab->requestList(incoming);
        // Scrolled into view first, because partsOf() is read in the viewport's coordinates and
        // the click is sent to the viewport. The rectangle has to be taken after scrolling.
        list->scrollTo(list->cardModel()->index(at));
        const QRect card = list->partsOf(at).card;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.topLeft() + QPoint(30, 30));
    }
    // The card dragged towards its start side past the threshold.
    void drag(bool incoming, const QString& title) const {
        const int at = row(incoming, title);
        ASSERT_GE(at, 0) << title.toStdString();
        RequestCardListView* list = _tab->requestList(incoming);
        list->scrollTo(list->cardModel()->index(at));
        const QRect card = list->partsOf(at).card;
        // Starts 20 pixels inside the right edge and moves left in steps of 20 until just over
        // half the width. For a card 500 wide the limit is 500 / 2 + 40 = 290: the moves run from
        // 20 to 280, and the release comes at 290.
        const QPoint from(card.right() - 20, card.center().y());
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
        for (int dx = 20; dx <= card.width() / 2 + 40; dx += 20) QTest::mouseMove(list->viewport(), from - QPoint(dx, 0));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, from - QPoint(card.width() / 2 + 40, 0));
    }
    bool swipedAway(bool incoming, const QString& title) const {
        const int at = row(incoming, title);
        // Also false when there is no such card, so a test that waits for a card to come back has
        // to check separately that it still exists.
        return at >= 0 && _tab->requestList(incoming)->swipedAway(at);
    }
    // No list counts as zero, since the tab then shows its empty state in that place.
    int connectionCount() const { return _tab->connectionList() ? _tab->connectionList()->cardModel()->rowCount() : 0; }
    void clickConnection(int at, bool accept) const {
        RequestCardListView* list = _tab->connectionList();
        ASSERT_NE(list, nullptr);
        const RequestCardDelegate::Parts parts = list->partsOf(at);
        // Aims at the middle of the button as the list lays it out for that row; the row is the
        // position in the list, not the peer's id.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, (accept ? parts.accept : parts.reject).center());
    }
    SnackBar* snack() const { return SnackBarMessenger::of(_tab.get())->current(); }

    QTemporaryDir _prefsDir;
    std::unique_ptr<IniPreferencesStore> _store;
    std::unique_ptr<PeerRequestsService> _peers;
    std::unique_ptr<Backends> _backends;
    std::unique_ptr<FlashMessageProvider> _flashes;
    std::unique_ptr<PendingPeersProvider> _pending;
    // Stays null unless a test creates it, and the tab then works without a hub.
    std::unique_ptr<HubDirectoryProvider> _hubProvider;
    std::unique_ptr<RequestsTestHost> _host;
    std::unique_ptr<RequestsTab> _tab;
    test_support::RecordingNavigator _navigator{QStringLiteral("/requests")};
    AuthService _auth;
    QString _ownUuid;
};

// Shows the three sub-tabs, which the tests address by index: 0 received, 1 sent, 2 connections.
const loans_rules::RequestsSubTabs kAllRequestTabs{true, true, true};

// Follows three requests through their states and compares both libraries after each step. Emma
// goes from pending to accepted to returned and is then deleted here, Ulysses is rejected and
// cleaned away, and Dune, which this library asked for, is cancelled.
TEST_F(RequestsTabTest, BorrowRequestsBetweenTwoLibrariesChangeBothSides) {
    RequestsPeerLibrary bob;
    // Each library records the other as a connected peer with its keys, as a handshake on the network does.
    const json bobConfig = bob.send("GET", "/api/config");
    const json ownConfig = own("GET", QStringLiteral("/api/config"));
    // A key that is missing or not a string becomes an empty string instead of an exception.
    const auto keyOf = [](const json& config, const char* key) {
        const auto it = config.find(key);
        return it != config.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    own("POST", QStringLiteral("/api/peers/connect"),
        {{"name", "Bob's books"}, {"url", QString::fromStdString(bob.url())}, {"library_uuid", RequestsPeerLibrary::kUuid},
         {"ed25519_public_key", QString::fromStdString(keyOf(bobConfig, "ed25519_public_key"))},
         {"x25519_public_key", QString::fromStdString(keyOf(bobConfig, "x25519_public_key"))}});
    bob.send("POST", "/api/peers/connect", json{{"name", "Clara's books"}, {"url", ownUrl().toStdString()}, {"library_uuid", _ownUuid.toStdString()},
                                               {"ed25519_public_key", keyOf(ownConfig, "ed25519_public_key")},
                                               {"x25519_public_key", keyOf(ownConfig, "x25519_public_key")}});
    bob.send("POST", "/api/books", json{{"title", "Dune"}, {"isbn", kRequestsDune}, {"owned", true}});
    // The other library asks by ISBN alone, without a title. These entries hold the titles "Emma"
    // and "Ulysses" by which the cards are looked up below.
    own("POST", QStringLiteral("/api/books"), {{"title", "Emma"}, {"isbn", kRequestsEmma}, {"owned", true}});
    own("POST", QStringLiteral("/api/books"), {{"title", "Ulysses"}, {"isbn", kRequestsUlysses}, {"owned", true}});
    // This library asks for Dune; the other asks for Emma and Ulysses.
    own("POST", QStringLiteral("/api/peers/request_by_url"),
        {{"peer_url", QString::fromStdString(bob.url())}, {"book_isbn", kRequestsDune}, {"book_title", "Dune"}});
    for (const char* isbn : {kRequestsEmma, kRequestsUlysses})
        bob.send("POST", "/api/peers/request_by_url", json{{"peer_url", ownUrl().toStdString()}, {"book_isbn", isbn}});
    // Checks before opening the tab that the requests took hold: Dune has reached the lender's
    // received list, and Emma is kept among the asker's sent ones.
    EXPECT_EQ(bob.statusOf("incoming", kRequestsDune), "pending");
    EXPECT_EQ(bob.statusOf("outgoing", kRequestsEmma), "pending");

    RequestsTab& tab = open(kAllRequestTabs);
    // Two received are Emma and Ulysses, one sent is Dune. The peer already connected is not
    // waiting for an answer, so connections stay at 0.
    EXPECT_EQ(tab.subTabs()->tabText(0), QStringLiteral("Received (2)"));
    EXPECT_EQ(tab.subTabs()->tabText(1), QStringLiteral("Sent (1)"));
    EXPECT_EQ(tab.subTabs()->tabText(2), QStringLiteral("Connections (0)"));
    ASSERT_TRUE(card(true, QStringLiteral("Emma")));
    ASSERT_TRUE(card(false, QStringLiteral("Dune")));
    EXPECT_EQ(card(true, QStringLiteral("Emma"))->statusLabel, test_support::english()(QStringLiteral("status_pending")));
    // The subtitle has to be a link here, because the step with the Tab key further down moves to
    // it.
    EXPECT_TRUE(card(false, QStringLiteral("Dune"))->subtitleLinks);
    // What assistive technologies read of a card: its title, then its state.
    {
        const RequestCardListView* list = tab.requestList(true);
        const QModelIndex emma = list->cardModel()->index(row(true, QStringLiteral("Emma")));
        EXPECT_EQ(emma.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Emma"));
        EXPECT_EQ(emma.data(Qt::AccessibleDescriptionRole).toString(), test_support::english()(QStringLiteral("status_pending")));
    }
    EXPECT_NE(tab.emptyState(QStringLiteral("connections")), nullptr);
    for (const bool light : {true, false}) {
        applyThemeData(*qApp, buildThemeData(light ? QStringLiteral("default") : QStringLiteral("dark"), QColor()));
        const QString style = light ? QStringLiteral("light") : QStringLiteral("dark");
        tab.subTabs()->setCurrentIndex(0);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(tab, QStringLiteral("requests_received_") + style)));
        tab.subTabs()->setCurrentIndex(1);
        test_support::saveScreenshot(tab, QStringLiteral("requests_sent_") + style);
        tab.subTabs()->setCurrentIndex(2);
        test_support::saveScreenshot(tab, QStringLiteral("requests_connections_empty_") + style);
        tab.resize(360, 640);
        tab.subTabs()->setCurrentIndex(0);
        test_support::saveScreenshot(tab, QStringLiteral("requests_received_narrow_") + style);
        // Back to the size open() gave, as the narrow one is meant for a single picture.
        tab.resize(560, 720);
    }
    // The theme applies to the whole application and the loop ends on the dark one, so the default
    // is put back. The received list is brought to the front for the clicks that follow.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor()));
    tab.subTabs()->setCurrentIndex(0);

    // Approve: green at once with the busy mark, a double tap sends nothing more, then accepted on both.
    click(true, QStringLiteral("Emma"));
    EXPECT_EQ(sheetRows(), (QStringList{"sheetViewBook", "sheetApprove", "sheetReject", "sheetDelete"}));
    andWaitForAction([&] {
        chooseInSheet("sheetApprove");
        // Read straight after the click with no wait between, so this is what the tab shows before
        // the core's answer is in: already accepted, and marked busy.
        const std::optional<RequestCardContent> busy = card(true, QStringLiteral("Emma"));
        ASSERT_TRUE(busy);
        EXPECT_TRUE(busy->busy);
        EXPECT_EQ(busy->status, QStringLiteral("accepted"));
        tap(true, QStringLiteral("Emma"));
        click(true, QStringLiteral("Emma"));
        // No sheet is visible: the first one has closed, and neither the key nor the click opened
        // another on the busy card.
        EXPECT_EQ(sheetRows(), QStringList());
    });
    EXPECT_EQ(card(true, QStringLiteral("Emma"))->status, QStringLiteral("accepted"));
    // Read from the asking library's own list, so the answer has travelled there and was not just
    // noted here.
    EXPECT_EQ(bob.statusOf("outgoing", kRequestsEmma), "accepted");

    // Reject.
    tap(true, QStringLiteral("Ulysses"));
    andWaitForAction([] { chooseInSheet("sheetReject"); });
    EXPECT_EQ(card(true, QStringLiteral("Ulysses"))->status, QStringLiteral("rejected"));
    EXPECT_EQ(bob.statusOf("outgoing", kRequestsUlysses), "rejected");

    // Cancel the request sent: gone from this library's list.
    tab.subTabs()->setCurrentIndex(1);
    // Tab goes from the card to its peer's link, which opens that peer's catalogue.
    {
        // Checks that one card has two stops for the keyboard and that Return acts on the focused
        // one: on the link it opens the peer and no sheet. Shift+Tab then returns to the card, so
        // that the next Return opens its sheet.
        RequestCardListView* sent = tab.requestList(false);
        sent->setFocus(Qt::TabFocusReason);
        sent->setCurrentIndex(sent->cardModel()->index(row(false, QStringLiteral("Dune"))));
        EXPECT_EQ(sent->focusedPart(), RequestCardListView::Part::Card);
        QTest::keyClick(sent, Qt::Key_Tab);
        EXPECT_EQ(sent->focusedPart(), RequestCardListView::Part::Link);
        QTest::keyClick(sent, Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
        EXPECT_TRUE(_navigator.pushed.last().startsWith(QStringLiteral("/peers/"))) << _navigator.pushed.last().toStdString();
        EXPECT_EQ(sheetRows(), QStringList());
        QTest::keyClick(sent, Qt::Key_Backtab);
        EXPECT_EQ(sent->focusedPart(), RequestCardListView::Part::Card);
    }
    tap(false, QStringLiteral("Dune"));
    EXPECT_EQ(sheetRows(), (QStringList{"sheetCancel", "sheetDelete"}));
    andWaitForAction([] { chooseInSheet("sheetCancel"); });
    EXPECT_NE(tab.emptyState(QStringLiteral("sent")), nullptr);
    EXPECT_TRUE(_host->requestLists().outgoing.isEmpty());
    // The lender keeps the request as cancelled, although it has disappeared from the sent list
    // here.
    EXPECT_EQ(bob.statusOf("incoming", kRequestsDune), "cancelled");

    // The lent Emma ends with the book back, not with a deletion: marked returned, both close.
    tab.subTabs()->setCurrentIndex(0);
    tap(true, QStringLiteral("Emma"));
    // An accepted request offers neither rejecting nor deleting, so marking it returned is the way
    // to close it.
    EXPECT_EQ(sheetRows(), (QStringList{"sheetViewBook", "sheetMarkReturned"}));
    test_support::saveScreenshot(*tab.window(), QStringLiteral("requests_accepted_sheet"));
    andWaitForAction([] { chooseInSheet("sheetMarkReturned"); });
    EXPECT_EQ(card(true, QStringLiteral("Emma"))->status, QStringLiteral("returned"));
    EXPECT_EQ(bob.statusOf("outgoing", kRequestsEmma), "returned");

    // Delete a closed request by swiping: asked first, kept on "cancel". (A load ending would put
    // the card back in place before the picture.)
    ASSERT_TRUE(spinUntil([&] { return _host->inFlight == 0; }));
    drag(true, QStringLiteral("Emma"));
    EXPECT_TRUE(swipedAway(true, QStringLiteral("Emma")));
    test_support::saveScreenshot(tab, QStringLiteral("requests_received_swiped"));
    answer("dialogCancel");
    // The card slides back after the answer, so its return is waited for. The check after it makes
    // sure it is there at all, as swipedAway() is also false for a missing card.
    ASSERT_TRUE(spinUntil([&] { return !swipedAway(true, QStringLiteral("Emma")); }));
    ASSERT_TRUE(card(true, QStringLiteral("Emma")));
    swipe(true, QStringLiteral("Emma"));
    andWaitForAction([] { answer("dialogConfirm"); });
    EXPECT_FALSE(card(true, QStringLiteral("Emma")));
    // The deletion stays on this side: the other library still has its request, closed as
    // returned.
    EXPECT_EQ(bob.statusOf("outgoing", kRequestsEmma), "returned");

    // Clean the closed ones left: the rejected Ulysses.
    ASSERT_NE(tab.cleanButton(true), nullptr);
    // The dialog appears after the button is pressed, so both steps belong to the one action that
    // is waited for.
    andWaitForAction([&] {
        tab.cleanButton(true)->click();
        answer("dialogConfirm");
    });
    EXPECT_NE(tab.emptyState(QStringLiteral("received")), nullptr);
    EXPECT_EQ(bob.statusOf("outgoing", kRequestsUlysses), "rejected");
}

// The other library is no core here, just a node at the hub: calls with its token play its part,
// as borrower first and as lender later. Each step is checked on the tab's card and in the hub's
// own lists.
TEST_F(RequestsTabTest, HubBorrowRequestsRoundTrip) {
    RequestsHub hubServer;
    // Set before the provider is created and the library registers, so that both work against the
    // hub of this test.
    test_support::waitFor(core_api::setHubUrlFfi(hubServer.url()));
    test_support::core().markInitialized();
    _hubProvider = std::make_unique<HubDirectoryProvider>(HubDirectoryBackends::of(*_backends), _auth, _store.get());
    corewire::CoreRegisterParams me;
    me.nodeId = _ownUuid.toStdString();
    me.displayName = "Clara's library";
    me.isListed = true;
    me.acceptFrom = "everyone";
    me.allowBorrowing = true;
    ASSERT_TRUE(test_support::waitFor(_hubProvider->registration().registerLibrary(me)));
    const std::string other = "dddddddd-0000-4000-8000-0000000000d4";
    const std::string token = hubServer.registerNode(other);
    ASSERT_FALSE(token.empty());
    // The other library asks this one for Emma through the hub.
    const auto asked = hubServer.call(token, "POST", "/directory/v1/borrow-requests",
                                      json{{"lender_node_id", me.nodeId}, {"isbn", kRequestsEmma}, {"book_title", ""}});
    ASSERT_EQ(asked.first, 201) << asked.second.dump();
    RequestsTab& tab = open(kAllRequestTabs);
    // This card is found by its ISBN, which stands in the place of the title.
    const std::optional<RequestCardContent> incoming = card(true, QString::fromLatin1(kRequestsEmma));
    ASSERT_TRUE(incoming);
    EXPECT_TRUE(incoming->viaHub);
    EXPECT_EQ(incoming->subtitleName, QStringLiteral("Hubert's shelf"));
    test_support::saveScreenshot(tab, QStringLiteral("requests_received_hub"));
    tap(true, QString::fromLatin1(kRequestsEmma));
    // Unlike the sheet of a request between connected peers, this one has no row for viewing the
    // book.
    EXPECT_EQ(sheetRows(), (QStringList{"sheetApprove", "sheetReject", "sheetDelete"}));
    andWaitForAction([] { chooseInSheet("sheetApprove"); });
    // Asks the hub anew at every use, so each check sees its current state and not an earlier
    // copy.
    const auto outgoingThere = [&] { return hubServer.call(token, "GET", "/directory/v1/borrow-requests/outgoing").second["requests"]; };
    EXPECT_EQ(outgoingThere()[0]["status"], "accepted");
    EXPECT_EQ(card(true, QString::fromLatin1(kRequestsEmma))->status, QStringLiteral("accepted"));
    // A closed one swiped away is hidden here only.
    drag(true, QString::fromLatin1(kRequestsEmma));
    andWaitForAction([] { answer("dialogConfirm"); });
    EXPECT_FALSE(card(true, QString::fromLatin1(kRequestsEmma)));
    EXPECT_EQ(outgoingThere().size(), 1u);

    // This library asks the other; withdrawing it removes it at the hub.
    test_support::waitFor(_backends->hubDirectory().hubDirectoryCreateBorrowRequest(QString::fromStdString(other), QString::fromLatin1(kRequestsDune),
                                                                   QStringLiteral("Dune")));
    loadAndWait();
    tab.subTabs()->setCurrentIndex(1);
    ASSERT_TRUE(card(false, QStringLiteral("Dune")));
    swipe(false, QStringLiteral("Dune"));
    andWaitForAction([] { answer("dialogConfirm"); });
    EXPECT_FALSE(card(false, QStringLiteral("Dune")));
    EXPECT_TRUE(hubServer.call(token, "GET", "/directory/v1/borrow-requests/incoming").second["requests"].empty());

    // One the lender answered meanwhile cannot be withdrawn: the error, the request kept, and
    // hiding it is the user's choice.
    const corewire::CoreHubBorrowRequest sent = test_support::waitFor(_backends->hubDirectory().hubDirectoryCreateBorrowRequest(
        QString::fromStdString(other), QString::fromLatin1(kRequestsUlysses), QStringLiteral("Ulysses")));
    // The load has to come before the lender accepts: the tab then still holds the request as
    // pending and tries to withdraw it, while the hub has it accepted already. Swapping the two
    // steps would test another case.
    loadAndWait();
    ASSERT_EQ(hubServer.call(token, "POST", "/directory/v1/borrow-requests/" + std::to_string(sent.id) + "/resolve",
                             json{{"action", "accept"}}).first, 200);
    tap(false, QStringLiteral("Ulysses"));
    andWaitForAction([] { chooseInSheet("sheetDelete"); });
    ASSERT_NE(snack(), nullptr);
    EXPECT_FALSE(snack()->message().isEmpty());
    ASSERT_TRUE(_hubProvider->lastError().has_value());
    EXPECT_EQ(snack()->message(), *_hubProvider->lastError());
    // The one left is Ulysses, since Dune was withdrawn above; the failed attempt has not removed
    // it.
    EXPECT_EQ(_hubProvider->requests().outgoingHubRequests().size(), 1);
    _hubProvider->requests().dismissHubRequest(sent.id);
    // Dismissing goes straight to the provider and not through an action of the tab, so the cards
    // have to be rebuilt by hand.
    _tab->rebuild();
    EXPECT_FALSE(card(false, QStringLiteral("Ulysses")));
}

// With validation off a stranger that came without an invitation of this library still waits:
// the connections list shows while it does, and accepting it there connects it.
TEST_F(RequestsTabTest, AStrangerWaitsForAnAnswerWithValidationOff) {
    // Asked as another library asks: no owner's secret, no invitation.
    httplib::Client stranger("127.0.0.1", _port);
    // A bare client without the owner's token, where own() would call as the owner of this
    // library.
    const auto asked = stranger.Post("/api/peers/incoming", R"({"name": "Cid's shelf", "url": ""})", "application/json");
    ASSERT_TRUE(asked);
    ASSERT_EQ(json::parse(asked->body, nullptr, false).value("status", ""), "pending") << asked->body;
    RequestsTab& tab = open(loans_rules::RequestsSubTabs{.lendingEnabled = true, .borrowingEnabled = true,
                                                         .pendingConnections = true});
    ASSERT_EQ(connectionCount(), 1);
    EXPECT_EQ(tab.subTabs()->tabText(2), QStringLiteral("Connections (1)"));
    tab.subTabs()->setCurrentIndex(2);
    test_support::saveScreenshot(tab, QStringLiteral("requests_connections_validation_off"));
    andWaitForAction([&] { clickConnection(0, true); });
    // The provider that counts waiting peers is updated separately from the tab's list, so its
    // value is waited for.
    ASSERT_TRUE(spinUntil([&] { return _pending->count() == 0; }));
    const QList<Peer> peers = test_support::waitFor(_backends->peers().getPeers());
    ASSERT_EQ(peers.size(), 1);
    EXPECT_EQ(peers[0].status.value_or(QString()), QStringLiteral("accepted"));
}

TEST_F(RequestsTabTest, ConnectionRequestsAreAcceptedAndRejected) {
    // Turns validation on, the setting the test above leaves alone.
    own("PUT", QStringLiteral("/api/profile"), {{"enabled_modules", QJsonArray{"connection_validation"}}});
    int port = 9;
    for (const char* name : {"Ada's shelf", "Bea's shelf"}) {
        // Each peer gets an address of its own through the growing port: Ada 9, Bea 10.
        own("POST", QStringLiteral("/api/peers/incoming"),
            {{"name", name}, {"url", QStringLiteral("http://127.0.0.1:%1").arg(port++)}, {"relay_url", "http://127.0.0.1:9"}, {"mailbox_id", ""}});
    }
    RequestsTab& tab = open(kAllRequestTabs);
    ASSERT_EQ(connectionCount(), 2);
    EXPECT_EQ(tab.subTabs()->tabText(2), QStringLiteral("Connections (2)"));
    // A copy, so the two entries stay readable after later loads have replaced the host's list.
    // The ids below count on the peers being listed in the order they were sent, Ada first.
    const QJsonArray pending = _host->requestLists().pendingPeers;
    const int ada = pending[0][QStringLiteral("id")].toInt();
    const int bea = pending[1][QStringLiteral("id")].toInt();
    // The banners the pending requests raised.
    for (int i : {0, 1}) _flashes->addEphemeralPeer(FlashMessageProvider::peerFlashFromJson(pending[i].toObject()), false);
    ASSERT_EQ(_flashes->allEphemeralFlashes().size(), 2);
    tab.subTabs()->setCurrentIndex(2);
    test_support::saveScreenshot(tab, QStringLiteral("requests_connections_light"));

    // Row 0 is Ada. Accepting her has to leave Bea alone in three places: the count of waiting
    // peers, the cards and the banners.
    andWaitForAction([&] { clickConnection(0, true); });
    ASSERT_TRUE(spinUntil([&] { return _pending->count() == 1; }));
    ASSERT_EQ(connectionCount(), 1);
    // Not registered at the hub: no new banner, the pending one of that peer gone.
    ASSERT_EQ(_flashes->allEphemeralFlashes().size(), 1);
    EXPECT_EQ(_flashes->allEphemeralFlashes()[0].id, bea);
    QString adaStatus;
    const QList<Peer> peers = test_support::waitFor(_backends->peers().getPeers());
    // Looked up by id, as the list may hold Bea as well.
    for (const Peer& p : peers)
        if (p.id == ada) adaStatus = p.status.value_or(QString());
    EXPECT_EQ(adaStatus, QStringLiteral("accepted"));

    // By the keyboard: Tab from the accept button to the reject button, then Enter.
    andWaitForAction([&] {
        // Fetched again after the first answer. Bea is the one card left, and the focus enters it
        // on its accept button.
        RequestCardListView* list = tab.connectionList();
        list->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(list->focusedPart(), RequestCardListView::Part::Accept);
        QTest::keyClick(list, Qt::Key_Tab);
        EXPECT_EQ(list->focusedPart(), RequestCardListView::Part::Reject);
        QTest::keyClick(list, Qt::Key_Return);
    });
    // With the last request answered, its banner is gone and the empty state takes the place of
    // the list.
    EXPECT_TRUE(_flashes->allEphemeralFlashes().isEmpty());
    EXPECT_NE(tab.emptyState(QStringLiteral("connections")), nullptr);

    // A peer that is gone: the core refuses, and nothing is announced.
    _flashes->addEphemeralPeer(EphemeralPeerFlash{.id = 999, .name = QStringLiteral("Gone"), .isPending = true}, false);
    // Called directly, as a peer that does not exist has no card to click. The tab reports the end
    // of the action for a refused one too, otherwise this wait would run out.
    andWaitForAction([&] { zone::spawn(tab.acceptConnection(QJsonObject{{"id", 999}, {"name", "Gone"}})); });
    ASSERT_NE(snack(), nullptr);
    EXPECT_EQ(_flashes->allEphemeralFlashes().size(), 1);
    EXPECT_TRUE(_flashes->allEphemeralFlashes()[0].isPending);
}

}  // namespace
