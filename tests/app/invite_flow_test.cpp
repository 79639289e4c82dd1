// Invitations between two real libraries: two stand-in cores in this process on their own
// databases and loopback ports, their relay mailboxes at a real shelvio-hub process. Library A
// makes an invitation; B opens its link, or scans its code from a picture; both end up knowing
// each other with their keys, and B fetches A's catalogue through the relay. One's own
// invitation connects to nobody. Also: the screens as drawn, and a link handed to a running
// application through the single-instance channel.

#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/ops/ops.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <memory>

#include "api_family_test_support.h"
#include "backends/backends.h"
#include "catalog_backends.h"
#include "screens/invite/invite_module.h"
#include "backends/http_peer_sync_backend.h"
#include "backends/http_peers_backend.h"
#include "backends/http_relay_backend.h"
#include "backends/hub_directory_backend.h"
#include "backends/native_hub_directory_backend.h"
#include "backends/native_peers_backend.h"
#include "backends/native_relay_backend.h"
#include "backends/native_peer_catalogue_backend.h"
#include "backends/http_peer_catalogue_backend.h"
#include "fake_http_server.h"
#include "platform/http_client.h"
#include "platform/lan_address.h"
#include "platform/network_environment.h"
#include "platform/url_opener.h"
#include "platform/preferences_store.h"
#include "platform/qr_decode.h"
#include "state/flash_message_provider.h"
#include "screens/invite/invite_acceptance_screen.h"
#include "screens/invite/invite_connect.h"
#include "screens/invite/invite_prefetch.h"
#include "screens/invite/invite_screen.h"
#include "screens/invite/invite_screen_parts.h"
#include "screens/invite/invite_share_direct.h"
#include "screens/scanner/scan_qr_screen.h"
#include "navigation/deep_link.h"
#include "services/api_service.h"
#include "services/invite_payload.h"
#include "services/relay_poller.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/key_translations.h"
#include "support/log_capture.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "support/test_core.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/controls/image_file_picker.h"
#include "widgets/controls/message_share.h"
#include "widgets/messages/app_snack_bar.h"
#include "hub_process.h"
#include "other_library.h"

namespace {

using namespace std::chrono_literals;
using api_test::allOps;
using api_test::objectOf;

// Sends one request to a core with its owner's secret and waits for the answer. Every status is
// accepted, so a refusal comes back as a response whose code the test can check. The wait of 70 s
// is longer than the 60 s given to the client, which leaves the client time to report its own
// failure first.
HttpResponse call(int port, const char* method, const QString& path, std::optional<QJsonValue> body, const QByteArray& secret) {
    HttpClient client(HttpClient::Options{QStringLiteral("http://127.0.0.1:%1").arg(port), 5s, 60s});
    HttpRequest r;
    r.setHeader("Authorization", "Bearer " + secret);
    r.method = method;
    r.path = path;
    r.jsonBody = std::move(body);
    r.acceptStatus = [](int) { return true; };
    return test_support::waitFor(client.send(r), 70s);
}

// The secret is taken by value because this is a coroutine: it goes on after the caller's
// expression has ended, and a reference to a temporary key would then point nowhere. A reply
// without a body, or with one that is no object, gives an empty object.
QCoro::Task<QJsonObject> configOf(int port, QByteArray secret) {
    HttpClient client(HttpClient::Options{QStringLiteral("http://127.0.0.1:%1").arg(port), 5s, 10s});
    HttpRequest r;
    r.setHeader("Authorization", "Bearer " + secret);
    r.path = QStringLiteral("/api/config");
    const HttpResponse reply = co_await client.send(std::move(r));
    co_return reply.body ? reply.body->toObject() : QJsonObject();
}

// A library: a core on its own database, served on 127.0.0.1.
class Library final {
public:
    // The identity and the name are written before the server starts, so the first request already
    // sees the final configuration. The UUID is given by the caller, which makes the two libraries
    // certain to differ.
    Library(QString name, QString uuid) : _name(std::move(name)) {
        _rt = std::make_unique<core::Runtime>(allOps(), 2);
        auto db = _rt->openDatabase(_dir.filePath(QStringLiteral("library.sqlite")).toStdString());
        core::DbSession s = db->session();
        core::identity::initIdentity(s, db->path(), uuid.toStdString());
        core::meta::write(s, "library_name", _name.toStdString());
        // The address has to be set before start(). Port 0 lets the system choose a free port, so
        // two libraries can run side by side; the port actually taken is kept for the callers.
        _rt->httpServer().setBindHost("127.0.0.1");
        _port = _rt->httpServer().start(0);
    }
    // The runtime is shut down while the members still exist. _rt is declared after _dir and is
    // therefore destroyed before it, so the database is let go before its directory is removed.
    ~Library() { _rt->shutdown(); }

    int port() const { return _port; }
    const QString& name() const { return _name; }
    QByteArray secret() const { return QByteArray::fromStdString(_rt->httpServer().ownerSecret()); }
    HttpResponse send(const char* method, const QString& path, std::optional<QJsonValue> body = std::nullopt) const {
        return call(_port, method, path, std::move(body), secret());
    }
    QJsonObject config() const { return objectOf(send("GET", QStringLiteral("/api/config"))); }
    QJsonArray peers() const { return objectOf(send("GET", QStringLiteral("/api/peers"))).value(QStringLiteral("data")).toArray(); }
    // The loader holds copies of the port and the secret and not a pointer to the library. The
    // inner function is no coroutine itself: it passes both on to configOf, which keeps its own
    // copies while it waits.
    invite_payload::ConfigLoader configLoader() const {
        const int port = _port;
        const QByteArray key = secret();
        return [port, key] { return configOf(port, key); };
    }

private:
    QString _name;
    QTemporaryDir _dir;
    std::unique_ptr<core::Runtime> _rt;
    int _port = 0;
};

using test_support::HubProcess;

using FixedLan = test_support::LoopbackLan;

// No Wi-Fi: the invitation takes the address of the interface scan (loopback here).
class NoWifi final : public NetworkEnvironment {
public:
    QList<LanInterface> ipv4Interfaces() override { return {}; }
    std::optional<QString> wifiIp() override { return std::nullopt; }
    QList<NetworkConnectionKind> connectionKinds() override { return {}; }
    QString hostName() override { return QStringLiteral("test-host"); }
};

// Answers the choice of a picture with the path the test has set by then, or with nothing when
// none is set. The test shares the object with the screen, so it can set the path after the screen
// is made.
class FixedPicker final : public ImageFilePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage(QWidget*) override { co_return path; }
    std::optional<QString> path;
};

// Notes each message and anchor before it fails, so a share that throws is counted in messages
// like any other. The counts in the tests rely on that.
class RecordingSharer final : public MessageSharer {
public:
    QCoro::Task<> share(QWidget*, QString message, std::optional<QRectF> anchor) override {
        messages << message;
        anchors << anchor;
        if (fail) throw std::runtime_error("no share target");
        co_return;
    }
    QStringList messages;
    QList<std::optional<QRectF>> anchors;
    bool fail = false;
};

// Gives an empty string when the widget has no messenger or shows no message, so callers can
// compare without checking for null.
QString snackOf(QWidget* widget) {
    SnackBarMessenger* m = SnackBarMessenger::of(widget);
    return m && m->current() ? m->current()->message() : QString();
}

// The application under test plays library B, while A is an independent core reached over HTTP.
// Both libraries are members, so they are already running when SetUp begins, and each test starts
// with two new databases and no peers.
class InviteFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        _settings = std::make_unique<api_test::IsolatedSettings>();
        // The log is captured before the backends are made, so the later searches in it, above all
        // the one for tokens, cover what the backends write.
        _log = std::make_unique<test_support::LogCapture>();
        LanAddressProvider::setCurrent(std::make_shared<FixedLan>());
        NetworkEnvironment::setCurrent(std::make_shared<NoWifi>());
        ApiService::setHttpPort(_b.port());
        // This application is library B: its local server is B's.
        HttpClient::setLocalServerCredential(HttpClient::LocalServerCredential{[] { return ApiService::httpPort(); }, _b.secret()});
        // Both backends send through ApiService to the local server, which the lines above have
        // pointed at B. What they do therefore changes B's database and not A's.
        _peers = std::make_unique<NativePeersBackend>([](HttpRequest r) { return ApiService::sendToLocalServer(std::move(r)); });
        _relay = std::make_unique<NativeRelayBackend>([](HttpRequest r) { return ApiService::sendToLocalServer(std::move(r)); });
        _catalogues = std::make_unique<NativePeerCatalogueBackend>(
            test_support::core(),
            std::make_unique<HttpPeerCatalogueBackend>([](HttpRequest r) { return ApiService::sendToLocalServer(std::move(r)); }));
        _prefs = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _flashes = std::make_unique<FlashMessageProvider>(*_prefs);
        // The prefetcher holds references to the relay and catalogue backends, so it is made after
        // them and taken down before them. Its 300 ms step keeps the test short.
        _prefetcher = std::make_unique<InvitePrefetcher>(*_relay, *_catalogues, 300ms);
    }
    // Takes things down in the reverse order of their use: the prefetcher before the backends it
    // calls, the flash messages before the preferences they are kept in. The process-wide settings
    // are cleared last, when no backend is left to use them.
    void TearDown() override {
        _prefetcher.reset();
        _flashes.reset();
        _catalogues.reset();
        _relay.reset();
        _peers.reset();
        HttpClient::setLocalServerCredential(std::nullopt);
        NetworkEnvironment::setCurrent(nullptr);
        LanAddressProvider::setCurrent(nullptr);
        _log.reset();
        _settings.reset();
    }
    // Has each library register its own mailbox at the hub. An ASSERT in a helper leaves the
    // helper alone, not the test, so a failure here shows up again in the steps that follow.
    void setUpRelays(const QString& hub) {
        for (const Library* lib : {&_a, &_b}) {
            ASSERT_EQ(lib->send("POST", QStringLiteral("/api/peers/relay/setup"), QJsonObject{{QStringLiteral("relay_url"), hub}}).statusCode,
                      200);
        }
    }
    // Makes the invitation from the configuration the library itself serves. ASSERT cannot be used
    // in a function that returns a value, so a failure is recorded and empty data is returned
    // instead of reading an absent value.
    invite_payload::InviteLinkData invitationOf(const Library& lib, const QString& hub) {
        const std::optional<invite_payload::InviteLinkData> data =
            test_support::waitFor(invite_payload::loadInviteLink(lib.configLoader(), lib.port(), hub, lib.name()));
        EXPECT_TRUE(data);
        return data.value_or(invite_payload::InviteLinkData{});
    }
    // Builds the acceptance page as B would show it: B's configuration tells the page which
    // library it belongs to, which is how one's own invitation can be recognised. Texts appear as
    // their keys in brackets, so the checks do not depend on a language.
    std::unique_ptr<InviteAcceptanceScreen> acceptance(const QVariantMap& payload) {
        InviteAcceptanceScreen::Dependencies deps;
        deps.peers = _peers.get();
        deps.loadConfig = _b.configLoader();
        deps.flashes = _flashes.get();
        // The connected banner shows while the contact card is to be offered.
        deps.shouldInviteContactCard = [] { return true; };
        deps.prefetcher = _prefetcher.get();
        deps.navigator = &_navigator;
        deps.translate = test_support::bracketedKey;
        return std::make_unique<InviteAcceptanceScreen>(payload, std::move(deps));
    }
    // Without a camera the picture file is the way to hand over a code. This screen gets no
    // prefetcher, so connecting by a scan fetches no catalogue in these tests.
    std::unique_ptr<ScanQrScreen> scanScreen() {
        ScanQrScreen::Dependencies deps;
        deps.peers = _peers.get();
        deps.loadConfig = _b.configLoader();
        deps.flashes = _flashes.get();
        // The connected banner shows while the contact card is to be offered.
        deps.shouldInviteContactCard = [] { return true; };
        deps.navigator = &_navigator;
        deps.translate = test_support::bracketedKey;
        deps.cameraAvailable = false;
        deps.picker = _picker;
        return std::make_unique<ScanQrScreen>(std::move(deps));
    }
    // Draws the link as a QR code and saves it, so the scan goes through real decoding. The
    // counter gives each picture its own name, code1.png and then code2.png, and an earlier one is
    // not overwritten.
    QString picture(const QString& link) {
        const QString path = _dir.filePath(QStringLiteral("code%1.png").arg(++_pictures));
        EXPECT_TRUE(invite_screen_parts::qrImage(link, 200).save(path));
        return path;
    }
    // Each library holds the other with its keys.
    void expectPairedWithKeys() {
        // Compares crosswise: B's record of its peer with A's configuration, and A's record with
        // B's. Exactly one peer on each side is required first, which also shows that connecting
        // made no duplicates.
        const QJsonObject configA = _a.config();
        const QJsonObject configB = _b.config();
        const QJsonArray onB = _b.peers();
        const QJsonArray onA = _a.peers();
        ASSERT_EQ(onB.size(), 1);
        ASSERT_EQ(onA.size(), 1);
        for (const auto& [record, config] : {std::pair{onB[0].toObject(), configA}, std::pair{onA[0].toObject(), configB}}) {
            for (const char* key : {"library_uuid", "ed25519_public_key", "x25519_public_key"}) {
                // The value must not be empty: if a key were missing on both sides, the comparison
                // below would find two equal absent values and pass.
                EXPECT_FALSE(config.value(QLatin1String(key)).toString().isEmpty()) << key;
                EXPECT_EQ(record.value(QLatin1String(key)), config.value(QLatin1String(key))) << key;
            }
        }
        EXPECT_EQ(onB[0][QStringLiteral("name")], _a.name());
    }
    // Looks for each library's relay write token in every captured line. An empty token is
    // skipped, since every line contains the empty string and the check would fail for a library
    // without a relay.
    void expectNoTokenLogged() {
        for (const Library* lib : {&_a, &_b}) {
            const QString token = lib->config().value(QStringLiteral("relay_write_token")).toString();
            if (token.isEmpty()) continue;
            for (const QString& line : test_support::LogCapture::lines()) EXPECT_FALSE(line.contains(token)) << line.toStdString();
        }
    }

    QTemporaryDir _dir;
    std::unique_ptr<api_test::IsolatedSettings> _settings;
    std::unique_ptr<test_support::LogCapture> _log;
    Library _a{QStringLiteral("Alice's books"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001")};
    Library _b{QStringLiteral("Bob's books"), QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002")};
    std::unique_ptr<NativePeersBackend> _peers;
    std::unique_ptr<NativeRelayBackend> _relay;
    std::unique_ptr<NativePeerCatalogueBackend> _catalogues;
    std::unique_ptr<IniPreferencesStore> _prefs;
    std::unique_ptr<FlashMessageProvider> _flashes;
    std::unique_ptr<InvitePrefetcher> _prefetcher;
    test_support::RecordingNavigator _navigator{QStringLiteral("/invite")};
    std::shared_ptr<FixedPicker> _picker = std::make_shared<FixedPicker>();
    int _pictures = 0;
};

// A invites, B opens the link: the two libraries are paired with each other's keys, B shows
// the new peer's banner and, the invitation carrying relay credentials, fetches A's catalogue
// through the relay of the hub while A reads its mailbox.
TEST_F(InviteFlowTest, ALinkOpenedOnTheOtherLibraryPairsThemAndPrefetchesThroughTheRelay) {
    // Environment variables belong to the whole process, in which both cores run, so this one is
    // removed again at the end of the test.
    qputenv("SHELVIO_RELAY_WAIT_MS", "20000");
    HubProcess hub;
    // An empty address means that the hub did not start; nothing that follows could work without
    // it.
    ASSERT_FALSE(hub.url().isEmpty());
    setUpRelays(hub.url());
    // The three titles are the known answer for later: the prefetch must report three books and
    // B's cache must hold three.
    for (const char* t : {"Dune", "Emma", "Faust"}) {
        ASSERT_EQ(_a.send("POST", QStringLiteral("/api/books"), QJsonObject{{"title", QLatin1String(t)}, {"owned", true}}).statusCode, 201);
    }
    const invite_payload::InviteLinkData invitation = invitationOf(_a, hub.url());
    // The hub is no link service: the long link, on the relay's address.
    EXPECT_TRUE(invitation.link.startsWith(hub.url() + "/invite?d=")) << invitation.link.toStdString();
    EXPECT_TRUE(InviteScreen::reachableRemotely(invitation.payload));
    EXPECT_EQ(invitation.payload.value("u").toString(), QStringLiteral("http://127.0.0.1:%1").arg(_a.port()));

    // The link is parsed as when it is opened from outside, so the page gets what B would really
    // receive and not the payload A had in hand.
    const std::optional<QVariantMap> payload = deep_link::_parseInviteUri(QUrl(invitation.link));
    ASSERT_TRUE(payload);
    auto page = acceptance(*payload);
    page->resize(480, 720);
    page->show();
    ASSERT_NE(page->findChild<QWidget*>("inviteEncryptedBadge"), nullptr);
    ASSERT_NE(page->findChild<QWidget*>("inviteRemoteBadge"), nullptr);

    const int aPort = _a.port();
    const QByteArray aSecret = _a.secret();
    // A has no application running here, so nothing else would make it read its mailbox. This
    // poller asks it to do so every 100 ms; without it B's request for the catalogue would lie in
    // the mailbox unanswered.
    RelayPoller poller([aPort, aSecret]() -> QCoro::Task<bool> {
        HttpClient client(HttpClient::Options{QStringLiteral("http://127.0.0.1:%1").arg(aPort), 5s, 10s});
        HttpRequest poll;
        poll.method = "POST";
        poll.path = QStringLiteral("/api/relay/poll_now");
        poll.setHeader("Authorization", "Bearer " + aSecret);
        const HttpResponse r = co_await client.send(std::move(poll));
        co_return r.statusCode == 200;
    }, 100ms);
    poller.start();
    std::optional<std::pair<int, int>> fetched;
    // The handler is connected before the click, since the prefetch starts by itself once the
    // connection is made and its single report must not be missed.
    QObject::connect(_prefetcher.get(), &InvitePrefetcher::finished, _prefetcher.get(),
                     [&](int peer, int books) { fetched = std::pair{peer, books}; });

    page->findChild<QPushButton*>("inviteConnect")->click();
    // The wait ends on success or on an error, so a refused connection is reported with its text
    // at once and not as a timeout after 30 s.
    ASSERT_TRUE(test_support::spinUntil([&] { return !_navigator.gone.isEmpty() || page->error(); }, 30s));
    ASSERT_FALSE(page->error()) << page->error()->toStdString();
    EXPECT_EQ(_navigator.gone, QStringList{"/network"});
    expectPairedWithKeys();
    const int peerId = _b.peers()[0][QStringLiteral("id")].toInt();
    const QList<EphemeralPeerFlash> flashes = _flashes->allEphemeralFlashes();
    ASSERT_EQ(flashes.size(), 1);
    // Here the banner carries the peer's id in B's database. After a scan it carries a hash of the
    // address instead.
    EXPECT_EQ(flashes[0].id, peerId);
    EXPECT_EQ(flashes[0].name, _a.name());
    EXPECT_TRUE(flashes[0].hasRelayCredentials);

    // The answer has to travel through the hub and back while A polls, so this wait is much longer
    // than the one for the connection.
    ASSERT_TRUE(test_support::spinUntil([&] { return fetched.has_value(); }, 90s));
    poller.stop();
    EXPECT_EQ(*fetched, (std::pair{peerId, 3}));
    // Asks B's own server for what it has cached under the peer's address. This shows that the
    // books were stored, and not merely counted in the signal.
    const QJsonObject cached = objectOf(_b.send("POST", QStringLiteral("/api/peers/cached_books_by_url"),
                                                QJsonObject{{"url", _b.peers()[0][QStringLiteral("url")]}}));
    EXPECT_EQ(cached.value(QStringLiteral("books")).toArray().size(), 3) << QJsonDocument(cached).toJson().toStdString();
    expectNoTokenLogged();
    qunsetenv("SHELVIO_RELAY_WAIT_MS");
}

// A peer whose mailbox cannot be reached: the prefetch asks once, reads no mailbox and ends.
TEST_F(InviteFlowTest, APrefetchEndsAtAnUnreachablePeer) {
    // The peer is entered directly with an address on loopback port 9, where no library answers,
    // and without relay credentials. A missing id would be read as 0, hence the check that it is
    // greater.
    const int nobody = objectOf(_b.send("POST", QStringLiteral("/api/peers/connect"),
                                        QJsonObject{{QStringLiteral("name"), QStringLiteral("Nobody")},
                                                    {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9")}}))
                           .value(QStringLiteral("id"))
                           .toInt();
    ASSERT_GT(nobody, 0);
    std::optional<std::pair<int, int>> fetched;
    QObject::connect(_prefetcher.get(), &InvitePrefetcher::finished, _prefetcher.get(),
                     [&](int peer, int books) { fetched = std::pair{peer, books}; });
    _prefetcher->start(nobody);
    ASSERT_TRUE(test_support::spinUntil([&] { return fetched.has_value(); }, 30s));
    // The end is reported for a failure too, with 0 books, so whoever waits for the signal does
    // not wait forever.
    EXPECT_EQ(*fetched, (std::pair{nobody, 0}));
    // The log is the proof that the peer was asked a single time: one line with the 502 answer,
    // and none from polling a mailbox.
    EXPECT_EQ(test_support::LogCapture::lines().filter(QStringLiteral("502 peer_unreachable")).size(), 1);
    EXPECT_TRUE(test_support::LogCapture::lines().filter(QStringLiteral("pollRelayNow")).isEmpty());
    EXPECT_FALSE(_prefetcher->isRunning(nobody));
}

// B scans A's code from a picture: connected at once, no acceptance page, the route left with
// true; a second code while the first is handled is ignored.
TEST_F(InviteFlowTest, AScannedCodeConnectsAtOnce) {
    HubProcess hub;
    ASSERT_FALSE(hub.url().isEmpty());
    setUpRelays(hub.url());
    const invite_payload::InviteLinkData invitation = invitationOf(_a, hub.url());
    auto screen = scanScreen();
    screen->resize(480, 640);
    screen->show();
    _picker->path = picture(invitation.link);
    // A failed attempt becomes a test failure with its own text as soon as it happens; the wait
    // below would otherwise end with no reason given.
    QObject::connect(screen->view(), &ScanContactView::attemptFailed, screen.get(),
                     [](const QString& m) { ADD_FAILURE() << m.toStdString(); });
    // Opening the picture returns once the code has been read and taken, while the connection is
    // still under way. That gap is where the screen is processing and where a second code can be
    // offered.
    test_support::waitFor(screen->openImageFile());
    EXPECT_TRUE(screen->view()->processing());
    EXPECT_TRUE(screen->handleCodes({invitation.link}));  // taken already: ignored
    ASSERT_TRUE(test_support::spinUntil([&] { return !_navigator.popped.isEmpty(); }, 30s));
    // Exactly one entry: had the second code been handled as well, the route would have been left
    // twice.
    EXPECT_EQ(_navigator.popped, QList<QVariant>{true});
    expectPairedWithKeys();
    ASSERT_EQ(_flashes->allEphemeralFlashes().size(), 1);
    // The banner's id is derived from the address in the invitation, not from the id B gave the
    // peer.
    EXPECT_EQ(_flashes->allEphemeralFlashes()[0].id, invite_connect::urlHashCode(QStringLiteral("http://127.0.0.1:%1").arg(_a.port())));
    // One logged answer shows that one connection request was sent, although the same link was
    // offered twice.
    EXPECT_TRUE(test_support::LogCapture::lines().filter(QStringLiteral("📷 [CONNECT] Response: status=200")).size() == 1);
    expectNoTokenLogged();
}

// One's own invitation, opened as a link or scanned, connects to nobody.
TEST_F(InviteFlowTest, OnesOwnInvitationIsRefusedOnBothRoads) {
    // No link service listens on this port, so the invitation has to carry its data in the link
    // itself, which both roads can read without a server.
    const invite_payload::InviteLinkData own = invitationOf(_b, QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    const std::optional<QVariantMap> payload = deep_link::_parseInviteUri(QUrl(own.link));
    ASSERT_TRUE(payload);
    auto page = acceptance(*payload);
    page->show();
    test_support::waitFor(page->acceptInvite());
    EXPECT_EQ(page->error(), QStringLiteral("[invite_self_error]"));
    EXPECT_FALSE(page->connecting());

    auto screen = scanScreen();
    screen->show();
    QStringList failures;
    // Failures are collected here instead of failing the test, because this one is expected. The
    // exact comparison below also requires that it is reported once.
    QObject::connect(screen->view(), &ScanContactView::attemptFailed, screen.get(), [&](const QString& m) { failures << m; });
    _picker->path = picture(own.link);
    test_support::waitFor(screen->openImageFile());
    ASSERT_TRUE(test_support::spinUntil([&] { return !failures.isEmpty(); }, 10s));
    EXPECT_EQ(failures, QStringList{"[invite_self_error]"});
    // The view must be ready again after the refusal, or no other code could be scanned without
    // leaving the screen.
    EXPECT_FALSE(screen->view()->processing());
    EXPECT_TRUE(_b.peers().isEmpty());
    EXPECT_TRUE(_navigator.gone.isEmpty());
    EXPECT_TRUE(_navigator.popped.isEmpty());
}

// The payloads go straight to the page without passing the link parser, so these cases show that
// acceptInvite() checks the fields itself. A relay address without a mailbox id is as good as no
// relay: with no other address the invitation is refused for missing both.
TEST_F(InviteFlowTest, AcceptanceRulesWithoutAConnection) {
    const struct {
        const char* name;
        QVariantMap payload;
        QString error;
    } cases[] = {
        {"relay URL without mailbox and no URL", QVariantMap{{"name", "Far"}, {"relay_url", "http://127.0.0.1:9"}},
         "Invalid invite: missing URL and relay credentials"},
        {"empty URL counts as none", QVariantMap{{"name", "Far"}, {"url", ""}}, "Invalid invite: missing URL and relay credentials"},
        {"a token that is no text", QVariantMap{{"name", "Far"}, {"url", "http://127.0.0.1:9"}, {"relay_write_token", 5}},
         "invalid invitation: field \"relay_write_token\" is not a text"},
        {"a file address", QVariantMap{{"name", "Far"}, {"url", "file:///etc/passwd"}},
         "invalid invitation: field \"url\" is not an http(s) address"},
        {"traversal in the mailbox id",
         QVariantMap{{"name", "Far"}, {"relay_url", "http://127.0.0.1:9"}, {"mailbox_id", "../../../admin/reboot?x="}},
         "invalid invitation: field \"mailbox_id\" is not a mailbox id"},
        {"header lines in the token",
         QVariantMap{{"name", "Far"}, {"url", "http://127.0.0.1:9"}, {"relay_write_token", "t0ken-0123456789\r\nCookie: a=b"}},
         "invalid invitation: field \"relay_write_token\" is not a mailbox token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto page = acceptance(c.payload);
        test_support::waitFor(page->acceptInvite());
        EXPECT_EQ(page->error(), c.error);
    }
    // None of the refused invitations may have left a peer behind in B's database.
    EXPECT_TRUE(_b.peers().isEmpty());
    // A library that does not answer: the failure's text, and the button is back.
    auto page = acceptance(QVariantMap{{"url", QStringLiteral("127.0.0.1:%1").arg(unusedPort())}});
    // The payload has no name, so the page falls back to the application's name.
    EXPECT_EQ(page->findChild<QLabel*>("inviteLibraryName")->text(), "Shelvio");
    test_support::waitFor(page->acceptInvite());
    ASSERT_TRUE(page->error());
    EXPECT_TRUE(page->error()->startsWith("Exception: ")) << page->error()->toStdString();
    // After a failed connection the user can try again, so the button must not stay disabled, and
    // the page must not have moved on.
    EXPECT_TRUE(page->findChild<QPushButton*>("inviteConnect")->isEnabled());
    EXPECT_TRUE(_navigator.gone.isEmpty());
}

// The invite screen's states, its copy and share, and the direct share's fallback.
TEST_F(InviteFlowTest, InviteScreenStatesCopyAndShare) {
    // What the next load returns: nothing at first, which puts the screen in its unavailable
    // state, and later a link. The loader refers to this variable, so changing it is enough to
    // change the outcome of a retry.
    std::optional<invite_payload::InviteLinkData> next;
    int loads = 0;
    auto sharer = std::make_shared<RecordingSharer>();
    InviteScreen::Dependencies deps;
    deps.load = [&]() -> QCoro::Task<std::optional<invite_payload::InviteLinkData>> {
        ++loads;
        co_return next;
    };
    deps.libraryName = QStringLiteral("Bob's books");
    // One text is a real template, so that the filling in of name and link can be checked; the
    // others come back as their keys in brackets.
    deps.translate = [](const QString& key) {
        return key == QLatin1String("invite_share_message") ? QStringLiteral("Join {name} at {link}") : test_support::bracketedKey(key);
    };
    deps.sharer = sharer;
    InviteScreen screen(deps);
    screen.resize(480, 800);
    screen.show();
    ASSERT_TRUE(test_support::spinUntil([&] { return !screen.loading(); }));
    EXPECT_FALSE(screen.findChild<QWidget*>("inviteActionBar")->isVisible());
    EXPECT_TRUE(screen.findChild<QWidget*>("retryInviteBtn")->isVisible());

    invite_payload::InviteFields f;
    f.name = deps.libraryName;
    f.url = QStringLiteral("http://127.0.0.1:8000");
    next = invite_payload::InviteLinkData{invite_payload::buildInvitePayload(f), QStringLiteral("http://127.0.0.1:1/i/Ab1")};
    screen.findChild<QPushButton*>("retryInviteBtn")->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return !screen.loading(); }));
    // One load when the screen opens and one for the retry. More would mean that the screen also
    // loads on its own.
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(screen.findChild<QWidget*>("copyInviteLinkBtn")->isVisible());
    EXPECT_EQ(screen.findChild<QWidget*>("inviteReachNote")->property("everywhere"), false);
    // The code is read back from the picture on the screen, which proves that what a phone would
    // scan is the very link that the copy button gives.
    const QPixmap code = screen.findChild<QLabel*>("myQrCode")->pixmap();
    EXPECT_EQ(qr_decode::decodeQrCodes(code.toImage()), QStringList{"http://127.0.0.1:1/i/Ab1"});
    screen.copyLink();
    EXPECT_EQ(QApplication::clipboard()->text(), "http://127.0.0.1:1/i/Ab1");
    EXPECT_EQ(snackOf(&screen), "[invite_link_copied]");
    auto* share = screen.findChild<QPushButton*>("shareInviteLinkBtn");
    test_support::waitFor(screen.shareLink(share));
    EXPECT_EQ(sharer->messages, QStringList{"Join Bob's books at http://127.0.0.1:1/i/Ab1"});
    ASSERT_TRUE(sharer->anchors[0]);
    // The anchor is the area of the button that was pressed, so that a share menu can be placed
    // beside it; its size must match the button's.
    EXPECT_EQ(sharer->anchors[0]->size(), QSizeF(share->size()));
    // From here the sharer throws. The screen has to catch that, tell the user and write the
    // reason to the log.
    sharer->fail = true;
    test_support::waitFor(screen.shareLink(share));
    EXPECT_EQ(snackOf(&screen), "[share_failed]");
    EXPECT_TRUE(test_support::LogCapture::has("InviteScreen: share failed: no share target"));
    // A template without {link} is taken as it is: no link is added to it, and "Only {name}" gives
    // "Only N".
    EXPECT_EQ(InviteScreen::shareMessage("Only {name}", "N", "L"), "Only N");

    // The direct share: the message when a link is made, else the invite screen.
    sharer->fail = false;
    int opened = 0;
    invite_share_direct::Dependencies direct{deps.load, deps.libraryName, deps.translate, sharer, [&](QWidget*) { ++opened; }};
    test_support::waitFor(invite_share_direct::shareInviteLinkDirect(share, direct));
    // The third message: one from the share above, one from the failed share, which is recorded
    // before it throws, and this one.
    EXPECT_EQ(sharer->messages.size(), 3);
    EXPECT_EQ(opened, 0);
    next.reset();
    test_support::waitFor(invite_share_direct::shareInviteLinkDirect(share, direct));
    // With no link to send, the invite screen is opened in its place and the count of messages
    // stays at three.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(sharer->messages.size(), 3);
}

// "Send" hands the message to the mail program through the desktop's launcher, and only the
// launcher's own answer says whether a program took it: when none did (the launcher found no
// mail program, failed, or is missing), the message goes to the clipboard and a note says so.
TEST(InviteSendTest, SendFallsBackToTheClipboardWhenNoMailProgramTakesTheLink) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString seen = dir.filePath(QStringLiteral("seen.txt"));
    // Writes a small shell script that stores its first argument in the seen file and ends with
    // the given exit code. The test thus controls the launcher's answer and can read what was
    // handed to it. The file is closed and made executable before its path is returned.
    const auto launcher = [&](const char* name, int exitCode) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n").arg(seen).arg(exitCode).toUtf8());
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    };
    const struct {
        const char* what;
        QString program;
        bool taken;
    } cases[] = {
        {"a mail program took it", launcher("mail-ok", 0), true},
        {"no program for mail links", launcher("mail-none", 3), false},
        {"the program failed", launcher("mail-failed", 4), false},
        {"no launcher at all", dir.filePath(QStringLiteral("missing-launcher")), false},
    };
    InviteScreen::Dependencies deps;
    deps.load = []() -> QCoro::Task<std::optional<invite_payload::InviteLinkData>> {
        invite_payload::InviteFields f;
        f.name = QStringLiteral("Bob's books");
        f.url = QStringLiteral("http://127.0.0.1:8000");
        co_return invite_payload::InviteLinkData{invite_payload::buildInvitePayload(f), QStringLiteral("http://127.0.0.1:1/i/Ab1")};
    };
    deps.libraryName = QStringLiteral("Bob's books");
    deps.translate = [](const QString& key) {
        return key == QLatin1String("invite_share_message") ? QStringLiteral("Join {name} at {link}") : test_support::bracketedKey(key);
    };
    // No sharer is set in these dependencies, so the screen uses its own way of sending, which
    // goes through the current UrlOpener.
    InviteScreen screen(deps);
    screen.resize(480, 800);
    screen.show();
    ASSERT_TRUE(test_support::spinUntil([&] { return !screen.loading(); }));
    auto* send = screen.findChild<QPushButton*>("shareInviteLinkBtn");
    ASSERT_NE(send, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SystemUrlOpener opener(c.program);
        // The opener is a local object registered by its address, so it is withdrawn right after
        // the share, before the checks and before it goes out of scope.
        UrlOpener::setCurrent(&opener);
        // Clears the traces of the case before: the stored argument, the clipboard and the message
        // on show. Without this a case could pass on what an earlier one had left.
        QFile::remove(seen);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        if (SnackBarMessenger* m = SnackBarMessenger::of(&screen)) m->hideCurrent();
        test_support::waitFor(screen.shareLink(send));
        UrlOpener::setCurrent(nullptr);
        // The case with a missing launcher has no script to store anything, so there is no
        // argument to read. In the other cases the argument is checked whatever the exit code.
        if (QFileInfo::exists(c.program)) {
            QFile handed(seen);
            ASSERT_TRUE(handed.open(QIODevice::ReadOnly));
            const QUrl mail(QString::fromUtf8(handed.readAll()));
            EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
            // The body is compared after full decoding, which shows that the spaces, the
            // apostrophe and the address in the message survive being packed into a mailto link.
            EXPECT_EQ(QUrlQuery(mail).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
                      QStringLiteral("Join Bob's books at http://127.0.0.1:1/i/Ab1"));
        }
        if (c.taken) {
            // When a program took the message the user's clipboard must be left alone, so the
            // marker set before the share is still there.
            EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
            EXPECT_NE(snackOf(&screen), QStringLiteral("[share_message_copied]"));
        } else {
            EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Join Bob's books at http://127.0.0.1:1/i/Ab1"));
            EXPECT_EQ(snackOf(&screen), QStringLiteral("[share_message_copied]"));
        }
    }
}

// Offscreen pictures of the invite screen, the scan view and the acceptance page in both themes
// and a narrow window, for a reviewer to look at.
TEST_F(InviteFlowTest, HowTheScreensLook) {
    // The long name with accents is there to strain the layout, above all at a width of 360.
    invite_payload::InviteFields f;
    f.name = QStringLiteral("Bibliothèque municipale de Saint-Rémy-de-Provence, fonds ancien et moderne");
    f.url = QStringLiteral("http://192.168.1.20:8000");
    f.relayUrl = QStringLiteral("https://hub.example.org");
    f.mailboxId = QStringLiteral("mbx");
    const invite_payload::InvitePayload payload = invite_payload::buildInvitePayload(f);
    const invite_payload::InviteLinkData data{payload, invite_payload::encodeInviteLink(payload, QString())};
    for (const auto& [theme, width] : {std::pair{"default", 900}, std::pair{"dark", 900}, std::pair{"default", 360}, std::pair{"dark", 360}}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(theme), QColor()));
        const QString suffix = QStringLiteral("%1_%2").arg(QLatin1String(theme)).arg(width);
        InviteScreen::Dependencies deps;
        deps.load = [data]() -> QCoro::Task<std::optional<invite_payload::InviteLinkData>> { co_return data; };
        deps.libraryName = f.name;
        deps.translate = test_support::english();
        InviteScreen screen(deps);
        screen.resize(width, 860);
        screen.show();
        ASSERT_TRUE(test_support::spinUntil([&] { return !screen.loading(); }));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, "invite_screen_" + suffix)));
        for (QPushButton* b : screen.findChildren<QPushButton*>()) {
            // Maps the button's right edge into the screen's coordinates. In the window 360 wide,
            // a button that starts at 200 and is 170 wide would end at 370 and fail. Hidden
            // buttons are left out.
            if (b->isVisible()) EXPECT_LE(b->mapTo(&screen, QPoint(b->width(), 0)).x(), width) << b->objectName().toStdString();
        }
        // The same dependencies with a loader that finds nothing give the unavailable state, for a
        // second picture.
        deps.load = []() -> QCoro::Task<std::optional<invite_payload::InviteLinkData>> { co_return std::nullopt; };
        InviteScreen unavailable(deps);
        unavailable.resize(width, 640);
        unavailable.show();
        ASSERT_TRUE(test_support::spinUntil([&] { return !unavailable.loading(); }));
        test_support::saveScreenshot(unavailable, "invite_unavailable_" + suffix);

        ScanQrScreen::Dependencies scanDeps;
        scanDeps.navigator = &_navigator;
        scanDeps.translate = test_support::english();
        scanDeps.cameraAvailable = false;
        ScanQrScreen scan(std::move(scanDeps));
        scan.resize(width, 640);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(scan, "scan_qr_" + suffix)));

        // The page is drawn but nothing is accepted, so the texts are all it is given: no peers
        // backend, no configuration and no navigator.
        InviteAcceptanceScreen::Dependencies acceptDeps;
        acceptDeps.translate = test_support::english();
        // The payload uses the short keys of version 4; normalizing it first gives the page the
        // long names it reads.
        InviteAcceptanceScreen page(invite_payload::normalizeInvitePayload(
                                        QVariantMap{{"v", 4}, {"n", f.name}, {"u", f.url}, {"ek", "k"}, {"ru", *f.relayUrl}, {"mi", *f.mailboxId}}),
                                    std::move(acceptDeps));
        page.resize(width, 760);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(page, "invite_acceptance_" + suffix)));
    }
    // The theme is set on the application and would otherwise stay dark for the tests that run
    // after this one.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor()));
}

// HTTP mode: the library is the core server's, and so is the invitation: its address, UUID and
// keys, as the server's own configuration gives them, whatever this machine's LAN address is.
TEST(InviteHttpMode, TheInvitationCarriesTheServersAddressAndKeys) {
    LanAddressProvider::setCurrent(std::make_shared<test_support::LoopbackLan>());
    test_support::CatalogBackend server(test_support::CatalogMode::Http);
    const HttpResponse own = test_support::waitFor(server.api().mainClient().get(QStringLiteral("/api/config")));
    const QJsonObject config = own.body.value_or(QJsonValue()).toObject();
    // The three values must really be texts before they serve as the expected ones, or an absent
    // key could be compared with another absent key.
    ASSERT_TRUE(config.value("ed25519_public_key").isString());
    ASSERT_TRUE(config.value("x25519_public_key").isString());
    ASSERT_TRUE(config.value("library_uuid").isString());

    // Nothing answers at this address, so the invitation is made without a link service and the
    // link holds the whole payload, which is read back at the end.
    const QString linkService = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
    const std::optional<invite_payload::InviteLinkData> made = test_support::waitFor(invite_payload::loadInviteLink(
        invite_module::configLoader(server.backends().profile()), ApiService::httpPort(), linkService, QStringLiteral("On the server")));
    LanAddressProvider::setCurrent(nullptr);
    ASSERT_TRUE(made);
    const invite_payload::InvitePayload& p = made->payload;
    // The address is that of the core server, since other libraries have to reach the server and
    // not the machine this application runs on.
    EXPECT_EQ(p.value("u").toString(), server.baseUrl());
    EXPECT_EQ(p.value("lu"), config.value("library_uuid"));
    EXPECT_EQ(p.value("ek"), config.value("ed25519_public_key"));
    EXPECT_EQ(p.value("xk"), config.value("x25519_public_key"));
    EXPECT_EQ(p.value("n").toString(), QStringLiteral("On the server"));
    // The long link carries the same.
    const std::optional<QVariantMap> read = invite_payload::parseScannedInvite(made->link, {});
    ASSERT_TRUE(read);
    // The payload has short keys such as "u" and "ek", and the parsed link has the long names, so
    // the same values are looked up here under "url" and "ed25519_public_key".
    EXPECT_EQ(read->value("url").toString(), server.baseUrl());
    EXPECT_EQ(read->value("ed25519_public_key").toString(), config.value("ed25519_public_key").toString());
}

}  // namespace

