// The window's title names the screen shown, inside the navigation shell and in a full window:
// the route's title in the interface's language, or the screen's own when it names itself.

#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QTemporaryDir>

#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "state/ui_text.h"
#include "root/main_window.h"
#include "services/translation_service.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "widgets/shell/scaffold_with_nav.h"

namespace {

// The returned builder keeps its own copy of the title, because it runs long after this call has
// returned. An empty `ownTitle` leaves the widget's window title unset, so any name in the window
// must then come from the route.
RouteBuilder plainScreen(const QString& ownTitle = {}) {
    return [ownTitle](const RouteMatch&) -> QWidget* {
        auto* screen = new QWidget;
        if (!ownTitle.isEmpty()) screen->setWindowTitle(ownTitle);
        return screen;
    };
}

TEST(WindowTitle, NamesTheScreenShown) {
    TranslationService::loadTranslations();
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath(QStringLiteral("prefs.ini")));
    shell_fakes::Settings settings;
    shell_fakes::FakeNavigator navigator;
    RouteTable table;
    table.add({.pattern = QStringLiteral("/feedback"), .title = QStringLiteral("feedback_title"), .builder = plainScreen()});
    table.add({.pattern = QStringLiteral("/notifications"), .title = QStringLiteral("notifications_title"), .builder = plainScreen()});
    table.add({.pattern = QStringLiteral("/settings"), .title = QStringLiteral("nav_settings"), .builder = plainScreen()});
    table.add({.pattern = QStringLiteral("/books"), .title = QStringLiteral("library"), .builder = plainScreen(QStringLiteral("Shelf A"))});
    table.add({.pattern = QStringLiteral("/login"), .inShell = false, .title = QStringLiteral("Log in"), .builder = plainScreen()});
    table.add({.pattern = QStringLiteral("/blank"), .builder = plainScreen()});
    // The table is moved into the router, so every route has to be added before this line.
    Router router(std::move(table));
    // The factory holds `settings` and `navigator` by reference and runs during navigation. Both
    // are declared before the router and so outlive it.
    router.setShellFactory([&](QWidget* child, const QString&) -> QWidget* {
        auto* shell = new ScaffoldWithNav(*settings, navigator, shell_fakes::englishLookup());
        shell->setChild(child);
        return shell;
    });
    // One window serves every row, so its title has to follow each navigation and not just the
    // first.
    MainWindow window(router.view(), nullptr, &store);
    const struct {
        const char* language;
        const char* location;
        const char* title;
    } cases[] = {
        {"en", "/feedback", "Feedback — Shelvio"},
        {"en", "/notifications", "Notifications — Shelvio"},
        {"en", "/settings", "Settings — Shelvio"},
        {"fr", "/settings", "Paramètres — Shelvio"},
        {"fr", "/feedback", "Votre avis — Shelvio"},
        {"en", "/books", "Shelf A — Shelvio"},  // the screen's own name
        {"en", "/login", "Log in — Shelvio"},   // a full-window page
        {"en", "/blank", "Shelvio"},            // nothing to name it by
    };
    // The language is set before navigating. The two /settings rows in a row change only the
    // language, so "Settings" must become "Paramètres" although the location stays the same.
    for (const auto& c : cases) {
        ui_text::setLanguage(QString::fromLatin1(c.language));
        // The title is read only once the navigation has finished.
        test_support::waitFor(router.navigate(QString::fromLatin1(c.location)));
        EXPECT_EQ(window.windowTitle(), QString::fromUtf8(c.title)) << c.language << " " << c.location;
    }
    // The language is shared by the whole process, so English is put back for the tests that run
    // after this one.
    ui_text::setLanguage(QStringLiteral("en"));
}

}  // namespace
