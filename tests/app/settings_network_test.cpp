// The network, place and springboard parts of the settings page: the relay set up and removed
// at a real shelvio-hub in both modes (and never asked of an empty hub address), remote
// reachability turned off taking the relay with it, the discovery switch starting and stopping
// the announcement, the privacy card's condition, the country list from the system's iso-codes
// data with the city dropped on a country change, the reading languages and interface language
// rules, the whole shell changing language at once, the goal tiles and focus sheets, and the
// presets' effects.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/book_changes.h"
#include "backends/lending_backend.h"
#include "backends/peers_backend.h"
#include "backends/relay_backend.h"
#include "backends/profile_backend.h"
#include "models/book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "state/settings_sync.h"
#include "catalog_backends.h"
#include "platform/country_list.h"
#include "state/theme_provider.h"
#include "screens/settings/languages_section.h"
#include "screens/settings/network_section.h"
#include "screens/settings/settings_module.h"
#include "screens/settings/settings_network_services.h"
#include "screens/settings/settings_rows.h"
#include "screens/settings/settings_screen.h"
#include "screens/settings/settings_section_card.h"
#include "screens/settings/settings_springboard.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/toggle_switch.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "hub_process.h"

using namespace std::chrono_literals;

namespace {

using test_support::CatalogMode;

using SettingsHubProcess = test_support::HubProcess;

// The directory state as the settings see it, recording what they ask of it.
class RecordingDirectory final : public DirectorySettings {
public:
    // Empty means the library has not registered yet, which differs from being registered with
    // isListed false.
    std::optional<DirectoryConfig> config;
    bool enabled = false;
    bool shared = false;
    std::optional<int> city;
    QString cityCountry;
    QString site;
    // Set to false, a registration is still recorded but leaves config alone and emits nothing.
    bool registerAnswer = true;
    // The calls in the order they came, with their arguments, so a test can compare a whole
    // sequence. setHubEnabled, setWebsite and setLocalCityId leave no entry; their effect shows in
    // the fields.
    QStringList calls;
    QList<corewire::CoreRegisterParams> registrations;

    std::optional<DirectoryConfig> registration() const override { return config; }
    bool busy() const override { return false; }
    std::optional<QString> lastError() const override { return std::nullopt; }
    // Records the parameters before it looks at the answer. On success it copies them into config
    // and then emits changed, in that order, so a listener that reads registration() from the
    // signal sees the new state.
    QCoro::Task<bool> registerLibrary(corewire::CoreRegisterParams params) override {
        registrations.append(params);
        calls << QStringLiteral("register");
        if (registerAnswer) {
            DirectoryConfig next;
            next.nodeId = QString::fromStdString(params.nodeId);
            next.isListed = params.isListed;
            next.requiresApproval = params.requiresApproval;
            next.acceptFrom = QString::fromStdString(params.acceptFrom);
            next.allowBorrowing = params.allowBorrowing;
            config = next;
            emit changed();
        }
        co_return registerAnswer;
    }
    QCoro::Task<int> syncCatalog() override {
        calls << QStringLiteral("syncCatalog");
        co_return 0;
    }
    bool hubEnabled() const override { return enabled; }
    QCoro::Task<> setHubEnabled(bool on) override {
        enabled = on;
        emit changed();
        co_return;
    }
    QCoro::Task<> initAndSyncCatalog() override { co_return; }
    QString website() const override { return site; }
    void setWebsite(const QString& text) override { site = text; }
    QCoro::Task<> ensureRelayPublished() override {
        calls << QStringLiteral("ensureRelayPublished");
        co_return;
    }
    std::optional<int> localCityId() const override { return city; }
    QString localCityCountry() const override { return cityCountry; }
    bool shareCity() const override { return shared; }
    // Logs the flag as a number, "setShareCity:0" for off. It pushes no city itself, so a pushCity
    // entry after it comes from the code that called it.
    QCoro::Task<> setShareCity(bool on) override {
        shared = on;
        calls << QStringLiteral("setShareCity:%1").arg(on);
        emit changed();
        co_return;
    }
    // Keeps the country in upper case, so a choice that arrives as "fr" is stored as "FR".
    QCoro::Task<> setLocalCityId(int id, QString country) override {
        city = id;
        cityCountry = country.toUpper();
        emit changed();
        co_return;
    }
    // A shared city is also withdrawn at the hub: the flag goes off first, then a push without
    // city and country follows. A city that was not shared is cleared with no push.
    QCoro::Task<> clearCity() override {
        calls << QStringLiteral("clearCity");
        city.reset();
        if (shared) {
            shared = false;
            co_await syncLocationCityId(std::nullopt, std::nullopt);
        }
        emit changed();
    }
    // Logs the request even when there is nothing to drop. The comparison is case sensitive while
    // the stored country is upper case, so the argument has to be upper case too. Waiting for
    // clearCity puts its entries in the log before those of the caller's next step.
    QCoro::Task<> dropCityForCountryChange(QString country) override {
        calls << QStringLiteral("drop:") + country;
        if (city && cityCountry != country) co_await clearCity();
    }
    QCoro::Task<> syncLocationCountry(QString country) override {
        calls << QStringLiteral("pushCountry:") + country;
        co_return;
    }
    // Each missing part is written as "none", so a withdrawal reads "pushCity:none:none" and a
    // city 9 in France "pushCity:9:FR".
    QCoro::Task<> syncLocationCityId(std::optional<int> id, std::optional<QString> country) override {
        calls << QStringLiteral("pushCity:%1:%2").arg(id ? QString::number(*id) : QStringLiteral("none"), country.value_or(QStringLiteral("none")));
        co_return;
    }
};

class SettingsNetworkTest : public ::testing::Test {
protected:
    // Wires the services to the fakes. _services holds a pointer to _net, so a test can still fill
    // in or replace members of _net afterwards; relay, hubDirectory and peers stay unset here, and
    // a test that needs them sets them from its own backend.
    void SetUp() override {
        TranslationService::loadTranslations();
        ThemeProvider* theme = _settings.provider.get();
        _net.directory = &_directory;
        _net.preferences = _settings.store.get();
        // Reads the member at the time of the call, so a test may set _hubUrl after SetUp. The
        // cover size below works the same way.
        _net.hubUrl = [this] { return _hubUrl; };
        _net.libraryUuid = []() -> QCoro::Task<QString> { co_return QStringLiteral("11111111-2222-3333-4444-555555555555"); };
        _net.countBooks = []() -> QCoro::Task<int> { co_return 7; };
        _net.peerCoverCacheBytes = [this]() -> QCoro::Task<qint64> { co_return _coverBytes; };
        _services.settings = theme;
        // Takes a function instead of a fixed locale, so the lookup can follow a language change
        // during a test.
        _services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        _services.navigator = &_navigator;
        _services.network = &_net;
        _host.resize(700, 800);
        // The host has to be on screen for isVisible() to become true on the sections placed in
        // it.
        _host.show();
    }
    void TearDown() override {
        // Dialogs are windows of their own, and the answer helpers search all top level widgets by
        // name. One left open by a failed test could be taken for the next test's question.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w)) w->deleteLater();
        }
        QCoreApplication::processEvents();
        shell_fakes::restoreAppearance();
    }
    QString tr(const char* key) const { return _services.translate(QLatin1String(key)); }
    // Answers the confirmation that is open now.
    static bool answerConfirmation(bool confirm) {
        QDialog* open = nullptr;
        // The question may open some time after the click that caused it, so this spins until it
        // is visible and gives up with false on a timeout. It relies on the dialog not blocking
        // the click: the caller gets here while the dialog is still open.
        if (!test_support::spinUntil([&] {
                for (QWidget* w : QApplication::topLevelWidgets()) {
                    if (w->objectName() == QLatin1String("settingsConfirmDialog") && w->isVisible()) open = qobject_cast<QDialog*>(w);
                }
                return open != nullptr;
            })) {
            return false;
        }
        // The click starts what follows the answer but does not wait for it; callers spin on the
        // state they expect.
        open->findChild<QPushButton*>(confirm ? QStringLiteral("settingsConfirmAction") : QStringLiteral("settingsConfirmCancel"))->click();
        return true;
    }
    // Builds a new section on each call, owned by the host. Settings, _state and _net have to be
    // prepared first where a test checks what the section shows from the start.
    NetworkSection* networkSection() {
        auto* section = new NetworkSection(_services, _state, &_host);
        section->show();
        return section;
    }

    // Member order matters here: _host comes after the settings, services and page state, so the
    // widgets it owns are destroyed before the objects they refer to.
    shell_fakes::Settings _settings;
    shell_fakes::FakeNavigator _navigator;
    RecordingDirectory _directory;
    SettingsNetworkServices _net;
    SettingsSectionServices _services;
    // Shared between the section and the test, which follows the relay's progress through it
    // instead of through signals.
    SettingsPageState _state;
    QWidget _host;
    QString _hubUrl;
    qint64 _coverBytes = 0;
};

// Adds the mode as a parameter to the plain fixture, so each relay test runs once against the
// native backend and once over HTTP.
class SettingsRelayTest : public SettingsNetworkTest, public ::testing::WithParamInterface<CatalogMode> {};

TEST_P(SettingsRelayTest, TheRelayConnectsAndDisconnectsAtARealHub) {
    test_support::CatalogBackend backend(GetParam());
    SettingsHubProcess hub;
    // Without a running hub the rest could fail only by timeout, so a hub that did not start ends
    // the test here.
    ASSERT_FALSE(hub.url().isEmpty());
    _net.relay = &backend.backends().relay();
    _net.hubDirectory = &backend.backends().hubDirectory();
    _net.peers = &backend.backends().peers();
    _hubUrl = hub.url();
    // Capturing must begin before the connect click, since the setup line is logged during the
    // connection.
    test_support::LogCapture log;
    NetworkSection* section = networkSection();
    section->relayDetailsToggle()->click();
    EXPECT_EQ(section->relayButton()->text(), tr("relay_connect"));

    section->relayButton()->click();
    // Waits for the busy flag as well, because being connected does not by itself say that the
    // flow has ended. The label, the button text and the recorded calls below are those of the
    // finished flow.
    ASSERT_TRUE(test_support::spinUntil([&] { return _state.relayConnected && !_state.relayBusy; }));
    ASSERT_TRUE(_state.relayMailboxUuid.has_value());
    const QString mailbox = *_state.relayMailboxUuid;
    // The label shows the first eight characters of the mailbox id followed by three dots, not the
    // whole id.
    EXPECT_EQ(section->mailboxLabel()->text(), QStringLiteral("Mailbox: ") + mailbox.left(8) + QStringLiteral("..."));
    EXPECT_EQ(section->relayButton()->text(), tr("relay_disconnect"));
    // Comparing the complete log shows that connecting publishes the relay once and makes no other
    // recorded call on the directory.
    EXPECT_EQ(_directory.calls, QStringList{QStringLiteral("ensureRelayPublished")});
    // Asks the core and not the page state, so the test notices a page that claims a relay which
    // was not stored.
    const std::optional<RelayConfig> stored = test_support::waitFor(_net.relay->getRelayConfig());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->relayUrl, hub.url());
    // The reply is logged with its status, the mailbox cut short.
    const auto setupLine = std::find_if(log.lines().begin(), log.lines().end(), [](const QString& l) { return l.startsWith("Relay setup: 200"); });
    // Has to be an ASSERT, as the next line dereferences the iterator.
    ASSERT_NE(setupLine, log.lines().end());
    EXPECT_FALSE(setupLine->contains(mailbox)) << setupLine->toStdString();

    // Cancelling the disconnect keeps the relay; confirming removes it at the core.
    section->relayButton()->click();
    ASSERT_TRUE(answerConfirmation(false));
    // Gives a wrongly started removal time to show. Checking at once would pass even if one were
    // on its way.
    QTest::qWait(20);
    EXPECT_TRUE(_state.relayConnected);
    section->relayButton()->click();
    ASSERT_TRUE(answerConfirmation(true));
    // Disconnecting is finished when both flags are down; only then are the cleared mailbox, the
    // hidden label and the core's empty answer checked.
    ASSERT_TRUE(test_support::spinUntil([&] { return !_state.relayConnected && !_state.relayBusy; }));
    EXPECT_FALSE(_state.relayMailboxUuid);
    EXPECT_FALSE(section->mailboxLabel()->isVisible());
    EXPECT_FALSE(test_support::waitFor(_net.relay->getRelayConfig()).has_value());
}

TEST_P(SettingsRelayTest, TurningRemoteReachabilityOffAsksThenRemovesTheRelay) {
    test_support::CatalogBackend backend(GetParam());
    SettingsHubProcess hub;
    _net.relay = &backend.backends().relay();
    _net.hubDirectory = &backend.backends().hubDirectory();
    _net.peers = &backend.backends().peers();
    _hubUrl = hub.url();
    // The page's first read finds no relay and, with remote reachability on, connects silently.
    _settings->setRemoteReachableEnabled(true);
    // Waiting for this task covers the first read. The connection it sets off may take longer,
    // hence the separate spin on relayConnected.
    test_support::waitFor(network_section::loadRelay(_services, _state));
    ASSERT_TRUE(test_support::spinUntil([&] { return _state.relayConnected; }));
    NetworkSection* section = networkSection();

    // The click moves the switch before the question is answered, so a refusal has to put it back.
    // The test spins for that, then checks that both the setting and the stored relay were left
    // alone.
    section->remoteSwitch()->toggle()->click();
    ASSERT_TRUE(answerConfirmation(false));
    ASSERT_TRUE(test_support::spinUntil([&] { return section->remoteSwitch()->toggle()->isChecked(); }));
    EXPECT_TRUE(_settings->remoteReachableEnabled());
    EXPECT_TRUE(test_support::waitFor(_net.relay->getRelayConfig()).has_value());

    // This time the answer is yes, and three things follow together: the setting goes off, the
    // core forgets the relay and the relay details are hidden.
    section->remoteSwitch()->toggle()->click();
    ASSERT_TRUE(answerConfirmation(true));
    ASSERT_TRUE(test_support::spinUntil([&] { return !_state.relayConnected && !_state.relayBusy; }));
    EXPECT_FALSE(_settings->remoteReachableEnabled());
    EXPECT_FALSE(test_support::waitFor(_net.relay->getRelayConfig()).has_value());
    // isVisibleTo asks whether the toggle itself was hidden inside the section, whatever the state
    // of the windows around it.
    EXPECT_FALSE(section->relayDetailsToggle()->isVisibleTo(section));

    // On again: the relay comes back without a question.
    section->remoteSwitch()->toggle()->click();
    // Nobody answers a dialog here, so if turning the switch on asked a question the spin would
    // run into its timeout.
    ASSERT_TRUE(test_support::spinUntil([&] { return _state.relayConnected; }));
}

// Names the two runs Native and Http, so that a failure says which mode it belongs to.
INSTANTIATE_TEST_SUITE_P(BothModes, SettingsRelayTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http),
                         [](const auto& info) { return info.param == CatalogMode::Native ? "Native" : "Http"; });

TEST_F(SettingsNetworkTest, WithoutAHubAddressNoMailboxIsAskedFor) {
    test_support::CatalogBackend backend(CatalogMode::Native);
    // All three backends are in place, which leaves the empty address as the one thing that can
    // stop the connection.
    _net.relay = &backend.backends().relay();
    _net.hubDirectory = &backend.backends().hubDirectory();
    _net.peers = &backend.backends().peers();
    _hubUrl.clear();
    test_support::waitFor(network_section::loadRelay(_services, _state));
    NetworkSection* section = networkSection();
    section->relayDetailsToggle()->click();
    section->relayButton()->click();
    // Checked straight after the click, before the event loop runs: the attempt must end at once,
    // without leaving the page busy or the button disabled.
    EXPECT_FALSE(_state.relayBusy);
    EXPECT_TRUE(section->relayButton()->isEnabled());
    // Leaves time for a request that should not exist to have an effect. Then neither the page nor
    // the core may know a relay.
    QTest::qWait(50);
    EXPECT_FALSE(_state.relayConnected);
    EXPECT_FALSE(test_support::waitFor(_net.relay->getRelayConfig()).has_value());
}

// The switch turns the flag; what the flag starts on the local network is SettingsSync's
// (mdns_service_test).
TEST_F(SettingsNetworkTest, TheDiscoverySwitchTurnsTheNetworkFlag) {
    _settings->setLibraryName(QStringLiteral("Owl House"));
    auto* card = new LocalNetworkCard(_services, &_host);
    card->show();
    // The spy has to exist before the click. It counts finished changes, so size 1 belongs to
    // switching on and size 2 to switching off.
    QSignalSpy finished(card, &LocalNetworkCard::discoveryChangeFinished);
    card->discoverySwitch()->toggle()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return finished.size() == 1; }));
    EXPECT_TRUE(_settings->networkDiscoveryEnabled());
    EXPECT_EQ(_settings.store->getBool(QStringLiteral("networkDiscoveryEnabled")), true);
    card->discoverySwitch()->toggle()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return finished.size() == 2; }));
    EXPECT_FALSE(_settings->networkDiscoveryEnabled());
    // getBool returns an optional, so this holds when false was really written; a missing key
    // would not compare equal to false.
    EXPECT_EQ(_settings.store->getBool(QStringLiteral("networkDiscoveryEnabled")), false);
    // The banner reset removes its mark.
    _settings.store->setBool(QStringLiteral("invite_banner_dismissed"), true);
    card->reshowInviteRow()->click();
    // The opposite demand to the one above: the key must be gone, and a stored false would fail.
    EXPECT_FALSE(_settings.store->getBool(QStringLiteral("invite_banner_dismissed")).has_value());
}

TEST_F(SettingsNetworkTest, ThePrivacyCardNeedsOneWayOfSharing) {
    struct Case {
        bool discovery, remote, listed, rowsShown;
    };
    // Starts with no way of sharing and then turns on each of the three alone, so every one is
    // shown to be enough by itself.
    const Case cases[] = {{false, false, false, false}, {true, false, false, true}, {false, true, false, true}, {false, false, true, true}};
    for (const Case& c : cases) {
        _settings->setSwitch(ThemeProvider::Switch::NetworkDiscoveryEnabled, c.discovery);
        _settings->setRemoteReachableEnabled(c.remote);
        // The library is registered in all four cases and just the listed flag varies. The first
        // case therefore shows that a registration without a listing does not open the card.
        _directory.config = DirectoryConfig{QStringLiteral("n"), c.listed, false, QStringLiteral("everyone"), true};
        // Built after the three values are set, so each case checks what a new section shows, not
        // how an open one reacts to a change.
        NetworkSection* section = networkSection();
        EXPECT_EQ(section->privacyRows()->isVisibleTo(section), c.rowsShown) << c.discovery << c.remote << c.listed;
        EXPECT_EQ(section->privacyEnableFirst()->isVisibleTo(section), !c.rowsShown);
        // Removes the section before the next case; otherwise it would stay in the host and go on
        // listening to the same settings.
        delete section;
    }
}

TEST_F(SettingsNetworkTest, TheCoverUsageReadsTheSizeInMegabytes) {
    // 1572864 / 1048576 = 1.5, which has to appear as "1.5 MB" with one decimal.
    _coverBytes = 1572864;  // 1.5 MiB
    NetworkSection* section = networkSection();
    // Without a size, the text shows dots in place of the number. The section reads its own size
    // through a coroutine, so the real number is awaited below.
    EXPECT_EQ(network_section::coverUsageText(_services.translate, std::nullopt, 100), QStringLiteral("... MB of 100 MB"));
    ASSERT_TRUE(test_support::spinUntil([&] { return section->coverUsage()->text() == QStringLiteral("1.5 MB of 100 MB"); }));
}

TEST_F(SettingsNetworkTest, ListingForTheFirstTimeSendsTheOpenDefaultsAndUnlistingStopsSharingTheCity) {
    // config is still empty at this point, so the click is a first registration and takes the
    // defaults and not values registered earlier.
    _directory.enabled = true;
    auto* card = new DirectoryCard(_services, false, &_host);
    card->show();
    QSignalSpy finished(card, &DirectoryCard::registrationFinished);
    card->listedSwitch()->toggle()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return finished.size() == 1; }));
    ASSERT_EQ(_directory.registrations.size(), 1);
    const corewire::CoreRegisterParams& first = _directory.registrations.first();
    // The id and the book count come from the stubs in SetUp, which shows that the card asked for
    // both before it registered.
    EXPECT_EQ(first.nodeId, "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(first.acceptFrom, "everyone");
    EXPECT_FALSE(first.requiresApproval);
    EXPECT_TRUE(first.allowBorrowing);
    EXPECT_TRUE(first.isListed);
    EXPECT_EQ(first.bookCount, 7);
    EXPECT_TRUE(_directory.calls.contains(QStringLiteral("syncCatalog")));
    EXPECT_TRUE(card->listedSwitch()->toggle()->isChecked());

    // Set directly on the fake, as if the city had been shared before, so that unlisting has
    // something to stop.
    _directory.shared = true;
    card->listedSwitch()->toggle()->click();
    // Listing went through without a question, but unlisting asks for a confirmation first.
    ASSERT_TRUE(answerConfirmation(true));
    ASSERT_TRUE(test_support::spinUntil([&] { return finished.size() == 2; }));
    // Unlisting is a further registration with isListed false, not a removal, so the list of
    // registrations grows and its last entry counts.
    EXPECT_FALSE(_directory.registrations.last().isListed);
    EXPECT_FALSE(_directory.shared);
    EXPECT_FALSE(card->listedSwitch()->toggle()->isChecked());
}

// A card closed while its listing counts the books registers nothing when the count comes back.
TEST_F(SettingsNetworkTest, ACardClosedWhileTheBooksAreCountedRegistersNothing) {
    _directory.enabled = true;
    test_support::Gate gate;
    bool counted = false;
    // Replaces the stub from SetUp with one that stops at the gate. A coroutine lambda's captures
    // live in the lambda object and not in the coroutine, so the function must stay in _net until
    // the count has come back.
    _net.countBooks = [&gate, &counted]() -> QCoro::Task<int> {
        co_await gate.pass();
        counted = true;
        co_return 7;
    };
    auto* card = new DirectoryCard(_services, false, &_host);
    card->show();
    card->listedSwitch()->toggle()->click();
    // The card goes while its coroutine is still suspended in the count. Opening the gate then
    // resumes a flow whose card no longer exists.
    delete card;
    gate.open();
    // Shows that the count really ran on after the gate. Without this, an empty list of
    // registrations could just mean that nothing was resumed.
    ASSERT_TRUE(test_support::spinUntil([&] { return counted; }));
    EXPECT_TRUE(_directory.registrations.isEmpty());
}

// ---- Place -------------------------------------------------------------------------------

TEST_F(SettingsNetworkTest, TheCountryListComesFromIsoCodesWithLocalNames) {
    const QList<Country>& fr = country_list::countries(QStringLiteral("fr"));
    // An ASSERT, because the loop below reads the first four entries by index.
    ASSERT_GT(fr.size(), 200);
    QStringList firstFour;
    for (int i = 0; i < 4; ++i) firstFour << fr[i].code;
    // The favourites lead the list in their own order, ahead of the other countries.
    EXPECT_EQ(firstFour, country_list::favourites());
    struct Case {
        const char* code;
        const char* language;
        const char* name;
    };
    // The codes "de" and "DE" both have to be found, so lookup ignores case, and the name follows
    // the language asked for: "Allemagne" in French, "Germany" in English.
    const Case cases[] = {{"de", "fr", "Allemagne"}, {"DE", "en", "Germany"}, {"BE", "fr", "Belgique"}, {"CH", "de", "Schweiz"}};
    for (const Case& c : cases) {
        const std::optional<Country> found = country_list::lookup(QLatin1String(c.code), QLatin1String(c.language));
        ASSERT_TRUE(found) << c.code;
        EXPECT_EQ(found->name, QString::fromUtf8(c.name)) << c.code << " " << c.language;
        // size() counts UTF-16 units. A regional indicator lies outside the basic plane and takes
        // two of them, so a flag of two indicators has size 4.
        EXPECT_EQ(found->flag.size(), 4) << c.code;  // two regional indicators
    }
    EXPECT_FALSE(country_list::lookup(QStringLiteral("XX"), QStringLiteral("en")));
    // Part of a name is enough and case does not matter: "fra" finds France, and "autriche" finds
    // Austria by its French name.
    EXPECT_TRUE(country_list::matches(*country_list::lookup(QStringLiteral("FR"), QStringLiteral("fr")), QStringLiteral("fra")));
    EXPECT_TRUE(country_list::matches(*country_list::lookup(QStringLiteral("AT"), QStringLiteral("fr")), QStringLiteral("autriche")));
}

TEST_F(SettingsNetworkTest, PickingACountryStoresDropsTheCityThenPushesInThatOrder) {
    _settings->setCountry(QStringLiteral("FR"));
    // The city belongs to the old country and is shared, so the change has to take both the
    // dropping and the withdrawing path.
    _directory.city = 42;
    _directory.cityCountry = QStringLiteral("FR");
    _directory.shared = true;
    auto* box = new CountryPickerBox(_services, &_host);
    box->show();
    EXPECT_EQ(box->shownName(), QStringLiteral("France"));
    box->click();
    QListWidget* list = nullptr;
    // The list is looked for inside the host's window, not among the top level widgets as the
    // confirmation dialogs are. The lambda also keeps the pointer it finds.
    ASSERT_TRUE(test_support::spinUntil([&] { return (list = _host.window()->findChild<QListWidget*>(QStringLiteral("countryList"))); }));
    auto* search = _host.window()->findChild<QLineEdit*>(QStringLiteral("countrySearch"));
    QTest::keyClicks(search, QStringLiteral("belg"));
    QSignalSpy finished(box, &CountryPickerBox::countryChangeFinished);
    // Return picks from the filtered list, where "belg" has to lead to Belgium. The spy is made
    // before it, so the end of the change cannot be missed.
    QTest::keyClick(search, Qt::Key_Return);
    ASSERT_TRUE(test_support::spinUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(_settings->country(), QStringLiteral("BE"));
    // Traced through the fake: BE differs from the city's FR, so drop leads to clearCity; the city
    // was shared, so an empty pushCity follows; the new country is pushed last. The other way
    // round, the hub would for a moment hold the new country with a city of the old one.
    EXPECT_EQ(_directory.calls, (QStringList{QStringLiteral("drop:BE"), QStringLiteral("clearCity"), QStringLiteral("pushCity:none:none"),
                                             QStringLiteral("pushCountry:BE")}));
    EXPECT_FALSE(_directory.city);
    EXPECT_FALSE(_directory.shared);
    EXPECT_EQ(box->shownName(), QStringLiteral("Belgium"));

    // The same country again keeps the city.
    _directory.calls.clear();
    _directory.city = 7;
    _directory.cityCountry = QStringLiteral("BE");
    // Passed in lower case on purpose: "be" has to count as the stored "BE", or the city would be
    // lost.
    test_support::waitFor(box->choose(QStringLiteral("be")));
    EXPECT_EQ(_directory.city, 7);
    // A code the list does not know shows as it is, without a flag.
    _settings->setCountry(QStringLiteral("ZZ"));
    EXPECT_EQ(box->shownName(), QStringLiteral("ZZ"));
    EXPECT_TRUE(box->shownFlag().isEmpty());
}

TEST_F(SettingsNetworkTest, TheCitySectionFollowsCountryListingAndCity) {
    // country, listed, city and storedShare go in, the rest is expected. storedShare is what the
    // directory has saved and shareShownOn what the switch displays; the two differ where sharing
    // is not possible.
    struct Case {
        const char* country;
        bool listed;
        std::optional<int> city;
        bool storedShare;
        const char* descKey;
        const char* shareKey;
        bool pickerShown, shareEnabled, shareShownOn;
    };
    // The rows add the conditions one after another. With neither listing nor city the share text
    // names the directory, so that reason comes first; the missing city is named once the library
    // is listed. In the first two rows the stored share is on, yet the switch must show off and
    // disabled.
    const Case cases[] = {
        {"", false, std::nullopt, true, "settings_city_requires_country", "settings_share_city_requires_directory", false, false, false},
        {"FR", false, 3, true, "settings_city_local_desc", "settings_share_city_requires_directory", true, false, false},
        {"FR", true, std::nullopt, false, "settings_city_local_desc", "settings_share_city_requires_city", true, false, false},
        {"FR", true, 3, true, "settings_city_local_desc", "settings_share_city_desc", true, true, true},
    };
    for (const Case& c : cases) {
        _settings->setCountry(QLatin1String(c.country));
        _directory.config = DirectoryConfig{QStringLiteral("n"), c.listed, false, QStringLiteral("everyone"), true};
        _directory.city = c.city;
        _directory.shared = c.storedShare;
        auto* city = new CitySection(_services, &_host);
        city->show();
        EXPECT_EQ(city->description()->text(), tr(c.descKey)) << c.descKey;
        EXPECT_EQ(city->pickerRow()->isVisibleTo(city), c.pickerShown);
        EXPECT_EQ(city->shareSwitch()->isEnabled(), c.shareEnabled);
        EXPECT_EQ(city->shareSwitch()->toggle()->isChecked(), c.shareShownOn);
        EXPECT_EQ(city->shareSwitch()->toggle()->accessibleDescription(), tr(c.shareKey));
        // Deleted before the next row, so that an earlier section does not react while the new
        // values are set.
        delete city;
    }
    // Turning sharing off sends no city and no country.
    _directory.calls.clear();
    // Starts from what the last row left behind: FR, listed, city 3 and sharing on. The click
    // below therefore turns sharing off, and a change to that row changes this part as well.
    auto* city = new CitySection(_services, &_host);
    city->show();
    QSignalSpy finished(city, &CitySection::cityChangeFinished);
    city->shareSwitch()->toggle()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(_directory.calls, (QStringList{QStringLiteral("setShareCity:0"), QStringLiteral("pushCity:none:none")}));
    // A city picked while sharing is stored, then pushed with its country.
    _net.pickCity = [](QWidget*, QString country) -> QCoro::Task<std::optional<CityChoice>> {
        co_return CityChoice{9, country.toLower(), QStringLiteral("Lyon"), std::nullopt};
    };
    // Supplies the name for the stored id, as the directory keeps only the number and the country.
    _net.lookupCity = [](int id, QString) -> QCoro::Task<std::optional<CityChoice>> {
        co_return CityChoice{id, QStringLiteral("FR"), QStringLiteral("Lyon"), QStringLiteral("Rhône (69)")};
    };
    // Set behind the section's back and without a signal, so the section has to ask the directory
    // whether to push when the city is picked.
    _directory.shared = true;
    _directory.calls.clear();
    city->cityBox()->click();
    ASSERT_TRUE(test_support::spinUntil([&] { return finished.size() == 2; }));
    EXPECT_EQ(_directory.city, 9);
    EXPECT_EQ(_directory.cityCountry, QStringLiteral("FR"));
    // Storing the city leaves no entry in the fake's log, so the single push is the complete list
    // expected here.
    EXPECT_EQ(_directory.calls, QStringList{QStringLiteral("pushCity:9:FR")});
    ASSERT_TRUE(test_support::spinUntil([&] { return city->cityName()->text() == QStringLiteral("Lyon"); }));
}

TEST_F(SettingsNetworkTest, ReadingLanguagesKeepAtLeastOne) {
    _settings->setUserLanguages({QStringLiteral("fr")});
    auto* field = new ReadingLanguagesField(_services, &_host);
    field->show();
    // The last language may not be dropped. The click has to leave the setting as it was, show the
    // chip as checked again and say why in a snack bar.
    field->chip(QStringLiteral("fr"))->click();
    EXPECT_EQ(_settings->userLanguages(), QStringList{QStringLiteral("fr")});
    EXPECT_TRUE(field->chip(QStringLiteral("fr"))->isChecked());
    ASSERT_NE(SnackBarMessenger::of(&_host)->current(), nullptr);
    EXPECT_EQ(SnackBarMessenger::of(&_host)->current()->message(), tr("languages_min_one"));
    // Adding a second language first makes the same click on "fr" succeed, so the rule is about
    // the number of languages and not about French.
    field->chip(QStringLiteral("pt-BR"))->click();
    field->chip(QStringLiteral("fr"))->click();
    EXPECT_EQ(_settings->userLanguages(), QStringList{QStringLiteral("pt-BR")});
}

TEST_F(SettingsNetworkTest, TheInterfaceLanguageBoxSelectsAKnownTag) {
    // A known tag stands for itself. An unknown region falls back to its language, "fr-CA" to
    // "fr", if that is in the list; "pt" is not, as just "pt-BR" is offered, and so ends at "en"
    // like the unknown "xx-YY".
    const std::pair<const char*, const char*> cases[] = {{"pt", "en"}, {"fr-CA", "fr"}, {"pt-BR", "pt-BR"}, {"de", "de"}, {"xx-YY", "en"}};
    for (const auto& [stored, shown] : cases) EXPECT_EQ(languages_section::selectedUiLanguage(QLatin1String(stored)), QLatin1String(shown)) << stored;
    auto* section = new LanguagesSection(_services, &_host);
    section->show();
    const int ptBr = section->uiLanguageBox()->findData(QStringLiteral("pt-BR"));
    EXPECT_EQ(section->uiLanguageBox()->itemText(ptBr), QStringLiteral("Português (Brasil)"));
    // The signal is emitted by hand because setCurrentIndex does not send activated, which Qt
    // reserves for a choice made by the user.
    emit section->uiLanguageBox()->activated(ptBr);
    ASSERT_TRUE(test_support::spinUntil([&] { return _settings->localeTag() == QStringLiteral("pt-BR"); }));
    // The tag has to be split into language and region, not kept whole as a language code.
    EXPECT_EQ(_settings->locale().languageCode(), QStringLiteral("pt"));
    EXPECT_EQ(_settings->locale().countryCode(), QStringLiteral("BR"));
}

// Every text of the shell around the settings page moves to the new language in one go.
TEST_F(SettingsNetworkTest, ChangingTheLanguageRetranslatesTheWholeShellAtOnce) {
    ThemeProvider* theme = _settings.provider.get();
    // One lookup serves both the shell and the page, and it reads the theme's locale through the
    // lambda, so both see the same language at any moment.
    const TranslateFn lookup = TranslationService::lookupFor([theme] { return theme->locale(); });
    ScaffoldWithNav shell(*_settings, _navigator, lookup);
    SettingsSectionRegistry registry = settings_module::sections();
    SettingsScreenDeps deps;
    deps.services = _services;
    deps.services.translate = lookup;
    deps.sections = &registry;
    deps.header = [](SettingsSectionContext& context) { return settings_springboard::build(context); };
    auto* page = new SettingsScreen(std::move(deps), std::nullopt);
    shell.setChild(page);
    shell.resize(900, 800);
    shell.show();
    ASSERT_TRUE(test_support::spinUntil([&] { return !page->isLoading(); }));
    // Collects what a user could read or hear: labels, button texts, tool tips, placeholders and
    // accessible names. Hidden widgets are skipped, and empty texts are removed at the end.
    auto shownTexts = [&] {
        QStringList texts;
        for (QWidget* w : shell.findChildren<QWidget*>()) {
            if (!w->isVisibleTo(&shell)) continue;
            if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text() << b->toolTip();
            if (auto* e = qobject_cast<QLineEdit*>(w)) texts << e->placeholderText();
            texts << w->accessibleName();
        }
        texts.removeAll(QString());
        return texts;
    };
    const char* keys[] = {"nav_settings", "settings_search_hint", "languages_section", "settings_network_title", "settings_springboard_title",
                          "quick_presets", "preset_librarian", "settings_goal_backup", "search_sources"};
    const QStringList before = shownTexts();
    const TranslateFn french = TranslationService::lookupFor([] { return language_constants::LocaleTag("fr"); });
    for (const char* key : keys) {
        // A key with the same text in both languages could not show a change, so such a key stops
        // the test.
        ASSERT_NE(tr(key), french(QLatin1String(key))) << key;
        // Whole texts are compared, not parts of them. A key that is not on screen before the
        // change would make its absence afterwards meaningless.
        EXPECT_TRUE(before.contains(tr(key))) << key;
    }
    page->card(QStringLiteral("languages_"))->setExpanded(true);
    // The card is expanded first, and its body is then cast to the section; the ASSERT stops the
    // test if the body is missing or of another type.
    auto* languages = qobject_cast<LanguagesSection*>(page->card(QStringLiteral("languages_"))->body());
    ASSERT_NE(languages, nullptr);
    emit languages->uiLanguageBox()->activated(languages->uiLanguageBox()->findData(QStringLiteral("fr")));
    ASSERT_TRUE(test_support::spinUntil([&] { return theme->locale().languageCode() == QStringLiteral("fr"); }));
    // The locale may change before all widgets have followed, so the event loop gets a moment
    // before the texts are read again.
    QTest::qWait(20);
    const QStringList after = shownTexts();
    const TranslateFn english = TranslationService::lookupFor([] { return language_constants::LocaleTag("en"); });
    for (const char* key : keys) {
        // Both checks are needed: the French text must be there and the English one gone, which
        // catches a widget that was left behind while another one changed.
        EXPECT_TRUE(after.contains(french(QLatin1String(key)))) << key;
        EXPECT_FALSE(after.contains(english(QLatin1String(key)))) << key;
    }
}

// ---- Springboard, focus sheets, presets ----------------------------------------------------

TEST(SettingsSpringboardRules, TilesFollowRegistrationDiscoveryLanguagesAndPlace) {
    using namespace settings_springboard;
    // Turns each tile into its label key, with a star when it is active, so that one string list
    // checks choice, order and state together.
    auto labels = [](const SpringboardFacts& f) {
        QStringList out;
        for (const GoalTileSpec& t : tiles(f)) out << t.labelKey + (t.active ? QStringLiteral("*") : QString());
        return out;
    };
    struct Case {
        SpringboardFacts facts;
        QStringList expected;
    };
    // The second flag turns the public tile into its managing form; the first alone does not, as
    // the third row shows. The third flag does the same for the wifi tile. For the last tile a
    // count of 1 offers the language even with no country set; with more, a missing country comes
    // first and then a missing city.
    const Case cases[] = {
        {{false, false, false, 1, QString(), false},
         {"settings_goal_backup", "settings_goal_public", "settings_goal_local_wifi", "settings_goal_sync_devices", "settings_goal_language"}},
        {{true, true, true, 2, QString(), false},
         {"settings_goal_backup", "settings_goal_manage_public*", "settings_goal_manage_wifi*", "settings_goal_sync_devices", "settings_goal_set_country"}},
        {{true, false, false, 3, QStringLiteral("FR"), false},
         {"settings_goal_backup", "settings_goal_public", "settings_goal_local_wifi", "settings_goal_sync_devices", "settings_goal_set_city"}},
        {{true, true, false, 1, QStringLiteral("FR"), true},
         {"settings_goal_backup", "settings_goal_manage_public*", "settings_goal_local_wifi", "settings_goal_sync_devices", "settings_goal_language"}},
    };
    for (const Case& c : cases) EXPECT_EQ(labels(c.facts), c.expected);
    // The limit is inclusive: a width of 600 still gets one column, and 601 is the first with two.
    EXPECT_EQ(tilesPerRow(600), 1);
    EXPECT_EQ(tilesPerRow(601), 2);
}

TEST_F(SettingsNetworkTest, FocusSheetsOpenForTheirFourNamesOnly) {
    _settings->setSwitch(ThemeProvider::Switch::NetworkDiscoveryEnabled, true);
    struct Case {
        const char* focus;
        bool opens;
        const char* titleKey;  // null: no title row
    };
    // The public sheet opens without a title row of its own, so its null key stands for a title
    // label that must not exist.
    const Case cases[] = {{"wifi", true, "settings_goal_local_wifi"}, {"public", true, nullptr}, {"language", true, "settings_goal_language"},
                          {"nowhere", false, nullptr}};
    for (const Case& c : cases) {
        EXPECT_EQ(settings_springboard::openFocusSheet(&_host, _services, QLatin1String(c.focus)), c.opens) << c.focus;
        QCoreApplication::processEvents();
        ModalBottomSheet* sheet = ModalBottomSheet::openOn(&_host);
        // The unknown name must open nothing, so for it the sheet has to be null, and the loop
        // goes on without the checks on its content.
        ASSERT_EQ(sheet != nullptr, c.opens) << c.focus;
        if (!sheet) continue;
        auto* title = sheet->findChild<QLabel*>(QStringLiteral("capabilitySheetTitle"));
        // A missing label and a missing key both become an empty string, so this one comparison
        // also checks that no title is shown where none is expected.
        EXPECT_EQ(title ? title->text() : QString(), c.titleKey ? tr(c.titleKey) : QString()) << c.focus;
        // A sheet may cover at most nine tenths of the host, 720 of the 800 pixels set up for it.
        EXPECT_LE(sheet->panel()->height(), _host.height() * 9 / 10);
        sheet->close();
        // The next name must not start while this sheet is open, or openOn would return the old
        // one.
        ASSERT_TRUE(test_support::spinUntil([&] { return !ModalBottomSheet::openOn(&_host); }));
    }
}

TEST_F(SettingsNetworkTest, TheTileGridAndTheSearchShowAndHideTheSpringboard) {
    SettingsSectionRegistry registry = settings_module::sections();
    _settings->setCountry(QString());
    // The two widths lie on either side of the limit between one and two tiles in a row.
    for (const int width : {600, 601}) {
        SettingsScreenDeps deps;
        deps.services = _services;
        deps.sections = &registry;
        deps.header = [](SettingsSectionContext& context) { return settings_springboard::build(context); };
        // A new page for each width; it takes over the dependencies by move, so they are built
        // again in each pass, while the registry they point to stays outside the loop and outlives
        // the page.
        SettingsScreen page(std::move(deps), std::nullopt);
        page.resize(width, 700);
        page.show();
        ASSERT_TRUE(test_support::spinUntil([&] { return !page.isLoading(); }));
        auto* board = qobject_cast<SettingsSpringboard*>(page.header());
        ASSERT_NE(board, nullptr);
        QCoreApplication::processEvents();
        const int columns = board->grid()->columnCount();
        EXPECT_EQ(board->goalTiles().size(), 5);
        // With one column, the cell to the right of the first tile is empty; with two, it holds
        // the second tile. All five tiles exist either way.
        EXPECT_EQ(board->grid()->itemAtPosition(0, 1) != nullptr, width > 600) << width << " columns " << columns;
        page.searchField()->setText(QStringLiteral("relay"));
        // Any search text hides the springboard at once, and clearing the field brings it back,
        // both without running the event loop.
        EXPECT_FALSE(board->isVisibleTo(&page));
        page.searchField()->clear();
        EXPECT_TRUE(board->isVisibleTo(&page));
    }
}

TEST_F(SettingsNetworkTest, PresetsSwitchTheirModulesAndSayWhich) {
    struct Case {
        const char* id;
        bool gamification, commerce, canBorrow, canLend, network;
    };
    // The presets are applied one after another to the same settings, so each row must also undo
    // what the one before it switched on: the librarian has to turn off the reader's gamification.
    const Case cases[] = {{"reader", true, false, true, true, false},
                          {"librarian", false, false, false, true, true},
                          {"bookseller", false, true, false, false, true}};
    auto* board = new SettingsSpringboard(_services, _state, &_host);
    board->show();
    for (const Case& c : cases) {
        // A new spy for each preset starts again at zero, so size 1 means this preset has finished
        // and not an earlier one.
        QSignalSpy applied(board, &SettingsSpringboard::presetApplied);
        board->presetButton(QLatin1String(c.id))->click();
        ASSERT_TRUE(test_support::spinUntil([&] { return applied.size() == 1; })) << c.id;
        EXPECT_EQ(_settings->gamificationEnabled(), c.gamification) << c.id;
        EXPECT_EQ(_settings->commerceEnabled(), c.commerce) << c.id;
        EXPECT_EQ(_settings->canBorrowBooks(), c.canBorrow) << c.id;
        EXPECT_EQ(_settings->canLendBooks(), c.canLend) << c.id;
        EXPECT_EQ(_settings->networkDiscoveryEnabled(), c.network) << c.id;
        SnackBar* bar = SnackBarMessenger::of(&_host)->current();
        ASSERT_NE(bar, nullptr);
        // The bar must name the preset just applied, so a message left from the one before fails
        // here.
        EXPECT_EQ(bar->message(), tr("preset_applied") + QStringLiteral(": ") + _services.translate(QStringLiteral("preset_") + QLatin1String(c.id)));
        EXPECT_EQ(bar->duration(), 2000ms);
    }
}

// Answers the loans question that is open now.
bool answerLoansQuestion(bool confirm, QString* text = nullptr) {
    // Works like answerConfirmation, but for the dialog that warns about loans or waiting
    // libraries, which has its own object name and buttons.
    QDialog* open = nullptr;
    if (!test_support::spinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->objectName() == QLatin1String("loansConfirmDialog") && w->isVisible()) open = qobject_cast<QDialog*>(w);
            }
            return open != nullptr;
        })) {
        return false;
    }
    // Read before the click, because answering may close and delete the dialog.
    if (text) *text = open->findChild<QLabel*>(QStringLiteral("loansConfirmText"))->text();
    open->findChild<QPushButton*>(confirm ? QStringLiteral("dialogConfirm") : QStringLiteral("dialogCancel"))->click();
    return true;
}

TEST_F(SettingsNetworkTest, TurningConnectionValidationOffAsksWhileLibrariesWait) {
    test_support::CatalogBackend backend(CatalogMode::Native);
    _net.relay = &backend.backends().relay();
    _net.hubDirectory = &backend.backends().hubDirectory();
    _net.peers = &backend.backends().peers();
    ProfileUpdate validation;
    validation.enabledModules = QStringList{QStringLiteral("connection_validation")};
    // The module has to be on at the backend before the request comes in, so that the new library
    // is held as pending.
    test_support::waitFor(backend.backends().profile().updateProfile(validation));
    const HttpResponse knock = backend.send("POST", QStringLiteral("/api/peers/incoming"),
                                            QJsonObject{{"name", "Far Shelf"}, {"url", "http://127.0.0.1:9"},
                                                        {"library_uuid", "99999999-8888-7777-6666-555555555555"}});
    ASSERT_LT(knock.statusCode, 300) << knock.rawBody.toStdString();
    // The precondition for the question: with no library waiting, switching off would need no
    // answer and the steps below would time out.
    ASSERT_EQ(test_support::waitFor(_net.peers->getPendingPeers()).size(), 1);
    _settings->setSwitch(ThemeProvider::Switch::NetworkDiscoveryEnabled, true);
    // The page's own setting is turned on separately from the backend's module, so that the switch
    // starts out checked.
    _settings->setSwitch(ThemeProvider::Switch::ConnectionValidationEnabled, true);
    NetworkSection* section = networkSection();
    SettingsSwitchRow* row = section->privacySwitch(QStringLiteral("connection_validation"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->toggle()->isChecked());
    // Emitted after a refusal as well as after a change, so the three clicks below are told apart
    // by the sizes 1, 2 and 3.
    QSignalSpy finished(section, &NetworkSection::connectionValidationFinished);

    // Refused: the switch and the setting stay on.
    row->toggle()->click();
    ASSERT_TRUE(answerLoansQuestion(false));
    ASSERT_TRUE(test_support::spinUntil([&] { return finished.size() == 1; }));
    EXPECT_TRUE(row->toggle()->isChecked());
    EXPECT_TRUE(_settings->connectionValidationEnabled());

    // Confirmed: off.
    row->toggle()->click();
    ASSERT_TRUE(answerLoansQuestion(true));
    ASSERT_TRUE(test_support::spinUntil([&] { return finished.size() == 2; }));
    EXPECT_FALSE(row->toggle()->isChecked());
    EXPECT_FALSE(_settings->connectionValidationEnabled());

    // On again needs no question.
    row->toggle()->click();
    // No dialog is answered for this click, so a question would keep the third signal from coming.
    ASSERT_TRUE(test_support::spinUntil([&] { return finished.size() == 3; }));
    EXPECT_TRUE(_settings->connectionValidationEnabled());
}

TEST_F(SettingsNetworkTest, APresetKeepsLendingOnWhileCopiesAreLentOut) {
    test_support::CatalogBackend backend(CatalogMode::Native);
    SettingsSync sync(*_settings, backend.backends());
    LendingBackend& lending = backend.lending();
    // The loan needs a whole chain first: a book, an available copy of it and a contact, each
    // created with the id the step before returned where it needs one.
    const Book book = test_support::waitFor(backend.catalogue().createBook(BookChanges::fromFormMap(QJsonObject{{"title", "Middlemarch"}})));
    const QString copy = *test_support::waitFor(backend.catalogue().createCopy(
                              CopyChanges::fromFormMap(QJsonObject{{"book_id", *book.id()}, {"status", "available"}})))
                              .id();
    const Contact ada = test_support::waitFor(lending.createContact(Contact({.name = QStringLiteral("Ada")})));
    const QString loan = test_support::waitFor(lending.createLoan(
        {.copyId = copy, .contactId = *ada.id(), .loanDate = QStringLiteral("2026-03-01"), .dueDate = QStringLiteral("2026-03-22")}));
    // Both start on, so that the preset's effect on either can be seen: borrowing has to go off
    // while lending holds.
    _settings->setCanLendBooks(true);
    _settings->setCanBorrowBooks(true);

    auto* board = new SettingsSpringboard(_services, _state, &_host);
    board->show();
    // Applies a preset and waits for its end. The spy lives for one call, so the second use cannot
    // be satisfied by the first one's signal.
    const auto apply = [&](const char* id) {
        QSignalSpy applied(board, &SettingsSpringboard::presetApplied);
        board->presetButton(QLatin1String(id))->click();
        return test_support::spinUntil([&] { return applied.size() == 1; });
    };
    ASSERT_TRUE(apply("bookseller"));
    // The bookseller preset turns off both, but the open loan overrides it for lending and leaves
    // borrowing to the preset.
    EXPECT_TRUE(_settings->canLendBooks());
    EXPECT_FALSE(_settings->canBorrowBooks());
    SnackBar* bar = SnackBarMessenger::of(&_host)->current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->message(), tr("preset_applied") + QStringLiteral(": ") + tr("preset_bookseller") +
                                QStringLiteral(". Lending stays on while 1 books are lent out."));
    // The bar with the added sentence stays for 6000 ms instead of the 2000 ms of a plain preset
    // message.
    EXPECT_EQ(bar->duration(), 6000ms);
    // Takes the first message away, so the bar read after the second run cannot be the old one.
    SnackBarMessenger::of(&_host)->hideCurrent();

    // Given back, the preset turns lending off as it says.
    test_support::waitFor(lending.returnLoan(loan));
    ASSERT_TRUE(apply("bookseller"));
    EXPECT_FALSE(_settings->canLendBooks());
    bar = SnackBarMessenger::of(&_host)->current();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->message(), tr("preset_applied") + QStringLiteral(": ") + tr("preset_bookseller"));
}

}  // namespace
