// The settings' key table: every stored switch keeps its preference key, its default and its
// group, a fresh store reads the defaults, and each switch writes its key and signals its group.

#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>

#include "platform/preferences_store.h"
#include "state/theme_provider.h"

namespace {

using Setting = ThemeProvider::Setting;
using Switch = ThemeProvider::Switch;

// One expected row, written out by hand apart from ThemeProvider's own table, so a key, default or
// group changed there by accident fails here instead of being followed silently.
struct StoredSwitch {
    Switch id;
    // Both the text compared with the table's key and the name under which the raw value is
    // fetched from the store.
    const char* key;
    bool fallback;  // with nothing stored, no commerce and no staff profile
    Setting group;
};

// The keys and defaults as the files of earlier versions hold them.
const StoredSwitch kStoredSwitches[] = {
    {Switch::CommerceEnabled, "commerceEnabled", false, Setting::Modules},
    {Switch::CanBorrowBooks, "canBorrowBooks", true, Setting::Modules},
    {Switch::CanLendBooks, "canLendBooks", true, Setting::Modules},
    {Switch::AllowPrivateBooks, "allowPrivateBooks", true, Setting::Modules},
    {Switch::SpeechToTextEnabled, "speechToTextEnabled", true, Setting::Modules},
    {Switch::InventoryStatusesEnabled, "inventoryStatusesEnabled", false, Setting::Modules},
    {Switch::NetworkDiscoveryEnabled, "networkDiscoveryEnabled", false, Setting::Modules},
    {Switch::GamificationEnabled, "gamificationEnabled", true, Setting::Modules},
    {Switch::NetworkGamificationEnabled, "networkGamificationEnabled", true, Setting::Modules},
    {Switch::ShareGamificationStats, "shareGamificationStats", false, Setting::Modules},
    {Switch::GamesEnabled, "gamesEnabled", true, Setting::Modules},
    {Switch::MemoryGameEnabled, "memoryGameEnabled", true, Setting::Modules},
    {Switch::SlidingPuzzleEnabled, "slidingPuzzleEnabled", true, Setting::Modules},
    {Switch::HangmanEnabled, "hangmanEnabled", true, Setting::Modules},
    {Switch::CollectionsEnabled, "collectionsEnabled", false, Setting::Modules},
    {Switch::QuotesEnabled, "quotesEnabled", true, Setting::Modules},
    {Switch::DigitalFormatsEnabled, "digitalFormatsEnabled", false, Setting::Modules},
    {Switch::AudioEnabled, "audioEnabled", false, Setting::Modules},
    {Switch::McpEnabled, "mcpEnabled", false, Setting::Modules},
    {Switch::OperationLogViewerEnabled, "operationLogViewerEnabled", false, Setting::Modules},
    {Switch::SyncSafetyEnabled, "syncSafetyEnabled", true, Setting::Modules},
    {Switch::RemoteReachableEnabled, "remoteReachableEnabled", false, Setting::Network},
    {Switch::ConnectionValidationEnabled, "connectionValidationEnabled", false, Setting::Network},
    {Switch::AutoApproveLoanRequests, "autoApproveLoanRequests", false, Setting::Network},
    {Switch::PeerOfflineCachingEnabled, "peerOfflineCachingEnabled", true, Setting::Network},
    {Switch::AllowLibraryCaching, "allowLibraryCaching", true, Setting::Network},
    {Switch::PeerCoverDisplayEnabled, "peerCoverDisplayEnabled", true, Setting::Network},
    {Switch::NotificationsEnabled, "notificationsEnabled", true, Setting::Notifications},
    {Switch::NotifConnectionsEnabled, "notifConnectionsEnabled", true, Setting::Notifications},
    {Switch::NotifLoansEnabled, "notifLoansEnabled", true, Setting::Notifications},
    {Switch::NotifDiscoveriesEnabled, "notifDiscoveriesEnabled", true, Setting::Notifications},
    {Switch::BottomNavEnabled, "bottomNavEnabled", true, Setting::Display},
    {Switch::GroupByCollections, "groupByCollections", true, Setting::Display},
    {Switch::ShowViewCount, "showViewCount", true, Setting::Display},
    {Switch::ShowBookshopFinder, "bookshop_finder_dismissed", true, Setting::Display},
    {Switch::ShowLibraryLinks, "library_intro_dismissed", true, Setting::Display},
    {Switch::CarouselHiddenOwnLib, "carousel_hidden_own_lib", false, Setting::Display},
    {Switch::CarouselHiddenPeerLib, "carousel_hidden_peer_lib", false, Setting::Display},
    {Switch::ReducedMotion, "reduceMotion", false, Setting::Appearance},
};

// Each test gets its own temporary directory, INI file and provider, so the switches flipped by
// one test can't reach another.
class SettingsTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The path lies in a directory made for this test, so loadSettings() finds nothing stored
        // and the provider starts from its defaults.
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath("prefs.ini"));
        _settings = std::make_unique<ThemeProvider>(*_store);
        _settings->loadSettings();
    }

    // The order of these members matters: they are destroyed from the bottom up, so the provider
    // goes before the store it was built on, and the store before the directory that holds its
    // file.
    QTemporaryDir _dir;
    std::unique_ptr<IniPreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _settings;
};

// Checked from both sides: the count covers the provider's table, and the loop covers the rows
// listed here. A new stored switch needs its own row in kStoredSwitches, or the counts differ.
TEST_F(SettingsTableTest, TheTableHoldsEveryStoredSwitchUnderItsKeyDefaultAndGroup) {
    int stored = 0;
    for (const ThemeProvider::SwitchKey& entry : ThemeProvider::switchTable()) {
        // An entry with a null key isn't stored, and only the ViewState group may hold such
        // entries. A stored switch that lost its key would fail here and in the count below.
        if (!entry.key) {
            EXPECT_EQ(entry.group, Setting::ViewState) << static_cast<int>(entry.id);
            continue;
        }
        ++stored;
    }
    EXPECT_EQ(stored, static_cast<int>(std::size(kStoredSwitches)));
    for (const StoredSwitch& s : kStoredSwitches) {
        const ThemeProvider::SwitchKey& entry = ThemeProvider::switchKey(s.id);
        // Stops the test at once, because a listed switch without a key has nothing left to
        // compare.
        ASSERT_NE(entry.key, nullptr) << s.key;
        EXPECT_STREQ(entry.key, s.key);
        EXPECT_EQ(entry.group, s.group) << s.key;
        EXPECT_EQ(_settings->value(s.id), s.fallback) << s.key;
    }
}

TEST_F(SettingsTableTest, EachSwitchWritesItsKeyAndSignalsOnlyItsGroup) {
    for (const StoredSwitch& s : kStoredSwitches) {
        const ThemeProvider::SwitchKey& entry = ThemeProvider::switchKey(s.id);
        QList<ThemeProvider::Settings> emitted;
        // Lives for one pass only. Declared after the list, it is destroyed first and cuts the
        // connection, so no later signal can reach a list that is gone.
        QObject context;
        QObject::connect(_settings.get(), &ThemeProvider::changed, &context,
                         [&emitted](ThemeProvider::Settings what) { emitted.append(what); });
        // The opposite of the default, so a setter that did nothing would show up in the checks
        // below.
        const bool flipped = !s.fallback;
        _settings->setSwitch(s.id, flipped);
        EXPECT_EQ(_settings->value(s.id), flipped) << s.key;
        // The raw value may be the reverse of the switch. With storedInverted set and a default of
        // true, flipped is false and the key must hold true.
        EXPECT_EQ(_store->getBool(QString::fromLatin1(s.key)), entry.storedInverted ? !flipped : flipped) << s.key;
        // Comparing the whole list demands exactly one signal carrying exactly this group; a
        // second signal or an extra group fails.
        EXPECT_EQ(emitted, QList<ThemeProvider::Settings>{s.group}) << s.key;
    }
    // What was written reads back after a restart.
    ThemeProvider again(*_store);
    again.loadSettings();
    // Each expected value differs from its default, so a key that loadSettings() failed to read
    // would fall back to the default and fail.
    for (const StoredSwitch& s : kStoredSwitches) EXPECT_EQ(again.value(s.id), !s.fallback) << s.key;
}

TEST_F(SettingsTableTest, AGroupListenerHearsItsGroupAlone) {
    int modules = 0;
    int display = 0;
    QObject context;
    _settings->onChange(Setting::Modules, &context, [&modules] { ++modules; });
    // A mask of two groups: the listener runs for a change in either one.
    _settings->onChange(Setting::Display | Setting::Lists, &context, [&display] { ++display; });
    _settings->setCanLendBooks(false);
    _settings->setShowViewCount(false);
    _settings->setNotificationsEnabled(false);
    _settings->addMyBookshop(QStringLiteral("shop-1"));
    // Of the four changes only canLendBooks belongs to Modules, giving 1. The view count and the
    // added bookshop reach the Display and Lists listener, giving 2, and the notifications switch
    // reaches neither.
    EXPECT_EQ(modules, 1);
    EXPECT_EQ(display, 2);
}

}  // namespace
