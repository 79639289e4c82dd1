/*
 * Tests script these fakes through public fields before acting, then read what the fakes recorded
 * once the shell has run. No fake checks its input or reports an error, so every expectation stays
 * in the test. The coroutine methods finish without suspending, which means their records are
 * complete as soon as the call returns. Settings wires a real provider to a real store, and
 * englishLookup() turns the text table into the translate function that the shell takes. click()
 * and pressKey() send their events synchronously, so a handler has run by the time they return.
 */
#pragma once

// Stand-ins for the shell's collaborators in tests: a navigator that records moves and answers
// pushes from a script, a notification holder over a plain list, a settings store on a temporary
// file, and the English texts of the shell's keys.

#include <deque>
#include <memory>

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <optional>
#include <QTemporaryDir>
#include <QWidget>
#include <QVariant>

#include "platform/preferences_store.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "state/theme_provider.h"
#include "utils/translation_lookup.h"
#include "widgets/shell/notification_source.h"
#include "widgets/shell/shell_navigator.h"

namespace shell_fakes {

// Only go() moves `current`, so location() follows a go but stays put after a push or a pop. A
// test that needs the location to change after those sets the field itself.
class FakeNavigator final : public ShellNavigator {
public:
    QString current = QStringLiteral("/books");
    bool poppable = false;
    QStringList goes;
    QStringList pushes;
    // Filled together with `pushes`: the extra at index i belongs to the location at index i.
    QList<QVariant> pushExtras;
    int pops = 0;
    // Answers of the next pushes, in order; an invalid QVariant once they run out.
    std::deque<QVariant> answers;

    QString location() const override { return current; }
    void go(const QString& location) override {
        goes.append(location);
        current = location;
    }
    QCoro::Task<QVariant> push(const QString& location, const QVariant& extra) override {
        pushes.append(location);
        pushExtras.append(extra);
        QVariant answer;
        // With one answer queued, the first push returns it and the second returns an invalid
        // QVariant. Nothing suspends before the end, so the reference parameters are still valid
        // when they are copied.
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        co_return answer;
    }
    bool canPop() const override { return poppable; }
    // The result is dropped and `poppable` keeps its value, so canPop() answers the same after any
    // number of pops.
    void pop(const QVariant&) override { ++pops; }
};

// The fields are independent: `unread` is not counted from `list`, and loading does not touch
// `loading`. markRead() only records the id. markAllRead() is the one call that changes the state
// and emits changed().
class FakeNotifications final : public NotificationSource {
public:
    QList<PopoverNotification> list;
    int unread = 0;
    bool loading = false;
    int loads = 0;
    QList<qint64> markedRead;
    int markAllCalls = 0;

    QList<PopoverNotification> notifications() const override { return list; }
    int unreadCount() const override { return unread; }
    bool isLoading() const override { return loading; }
    QCoro::Task<> loadNotifications() override {
        ++loads;
        co_return;
    }
    QCoro::Task<> markRead(qint64 id) override {
        markedRead.append(id);
        co_return;
    }
    QCoro::Task<> markAllRead() override {
        ++markAllCalls;
        // Cleared before the signal, so a directly connected listener that asks unreadCount()
        // already gets 0.
        unread = 0;
        emit changed();
        co_return;
    }
};

// A loaded settings store over a fresh temporary file.
struct Settings {
    // The order of the members matters. The store needs the directory's path and the provider
    // needs the store, and destruction runs in reverse, so the provider goes first and the
    // directory last.
    QTemporaryDir dir;
    std::unique_ptr<IniPreferencesStore> store = std::make_unique<IniPreferencesStore>(dir.filePath("prefs.ini"));
    std::unique_ptr<ThemeProvider> provider = [this] {
        auto p = std::make_unique<ThemeProvider>(*store);
        // The locale is fixed to en-US before loadSettings() runs, so loading does not start from
        // the locale of the machine.
        p->setPlatformLocale(language_constants::LocaleTag("en", "US"));
        p->loadSettings();
        return p;
    }();
    ThemeProvider& operator*() { return *provider; }
    ThemeProvider* operator->() { return provider.get(); }
};

// The English texts of the shell's keys (the key itself for any other).
inline const QHash<QString, QString>& english() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QHash<QString, QString> table = {
        {"navigation", "Navigation"},
        {"app_subtitle", "Your home library"},
        {"tooltip_open_menu", "Open menu"},
        {"back", "Back"},
        {"go_to_library", "Go to library"},
        {"edit_library_name", "Edit library name"},
        {"quick_actions_title", "Quick actions"},
        {"notifications_title", "Notifications"},
        {"scan_isbn", "Scan ISBN"},
        {"search_online", "Search online"},
        {"nav_profile", "Profile"},
        {"rename_library_title", "Rename library"},
        {"rename_library_hint", "Library name"},
        {"cancel", "Cancel"},
        {"save", "Save"},
        {"notifications_mark_all_read", "Mark all read"},
        {"notifications_empty", "No notifications yet"},
        {"notifications_see_all", "See all notifications"},
        {"nav_more", "More"},
        {"library", "Library"},
        {"nav_network", "Network"},
        {"nav_loans", "Loans"},
        {"profile", "Profile"},
        {"dashboard", "Dashboard"},
        {"games_section", "Games"},
        {"nav_settings", "Settings"},
        {"nav_help", "Help"},
        {"btm_library", "Library"},
        {"btm_network", "Network"},
        {"btm_loans", "Loans"},
        {"btm_profile", "Profile"},
        {"btm_stats", "Dashboard"},
        {"nav_my_library", "My library"},
        {"nav_dashboard", "Dashboard"},
        {"memory_game_title", "Memory"},
        {"sliding_puzzle_title", "Sliding puzzle"},
        {"notif_connection_request", "{name} wants to connect"},
        {"notif_connection_accepted", "{name} accepted your connection"},
        {"notif_borrow_request", "{name} asks to borrow {book}"},
        {"notif_borrow_accepted", "{name} accepted your request for {book}"},
        {"notif_loan_offered", "{name} offers to lend you {book}"},
        {"notif_book_returned", "{name} returned {book}"},
        {"notif_book_reclaimed", "{name} asked for {book} back"},
        {"notif_borrow_rejected", "{name} declined your request for {book}"},
        {"notif_wishlist_match_import", "{count} books of {list} are on your wishlist"},
        {"notif_wishlist_match", "{book} from your wishlist is at {source}"},
        {"notif_welcome", "Welcome to Shelvio!"},
    };
    return table;
}

inline TranslateFn englishLookup() {
    // "back" gives "Back", while "shelves", which has no entry, comes back as "shelves". A caller
    // can therefore detect a miss by comparing the text with the key.
    return [](const QString& key) { return english().value(key, key); };
}

// Puts the application's look back to the default theme without its style sheet, so later tests
// of the same run see plain widgets.
inline void restoreAppearance() {
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    // Has to come after applyThemeData(), so that a sheet set by that call is dropped too.
    qApp->setStyleSheet(QString());
}

// A left click at a point of the widget (its centre by default), delivered directly.
inline void click(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
    const QPointF pos = at ? QPointF(*at) : QPointF(widget->rect().center());
    const QPointF global = widget->mapToGlobal(pos);
    QMouseEvent press(QEvent::MouseButtonPress, pos, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The release names the left button as the cause but no button as held, which is the state
    // after a real release.
    QMouseEvent release(QEvent::MouseButtonRelease, pos, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The events carry no text, so a handler has to go by the key code. They go to the given widget
// whether or not it has the focus, and they bypass the shortcut map; use QTest::keyClick where a
// shortcut should fire.
inline void pressKey(QWidget* widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

}  // namespace shell_fakes
