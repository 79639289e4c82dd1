// The My network tab: its rules as tables (filters and chips, search, the last-refresh line,
// empty states, the relation kinds with their dots, taps and actions), and the tab itself over
// real data: this library's core, more libraries of the test's own in this process (paired,
// relay-only, seen on the local network, asking to connect) and a real shelvio-hub (followed,
// pending and following libraries). The cards' actions run against those peers.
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
#include <QDialog>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "api_family_test_support.h"
#include "catalog_backends.h"
#include "platform/env_config.h"
#include "services/api_service.h"
#include "backends/backend_error.h"
#include "backends/backends.h"
#include "backends/peers_backend.h"
#include "backends/profile_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "data/repositories_impl/contact_repository_impl.h"
#include "directory_hub_fixture.h"
#include "fake_http_server.h"
#include "platform/lan_address.h"
#include "platform/preferences_store.h"
#include "state/flash_message_provider.h"
#include "state/hub_directory_provider.h"
#include "state/my_network_data.h"
#include "state/pending_peers_provider.h"
#include "screens/network/my_network/hub_requests_section.h"
#include "screens/network/my_network/library_relation_card.h"
#include "screens/network/my_network/my_network_rules.h"
#include "screens/network/my_network/my_network_tiles.h"
#include "screens/network/my_network/my_network_view.h"
#include "screens/network/my_network/network_banners.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/key_translations.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "support/test_core.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/controls/enter_presses_buttons.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/messages/app_snack_bar.h"
#include "other_library.h"

namespace {

using my_network::CardAction;
using my_network::Dot;
using my_network::LibraryFilter;
using test_support::spinUntil;

// The first child of that name still shown: the rebuilt list leaves its old controls hidden
// until they are deleted.
template <typename T>
QList<T*> allShown(QWidget& root) {
    // isVisible is true only when the widget and its parents are shown, so the callers must have
    // shown the root before. The result keeps the order of findChildren, which lets tests take the
    // first tile by index.
    QList<T*> out;
    for (T* w : root.findChildren<T*>()) {
        if (w->isVisible()) out.append(w);
    }
    return out;
}

// Gives the first visible match, or nullptr. A null name, the default, matches whatever the object
// name, so shown<T>(root) looks by type alone.
template <typename T>
T* shown(QWidget& root, const QString& name = QString()) {
    for (T* w : root.findChildren<T*>(name)) {
        if (w->isVisible()) return w;
    }
    return nullptr;
}

// A chip of the tab once shown: a rebuilt row shows its chips with the next turn of the loop.
template <typename T = QToolButton>
T* whenShown(QWidget& root, const QString& name = QString()) {
    // The result of the wait is not needed: the second lookup gives either the widget or, when the
    // time ran out, nullptr.
    spinUntil([&] { return shown<T>(root, name) != nullptr; });
    return shown<T>(root, name);
}

// ---- Rules -----------------------------------------------------------------------------------

NetworkMember netPeer(int id, const char* name, const char* uuid, const char* url, bool relay = false,
                      const char* invalidAt = nullptr) {
    QJsonObject peer{{"id", id}, {"name", name}, {"connection_status", "accepted"}};
    if (uuid) peer.insert("library_uuid", uuid);
    if (url) peer.insert("url", url);
    if (relay) {
        peer.insert("relay_url", "https://relay.example");
        peer.insert("mailbox_id", "m1");
        peer.insert("relay_write_token", "present");
    }
    if (invalidAt) peer.insert("relay_write_token_invalid_at", invalidAt);
    return NetworkMember::fromPeer(peer);
}

// The status is open so that a test can make a follow that still waits for approval. The id is
// always 1; the node tells the follows apart.
HubFollow netFollow(const char* node, const char* status = "active") {
    HubFollow f;
    f.id = 1;
    f.followedNodeId = QString::fromLatin1(node);
    f.status = QString::fromLatin1(status);
    return f;
}

Contact netContact(const char* name, const char* type) {
    Contact::Fields f;
    f.id = QString::fromLatin1(name);
    f.name = QString::fromLatin1(name);
    f.type = QString::fromLatin1(type);
    return Contact(f);
}

// Sets neither a library id nor a device name. Tests that need a device name add it to the result.
DiscoveredPeer netSeen(const char* name, const char* host, int port) {
    DiscoveredPeer p;
    p.name = QString::fromUtf8(name);
    p.host = QString::fromLatin1(host);
    p.port = port;
    return p;
}

// One entry for each kind the filters have to tell apart: local, paired directly, paired through
// the relay, followed, both, known library and borrower. Eve stands before Dan on purpose of the
// comparison: a filter that reordered the relations would give another list.
my_network::Lists sampleLists() {
    my_network::Lists l;
    l.localPeers = {netSeen("Hal's hall", "10.0.0.8", 8000)};
    // The second argument is the directory's name. It is given for Eve alone, who has no member;
    // the others take their name from the paired peer.
    l.relations = {LibraryRelation("u-bob", std::nullopt, netPeer(1, "Bob", "u-bob", "http://10.0.0.2:8000")),
                   LibraryRelation("u-cid", std::nullopt, netPeer(2, "Cid", "u-cid", "relay://box", true)),
                   LibraryRelation("u-eve", QStringLiteral("Eve"), std::nullopt, netFollow("u-eve")),
                   LibraryRelation("u-dan", std::nullopt, netPeer(3, "Dan", "u-dan", "http://10.0.0.3:8000"), netFollow("u-dan"))};
    l.knownLibraries = {netContact("Zed", "library")};
    l.borrowers = {NetworkMember::fromContact(netContact("Anna", "borrower"))};
    return l;
}

// Flattens the four sections into one list with a prefix for each, so a comparison also fails when
// an entry lands in the wrong section.
QStringList namesOf(const my_network::Lists& l) {
    QStringList out;
    for (const DiscoveredPeer& p : l.localPeers) out << QStringLiteral("local:") + p.name;
    for (const LibraryRelation& r : l.relations) out << QStringLiteral("rel:") + r.name();
    for (const Contact& c : l.knownLibraries) out << QStringLiteral("known:") + c.name();
    for (const NetworkMember& m : l.borrowers) out << QStringLiteral("borrower:") + m.displayName();
    return out;
}

// The filter and the search both have to let an entry through. "A" finds Hal's hall, Dan and Anna,
// whatever the case of the letter, but "anna" under nearby finds nothing because Anna is a
// borrower. Dan, paired and followed, passes both the nearby and the following filter.
TEST(MyNetworkRules, EachFilterLetsThroughItsSectionsAndTheSearchNarrowsThem) {
    const struct {
        LibraryFilter filter;
        const char* query;
        QStringList shown;
    } cases[] = {
        {LibraryFilter::all, "", {"local:Hal's hall", "rel:Bob", "rel:Cid", "rel:Eve", "rel:Dan", "known:Zed", "borrower:Anna"}},
        // Paired libraries, relay-only ones included; neither known libraries nor borrowers.
        {LibraryFilter::nearby, "", {"local:Hal's hall", "rel:Bob", "rel:Cid", "rel:Dan"}},
        {LibraryFilter::following, "", {"rel:Eve", "rel:Dan"}},
        {LibraryFilter::borrowers, "", {"borrower:Anna"}},
        {LibraryFilter::all, "A", {"local:Hal's hall", "rel:Dan", "borrower:Anna"}},
        {LibraryFilter::all, "bOB", {"rel:Bob"}},
        {LibraryFilter::nearby, "anna", {}},
        {LibraryFilter::borrowers, "nobody", {}},
    };
    for (const auto& c : cases) {
        const my_network::Lists shown = my_network::visibleLists(sampleLists(), c.filter, QString::fromUtf8(c.query));
        EXPECT_EQ(namesOf(shown), c.shown) << int(c.filter) << " " << c.query;
        // The empty state depends on isEmpty, so it has to agree with the four lists in every
        // case.
        EXPECT_EQ(shown.isEmpty(), c.shown.isEmpty());
    }
}

// The chip and the filter must agree: with the directory off the chip is gone, so a filter still
// set to following becomes all. Otherwise the user would sit in a filter with no chip to show it.
// The other filters are left as they are.
TEST(MyNetworkRules, TheFollowingChipExistsOnlyWhileTheDirectoryIsOn) {
    const auto names = [](bool hub) {
        QStringList out;
        for (const my_network::FilterChip& chip : my_network::filterChips(hub)) out << chip.objectName;
        return out;
    };
    EXPECT_EQ(names(true), QStringList({"netFilterAll", "netFilterNearby", "netFilterFollowing", "netFilterBorrowers"}));
    EXPECT_EQ(names(false), QStringList({"netFilterAll", "netFilterNearby", "netFilterBorrowers"}));
    EXPECT_EQ(my_network::effectiveFilter(LibraryFilter::following, false), LibraryFilter::all);
    EXPECT_EQ(my_network::effectiveFilter(LibraryFilter::following, true), LibraryFilter::following);
    EXPECT_EQ(my_network::effectiveFilter(LibraryFilter::borrowers, false), LibraryFilter::borrowers);
}

TEST(MyNetworkRules, TheLastRefreshLineCountsWholeMinutesAndHours) {
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0));
    // The minutes text has two placeholders to pin down that only the first is filled in: 60
    // seconds give "1 min (%d)".
    const TranslateFn tr = [](const QString& key) {
        if (key == "last_updated_minutes") return QStringLiteral("%d min (%d)");
        if (key == "last_updated_hours") return QStringLiteral("%d h");
        return key;
    };
    // Both units are rounded down and switch exactly at the full value: 59 seconds are still "just
    // now" and 60 are 1 minute, 3599 seconds are 59 minutes and 3600 are 1 hour. 7 * 3600 + 59
    // seconds stay 7 hours.
    const struct {
        int secondsAgo;
        const char* text;
    } cases[] = {{0, "last_updated_just_now"}, {59, "last_updated_just_now"}, {60, "1 min (%d)"},
                 {3599, "59 min (%d)"},        {3600, "1 h"},                  {7 * 3600 + 59, "7 h"}};
    for (const auto& c : cases) {
        EXPECT_EQ(my_network::formatLastRefresh(now.addSecs(-c.secondsAgo), now, tr), QString::fromLatin1(c.text)) << c.secondsAgo;
    }
}

// Two switches change the result, each for one filter only. Local sharing turned off changes the
// texts and the action of nearby, but not those of all; the directory turned off takes the browse
// action from following.
TEST(MyNetworkRules, EachFilterHasItsEmptyState) {
    using A = my_network::EmptyAction;
    const struct {
        LibraryFilter filter;
        bool hub;
        bool localSharing;
        const char* key;
        const char* title;
        const char* hint;
        QList<A> actions;
    } cases[] = {
        {LibraryFilter::all, true, true, "networkEmptyState", "no_contacts_title", "no_contacts_hint", {A::addConnection, A::shareInvite}},
        {LibraryFilter::nearby, true, true, "networkEmptyNearby", "no_nearby_peers", "no_nearby_peers_hint", {}},
        // Nobody can be found while this library keeps off the local network: it says so.
        {LibraryFilter::nearby, true, false, "networkEmptyNearby", "lan_sharing_off_title", "lan_sharing_off_hint",
         {A::turnOnLocalSharing}},
        {LibraryFilter::all, true, false, "networkEmptyState", "no_contacts_title", "no_contacts_hint", {A::addConnection, A::shareInvite}},
        {LibraryFilter::following, true, true, "networkEmptyFollowing", "no_following_yet", "no_following_hint", {A::browseDirectory}},
        {LibraryFilter::following, false, false, "networkEmptyFollowing", "no_following_yet", "no_following_hint", {}},
        {LibraryFilter::borrowers, true, false, "networkEmptyBorrowers", "no_borrowers_yet", "no_borrowers_hint", {A::addConnection}},
    };
    for (const auto& c : cases) {
        // Two rows share a key and differ by the sharing switch, so the trace names both.
        SCOPED_TRACE(std::string(c.key) + (c.localSharing ? " sharing" : " not sharing"));
        const my_network::EmptyState s = my_network::emptyStateFor(c.filter, c.hub, c.localSharing);
        EXPECT_EQ(s.objectName, QLatin1String(c.key));
        EXPECT_EQ(s.titleKey, QLatin1String(c.title));
        EXPECT_EQ(s.hintKey, QLatin1String(c.hint));
        EXPECT_EQ(s.actions, c.actions);
    }
}

// One table holds what a card decides from its relation. A relation with a direct address and
// nothing else is offline when the probe fails, while a relay or a follow leaves another way to
// its books, so the dot then says reachable later.
TEST(MyNetworkRules, EveryRelationKindHasItsColourDotTapAndActions) {
    const LibraryRelation direct("u-bob", std::nullopt, netPeer(1, "Bob", "u-bob", "http://10.0.0.2:8000"));
    const LibraryRelation relay("u-cid", std::nullopt, netPeer(2, "Cid", "u-cid", "relay://box", true));
    const LibraryRelation both("u-dan", std::nullopt, netPeer(3, "Dan", "u-dan", "http://10.0.0.3:8000"), netFollow("u-dan"));
    const LibraryRelation followed("u-eve", QStringLiteral("Eve"), std::nullopt, netFollow("u-eve"));
    const LibraryRelation pending("u-fay", QStringLiteral("Fay"), std::nullopt, netFollow("u-fay", "pending"));
    const LibraryRelation plain("peer_4", std::nullopt, netPeer(4, "Gil", nullptr, "http://10.0.0.4:8000"));
    const struct {
        const char* why;
        // A reference, so the relations above have to outlive the table.
        const LibraryRelation& relation;
        const char* tooltip;
        QColor color;
        Dot offline;  // the dot once the probe said "not reachable"
        const char* tap;
        QList<CardAction> actions;
    } cases[] = {
        {"direct", direct, "peer_type_direct", my_network::directColor(), Dot::offline, "/peers/1/books",
         {CardAction::viewProfile, CardAction::sync, CardAction::removePairing}},
        {"relay-only", relay, "peer_type_direct", my_network::directColor(), Dot::reachableLater, "/peers/2/books",
         {CardAction::viewProfile, CardAction::sync, CardAction::removePairing}},
        {"both", both, "peer_type_both", my_network::bothColor(), Dot::reachableLater, "/peers/3/books",
         {CardAction::viewProfile, CardAction::sync, CardAction::unfollow, CardAction::removePairing}},
        {"followed", followed, "peer_type_following", my_network::followColor(), Dot::reachableLater, "/directory/u-eve",
         {CardAction::viewProfile, CardAction::unfollow}},
        {"pending follow", pending, "peer_type_following", my_network::followColor(), Dot::reachableLater, "/peers/0/details",
         {CardAction::viewProfile}},
        {"without UUID", plain, "peer_type_direct", my_network::directColor(), Dot::offline, "/peers/4/books",
         {CardAction::viewProfile, CardAction::sync, CardAction::removePairing}},
    };
    for (const auto& c : cases) {
        const my_network::RelationType type = my_network::relationTypeOf(c.relation);
        EXPECT_EQ(type.tooltipKey, QLatin1String(c.tooltip)) << c.why;
        EXPECT_EQ(type.color, c.color) << c.why;
        EXPECT_EQ(my_network::reachabilityDot(false, c.relation), c.offline) << c.why;
        EXPECT_EQ(my_network::reachabilityDot(true, c.relation), Dot::online) << c.why;
        // No value means that no probe has answered yet, which is neither online nor offline.
        EXPECT_EQ(my_network::reachabilityDot(std::nullopt, c.relation), Dot::unknown) << c.why;
        // A paired library opens by its peer id, even when it is also followed. An approved follow
        // opens by its node in the directory. The pending follow has no peer, so its route carries
        // id 0, and it leads to the details and not to the books.
        EXPECT_EQ(my_network::cardTapTarget(c.relation).location, QLatin1String(c.tap)) << c.why;
        EXPECT_EQ(my_network::cardActions(c.relation), c.actions) << c.why;
    }
    // The catalogue gets the member's address as it is, relay-only or not.
    const QVariantMap extra = my_network::cardTapTarget(relay).extra.toMap();
    // The route alone has just the peer id; the catalogue screen gets the address, the relay flag
    // and the node through extra. Cid has no display name, so the caption is left without a value.
    EXPECT_EQ(extra.value("url").toString(), "relay://box");
    EXPECT_TRUE(extra.value("hasRelayCredentials").toBool());
    EXPECT_EQ(extra.value("nodeId").toString(), "u-cid");
    EXPECT_FALSE(extra.value("caption").isValid());
}

// The style is chosen in order: the avatar known from the directory, then the one passed in, then
// initials drawn from the name. The style "tomekin" is not used on a card and also becomes
// initials.
TEST(MyNetworkRules, TheCardDrawsInitialsInPlaceOfTheMascotOrNothing) {
    const LibraryRelation bare("u-eve", QStringLiteral("Eve"), std::nullopt, netFollow("u-eve"));
    const AvatarConfig none = my_network::cardAvatarConfig(bare, std::nullopt);
    EXPECT_EQ(none.style(), "initials");
    EXPECT_EQ(none.seed(), "Eve");
    EXPECT_EQ(none.eyes(), "default");
    EXPECT_EQ(my_network::cardAvatarConfig(bare, AvatarConfig(QStringLiteral("tomekin"), QStringLiteral("x"))).style(), "initials");
    EXPECT_EQ(my_network::cardAvatarConfig(bare, AvatarConfig(QStringLiteral("bottts"), QStringLiteral("x"))).style(), "bottts");
    // Both avatars are present here, to show that the relation's own "adventurer" wins over the
    // "bottts" passed beside it.
    const LibraryRelation withHub("u-eve", QStringLiteral("Eve"), std::nullopt, netFollow("u-eve"),
                                  AvatarConfig(QStringLiteral("adventurer"), QStringLiteral("e")));
    EXPECT_EQ(my_network::cardAvatarConfig(withHub, AvatarConfig(QStringLiteral("bottts"), QStringLiteral("x"))).style(),
              "adventurer");
}

// The delete question takes its warning as a translation key and adds it after a blank line. The
// banner text has to fill in the count wherever the placeholder stands, so the sample text holds
// it twice.
TEST(MyNetworkRules, ConfirmationsAndTheBannerTextPutTheirValuesIn) {
    const TranslateFn tr = test_support::bracketedKey;
    EXPECT_EQ(my_network::deleteConfirmation("Zed", std::nullopt, tr), "[confirm_delete] Zed?");
    EXPECT_EQ(my_network::deleteConfirmation("Zed", QStringLiteral("known_library_delete_account_wide"), tr),
              "[confirm_delete] Zed?\n\n[known_library_delete_account_wide]");
    const TranslateFn banner = [](const QString&) { return QStringLiteral("{count} waiting ({count})"); };
    EXPECT_EQ(my_network::pendingBannerText(2, banner), "2 waiting (2)");
    // The name here is just the host and port, so the device name says more and becomes the
    // subtitle. When the library has a name of its own, as Hal does below, no subtitle is given.
    DiscoveredPeer byAddress = netSeen("10.0.0.8:8000", "10.0.0.8", 8000);
    byAddress.deviceName = QStringLiteral("attic-pc");
    EXPECT_EQ(my_network::localPeerSubtitle(byAddress), "attic-pc");
    DiscoveredPeer named = netSeen("Hal", "10.0.0.8", 8000);
    named.deviceName = QStringLiteral("attic-pc");
    EXPECT_EQ(my_network::localPeerSubtitle(named), std::nullopt);
}

// Builds a single card without the tab. The invalid-at time makes the relay link stale; the badge
// must be reachable by keyboard, open its dialog and lead from there to the scan page.
TEST(MyNetworkCard, AStaleRelayLinkShowsItsBadgeWhoseDialogLeadsToTheScanner) {
    test_support::RecordingNavigator navigator(QStringLiteral("/network"));
    RelationCardServices services;
    services.navigator = &navigator;
    services.translate = test_support::english();
    QWidget host;
    host.resize(480, 120);
    auto* card = new LibraryRelationCard(
        LibraryRelation("u-cid", std::nullopt, netPeer(2, "Cid", "u-cid", "relay://box", true, "2026-03-01T10:00:00")), false,
        services, &host);
    card->setGeometry(0, 0, 480, 80);
    host.show();
    auto* badge = card->findChild<StaleConnectionBadge*>("staleConnectionBadge");
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->accessibleName(), test_support::english()("stale_connection_badge_a11y"));
    EXPECT_EQ(card->findChild<QLabel*>("connectionTypeBadge"), nullptr) << "a paired library has no directory badge";
    // The online argument is false and the link goes through the relay, so the dot says reachable
    // later. The stale token does not turn it into offline.
    EXPECT_EQ(card->dot(), Dot::reachableLater);
    QTest::keyClick(badge, Qt::Key_Return);
    QDialog* dialog = nullptr;
    // The dialog is a window of its own and not a child of the card, so it is searched among the
    // application's top-level widgets once the event loop has opened it.
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == "staleConnectionDialog" && w->isVisible()) dialog = static_cast<QDialog*>(w);
        }
        return dialog != nullptr;
    }));
    EXPECT_TRUE(dialog->findChildren<QLabel*>().last()->text().startsWith("Cid "));
    dialog->findChild<QPushButton*>("staleConnectionScanButton")->click();
    // The push comes only after the dialog has closed and control has returned to the badge, so it
    // is awaited and not read right after the click.
    ASSERT_TRUE(spinUntil([&] { return !navigator.pushed.isEmpty(); }));
    EXPECT_EQ(navigator.pushed.last(), "/scan-qr");
}

// ---- The tab over real libraries --------------------------------------------------------------

const QString kSelf = hub_directory_test::kNode;
// A library uses one id in both worlds: as the UUID of its core and as its node at the hub. That
// is how kDan, paired and followed, becomes one card. The core of this process uses kSelf.
const char* const kBob = "bbbbbbbb-0000-4000-8000-00000000000b";
const char* const kCid = "c1c1c1c1-0000-4000-8000-0000000000c1";
const char* const kDan = "dddddddd-0000-4000-8000-00000000000d";
const char* const kEve = "eeeeeeee-0000-4000-8000-00000000000e";
const char* const kFay = "ffffffff-0000-4000-8000-00000000000f";
const char* const kGus = "9a9a9a9a-0000-4000-8000-0000000000a9";
const char* const kHal = "abababab-0000-4000-8000-0000000000ab";


using test_support::OtherLibrary;

using test_support::LoopbackLan;

// Puts the tab over this library's core, a running hub and other libraries in the same process.
// Tests first pair, follow and announce, then call view(); the tab reads all this through the
// plain pointers that deps() collects.
class MyNetworkViewTest : public api_test::NativeApiTest {
protected:
    void SetUp() override {
        NativeApiTest::SetUp();
        ASSERT_TRUE(_hub.started());
        // The network lists and the contact prompt are remembered for the whole process, so both
        // are reset before each test. Otherwise an earlier test would decide what the first view
        // shows.
        MyNetworkData::clearCachesForTesting();
        MyNetworkView::resetContactPromptForTesting();
        LanAddressProvider::setCurrent(std::make_shared<LoopbackLan>());
        // Avatars are asked of nothing that answers: the cards draw their letters.
        _avatarService = AvatarConfig::serviceBaseUrl();
        // An unused port refuses at once, so a card does not wait for a picture and the
        // screenshots do not depend on a network. The old address is kept and put back in
        // TearDown.
        AvatarConfig::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
        // Replaces the secure storage before the first use of _auth below, so the library's UUID
        // is written to memory and not to the keychain of the machine.
        AuthService::setStorage(std::make_shared<InMemorySecureStorage>());
        test_support::waitFor(core_api::setHubUrlFfi(_hub.url()));
        test_support::core().markInitialized();
        test_support::waitFor(core_api::updateLibraryNameFfi(QStringLiteral("My shelves")));
        test_support::waitFor(core_api::initIdentityFfi(kSelf));
        test_support::waitFor(_auth.setLibraryUuidDualWrite(kSelf));
        _backends = Backends::forMode(Backends::Mode::Native, *_api, test_support::core());
        _prefs = std::make_unique<IniPreferencesStore>(QDir(_prefsDir.path()).filePath(QStringLiteral("p.ini")));
        // The directory takes the backends, the authentication and the preferences, so these three
        // are made before it and outlive it in TearDown.
        _directory = std::make_unique<HubDirectoryProvider>(HubDirectoryBackends::of(*_backends), _auth, _prefs.get());
        _contacts = std::make_unique<ContactRepositoryImpl>(_backends->lending());
        _flashes = std::make_unique<FlashMessageProvider>(*_prefs);
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor()));
    }
    void TearDown() override {
        // Taken down from the user to the used: the view holds plain pointers to the pending
        // provider, the flashes, the directory, the contacts and the backends, so it goes first
        // and the backends last.
        _view.reset();
        _pending.reset();
        // Directory calls started by the last loads end before the directory goes.
        test_support::spinFor(std::chrono::milliseconds(150));
        _flashes.reset();
        _directory.reset();
        MyNetworkData::clearCachesForTesting();
        _contacts.reset();
        _backends.reset();
        LanAddressProvider::setCurrent(nullptr);
        AvatarConfig::setServiceBaseUrl(_avatarService);
        test_support::waitFor(_auth.clearLibraryUuidBothStores());
        // The theme belongs to the application and not to the view. A test that stops while it is
        // dark would otherwise hand that theme to the next one.
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor()));
        NativeApiTest::TearDown();
    }

    // Collects plain pointers to what the fixture owns. _pending is null unless the test has made
    // one, so a test that wants the banner for waiting requests must create it before calling
    // view().
    MyNetworkDeps deps() {
        MyNetworkDeps d;
        d.peers = &_backends->peers();
        d.peerSync = &_backends->peerSync();
        d.contacts = _contacts.get();
        d.hub = _directory.get();
        d.pending = _pending.get();
        d.flashes = _flashes.get();
        d.navigator = &_navigator;
        d.translate = test_support::english();
        d.preferences = _prefs.get();
        // The banner and the button of the empty state have separate callbacks, each with its own
        // counter, so a test can tell which of the two ways was taken.
        d.shareInvite = [this](QWidget*) { ++shares; };
        d.openInviteScreen = [this](QWidget*) { ++inviteScreens; };
        d.data.peers = d.peers;
        d.data.peerSync = d.peerSync;
        d.data.libraryId = []() -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
        ContactRepository* contacts = _contacts.get();
        d.data.contacts = [contacts](std::optional<int> id) { return contacts->getContacts(std::nullopt, id); };
        // Reads the member at each call, so the announcements can still change after the tab is
        // open.
        d.data.discoveredPeers = [this] { return seen; };
        d.data.syncAllPeers = []() -> QCoro::Task<> { co_return; };
        d.data.resetAllBackoff = [] {};
        d.data.libraryName = [] { return QStringLiteral("My shelves"); };
        // The jobs run when the test says.
        d.data.localRefreshInterval = std::chrono::hours(1);
        // An hour for both jobs keeps the timers out of the test; loads come from opening the
        // view, from loadAll or from an action.
        d.data.syncInterval = std::chrono::hours(1);
        return d;
    }
    // The new view is built before the assignment destroys the old one, so the two overlap for a
    // moment. References from an earlier call are invalid afterwards.
    MyNetworkView& view(int width = 720, int height = 900) {
        _view = std::make_unique<MyNetworkView>(deps());
        _view->resize(width, height);
        _view->show();
        return *_view;
    }

    // This library at the hub, asking for approval of its followers.
    void registerHere() {
        // Approval is required so that a follow of this library arrives as a request, which the
        // section on the tab needs. accept_from lets such requests come from everyone. An ASSERT
        // that fails here leaves only this helper, not the test that called it.
        corewire::CoreRegisterParams p = hub_directory_test::params(false);
        p.requiresApproval = true;
        p.acceptFrom = "everyone";
        p.x25519PublicKey = test_support::waitFor(test_support::core().getLocalX25519PublicKey()).value_or(QString()).toStdString();
        ASSERT_TRUE(test_support::waitFor(_directory->registration().registerLibrary(p)));
        // Registering alone does not switch the directory on in the tab; the following filter and
        // its chip depend on this setting.
        _directory->setHubEnabled(true);
    }
    // Another library registered straight at the hub; its write token.
    std::string registerAtHub(const char* node, const char* name, bool approval) {
        // Talks to the hub over plain HTTP, because the directory provider can speak only for this
        // library. Any answer but 201 gives an empty token, which the callers check; the token is
        // what later lets the other library act, as Gus does when he follows.
        httplib::Client client("127.0.0.1", _hubPort());
        const nlohmann::json body{{"node_id", node},          {"display_name", name},       {"book_count", 3},
                                  {"is_listed", true},         {"requires_approval", approval}, {"accept_from", "everyone"},
                                  {"allow_borrowing", false}, {"x25519_public_key", ""}};
        auto r = client.Post("/directory/v1/nodes", test_support::withKeyProof(client, body).dump(), "application/json");
        if (!r || r->status != 201) return {};
        return nlohmann::json::parse(r->body).value("write_token", std::string());
    }
    int _hubPort() { return QUrl(_hub.url()).port(); }
    int connectTo(OtherLibrary& other, const QString& name, PeerIdentity identity = {}) {
        // An empty identity pairs by address alone. The peer is then found by that address, so it
        // has to be looked up before a test changes it to a relay one; 0 means that it was not
        // stored.
        test_support::waitFor(_backends->peers().connectPeer(name, other.url(), identity));
        for (const Peer& p : test_support::waitFor(_backends->peers().getPeers())) {
            if (p.url == other.url()) return p.id;
        }
        return 0;
    }
    // A library knocking at this one's door, as its handshake does.
    void askToConnect(const char* name, const char* uuid, const QString& url) {
        // The connection_validation module is switched on first: with it, an incoming handshake
        // waits for an answer and so raises the pending count.
        ProfileUpdate validation;
        validation.enabledModules = QStringList{QStringLiteral("connection_validation")};
        test_support::waitFor(_backends->profile().updateProfile(validation));
        // Goes straight to this library's own server, as the other library's core would. The comma
        // operators are not involved in the check: a missing reply and a status of 300 or more
        // both fail, and the message tells them apart.
        httplib::Client client("127.0.0.1", _port);
        const nlohmann::json hello{{"name", name}, {"url", url.toStdString()}, {"library_uuid", uuid}};
        auto r = client.Post("/api/peers/incoming", hello.dump(), "application/json");
        ASSERT_TRUE(r && r->status < 300) << (r ? r->body : std::string("no reply"));
    }
    LibraryRelationCard* card(const char* node) {
        // Looked up anew at each call because a rebuild replaces the cards. A pointer kept from
        // before a reload may belong to a hidden card that is about to be deleted.
        return shown<LibraryRelationCard>(*_view, QStringLiteral("libraryCard_") + QLatin1String(node));
    }
    QStringList cardNames() {
        QStringList out;
        for (auto* c : _view->findChildren<LibraryRelationCard*>()) {
            if (c->isVisible()) out << c->relation().name();
        }
        // Sorted here, so these checks cover which cards are shown and not their order.
        out.sort();
        return out;
    }
    QDialog* openDialog(const char* name) {
        // Dialogs are windows of their own, so they are not found among the children of the view.
        // The cast relies on the object name belonging to a QDialog.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String(name) && w->isVisible()) return static_cast<QDialog*>(w);
        }
        return nullptr;
    }
    QPushButton* sheetButton(const char* name) {
        // nullptr means either that no sheet is open or that the open sheet lacks the button. A
        // check for a missing action therefore also needs a button of the same sheet that is
        // there.
        ModalBottomSheet* sheet = ModalBottomSheet::openOn(_view.get());
        return sheet ? sheet->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }
    QString snack() {
        // An empty string stands for no message at all, so the callers can wait for a text without
        // checking for null.
        SnackBarMessenger* m = SnackBarMessenger::of(_view.get());
        return m && m->current() ? m->current()->message() : QString();
    }

    hub_directory_test::DirectoryHub _hub;
    AuthService _auth;
    QString _avatarService;
    std::unique_ptr<Backends> _backends;
    QTemporaryDir _prefsDir;
    std::unique_ptr<IniPreferencesStore> _prefs;
    std::unique_ptr<HubDirectoryProvider> _directory;
    std::unique_ptr<ContactRepositoryImpl> _contacts;
    std::unique_ptr<PendingPeersProvider> _pending;
    std::unique_ptr<FlashMessageProvider> _flashes;
    test_support::RecordingNavigator _navigator{QStringLiteral("/network")};
    std::unique_ptr<MyNetworkView> _view;
    QList<DiscoveredPeer> seen;
    int shares = 0;
    int inviteScreens = 0;
};

// Goes through the empty tab filter by filter, then switches the directory on and off under an
// open view. The buttons only signal or call back; the tab itself opens neither the add page nor
// the directory.
TEST_F(MyNetworkViewTest, AnEmptyNetworkShowsTheInvitationAndTheEmptyStateOfEachFilter) {
    MyNetworkView& v = view();
    ASSERT_TRUE(spinUntil([&] { return !v.data().isLoading() && shown<QWidget>(v, "networkEmptyState"); }));
    // The banner's setting is read beside the load; a slow machine draws the empty state first.
    spinUntil([&] { return shown<InviteBanner>(v) != nullptr; });
    ASSERT_NE(shown<InviteBanner>(v), nullptr);
    EXPECT_EQ(shown<PendingBanner>(v), nullptr);
    EXPECT_EQ(shown<HubRequestsSection>(v), nullptr);
    EXPECT_EQ(shown<QToolButton>(v, "netFilterFollowing"), nullptr) << "the directory is off";
    test_support::saveScreenshot(v, QStringLiteral("my_network_empty"));

    QSignalSpy add(&v, &MyNetworkView::addConnectionRequested);
    whenShown<QPushButton>(v, "addFirstContactBtn")->click();
    // The two buttons take different ways out: adding a connection is a signal for the surrounding
    // screen, while sharing runs a callback from the dependencies.
    EXPECT_EQ(add.count(), 1);
    whenShown<QPushButton>(v, "shareInviteEmptyStateBtn")->click();
    EXPECT_EQ(inviteScreens, 1);
    whenShown(v, "netFilterBorrowers")->click();
    EXPECT_TRUE(spinUntil([&] { return shown<QWidget>(v, "networkEmptyBorrowers") != nullptr; }));
    whenShown(v, "netFilterNearby")->click();
    EXPECT_TRUE(spinUntil([&] { return shown<QWidget>(v, "networkEmptyNearby") != nullptr; }));
    // Nearby has no action while local sharing is on, so the add button of the previous states
    // must be gone and not just covered.
    EXPECT_EQ(shown<QPushButton>(v, "addFirstContactBtn"), nullptr);

    // The directory switched on shows the following chip; off again, the filter falls back.
    _directory->setHubEnabled(true);
    ASSERT_TRUE(spinUntil([&] { return shown<QToolButton>(v, "netFilterFollowing") != nullptr; }));
    whenShown(v, "netFilterFollowing")->click();
    ASSERT_TRUE(spinUntil([&] { return shown<QPushButton>(v, "browseDirectoryBtn") != nullptr; }));
    QSignalSpy discover(&v, &MyNetworkView::discoverRequested);
    whenShown<QPushButton>(v, "browseDirectoryBtn")->click();
    EXPECT_EQ(discover.count(), 1);
    _directory->setHubEnabled(false);
    // The selected filter was following. Without the directory it must return to all by itself,
    // and the short spin then lets the row of chips be rebuilt before the chip is looked for.
    ASSERT_TRUE(spinUntil([&] { return v.filter() == LibraryFilter::all; }));
    test_support::spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(shown<QToolButton>(v, "netFilterFollowing"), nullptr);
}

// The choice has to survive the view, so it is checked in three views: one that closes the banner,
// one that finds the setting, and one made after the key was removed.
TEST_F(MyNetworkViewTest, TheInvitationBannerOnceClosedStaysClosedUntilTheSettingBringsItBack) {
    {
        MyNetworkView& v = view();
        auto* banner = shown<InviteBanner>(v);
        ASSERT_NE(banner, nullptr);
        // A click on the body of the banner shares the invitation. The close button is a separate
        // target, and closing must not count as a share.
        QTest::mouseClick(banner, Qt::LeftButton, {}, QPoint(40, 20));
        EXPECT_EQ(shares, 1);
        banner->closeButton()->click();
        EXPECT_FALSE(v.inviteBannerShown());
        // The view's flag changes at once, but the widget leaves with a later turn of the event
        // loop, so its absence is awaited.
        ASSERT_TRUE(spinUntil([&] { return shown<InviteBanner>(v) == nullptr; }));
        EXPECT_EQ(_prefs->getBool("invite_banner_dismissed"), true);
    }
    EXPECT_FALSE(view().inviteBannerShown());
    _prefs->remove("invite_banner_dismissed");
    EXPECT_TRUE(view().inviteBannerShown());
}

// Sets up six relations and one entry for every other section, then checks each card, the filters
// and the search over the same view. All of the setup has to be done before view(), since the sync
// and refresh jobs do not run by themselves.
TEST_F(MyNetworkViewTest, EveryRelationKindShowsFromRealLibrariesAndTheHub) {
    OtherLibrary bob("Bob's books", kBob), cid("Cid's cellar", kCid), dan("Dan's den", kDan), hal("Hal's hall", kHal, "127.0.0.2");
    registerHere();
    // Paired: Bob directly, Cid through the relay only, Dan directly and followed.
    const int bobId = connectTo(bob, QStringLiteral("Bob"));
    ASSERT_GT(bobId, 0);
    // Cid is paired over his real address together with relay data, and only then is the stored
    // address replaced by a relay one. What remains is a pairing that cannot be probed directly.
    PeerIdentity relay;
    relay.relayUrl = _hub.url();
    relay.mailboxId = QStringLiteral("cid-box");
    const int cidId = connectTo(cid, QStringLiteral("Cid"), relay);
    ASSERT_GT(cidId, 0);
    test_support::waitFor(_backends->peers().updatePeerUrl(cidId, QStringLiteral("relay://cid-box"), QString::fromLatin1(kCid)));
    ASSERT_GT(connectTo(dan, QStringLiteral("Dan")), 0);
    // Followed through the hub: Dan and Eve at once, Fay waiting for her approval.
    ASSERT_FALSE(registerAtHub(kDan, "Dan's den", false).empty());
    // The last argument decides the follow: Dan and Eve accept it at once, while Fay asks for
    // approval, so the follow of her stays pending.
    ASSERT_FALSE(registerAtHub(kEve, "Eve's ex-libris", false).empty());
    ASSERT_FALSE(registerAtHub(kFay, "Fay's folios", true).empty());
    for (const char* node : {kDan, kEve, kFay}) ASSERT_TRUE(test_support::waitFor(_directory->follow(QString::fromLatin1(node)))) << node;
    // Gus asks to follow this library; Ivy asks to connect; Hal is on the local network.
    const std::string gus = registerAtHub(kGus, "Gus's garret", false);
    // Follows with the token of Gus, so this library becomes the followed side and receives the
    // request.
    ASSERT_TRUE(_hub.follow(gus, kSelf.toStdString()));
    askToConnect("Ivy", "12121212-0000-4000-8000-000000000012", QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    // Made before the view, which takes the pointer when it is built. Waiting for the count
    // ensures that the banner has its number from the start.
    _pending = std::make_unique<PendingPeersProvider>(_backends->peers());
    ASSERT_TRUE(spinUntil([&] { return _pending->count() == 1; }));
    seen = {netSeen("Hal's hall", "127.0.0.2", hal.port())};
    test_support::waitFor(_contacts->createContact(QJsonObject{{"name", "Anna"}, {"type", "borrower"}}));
    test_support::waitFor(_contacts->createContact(QJsonObject{{"name", "Zed's zines"}, {"type", "library"}}));

    MyNetworkView& v = view();
    // The six are Bob, Cid, Dan, Eve, Fay and Ivy. The second condition waits until each has a
    // probe result; before that the dots would still be unknown.
    ASSERT_TRUE(spinUntil([&] { return v.data().relations().size() == 6 && v.data().onlineByNode().size() == 6; },
                          std::chrono::seconds(20)))
        << [&] {
               // Runs only when the wait fails, and lists what had arrived by then.
               QStringList names;
               for (const LibraryRelation& r : v.data().relations()) names << r.nodeId() + "=" + r.name();
               return names.join(", ").toStdString() + " online " + std::to_string(v.data().onlineByNode().size());
           }();
    ASSERT_TRUE(spinUntil([&] { return !_directory->pendingRequests().isEmpty(); }));
    // The data can be complete before the widgets are: the cards, the requests and the banner
    // appear with a later rebuild, so they are awaited separately.
    ASSERT_TRUE(spinUntil([&] {
        return card(kBob) && card(kFay) && card(kBob)->dot() != Dot::unknown && shown<HubRequestsSection>(v) &&
               shown<PendingBanner>(v);
    }));

    // The kind is read from the accessible description and the dot from a property, so no pixels
    // are compared. The directory badge belongs only to libraries that are followed and not
    // paired; Dan is both and has none.
    const struct {
        const char* node;
        const char* name;
        const char* kind;
        const char* dot;
        bool hubBadge;
    } kinds[] = {
        {kBob, "Bob", "Connected directly", "online", false},
        {kCid, "Cid", "Connected directly", "reachableLater", false},
        {kDan, "Dan", "Connected and followed", "online", false},
        {kEve, "Eve's ex-libris", "Followed through the directory", "reachableLater", true},
        {kFay, "Fay's folios", "Followed through the directory", "reachableLater", true},
        // Asking to connect: a peer waiting for this library's answer, at an address nothing answers.
        {"12121212-0000-4000-8000-000000000012", "Ivy", "Connected directly", "offline", false},
    };
    for (const auto& k : kinds) {
        LibraryRelationCard* c = card(k.node);
        ASSERT_NE(c, nullptr) << k.name;
        EXPECT_EQ(c->relation().name(), QString::fromUtf8(k.name));
        EXPECT_EQ(c->accessibleDescription(), QString::fromUtf8(k.kind)) << k.name;
        EXPECT_EQ(c->property("dot").toString(), QLatin1String(k.dot)) << k.name;
        EXPECT_EQ(c->findChild<QLabel*>("connectionTypeBadge") != nullptr, k.hubBadge) << k.name;
    }
    EXPECT_TRUE(card(kFay)->relation().followPending());
    // The tile's name is made of host and port, since a library that is not paired has no peer id
    // yet.
    ASSERT_NE(shown<QWidget>(v, QStringLiteral("localPeerTile_127.0.0.2_%1").arg(hal.port())), nullptr);
    EXPECT_NE(shown<QWidget>(v, "localNetworkSection"), nullptr);
    EXPECT_NE(shown<QWidget>(v, "knownLibrariesSection"), nullptr);
    ASSERT_EQ(v.visibleLists().knownLibraries.size(), 1);
    EXPECT_NE(shown<QWidget>(v, "knownLibraryTile_" + v.visibleLists().knownLibraries[0].id().value_or("-")), nullptr);
    EXPECT_EQ(whenShown<QLabel>(v, "pendingBannerText")->text(), "1 connection requests are waiting for your answer");
    auto* section = shown<HubRequestsSection>(v);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->findChild<QLabel*>("hubRequestsTitle")->text(), "Follow requests (1)");
    EXPECT_EQ(section->findChild<QLabel*>("hubRequestName")->text(), "Gus's garret");
    EXPECT_FALSE(whenShown<QLabel>(v, "myNetworkLastRefresh")->text().isEmpty());

    // The filters over those kinds.
    v.setFilter(LibraryFilter::nearby);
    EXPECT_EQ(cardNames(), QStringList({"Bob", "Cid", "Dan", "Ivy"}));
    v.setFilter(LibraryFilter::following);
    // The list is rebuilt with the next turn of the event loop. Until then the cards of the
    // previous filter are still visible and would be counted.
    test_support::spinFor(std::chrono::milliseconds(10));
    // Dan appears here as well as under nearby, because he is both paired and followed. Fay counts
    // although her approval is still open.
    EXPECT_EQ(cardNames(), QStringList({"Dan", "Eve's ex-libris", "Fay's folios"}));
    v.setFilter(LibraryFilter::borrowers);
    test_support::spinFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(cardNames().isEmpty());
    ASSERT_EQ(v.visibleLists().borrowers.size(), 1);
    EXPECT_NE(shown<QWidget>(v, "memberTile_" + v.visibleLists().borrowers[0].fields().contactId.value_or("-")), nullptr);
    v.setFilter(LibraryFilter::all);
    v.openSearch();
    // Upper case on purpose, as the search must not depend on it. The next text matches nothing
    // and has to lead to the empty state of the filter all.
    whenShown<QLineEdit>(v, "myNetworkSearchField")->setText("DAN");
    test_support::spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(cardNames(), QStringList({"Dan"}));
    whenShown<QLineEdit>(v, "myNetworkSearchField")->setText("nothing like it");
    test_support::spinFor(std::chrono::milliseconds(10));
    EXPECT_NE(shown<QWidget>(v, "networkEmptyState"), nullptr);
    v.closeSearch();
    test_support::spinFor(std::chrono::milliseconds(10));
    // Closing the search must also drop its text, otherwise the six cards would stay filtered
    // away.
    EXPECT_EQ(cardNames().size(), 6);

    // Light, dark and narrow.
    whenShown<InviteBanner>(v)->closeButton()->click();
    test_support::spinFor(std::chrono::milliseconds(30));
    test_support::saveScreenshot(v, QStringLiteral("my_network_kinds_light"));
    // Changing the theme does not by itself give a fresh list, so the view is rebuilt and given
    // time to lay out before each picture. The light theme is put back before the narrow one.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("dark"), QColor()));
    v.rebuild();
    test_support::spinFor(std::chrono::milliseconds(60));
    test_support::saveScreenshot(v, QStringLiteral("my_network_kinds_dark"));
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor()));
    v.resize(360, 900);
    v.rebuild();
    test_support::spinFor(std::chrono::milliseconds(60));
    test_support::saveScreenshot(v, QStringLiteral("my_network_kinds_narrow"));
}

// Runs each card action and checks both ends: what the tab shows and what the core or the hub has
// stored. The order matters, since the relations shrink from four to two on the way and later
// counts rely on it.
TEST_F(MyNetworkViewTest, TheCardsActionsReachThePeersAndTheHub) {
    auto bob = std::make_unique<OtherLibrary>("Bob's books", kBob);
    OtherLibrary dan("Dan's den", kDan);
    // This library is alive while it is paired and destroyed right after. The stored address stays
    // but no longer answers, which the failing sync below needs.
    auto gone = std::make_unique<OtherLibrary>("Gone", kCid);
    registerHere();
    const int bobId = connectTo(*bob, QStringLiteral("Bob"));
    const int danId = connectTo(dan, QStringLiteral("Dan"));
    ASSERT_GT(connectTo(*gone, QStringLiteral("Gone")), 0);
    gone.reset();
    ASSERT_FALSE(registerAtHub(kDan, "Dan's den", false).empty());
    ASSERT_FALSE(registerAtHub(kEve, "Eve's ex-libris", false).empty());
    for (const char* node : {kDan, kEve}) ASSERT_TRUE(test_support::waitFor(_directory->follow(QString::fromLatin1(node))));
    MyNetworkView& v = view();
    // Four probe results: Bob, Dan, Gone and Eve, with Dan's pairing and follow counted as one
    // relation.
    ASSERT_TRUE(spinUntil([&] { return v.data().onlineByNode().size() == 4; }, std::chrono::seconds(20)));
    ASSERT_TRUE(spinUntil([&] { return card(kBob) && card(kEve) && card(kBob)->dot() != Dot::unknown; }));

    // Open the catalogue: the peer's, else the directory's.
    QTest::keyClick(card(kBob), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    // A paired library opens by peer id and passes its address along. Eve is only followed, so the
    // click on her card goes to the directory page of her node.
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/peers/%1/books").arg(bobId));
    EXPECT_EQ(_navigator.extras.last().toMap().value("url").toString(), bob->url());
    EXPECT_EQ(_navigator.extras.last().toMap().value("nodeId").toString(), QLatin1String(kBob));
    QTest::mouseClick(card(kEve), Qt::LeftButton, {}, QPoint(80, 20));
    ASSERT_TRUE(spinUntil([&] { return _navigator.pushed.size() == 2; }));
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/directory/") + QLatin1String(kEve));

    // The caption given to a peer shows under its name; a change the core refuses is reported.
    test_support::waitFor(_backends->peers().updatePeerDisplayName(bobId, QStringLiteral("Cousin Bob")));
    // No peer has this id, so the core must refuse, and the refusal has to arrive as a
    // BackendError and not pass silently.
    EXPECT_THROW(test_support::waitFor(_backends->peers().updatePeerDisplayName(987654, QStringLiteral("Nobody"))), BackendError);
    // The name was changed behind the view's back, through the backend, so the tab has to load
    // again to show it.
    v.loadAll();
    ASSERT_TRUE(spinUntil([&] {
        auto* caption = card(kBob) ? card(kBob)->findChild<QLabel*>("relationCaption") : nullptr;
        return caption && caption->accessibleName() == QLatin1String("Cousin Bob");
    }));
    // Checks that the reload opened nothing, so that the third push below can only come from the
    // Space key.
    EXPECT_EQ(_navigator.pushed.size(), 2);
    QTest::keyClick(card(kBob), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return _navigator.pushed.size() == 3; }));
    EXPECT_EQ(_navigator.extras.last().toMap().value("caption").toString(), "Cousin Bob");

    // Sync: started with a peer that answers, failed with one that is gone.
    card(kBob)->actionsButton()->click();
    // Proves that the sheet is open; only then does the missing unfollow button say something
    // about Bob.
    ASSERT_NE(sheetButton("relationActionSync"), nullptr);
    EXPECT_EQ(sheetButton("relationActionUnfollow"), nullptr) << "Bob is not followed";
    sheetButton("relationActionSync")->click();
    ASSERT_TRUE(spinUntil([&] { return snack() == "Sync started"; }, std::chrono::seconds(20)));
    // Looked up by name among the visible cards, since rebuilt lists may still hold hidden ones
    // with the same relation.
    LibraryRelationCard* goneCard = nullptr;
    for (auto* c : v.findChildren<LibraryRelationCard*>()) {
        if (c->isVisible() && c->relation().name() == "Gone") goneCard = c;
    }
    ASSERT_NE(goneCard, nullptr);
    // Calls the action directly, without the sheet, whose way was tested with Bob. The wait is
    // long because the failure comes only when the connection attempt has ended.
    goneCard->runAction(CardAction::sync);
    ASSERT_TRUE(spinUntil([&] { return snack() == "Sync failed"; }, std::chrono::seconds(30)));
    EXPECT_EQ(SnackBarMessenger::of(&v)->current()->background(), QColor(0xFF9800));

    // Unfollow: the card leaves at once and the hub forgets the follow.
    card(kEve)->actionsButton()->click();
    EXPECT_EQ(sheetButton("relationActionRemove"), nullptr) << "Eve is not paired";
    sheetButton("relationActionUnfollow")->click();
    ASSERT_TRUE(spinUntil([&] { return card(kEve) == nullptr; }));
    // First the local state has to lose the follow. Then the list is loaded from the hub again: if
    // the hub still had it, it would come back and the last check would fail.
    ASSERT_TRUE(spinUntil([&] { return !_directory->loadedFollowFor(QString::fromLatin1(kEve)); }));
    test_support::waitFor(_directory->follows().loadFollowing());
    EXPECT_FALSE(_directory->loadedFollowFor(QString::fromLatin1(kEve)));

    // Removing a pairing asks first; Dan's question tells that the follow goes too.
    card(kDan)->actionsButton()->click();
    sheetButton("relationActionRemove")->click();
    ASSERT_TRUE(spinUntil([&] { return openDialog("loansConfirmDialog") != nullptr; }));
    // The question depends on the relation: Dan is also followed, so it names the follow as well.
    // Bob's question further down must not mention the directory.
    EXPECT_TRUE(openDialog("loansConfirmDialog")->findChild<QLabel*>("loansConfirmText")->text().contains(
        "You will also stop following it in the directory."));
    openDialog("loansConfirmDialog")->findChild<QPushButton*>("dialogCancel")->click();
    test_support::spinFor(std::chrono::milliseconds(30));
    // Cancelling must leave the pairing alone. The spin before it gives a wrong removal the time
    // to show.
    ASSERT_NE(card(kDan), nullptr) << "cancelled";
    card(kBob)->actionsButton()->click();
    sheetButton("relationActionRemove")->click();
    ASSERT_TRUE(spinUntil([&] { return openDialog("loansConfirmDialog") != nullptr; }));
    EXPECT_FALSE(openDialog("loansConfirmDialog")->findChild<QLabel*>("loansConfirmText")->text().contains("directory"));
    openDialog("loansConfirmDialog")->findChild<QPushButton*>("dialogConfirm")->click();
    ASSERT_TRUE(spinUntil([&] { return card(kBob) == nullptr; }));
    // The card disappears before this is sure to be stored, so the core's own list is asked until
    // the id is gone.
    ASSERT_TRUE(spinUntil([&] {
        for (const Peer& p : test_support::waitFor(_backends->peers().getPeers())) {
            if (p.id == bobId) return false;
        }
        return true;
    }));
    v.loadAll();
    // Dan and Gone remain, Bob being unpaired and Eve unfollowed. A fresh load that still leaves
    // out Bob shows that the card was not merely hidden.
    ASSERT_TRUE(spinUntil([&] { return v.data().relations().size() == 2; }));
    EXPECT_EQ(card(kBob), nullptr);

    // The profile page closing with "deleted" drops the card.
    _navigator.pushAnswer = QStringLiteral("deleted");
    // The navigator answers the next push with this value, as the profile page does when it closes
    // after a removal. The tab then drops the card on that word, without Dan's pairing having been
    // removed here.
    card(kDan)->runAction(CardAction::viewProfile);
    ASSERT_TRUE(spinUntil([&] { return card(kDan) == nullptr; }));
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/peers/%1/details").arg(danId));
}

// Both kinds of contact are deleted through the same dialog, but only the known library carries
// the warning about the other devices. The borrower is taken second, from the list as rebuilt
// after the first deletion.
TEST_F(MyNetworkViewTest, ContactsAreDeletedAfterTheQuestionWithTheWarningForKnownLibraries) {
    test_support::waitFor(_contacts->createContact(QJsonObject{{"name", "Anna"}, {"type", "borrower"}}));
    test_support::waitFor(_contacts->createContact(QJsonObject{{"name", "Zed's zines"}, {"type", "library"}}));
    MyNetworkView& v = view();
    ASSERT_TRUE(spinUntil([&] { return v.data().borrowers().size() == 1 && v.data().knownLibraries().size() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return shown<KnownLibraryTile>(v) != nullptr && shown<BorrowerTile>(v) != nullptr; }));
    auto* known = shown<KnownLibraryTile>(v);
    ASSERT_NE(known, nullptr);
    known->deleteButton()->click();
    ASSERT_TRUE(spinUntil([&] { return openDialog("loansConfirmDialog") != nullptr; }));
    EXPECT_EQ(openDialog("loansConfirmDialog")->findChild<QLabel*>("loansConfirmText")->text(),
              "Do you really want to delete Zed's zines?\n\nThe contact is removed from every device of your account.");
    openDialog("loansConfirmDialog")->findChild<QPushButton*>("dialogConfirm")->click();
    ASSERT_TRUE(spinUntil([&] { return v.data().knownLibraries().isEmpty(); }));
    EXPECT_EQ(snack(), "Contact removed");
    // Looked up only now, because the first deletion rebuilt the list and a pointer from before
    // could belong to an old tile.
    auto* borrower = shown<BorrowerTile>(v);
    ASSERT_NE(borrower, nullptr);
    QTest::keyClick(borrower, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed.last(), "/contacts/0?isNetwork=false");
    borrower->deleteButton()->click();
    ASSERT_TRUE(spinUntil([&] { return openDialog("loansConfirmDialog") != nullptr; }));
    EXPECT_EQ(openDialog("loansConfirmDialog")->findChild<QLabel*>("loansConfirmText")->text(),
              "Do you really want to delete Anna?");
    openDialog("loansConfirmDialog")->findChild<QPushButton*>("dialogConfirm")->click();
    ASSERT_TRUE(spinUntil([&] { return v.data().borrowers().isEmpty(); }));
    // Asks the repository and not the view, so it covers the stored contacts: both must be gone,
    // not just their tiles.
    EXPECT_EQ(test_support::waitFor(_contacts->getContacts()).size(), 0);
}

// Two local libraries, one that answers the handshake with 403 and one that accepts it. A refusal
// must show the reason and leave no welcome message; the success must leave one and move the
// library to the relations.
TEST_F(MyNetworkViewTest, ConnectingALocalLibraryThatRefusesShowsTheErrorAndNoBanner) {
    OtherLibrary hal("Hal's hall", kHal, "127.0.0.2");
    FakeHttpServer refuser([](const FakeRequest& r) {
        if (r.target.startsWith("/api/peers/incoming")) return FakeReply{403, R"({"error": "peer_refused"})"};
        return FakeReply{200, "{}"};
    });
    registerHere();
    test_support::waitFor(_directory->contact().loadContactInfo());
    ASSERT_TRUE(_directory->shouldInviteContactCard());
    // The two differ by host as well as by port. On a shared host, Rex could be taken for the
    // newly paired Hal and would leave the local section too.
    seen = {netSeen("Rex", "127.0.0.1", refuser.port()), netSeen("Hal's hall", "127.0.0.2", hal.port())};
    MyNetworkView& v = view();
    ASSERT_TRUE(spinUntil([&] { return v.data().localPeers().size() == 2; }));
    // Finds the tile again at each use, since a load in between may have rebuilt the section.
    auto tileOf = [&](const char* host, int port) {
        return shown<LocalPeerTile>(v, QStringLiteral("localPeerTile_%1_%2").arg(QLatin1String(host)).arg(port));
    };
    ASSERT_TRUE(spinUntil([&] { return tileOf("127.0.0.1", refuser.port()) && tileOf("127.0.0.2", hal.port()); }));
    tileOf("127.0.0.1", refuser.port())->connectButton()->click();
    ASSERT_TRUE(spinUntil([&] { return snack().startsWith("Connection error"); }, std::chrono::seconds(20)));
    // The code in the reply's error field ends up in the message, so the user sees why and not
    // just that it failed.
    EXPECT_EQ(snack(), "Connection error: peer_refused");
    EXPECT_TRUE(_flashes->allEphemeralFlashes().isEmpty());
    // One attempt only: the refusal must not be tried again on its own.
    EXPECT_EQ(refuser.count("/api/peers/incoming"), 1);

    QTest::keyClick(tileOf("127.0.0.2", hal.port()), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    // Hal is not paired yet, so the route has id 0 and the catalogue depends on the address in
    // extra.
    EXPECT_EQ(_navigator.pushed.last(), "/peers/0/books");
    EXPECT_EQ(_navigator.extras.last().toMap().value("url").toString(), hal.url());
    tileOf("127.0.0.2", hal.port())->connectButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !_flashes->allEphemeralFlashes().isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(_flashes->allEphemeralFlashes()[0].name, "Hal's hall");
    EXPECT_EQ(_flashes->allEphemeralFlashes()[0].url, hal.url());
    // After the reload Hal must count once, as a relation, although he is still announced.
    ASSERT_TRUE(spinUntil([&] { return v.data().relations().size() == 1 && v.data().localPeers().size() == 1; }));
    EXPECT_EQ(v.data().relations()[0].name(), "Hal's hall");
    EXPECT_EQ(v.data().localPeers()[0].name, "Rex") << "the connected library left the local section";
}

// Three libraries ask to follow this one. The section shows two of them with a button for all; in
// the sheet one is approved, one rejected and one blocked, until neither sheet nor section has
// anything left.
TEST_F(MyNetworkViewTest, TheFollowRequestsSectionShowsTwoAndTheSheetAllOfThem) {
    registerHere();
    for (const char* node : {kEve, kFay, kGus}) {
        // The comparisons are between pointers, which works because the loop runs over the same
        // constants. A copy of the text would not match and would get the name Gus.
        const std::string token = registerAtHub(node, node == kEve ? "Eve" : node == kFay ? "Fay" : "Gus", false);
        ASSERT_TRUE(_hub.follow(token, kSelf.toStdString())) << node;
    }
    // Switched off after the registration, which had turned it on. Requests that came in before
    // still have to be shown and answered, with a note that says why they are there.
    _directory->setHubEnabled(false);
    test_support::waitFor(_directory->follows().loadPendingRequests());
    ASSERT_EQ(_directory->pendingRequests().size(), 3);
    MyNetworkView& v = view();
    // Later answers rebuild the sections (keeping their folding): each step finds it anew.
    const auto section = [&] { return shown<HubRequestsSection>(v); };
    ASSERT_TRUE(spinUntil([&] { return section() != nullptr; }));
    // Counts visible tiles only, because the tiles of an earlier build stay as hidden children
    // until they are deleted.
    EXPECT_TRUE(spinUntil([&] { return section() && allShown<HubFollowRequestTile>(*section()).size() == 2; }));
    ASSERT_NE(section(), nullptr);
    EXPECT_NE(section()->findChild<QPushButton*>("hubRequestsSeeAll"), nullptr);
    EXPECT_NE(section()->findChild<QLabel*>("hubPendingLegacyNote"), nullptr) << "the directory is off";
    section()->setExpanded(false);
    test_support::spinFor(std::chrono::milliseconds(10));
    ASSERT_NE(section(), nullptr);
    // The folded section keeps its title so that it can be opened again; only its tiles are
    // hidden. isHidden looks at the title itself, whatever its parents do.
    EXPECT_FALSE(section()->findChild<QLabel*>("hubRequestsTitle")->isHidden());
    for (auto* tile : section()->findChildren<HubFollowRequestTile*>()) EXPECT_FALSE(tile->isVisible());
    section()->setExpanded(true);

    // The sheet lists all three and follows the answers given in it.
    section()->findChild<QPushButton*>("hubRequestsSeeAll")->click();
    ASSERT_TRUE(spinUntil([&] { return ModalBottomSheet::openOn(&v) != nullptr; }));
    // This pointer is kept through all three answers: the sheet stays the same widget and changes
    // its title and tiles. The tiles themselves are fetched again before each answer.
    QWidget* sheet = ModalBottomSheet::openOn(&v)->findChild<QWidget*>("hubRequestsSheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->findChild<QLabel*>("hubRequestsSheetTitle")->text(), "Follow requests (3)");
    EXPECT_EQ(allShown<HubFollowRequestTile>(*sheet).size(), 3);
    allShown<HubFollowRequestTile>(*sheet)[0]->approveButton()->click();
    // The number in the title and the tiles are awaited one after the other, since the next step
    // takes the first tile and must not get the one just answered.
    ASSERT_TRUE(spinUntil([&] { return sheet->findChild<QLabel*>("hubRequestsSheetTitle")->text() == "Follow requests (2)"; },
                          std::chrono::seconds(20)));
    ASSERT_TRUE(spinUntil([&] { return allShown<HubFollowRequestTile>(*sheet).size() == 2; }));
    allShown<HubFollowRequestTile>(*sheet)[0]->rejectButton()->click();
    ASSERT_TRUE(spinUntil([&] { return _directory->pendingRequests().size() == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(spinUntil([&] { return allShown<HubFollowRequestTile>(*sheet).size() == 1; }));
    allShown<HubFollowRequestTile>(*sheet)[0]->block();
    ASSERT_TRUE(spinUntil([&] { return shown<QLabel>(*sheet, "hubRequestsEmpty") != nullptr; }, std::chrono::seconds(20)));
    ModalBottomSheet::openOn(&v)->close();
    ASSERT_TRUE(spinUntil([&] { return shown<HubRequestsSection>(v) == nullptr; }));
    test_support::waitFor(_directory->follows().loadFollowers());
    // Of the three answers only the approval makes a follower, so exactly one must come back from
    // the hub.
    ASSERT_EQ(_directory->followers().size(), 1) << "one approved";
}

// Walks the tab with Tab, Enter, Space and Escape. The expected order is the reading order:
// banner, search, filters, card and then the card's own button.
TEST_F(MyNetworkViewTest, TheTabIsUsableByKeyboardAlone) {
    // Makes Enter press a focused button, which Qt's buttons outside dialogs do not do by
    // themselves. It has to be in place before the first Return is sent to a chip.
    enter_presses_buttons::install(*qApp);
    OtherLibrary bob("Bob's books", kBob);
    const int bobId = connectTo(bob, QStringLiteral("Bob"));
    MyNetworkView& v = view();
    // QApplication::focusWidget gives a widget only while a window of the application is active,
    // so without this the key events below would have no target.
    v.activateWindow();
    ASSERT_TRUE(spinUntil([&] { return card(kBob) != nullptr && card(kBob)->dot() != Dot::unknown && shown<InviteBanner>(v); }));
    const auto focusName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };
    whenShown<InviteBanner>(v)->setFocus();
    QStringList order;
    // The name is recorded before Tab moves on, so the first entry is the banner itself. Nine are
    // taken and eight compared; what follows the card's button is left open.
    for (int i = 0; i < 9; ++i) {
        order << focusName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order.mid(0, 8), QStringList({"inviteBanner", "inviteBannerClose", "myNetworkSearchBtn", "netFilterAll",
                                            "netFilterNearby", "netFilterBorrowers", QStringLiteral("libraryCard_") + kBob,
                                            "relationActionsBtn"}));
    // Enter on a chip selects it, and the focus stays on it through the rebuild.
    whenShown<QToolButton>(v, "netFilterBorrowers")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return v.filter() == LibraryFilter::borrowers; }));
    test_support::spinFor(std::chrono::milliseconds(20));
    // Selecting a filter rebuilds the row, so the chip with the focus is replaced. The focus must
    // go to its successor, or a keyboard user would have to start again from the top.
    EXPECT_EQ(focusName(), "netFilterBorrowers");
    // Two steps back lead from borrowers over nearby to all. Space then has to select the chip
    // just as Return did before.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return v.filter() == LibraryFilter::all; }));
    test_support::spinFor(std::chrono::milliseconds(20));
    // Enter on the card opens the catalogue; on its button, the sheet with the focus inside.
    card(kBob)->setFocus();
    // Key_Enter is the key of the number block and has its own code, so it is tested beside the
    // Return used elsewhere.
    QTest::keyClick(card(kBob), Qt::Key_Enter);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.pushed.isEmpty(); }));
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/peers/%1/books").arg(bobId));
    card(kBob)->actionsButton()->setFocus();
    QTest::keyClick(card(kBob)->actionsButton(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return ModalBottomSheet::openOn(&v) != nullptr; }));
    // The focus must move into the sheet, to its first action, so that the arrow, Tab and Escape
    // keys act there and not on the tab behind it.
    ASSERT_TRUE(spinUntil([&] { return focusName() == "relationActionProfile"; }));
    test_support::saveScreenshot(*v.window(), QStringLiteral("my_network_keyboard_sheet"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return ModalBottomSheet::openOn(&v) == nullptr; }));
    // The search opens focused and closes from its button.
    v.openSearch();
    // No wait here: the search field has to hold the focus as soon as openSearch returns, so that
    // the first letter typed is not lost.
    EXPECT_EQ(focusName(), "myNetworkSearchField");
    QTest::keyClicks(QApplication::focusWidget(), "bo");
    EXPECT_EQ(v.searchQuery(), "bo");
    card(kBob)->setFocus();
    test_support::saveScreenshot(v, QStringLiteral("my_network_keyboard_focus"));
}

// ---- HTTP mode --------------------------------------------------------------------------------

// The tab in HTTP mode reads the configured core server's peers, and a server that refuses the
// read is an error to retry, not an empty network. The directory hub is a recording server that
// knows no peers.
class MyNetworkHttpViewTest : public ::testing::Test {
protected:
    // The environment file is written and loaded before the backend is made, so that the hub
    // address already points at the recording server. A call that goes to the hub by mistake is
    // then counted there.
    void SetUp() override {
        MyNetworkData::clearCachesForTesting();
        MyNetworkView::resetContactPromptForTesting();
        ASSERT_TRUE(_env.open(QIODevice::WriteOnly));
        _env.write(QStringLiteral("HUB_URL=http://127.0.0.1:%1\n").arg(_hub.port()).toUtf8());
        _env.close();
        ASSERT_TRUE(env_config::load(_env.fileName()));
        _server = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Http);
        _prefs = std::make_unique<IniPreferencesStore>(QDir(_prefsDir.path()).filePath(QStringLiteral("p.ini")));
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor()));
    }
    void TearDown() override {
        // The view uses the contacts and the backends, so it goes first; the refused backends go
        // before the ApiService they were made over. The loaded environment holds for the process
        // and is cleared at the end.
        _view.reset();
        _contacts.reset();
        MyNetworkData::clearCachesForTesting();
        _refused.reset();
        _refusedApi.reset();
        _server.reset();
        env_config::clear();
    }

    MyNetworkView& view(Backends& backends) {
        // Unlike the native fixture, the old view is destroyed before the new one is built,
        // because the line below replaces the contact repository it still points to.
        _view.reset();
        _contacts = std::make_unique<ContactRepositoryImpl>(backends.lending());
        // Neither a directory, a pending provider nor flashes are set here, so the tab also has to
        // work without these parts.
        MyNetworkDeps d;
        d.peers = &backends.peers();
        d.peerSync = &backends.peerSync();
        d.contacts = _contacts.get();
        d.navigator = &_navigator;
        d.translate = test_support::english();
        d.preferences = _prefs.get();
        d.data.peers = d.peers;
        d.data.peerSync = d.peerSync;
        d.data.libraryId = []() -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
        ContactRepository* contacts = _contacts.get();
        d.data.contacts = [contacts](std::optional<int> id) { return contacts->getContacts(std::nullopt, id); };
        d.data.syncAllPeers = []() -> QCoro::Task<> { co_return; };
        d.data.resetAllBackoff = [] {};
        d.data.libraryName = [] { return QStringLiteral("Server shelves"); };
        d.data.localRefreshInterval = std::chrono::hours(1);
        d.data.syncInterval = std::chrono::hours(1);
        _view = std::make_unique<MyNetworkView>(std::move(d));
        _view->resize(720, 900);
        _view->show();
        return *_view;
    }

    FakeHttpServer _hub{[](const FakeRequest&) { return FakeReply{404, R"({"error":"no peers here"})"}; }};
    QTemporaryDir _envDir;
    // Built from the directory declared just above it; with the two swapped, the path would be
    // taken from an object that does not exist yet.
    QFile _env{_envDir.filePath(QStringLiteral(".env"))};
    std::unique_ptr<test_support::CatalogBackend> _server;
    std::unique_ptr<ApiService> _refusedApi;
    std::unique_ptr<Backends> _refused;
    QTemporaryDir _prefsDir;
    std::unique_ptr<IniPreferencesStore> _prefs;
    std::unique_ptr<ContactRepositoryImpl> _contacts;
    test_support::RecordingNavigator _navigator{QStringLiteral("/network")};
    std::unique_ptr<MyNetworkView> _view;
};

TEST_F(MyNetworkHttpViewTest, TheServersPeersShowAndARefusedReadIsAnErrorToRetry) {
    // Fay is paired with relay data and an empty address, so the card has to come from the
    // server's list alone and not from a library that answers.
    PeerIdentity far;
    far.libraryUuid = QString::fromLatin1(kFay);
    far.relayUrl = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
    far.mailboxId = QStringLiteral("box-fay");
    test_support::waitFor(_server->backends().peers().connectPeer(QStringLiteral("Fay"), QString(), far));

    MyNetworkView& v = view(_server->backends());
    ASSERT_TRUE(spinUntil([&] { return !v.data().isLoading(); }));
    ASSERT_TRUE(spinUntil([&] { return shown<LibraryRelationCard>(v) != nullptr; }));
    EXPECT_EQ(shown<LibraryRelationCard>(v)->relation().name(), QStringLiteral("Fay"));
    EXPECT_FALSE(v.data().peersFailed());
    EXPECT_EQ(shown<QWidget>(v, "networkErrorState"), nullptr);

    // The same server, asked with a session it never gave: every read is refused.
    auto session = std::make_shared<QString>(QStringLiteral("not-a-session"));
    // The token is read from the shared string at each request, so the test can change the login
    // later without building a new service. The lambda holds its own share of the string.
    _refusedApi = std::make_unique<ApiService>(
        [session]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(*session); }, _server->baseUrl());
    _refused = Backends::forMode(Backends::Mode::Http, *_refusedApi, test_support::core());
    // Without this the second view would start with Fay from the first one and could show her in
    // place of the error. Making that view also ends v.
    MyNetworkData::clearCachesForTesting();
    MyNetworkView& refused = view(*_refused);
    ASSERT_TRUE(spinUntil([&] { return !refused.data().isLoading() && refused.data().peersFailed(); }));
    ASSERT_TRUE(spinUntil([&] { return shown<QWidget>(refused, "networkErrorState") != nullptr; }));
    // A refused read and an empty list must look different: the empty state would invite the user
    // to add connections although the server may hold many.
    EXPECT_EQ(shown<QWidget>(refused, "networkEmptyState"), nullptr);
    EXPECT_EQ(shown<LibraryRelationCard>(refused), nullptr);
    test_support::saveScreenshot(refused, QStringLiteral("my_network_http_refused"));

    // Logged in again, the retry brings the peers back.
    *session = test_support::CatalogBackend::serverToken();
    // The same view and backends are used again; only the token has changed. The card must return
    // and the error go without the tab being opened anew.
    shown<QPushButton>(refused, "networkRetryBtn")->click();
    ASSERT_TRUE(spinUntil([&] { return shown<LibraryRelationCard>(refused) != nullptr; }));
    EXPECT_FALSE(refused.data().peersFailed());
    EXPECT_EQ(shown<QWidget>(refused, "networkErrorState"), nullptr);
    // Covers the whole test, both views and the retry: in HTTP mode the peers come from the
    // configured server, and not one request may reach the hub.
    EXPECT_EQ(_hub.requests().size(), 0);
}

}  // namespace

