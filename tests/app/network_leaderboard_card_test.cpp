// The network leaderboard card: its rules as tables, its states on screen, and its host over a
// scripted core server.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include "backends/backends.h"
#include "corewire/records/core_gamification.h"
#include "fake_http_server.h"
#include "api_family_test_support.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "services/api_service.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "support/test_core.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/controls/network_leaderboard_card.h"
#include "widgets/controls/network_leaderboard_host.h"

namespace {

using namespace std::chrono_literals;

// Appends a " %d" slot to keys ending in "_ago", so the count the age formatter fills in shows up
// in the result: 90 seconds becomes "synced_minutes_ago 1". Other keys come back unchanged, which
// lets the tests compare against keys instead of wording in some language.
QString lbCounted(const QString& key) { return key.endsWith(QLatin1String("_ago")) ? key + QStringLiteral(" %d") : key; }

LeaderboardEntry lbEntry(const QString& name, int level, qint64 current, bool self = false) {
    return LeaderboardEntry{name, level, current, self, std::nullopt};
}

// Counts down from 100, so the list is already in ranking order and "Library n" is the entry
// expected at rank n. The tests rely on that when they read a rank off a name.
QList<LeaderboardEntry> lbMany(int count, int level = 1) {
    QList<LeaderboardEntry> out;
    for (int i = 0; i < count; ++i) out.append(lbEntry(QStringLiteral("Library %1").arg(i + 1), level, 100 - i));
    return out;
}

TEST(NetworkLeaderboardRules, LevelsHeightsAndAges) {
    // An identity translation: the table below then checks which key is chosen, plus any sign
    // added to it.
    const TranslateFn key = [](const QString& k) { return k; };
    const struct {
        int level;
        const char* name;
        QRgb color;
    } levels[] = {{0, "level_curieux", 0xFF9E9E9E}, {1, "level_novice", 0xFF764BA2}, {2, "level_apprenti", 0xFF667EEA},
                  {3, "level_bronze", 0xFFCD7F32},  {4, "level_silver", 0xFFC0C0C0}, {5, "level_gold", 0xFFFFD700},
                  {6, "level_platine+", 0xFFE5E4E2}, {7, "level_platine+", 0xFFE5E4E2}};
    // Levels 6 and 7 share one name and one colour, so the top of the scale is covered by two
    // rows. That name already ends in a plus sign, which matters for the filter chip checked
    // further down.
    for (const auto& c : levels) {
        EXPECT_EQ(network_leaderboard::levelName(c.level, key), QLatin1String(c.name)) << c.level;
        EXPECT_EQ(network_leaderboard::levelColor(c.level).rgba(), c.color) << c.level;
    }
    // The fullest domain sets the height, since all pages share it: three lenders beside one
    // reader give 224. The figures follow 56 per row plus 56, so one row is 112 and six are 392.
    // Nine rows stay at 392 because a page lists six at most, and a board with no entries gets
    // 100.
    const struct {
        const char* name;
        LeaderboardByDomain entries;
        int height;
    } heights[] = {
        {"all empty", {}, 100},
        {"one row", {{QStringLiteral("reader"), lbMany(1)}}, 112},
        {"three rows", {{QStringLiteral("lender"), lbMany(3)}, {QStringLiteral("reader"), lbMany(1)}}, 224},
        {"six rows", {{QStringLiteral("collector"), lbMany(6)}}, 392},
        {"nine rows", {{QStringLiteral("cataloguer"), lbMany(9)}}, 392},
    };
    for (const auto& c : heights) EXPECT_EQ(network_leaderboard::tabHeight(c.entries), c.height) << c.name;

    // A fixed clock makes the ages exact. Units are cut, not rounded: 90 seconds is 1 minute, 23
    // hours 59 minutes is 23 hours, and 30 hours is 1 day. A time in the future counts as just
    // now, fractions of a second are accepted, and text that is no date is shown as it came.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2024-05-02T12:00:00Z"), Qt::ISODate);
    const struct {
        QString text;
        QString shown;
    } ages[] = {
        {QStringLiteral("2024-05-02T11:59:30Z"), QStringLiteral("synced_just_now")},
        {QStringLiteral("2024-05-02T12:05:00Z"), QStringLiteral("synced_just_now")},
        {QStringLiteral("2024-05-02T11:58:30Z"), QStringLiteral("synced_minutes_ago 1")},
        {QStringLiteral("2024-05-02T11:00:00Z"), QStringLiteral("synced_hours_ago 1")},
        {QStringLiteral("2024-05-01T12:01:00Z"), QStringLiteral("synced_hours_ago 23")},
        {QStringLiteral("2024-05-01T06:00:00Z"), QStringLiteral("synced_days_ago 1")},
        {QStringLiteral("2024-05-01T06:00:00.250Z"), QStringLiteral("synced_days_ago 1")},
        {QStringLiteral("yesterday-ish"), QStringLiteral("yesterday-ish")},
    };
    for (const auto& c : ages) EXPECT_EQ(network_leaderboard::formatStaleness(c.text, now, lbCounted), c.shown) << c.text.toStdString();

    // The line marked as self takes the library's own name, here "Home", in place of the one the
    // core sent. The other line keeps its name and its optional last value.
    corewire::CoreLeaderboardResponse answer;
    answer.reader = {{"Somebody", 2, 40, false, 3}, {"from the core", 1, 10, true, std::nullopt}};
    const LeaderboardByDomain mapped = network_leaderboard::entriesOf(answer, QStringLiteral("Home"));
    EXPECT_EQ(mapped.value(QStringLiteral("reader")),
              (QList<LeaderboardEntry>{{QStringLiteral("Somebody"), 2, 40, false, 3}, {QStringLiteral("Home"), 1, 10, true, std::nullopt}}));
    // QMap-style value() returns an empty list for an absent key too, so this holds whether the
    // mapping stores an empty domain or leaves it out.
    EXPECT_TRUE(mapped.value(QStringLiteral("collector")).isEmpty());
}

class NetworkLeaderboardCardTest : public ::testing::Test {
protected:
    // The theme belongs to the whole application, and the screenshot test leaves it on dark.
    // Putting the default back keeps tests that run later from inheriting it.
    void TearDown() override { applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3))); }

    // Builds a shown card with key-only texts, a clock fixed at noon and a refresh ring of 20 ms,
    // short enough to wait for. The caller owns the card, and without a callback the refresh
    // option stays empty.
    std::unique_ptr<NetworkLeaderboardCard> card(std::function<void()> onRefresh = {}) {
        NetworkLeaderboardCard::Options options;
        options.translate = lbCounted;
        options.onRefresh = std::move(onRefresh);
        options.now = [] { return QDateTime::fromString(QStringLiteral("2024-05-02T12:00:00Z"), Qt::ISODate); };
        options.refreshingMs = 20;
        auto out = std::make_unique<NetworkLeaderboardCard>(std::move(options));
        out->resize(420, 520);
        out->show();
        return out;
    }
};

TEST_F(NetworkLeaderboardCardTest, EmptyDomainsAndNoFilterRowAtOneLevel) {
    auto c = card();
    // Both readers are at level 2, so filtering by level would separate nobody and the row stays
    // hidden. With no refresh time given there is no age to show either.
    c->setData({{QStringLiteral("reader"), {lbEntry(QStringLiteral("Alice"), 2, 12), lbEntry(QStringLiteral("Home"), 2, 9, true)}}}, std::nullopt);
    EXPECT_TRUE(c->filterRow()->isHidden());
    EXPECT_TRUE(c->stalenessLabel()->isHidden());
    EXPECT_EQ(c->tabs()->count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(c->tabs()->tabText(i).isEmpty());
    EXPECT_EQ(c->emptyText(0), QStringLiteral("leaderboard_empty"));
    EXPECT_EQ(c->emptyText(2), QStringLiteral("leaderboard_empty"));
    // Index 1 is the reader page, the only one with entries, so it has no empty text. Its two rows
    // carry no rank text, as places one to three show trophies instead.
    EXPECT_FALSE(c->emptyText(1));
    EXPECT_EQ(c->shownRows(1), (QList<QPair<QString, QString>>{{QString(), QStringLiteral("Alice")},
                                                                 {QString(), QStringLiteral("Home (leaderboard_you)")}}));
    // Two rows: 56 for each and 56 more make 168, the same rule as in the table of heights.
    EXPECT_EQ(c->pages()->height(), 168);
}

TEST_F(NetworkLeaderboardCardTest, LevelFiltersRanksAndAge) {
    auto c = card();
    // All nine start at level 2. Afterwards Library 2 and Library 4 are at level 5 and Library 7
    // is at level 0, so the board holds levels 0, 2 and 5.
    QList<LeaderboardEntry> collectors = lbMany(9, 2);
    collectors[1].level = 5;
    collectors[3].level = 5;
    collectors[6].level = 0;
    c->setData({{QStringLiteral("collector"), collectors}, {QStringLiteral("lender"), {lbEntry(QStringLiteral("Bob"), 2, 3)}}},
               QStringLiteral("2024-05-02T11:58:30Z"));
    EXPECT_EQ(c->stalenessLabel()->text(), QStringLiteral("synced_minutes_ago 1"));
    ASSERT_FALSE(c->filterRow()->isHidden());
    // One chip for everybody, then one for each level present above 0, in rising order. Level 0
    // gets none, because "0 and up" would equal the first chip.
    EXPECT_EQ(c->filterChipLabels(), (QStringList{QStringLiteral("filter_all"), QStringLiteral("level_apprenti+"), QStringLiteral("level_gold+")}));
    // Nine entries: ranks 1 to 6, trophies for the first three.
    const QList<QPair<QString, QString>> all = c->shownRows(0);
    // Stops here if the list is short, since the indexes below reach up to 5.
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all[0], qMakePair(QString(), QStringLiteral("Library 1")));
    EXPECT_EQ(all[2].first, QString());
    EXPECT_EQ(all[3], qMakePair(QStringLiteral("#4"), QStringLiteral("Library 4")));
    EXPECT_EQ(all[5].first, QStringLiteral("#6"));
    // Level 5 and up: the remaining entries ranked anew; the lender page has nobody left.
    c->tabs()->setCurrentIndex(2);
    c->tapFilterChip(2);
    EXPECT_EQ(c->minLevel(), 5);
    // Library 4 was "#4" in the full list. Among the two entries left it comes second, so its rank
    // text gives way to a trophy.
    EXPECT_EQ(c->shownRows(0), (QList<QPair<QString, QString>>{{QString(), QStringLiteral("Library 2")}, {QString(), QStringLiteral("Library 4")}}));
    // Bob is at level 2 and drops out. The text differs from the one for a domain without entries,
    // so the user can tell that the filter is the cause.
    EXPECT_EQ(c->emptyText(2), QStringLiteral("leaderboard_empty_filter"));
    // New data keeps the filter and the tab.
    c->setData({{QStringLiteral("collector"), collectors}}, std::nullopt);
    EXPECT_EQ(c->minLevel(), 5);
    EXPECT_EQ(c->tabs()->currentIndex(), 2);
    EXPECT_EQ(c->pages()->currentIndex(), 2);
    // Tapping the chip that is already active takes the filter off again, and all six rows return.
    c->tapFilterChip(2);
    EXPECT_EQ(c->minLevel(), 0);
    EXPECT_EQ(c->shownRows(0).size(), 6);
    // Level 7: its chip reads "platine" and two plus signs.
    c->setData({{QStringLiteral("reader"), {lbEntry(QStringLiteral("Top"), 7, 900), lbEntry(QStringLiteral("Low"), 1, 1)}}}, std::nullopt);
    // Position 2 follows from the chips for everybody and for level 1. value() gives an empty
    // string when the list is too short, so a missing chip fails the comparison instead of reading
    // out of range.
    EXPECT_EQ(c->filterChipLabels().value(2), QStringLiteral("level_platine++"));
}

TEST_F(NetworkLeaderboardCardTest, RefreshShowsItsRingForAWhile) {
    int asked = 0;
    auto c = card([&asked] { ++asked; });
    // No events are processed between this click and the checks below, so they see the card while
    // its ring is still turning.
    c->refreshButton()->click();
    EXPECT_TRUE(c->refreshing());
    EXPECT_TRUE(c->refreshButton()->isHidden());
    // A second request during the ring is dropped, which is why the callback has run once and not
    // twice.
    c->handleRefresh();
    EXPECT_EQ(asked, 1);
    // Spinning runs the event loop, which the ring needs in order to end. After that the button is
    // back and a click reaches the callback again.
    ASSERT_TRUE(test_support::spinUntil([&] { return !c->refreshing(); }, 5s));
    EXPECT_FALSE(c->refreshButton()->isHidden());
    c->refreshButton()->click();
    EXPECT_EQ(asked, 2);
}

TEST_F(NetworkLeaderboardCardTest, Screenshots) {
    TranslationService::loadTranslations();
    const TranslateFn translate = TranslationService::lookupFor([] { return ThemeProvider::LocaleTag("en", "US"); });
    for (const char* theme : {"default", "dark"}) {
        // The theme has to be in place before the window is built, because the style sheet below
        // reads the current colours once, as text.
        applyThemeData(*qApp, buildThemeData(QLatin1String(theme), QColor(0x2196F3)));
        QWidget window;
        window.setObjectName(QStringLiteral("leaderboardWindow"));
        // The selector names this one window, so the background does not spread to the card's own
        // widgets.
        window.setStyleSheet(QStringLiteral("QWidget#leaderboardWindow { background: %1; }").arg(ThemeData::current().scaffoldBackground.name()));
        auto* layout = new QVBoxLayout(&window);
        NetworkLeaderboardCard::Options options;
        options.translate = translate;
        options.now = [] { return QDateTime::fromString(QStringLiteral("2024-05-02T12:00:00Z"), Qt::ISODate); };
        // The window owns the card and deletes it at the end of each round, so the raw pointer
        // needs no delete.
        auto* c = new NetworkLeaderboardCard(std::move(options), &window);
        c->setData({{QStringLiteral("collector"),
                     {lbEntry(QStringLiteral("Médiathèque du quartier Saint-Michel"), 5, 1840), lbEntry(QStringLiteral("Alice"), 3, 960),
                      lbEntry(QStringLiteral("Home"), 2, 412, true), lbEntry(QStringLiteral("Bob"), 2, 300), lbEntry(QStringLiteral("Rita"), 1, 75),
                      lbEntry(QStringLiteral("Carol"), 0, 12), lbEntry(QStringLiteral("Dan"), 0, 4)}},
                    {QStringLiteral("reader"), {lbEntry(QStringLiteral("Alice"), 6, 220)}}},
                   QStringLiteral("2024-05-02T09:00:00Z"));
        layout->addWidget(c);
        layout->addStretch(1);
        window.resize(440, 560);
        window.show();
        const QImage shot = test_support::saveScreenshot(window, QStringLiteral("network_leaderboard_%1").arg(QLatin1String(theme)));
        EXPECT_FALSE(test_support::isBlank(shot));
        window.resize(320, 560);
        // Lets the new width reach the layout before the picture is taken. The long first name is
        // there to show how a row copes with 320 pixels.
        QApplication::processEvents();
        test_support::saveScreenshot(window, QStringLiteral("network_leaderboard_narrow_%1").arg(QLatin1String(theme)));
        // The lender domain has no data here, so this picture shows the empty page.
        c->tabs()->setCurrentIndex(2);
        QApplication::processEvents();
        test_support::saveScreenshot(window, QStringLiteral("network_leaderboard_empty_%1").arg(QLatin1String(theme)));
    }
}

// The host fetches a fresh board, puts the library's own name on its lines, and shows the
// card only while network gamification is on.
TEST(NetworkLeaderboardHost, FetchesAndFollowsTheSwitch) {
    api_test::IsolatedSettings isolated;
    QTemporaryDir dir;
    // The refresh call gets an empty object and every other path gets the board. The self line is
    // called "me" on purpose, so that "Home" on screen can only come from the settings.
    FakeHttpServer server([](const FakeRequest& r) {
        if (r.target == QLatin1String("/api/gamification/refresh-leaderboard")) return FakeReply{200, "{}"};
        return FakeReply{200, R"({"collector":[{"library_name":"Alice","level":3,"current":90,"is_self":false,"peer_id":2},
                                  {"library_name":"me","level":1,"current":40,"is_self":true}],
                                  "last_refreshed":"2024-05-02T11:00:00Z"})"};
    });
    ApiService api(api_test::noToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
    IniPreferencesStore store(dir.filePath(QStringLiteral("prefs.ini")));
    // The name must be stored before loadSettings() reads the preferences. The gamification switch
    // is not written, so the host starts from its default.
    store.setString(QStringLiteral("libraryName"), QStringLiteral("Home"));
    ThemeProvider settings(store);
    settings.loadSettings();
    // The host works with the settings and backends declared above it. Being declared last, it is
    // destroyed first, while they still exist.
    NetworkLeaderboardHost host(backends->games(), settings, lbCounted);
    host.show();
    ASSERT_TRUE(test_support::spinUntil([&] { return host.loaded(); }, 30s));
    EXPECT_TRUE(host.isVisible());
    EXPECT_EQ(host.card()->shownRows(0), (QList<QPair<QString, QString>>{{QString(), QStringLiteral("Alice")},
                                                                          {QString(), QStringLiteral("Home (leaderboard_you)")}}));
    EXPECT_EQ(server.count(QStringLiteral("/api/gamification/refresh-leaderboard")), 1);
    host.card()->handleRefresh();
    // Waits for the second refresh call and also for the host's tasks to end, so no fetch is still
    // under way when the switch changes.
    ASSERT_TRUE(test_support::spinUntil([&] { return server.count(QStringLiteral("/api/gamification/refresh-leaderboard")) == 2 && host.runningTasks() == 0; }, 30s));
    settings.setSwitch(ThemeProvider::Switch::NetworkGamificationEnabled, false);
    EXPECT_FALSE(host.isVisible());
}

}  // namespace
