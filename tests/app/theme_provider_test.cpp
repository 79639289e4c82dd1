// The settings store: defaults of a fresh store, round trips through the INI file, the rules of
// individual setters, portal validation, reset, the module list and the presets. What a change
// tells the core is settings_sync_test's.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "support/async_test.h"
#include "support/change_count.h"
#include "support/log_capture.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "services/translation_service.h"
#include "utils/errors.h"

using language_constants::LocaleTag;

namespace {

using test_support::ChangeCount;
using test_support::LogCapture;

// Runs ThemeProvider over an INI store in a temporary directory. loaded() builds a provider, gives
// it a platform locale and loads it; calling it again over the same store plays a restart. Tests
// look at the getter and often at the stored key too, because a value can be derived at load
// without being written, or refused by a setter without a trace. ChangeCount, created after
// loading, counts the notifications a change causes. Tests that loop over cases and depend on what
// is stored empty the store or open a new one for each case.
class ThemeProviderTest : public ::testing::Test {
protected:
    // The default library name is a translated text, so the translations have to be there before a
    // provider loads.
    static void SetUpTestSuite() { TranslationService::loadTranslations(); }

    // Each test gets its own fixture object and with it a new directory, so no settings pass from
    // one test to another.
    void SetUp() override { _store = std::make_unique<IniPreferencesStore>(_dir.filePath("prefs.ini")); }

    // A provider over the store, with the given platform locale, loaded.
    std::unique_ptr<ThemeProvider> loaded(const LocaleTag& platform = LocaleTag("en", "US")) {
        auto provider = std::make_unique<ThemeProvider>(*_store);
        // Must come before loadSettings, which derives language, country and library name from
        // this locale when nothing is stored.
        provider->setPlatformLocale(platform);
        provider->loadSettings();
        return provider;
    }

    // Declared before the store, so the store is closed before the directory is deleted.
    QTemporaryDir _dir;
    std::unique_ptr<IniPreferencesStore> _store;
};

TEST_F(ThemeProviderTest, FreshStoreGivesTheDefaultsAndWritesTagNameAndCountry) {
    auto p = loaded(LocaleTag("de", "AT"));
    EXPECT_FALSE(p->isSetupComplete());
    EXPECT_EQ(p->themeStyle(), "default");
    EXPECT_DOUBLE_EQ(p->textScaleFactor(), 1.05);
    EXPECT_EQ(p->localeTag(), "de-AT");
    EXPECT_EQ(p->userLanguages(), (QStringList{"de"}));
    EXPECT_EQ(p->country(), "AT");
    EXPECT_EQ(p->currency(), "EUR");
    EXPECT_EQ(p->bannerColor().rgba(), 0xFF2196F3);
    EXPECT_EQ(p->peerCoverCacheCapMb(), 100);
    EXPECT_EQ(p->avatarConfig(), ThemeProvider::defaultAvatarConfig());
    // A leading "!" marks a switch that is off by default; its value is negated so that a correct
    // default reads as true throughout. "commerce" is entered without negation although it is off,
    // so the loop lets it pass and the line after it checks it.
    const std::pair<const char*, bool> flags[] = {
        {"commerce", p->commerceEnabled()},           {"borrow", p->canBorrowBooks()},
        {"lend", p->canLendBooks()},                  {"private", p->allowPrivateBooks()},
        {"speech", p->speechToTextEnabled()},         {"!inventory", !p->inventoryStatusesEnabled()},
        {"!network", !p->networkDiscoveryEnabled()},  {"gamification", p->gamificationEnabled()},
        {"netGamification", p->networkGamificationEnabled()}, {"!share", !p->shareGamificationStats()},
        {"games", p->gamesEnabled()},                 {"!collections", !p->collectionsEnabled()},
        {"quotes", p->quotesEnabled()},               {"!audio", !p->audioEnabled()},
        {"!remote", !p->remoteReachableEnabled()},    {"offline", p->peerOfflineCachingEnabled()},
        {"finder", p->showBookshopFinder()},          {"links", p->showLibraryLinks()},
        {"bottomNav", p->bottomNavEnabled()},         {"syncSafety", p->syncSafetyEnabled()},
    };
    for (const auto& [name, ok] : flags) EXPECT_TRUE(ok || std::string(name) == "commerce") << name;
    EXPECT_FALSE(p->commerceEnabled());

    // The tag is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(p->libraryTag().has_value());
    EXPECT_EQ(p->libraryTag()->size(), 4);
    EXPECT_EQ(_store->getString("libraryTag"), p->libraryTag());
    // With the tag AB23 the name would be "Meine Bibliothek #AB23".
    EXPECT_EQ(p->libraryName(), "Meine Bibliothek #" + *p->libraryTag());
    EXPECT_EQ(_store->getString("libraryName"), p->libraryName());
    EXPECT_EQ(_store->getString("country"), "AT");
    // A language taken from the platform is not stored, so the next load follows the system again.
    EXPECT_FALSE(_store->containsKey("languageCode"));
}

TEST_F(ThemeProviderTest, ValuesSurviveARestart) {
    {
        // The block ends this provider before the next one is built, so the second can know only
        // what the first left in the store.
        auto p = loaded();
        p->setThemeStyle("dark");
        p->setTextScaleFactor(1.2);
        p->setLocale(LocaleTag("pt", "BR"));
        // The duplicate is dropped and the order of first appearance kept: fr, en.
        p->setUserLanguages({"fr", "fr", "en"});
        // Comes back as "BE": the code is put into capitals.
        p->setCountry("be");
        p->setShowBookshopFinder(false);
        p->setCarouselHiddenPeerLib(true);
        p->setInventoryStatusesEnabled(true);
        p->setAudioEnabled(true);
        p->setPeerCoverCacheCapMb(500);
        // The true marks the name as chosen by the user, so the next load leaves it without a tag.
        p->setLibraryName("Attic", true);
        p->addMyBookshop("shop-1");
        p->addMyLibraryPortal({"City", "https://lib.example/search?q={ean13}"});
        p->setCarouselCollapsedOwnLib(true);  // memory only
    }
    auto p = loaded();
    EXPECT_EQ(p->themeStyle(), "dark");
    EXPECT_DOUBLE_EQ(p->textScaleFactor(), 1.2);
    EXPECT_EQ(p->localeTag(), "pt-BR");
    EXPECT_EQ(p->userLanguages(), (QStringList{"fr", "en"}));
    EXPECT_EQ(p->country(), "BE");
    EXPECT_FALSE(p->showBookshopFinder());
    EXPECT_TRUE(p->carouselHiddenPeerLib());
    EXPECT_TRUE(p->inventoryStatusesEnabled());
    EXPECT_TRUE(p->audioEnabled());
    EXPECT_EQ(p->peerCoverCacheCapMb(), 500);
    EXPECT_EQ(p->libraryName(), "Attic");
    EXPECT_TRUE(p->libraryNameCustomized());
    EXPECT_EQ(p->myBookshopIds(), (QStringList{"shop-1"}));
    EXPECT_EQ(p->myLibraryPortals(), (QList<LocalLibraryPortal>{{"City", "https://lib.example/search?q={ean13}"}}));
    EXPECT_FALSE(p->carouselCollapsedOwnLib());
}

TEST_F(ThemeProviderTest, StoredValuesReadAtLoad) {
    struct Case {
        const char* name;
        // Writes raw values past the provider's setters, so the rules applied at load are tested
        // on their own.
        std::function<void(PreferencesStore&)> store;
        std::function<void(const ThemeProvider&)> check;
    };
    // Load and setters do not follow the same rules: a stored scale of 2.0 is kept, though the
    // setter would cut it to 1.4, while a stored cap of 300 falls back to 100. The avatar "[1]" is
    // valid JSON but not an object, and leaves no avatar at all instead of the default one.
    const Case cases[] = {
        {"scaleNotClampedAtLoad", [](PreferencesStore& s) { s.setDouble("textScaleFactor", 2.0); },
         [](const ThemeProvider& p) { EXPECT_DOUBLE_EQ(p.textScaleFactor(), 2.0); }},
        {"capOutsideTheFourValues", [](PreferencesStore& s) { s.setInt("peerCoverCacheCapMb", 300); },
         [](const ThemeProvider& p) { EXPECT_EQ(p.peerCoverCacheCapMb(), 100); }},
        {"commerceDerivesDefaults", [](PreferencesStore& s) { s.setBool("commerceEnabled", true); },
         [](const ThemeProvider& p) {
             // Only the commerce key is stored. These three are on in a fresh store, so their
             // being off shows that a missing key takes its default from commerce.
             EXPECT_FALSE(p.canLendBooks());
             EXPECT_FALSE(p.allowPrivateBooks());
             EXPECT_FALSE(p.speechToTextEnabled());
         }},
        {"librarianProfile", [](PreferencesStore& s) { s.setString("profileType", "librarian"); },
         [](const ThemeProvider& p) { EXPECT_TRUE(p.inventoryStatusesEnabled()); }},
        {"bannerColour", [](PreferencesStore& s) { s.setInt("bannerColor", static_cast<int>(0xFF102030u)); },
         [](const ThemeProvider& p) { EXPECT_EQ(p.bannerColor().rgba(), 0xFF102030u); }},
        {"defaultNameReplaced", [](PreferencesStore& s) { s.setString("libraryName", "My Library"); s.setString("libraryTag", "AB23"); },
         [](const ThemeProvider& p) { EXPECT_EQ(p.libraryName(), "My Library #AB23"); }},
        {"customisedDefaultNameKept",
         [](PreferencesStore& s) {
             s.setString("libraryName", "My Library");
             // The flag alone makes the difference: without it, the same stored name is taken for
             // the default and gets the tag, as in the case above.
             s.setBool("libraryNameCustomized", true);
         },
         [](const ThemeProvider& p) { EXPECT_EQ(p.libraryName(), "My Library"); }},
        {"emptyLanguageArray", [](PreferencesStore& s) { s.setString("userLanguages", "[]"); },
         [](const ThemeProvider& p) { EXPECT_EQ(p.userLanguages(), (QStringList{"en"})); }},
        {"badLanguageJson", [](PreferencesStore& s) { s.setString("userLanguages", "{nope"); },
         [](const ThemeProvider& p) {
             // Unreadable JSON and an empty array end alike, with the platform's language, here
             // en.
             EXPECT_EQ(p.userLanguages(), (QStringList{"en"}));
             EXPECT_TRUE(LogCapture::lines().first().startsWith("Error loading userLanguages: "));
         }},
        {"portalsFilteredAtLoad",
         [](PreferencesStore& s) {
             // One entry for each reason to be dropped: A is not https, B has no placeholder and
             // the third has a blank name. D alone is left; a bad entry does not cost the good
             // ones.
             s.setString("my_library_portals",
                         R"([{"name":"A","url_template":"http://a.example/{ean13}"},)"
                         R"({"name":"B","url_template":"https://b.example/none"},)"
                         R"({"name":" ","url_template":"https://c.example/{title}"},)"
                         R"({"name":"D","url_template":"https://d.example/{title}"}])");
             // The number is skipped and the strings around it are kept.
             s.setString("my_bookshop_ids", R"(["x", 3, "y"])");
         },
         [](const ThemeProvider& p) {
             EXPECT_EQ(p.myLibraryPortals(), (QList<LocalLibraryPortal>{{"D", "https://d.example/{title}"}}));
             EXPECT_EQ(p.myBookshopIds(), (QStringList{"x", "y"}));
         }},
        {"badAvatarKeepsNull", [](PreferencesStore& s) { s.setString("avatarConfig", "[1]"); },
         [](const ThemeProvider& p) { EXPECT_FALSE(p.avatarConfig().has_value()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys left by the previous case would otherwise change what this one derives.
        _store->clear();
        c.store(*_store);
        // Opened before loading, because the check on bad JSON reads the line that the load logs.
        LogCapture log;
        // The temporary provider lives until the check has returned, so the reference it receives
        // stays valid.
        c.check(*loaded());
    }
}

TEST_F(ThemeProviderTest, LocaleAtLoad) {
    struct Case {
        const char* stored;  // nullptr: absent
        LocaleTag platform;
        const char* expected;
        const char* written;  // "languageCode" afterwards, nullptr: absent
    };
    // The platform's region is kept (fr-CA), and an unsupported platform language gives en without
    // writing anything. A stored "pt" is not accepted without its region and is overwritten with
    // "en", whereas "pt_br" is understood as pt-BR and keeps its stored spelling.
    const Case cases[] = {
        {nullptr, LocaleTag("fr", "CA"), "fr-CA", nullptr},
        {nullptr, LocaleTag("ja", "JP"), "en", nullptr},
        {"pt", LocaleTag("en"), "en", "en"},
        {"pt_br", LocaleTag("en"), "pt-BR", "pt_br"},
    };
    for (const Case& c : cases) {
        _store->clear();
        if (c.stored) _store->setString("languageCode", c.stored);
        auto p = loaded(c.platform);
        EXPECT_EQ(p->localeTag(), c.expected);
        // Compared as an optional, so a missing key and an empty string are not mixed up.
        EXPECT_EQ(_store->getString("languageCode"), c.written ? std::optional<QString>(c.written) : std::nullopt);
    }
}

TEST_F(ThemeProviderTest, SetterRules) {
    auto p = loaded();
    // Created after loading, so the count starts at zero for the setters below.
    ChangeCount spy(p.get());

    // The setter limits the scale to between 0.85 and 1.4: 2.0 is stored as 1.4 and 0.5 as 0.85,
    // and both still notify.
    p->setTextScaleFactor(2.0);
    EXPECT_EQ(_store->getDouble("textScaleFactor"), 1.4);
    p->setTextScaleFactor(0.5);
    EXPECT_EQ(_store->getDouble("textScaleFactor"), 0.85);
    EXPECT_EQ(spy.count(), 2);

    // 300 is not one of the allowed sizes and 100 is already in force, so neither may reach the
    // store.
    for (int cap : {300, 100}) p->setPeerCoverCacheCapMb(cap);
    EXPECT_FALSE(_store->containsKey("peerCoverCacheCapMb"));

    const QString name = p->libraryName();
    // The key is removed behind the provider's back, so a needless write of the unchanged name
    // would make it reappear.
    _store->remove("libraryName");
    p->setLibraryName(name);
    EXPECT_FALSE(_store->containsKey("libraryName"));

    p->setUserLanguages({});
    EXPECT_FALSE(_store->containsKey("userLanguages"));
    p->setCarouselCollapsedPeerLib(false);
    // Still 2: the refused caps, the unchanged name, the empty language list and the carousel flag
    // that was already off must all stay silent.
    EXPECT_EQ(spy.count(), 2);

    p->removeMyBookshop("absent");
    // Removing an unknown id is not treated as a non-change: the list is written, here as "[]",
    // and listeners are told.
    EXPECT_EQ(_store->getString("my_bookshop_ids"), "[]");
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(ThemeProviderTest, PortalsAreValidatedWhenAdded) {
    auto p = loaded();
    struct Case {
        LocalLibraryPortal portal;
        bool accepted;
    };
    // A portal needs a name that is not blank and an https address without spaces that holds
    // {ean13} or {title}. Each of the last four cases breaks one of these rules.
    const Case cases[] = {
        {{"City", "https://lib.example/s?isbn={ean13}"}, true},
        {{"Shop", "https://shop.example/s?q={title}"}, true},
        {{"Plain", "http://lib.example/s?isbn={ean13}"}, false},
        {{"NoPlaceholder", "https://lib.example/s"}, false},
        {{"  ", "https://lib.example/t?isbn={ean13}"}, false},
        {{"Blank", "https://lib.example/s? {ean13}"}, false},
    };
    for (const Case& c : cases) {
        // Both lists apply the same rules, and each ends up with the two accepted portals, which
        // the counts below rely on.
        for (bool library : {true, false}) {
            auto add = [&] { library ? p->addMyLibraryPortal(c.portal) : p->addMyCustomBookshop(c.portal); };
            if (c.accepted) {
                EXPECT_NO_THROW(add()) << c.portal.name.toStdString();
            } else {
                EXPECT_THROW(add(), ArgumentError) << c.portal.name.toStdString();
            }
        }
    }
    // The address identifies a portal: the same one under a new name is neither added nor renamed.
    p->addMyLibraryPortal({"Again", "https://lib.example/s?isbn={ean13}"});
    EXPECT_EQ(p->myLibraryPortals().size(), 2);
    EXPECT_EQ(p->myLibraryPortals().first().name, "City");
    p->removeMyCustomBookshop("https://shop.example/s?q={title}");
    // One of the two shops is left, in memory here and in the stored JSON below.
    EXPECT_EQ(p->myCustomBookshops().size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(_store->getString("my_custom_bookshops")->toUtf8()).array().size(), 1);
}

TEST_F(ThemeProviderTest, ResetSetupClearsTheStoreAndResetsItsFields) {
    auto p = loaded();
    // A key the provider does not know, to show that the whole store is emptied and not just the
    // provider's own keys.
    _store->setString("unrelated", "x");
    p->setMcpEnabled(true);
    p->setAudioEnabled(true);
    p->setThemeStyle("dark");
    // Marks the setup as complete, so the reset has something to undo.
    p->initializeDefaults();
    EXPECT_TRUE(p->isSetupComplete());

    p->resetSetup();
    EXPECT_FALSE(p->isSetupComplete());
    EXPECT_FALSE(_store->containsKey("unrelated"));
    // False here although a fresh load gives true: the reset sets its own values in memory and
    // does not run the load's defaults again.
    EXPECT_FALSE(p->networkGamificationEnabled());
    EXPECT_FALSE(p->audioEnabled());
    // The reset does not touch these two in the running provider; they keep what was set before
    // it.
    EXPECT_TRUE(p->mcpEnabled());
    EXPECT_EQ(p->themeStyle(), "dark");
    // The tag is in the store again after the clearing and matches the one in memory, so the
    // library keeps a tag, while the name is left to be derived at the next load.
    EXPECT_EQ(_store->getString("libraryTag"), p->libraryTag());
    EXPECT_FALSE(_store->containsKey("libraryName"));

    // A new provider over the emptied store comes back to the default of a fresh start.
    EXPECT_TRUE(loaded()->networkGamificationEnabled());
}

TEST_F(ThemeProviderTest, SwitchesWithSideEffects) {
    auto p = loaded();
    p->setGamesEnabled(false);
    // The main switch also turns off each game and stores that.
    for (const char* key : {"gamesEnabled", "memoryGameEnabled", "slidingPuzzleEnabled", "hangmanEnabled"}) {
        EXPECT_EQ(_store->getBool(key), false) << key;
    }
    p->setHangmanEnabled(true);
    // It works in one direction only: turning on a single game does not bring the main switch
    // back.
    EXPECT_FALSE(p->gamesEnabled());

    p->setRemoteReachableEnabled(true);
    // Caching is on from the start, so remote access finds nothing to change and writes no key.
    EXPECT_FALSE(_store->containsKey("peerOfflineCachingEnabled"));
    p->setPeerOfflineCachingEnabled(false);
    p->setAllowLibraryCaching(false);
    p->setRemoteReachableEnabled(false);
    // Turning remote access off leaves the caches as they were.
    EXPECT_FALSE(p->peerOfflineCachingEnabled());
    p->setRemoteReachableEnabled(true);
    // Turning it on forces both caches on, even though they were switched off explicitly before.
    EXPECT_TRUE(p->peerOfflineCachingEnabled());
    EXPECT_TRUE(p->allowLibraryCaching());
    EXPECT_EQ(_store->getBool("allowLibraryCaching"), true);
}

TEST_F(ThemeProviderTest, TheNetworkSwitchKeepsThePeerCachesOn) {
    auto p = loaded();
    // Caching is on by default, so it has to be off first for the switch to show an effect.
    p->setPeerOfflineCachingEnabled(false);
    ChangeCount spy(p.get());
    p->setNetworkEnabled(true);
    // Two settings change, but listeners are told once.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(p->networkDiscoveryEnabled());
    EXPECT_TRUE(p->peerOfflineCachingEnabled());
    EXPECT_EQ(p->enabledModules().first(), "network");
}

// The first country comes from the system: its locale's region, else its time zone's country;
// with neither, none is made up (and none stored, so the next start asks the system again).
TEST_F(ThemeProviderTest, TheFirstCountryComesFromTheSystem) {
    struct Case {
        LocaleTag platform;
        const char* zone;
        const char* country;
    };
    // A null result means the variable was not set at all, which differs from empty; the end of
    // the test uses this to unset it again instead of leaving an empty one.
    const QByteArray previousZone = qgetenv("TZ");
    // Belgium wins although the zone is Berlin, because a region in the locale comes first. Plain
    // "en" has none, so Berlin gives DE and Toronto gives CA. UTC belongs to no country, so the
    // result is empty.
    const Case cases[] = {
        {LocaleTag("fr", "BE"), "Europe/Berlin", "BE"},
        {LocaleTag("en"), "Europe/Berlin", "DE"},
        {LocaleTag("en"), "America/Toronto", "CA"},
        {LocaleTag("c"), "UTC", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        qputenv("TZ", c.zone);
        // A new file for each case: a country stored by the one before would be read back and the
        // system not asked.
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++n)));
        // The zone must already be set here, because the country is worked out while loading.
        auto p = loaded(c.platform);
        EXPECT_EQ(p->country(), QLatin1String(c.country)) << c.zone;
        EXPECT_EQ(_store->getString("country").value_or(QString()), QLatin1String(c.country)) << c.zone;
    }
    if (previousZone.isNull()) qunsetenv("TZ");
    else qputenv("TZ", previousZone);
}

// This provider is built by hand and never given a source of loans. The preset and both switches
// must still go through and log nothing, so a missing source counts as no loans and not as an
// error.
TEST_F(ThemeProviderTest, WithoutALoanSourceAPresetCountsNoLoans) {
    ThemeProvider p(*_store);
    p.setPlatformLocale(LocaleTag("en"));
    p.loadSettings();
    LogCapture log;
    test_support::waitFor(p.applyPreset("librarian"));
    p.setConnectionValidationEnabled(false);
    p.setNetworkEnabled(false);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
    // The librarian preset turns both settings on; the network is off again because of the
    // explicit call after it, while the inventory statuses stay.
    EXPECT_TRUE(p.networkDiscoveryEnabled() == false && p.inventoryStatusesEnabled());
    EXPECT_EQ(_store->getBool("networkDiscoveryEnabled"), false);
}

TEST_F(ThemeProviderTest, Presets) {
    struct Case {
        const char* preset;
        // gamification, quotes, collections, audio, network, commerce, borrow, lend, private, finder, inventory
        std::array<bool, 11> expected;
        bool known;
    };
    // Names are matched by exact case, so "Reader" is unknown and its row holds the defaults of a
    // fresh store, unlike "reader", which turns on collections and audio.
    const Case cases[] = {
        {"reader", {true, true, true, true, false, false, true, true, true, true, false}, true},
        {"librarian", {false, false, true, false, true, false, false, true, false, false, true}, true},
        {"bookseller", {false, false, true, false, false, true, false, false, false, false, false}, true},
        {"Reader", {true, true, false, false, false, false, true, true, true, true, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        _store->clear();
        auto p = loaded();
        p->setLibraryName("Hall");
        // Starts counting after the load and the new name, so only what the preset causes is
        // counted.
        ChangeCount spy(p.get());
        QSignalSpy applied(p.get(), &ThemeProvider::presetApplied);
        test_support::waitFor(p->applyPreset(c.preset));
        const std::array<bool, 11> actual{p->gamificationEnabled(),   p->quotesEnabled(),  p->collectionsEnabled(),
                                          p->audioEnabled(),          p->networkDiscoveryEnabled(), p->commerceEnabled(),
                                          p->canBorrowBooks(),        p->canLendBooks(),   p->allowPrivateBooks(),
                                          p->showBookshopFinder(),    p->inventoryStatusesEnabled()};
        EXPECT_EQ(actual, c.expected);
        // The signal is sent once for a known preset and not at all for an unknown one.
        EXPECT_EQ(applied.size(), c.known ? 1 : 0);
        EXPECT_GE(spy.count(), 1);
        if (!c.known) {
            // An unknown name changes no setting but still notifies exactly once.
            EXPECT_EQ(spy.count(), 1);
        }
    }
}

}  // namespace
