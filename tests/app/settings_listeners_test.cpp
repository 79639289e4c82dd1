// A settings change says which group of settings it touched, and each listener rebuilds only for
// its own groups: a carousel folding while the list scrolls rebuilds neither the shell nor the
// app bar.

#include <functional>

#include <gtest/gtest.h>

#include <QWidget>

#include "shell_fakes.h"
#include "support/async_test.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/tomekin_app_bar.h"

namespace {

using Setting = ThemeProvider::Setting;

// One row of the table below. name becomes the suffix of the test's name, touched is the exact set
// of groups that the one changed signal has to carry, and the two flags say which of the two
// listeners must rebuild.
struct Change {
    const char* name;
    std::function<void(ThemeProvider&)> apply;
    ThemeProvider::Settings touched;
    bool shellRebuilds;
    bool appBarRebuilds;
};

// Each call has to raise exactly one signal, so a new row needs a value that differs from the one
// a new shell_fakes::Settings starts with.
const Change kChanges[] = {
    {"carousel collapsed", [](ThemeProvider& s) { s.setCarouselCollapsedOwnLib(true); }, Setting::ViewState, false, false},
    {"books slot segment", [](ThemeProvider& s) { s.setBooksSlotShowsDiscovery(true); }, Setting::ViewState, false, false},
    {"lending switch", [](ThemeProvider& s) { s.setCanLendBooks(false); }, Setting::Modules, true, false},
    {"bottom bar", [](ThemeProvider& s) { s.setBottomNavEnabled(false); }, Setting::Display, true, false},
    {"notifications", [](ThemeProvider& s) { s.setNotificationsEnabled(false); }, Setting::Notifications, false, true},
    {"library name", [](ThemeProvider& s) { s.setLibraryName(QStringLiteral("Owl House")); },
     Setting::Identity, false, true},
    {"theme style", [](ThemeProvider& s) { s.setThemeStyle(QStringLiteral("dark")); }, Setting::Appearance, true, true},
    {"language", [](ThemeProvider& s) { s.setLocale(language_constants::LocaleTag("fr")); }, Setting::Language, true, true},
    {"bookshop list", [](ThemeProvider& s) { s.addMyBookshop(QStringLiteral("shop-1")); }, Setting::Lists, false, false},
    {"peer covers", [](ThemeProvider& s) { s.setPeerCoverDisplayEnabled(false); }, Setting::Network, false, false},
};

class SettingsListenersTest : public ::testing::TestWithParam<Change> {
protected:
    // Declared first and so destroyed last: the window, with an app bar it may still own, goes
    // before the settings and the navigator.
    shell_fakes::Settings settings;
    shell_fakes::FakeNavigator navigator;
    QWidget window;
    int shellTexts = 0;
    int appBarTexts = 0;
};

TEST_P(SettingsListenersTest, AChangeReachesOnlyTheListenersOfItsGroup) {
    const Change& change = GetParam();
    // Each rebuild looks its texts up again, so the lookups count the rebuilds.
    ScaffoldWithNav shell(*settings, navigator, [this](const QString& key) {
        ++shellTexts;
        return key;
    });
    AppBarServices services;
    services.settings = settings.provider.get();
    services.navigator = &navigator;
    services.translate = [this](const QString& key) {
        ++appBarTexts;
        return key;
    };
    // The window owns the bar, so a failed ASSERT that returns early still frees it; the normal
    // path deletes it at the end.
    auto* bar = new TomekinAppBar(std::move(services), {.title = QStringLiteral("Library")}, &window);
    // Both widgets must look up texts while they are built. Otherwise a count of zero after the
    // change would prove nothing.
    ASSERT_GT(shellTexts, 0);
    ASSERT_GT(appBarTexts, 0);
    // Drops the lookups made during construction, so that what is counted from here on comes from
    // the change.
    shellTexts = appBarTexts = 0;

    QList<ThemeProvider::Settings> emitted;
    // Declared after emitted, so it is destroyed first and takes the connection with it before the
    // list the lambda refers to is gone.
    QObject context;
    QObject::connect(settings.provider.get(), &ThemeProvider::changed, &context,
                     [&emitted](ThemeProvider::Settings what) { emitted.append(what); });
    change.apply(*settings);

    // Compares the whole list: no signal, a second signal or one extra group in the set fails the
    // row.
    EXPECT_EQ(emitted, QList<ThemeProvider::Settings>{change.touched});
    // One rebuild may look up many texts, so the test asks whether there were lookups and not how
    // many.
    EXPECT_EQ(shellTexts > 0, change.shellRebuilds);
    EXPECT_EQ(appBarTexts > 0, change.appBarRebuilds);
    delete bar;
}

INSTANTIATE_TEST_SUITE_P(Changes, SettingsListenersTest, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // GoogleTest accepts letters, digits and underscores in a
                                 // parameter name, so "carousel collapsed" becomes
                                 // "carousel_collapsed".
                                 if (c == ' ') c = '_';
                             }
                             return name;
                         });

TEST(SettingsChanges, TheMemoryOnlyFlagsNotifyOnlyWhenTheyChange) {
    shell_fakes::Settings settings;
    int changes = 0;
    QObject context;
    QObject::connect(settings.provider.get(), &ThemeProvider::changed, &context, [&changes] { ++changes; });
    // Even i sets true and odd i sets false, so each of the 20 calls flips the flag; the last, i =
    // 19, leaves it false.
    for (int i = 0; i < 20; ++i) settings->setCarouselCollapsedOwnLib(i % 2 == 0);
    // Repeats the value already set, so the count has to stay at 20.
    settings->setCarouselCollapsedOwnLib(false);
    EXPECT_EQ(changes, 20);
}

TEST(SettingsChanges, LoadingAndResettingTouchEveryGroup) {
    shell_fakes::Settings settings;
    QList<ThemeProvider::Settings> emitted;
    QObject context;
    QObject::connect(settings.provider.get(), &ThemeProvider::changed, &context,
                     [&emitted](ThemeProvider::Settings what) { emitted.append(what); });
    // Nothing runs the event loop before the check, so both calls must have raised their signal by
    // the time they return.
    settings->loadSettings();
    settings->resetSetup();
    EXPECT_EQ(emitted, (QList<ThemeProvider::Settings>{ThemeProvider::allSettings(), ThemeProvider::allSettings()}));
}

}  // namespace
