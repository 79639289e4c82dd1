// Renders the shell offscreen in each theme and layout to PNG files under the build folder, so a
// reviewer can look at them; each picture must have the window's size and show something.

#include <gtest/gtest.h>

#include <QApplication>
#include <QToolButton>
#include <QVBoxLayout>

#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/theme_registry.h"
#include "theme/theme_data.h"
#include "models/avatar_config.h"
#include "widgets/shell/notification_popover.h"
#include "widgets/messages/premium_empty_state.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/messages/shimmer_loading.h"
#include "widgets/shell/tomekin_app_bar.h"

using shell_fakes::FakeNavigator;
using shell_fakes::FakeNotifications;

namespace {

// The widgets built here receive pointers and references to the fixture's settings, navigator and
// notifications, so they have to be destroyed within the test body. The tests keep their windows
// on the stack, which does that.
class ShellScreenshots : public ::testing::Test {
protected:
    // prepare() changes the look of the whole application, so it has to be put back or later tests
    // in the same process would run in the last theme.
    void TearDown() override { shell_fakes::restoreAppearance(); }

    AppBarServices services() {
        AppBarServices s;
        s.settings = settings.provider.get();
        s.navigator = &navigator;
        s.translate = shell_fakes::englishLookup();
        s.notifications = &notifications;
        // The fixed clock keeps ages relative to now the same on each run.
        s.now = [] { return QDateTime::fromString("2026-03-05T12:00:00", Qt::ISODate); };
        // Answers within the call with a null pixmap, so a picture never depends on an image that
        // is still loading.
        s.loadImage = [](const QString&, QObject*, std::function<void(const QPixmap&)> done) { done(QPixmap()); };
        return s;
    }

    // A library page: the app bar over an empty state.
    QWidget* libraryPage(QWidget* leading = nullptr) {
        // The page has no parent yet; whoever calls this hands it to a shell or a layout, which
        // then takes it over.
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(new TomekinAppBar(services(), {.title = "My Library", .leading = leading}, page));
        // The stretch of 1 set on this widget gives it the height the app bar leaves.
        layout->addWidget(new PremiumEmptyState({"Your shelves are empty", "Scan an ISBN or add a book by hand to start your catalogue.",
                                                 "auto_stories", QString("Add a book"), [] {}},
                                                page),
                          1);
        return page;
    }

    // Call this before building the widgets, so that they are created under the theme and with the
    // path already set. The style is stored before the banner colour is read, since the colour is
    // taken from the same settings.
    void prepare(const QString& theme, const QString& location) {
        settings->setThemeStyle(theme);
        settings->setLibraryName("Maison des Livres");
        applyThemeData(*qApp, buildThemeData(theme, settings->bannerColor()));
        navigator.current = location;
        notifications.unread = 3;
        // Measured from the fixed clock the four entries are five minutes, three hours, about two
        // days and about thirteen days old, and the two oldest are read. One list thus shows short
        // and long ages, with and without a detail.
        notifications.list = {
            note(1, "connection_request", "Rue des Livres", {}, {}, "2026-03-05T11:55:00"),
            note(2, "borrow_request", "The Left Hand of Darkness", "Marc", {}, "2026-03-05T09:00:00"),
            note(3, "wishlist_match", "Summer reads", "4", "import", "2026-03-03T09:00:00", true),
            note(4, "book_returned", "Dune", "Ana", {}, "2026-02-20T09:00:00", true),
        };
    }

    // Builds one entry with fixed times. A read entry gets a read time that lies after the
    // creation time of both read entries above.
    static PopoverNotification note(qint64 id, const char* type, const char* subject, std::optional<QString> detail,
                                    std::optional<QString> source, const char* created, bool read = false) {
        PopoverNotification n{id, type, subject, std::move(detail), std::move(source), std::nullopt, created};
        if (read) n.readAt = "2026-03-05T10:00:00";
        return n;
    }

    // The size check catches a cropped or unlaid window, and the blank check a picture of the
    // right size on which nothing was painted. Both are EXPECTs, so the remaining themes are still
    // rendered after a failure.
    void check(QWidget& window, const QString& name) {
        const QImage image = test_support::saveScreenshot(window, name);
        EXPECT_EQ(image.size(), window.size()) << name.toStdString();
        EXPECT_FALSE(test_support::isBlank(image)) << name.toStdString();
    }

    shell_fakes::Settings settings;
    FakeNavigator navigator;
    FakeNotifications notifications;
};

TEST_F(ShellScreenshots, RailInEachTheme) {
    for (const char* theme : {"default", "minimal", "dark"}) {
        prepare(theme, "/books");
        ScaffoldWithNav shell(*settings, navigator, shell_fakes::englishLookup());
        shell.resize(1100, 720);
        shell.setChild(libraryPage());
        shell.setPendingRequestCount(2);
        shell.show();
        shell.refresh();
        // Stops before saving, so a picture of another layout is never stored under the rail's
        // name.
        ASSERT_EQ(shell.layoutKind(), nav_shell::Layout::Rail);
        check(shell, QStringLiteral("shell_rail_%1").arg(theme));
    }
}

TEST_F(ShellScreenshots, BottomBarAndMoreSheet) {
    for (const char* theme : {"default", "dark"}) {
        // Settings lies behind the More button in the bottom bar, so the pictures show More
        // highlighted.
        prepare(theme, "/settings");
        ScaffoldWithNav shell(*settings, navigator, shell_fakes::englishLookup());
        shell.resize(420, 820);
        shell.setChild(libraryPage());
        shell.show();
        shell.refresh();
        ASSERT_EQ(shell.layoutKind(), nav_shell::Layout::BottomBar);
        check(shell, QStringLiteral("shell_bottom_%1").arg(theme));
        // The sheet opens on the same shell, so the second picture shows it over the page of the
        // first.
        shell.openMoreSheet();
        check(shell, QStringLiteral("shell_more_sheet_%1").arg(theme));
    }
}

TEST_F(ShellScreenshots, DrawerAndPopover) {
    prepare("default", "/books");
    // At a width of 480 this setting is what turns the bottom bar into a drawer, and without a
    // drawer the menu button below would be null.
    settings->setBottomNavEnabled(false);
    ScaffoldWithNav shell(*settings, navigator, shell_fakes::englishLookup());
    shell.resize(480, 820);
    shell.show();
    shell.refresh();
    // The button depends on the shell's layout, so the shell is sized and shown first. The page
    // that carries the button is set afterwards, the other way round from the tests above.
    QToolButton* menu = buildDrawerLeading(&shell, *settings, shell_fakes::englishLookup());
    ASSERT_NE(menu, nullptr);
    shell.setChild(libraryPage(menu));
    shell.openDrawer();
    check(shell, "shell_drawer_default");

    for (const char* theme : {"minimal", "dark"}) {
        prepare(theme, "/books");
        QWidget window;
        window.resize(1000, 640);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(libraryPage());
        window.show();
        // Receives the same fixed time as the app bar's services, so the ages in the list do not
        // depend on when the test runs.
        showNotificationPopover(&window, notifications, navigator, theme, shell_fakes::englishLookup(),
                                [] { return QDateTime::fromString("2026-03-05T12:00:00", Qt::ISODate); });
        check(window, QStringLiteral("notification_popover_%1").arg(theme));
    }
}

TEST_F(ShellScreenshots, Skeletons) {
    prepare("default", "/network");
    QWidget window;
    window.resize(900, 700);
    window.setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(&window);
    auto* left = new QVBoxLayout;
    // The widgets are created without a parent; the layouts hand them to the window, which deletes
    // them at the end of the test.
    left->addWidget(new SearchLoadingSkeleton(3));
    left->addWidget(new NetworkLoadingSkeleton(4), 1);
    layout->addLayout(left, 1);
    layout->addWidget(new BookshelfSkeleton(12, "Loading Rue des Livres…"), 1);
    window.show();
    check(window, "skeletons_default");
}

}  // namespace

namespace {

TEST_F(ShellScreenshots, AppBarAtSeveralWidths) {
    prepare("default", "/books/1");
    navigator.poppable = true;
    settings->setAvatarConfig(AvatarConfig("tomekin", "t").withTomekin(std::nullopt, "fbbf24", std::nullopt).toJson());
    QWidget window;
    // Room for the four bars below one another, 64 for each: 256 in all.
    window.resize(700, 4 * 64);
    window.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Fixed widths inside one window stand in for four screen widths, so a single picture shows
    // how the title and the buttons share the space. Only the widest bar asks for the scan and
    // search buttons.
    for (const auto& [width, title] : {std::pair{700, "Statistics"}, std::pair{480, "A rather long screen title here"},
                                       std::pair{360, "Collection details"}, std::pair{300, "Loans"}}) {
        auto* bar = new TomekinAppBar(services(), {.title = title, .showScanAndSearch = width == 700}, &window);
        bar->setFixedWidth(width);
        // Aligning the bars to the left lets them start at one edge, which makes their widths easy
        // to compare.
        layout->addWidget(bar, 0, Qt::AlignLeft);
    }
    window.show();
    check(window, "app_bar_widths_default");
}

}  // namespace

#include "widgets/messages/app_snack_bar.h"

namespace {

TEST_F(ShellScreenshots, SnackBarsAboveTheBottomBar) {
    for (const char* theme : {"default", "minimal", "dark"}) {
        prepare(theme, "/books");
        ScaffoldWithNav shell(*settings, navigator, shell_fakes::englishLookup());
        shell.resize(420, 720);
        shell.setChild(libraryPage());
        shell.show();
        shell.refresh();
        AppSnackBar::success(&shell, "“Dune” was added to your library", {SnackBarAction{"Undo", [] {}}});
        // Gives the snack bar a turn of the event loop to be laid out and painted before the
        // picture is taken.
        QApplication::processEvents();
        check(shell, QStringLiteral("snack_bar_success_%1").arg(theme));
        AppSnackBar::error(&shell, "The catalogue of Rue des Livres could not be reached. Try again later.");
        QApplication::processEvents();
        check(shell, QStringLiteral("snack_bar_error_%1").arg(theme));
    }
}

}  // namespace
