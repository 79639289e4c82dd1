// The network page in the whole application over the real core: its tabs and routes, the
// add-connection sheet (a library connected by its address, a second core of this process on
// loopback), the Discover tab against a real shelvio-hub process holding 30 libraries (paging,
// search, country filter, the unreachable hub), the peer page's actions and the search-peer
// screen; with the rules as tables and screenshots of every tab and the sheet.

// The second core's headers use names that Qt's keywords would rewrite.
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "api_family_test_support.h"
#include "backends/backends.h"
#include "backends/peers_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "models/library_relation.h"
#include "navigation/router.h"
#include "platform/lan_address.h"
#include "state/app_context.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "root/app_root.h"
#include "screens/directory/discover_card.h"
#include "screens/network/add_connection_sheet.h"
#include "screens/network/discover_banners.h"
#include "screens/network/discover_view.h"
#include "screens/network/local_sharing_notice.h"
#include "screens/network/my_network/my_network_view.h"
#include "screens/network/network_screen.h"
#include "screens/network/network_screen_rules.h"
#include "screens/network/peer_detail_screen.h"
#include "screens/network/search_peer_screen.h"
#include "widgets/controls/hub_location_label.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/hub_node_proof.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/sticky_tabs_header.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/action_card.h"
#include "widgets/shell/shell_navigator.h"
#include "widgets/shell/tomekin_app_bar.h"
#include "hub_process.h"
#include "other_library.h"

namespace {

using test_support::spinUntil;

// ---- The rules as tables

TEST(NetworkRulesTest, TabsNodeIdsWebsitesAndAddresses) {
    // An index below the first tab clamps to 0 and one past the last clamps to 1, so -1 opens My
    // network and 5 opens Discover.
    for (const auto& [asked, shown] : std::vector<std::pair<int, int>>{{-1, 0}, {0, 0}, {1, 1}, {5, 1}}) {
        EXPECT_EQ(network_rules::clampedTab(asked), shown) << asked;
    }
    // Sixteen characters is the longest id shown whole. With one more, the id becomes its first
    // eight characters, three dots and its last eight.
    EXPECT_EQ(network_rules::shortNodeId(QStringLiteral("0123456789abcdef")), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(network_rules::shortNodeId(QStringLiteral("0123456789abcdefg")), QStringLiteral("01234567...9abcdefg"));
    // A bare host name gets https, while a written http scheme is kept and the blanks around it
    // are trimmed. A name without a dot, an empty text and a scheme without a host give no link,
    // so the page has no row for them.
    const struct {
        const char* website;
        const char* url;  // nullptr: no row
    } sites[] = {{"example.org", "https://example.org"},
                 {"  http://shelf.example.net/a ", "http://shelf.example.net/a"},
                 {"localhost", nullptr},
                 {"", nullptr},
                 {"https://", nullptr}};
    for (const auto& s : sites) {
        const std::optional<QUrl> url = network_rules::websiteUrl(QString::fromUtf8(s.website));
        if (!s.url) {
            EXPECT_FALSE(url.has_value()) << s.website;
        } else {
            // ASSERT rather than EXPECT, because the next check dereferences the optional and must
            // not run on an empty one.
            ASSERT_TRUE(url.has_value()) << s.website;
            EXPECT_EQ(url->toString(), QString::fromUtf8(s.url));
        }
    }
    // A peer address is reduced to scheme, host and port: the books path and its query are cut
    // from the second sample. Unlike a website, an address typed without a scheme gets http.
    // Another scheme, a user name with password, inner blanks and an empty text are refused.
    const struct {
        const char* typed;
        const char* base;  // nullptr: refused
    } addresses[] = {{"192.168.1.20:8000", "http://192.168.1.20:8000"},
                     {" http://127.0.0.1:4100/api/books?x=1 ", "http://127.0.0.1:4100"},
                     {"https://shelf.example.org", "https://shelf.example.org"},
                     {"ftp://host", nullptr},
                     {"http://user:pw@host:1", nullptr},
                     {"two words", nullptr},
                     {"", nullptr}};
    for (const auto& a : addresses) {
        const std::optional<QUrl> url = network_rules::peerAddressUrl(QString::fromUtf8(a.typed));
        if (!a.base) {
            EXPECT_FALSE(url.has_value()) << a.typed;
        } else {
            ASSERT_TRUE(url.has_value()) << a.typed;
            EXPECT_EQ(url->toString(), QString::fromUtf8(a.base));
        }
    }
    // The accepted sample has five digits beside its plus sign and spaces, the refused one has
    // four around a dash.
    EXPECT_TRUE(network_rules::phoneIsTappable(QStringLiteral("+33 1 23")));
    EXPECT_FALSE(network_rules::phoneIsTappable(QStringLiteral("12-34")));
}

// The wording of an empty Discover tab depends on which filters are set, and the offer to share
// one's city depends also on whether it is shared already. The second half maps a follow status to
// the button of a found library.
TEST(NetworkRulesTest, DiscoverEmptyStatesAndSearchActions) {
    using network_rules::DiscoverFilters;
    // In each filter pair the first flag is the text search and the second the place. When both
    // are set the search decides the message, so the last row expects the plain "no results" key.
    // Sharing the city is offered for a place filter alone, and not once the city is shared.
    const struct {
        DiscoverFilters filters;
        bool shareCity;
        const char* key;
        bool offersShare;
    } cases[] = {{{false, false}, false, "directory_empty", false},
                 {{true, false}, false, "directory_no_results", false},
                 {{false, true}, false, "directory_no_results_in_location", true},
                 {{false, true}, true, "directory_no_results_in_location", false},
                 {{true, true}, false, "directory_no_results", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(network_rules::discoverEmptyKey(network_rules::discoverEmptyCase(c.filters)), QLatin1String(c.key));
        EXPECT_EQ(network_rules::offersShareCity(c.filters, c.shareCity), c.offersShare) << c.key;
    }
    EXPECT_EQ(network_rules::peerSearchAction(QStringLiteral("active")), network_rules::PeerSearchAction::Browse);
    EXPECT_EQ(network_rules::peerSearchAction(QStringLiteral("pending")), network_rules::PeerSearchAction::Sent);
    EXPECT_EQ(network_rules::peerSearchAction(QStringLiteral("none")), network_rules::PeerSearchAction::Add);
    // A mailbox without a relay address does not count as credentials; the pair together does.
    EXPECT_FALSE(network_rules::hasRelayCredentials(QString(), QStringLiteral("box")));
    EXPECT_TRUE(network_rules::hasRelayCredentials(QStringLiteral("http://relay"), QStringLiteral("box")));
}

// ---- Against real parts


class NetworkOtherLibrary final : public test_support::OtherLibrary {
public:
    using OtherLibrary::OtherLibrary;
    // The peers this library recorded, as its own loopback API lists them.
    nlohmann::json peers() const {
        httplib::Client client("127.0.0.1", port());
        client.set_bearer_token_auth(secret().toStdString());
        auto r = client.Get("/api/peers");
        // A request that fails or is refused gives an empty array, so a caller comparing the size
        // sees a failed expectation instead of a crash on a missing response.
        if (!r || r->status != 200) return nlohmann::json::array();
        const nlohmann::json body = nlohmann::json::parse(r->body, nullptr, false);
        return body.value("data", nlohmann::json::array());
    }
};

using NetworkLoopbackLan = test_support::LoopbackLan;

// A real shelvio-hub process on a free loopback port.
class NetworkHubProcess final : public test_support::HubProcess {
public:
    // Registers one listed library in the hub over its HTTP interface. The node id, name and
    // country vary between tests, the rest of the profile is fixed. Callers assert the result,
    // since a library missing from the hub would make the later card counts wrong.
    bool list(const std::string& nodeId, const std::string& name, const std::string& country) {
        httplib::Client client("127.0.0.1", port());
        nlohmann::json body{{"node_id", nodeId},       {"display_name", name},       {"book_count", 3},
                            {"is_listed", true},        {"requires_approval", false}, {"accept_from", "everyone"},
                            {"allow_borrowing", false}, {"description", "books"},     {"location_country", country}};
        // The proof helper gets the client as well as the body, and what it returns is the body
        // that is posted.
        const auto r = client.Post("/directory/v1/nodes", test_support::withKeyProof(client, body).dump(), "application/json");
        // The result is tested before its status is read, because it holds no response when the
        // connection failed. A status other than 201 counts as failure.
        return r && r->status == 201;
    }
};

// The environment variable takes precedence over the default screenshot directory. The directory
// is created with its parents on each call, which does no harm when it exists already.
QString networkShotsDir() {
    const QString dir = qEnvironmentVariable("SHELVIO_SHOTS_DIR", test_support::screenshotDir());
    QDir().mkpath(dir);
    return dir;
}

void networkShoot(QWidget& window, const QString& name) {
    // Pending layout and paint events run first, so the picture shows the state the test has just
    // reached and not the one before it.
    QCoreApplication::processEvents();
    const QImage image = window.grab().toImage();
    // A blank picture is a failed expectation that does not stop the test, and its image is still
    // written for inspection.
    EXPECT_FALSE(test_support::isBlank(image)) << name.toStdString();
    image.save(networkShotsDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Gives an empty text when the window has no messenger or no bar is showing, so it can be polled
// in a wait or compared directly without a null check.
QString networkSnackText(QWidget* window) {
    SnackBarMessenger* m = SnackBarMessenger::of(window);
    return m && m->current() ? m->current()->message() : QString();
}

// Pushes a page and keeps what it closes with; holds nothing of the test's frame, since a page
// still open when the test ends answers while the application quits.
QCoro::Task<> pushAndKeep(Router* router, QString location, QVariant extra, std::shared_ptr<std::optional<QVariant>> out) {
    // The await ends when the pushed page closes. Until then the shared optional stays empty,
    // which lets a test tell a page still open from one that closed with an empty value.
    QVariant result = co_await router->push(location, extra);
    *out = std::move(result);
}

// Fixture for the tests that run the whole application. It replaces the LAN address provider
// around each test and adds shortcuts to the router, the context and the network page. The helpers
// poll with the event loop running, because routes and pages change asynchronously.
class NetworkScreenTest : public startup_test::NativeAppTest {
protected:
    void SetUp() override {
        NativeAppTest::SetUp();
        // The provider is shared by the whole process, so it is installed per test and has to be
        // taken out again in TearDown, or a later test would inherit it.
        LanAddressProvider::setCurrent(std::make_shared<NetworkLoopbackLan>());
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the replacement goes before the base class takes
        // its own parts down.
        LanAddressProvider::setCurrent(nullptr);
        NativeAppTest::TearDown();
    }
    Router& router() { return _root->router(); }
    // The shown control of that name in the window (a rebuilt bar leaves its old ones hidden).
    template <typename T = QWidget>
    T* shownInWindow(const QString& name) {
        for (T* w : _root->window()->findChildren<T*>(name)) {
            if (w->isVisible()) return w;
        }
        return nullptr;
    }
    AppContext& context() { return _root->context(); }
    // Brings the application up on the book list first and moves to the wanted location once the
    // router has arrived there. It does not wait for that second step, so a test that needs the
    // target page waits for it, mostly through waitForNetwork.
    void startAt(const QString& location, QSize size = {1000, 760}) {
        _root->window()->resize(size);
        _root->start(QStringLiteral("/books"));
        ASSERT_TRUE(spinUntil([&] { return router().location() == QStringLiteral("/books"); }));
        router().go(location);
    }
    // Null while another kind of page, or none, is current. Tests use it both to find the page and
    // to notice that it has been left.
    NetworkScreen* networkScreen() { return qobject_cast<NetworkScreen*>(router().currentScreen()); }
    // The condition stores the page while testing it, so the last value seen is what comes back.
    // If the wait runs out with no network page current, that value is null, which is why callers
    // assert on it before going on.
    NetworkScreen* waitForNetwork() {
        NetworkScreen* s = nullptr;
        spinUntil([&] { return (s = networkScreen()) != nullptr && s->isVisible(); });
        return s;
    }
    // Stores the style in the settings and also applies the built theme to the application itself,
    // with the banner colour taken from those same settings. It can be called before the
    // application is started, as the dark screenshots do, or while it is running.
    void useTheme(const char* theme) {
        context().settings().setThemeStyle(QLatin1String(theme));
        applyThemeData(*qApp, buildThemeData(QLatin1String(theme), context().settings().bannerColor()));
    }
};

TEST_F(NetworkScreenTest, RoutesOpenTheirTabAndTheTabsReloadAndHelpAsTheyShould) {
    startAt(QStringLiteral("/network?tab=discover"));
    NetworkScreen* screen = waitForNetwork();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->currentTab(), 1);
    EXPECT_EQ(screen->helpTitleKey(), QStringLiteral("help_ctx_discover_title"));
    // Each row gives the address asked for, the tab it opens and the address the router ends on.
    // The first three keep their own address, while the directory route is rewritten to the
    // Discover form of the network route.
    const struct {
        const char* location;
        int tab;
        const char* landsAt;
    } routes[] = {{"/network", 0, "/network"},
                  {"/network?tab=mine", 0, "/network?tab=mine"},
                  {"/peers", 0, "/peers"},
                  {"/directory", 1, "/network?tab=discover"}};
    for (const auto& r : routes) {
        router().go(QLatin1String(r.location));
        // Both conditions are needed: the address alone could match before a network page is
        // current, and the next line dereferences that page.
        ASSERT_TRUE(spinUntil([&] { return router().location() == QLatin1String(r.landsAt) && networkScreen(); })) << r.location;
        EXPECT_EQ(networkScreen()->currentTab(), r.tab) << r.location;
    }
    // The lent tab is not part of this page: asking for it here leads to the requests page with
    // the same tab name.
    router().go(QStringLiteral("/network?tab=lent"));
    ASSERT_TRUE(spinUntil([&] { return router().location() == QStringLiteral("/requests?tab=lent"); }));

    // Back to My network reloads it; arriving on Discover does not. The help follows the tab.
    router().go(QStringLiteral("/network"));
    // The pointer is fetched again because the requests page replaced the network page in between.
    // The reload count checked below starts at zero on the page found here.
    screen = waitForNetwork();
    ASSERT_NE(screen, nullptr);
    screen->setCurrentTab(1);
    EXPECT_EQ(screen->myNetworkReloads(), 0);
    EXPECT_EQ(screen->helpTitleKey(), QStringLiteral("help_ctx_discover_title"));
    screen->setCurrentTab(0);
    EXPECT_EQ(screen->myNetworkReloads(), 1);
    EXPECT_EQ(screen->helpTitleKey(), QStringLiteral("help_ctx_network_title"));
    // Asks whether the badge would show within the page, which depends on its own hidden flag and
    // not on the state of the window around it.
    EXPECT_FALSE(screen->requestsBadge()->isVisibleTo(screen)) << "no follow request waits";
    // By keyboard: the arrow keys on the tab bar move between the tabs.
    screen->tabs()->tabBar()->setFocus();
    QTest::keyClick(screen->tabs()->tabBar(), Qt::Key_Right);
    EXPECT_TRUE(spinUntil([&] { return screen->currentTab() == 1; }));
    QTest::keyClick(screen->tabs()->tabBar(), Qt::Key_Left);
    EXPECT_TRUE(spinUntil([&] { return screen->currentTab() == 0; }));
    // One reload came from setCurrentTab(0) and the second from the Left key, so both ways of
    // returning count alike.
    EXPECT_EQ(screen->myNetworkReloads(), 2);
}

// Follows one pairing from the sheet to its removal: connect by address, check both sides, fail on
// a dead address, then caption, sync, copy, browse and remove on the peer's page. The steps build
// on each other, since the later ones need the peer recorded by the first.
TEST_F(NetworkScreenTest, TheSheetConnectsALibraryByItsAddressBetweenTwoCores) {
    // The fixed identity given here is what this side must have learned by itself after
    // connecting, so it is compared again in the peer list, on the peer's page and on the
    // clipboard.
    NetworkOtherLibrary bob("Bob's books", "bbbbbbbb-0000-4000-8000-00000000000b");
    startAt(QStringLiteral("/network"));
    NetworkScreen* screen = waitForNetwork();
    ASSERT_NE(screen, nullptr);
    networkShoot(*_root->window(), QStringLiteral("network_my_network_light"));

    // The add button by keyboard, then the address typed in the sheet and Enter.
    screen->addButton()->setFocus();
    QTest::keyClick(screen->addButton(), Qt::Key_Space);
    AddConnectionSheet* sheet = nullptr;
    // The sheet pointer is stored inside the condition, so after the wait it refers to the sheet
    // that was found visible.
    ASSERT_TRUE(spinUntil([&] { return (sheet = screen->openSheet()) != nullptr && sheet->isVisible(); }));
    for (const char* key : {"actionScanQr", "actionInvite", "actionEnterManually"}) EXPECT_NE(sheet->tile(QLatin1String(key)), nullptr) << key;
    EXPECT_TRUE(sheet->tile(QStringLiteral("actionInvite"))->highlighted());
    // The accessible name joins the tile's title and its explanation, so a screen reader speaks
    // both.
    EXPECT_EQ(sheet->tile(QStringLiteral("actionScanQr"))->accessibleName(),
              QStringLiteral("Scan a QR code. Read another library's code with the camera or from a picture"));
    // The sheet hands the keyboard to its first tile when it opens, so it can be used without the
    // mouse.
    EXPECT_TRUE(sheet->tile(QStringLiteral("actionScanQr"))->hasFocus());
    networkShoot(*_root->window(), QStringLiteral("network_add_sheet_light"));

    // Something that is neither a link nor an address stays in the sheet with a word.
    QTest::keyClicks(sheet->linkField(), QStringLiteral("not an address"));
    QTest::keyClick(sheet->linkField(), Qt::Key_Return);
    EXPECT_EQ(sheet->linkError(), QStringLiteral("This is neither an invitation link nor a library address."));
    // The refused text has to go first, because typed keys are inserted into what the field
    // already holds.
    sheet->linkField()->clear();
    QTest::keyClicks(sheet->linkField(), QStringLiteral("127.0.0.1:%1").arg(bob.port()));
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Bob"));
    // The spy is connected before the key press, so an attempt that finishes quickly cannot be
    // missed.
    QSignalSpy finished(screen, &NetworkScreen::connectionAttemptFinished);
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return finished.count() == 1; }, std::chrono::seconds(20)));
    // The signal's first argument tells whether the attempt succeeded. On failure the snack bar's
    // text is printed, as it carries the reason shown to the user.
    EXPECT_TRUE(finished.first().first().toBool()) << networkSnackText(_root->window()).toStdString();
    EXPECT_EQ(ModalBottomSheet::openOn(screen), nullptr) << "the sheet closed";
    EXPECT_EQ(networkSnackText(_root->window()), QStringLiteral("Request sent to Bob"));

    // Each side now knows the other, with Bob's identity recorded here.
    const QList<Peer> peers = test_support::waitFor(context().backends().peers().getPeers());
    // A hard assertion, because the first entry is read by index from here on, including for its
    // id in the routes.
    ASSERT_EQ(peers.size(), 1);
    EXPECT_EQ(peers[0].url, bob.url());
    EXPECT_EQ(peers[0].libraryUuid, QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b"));
    // Read through the other library's own interface, which shows that the pairing was recorded
    // there as well and not just on this side.
    EXPECT_EQ(bob.peers().size(), 1u);

    // An address where nothing answers: the error, and no banner of a peer.
    QSignalSpy again(screen, &NetworkScreen::connectionAttemptFinished);
    // Calls the page's connection step directly, without the sheet. It is spawned and watched
    // through a fresh spy, whose count starts at zero, so the earlier success is not taken for
    // this result.
    zone::spawn(screen->connectByAddress(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("Nobody")));
    ASSERT_TRUE(spinUntil([&] { return again.count() == 1; }, std::chrono::seconds(30)));
    EXPECT_FALSE(again.first().first().toBool());
    EXPECT_TRUE(networkSnackText(_root->window()).startsWith(QStringLiteral("Connection error: "))) << networkSnackText(_root->window()).toStdString();
    // The failed attempt left no entry behind: the one peer is still the library connected before.
    EXPECT_EQ(test_support::waitFor(context().backends().peers().getPeers()).size(), 1);

    // The peer's page without the relation handed along: read from the peers by its id.
    router().go(QStringLiteral("/peers/%1/details").arg(peers[0].id));
    PeerDetailLoader* loader = nullptr;
    // With no relation in the route, a loader is the current screen and its inner page exists only
    // after the peer has been read. The wait covers both stages.
    ASSERT_TRUE(spinUntil([&] { return (loader = qobject_cast<PeerDetailLoader*>(router().currentScreen())) && loader->screen(); }));
    PeerDetailScreen* page = loader->screen();
    EXPECT_EQ(page->relation().nodeId(), QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b"));
    // A connected library that is not followed offers browsing, syncing and removal. Unfollow
    // belongs to a follow relation, so its button does not exist here.
    EXPECT_NE(page->actionButton(QStringLiteral("peerBrowse")), nullptr);
    EXPECT_NE(page->actionButton(QStringLiteral("peerSync")), nullptr);
    EXPECT_NE(page->actionButton(QStringLiteral("peerRemove")), nullptr);
    EXPECT_EQ(page->actionButton(QStringLiteral("peerUnfollow")), nullptr) << "not followed";
    networkShoot(*_root->window(), QStringLiteral("peer_detail_connected_light"));

    // Caption: stored as the peer's display name, shown, then removed.
    test_support::waitFor(page->editCaption(std::optional<QString>(QStringLiteral("Upstairs"))));
    EXPECT_EQ(page->relation().caption(), QStringLiteral("Upstairs"));
    EXPECT_EQ(networkSnackText(_root->window()), QStringLiteral("Caption saved"));
    // Read again from the peers backend, so the check covers the stored value and not just the
    // copy the page shows.
    EXPECT_EQ(test_support::waitFor(context().backends().peers().getPeers())[0].displayName, QStringLiteral("Upstairs"));
    // An empty text means removal: the relation then has no caption, rather than an empty one, and
    // the message differs from that of saving.
    test_support::waitFor(page->editCaption(std::optional<QString>(QString())));
    EXPECT_FALSE(page->relation().hasCaption());
    EXPECT_EQ(networkSnackText(_root->window()), QStringLiteral("Caption removed"));

    // Sync with the peer that answers.
    test_support::waitFor(page->sync(), std::chrono::seconds(30));
    EXPECT_EQ(networkSnackText(_root->window()), QStringLiteral("Sync started"));

    // The node id copies whole.
    page->copyNodeId();
    // The id has 36 characters, well over the 16 that the short form leaves whole, so this would
    // fail if the abbreviated text were copied.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b"));

    // Browse opens the peer's catalogue with its address.
    zone::spawn(page->browse());
    ASSERT_TRUE(spinUntil([&] { return router().location() == QStringLiteral("/peers/%1/books").arg(peers[0].id); }));
    router().pop();
    // Comparing pointers shows that the page below was kept while the catalogue lay over it, and
    // not built anew.
    ASSERT_TRUE(spinUntil([&] { return router().currentScreen() == loader; }));

    // Removal: confirmed, the page closes and the pairing goes.
    router().go(QStringLiteral("/network"));
    ASSERT_NE(waitForNetwork(), nullptr);
    auto result = std::make_shared<std::optional<QVariant>>();
    // This time the relation travels with the route, built from the stored peer and without a
    // directory name. The detail page is then the current screen itself, with no loader around it.
    LibraryRelation bobRelation(QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b"), std::nullopt,
                                NetworkMember::fromPeer(peers[0].toJson()));
    zone::spawn(pushAndKeep(&router(), QStringLiteral("/peers/%1/details").arg(peers[0].id), QVariant::fromValue(bobRelation), result));
    // Assigns the page variable anew, since the page it pointed to earlier was left by going back
    // to the network route.
    ASSERT_TRUE(spinUntil([&] { return (page = qobject_cast<PeerDetailScreen*>(router().currentScreen())) != nullptr; }));
    // Passing true stands for the confirmed removal.
    zone::spawn(page->removePairing(true));
    ASSERT_TRUE(spinUntil([&] { return result->has_value(); }));
    // The page closes with this word as its result, which tells whoever pushed it that the pairing
    // is gone.
    EXPECT_EQ((*result)->toString(), QStringLiteral("deleted"));
    // The list is read again on each round of the wait, so the check holds even if the page closes
    // before the peer has disappeared from it.
    EXPECT_TRUE(spinUntil([&] { return test_support::waitFor(context().backends().peers().getPeers()).isEmpty(); }));
}

TEST_F(NetworkScreenTest, APeerPageWhoseUnfollowFailsStaysAndSaysWhy) {
    // A followed library only, while the hub does not answer (the tests' closed loopback port).
    startAt(QStringLiteral("/network"));
    ASSERT_NE(waitForNetwork(), nullptr);
    // The follow is made up in memory and given to the page through the route. No hub is needed to
    // show it, only to end it.
    HubFollow follow;
    follow.id = 7;
    follow.followedNodeId = QStringLiteral("dddddddd-0000-4000-8000-00000000000d");
    follow.status = QStringLiteral("active");
    // The missing third part means that no local connection exists, so the relation consists of
    // the follow alone.
    LibraryRelation relation(follow.followedNodeId, QStringLiteral("Dora's shelf"), std::nullopt, follow);
    EXPECT_EQ(network_rules::relationColor(relation), QColor(0x67, 0x3A, 0xB7));
    auto result = std::make_shared<std::optional<QVariant>>();
    // The route carries 0 as its id because there is no local peer, and the page works from the
    // relation passed along.
    zone::spawn(pushAndKeep(&router(), QStringLiteral("/peers/0/details"), QVariant::fromValue(relation), result));
    PeerDetailScreen* page = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (page = qobject_cast<PeerDetailScreen*>(router().currentScreen())) != nullptr; }));
    // Sync and removal act on a local connection, which this relation lacks, so neither button is
    // created.
    EXPECT_EQ(page->actionButton(QStringLiteral("peerSync")), nullptr);
    EXPECT_EQ(page->actionButton(QStringLiteral("peerRemove")), nullptr);
    EXPECT_NE(page->actionButton(QStringLiteral("peerBrowse")), nullptr) << "an active follow browses the directory copy";
    ASSERT_NE(page->actionButton(QStringLiteral("peerUnfollow")), nullptr);
    networkShoot(*_root->window(), QStringLiteral("peer_detail_followed_light"));
    page->actionButton(QStringLiteral("peerUnfollow"))->setFocus();
    QTest::keyClick(page->actionButton(QStringLiteral("peerUnfollow")), Qt::Key_Space);
    // Just the beginning is compared, since the rest of the message is the reason for the failure.
    ASSERT_TRUE(spinUntil([&] { return networkSnackText(_root->window()).startsWith(QStringLiteral("Could not unfollow: ")); }, std::chrono::seconds(20)))
        << networkSnackText(_root->window()).toStdString();
    EXPECT_EQ(router().currentScreen(), page) << "the page stays";
    // An empty result shows that the push is still waiting, so the page did not close behind the
    // error message.
    EXPECT_FALSE(result->has_value());
}

TEST_F(NetworkScreenTest, DiscoverPagesSearchesAndFiltersTheHubsThirtyLibraries) {
    NetworkHubProcess hub;
    // Numbers are padded to two digits so that order by name equals order by number, with "Shelf
    // 07" before "Shelf 10". The first ten libraries are in BE and the other twenty in FR, which
    // the counts further down rely on.
    for (int i = 0; i < 30; ++i) {
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        ASSERT_TRUE(hub.list("node-" + n, "Shelf " + n, i < 10 ? "BE" : "FR"));
    }
    startAt(QStringLiteral("/books"));
    // The hub address is set while the book list is open. Going straight to Discover would make
    // its first load ask the tests' closed address.
    test_support::waitFor(core_api::setHubUrlFfi(hub.url()));
    HubDirectoryProvider& directory = context().hubDirectory();
    router().go(QStringLiteral("/network?tab=discover"));
    NetworkScreen* screen = waitForNetwork();
    ASSERT_NE(screen, nullptr);
    DiscoverView* view = screen->discoverView();
    // At least twenty, not exactly: a page holds twenty entries, but the second may already have
    // been fetched when the first leaves room in the view.
    ASSERT_TRUE(spinUntil([&] { return view->cards().size() >= 20; }, std::chrono::seconds(20)));
    EXPECT_EQ(view->body(), DiscoverView::Body::List);
    EXPECT_EQ(view->cards().first()->profile().displayName, QStringLiteral("Shelf 00"));
    EXPECT_EQ(directory.directory().at(19).displayName, QStringLiteral("Shelf 19"));
    networkShoot(*_root->window(), QStringLiteral("network_discover_light"));

    // Near the end of the list (at once when the first page does not fill the view) the next
    // page comes, which is the last.
    QScrollBar* bar = view->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    // Waits for the loading flag too, because whether more pages remain is read right after and
    // should be settled by then.
    ASSERT_TRUE(spinUntil([&] { return view->cards().size() == 30 && !directory.listing().isLoadingDirectory(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(directory.listing().hasMoreDirectory());
    EXPECT_EQ(view->cards().last()->profile().displayName, QStringLiteral("Shelf 29"));

    // Typing searches once the keys stop.
    view->searchField()->setFocus();
    QTest::keyClicks(view->searchField(), QStringLiteral("Shelf 1"));
    ASSERT_TRUE(spinUntil([&] { return directory.listing().directorySearch() == QStringLiteral("Shelf 1") && !directory.listing().isLoadingDirectory(); }));
    // "Shelf 01" does not match, since a zero follows the blank. That leaves the ten names from 10
    // to 19.
    ASSERT_TRUE(spinUntil([&] { return view->cards().size() == 10; }));  // "Shelf 10" to "Shelf 19"

    // The country filter, picked in the country sheet by keyboard; the city sheet closed without
    // a pick keeps the country alone. The search is dropped, the field keeps its text.
    view->filterButton()->setFocus();
    QTest::keyClick(view->filterButton(), Qt::Key_Space);
    QListWidget* countries = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (countries = _root->window()->findChild<QListWidget*>(QStringLiteral("countryList"))) && countries->isVisible(); }));
    // The row is found by the country code in its data, not by its label, so the pick does not
    // depend on the wording or order of the list.
    for (int i = 0; i < countries->count(); ++i) {
        if (countries->item(i)->data(Qt::UserRole).toString() == QLatin1String("BE")) countries->setCurrentRow(i);
    }
    QTest::keyClick(countries, Qt::Key_Return);
    // The country is waited for before any cards are counted. The search before it also left ten
    // cards, so the count alone could not tell the old list from the new one.
    ASSERT_TRUE(spinUntil([&] { return directory.listing().directoryCountry() == QStringLiteral("BE") && !directory.listing().isLoadingDirectory(); }));
    ASSERT_TRUE(spinUntil([&] { return ModalBottomSheet::openOn(screen) != nullptr; }));
    // The key goes to whatever holds the focus, as a real key press would, and to the sheet itself
    // when nothing does.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(ModalBottomSheet::openOn(screen)), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return ModalBottomSheet::openOn(screen) == nullptr; }));
    EXPECT_FALSE(directory.listing().directorySearch().has_value());
    EXPECT_EQ(view->searchField()->text(), QStringLiteral("Shelf 1"));
    // These ten are the BE libraries 00 to 09, and none of them was in the search result shown
    // before.
    ASSERT_TRUE(spinUntil([&] { return view->cards().size() == 10; }));
    EXPECT_TRUE(view->filterChip()->isVisibleTo(view));
    // The label's full text is compared, which does not depend on how much of it fits in the chip.
    // With no city picked, the country code stands alone.
    EXPECT_EQ(view->filterChipLabel()->fullText(), QStringLiteral("BE"));
    // Guards against a layout that squeezes the label to almost nothing while its text is still
    // correct.
    EXPECT_GT(view->filterChipLabel()->width(), 10);
    networkShoot(*_root->window(), QStringLiteral("network_discover_filtered_light"));

    // A search in that country with no answer: the empty state of a search.
    view->searchField()->clear();
    // The names 20 to 29 match this text but are all in FR, so the BE filter still in force leaves
    // nothing.
    QTest::keyClicks(view->searchField(), QStringLiteral("Shelf 2"));
    ASSERT_TRUE(spinUntil([&] { return view->body() == DiscoverView::Body::Empty && directory.listing().directorySearch(); }));
    // Search and place are both set here, and the search's message wins, as in the table of empty
    // states.
    EXPECT_EQ(view->emptyLabel()->text(), QStringLiteral("No library matches this search."));

    // The chip's delete button clears the place and the search.
    view->filterChipClear()->setFocus();
    QTest::keyClick(view->filterChipClear(), Qt::Key_Space);
    // Both filters are gone and the whole listing starts over with its first page of twenty.
    ASSERT_TRUE(spinUntil([&] { return view->cards().size() == 20 && !directory.listing().directoryCountry() && !directory.listing().directorySearch(); }));
    EXPECT_FALSE(view->filterChip()->isVisibleTo(view));
}

TEST_F(NetworkScreenTest, AnUnreachableHubShowsItsErrorWithARetry) {
    // The hub address of the tests answers nowhere.
    startAt(QStringLiteral("/network?tab=discover"));
    NetworkScreen* screen = waitForNetwork();
    ASSERT_NE(screen, nullptr);
    DiscoverView* view = screen->discoverView();
    ASSERT_TRUE(spinUntil([&] { return view->body() == DiscoverView::Body::Error; }, std::chrono::seconds(30)));
    EXPECT_FALSE(view->errorLabel()->text().isEmpty());
    // An unreachable hub must not look like an empty directory, so the text is checked against the
    // message for that case.
    EXPECT_NE(view->errorLabel()->text(), QStringLiteral("The directory has no libraries yet."));
    EXPECT_TRUE(view->retryButton()->isVisibleTo(view));
    networkShoot(*_root->window(), QStringLiteral("network_discover_unreachable_light"));

    // The hub comes up: the retry, by keyboard, lists its libraries.
    NetworkHubProcess hub;
    ASSERT_TRUE(hub.list("node-a", "Atlas Books", "FR"));
    // The new address does not have to reload the tab by itself: the list is checked after the
    // retry button has been pressed.
    test_support::waitFor(core_api::setHubUrlFfi(hub.url()));
    view->retryButton()->setFocus();
    QTest::keyClick(view->retryButton(), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return view->cards().size() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(view->body(), DiscoverView::Body::List);
}

// The book search across the connected libraries opens from the network page: its bar's search
// button on either tab, and the card the page adds to the quick-actions sheet.
TEST_F(NetworkScreenTest, TheBookSearchAcrossLibrariesOpensFromTheNetworkPage) {
    startAt(QStringLiteral("/network"));
    NetworkScreen* screen = waitForNetwork();
    ASSERT_NE(screen, nullptr);
    // Closes the search and waits until the very same network page is back. The loop and the
    // quick-actions part both depend on that page having survived underneath.
    const auto backToNetwork = [&] {
        router().pop();
        ASSERT_TRUE(spinUntil([&] { return networkScreen() == screen && screen->isVisible(); }));
    };
    for (int tab : {0, 1}) {
        SCOPED_TRACE(tab);
        screen->setCurrentTab(tab);
        QAbstractButton* search = nullptr;
        // The button is looked up again for each tab because the bar can be rebuilt when the tab
        // changes, leaving a hidden button of the same name.
        ASSERT_TRUE(spinUntil([&] { return (search = shownInWindow<QAbstractButton>(QStringLiteral("networkSearchButton"))) != nullptr; }));
        EXPECT_EQ(search->accessibleName(), QStringLiteral("Search the network"));
        search->setFocus();
        QTest::keyClick(search, Qt::Key_Space);
        ASSERT_TRUE(spinUntil([&] { return router().location() == QStringLiteral("/network-search"); }));
        backToNetwork();
    }

    // A null name matches any object name, so this finds the visible bar among those in the window
    // by its type alone.
    TomekinAppBar* bar = shownInWindow<TomekinAppBar>(QString());
    ASSERT_NE(bar, nullptr);
    bar->openQuickActions();
    // The card is owned by the network page, not by the sheet showing it, so it is taken from the
    // page and then waited for until the sheet displays it.
    QuickActionCard* card = screen->networkSearchCard();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(spinUntil([&] { return card->isVisible(); }));
    EXPECT_EQ(card->label(), QStringLiteral("Search the network"));
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return router().location() == QStringLiteral("/network-search"); }));
    EXPECT_EQ(ModalBottomSheet::openOn(bar), nullptr) << "the sheet closed";
    backToNetwork();
    // The card stays with the page for the next sheet.
    EXPECT_EQ(screen->networkSearchCard(), card);
}

// F5 on the Discover tab reloads the directory wherever the keyboard is in the window.
TEST_F(NetworkScreenTest, RefreshOnDiscoverWorksWhereverTheFocusIs) {
    NetworkHubProcess hub;
    ASSERT_TRUE(hub.list("node-00", "Shelf 00", "FR"));
    startAt(QStringLiteral("/books"));
    test_support::waitFor(core_api::setHubUrlFfi(hub.url()));
    router().go(QStringLiteral("/network?tab=discover"));
    NetworkScreen* screen = waitForNetwork();
    ASSERT_NE(screen, nullptr);
    DiscoverView* view = screen->discoverView();
    ASSERT_TRUE(spinUntil([&] { return view->cards().size() == 1; }, std::chrono::seconds(20)));
    QWidget* window = _root->window();
    // A widget becomes the application's focus widget only in an active window, so the focus
    // checks below need the window activated first.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The targets are functions, so each is looked up when its turn comes and a bar rebuilt by
    // then does not leave a stale pointer.
    const struct {
        const char* where;
        std::function<QWidget*()> focus;
    } cases[] = {
        {"the tabs", [&]() -> QWidget* { return screen->tabs()->tabBar(); }},
        {"the bar's help", [&]() -> QWidget* { return shownInWindow(QStringLiteral("networkHelp")); }},
        {"the add button", [&]() -> QWidget* { return screen->addButton(); }},
        {"the search field", [&]() -> QWidget* { return view->searchField(); }},
    };
    // Serves as the number of the next library and as the count of those listed. The first round
    // adds "Shelf 01" and then expects two cards, the fourth expects five.
    int listed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string n = "0" + std::to_string(listed);
        // The new library is known to the hub alone until the directory is fetched again, so one
        // more card is the sign that F5 caused a reload.
        ASSERT_TRUE(hub.list("node-" + n, "Shelf " + n, "FR"));
        ++listed;
        QWidget* target = c.focus();
        ASSERT_NE(target, nullptr);
        target->setFocus();
        // The key is sent once the focus has really moved, otherwise a case could pass with the
        // keyboard still in its former place.
        ASSERT_TRUE(spinUntil([&] { return QApplication::focusWidget() == target; }));
        QTest::keyClick(target, Qt::Key_F5);
        EXPECT_TRUE(spinUntil([&] { return view->cards().size() == listed; }, std::chrono::seconds(20)));
    }
}

// With "Share on my local network" off, the nearby list and the add-connection sheet say so and
// offer to turn it on; once on, they show the local network again.
TEST_F(NetworkScreenTest, LocalSharingOffIsSaidWithAWayToTurnItOn) {
    startAt(QStringLiteral("/network"));
    NetworkScreen* screen = waitForNetwork();
    ASSERT_NE(screen, nullptr);
    ThemeProvider& settings = context().settings();
    // Each case has a function that opens its place and returns the button for turning sharing on,
    // or null when the notice is absent, and one that tells whether the place has returned to
    // normal.
    const struct {
        const char* where;
        std::function<QPushButton*()> open;
        std::function<bool()> sharingShown;
    } cases[] = {
        {"the nearby list",
         [&]() -> QPushButton* {
             QToolButton* nearby = nullptr;
             spinUntil([&] { return (nearby = shownInWindow<QToolButton>(QStringLiteral("netFilterNearby"))) != nullptr; });
             if (!nearby) return nullptr;
             nearby->click();
             QWidget* empty = nullptr;
             spinUntil([&] { return (empty = shownInWindow(QStringLiteral("networkEmptyNearby"))) != nullptr; });
             if (!empty) return nullptr;
             // The button is returned only when the notice's own sentence is there, so a button
             // without its explanation fails the case.
             for (QLabel* label : empty->findChildren<QLabel*>()) {
                 if (label->text() == QStringLiteral("Sharing on your local network is off")) return empty->findChild<QPushButton*>(QStringLiteral("localSharingTurnOn"));
             }
             return nullptr;
         },
         [&] {
             // True once the empty state is still displayed but without the button, which means
             // that the notice has gone and not the whole list.
             QWidget* empty = shownInWindow(QStringLiteral("networkEmptyNearby"));
             return empty && !empty->findChild<QPushButton*>(QStringLiteral("localSharingTurnOn"));
         }},
        {"the add-connection sheet",
         [&]() -> QPushButton* {
             AddConnectionSheet* sheet = screen->showAddConnectionSheet();
             // The sheet has no notice object while sharing is on, hence the null check before
             // asking for its button.
             return sheet->localSharingNotice() ? sheet->localSharingNotice()->turnOnButton() : nullptr;
         },
         [&] {
             // The sheet must still be open: turning sharing on replaces the notice with the local
             // network's empty line in place.
             AddConnectionSheet* sheet = screen->openSheet();
             return sheet && !sheet->localSharingNotice() && sheet->findChild<QLabel*>(QStringLiteral("addConnectionLanEmpty"))->isVisible();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Switched off for each case, since the round before ended by turning it on.
        settings.setNetworkEnabled(false);
        ASSERT_FALSE(settings.networkDiscoveryEnabled());
        QPushButton* turnOn = c.open();
        ASSERT_NE(turnOn, nullptr);
        EXPECT_EQ(turnOn->text(), QStringLiteral("Turn on"));
        // The case's description becomes part of the file name with its blanks replaced, as in
        // "local_sharing_off_the_nearby_list".
        test_support::saveScreenshot(*screen->window(), QStringLiteral("local_sharing_off_") + QString::fromLatin1(c.where).replace(' ', '_'));
        turnOn->setFocus();
        QTest::keyClick(turnOn, Qt::Key_Space);
        ASSERT_TRUE(spinUntil([&] { return settings.networkDiscoveryEnabled(); }));
        EXPECT_TRUE(spinUntil(c.sharingShown));
        // Closes the sheet opened by a case, so that nothing covers the page afterwards. The
        // nearby list opens none, and then there is nothing to close.
        if (ModalBottomSheet* sheet = ModalBottomSheet::openOn(screen)) sheet->close();
    }
}

TEST_F(NetworkScreenTest, ScreenshotsInTheDarkThemeAndANarrowWindow) {
    NetworkHubProcess hub;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(hub.list("node-" + std::to_string(i), "Reading room " + std::to_string(i), "FR"));
    // Chosen before the start, so the pages are built in the dark theme from the beginning.
    useTheme("dark");
    startAt(QStringLiteral("/books"));
    test_support::waitFor(core_api::setHubUrlFfi(hub.url()));
    router().go(QStringLiteral("/network"));
    NetworkScreen* screen = waitForNetwork();
    ASSERT_NE(screen, nullptr);
    networkShoot(*_root->window(), QStringLiteral("network_my_network_dark"));
    screen->showAddConnectionSheet();
    networkShoot(*_root->window(), QStringLiteral("network_add_sheet_dark"));
    ModalBottomSheet::openOn(screen)->close();
    screen->setCurrentTab(1);
    ASSERT_TRUE(spinUntil([&] { return screen->discoverView()->cards().size() == 4; }, std::chrono::seconds(20)));
    networkShoot(*_root->window(), QStringLiteral("network_discover_dark"));

    HubFollow follow;
    follow.id = 3;
    follow.followedNodeId = QStringLiteral("node-1");
    follow.status = QStringLiteral("active");
    // The member describes the same library as the follow above, with an exchanged key, relay
    // credentials and a caption. Together they make the page show a library that is both connected
    // and followed.
    NetworkMember::Fields f;
    f.id = 4;
    f.name = QStringLiteral("Reading room 1");
    f.url = QStringLiteral("http://127.0.0.1:9");
    f.keyExchangeDone = true;
    f.lastSeen = QStringLiteral("2026-03-05 10:12");
    f.hasRelayCredentials = true;
    f.caption = QStringLiteral("Across the street");
    LibraryRelation relation(QStringLiteral("node-1"), std::nullopt, NetworkMember(f), follow);
    auto detailsResult = std::make_shared<std::optional<QVariant>>();
    // Each call starts a fresh coroutine with its own copies of the route and the relation, so the
    // page can be opened once in the dark theme and again in the narrow window.
    auto openDetails = [&] { return pushAndKeep(&router(), QStringLiteral("/peers/4/details"), QVariant::fromValue(relation), detailsResult); };
    zone::spawn(openDetails());
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<PeerDetailScreen*>(router().currentScreen()) != nullptr; }));
    networkShoot(*_root->window(), QStringLiteral("peer_detail_both_dark"));
    router().go(QStringLiteral("/peers/search"));
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<SearchPeerScreen*>(router().currentScreen()) != nullptr; }));
    networkShoot(*_root->window(), QStringLiteral("search_peer_dark"));

    // Narrow: the bottom bar, the tabs and the sheet still fit.
    useTheme("default");
    _root->window()->resize(420, 800);
    router().go(QStringLiteral("/network?tab=discover"));
    // Fetched again because the details and the peer search have replaced the earlier network
    // page.
    screen = waitForNetwork();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(spinUntil([&] { return screen->discoverView()->cards().size() == 4; }, std::chrono::seconds(20)));
    networkShoot(*_root->window(), QStringLiteral("network_discover_narrow"));
    screen->setCurrentTab(0);
    networkShoot(*_root->window(), QStringLiteral("network_my_network_narrow"));
    screen->showAddConnectionSheet();
    networkShoot(*_root->window(), QStringLiteral("network_add_sheet_narrow"));
    // The sheet is closed before the details are pushed, so the last picture shows the page
    // without it.
    ModalBottomSheet::openOn(screen)->close();
    zone::spawn(openDetails());
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<PeerDetailScreen*>(router().currentScreen()) != nullptr; }));
    networkShoot(*_root->window(), QStringLiteral("peer_detail_both_narrow"));
}

TEST_F(NetworkScreenTest, SearchPeerInNativeModeEndsInItsEmptyState) {
    startAt(QStringLiteral("/peers/search"));
    SearchPeerScreen* screen = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (screen = qobject_cast<SearchPeerScreen*>(router().currentScreen())) != nullptr; }));
    // The arrow with an empty field does nothing.
    test_support::waitFor(screen->search(QString()));
    EXPECT_EQ(screen->searches(), 0);
    screen->field()->setFocus();
    QTest::keyClicks(screen->field(), QStringLiteral("Bob"));
    QTest::keyClick(screen->field(), Qt::Key_Return);
    // The counter shows that a search was started and the flag that it has ended. Either alone
    // could be true too early.
    ASSERT_TRUE(spinUntil([&] { return screen->searches() == 1 && !screen->searching(); }));
    EXPECT_TRUE(screen->peers().isEmpty());
    // An empty list with no error is the plain "nothing found" state, as opposed to a failed
    // search, which would also leave the list empty.
    EXPECT_FALSE(screen->error().has_value());
    networkShoot(*_root->window(), QStringLiteral("search_peer_light"));
}

}  // namespace
