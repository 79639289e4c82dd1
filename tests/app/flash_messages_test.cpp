// The flash messages: visibility and peer intake rules, dismissals across a restart, the
// library-name editor's save rules, and a picture of the bar with its overflow row.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "platform/preferences_store.h"
#include "state/flash_hosts.h"
#include "state/flash_message_provider.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "widgets/messages/flash_editors.h"
#include "widgets/messages/flash_message_bar.h"

namespace {

// Checks which messages show on which route, how peer announcements are merged, and how a typed
// library name is saved. Registered messages become visible only after loadDismissedFlags() has
// run, and then depend on route, dismissal and their own condition; peer flashes enter through
// addEphemeralPeer() and need no load. Dismissals go through a preferences store, either an ini
// file in the test's temporary folder or the store of the fake settings. The last tests put a
// FlashMessageBar on the same provider and drive it with clicks.
FlashMessageDefinition def(const QString& id, std::function<bool()> cond, QStringList excluded = {}, bool persist = false) {
    FlashMessageDefinition d;
    d.id = id;
    d.titleKey = id;
    // The widget argument is ignored, which is why the tests can pass nullptr as the context. The
    // condition is moved into the lambda because it is called long after this function has
    // returned.
    d.shouldShow = [cond = std::move(cond)](QWidget*) { return cond(); };
    d.excludedRoutes = std::move(excluded);
    d.persistDismissal = persist;
    return d;
}

// GoogleTest builds a new fixture for each test, so every test has its own folder and starts
// without a preferences file.
class FlashMessagesTest : public ::testing::Test {
protected:
    void SetUp() override { TranslationService::loadTranslations(); }
    QTemporaryDir dir;
    // Gives the same path on each call, so a second store opened on it reads what the first one
    // wrote.
    QString file() const { return dir.filePath(QStringLiteral("prefs.ini")); }
};

// Keeps the order of the list, so comparisons on the result check order as well as content.
QStringList ids(const QList<FlashMessageDefinition>& list) {
    QStringList out;
    for (const auto& d : list) out.append(d.id);
    return out;
}

TEST_F(FlashMessagesTest, VisibilityTestsInTheirOrder) {
    IniPreferencesStore prefs(file());
    FlashMessageProvider flashes(prefs);
    int evaluatedB = 0;
    flashes.registerMessage(def("a", [] { return true; }, {"/settings"}));
    // The counter shows whether the condition was run at all, which the visible list alone cannot
    // tell.
    flashes.registerMessage(def("b", [&] { ++evaluatedB; return true; }, {"/onboarding"}));
    flashes.registerMessage(def("c", [] { return false; }));
    int notified = 0;
    // Connected after the first three registrations, so it counts signals from the duplicate
    // alone.
    QObject::connect(&flashes, &FlashMessageProvider::changed, &flashes, [&] { ++notified; });
    // Had this replaced the first "a", its false condition would take "a" off /books in the table
    // below.
    flashes.registerMessage(def("a", [] { return false; }));  // the first registration wins
    EXPECT_EQ(notified, 0);

    EXPECT_TRUE(flashes.getVisibleFlashes(nullptr, "/books").isEmpty()) << "nothing before the load";
    test_support::waitFor(flashes.loadDismissedFlags());

    // The migration-wizard row shows that an excluded route also covers the paths beneath it: "a"
    // excludes /settings and is hidden there too. "c" appears in no row because its condition is
    // false.
    struct Case {
        const char* path;
        QStringList visible;
    } cases[] = {
        {"/books", {"a", "b"}},
        {"/settings", {"b"}},
        {"/settings/migration-wizard", {"b"}},
        {"/onboarding", {"a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(flashes.getVisibleFlashes(nullptr, c.path)), c.visible) << c.path;
    // The table above ran the condition several times, so the count starts again from zero.
    evaluatedB = 0;
    flashes.dismiss("b");
    EXPECT_EQ(ids(flashes.getVisibleFlashes(nullptr, "/books")), QStringList{"a"});
    EXPECT_EQ(evaluatedB, 0) << "a dismissed message's condition is not evaluated";
    (void)flashes.getVisibleFlashes(nullptr, "/onboarding");
    // Now "b" is both dismissed and on an excluded route, and its condition still must not run.
    EXPECT_EQ(evaluatedB, 0);
}

TEST_F(FlashMessagesTest, FiveMessagesFollowBooksAndTheName) {
    shell_fakes::Settings settings;
    FlashMessageProvider flashes(*settings.store);
    auto hosts = FlashHosts::neutral();
    FlashEditorServices services;
    services.settings = settings.provider.get();
    flash_messages::registerFlashMessages(flashes, *hosts, services);
    test_support::waitFor(flashes.loadDismissedFlags());
    ASSERT_EQ(flashes.definitions().size(), 5);
    EXPECT_TRUE(flashes.getVisibleFlashes(nullptr, "/books").isEmpty()) << "no book added in this run";
    // No message shows until the provider has been told that there are books.
    flashes.markHasBooks();
    // The presets message is held back while the name message is up: it appears on this same route
    // as soon as the name message is dismissed below.
    EXPECT_EQ(ids(flashes.getVisibleFlashes(nullptr, "/books")), QStringList{"flash_customize_library_name"});
    EXPECT_TRUE(flashes.getVisibleFlashes(nullptr, "/profile").isEmpty());
    flashes.dismiss("flash_customize_library_name");
    EXPECT_EQ(ids(flashes.getVisibleFlashes(nullptr, "/books")), QStringList{"flash_discover_presets"});
    // A reset keeps the registrations and the loaded state, yet the message that was showing
    // disappears, just as before markHasBooks().
    flashes.reset();
    EXPECT_EQ(flashes.definitions().size(), 5);
    EXPECT_TRUE(flashes.isLoaded());
    EXPECT_TRUE(flashes.getVisibleFlashes(nullptr, "/books").isEmpty());
}

TEST_F(FlashMessagesTest, DismissalSurvivesARestartOnlyWhenPersistent) {
    // Both sessions register the same two messages, so what differs after the restart comes from
    // the stored file.
    auto registerAll = [](FlashMessageProvider& f) {
        f.registerMessage(def("flash_customize_library_name", [] { return true; }, {}, true));
        f.registerMessage(def("flash_port_conflict", [] { return true; }, {}, false));
    };
    {
        IniPreferencesStore prefs(file());
        FlashMessageProvider flashes(prefs);
        registerAll(flashes);
        test_support::waitFor(flashes.loadDismissedFlags());
        flashes.dismiss("flash_customize_library_name");
        flashes.dismiss("flash_port_conflict");
        // An id that was never registered is stored as dismissed, unlike a registered message that
        // is marked as not persistent.
        flashes.dismiss("no_such_flash");
        EXPECT_TRUE(flashes.getVisibleFlashes(nullptr, "/books").isEmpty());
    }
    // The first store and provider were destroyed at the end of the block, so from here on the
    // state can only come from the file.
    IniPreferencesStore prefs(file());
    // The preference key is the message id followed by "_dismissed".
    EXPECT_EQ(prefs.getBool("flash_customize_library_name_dismissed"), true);
    EXPECT_FALSE(prefs.containsKey("flash_port_conflict_dismissed"));
    EXPECT_EQ(prefs.getBool("no_such_flash_dismissed"), true);
    FlashMessageProvider restarted(prefs);
    registerAll(restarted);
    test_support::waitFor(restarted.loadDismissedFlags());
    EXPECT_TRUE(restarted.isDismissed("flash_customize_library_name"));
    EXPECT_EQ(ids(restarted.getVisibleFlashes(nullptr, "/books")), QStringList{"flash_port_conflict"});
}

// Address and library id stay unset unless given, so by default two peers can match by id alone.
EphemeralPeerFlash peer(int id, bool pending, std::optional<QString> url = std::nullopt,
                        std::optional<QString> uuid = std::nullopt) {
    return {.id = id, .name = QStringLiteral("Peer %1").arg(id), .url = url, .libraryUuid = uuid, .isPending = pending};
}

TEST_F(FlashMessagesTest, IntakeTable) {
    // The invite flag is the second argument of addEphemeralPeer(). Without it, a connected peer
    // is not announced and merely clears its own pending entry.
    struct Step {
        EphemeralPeerFlash flash;
        bool invite;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        QList<std::pair<int, bool>> expected;  // id, pending; newest first
        int notifications;
    };
    // In the replacing case, peers 1 and 2 arrive as pending, giving 2, 1. Peer 1 then connects
    // with an invite: its pending entry is dropped and the connected one goes to the front, giving
    // 1 connected, 2 pending. That is three changes and three signals. Ignored steps must not
    // signal, so repeated announcements leave the count at 1.
    const Case cases[] = {
        {"pending then same id ignored", {{peer(1, true), false}, {peer(1, true), false}}, {{1, true}}, 1},
        {"same url ignored", {{peer(1, true, "http://a"), false}, {peer(2, true, "http://a"), false}}, {{1, true}}, 1},
        {"same uuid ignored", {{peer(1, true, {}, "u"), false}, {peer(2, true, {}, "u"), false}}, {{1, true}}, 1},
        {"connected without invite removes pending", {{peer(1, true), false}, {peer(1, false), false}}, {}, 2},
        {"connected without invite and nothing to remove", {{peer(1, false), false}}, {}, 0},
        {"connected with invite replaces and comes first",
         {{peer(1, true), false}, {peer(2, true), false}, {peer(1, false), true}}, {{1, false}, {2, true}}, 3},
        {"connected shown once", {{peer(1, false), true}, {peer(1, false), true}}, {{1, false}}, 1},
        {"pending after connected ignored", {{peer(1, false), true}, {peer(1, true), false}}, {{1, false}}, 1},
    };
    for (const Case& c : cases) {
        IniPreferencesStore prefs(file());
        // A new provider for each row, so peers from one case cannot count as duplicates in the
        // next.
        FlashMessageProvider flashes(prefs);
        int notified = 0;
        // Connected before the first step, so the count covers every change the row makes.
        QObject::connect(&flashes, &FlashMessageProvider::changed, &flashes, [&] { ++notified; });
        for (const Step& s : c.steps) flashes.addEphemeralPeer(s.flash, s.invite);
        QList<std::pair<int, bool>> got;
        for (const auto& f : flashes.allEphemeralFlashes()) got.append({f.id, f.isPending});
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(notified, c.notifications) << c.name;
    }
}

TEST_F(FlashMessagesTest, DismissedPeerIsNotAnnouncedAgainAndNetworkHidesPending) {
    IniPreferencesStore prefs(file());
    FlashMessageProvider flashes(prefs);
    flashes.addEphemeralPeer(peer(1, true), false);
    flashes.dismissEphemeral(1);
    // The dismissal is remembered by the provider, so the same peer announced again is dropped and
    // not shown a second time.
    flashes.addEphemeralPeer(peer(1, true), false);
    EXPECT_TRUE(flashes.allEphemeralFlashes().isEmpty());
    // Four pending peers, 2 to 5, plus the connected peer 6 make five. Three are visible and 5 - 3
    // = 2 overflow.
    for (int id = 2; id <= 5; ++id) flashes.addEphemeralPeer(peer(id, true), false);
    flashes.addEphemeralPeer(peer(6, false), true);
    EXPECT_EQ(flashes.visibleEphemeralFlashesOn("/books").size(), 3);
    EXPECT_EQ(flashes.ephemeralOverflowCountOn("/books"), 2);
    // Network pages hide pending peers, also on paths below /network. That leaves peer 6 alone and
    // nothing to overflow.
    EXPECT_EQ(flashes.visibleEphemeralFlashesOn("/network/peers").size(), 1);
    EXPECT_EQ(flashes.ephemeralOverflowCountOn("/network"), 0);
    flashes.dismissAllEphemeral();
    // Fresh ids are needed because dismissed peers would be ignored. Three of them fill the
    // visible places exactly, so the overflow is 0 at the limit.
    for (int id = 10; id < 13; ++id) flashes.addEphemeralPeer(peer(id, true), false);
    EXPECT_EQ(flashes.ephemeralOverflowCountOn("/books"), 0);
}

TEST_F(FlashMessagesTest, NewPeerJsonBecomesAFlash) {
    // The first row has no name and must get "Unknown"; its relay address and mailbox id together
    // count as relay credentials. The second has a JSON null as library id, which must come out as
    // unset, and its "accepted" status means not pending.
    struct Case {
        QJsonObject json;
        EphemeralPeerFlash expected;
    } cases[] = {
        {QJsonObject{{"id", 7}, {"connection_status", "pending"}, {"url", "http://10.0.0.2:8000"},
                     {"library_uuid", "abc"}, {"relay_url", "https://relay"}, {"mailbox_id", "m1"}},
         {.id = 7, .name = "Unknown", .url = "http://10.0.0.2:8000", .libraryUuid = "abc", .hasRelayCredentials = true,
          .isPending = true}},
        {QJsonObject{{"id", 8}, {"name", "Rue des Livres"}, {"connection_status", "accepted"}, {"url", ""},
                     {"library_uuid", QJsonValue::Null}, {"relay_url", "https://relay"}, {"mailbox_id", ""}},
         {.id = 8, .name = "Rue des Livres", .isPending = false}},
    };
    // Fields are compared one by one, so a failure shows which of them was converted wrongly.
    for (const Case& c : cases) {
        const EphemeralPeerFlash f = FlashMessageProvider::peerFlashFromJson(c.json);
        EXPECT_EQ(f.id, c.expected.id);
        EXPECT_EQ(f.name, c.expected.name);
        EXPECT_EQ(f.url, c.expected.url);
        EXPECT_EQ(f.libraryUuid, c.expected.libraryUuid);
        EXPECT_EQ(f.hasRelayCredentials, c.expected.hasRelayCredentials);
        EXPECT_EQ(f.isPending, c.expected.isPending);
    }
    // Through the registered callback.
    shell_fakes::Settings settings;
    FlashMessageProvider flashes(*settings.store);
    auto hosts = FlashHosts::neutral();
    flash_messages::registerFlashMessages(flashes, *hosts, {.settings = settings.provider.get()});
    // Registering the messages is what installs this callback on the hosts object. It is checked
    // first because calling an empty std::function throws.
    ASSERT_TRUE(hosts->pendingPeers->newPeerCallback());
    hosts->pendingPeers->newPeerCallback()(cases[0].json);
    ASSERT_EQ(flashes.allEphemeralFlashes().size(), 1);
    EXPECT_EQ(flashes.allEphemeralFlashes()[0].id, 7);
}

// A clock that moves only when the editor waits.
struct FakeClock {
    std::chrono::milliseconds now{0};
    // Finishes without real waiting and just moves the time forward, so retry delays can be
    // measured exactly and cost the test nothing.
    QCoro::Task<> wait(std::chrono::milliseconds d) {
        now += d;
        co_return;
    }
};

TEST_F(FlashMessagesTest, NameEditorSaveRules) {
    shell_fakes::Settings settings;
    // Set before the editor is built, because the editor takes its starting text from the
    // settings.
    settings->setLibraryName("Maison");
    FakeClock clock;
    QList<std::chrono::milliseconds> attempts;
    FlashEditorServices services;
    services.settings = settings.provider.get();
    services.preferences = settings.store.get();
    // Notes the time of each attempt and then fails. The unreachable co_return makes the lambda a
    // coroutine, so the exception reaches whoever awaits the task and is not thrown by the call
    // itself.
    services.updateLibraryName = [&](QString) -> QCoro::Task<> {
        attempts.append(clock.now);
        throw std::runtime_error("core down");
        co_return;
    };
    // Captures the clock by reference, so the clock has to outlive the editor that holds this
    // function.
    services.wait = [&](std::chrono::milliseconds d) { return clock.wait(d); };

    int done = 0;
    FlashLibraryNameEditor editor(services, [&] { ++done; });
    EXPECT_EQ(editor.field()->maxLength(), 30);
    EXPECT_EQ(editor.field()->text(), "Maison");
    // Text is compared after trimming: "  Maison " equals the stored name and blank text never
    // counts as a change, so neither is dirty.
    struct Case {
        const char* text;
        bool dirty;
    } cases[] = {{"Maison", false}, {"   ", false}, {"  Maison ", false}, {"Chez Ana", true}};
    for (const Case& c : cases) {
        editor.field()->setText(c.text);
        EXPECT_EQ(editor.isDirty(), c.dirty) << c.text;
    }
    // The field cuts the 40 characters down to its maximum length of 30.
    editor.field()->setText(QString(40, u'x'));
    EXPECT_EQ(editor.field()->text().size(), 30);
    editor.field()->setText("Chez Ana");
    // The core call fails on both attempts, yet the save still completes: the name is kept in the
    // settings and the preferences, and the done callback runs once.
    test_support::waitFor(editor.save());
    EXPECT_EQ(done, 1);
    EXPECT_EQ(settings->libraryName(), "Chez Ana");
    EXPECT_TRUE(settings->libraryNameCustomized());
    EXPECT_EQ(settings.store->getString("ffi_library_name"), "Chez Ana");
    ASSERT_EQ(attempts.size(), 2);
    // The first failure is followed by one wait of 500 ms on the fake clock and a second try,
    // after which the editor gives up on the core.
    EXPECT_EQ(attempts[1] - attempts[0], std::chrono::milliseconds(500));
    // Saved once in its life: the close hook does nothing more.
    editor.aboutToClose();
    test_support::waitFor(editor.save(true));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(attempts.size(), 2);
}

TEST_F(FlashMessagesTest, ClosingTheCardSavesATypedName) {
    shell_fakes::Settings settings;
    shell_fakes::FakeNavigator navigator;
    FlashMessageProvider flashes(*settings.store);
    auto hosts = FlashHosts::neutral();
    flash_messages::registerFlashMessages(flashes, *hosts, {.settings = settings.provider.get(), .preferences = settings.store.get()});
    test_support::waitFor(flashes.loadDismissedFlags());
    // Needed for the name card to exist at all; without books the bar would have no field to find.
    flashes.markHasBooks();
    FlashMessageBar bar({.flashes = &flashes, .navigator = &navigator, .settings = settings.provider.get(), .hosts = hosts.get()});
    bar.resize(600, 200);
    bar.show();
    auto* field = bar.findChild<QLineEdit*>("flashLibraryNameField");
    ASSERT_NE(field, nullptr);
    field->setText("Rue des Livres");
    // The name message is the only one visible at this point, so its card is the first in the bar.
    auto* close = bar.cards().at(0)->findChild<QWidget*>("flashCloseButton");
    ASSERT_NE(close, nullptr);
    shell_fakes::click(close);
    // The save started by the close click may finish later, so events are processed until the
    // settings change. The result of the wait is not checked here; the next line fails if the name
    // never arrived.
    test_support::spinUntil([&] { return settings->libraryNameCustomized(); });
    EXPECT_EQ(settings->libraryName(), "Rue des Livres");
    // Closing the card does two things: it saves the typed name and dismisses the message.
    EXPECT_TRUE(flashes.isDismissed("flash_customize_library_name"));
}

TEST_F(FlashMessagesTest, BarWithThreeFlashesAndOverflowRow) {
    shell_fakes::Settings settings;
    shell_fakes::FakeNavigator navigator;
    IniPreferencesStore prefs(file());
    FlashMessageProvider flashes(prefs);
    auto hosts = FlashHosts::neutral();
    // Declared after the provider, hosts and settings, so the window and the bar inside it are
    // destroyed before the objects the bar points to.
    QWidget window;
    window.resize(640, 320);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* bar = new FlashMessageBar({.flashes = &flashes, .navigator = &navigator, .settings = settings.provider.get(), .hosts = hosts.get()}, &window);
    layout->addWidget(bar);
    layout->addStretch(1);
    window.show();
    EXPECT_TRUE(bar->isHidden()) << "nothing to show: no space taken";
    const char* names[] = {"Rue des Livres", "Bibliothèque du Port", "Les Pages Vives", "Atelier Lecture", "Marc"};
    for (int i = 0; i < 5; ++i) {
        // Peers 1, 3 and 5 are pending, 2 and 4 connected. They are all added with the invite flag
        // below, since a connected peer without it would not appear.
        EphemeralPeerFlash f = peer(i + 1, i % 2 == 0);
        f.name = QString::fromUtf8(names[i]);
        flashes.addEphemeralPeer(f, true);
    }
    const QList<QWidget*> cards = bar->cards();
    // Five flashes give three cards and one overflow row, so four entries, and the row's count is
    // 5 - 3 = 2.
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(cards[3]->objectName(), "flashSeeMoreRow");
    EXPECT_EQ(cards[3]->property("count").toInt(), 2);
    const QImage image = test_support::saveScreenshot(window, QStringLiteral("flash_bar_overflow"));
    EXPECT_FALSE(test_support::isBlank(image));

    // The row opens the dialog with every flash; closing the last one there closes it.
    shell_fakes::click(cards[3]);
    auto* dialog = window.findChild<PeerConnectionsDialog*>();
    ASSERT_NE(dialog, nullptr);
    // The dialog lists all five peers, including the three that already have a card in the bar.
    EXPECT_EQ(dialog->list()->findChildren<QWidget*>("peerConnectionRow").size(), 5);
}

}  // namespace
