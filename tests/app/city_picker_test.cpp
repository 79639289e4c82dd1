// The city picker, the location label and the same-city banner as the user meets them, over a
// city repository fed by a real shelvio-hub.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "city_test_support.h"
#include "state/city_repository.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/controls/city_picker_sheet.h"
#include "widgets/controls/hub_location_label.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/same_city_banner.h"

namespace {

using city_test::CityHub;
using city_test::cityFileOf;
using city_test::cityJson;
using city_test::gzip;
using test_support::spinUntil;

// Builds 34 entries: four named cities, then thirty villages with ids 1001 to 1030. The count has
// to exceed the picker's limit of twenty, and Lyon has to stay first because the tests check the
// front of the list. Lyon, Saint-Étienne and Paris use the eight-field form, while Marseille and
// the villages use the five-field form.
QJsonArray frenchCities() {
    QJsonArray entries{
        QJsonArray{69123, "Lyon", "84", "Auvergne-Rhône-Alpes", "69", "Rhône", 45.76, 4.83},
        QJsonArray{42218, "Saint-Étienne", "84", "Auvergne-Rhône-Alpes", "42", "Loire", 45.43, 4.39},
        QJsonArray{75056, "Paris", "11", "Île-de-France", "", "", 48.85, 2.35},
        QJsonArray{13055, "Marseille", "93", 43.3, 5.37},
    };
    for (int i = 1; i <= 30; ++i) entries.append(QJsonArray{1000 + i, QStringLiteral("Village %1").arg(i), "24", 0.0, 0.0});
    return entries;
}

class CityViewsTest : public ::testing::Test {
protected:
    // Only FR is published, so any other country is missing on the hub until a test publishes it.
    // If the hub did not start, the fatal assertion ends the setup and the test body does not run.
    void SetUp() override {
        ASSERT_TRUE(hub.started());
        hub.publish(QStringLiteral("FR"), gzip(cityJson(frenchCities())));
        const QString base = hub.url();
        const QString dir = cache.path();
        // The repository receives its hub address and cache directory as callables. Both lambdas
        // capture their string by value, so they stay valid after SetUp returns.
        repo = std::make_unique<CityRepository>(std::make_unique<HubCityDataSource>([base] { return base; }),
                                                [dir] { return dir; });
    }
    // CityViewsLook inherits this, and its test applies a theme to the whole application. Without
    // the reset that theme would carry over into later tests.
    void TearDown() override { shell_fakes::restoreAppearance(); }

    CityHub hub;
    QTemporaryDir cache;
    // Declared last and therefore destroyed first, while the hub and the cache directory it works
    // with still exist.
    std::unique_ptr<CityRepository> repo;
};

TEST_F(CityViewsTest, ThePickerListsTheFirstTwentyThenSearchesOnceAfterTheLastKey) {
    CityPickerSheet sheet(QStringLiteral("fr"), test_support::english(), *repo);
    sheet.resize(420, 600);
    sheet.show();
    // Checked before the first spinUntil, so the sheet must already show its loading state when it
    // appears.
    EXPECT_EQ(sheet.body(), CityPickerSheet::Body::Loading);
    ASSERT_TRUE(spinUntil([&] { return sheet.results().size() == 20; }));
    EXPECT_EQ(sheet.body(), CityPickerSheet::Body::Results);
    EXPECT_EQ(sheet.results().front().name, "Lyon");
    // The opening list counts as a search itself, so the typed query below is number two.
    EXPECT_EQ(sheet.searchesStarted(), 1);

    QTest::keyClicks(sheet.searchField(), QStringLiteral("etien"));  // five letters well within 150 ms
    // Still one straight after the five keys: typing alone starts nothing until the delay has
    // passed.
    EXPECT_EQ(sheet.searchesStarted(), 1);
    ASSERT_TRUE(spinUntil([&] { return sheet.results().size() == 1; }));
    EXPECT_EQ(sheet.searchesStarted(), 2);
    // The query "etien" has no accent and the match sits inside the name, so this covers folding
    // and inner matches through the real search field.
    EXPECT_EQ(sheet.results().front().name, QString::fromUtf8("Saint-Étienne"));

    // These keys are appended to the text already there, so the query becomes "etienzzz".
    QTest::keyClicks(sheet.searchField(), QStringLiteral("zzz"));
    ASSERT_TRUE(spinUntil([&] { return sheet.body() == CityPickerSheet::Body::NoMatch; }));
    EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("cityMessage"))->text().contains(QStringLiteral("No city")));

    sheet.searchField()->clear();
    ASSERT_TRUE(spinUntil([&] { return sheet.results().size() == 20; }));
    // The opening list, both typed queries and the cleared field were all served from one
    // download.
    EXPECT_EQ(hub.requestsFor(QStringLiteral("FR")), 1);
}

TEST_F(CityViewsTest, TheKeyboardPicksACityAndEscapeYieldsNone) {
    QWidget window;
    window.resize(720, 640);
    window.show();
    // The outer optional tells whether the callback ran, the inner one whether a city was picked.
    // Both levels are needed to tell a dismissed sheet, which answers with nullopt, from a sheet
    // that never answered.
    std::optional<std::optional<CityRecord>> answer;
    CityPickerSheet* sheet = CityPickerSheet::open(&window, QStringLiteral("FR"), test_support::english(),
                                                   [&](std::optional<CityRecord> r) { answer = r; }, repo.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(window.focusWidget(), sheet->searchField());
    ASSERT_TRUE(spinUntil([&] { return !sheet->results().isEmpty(); }));
    QTest::keyClicks(sheet->searchField(), QStringLiteral("paris"));
    ASSERT_TRUE(spinUntil([&] { return sheet->results().size() == 1; }));
    // Down in the search field hands the focus to the list, and Return there picks the only row
    // left. The answer is asserted without spinning, so the callback has to run while the key is
    // handled.
    QTest::keyClick(sheet->searchField(), Qt::Key_Down);
    EXPECT_EQ(window.focusWidget(), sheet->list());
    QTest::keyClick(sheet->list(), Qt::Key_Return);
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ((*answer)->id, 75056);
    // Paris has empty sub-region fields, so the subtitle falls back to the region name and code.
    EXPECT_EQ((*answer)->subtitle(), QString::fromUtf8("Île-de-France (11)"));

    // Clears the Paris answer, which would otherwise satisfy the has_value check after Escape.
    answer.reset();
    CityPickerSheet* again = CityPickerSheet::open(&window, QStringLiteral("FR"), test_support::english(),
                                                   [&](std::optional<CityRecord> r) { answer = r; }, repo.get());
    ASSERT_NE(again, nullptr);
    ModalBottomSheet* layer = ModalBottomSheet::openOn(&window);
    ASSERT_NE(layer, nullptr);
    // Escape goes to the layer on the window, not to the picker, and the picker's callback must
    // still run, with an empty inner optional.
    QTest::keyClick(layer, Qt::Key_Escape);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
}

// NL is not published at first, so the opening load fails. The file then appears on the hub while
// the sheet is open: the typed search does find Delft, yet the body must not change from
// Unavailable.
TEST_F(CityViewsTest, AnUnavailableCountryStaysUnavailableWhileTheSheetIsOpen) {
    CityPickerSheet sheet(QStringLiteral("NL"), test_support::english(), *repo);
    sheet.show();
    ASSERT_TRUE(spinUntil([&] { return sheet.body() != CityPickerSheet::Body::Loading; }));
    EXPECT_EQ(sheet.body(), CityPickerSheet::Body::Unavailable);
    EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("cityMessage"))->text().contains(QStringLiteral("not available")));
    hub.publish(QStringLiteral("NL"), gzip(cityFileOf({city_test::shortCity(3, QStringLiteral("Delft"))})));
    QTest::keyClicks(sheet.searchField(), QStringLiteral("de"));
    // The count reaches one only now, so the failed opening load did not count as a search.
    ASSERT_TRUE(spinUntil([&] { return sheet.searchesStarted() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return sheet.results().size() == 1; }));
    EXPECT_EQ(sheet.body(), CityPickerSheet::Body::Unavailable);
}

// A lookup needs both a non-empty country and a city id. With only the country the label shows the
// code, and without a country it stays empty whatever the id. Id 1 is not in the FR file and NL is
// not on the hub, so both of those lookups run, find nothing and leave the bare country code.
TEST_F(CityViewsTest, TheLocationLabelShowsTheCountryAndTheCityOnceFound) {
    const struct {
        std::optional<QString> country;
        std::optional<qint64> cityId;
        const char* shown;
        bool looksUp;
    } cases[] = {
        {QStringLiteral("FR"), std::nullopt, "FR", false},
        {QString(), 69123, "", false},
        {std::nullopt, 69123, "", false},
        {QStringLiteral("FR"), 1, "FR", true},
        {QStringLiteral("FR"), 69123, "FR · Lyon", true},
        {QStringLiteral("NL"), 3, "NL", true},
    };
    for (const auto& c : cases) {
        HubLocationLabel label(c.country, c.cityId, nullptr, repo.get());
        // Read right after construction, so the constructor itself must have started the lookup.
        EXPECT_EQ(label.lookupsStarted(), c.looksUp ? 1 : 0) << c.shown;
        ASSERT_TRUE(spinUntil([&] { return !label.lookingUp(); })) << c.shown;
        EXPECT_EQ(label.fullText(), QString::fromUtf8(c.shown));
        if (!c.country || c.country->isEmpty()) {
            // A label without a country asks for no room in its layout.
            EXPECT_EQ(label.sizeHint(), QSize(0, 0));
        }
    }
    // The same place again looks nothing up; a new one does.
    HubLocationLabel label(QStringLiteral("FR"), 69123, nullptr, repo.get());
    ASSERT_TRUE(spinUntil([&] { return !label.lookingUp(); }));
    label.setLocation(QStringLiteral("FR"), 69123);
    EXPECT_EQ(label.lookupsStarted(), 1);
    label.setLocation(QStringLiteral("FR"), 42218);
    EXPECT_EQ(label.lookupsStarted(), 2);
    ASSERT_TRUE(spinUntil([&] { return !label.lookingUp(); }));
    EXPECT_EQ(label.fullText(), QString::fromUtf8("FR · Saint-Étienne"));
}

// A count of 1 takes the singular key. Zero, a missing count and 4 take the general one, with the
// missing count written as "0". When the flag is set the "more than" key wins, so {10, true} reads
// as more than 10.
TEST(SameCityBannerText, PicksItsKeyByCount) {
    const TranslateFn english = test_support::english();
    const struct {
        SameCityFacts facts;
        const char* key;
        const char* number;
    } cases[] = {
        {{1, false, "FR", 7}, "directory_same_city_banner_one", "1"},
        {{0, false, "FR", 7}, "directory_same_city_banner_other", "0"},
        {{std::nullopt, false, std::nullopt, std::nullopt}, "directory_same_city_banner_other", "0"},
        {{4, false, "FR", 7}, "directory_same_city_banner_other", "4"},
        {{10, true, "FR", 7}, "directory_same_city_banner_more_than", "10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_city_banner::textKey(c.facts), c.key);
        const QString text = same_city_banner::text(c.facts, english);
        // A leftover "%d" would mean the count was never put into the translated text.
        EXPECT_FALSE(text.contains(QStringLiteral("%d"))) << c.key;
        EXPECT_TRUE(text.contains(QLatin1String(c.number))) << text.toStdString();
    }
}

TEST(SameCityBannerText, ViewFiltersOnTheUsersCityOnlyWhenThereIsOne) {
    std::vector<std::pair<std::optional<QString>, qint64>> calls;
    SameCityBanner banner(test_support::english(), [&](std::optional<QString> country, qint64 city) {
        calls.emplace_back(country, city);
    });
    banner.setFacts({3, false, QStringLiteral("FR"), 69123});
    EXPECT_EQ(banner.accessibleName(), banner.text());
    EXPECT_FALSE(banner.viewButton()->toolTip().isEmpty());
    banner.viewButton()->click();
    // Same count and country but no city id: this second click must not reach the callback, so one
    // recorded call remains.
    banner.setFacts({3, false, QStringLiteral("FR"), std::nullopt});
    banner.viewButton()->click();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, "FR");
    EXPECT_EQ(calls[0].second, 69123);
}

class CityViewsLook : public CityViewsTest, public ::testing::WithParamInterface<std::tuple<const char*, int>> {};

// The theme is applied before any widget is built. Only the picker's image is checked for being
// blank; the banner's is just saved.
TEST_P(CityViewsLook, ThePickerAndTheBannerDraw) {
    const auto [themeName, width] = GetParam();
    applyThemeData(*qApp, buildThemeData(QString::fromLatin1(themeName), QColor(0x2196F3)));
    const QString suffix = QStringLiteral("%1_%2").arg(QLatin1String(themeName)).arg(width);
    QWidget window;
    window.resize(width, 700);
    window.show();
    CityPickerSheet* sheet = CityPickerSheet::open(&window, QStringLiteral("FR"), test_support::english(), {}, repo.get());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return sheet->results().size() == 20; }));
    const QImage shot = test_support::saveScreenshot(window, QStringLiteral("city_picker_") + suffix);
    EXPECT_FALSE(test_support::isBlank(shot));
    // The sheet may take three quarters of the 700 pixel window, which is 525, plus one pixel of
    // tolerance.
    EXPECT_LE(sheet->height(), 700 * 3 / 4 + 1);

    QWidget host;
    host.resize(width, 120);
    auto* column = new QVBoxLayout(&host);
    auto* banner = new SameCityBanner(test_support::english(), {}, &host);
    banner->setFacts({10, true, QStringLiteral("FR"), 69123});
    column->addWidget(banner);
    auto* label = new HubLocationLabel(QStringLiteral("FR"), 42218, &host, repo.get());
    column->addWidget(label);
    host.show();
    // Waits for the lookup so that the picture shows the city name and not just the country code.
    ASSERT_TRUE(spinUntil([&] { return !label->lookingUp(); }));
    test_support::saveScreenshot(host, QStringLiteral("same_city_banner_") + suffix);
}

// Two themes times two widths give four runs, each with its own screenshot suffix, such as
// "dark_360".
INSTANTIATE_TEST_SUITE_P(ThemesAndWidths, CityViewsLook,
                         ::testing::Combine(::testing::Values("default", "dark"), ::testing::Values(720, 360)));

}  // namespace
