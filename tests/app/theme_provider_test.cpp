// The settings store: defaults of a fresh store, round trips through the INI file, the rules of
// individual setters, portal validation, reset, the module list and the presets.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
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

// What the remote steps were asked to do.
struct HookLog {
    QList<QStringList> sentModules;
    QStringList calls;
};

class ThemeProviderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { TranslationService::loadTranslations(); }

    void SetUp() override { _store = std::make_unique<IniPreferencesStore>(_dir.filePath("prefs.ini")); }

    // A provider over the store, with the given platform locale, loaded.
    std::unique_ptr<ThemeProvider> loaded(const LocaleTag& platform = LocaleTag("en", "US")) {
        auto provider = std::make_unique<ThemeProvider>(*_store);
        provider->setPlatformLocale(platform);
        provider->setModuleSyncHooks(recordingHooks());
        provider->loadSettings();
        return provider;
    }

    ModuleSyncHooks recordingHooks() {
        ModuleSyncHooks hooks;
        HookLog* log = &_hooks;
        hooks.getSearchSettings = [this]() -> QCoro::Task<QList<std::pair<QString, bool>>> { co_return _sources; };
        hooks.sendEnabledModules = [log](QStringList modules) -> QCoro::Task<> {
            log->sentModules.append(modules);
            co_return;
        };
        hooks.getOrCreateLibraryUuid = [this]() -> QCoro::Task<QString> {
            if (_uuidFails) throw std::runtime_error("no secure store");
            co_return QStringLiteral("lib-1");
        };
        hooks.httpPort = [] { return 8000; };
        hooks.startAnnouncing = [log](QString name, int port, QString id) -> QCoro::Task<> {
            log->calls.append(QStringLiteral("announce %1 %2 %3").arg(name).arg(port).arg(id));
            co_return;
        };
        hooks.startDiscovery = [log]() -> QCoro::Task<> {
            log->calls.append("discover");
            co_return;
        };
        hooks.seedFavoritesCollection = [log]() -> QCoro::Task<bool> {
            log->calls.append("seed");
            co_return true;
        };
        return hooks;
    }

    QTemporaryDir _dir;
    std::unique_ptr<IniPreferencesStore> _store;
    HookLog _hooks;
    QList<std::pair<QString, bool>> _sources;
    bool _uuidFails = false;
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

    ASSERT_TRUE(p->libraryTag().has_value());
    EXPECT_EQ(p->libraryTag()->size(), 4);
    EXPECT_EQ(_store->getString("libraryTag"), p->libraryTag());
    EXPECT_EQ(p->libraryName(), "Meine Bibliothek #" + *p->libraryTag());
    EXPECT_EQ(_store->getString("libraryName"), p->libraryName());
    EXPECT_EQ(_store->getString("country"), "AT");
    EXPECT_FALSE(_store->containsKey("languageCode"));
}

TEST_F(ThemeProviderTest, ValuesSurviveARestart) {
    {
        auto p = loaded();
        p->setThemeStyle("dark");
        p->setTextScaleFactor(1.2);
        p->setLocale(LocaleTag("pt", "BR"));
        p->setUserLanguages({"fr", "fr", "en"});
        p->setCountry("be");
        p->setShowBookshopFinder(false);
        p->setCarouselHiddenPeerLib(true);
        p->setInventoryStatusesEnabled(true);
        test_support::waitFor(p->setAudioEnabled(true));
        test_support::waitFor(p->setPeerCoverCacheCapMb(500));
        test_support::waitFor(p->setLibraryName("Attic", true));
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
        std::function<void(PreferencesStore&)> store;
        std::function<void(const ThemeProvider&)> check;
    };
    const Case cases[] = {
        {"scaleNotClampedAtLoad", [](PreferencesStore& s) { s.setDouble("textScaleFactor", 2.0); },
         [](const ThemeProvider& p) { EXPECT_DOUBLE_EQ(p.textScaleFactor(), 2.0); }},
        {"capOutsideTheFourValues", [](PreferencesStore& s) { s.setInt("peerCoverCacheCapMb", 300); },
         [](const ThemeProvider& p) { EXPECT_EQ(p.peerCoverCacheCapMb(), 100); }},
        {"commerceDerivesDefaults", [](PreferencesStore& s) { s.setBool("commerceEnabled", true); },
         [](const ThemeProvider& p) {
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
             s.setBool("libraryNameCustomized", true);
         },
         [](const ThemeProvider& p) { EXPECT_EQ(p.libraryName(), "My Library"); }},
        {"emptyLanguageArray", [](PreferencesStore& s) { s.setString("userLanguages", "[]"); },
         [](const ThemeProvider& p) { EXPECT_EQ(p.userLanguages(), (QStringList{"en"})); }},
        {"badLanguageJson", [](PreferencesStore& s) { s.setString("userLanguages", "{nope"); },
         [](const ThemeProvider& p) {
             EXPECT_EQ(p.userLanguages(), (QStringList{"en"}));
             EXPECT_TRUE(LogCapture::lines().first().startsWith("Error loading userLanguages: "));
         }},
        {"portalsFilteredAtLoad",
         [](PreferencesStore& s) {
             s.setString("my_library_portals",
                         R"([{"name":"A","url_template":"http://a.example/{ean13}"},)"
                         R"({"name":"B","url_template":"https://b.example/none"},)"
                         R"({"name":" ","url_template":"https://c.example/{title}"},)"
                         R"({"name":"D","url_template":"https://d.example/{title}"}])");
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
        _store->clear();
        c.store(*_store);
        LogCapture log;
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
        EXPECT_EQ(_store->getString("languageCode"), c.written ? std::optional<QString>(c.written) : std::nullopt);
    }
}

TEST_F(ThemeProviderTest, SetterRules) {
    auto p = loaded();
    ChangeCount spy(p.get());

    p->setTextScaleFactor(2.0);
    EXPECT_EQ(_store->getDouble("textScaleFactor"), 1.4);
    p->setTextScaleFactor(0.5);
    EXPECT_EQ(_store->getDouble("textScaleFactor"), 0.85);
    EXPECT_EQ(spy.count(), 2);

    for (int cap : {300, 100}) test_support::waitFor(p->setPeerCoverCacheCapMb(cap));
    EXPECT_FALSE(_store->containsKey("peerCoverCacheCapMb"));

    const QString name = p->libraryName();
    _store->remove("libraryName");
    test_support::waitFor(p->setLibraryName(name));
    EXPECT_FALSE(_store->containsKey("libraryName"));

    p->setUserLanguages({});
    EXPECT_FALSE(_store->containsKey("userLanguages"));
    p->setCarouselCollapsedPeerLib(false);
    EXPECT_EQ(spy.count(), 2);

    p->removeMyBookshop("absent");
    EXPECT_EQ(_store->getString("my_bookshop_ids"), "[]");
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(ThemeProviderTest, PortalsAreValidatedWhenAdded) {
    auto p = loaded();
    struct Case {
        LocalLibraryPortal portal;
        bool accepted;
    };
    const Case cases[] = {
        {{"City", "https://lib.example/s?isbn={ean13}"}, true},
        {{"Shop", "https://shop.example/s?q={title}"}, true},
        {{"Plain", "http://lib.example/s?isbn={ean13}"}, false},
        {{"NoPlaceholder", "https://lib.example/s"}, false},
        {{"  ", "https://lib.example/t?isbn={ean13}"}, false},
        {{"Blank", "https://lib.example/s? {ean13}"}, false},
    };
    for (const Case& c : cases) {
        for (bool library : {true, false}) {
            auto add = [&] { library ? p->addMyLibraryPortal(c.portal) : p->addMyCustomBookshop(c.portal); };
            if (c.accepted) {
                EXPECT_NO_THROW(add()) << c.portal.name.toStdString();
            } else {
                EXPECT_THROW(add(), ArgumentError) << c.portal.name.toStdString();
            }
        }
    }
    p->addMyLibraryPortal({"Again", "https://lib.example/s?isbn={ean13}"});
    EXPECT_EQ(p->myLibraryPortals().size(), 2);
    EXPECT_EQ(p->myLibraryPortals().first().name, "City");
    p->removeMyCustomBookshop("https://shop.example/s?q={title}");
    EXPECT_EQ(p->myCustomBookshops().size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(_store->getString("my_custom_bookshops")->toUtf8()).array().size(), 1);
}

TEST_F(ThemeProviderTest, ResetSetupClearsTheStoreAndResetsItsFields) {
    auto p = loaded();
    _store->setString("unrelated", "x");
    test_support::waitFor(p->setMcpEnabled(true));
    test_support::waitFor(p->setAudioEnabled(true));
    p->setThemeStyle("dark");
    p->initializeDefaults();
    EXPECT_TRUE(p->isSetupComplete());

    p->resetSetup();
    EXPECT_FALSE(p->isSetupComplete());
    EXPECT_FALSE(_store->containsKey("unrelated"));
    EXPECT_FALSE(p->networkGamificationEnabled());
    EXPECT_FALSE(p->audioEnabled());
    EXPECT_TRUE(p->mcpEnabled());
    EXPECT_EQ(p->themeStyle(), "dark");
    EXPECT_EQ(_store->getString("libraryTag"), p->libraryTag());
    EXPECT_FALSE(_store->containsKey("libraryName"));

    EXPECT_TRUE(loaded()->networkGamificationEnabled());
}

TEST_F(ThemeProviderTest, ModuleListInOrderWithSearchSourceExtras) {
    auto p = loaded();
    _sources = {{"google_books", true}, {"inventaire", false}, {"openlibrary", true}};
    test_support::waitFor(p->syncEnabledModulesToBackend());
    _sources = {{"google_books", false}, {"inventaire", true}};
    test_support::waitFor(p->syncEnabledModulesToBackend());
    const QStringList defaults{"gamification",  "quotes",         "peer_offline_caching", "allow_library_caching",
                               "games",         "memory_game",    "sliding_puzzle",       "hangman",
                               "network_gamification", "sync_safety", "allow_private_books"};
    ASSERT_EQ(_hooks.sentModules.size(), 2);
    EXPECT_EQ(_hooks.sentModules[0], (defaults + QStringList{"enable_google_books", "disable_fallback:inventaire"}));
    EXPECT_EQ(_hooks.sentModules[1], defaults);
}

TEST_F(ThemeProviderTest, ModuleListIsNotSentWithoutSearchSettings) {
    auto p = loaded();
    ModuleSyncHooks hooks = recordingHooks();
    hooks.getSearchSettings = []() -> QCoro::Task<QList<std::pair<QString, bool>>> {
        throw std::runtime_error("no core");
        co_return {};
    };
    p->setModuleSyncHooks(hooks);
    LogCapture log;
    test_support::waitFor(p->setQuotesEnabled(false));
    EXPECT_TRUE(_hooks.sentModules.isEmpty());
    EXPECT_TRUE(log.has("Could not preserve search-source flags, skipping sync: no core"));
    EXPECT_EQ(_store->getBool("quotesEnabled"), false);
}

TEST_F(ThemeProviderTest, SwitchesWithSideEffects) {
    auto p = loaded();
    test_support::waitFor(p->setGamesEnabled(false));
    for (const char* key : {"gamesEnabled", "memoryGameEnabled", "slidingPuzzleEnabled", "hangmanEnabled"}) {
        EXPECT_EQ(_store->getBool(key), false) << key;
    }
    test_support::waitFor(p->setHangmanEnabled(true));
    EXPECT_FALSE(p->gamesEnabled());

    p->setRemoteReachableEnabled(true);
    EXPECT_FALSE(_store->containsKey("peerOfflineCachingEnabled"));
    p->setPeerOfflineCachingEnabled(false);
    test_support::waitFor(p->setAllowLibraryCaching(false));
    p->setRemoteReachableEnabled(false);
    EXPECT_FALSE(p->peerOfflineCachingEnabled());
    p->setRemoteReachableEnabled(true);
    EXPECT_TRUE(p->peerOfflineCachingEnabled());
    EXPECT_TRUE(p->allowLibraryCaching());
    EXPECT_EQ(_store->getBool("allowLibraryCaching"), true);
}

TEST_F(ThemeProviderTest, NetworkOnWithoutLibraryIdStillSendsTheList) {
    auto p = loaded();
    _uuidFails = true;
    LogCapture log;
    test_support::waitFor(p->setNetworkEnabled(true));
    EXPECT_TRUE(p->networkDiscoveryEnabled());
    EXPECT_TRUE(log.has("Error enabling network module: no secure store"));
    EXPECT_TRUE(log.has("Cannot start mDNS: libraryId or port missing in setNetworkDiscoveryEnabled"));
    EXPECT_TRUE(_hooks.calls.isEmpty());
    ASSERT_EQ(_hooks.sentModules.size(), 1);
    EXPECT_EQ(_hooks.sentModules[0].first(), "network");
}

// The first country comes from the system: its locale's region, else its time zone's country;
// with neither, none is made up (and none stored, so the next start asks the system again).
TEST_F(ThemeProviderTest, TheFirstCountryComesFromTheSystem) {
    struct Case {
        LocaleTag platform;
        const char* zone;
        const char* country;
    };
    const QByteArray previousZone = qgetenv("TZ");
    const Case cases[] = {
        {LocaleTag("fr", "BE"), "Europe/Berlin", "BE"},
        {LocaleTag("en"), "Europe/Berlin", "DE"},
        {LocaleTag("en"), "America/Toronto", "CA"},
        {LocaleTag("c"), "UTC", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        qputenv("TZ", c.zone);
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs-%1.ini").arg(++n)));
        auto p = loaded(c.platform);
        EXPECT_EQ(p->country(), QLatin1String(c.country)) << c.zone;
        EXPECT_EQ(_store->getString("country").value_or(QString()), QLatin1String(c.country)) << c.zone;
    }
    if (previousZone.isNull()) qunsetenv("TZ");
    else qputenv("TZ", previousZone);
}

TEST_F(ThemeProviderTest, UnsetHooksSkipTheRemoteStepsSilently) {
    ThemeProvider p(*_store);
    p.setPlatformLocale(LocaleTag("en"));
    p.loadSettings();
    LogCapture log;
    test_support::waitFor(p.applyPreset("librarian"));
    test_support::waitFor(p.setConnectionValidationEnabled(false));
    test_support::waitFor(p.setNetworkDiscoveryEnabled(false));
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
    EXPECT_TRUE(p.networkDiscoveryEnabled() == false && p.inventoryStatusesEnabled());
    EXPECT_EQ(_store->getBool("networkDiscoveryEnabled"), false);
}

TEST_F(ThemeProviderTest, Presets) {
    struct Case {
        const char* preset;
        // gamification, quotes, collections, audio, network, commerce, borrow, lend, private, finder, inventory
        std::array<bool, 11> expected;
        int sends;
        QStringList calls;
    };
    const Case cases[] = {
        {"reader", {true, true, true, true, false, false, true, true, true, true, false}, 6, {"seed"}},
        {"librarian", {false, false, true, false, true, false, false, true, false, false, true}, 6,
         {"announce Hall 8000 lib-1", "discover"}},
        {"bookseller", {false, false, true, false, false, true, false, false, false, false, false}, 6, {}},
        {"Reader", {true, true, false, false, false, false, true, true, true, true, false}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        _store->clear();
        _hooks = {};
        auto p = loaded();
        test_support::waitFor(p->setLibraryName("Hall"));
        ChangeCount spy(p.get());
        test_support::waitFor(p->applyPreset(c.preset));
        const std::array<bool, 11> actual{p->gamificationEnabled(),   p->quotesEnabled(),  p->collectionsEnabled(),
                                          p->audioEnabled(),          p->networkDiscoveryEnabled(), p->commerceEnabled(),
                                          p->canBorrowBooks(),        p->canLendBooks(),   p->allowPrivateBooks(),
                                          p->showBookshopFinder(),    p->inventoryStatusesEnabled()};
        EXPECT_EQ(actual, c.expected);
        EXPECT_EQ(_hooks.sentModules.size(), c.sends);
        EXPECT_EQ(_hooks.calls, c.calls);
        EXPECT_GE(spy.count(), 1);
        if (c.sends == 0) {
            EXPECT_EQ(spy.count(), 1);
        }
    }
}

}  // namespace
