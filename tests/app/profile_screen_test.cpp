// The profile page: the rename over a real core in both modes (nothing else of the library's
// stored configuration changes), the minute-long status cache on a fixed clock, the statistics
// cards' order and the goal card's figures, the avatar editor's addresses, sections and presets,
// and pictures fetched from a loopback image service and shown again offline from the disk.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDate>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QApplication>
#include <QTest>

#include "backends/backends.h"
#include "backends/games_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "models/avatar_config.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "root/router_navigators.h"
#include "screens/account/avatar_customizer.h"
#include "screens/account/avatar_options.h"
#include "screens/account/profile_dialogs.h"
#include "screens/account/profile_rules.h"
#include "screens/account/profile_screen.h"
#include "platform/dns_sd.h"
#include "services/mdns_service.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "services/cover_file_cache.h"
#include "state/app_context.h"
#include "state/backup_scheduler.h"
#include "state/theme_provider.h"
#include "support/async_test.h"
#include "support/fake_dns_sd.h"
#include "support/focus_chain.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

// The fixed instant that the time tests count from. They express each moment as an offset from it,
// so no result depends on when the suite runs.
const QDateTime kNoon(QDate(2026, 3, 10), QTime(12, 0));

// Only the goal and the progress vary. The other three figures are fixed and all different (40,
// 120, 7), so a card that showed a neighbour's figure would be noticed in the card tests.
corewire::CoreGamificationStatus statusWith(int goal, int progress) {
    corewire::CoreGamificationStatus s;
    s.config.readingGoalYearly = goal;
    s.config.readingGoalProgress = progress;
    s.config.totalBooksRead = 40;
    s.collector.current = 120;
    s.lender.current = 7;
    return s;
}

// Encodes one plain 64 x 64 picture in memory, so the fake image service has real PNG data to send
// and the views something they can decode. The buffer writes straight into the returned array.
QByteArray pngBytes(const QColor& colour) {
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ---- Rules

TEST(ProfileCache, KeepsTheStatusForLessThanAMinute) {
    QDateTime now = kNoon;
    // The clock captures the local by reference: assigning to now is enough to move the cache's
    // time, with no need to install the clock again.
    ProfileCache::setClock([&now] { return now; });
    ProfileCache::clear();
    EXPECT_FALSE(ProfileCache::get());
    ProfileCache::set(statusWith(12, 3));
    // Ages of the entry in milliseconds. The limit itself is already too old: 59999 is kept and
    // 60000 is not, which pins a strict "less than" comparison.
    const struct { int ms; bool kept; } cases[] = {{0, true}, {59999, true}, {60000, false}, {61000, false}};
    for (const auto& c : cases) {
        now = kNoon.addMSecs(c.ms);
        EXPECT_EQ(ProfileCache::get().has_value(), c.kept) << c.ms;
    }
    // Back at noon the entry would be of age zero again, so its age cannot be the reason why get()
    // is empty after clear().
    now = kNoon;
    ProfileCache::clear();
    EXPECT_FALSE(ProfileCache::get());
    // The clock is shared by the whole process and refers to a local of this test, so it has to be
    // taken out before the test returns.
    ProfileCache::setClock({});
}

// Checks the figures derived from a goal and a progress. 7 of 12 is a fraction of 0.583 and shows
// 58 %; 14 of 12 is more than the whole and is capped at 100 %; 3 of 150 is 2 %. The last column
// is the number the goal dialog opens with, which is the goal itself except where that is 0.
TEST(ProfileRules, GoalCardFigures) {
    const struct {
        std::optional<std::pair<int, int>> status;
        int goal, percent;
        bool bar, reached;
        int dialog;
    } cases[] = {
        {std::nullopt, 12, 0, false, false, 12},  // no status: the default goal
        {std::pair{12, 0}, 12, 0, false, false, 12},
        {std::pair{0, 5}, 0, 0, false, false, 12},  // a goal of 0: no bar, the dialog opens at 12
        {std::pair{12, 7}, 12, 58, true, false, 12},  // truncated, not rounded
        {std::pair{12, 14}, 12, 100, true, true, 12},
        {std::pair{150, 3}, 150, 2, true, false, 150},
    };
    for (const auto& c : cases) {
        std::optional<corewire::CoreGamificationStatus> status;
        // A case without a pair leaves the optional empty, which is how a page without a fetched
        // status asks for its card.
        if (c.status) status = statusWith(c.status->first, c.status->second);
        const profile_rules::GoalCard card = profile_rules::goalCard(status);
        EXPECT_EQ(card.goal, c.goal);
        EXPECT_EQ(card.figures.percent, c.percent) << c.goal;
        EXPECT_EQ(card.figures.fraction > 0, c.bar) << c.goal;
        // The bar and the "reached" look are both read from the fraction: above 0 there is a bar,
        // from 1.0 on the goal counts as reached. With no progress the fraction stays at 0 and
        // neither applies.
        EXPECT_EQ(card.figures.fraction >= 1.0, c.reached) << c.goal;
        EXPECT_EQ(profile_rules::dialogStartValue(card.goal), c.dialog);
    }
}

TEST(ProfileRules, StatCardsOrderAndMoves) {
    const auto status = statusWith(12, 4);
    // Without sales figures there are four cards even though the flag is true; the two sales cards
    // need both the figures and the flag, as the calls below show.
    const QList<profile_rules::StatCardDef> plain = profile_rules::statCards(status, std::nullopt, true);
    ASSERT_EQ(plain.size(), 4);
    // The values tell the cards apart: 120 is the collector's count, 40 the books read in total, 7
    // the lender's count and 4 this year's progress.
    EXPECT_EQ(plain[0].value, "120");
    EXPECT_EQ(plain[1].value, "40");
    EXPECT_EQ(plain[2].value, "7");
    EXPECT_EQ(plain[3].value, "4");
    SalesFigures sales;
    sales.totalRevenue = 12.5;
    sales.salesCount = 3;
    const auto selling = profile_rules::statCards(status, sales, true);
    ASSERT_EQ(selling.size(), 6);
    // Revenue is written with two decimals and the currency sign behind it, so 12.5 becomes 12.50.
    EXPECT_EQ(selling[4].value, QString::fromUtf8("12.50 €"));
    // The same figures with the flag off: having sales data is not enough to show the sales cards.
    EXPECT_EQ(profile_rules::statCards(status, sales, false).size(), 4);

    // The stored order drops unknown and repeated ids and gets the missing ones appended.
    const statistics_rules::CardLayout read = statistics_rules::readLayout(
        QStringLiteral(R"(["books_read","nope","books_read","total_books"])"), QStringLiteral(R"(["books_read"])"),
        profile_rules::kStatCardIds, {profile_rules::kDefaultStatCardOrder, {}});
    EXPECT_EQ(read.order, (QStringList{"books_read", "total_books", "books_lent", "books_this_year", "total_revenue",
                                       "sales_count"}));
    // Two filters apply in turn to the six ids. The hidden books_read goes, and so do
    // total_revenue and sales_count, because the plain list has no card for them. Three ids are
    // left, still in the stored order.
    EXPECT_EQ(profile_rules::visibleCards(read.order, read.hidden, plain),
              (QStringList{"total_books", "books_lent", "books_this_year"}));

    const QStringList four = profile_rules::kDefaultStatCardOrder;
    // A slot is a gap between cards, counted before the moved card is lifted out. Moving 0 to slot
    // 2 therefore puts total_books in front of books_lent, at index 1 of the result. The gaps on
    // both sides of a card, here slots 1 and 2 for card 1, leave the order as it was.
    const struct { int from, slot; QStringList want; } moves[] = {
        {0, 4, {"books_read", "books_lent", "books_this_year", "total_books"}},
        {3, 0, {"books_this_year", "total_books", "books_read", "books_lent"}},
        {0, 2, {"books_read", "total_books", "books_lent", "books_this_year"}},
        {1, 1, four},
        {1, 2, four},
    };
    for (const auto& m : moves) {
        // Each move starts from a fresh copy, because moveCard changes the list it is given.
        QStringList order = four;
        profile_rules::moveCard(order, four, m.from, m.slot);
        EXPECT_EQ(order, m.want) << m.from << "->" << m.slot;
    }
    // Ids outside the edit list keep their neighbours.
    QStringList order{"total_books", "sales_count", "books_read", "books_lent", "books_this_year"};
    // The positions count in the edit list, not in the full order: index 3 is books_this_year
    // there, while the full order has books_lent at 3. The card lands in front of total_books, and
    // sales_count stays between total_books and books_read.
    profile_rules::moveCard(order, four, 3, 0);
    EXPECT_EQ(order, (QStringList{"books_this_year", "total_books", "sales_count", "books_read", "books_lent"}));
    EXPECT_EQ(profile_rules::resetOrder(true).size(), 6);
}

// ---- The avatar editor's rules

TEST(AvatarOptions, ServiceAddressesPerStyle) {
    // This test only builds addresses and compares them; it requests nothing. The base ends in a
    // slash while the expected addresses have a single one before the version, so a trailing slash
    // must not be doubled.
    AvatarConfig::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:9/"));
    // A preset is looked up by its style key and comes back as an optional. The key and the seed
    // may differ: the grandfather's seed is "grandpa" and the robot's is "shelviobot".
    const AvatarConfig man = *avatar_options::preset(QStringLiteral("man"));
    const AvatarConfig grandpa = *avatar_options::preset(QStringLiteral("grandfather"));
    const AvatarConfig robot = *avatar_options::preset(QStringLiteral("bottts"));
    // An option that is absent is left out by name and sent with a probability of 0, one that is
    // present goes with 100. So the man has no facialHair but facialHairProbability=0, and the
    // grandfather has no top but topProbability=0. The last case starts from the robot: its seed
    // stays while the man's options come in, and the skin colour replaced afterwards wins over the
    // preset's.
    const struct { AvatarConfig config; const char* url; } cases[] = {
        {AvatarConfig::defaultConfig(), "http://127.0.0.1:9/7.x/initials/png?seed=shelvio&size=200"},
        {man,
         "http://127.0.0.1:9/7.x/avataaars/png?seed=man&size=200&top=shortFlat&topProbability=100"
         "&facialHairProbability=0&skinColor=ffdbb4&accessoriesProbability=0&clothing=hoodie&mouth=smile&eyes=default"
         "&eyebrows=default"},
        {grandpa,
         "http://127.0.0.1:9/7.x/avataaars/png?seed=grandpa&size=200&topProbability=0&facialHair=beardMajestic"
         "&facialHairProbability=100&skinColor=ffdbb4&hairColor=e8e1e1&accessories=prescription01"
         "&accessoriesProbability=100&clothing=blazerAndShirt&mouth=smile&eyes=default&eyebrows=default"},
        {robot, "http://127.0.0.1:9/7.x/bottts/png?seed=shelviobot&size=200"},
        {avatar_options::chooseStyle(robot, QStringLiteral("man")).copyWith({.skinColor = QStringLiteral("614335")}),
         "http://127.0.0.1:9/7.x/avataaars/png?seed=shelviobot&size=200&top=shortFlat&topProbability=100"
         "&facialHairProbability=0&skinColor=614335&accessoriesProbability=0&clothing=hoodie&mouth=smile&eyes=default"
         "&eyebrows=default"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.config.toUrl(200).toStdString(), std::string(c.url));
    // The mascot style is drawn from a bundled asset, so its address is the asset's path whatever
    // the seed or the size asked for.
    EXPECT_EQ(AvatarConfig(QStringLiteral("tomekin"), QStringLiteral("x")).toUrl(200), AvatarConfig::mascotAssetPath());
}

TEST(AvatarOptions, StylesPresetsSeedsAndColours) {
    // A chosen seed survives a trip through another style; none takes the preset's.
    AvatarConfig c = AvatarConfig(QStringLiteral("initials"), QStringLiteral("mine"));
    // Every call returns a new configuration, so the result must be assigned for the seed to
    // travel from one style to the next.
    c = avatar_options::chooseStyle(c, QStringLiteral("man"));
    c = avatar_options::chooseStyle(c, QStringLiteral("bottts"));
    c = avatar_options::chooseStyle(c, QStringLiteral("man"));
    EXPECT_EQ(c.seed(), "mine");
    EXPECT_EQ(avatar_options::chooseStyle(AvatarConfig(QStringLiteral("initials"), QString()), QStringLiteral("man")).seed(),
              "man");
    // Initials after the grandfather keep his options.
    const AvatarConfig initials =
        avatar_options::chooseStyle(*avatar_options::preset(QStringLiteral("grandfather")), QStringLiteral("initials"));
    EXPECT_EQ(initials.style(), "initials");
    EXPECT_EQ(initials.facialHair(), QStringLiteral("beardMajestic"));
    // Labels by language: styles in four, options in two.
    EXPECT_EQ(avatar_options::styles(QStringLiteral("de"))[7].label, "Roboter");
    // German has translated style names but no option labels of its own, so it gets the English
    // word, while French has its own.
    EXPECT_EQ(avatar_options::hairStyles(QStringLiteral("de"))[0].label, "Bald");
    EXPECT_EQ(avatar_options::hairStyles(QStringLiteral("fr"))[0].label, "Chauve");
    // Called without a language, the list comes back in French.
    EXPECT_EQ(avatar_options::hairColors()[0].label, "Noir");
    // Colour keys: six hex digits, else grey or the default mascot amber; never a crash.
    EXPECT_EQ(avatar_options::colourOfKey(QStringLiteral("ff0000")), QColor(Qt::red));
    // Each key breaks the rule in its own way: a wrong length, a letter beyond f, one digit too
    // many, or a leading #. The short and the # forms matter because QColor itself can read such
    // notations once a # is there, so handing the key on unchecked would not be the same.
    for (const char* bad : {"", "fff", "gg0000", "ff00000", "#ff0000"})
        EXPECT_FALSE(avatar_options::colourOfKey(QString::fromLatin1(bad))) << bad;
    // A malformed key and an absent one end at the same default; only a well-formed key changes
    // the background.
    EXPECT_EQ(avatar_options::mascotBackground(QStringLiteral("zz")), QColor::fromRgba(0xFFFBBF24));
    EXPECT_EQ(avatar_options::mascotBackground(std::nullopt), QColor::fromRgba(0xFFFBBF24));
    EXPECT_EQ(avatar_options::mascotBackground(QStringLiteral("112233")), QColor(0x11, 0x22, 0x33));
}

// ---- Views over a real core

class ProfileViews : public ::testing::TestWithParam<CatalogMode> {
protected:
    // Builds the app state around a core in the mode of the parameter. The order follows the
    // dependencies: the settings are loaded before the context takes them over, and the router
    // exists before the navigators that refer to it. The stored card choices and the status cache
    // are shared by the whole process, so they are emptied here, or one test's choices would show
    // up in the next.
    void SetUp() override {
        TranslationService::loadTranslations();
        _backend = std::make_unique<CatalogBackend>(GetParam());
        auto settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
        settings->loadSettings();
        // The context gets the backends through a shared pointer with an empty deleter. The
        // fixture stays the owner, so letting go of the pointer frees nothing, and _backend has to
        // live longer than the context.
        _context = std::make_unique<AppContext>(AppContext::Inputs{
            .settings = std::move(settings),
            .backends = std::shared_ptr<Backends>(&_backend->backends(), [](Backends*) {})});
        _router = std::make_unique<Router>(RouteTable());
        _shell = std::make_unique<RouterShellNavigator>(*_router);
        _library = std::make_unique<RouterLibraryNavigator>(*_router);
        _context->setNavigation({.shell = _shell.get(), .library = _library.get()});
        for (const char* key : {"profile_stats_card_order", "profile_stats_card_hidden", "profile_section_order",
                                "profile_hidden_sections"})
            PreferencesStore::instance().remove(QString::fromLatin1(key));
        ProfileCache::clear();
        // The clock reads the fixture's _now at each call, so a test makes the cached status older
        // by assigning to that member.
        ProfileCache::setClock([this] { return _now; });
        // A new temporary folder for each test, so a picture stored by one cannot be found on the
        // disk by another.
        _images.emplace();
        avatar_images::resetForTesting(_images->path());
    }
    // The clock goes first because it captured this fixture, which is about to be destroyed. The
    // context goes before the backend, whose objects it uses without owning them. The picture
    // store is pointed away from the temporary folder before the folder is deleted along with the
    // members.
    void TearDown() override {
        ProfileCache::setClock({});
        ProfileCache::clear();
        shell_fakes::restoreAppearance();
        _router.reset();
        _context.reset();
        _backend.reset();
        avatar_images::resetForTesting(QString());
    }
    // Runs the event loop until the page has finished loading, for up to 20 seconds, and fails if
    // it ended with an error. A failed ASSERT leaves only this helper: the test is marked as
    // failed, but the calling test goes on with its next line.
    void waitLoaded(ProfileScreen& page) {
        ASSERT_TRUE(test_support::spinUntil([&] { return !page.isLoading(); }, std::chrono::seconds(20)));
        ASSERT_FALSE(page.error()) << page.error()->toStdString();
    }
    bool native() const { return GetParam() == CatalogMode::Native; }

    std::unique_ptr<CatalogBackend> _backend;
    std::unique_ptr<AppContext> _context;
    std::unique_ptr<Router> _router;
    std::unique_ptr<RouterShellNavigator> _shell;
    std::unique_ptr<RouterLibraryNavigator> _library;
    std::optional<QTemporaryDir> _images;
    // What the profile cache takes for the present time. It starts at noon anew for each test,
    // since the fixture is built again each time.
    QDateTime _now = kNoon;
};

TEST_P(ProfileViews, RenameSendsOnlyTheNameAndKeepsTheStoredConfiguration) {
    // Stores values for the fields that a rename must not touch. They are read back at the end: a
    // rename that sent a whole profile, with gaps or defaults in it, would change some of them.
    const HttpResponse stored = _backend->send(
        "PUT", QStringLiteral("/api/profile"),
        QJsonObject{{"description", "Books in the attic"}, {"share_location", true}, {"show_borrowed_books", false},
                    {"latitude", 48.5}, {"longitude", 2.25}, {"profile_type", "bookseller"}});
    ASSERT_EQ(stored.statusCode, 200);
    ThemeProvider& theme = _context->settings();
    theme.setLibraryName(QStringLiteral("Attic"), true);
    // The fake takes the place of the system's DNS-SD service and has to be current before the
    // announcing starts. The announcement runs under the old name first, so that the rename has
    // something to update.
    auto dnsSd = std::make_shared<test_support::FakeDnsSd>();
    DnsSdBackend::setCurrent(dnsSd);
    ASSERT_TRUE(test_support::waitFor(MdnsService::startAnnouncing(QStringLiteral("Attic"), 8000, QStringLiteral("own-id"))));
    ProfileScreen page(*_context);
    waitLoaded(page);

    // A blank name or the name as shown changes nothing.
    for (const char* nothing : {"   ", "Attic", "  Attic  "}) {
        // The second argument is the name as shown. The input is trimmed before it is compared, so
        // three blanks count as no name and "  Attic  " as the same name.
        test_support::waitFor(page.renameLibrary(QString::fromUtf8(nothing), QStringLiteral("Attic")));
        EXPECT_EQ(theme.libraryName(), "Attic");
    }
    // Through the dialog, as a person does it: the field holds the name shown, Enter saves.
    page.openRenameDialog();
    // Opening the dialog does not block, so the test can go on and look for it among the
    // application's top-level widgets.
    ProfileRenameDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<ProfileRenameDialog*>(w)) dialog = d;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->field()->text(), "Attic");
    bool settled = false;
    // Connected before the key is pressed, so the signal cannot be missed however quickly the
    // rename settles.
    QObject::connect(&page, &ProfileScreen::renameSettled, &page, [&settled] { settled = true; });
    // The blanks around the name are part of the test: what gets stored, shown and announced is
    // "Owl House".
    dialog->field()->setText(QStringLiteral("  Owl House "));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    ASSERT_TRUE(test_support::spinUntil([&] { return settled; }, std::chrono::seconds(20)));
    EXPECT_EQ(theme.libraryName(), "Owl House");
    // The libraries on the local network see the new name.
    EXPECT_TRUE(test_support::spinUntil([&] { return dnsSd->announced && dnsSd->announced->name == "Owl House"; }));
    // Stops the announcing while this test's fake is still current, then puts in a new one, so
    // later tests do not find the name recorded here.
    test_support::waitFor(MdnsService::stop());
    DnsSdBackend::setCurrent(std::make_shared<test_support::FakeDnsSd>());

    // Asks the core itself and not the page, so the checks below see what was really stored.
    const HttpResponse read = _backend->send("GET", QStringLiteral("/api/config"));
    ASSERT_EQ(read.statusCode, 200);
    const QJsonObject config = read.body->toObject();
    EXPECT_EQ(config.value("name").toString(), "Owl House");
    EXPECT_EQ(config.value("description").toString(), "Books in the attic");
    EXPECT_TRUE(config.value("share_location").toBool());
    // The fallback is true, so a missing field fails the check as well; with the usual fallback of
    // false it would pass unnoticed.
    EXPECT_FALSE(config.value("show_borrowed_books").toBool(true));
    EXPECT_DOUBLE_EQ(config.value("latitude").toDouble(), 48.5);
    EXPECT_DOUBLE_EQ(config.value("longitude").toDouble(), 2.25);
    EXPECT_EQ(config.value("profile_type").toString(), "bookseller");
}

TEST_P(ProfileViews, TheStatusIsKeptAMinuteAndTheGoalClearsIt) {
    // SetUp emptied the cache, so the first page has nothing to show and must load. It is
    // destroyed afterwards, and only the cached status can carry over to the next page.
    auto first = std::make_unique<ProfileScreen>(*_context);
    EXPECT_TRUE(first->isLoading());
    waitLoaded(*first);
    first.reset();

    // Within the minute: shown at once, then fetched anew behind it.
    _now = kNoon.addSecs(59);
    ProfileScreen again(*_context);
    EXPECT_FALSE(again.isLoading());
    EXPECT_TRUE(again.status().has_value());
    // Waiting for this fetch matters for the next step, because it is what renews the entry's
    // time.
    ASSERT_TRUE(test_support::spinUntil([&] { return again.freshFetches() == 1; }, std::chrono::seconds(20)));

    // That fetch stored the status again at 59 s; a minute later (exactly) it is gone.
    _now = kNoon.addSecs(119);
    ProfileScreen late(*_context);
    EXPECT_TRUE(late.isLoading());
    waitLoaded(late);

    // The count is noted first because loading has already fetched. Only a fetch beyond it comes
    // from the new goal, which must replace the old status in the cache as well as in the page.
    const int before = late.freshFetches();
    test_support::waitFor(late.updateReadingGoal(30));
    ASSERT_TRUE(test_support::spinUntil([&] { return late.freshFetches() > before; }, std::chrono::seconds(20)));
    ASSERT_TRUE(ProfileCache::get());
    EXPECT_EQ(ProfileCache::get()->config.readingGoalYearly, 30);
    // The cache and the page are checked apart: the page may take over the new status a little
    // later than the fetch is counted, so this waits for it before the label is read.
    ASSERT_TRUE(test_support::spinUntil([&] { return late.status() && late.status()->config.readingGoalYearly == 30; },
                                        std::chrono::seconds(20)));
    EXPECT_EQ(late.findChild<QLabel*>(QStringLiteral("goalValue"))->text(), "30");
}

TEST_P(ProfileViews, StatCardsAreHiddenMovedStoredAndReset) {
    if (!native()) GTEST_SKIP() << "the card choices do not depend on the mode";
    PreferencesStore& prefs = PreferencesStore::instance();
    // Written before the page is built, which reads the stored order. The repeated books_lent and
    // the unknown id drop out, and the missing ids are appended in their default order.
    prefs.setString("profile_stats_card_order", R"(["books_lent","total_books","books_lent","nope"])");
    ProfileScreen page(*_context);
    page.resize(420, 1600);
    waitLoaded(page);
    // Only the first four are compared, because the order also carries the two sales ids behind
    // them, although no sales cards are shown.
    EXPECT_EQ(page.statCardOrder().mid(0, 4), (QStringList{"books_lent", "total_books", "books_read", "books_this_year"}));
    page.toggleStatCard("books_read");
    EXPECT_EQ(*prefs.getString("profile_stats_card_hidden"), R"(["books_read"])");
    EXPECT_EQ(page.visibleStatCards(), (QStringList{"books_lent", "total_books", "books_this_year"}));
    page.setEditingStatCards(true);
    // Lifts books_lent from the top and drops it into the gap after the fourth card. It goes
    // behind total_revenue and sales_count too, so it stays last if those cards appear later.
    page.moveStatCard(0, 4);
    // Below the last row: the end of the whole order, past the sales ids not shown now.
    EXPECT_EQ(page.statCardOrder().last(), "books_lent");
    EXPECT_EQ(*prefs.getString("profile_stats_card_order"),
              R"(["total_books","books_read","books_this_year","total_revenue","sales_count","books_lent"])");
    page.resetStatCards();
    EXPECT_FALSE(page.isEditingStatCards());
    EXPECT_EQ(page.statCardOrder(), profile_rules::kDefaultStatCardOrder);
    // A reset removes the stored keys instead of writing the default into them, and with the
    // second key gone the hidden card is back as well.
    EXPECT_FALSE(prefs.containsKey("profile_stats_card_order"));
    EXPECT_FALSE(prefs.containsKey("profile_stats_card_hidden"));

    // The view counter: off shows nothing, on with no views a gap of 8, never a chip of 0.
    ThemeProvider& theme = _context->settings();
    auto* views = page.findChild<QWidget*>(QStringLiteral("profileViews"));
    ASSERT_TRUE(views);
    for (const bool on : {true, false}) {
        theme.setShowViewCount(on);
        // The page is never shown in this test, so isVisible() would be false for each of its
        // children. isVisibleTo() asks whether the widget would be seen if the page were.
        EXPECT_EQ(views->isVisibleTo(&page), on);
        EXPECT_FALSE(views->findChild<QWidget*>(QStringLiteral("profileCounterChip")));
    }
    // Confirms the premise of the loop above: there really were no views to count, so the absent
    // chip is the right outcome.
    EXPECT_EQ(page.peerViews() + page.followerViews(), 0);
}

// Runs each of the fixture's tests twice, once per mode; those that gain nothing from the second
// run skip themselves.
INSTANTIATE_TEST_SUITE_P(BothModes, ProfileViews, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

// ---- The avatar editor and the pictures

class AvatarViews : public ::testing::Test {
protected:
    // These tests need no core: loaded settings and a picture store over the test's own folder are
    // enough.
    void SetUp() override {
        _settings = std::make_unique<ThemeProvider>(PreferencesStore::instance());
        _settings->loadSettings();
        avatar_images::resetForTesting(_dir.path());
    }
    void TearDown() override {
        shell_fakes::restoreAppearance();
        avatar_images::resetForTesting(QString());
    }
    QString translate(const QString& key) const { return key; }
    QTemporaryDir _dir;
    std::unique_ptr<ThemeProvider> _settings;
};

TEST_F(AvatarViews, SectionsAndMarksFollowTheStyle) {
    // Nothing listens on this port, so the previews cannot load a picture. The sections and marks
    // checked here do not depend on one.
    AvatarConfig::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    // Returns each key unchanged, so the editor works without loaded translations.
    const TranslateFn keys = [](const QString& k) { return k; };
    int changes = 0;
    AvatarCustomizer editor(*avatar_options::preset(QStringLiteral("man")), *_settings, keys,
                            [&changes](const AvatarConfig&) { ++changes; });
    EXPECT_EQ(editor.sectionKeys(),
              (QStringList{"avatar_style", "avatar_expression", "avatar_eyebrows", "avatar_hair_style", "avatar_facial_hair",
                           "avatar_skin_color", "avatar_hair_color", "avatar_accessories", "avatar_clothing"}));
    // The man has no facial hair and hence no section for its colour. Choosing a beard adds the
    // section, with a colour already marked that nobody picked.
    editor.choose("avatar_facial_hair", "beardLight");
    EXPECT_TRUE(editor.sectionKeys().contains("avatar_facial_hair_color"));
    EXPECT_EQ(editor.markedIn("avatar_facial_hair_color"), QStringLiteral("000000"));
    editor.choose("avatar_style", "girl");
    EXPECT_FALSE(editor.sectionKeys().contains("avatar_facial_hair"));
    EXPECT_EQ(editor.markedIn("avatar_hair_style"), std::nullopt);  // "curvy" is no offered hair
    editor.choose("avatar_style", "grandmother");
    EXPECT_EQ(editor.markedIn("avatar_hair_color"), std::nullopt);  // "e8e1e1" is no offered colour
    editor.choose("avatar_style", "bottts");
    EXPECT_EQ(editor.sectionKeys(), (QStringList{"avatar_style", "avatar_skin_color", "avatar_hair_style", "avatar_eyes",
                                                 "avatar_expression"}));
    EXPECT_EQ(editor.markedIn("avatar_skin_color"), std::nullopt);
    // The seed of the first preset outlasts the girl, the grandmother and the robot, because
    // choosing a style replaces a seed only when there is none.
    EXPECT_EQ(editor.config().seed(), "man");
    // One call for each choose() above: the beard, the girl, the grandmother and the robot.
    // Building the editor and asking for marks report no change.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(editor.preview()->url(), editor.config().toUrl(200));

    // The mascot gets a background that is no colour key, and the editor an empty callback, which
    // it must accept.
    AvatarCustomizer mascot(AvatarConfig(QStringLiteral("tomekin"), QStringLiteral("x")).withTomekin(std::nullopt, QStringLiteral("nothex"), std::nullopt),
                            *_settings, keys, {});
    EXPECT_EQ(mascot.sectionKeys(), QStringList{"avatar_style"});
    // The mascot is not among the styles on offer, so the only section left has nothing to mark.
    EXPECT_EQ(mascot.markedIn("avatar_style"), std::nullopt);
    EXPECT_EQ(mascot.preview()->state(), AvatarImageView::State::Mascot);
    // Grabbing renders the widget, which is never shown here. Without it the paint code would not
    // run and the malformed key would go untested.
    mascot.preview()->grab();  // a malformed background paints the default
}

TEST_F(AvatarViews, TheSheetSavesTheEditedConfigurationAndCloseDiscardsIt) {
    AvatarConfig::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    const TranslateFn keys = [](const QString& k) { return k; };
    // The settings are kept in a store shared with other tests, so the starting picture is set
    // explicitly.
    _settings->setAvatarConfig(ThemeProvider::defaultAvatarConfig());
    {
        AvatarSheet sheet(*_settings, keys);
        EXPECT_EQ(sheet.customizer()->config().style(), "initials");
        sheet.customizer()->choose("avatar_style", "bottts");
        sheet.closeButton()->click();
        // The choice lived only in the sheet's own copy; the settings still hold the initials
        // after closing.
        EXPECT_EQ(_settings->avatarConfig()->value("style").toString(), "initials");
    }
    AvatarSheet sheet(*_settings, keys);
    sheet.customizer()->choose("avatar_style", "bottts");
    sheet.customizer()->choose("avatar_eyes", "hearts");
    sheet.saveButton()->click();
    // Reads the settings the way a newly opened sheet does, so this also shows that what was saved
    // can be loaded again.
    const AvatarConfig saved = AvatarSheet::startingConfig(*_settings);
    EXPECT_EQ(saved.style(), "bottts");
    EXPECT_EQ(saved.eyes(), QStringLiteral("hearts"));
    EXPECT_EQ(saved.seed(), "shelvio");
}

TEST_F(AvatarViews, APictureFetchedOnceShowsOfflineFromTheDisk) {
    const QByteArray png = pngBytes(Qt::darkCyan);
    // Held by pointer so that the test can shut the service down halfway. The picture is declared
    // before it, because the handler refers to it for as long as the server runs.
    auto server = std::make_unique<FakeHttpServer>([&png](const FakeRequest&) {
        FakeReply reply;
        reply.body = png;
        reply.contentType = "image/png";
        return reply;
    });
    AvatarConfig::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(server->port()));
    const AvatarConfig man = *avatar_options::preset(QStringLiteral("man"));
    {
        AvatarImageView view(140, AvatarImageView::Failure::Person);
        view.setConfig(man);
        ASSERT_TRUE(test_support::spinUntil([&] { return view.state() != AvatarImageView::State::Loading; }));
        EXPECT_EQ(view.state(), AvatarImageView::State::Shown);
        // Exactly one request, and an ASSERT, because the next line reads the first element. The
        // size asked for is the 140 the view was built with.
        ASSERT_EQ(server->requests().size(), 1);
        EXPECT_TRUE(server->requests()[0].target.startsWith("/7.x/avataaars/png?seed=man&size=140"));
    }
    // Writes the index of stored pictures to the disk now, because the reset below starts over
    // from what the folder holds.
    avatar_images::cache()->saveIndex();
    server.reset();
    avatar_images::resetForTesting(_dir.path());  // a new run over the same folder, no service
    AvatarImageView offline(140, AvatarImageView::Failure::Person);
    offline.setConfig(man);
    // Checked without running the event loop: a picture on the disk is shown at once, with no
    // loading state in between.
    EXPECT_EQ(offline.state(), AvatarImageView::State::Shown);
    AvatarImageView never(140, AvatarImageView::Failure::Person);
    // The counterpart: a picture that was never fetched, from the same dead service. That it fails
    // shows that the one above came from the disk and not from the network.
    never.setConfig(avatar_options::chooseStyle(man, QStringLiteral("bottts")));
    ASSERT_TRUE(test_support::spinUntil([&] { return never.state() != AvatarImageView::State::Loading; }));
    EXPECT_EQ(never.state(), AvatarImageView::State::Failed);
}

// ---- Screenshots

TEST_P(ProfileViews, ProfileAndAvatarSheetInLightAndDark) {
    if (!native()) GTEST_SKIP() << "one mode is enough for the pictures";
    const QByteArray png = pngBytes(QColor(0x7E, 0x57, 0xC2));
    FakeHttpServer service([&png](const FakeRequest&) {
        FakeReply reply;
        reply.body = png;
        reply.contentType = "image/png";
        return reply;
    });
    AvatarConfig::setServiceBaseUrl(QStringLiteral("http://127.0.0.1:%1").arg(service.port()));
    ThemeProvider& theme = _context->settings();
    theme.setLibraryName(QStringLiteral("The Lighthouse Keeper's Reading Room"), true);
    theme.setAvatarConfig(avatar_options::preset(QStringLiteral("grandfather"))->toJson());
    // Seven of twelve read this year: the goal card shows its bar and 58 %.
    const QString thisYear = QString::number(QDate::currentDate().year());
    for (int i = 0; i < 7; ++i) {
        const HttpResponse created = _backend->send(
            "POST", QStringLiteral("/api/books"),
            QJsonObject{{"title", QStringLiteral("Book %1").arg(i)}, {"reading_status", "read"},
                        {"finished_reading_at", thisYear + QStringLiteral("-01-15")}, {"owned", true}});
        ASSERT_LT(created.statusCode, 300) << created.rawBody.toStdString();
    }
    test_support::waitFor(_context->backends().games().updateGamificationConfig(12));
    for (const char* style : {"default", "dark"}) {
        theme.setThemeStyle(style);
        // The theme is applied to the whole application before the page is built, so the page and
        // the sheet are drawn in the style of this round.
        applyThemeData(*qApp, buildThemeData(style, theme.bannerColor()));
        for (const int width : {400, 1000}) {
            ProfileScreen page(*_context);
            page.resize(width, 1500);
            waitLoaded(page);
            page.show();
            // The condition is never true, so this simply runs the event loop for the full 800 ms
            // and gives the pictures and the late sections time to arrive.
            test_support::spinUntil([] { return false; }, std::chrono::milliseconds(800));
            ASSERT_TRUE(page.findChild<QLabel*>(QStringLiteral("goalPercent")));
            EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("goalPercent"))->text(), "58%");
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(
                page, QStringLiteral("profile_%1_%2").arg(QString::fromLatin1(style)).arg(width))));
            // The Tab order is checked in a single combination, the wide page in the default
            // style.
            if (width == 1000 && QString::fromLatin1(style) == QLatin1String("default")) {
                // The Tab key follows the page from top to bottom, whatever was built first.
                QStringList names;
                // Gives the position of the first stop whose name contains the part, or -1 if
                // there is none.
                const auto at = [&names](const char* part) {
                    for (int i = 0; i < names.size(); ++i)
                        if (names[i].contains(QLatin1String(part))) return i;
                    return -1;
                };
                // Reads the Tab chain anew at each call and reports whether the sections are in
                // order, so it can serve as a wait condition. It leaves its last reading in names,
                // which the checks below use.
                const auto walk = [&] {
                    names.clear();
                    for (const test_support::FocusStop& stop : test_support::walkTabChain(&page)) names.append(stop.name);
                    // The walk is a ring: read it from the avatar's button on.
                    for (int turn = 0; turn < names.size() && !names.first().contains(QLatin1String("profileAvatarEdit"));
                         ++turn)
                        names.append(names.takeFirst());
                    // The leaderboard may not have answered yet; its position is then -1 and it is
                    // left out of the comparison.
                    return at("statCardsEdit") < at("goalEdit") &&
                           (at("leaderboardRefresh") < 0 || at("goalEdit") < at("leaderboardRefresh"));
                };
                // Sections that answer late are put in order once they are laid out.
                test_support::spinUntil(walk, std::chrono::seconds(3));
                // The avatar's button must be found, at 0 or later. As each next stop must come
                // strictly after the one before, none of them can be missing either, since a
                // missing one would be at -1.
                ASSERT_GE(at("profileAvatarEdit"), 0) << names.join(u',').toStdString();
                EXPECT_LT(at("profileAvatarEdit"), at("profileNameButton"));
                EXPECT_LT(at("profileNameButton"), at("statCardsEdit"));
                EXPECT_LT(at("statCardsEdit"), at("goalEdit")) << names.join(u',').toStdString();
                // The network leaderboard comes last, once it has answered.
                if (at("leaderboardRefresh") >= 0) EXPECT_LT(at("goalEdit"), at("leaderboardRefresh")) << names.join(u',').toStdString();
            }
            // The card editing and the avatar sheet are pictured at the narrow width only.
            if (width != 400) continue;
            page.setEditingStatCards(true);
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(
                page, QStringLiteral("profile_cards_edit_%1_%2").arg(QString::fromLatin1(style)).arg(width))));
            // The lookup asks for the locale through the function and not by a copied value, so
            // the theme has to outlive the sheet.
            AvatarSheet sheet(theme, TranslationService::lookupFor([&theme] { return theme.locale(); }));
            sheet.resize(400, 800);
            sheet.show();
            test_support::spinUntil([] { return false; }, std::chrono::milliseconds(800));
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(
                sheet, QStringLiteral("avatar_sheet_%1_%2").arg(QString::fromLatin1(style)).arg(width))));
        }
    }
}

}  // namespace
