// Snack bars: durations and the persist rule per kind, replacement instead of queueing, the
// colours of each kind, and a message from outside shown as plain text.

#include <gtest/gtest.h>

#include "shell_fakes.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include "support/async_test.h"
#include "theme/theme_data.h"
#include "themes/dark/dark_theme.h"
#include "themes/default/default_theme.h"
#include "themes/minimal/minimal_theme.h"
#include "widgets/messages/app_snack_bar.h"

using namespace std::chrono_literals;

namespace {

class SnackBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The theme goes on the whole application, not just on this window, so it would reach
        // later tests if TearDown did not restore the appearance.
        applyThemeData(*qApp, DefaultTheme().buildTheme(QColor(0x2196F3)));
        window.resize(800, 600);
        window.show();
    }
    void TearDown() override { shell_fakes::restoreAppearance(); }

    // A replaced bar can still be a child of the window for a while, hidden, so counting the
    // children alone would give too many.
    QList<SnackBar*> visibleBars() const {
        QList<SnackBar*> out;
        for (SnackBar* bar : window.findChildren<SnackBar*>()) {
            if (bar->isVisible()) out.append(bar);
        }
        return out;
    }

    QWidget window;
};

// An action makes a message persist unless the options say otherwise: the same "Deleted" with its
// undo persists by default and does not with an explicit false. An explicit true works without an
// action too, and 8s then takes the place of the usual 5s of an error.
TEST_F(SnackBarTest, DurationsAndPersistenceByKind) {
    // The callback is empty because these cases never press the button; only the presence of an
    // action matters.
    const SnackBarAction undo{"Undo", {}};
    struct Case {
        const char* what;
        std::function<SnackBar*(QWidget*)> show;
        std::chrono::milliseconds duration;
        bool persists;
        SnackBar::Kind kind;
    };
    const Case cases[] = {
        {"success", [](QWidget* w) { return AppSnackBar::success(w, "Saved"); }, 3s, false, SnackBar::Kind::Success},
        {"error", [](QWidget* w) { return AppSnackBar::error(w, "Failed"); }, 5s, false, SnackBar::Kind::Error},
        {"info", [](QWidget* w) { return AppSnackBar::info(w, "Note"); }, 3s, false, SnackBar::Kind::Info},
        {"loading", [](QWidget* w) { return AppSnackBar::loading(w, "Working"); }, 300s, false, SnackBar::Kind::Loading},
        {"success with action", [&](QWidget* w) { return AppSnackBar::success(w, "Deleted", {undo}); }, 3s, true,
         SnackBar::Kind::Success},
        {"action, persist false", [&](QWidget* w) { return AppSnackBar::success(w, "Deleted", {undo, {}, false}); }, 3s,
         false, SnackBar::Kind::Success},
        {"error persisting without action", [](QWidget* w) { return AppSnackBar::error(w, "Oops", {{}, 8s, true}); }, 8s,
         true, SnackBar::Kind::Error},
        {"info with action", [&](QWidget* w) { return AppSnackBar::info(w, "Tip", undo); }, 3s, true, SnackBar::Kind::Info},
    };
    for (const Case& c : cases) {
        SnackBar* bar = c.show(&window);
        ASSERT_NE(bar, nullptr) << c.what;
        EXPECT_EQ(bar->kind(), c.kind) << c.what;
        EXPECT_EQ(bar->duration(), c.duration) << c.what;
        EXPECT_EQ(bar->persists(), c.persists) << c.what;
        // A persisting bar still reports its duration, 3s for a success with an action, but its
        // timer must not run. For the others the interval is that duration in milliseconds, 3000
        // for 3s.
        EXPECT_EQ(bar->closeTimer()->isActive(), !c.persists) << c.what;
        if (!c.persists) {
            EXPECT_EQ(bar->closeTimer()->interval(), int(c.duration.count())) << c.what;
        }
        EXPECT_EQ(bar->findChild<QWidget*>("progressSpinner") != nullptr, c.kind == SnackBar::Kind::Loading) << c.what;
    }
}

TEST_F(SnackBarTest, EachMessageReplacesTheOneShown) {
    // Guarded pointers, since a bar may be deleted by the messenger while the test still holds it.
    QPointer<SnackBar> first = AppSnackBar::loading(&window, "Importing");
    QPointer<SnackBar> second = AppSnackBar::success(&window, "Imported 12 books");
    EXPECT_FALSE(first && first->isVisible()) << "the spinner message is gone at once";
    ASSERT_EQ(visibleBars().size(), 1);
    EXPECT_EQ(visibleBars().first()->message(), "Imported 12 books");
    EXPECT_EQ(SnackBarMessenger::of(&window)->current(), second.data());
    // No events have run since the replacement, so the first bar has to be hidden but not yet
    // deleted. This makes the last check a real one and not one on a null pointer.
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->isVisible());
}

TEST_F(SnackBarTest, AMessageClosesWhenItsTimeIsUp) {
    QPointer<SnackBar> bar = AppSnackBar::info(&window, "Note");
    ASSERT_TRUE(bar);
    // Restarting the timer at zero saves the wait of 3 seconds. The timeout still comes through
    // the event loop, so the bar closes while spinUntil runs it.
    bar->closeTimer()->start(0);
    EXPECT_TRUE(test_support::spinUntil([&] { return bar.isNull(); }));
    // The messenger must let go of the closed bar, or it would hand out a pointer to a deleted
    // widget.
    EXPECT_EQ(SnackBarMessenger::of(&window)->current(), nullptr);
}

TEST_F(SnackBarTest, TheActionRunsAndDismisses) {
    int pressed = 0;
    // A success with an action persists and has no running timer, so when this bar goes it is
    // because of the press.
    QPointer<SnackBar> bar = AppSnackBar::success(&window, "Book removed", {SnackBarAction{"Undo", [&] { ++pressed; }}});
    ASSERT_NE(bar->actionButton(), nullptr);
    EXPECT_EQ(bar->actionButton()->text(), "Undo");
    shell_fakes::click(bar->actionButton());
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(test_support::spinUntil([&] { return bar.isNull(); }));
}

TEST_F(SnackBarTest, ColoursFollowTheSchemeWithFallbacks) {
    struct Case {
        const char* theme;
        ThemeData data;
    };
    const Case cases[] = {
        {"default", DefaultTheme().buildTheme(QColor(0x2196F3))},
        {"minimal", MinimalTheme().buildTheme(QColor())},
        {"dark", DarkTheme().buildTheme(QColor())},
    };
    for (const Case& c : cases) {
        applyThemeData(*qApp, c.data);
        const ColorSchemeSpec& s = c.data.colors;
        // Each bar is checked before the next message is shown, because the next one replaces it.
        SnackBar* ok = AppSnackBar::success(&window, "a");
        // The container colour is used where the scheme has one, otherwise the base colour, and
        // the text colour follows the same rule with its own pair.
        EXPECT_EQ(ok->background(), s.primaryContainer.value_or(s.primary)) << c.theme;
        EXPECT_EQ(ok->foreground(), s.onPrimaryContainer.value_or(s.onPrimary)) << c.theme;
        SnackBar* bad = AppSnackBar::error(&window, "b");
        EXPECT_EQ(bad->background(), s.errorContainer.value_or(s.error)) << c.theme;
        SnackBar* note = AppSnackBar::info(&window, "c");
        EXPECT_EQ(note->background(), s.secondaryContainer.value_or(s.secondary)) << c.theme;
    }
    // The minimal scheme has no containers: the base colours stand in.
    applyThemeData(*qApp, MinimalTheme().buildTheme(QColor()));
    // The loop compares with the scheme's own values. This fixed colour also checks what the
    // minimal scheme really holds.
    EXPECT_EQ(AppSnackBar::error(&window, "x")->background(), QColor(0xB00020));
}

TEST_F(SnackBarTest, OutsideTextIsPlain) {
    SnackBar* bar = AppSnackBar::success(&window, "<b>Dune</b> added");
    auto* label = bar->findChild<QLabel*>("snackBarMessage");
    ASSERT_NE(label, nullptr);
    // The format is what counts here: text() returns the string as it was set, tags included, even
    // for a label that would draw it as rich text.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "<b>Dune</b> added");
}

TEST_F(SnackBarTest, FloatsAtTheBottomWithItsMargins) {
    SnackBar* bar = AppSnackBar::info(&window, "Placed");
    // The bar's place is read only after pending events have run, so that layout work still
    // waiting is done.
    QApplication::processEvents();
    EXPECT_EQ(bar->geometry().left(), 16);
    // QRect::right() and bottom() name the last pixel inside, hence the extra 1. In a window of
    // 800 by 600 the right edge is 783 and the bottom 583.
    EXPECT_EQ(bar->geometry().right(), window.width() - 16 - 1);
    EXPECT_EQ(bar->geometry().bottom(), window.height() - 16 - 1);
}

// A page's floating button stays uncovered: the message rises above it while the button shows,
// also when the page with the button comes on screen after the message, and goes back down
// when the button goes.
TEST_F(SnackBarTest, AMessageNeverCoversAFloatingButton) {
    // The first page added to a stacked widget is the current one, so the button starts out hidden
    // with its page.
    auto* pages = new QStackedWidget(&window);
    pages->setGeometry(window.rect());
    auto* plain = new QWidget;
    auto* withButton = new QWidget;
    pages->addWidget(plain);
    pages->addWidget(withButton);
    auto* fab = new QPushButton(withButton);
    fab->setFixedSize(56, 56);
    // Puts the button at 724 to 779 across and 524 to 579 down, in the way of a message whose
    // bottom is at 583. A raised message ends at 524 - 8 - 1 = 515.
    fab->move(window.width() - 76, window.height() - 76);
    SnackBarMessenger::markFloatingAction(fab);
    pages->show();
    const int bottom = window.height() - 16 - 1;
    // The steps capture this variable by reference: the one with the longer message puts a new bar
    // into it, and the checks after it must look at that bar.
    SnackBar* bar = AppSnackBar::info(&window, "Placed");
    // The steps build on each other and must stay in this order; each starts from the page and
    // button position the one before it left.
    const struct {
        const char* what;
        std::function<void()> step;
        bool raised;
    } steps[] = {
        {"no button on screen", [] {}, false},
        {"the page with the button comes", [&] { pages->setCurrentWidget(withButton); }, true},
        {"the button moves up, clear of the message", [&] { fab->move(window.width() - 76, window.height() - 150); }, false},
        {"the button comes back down", [&] { fab->move(window.width() - 76, window.height() - 76); }, true},
        {"a longer message", [&] { bar = AppSnackBar::error(&window, QString(400, QLatin1Char('x'))); }, true},
        {"the page goes", [&] { pages->setCurrentWidget(plain); }, false},
    };
    for (const auto& s : steps) {
        s.step();
        // Page changes and moves reach the messenger through events, so these have to run before
        // any geometry is compared.
        QApplication::processEvents();
        // The button's own position is relative to its page, so it is mapped to the window, where
        // the bar's geometry is measured.
        const QRect button(fab->mapTo(&window, QPoint(0, 0)), fab->size());
        if (fab->isVisible()) EXPECT_FALSE(bar->geometry().intersects(button)) << s.what;
        if (s.raised) {
            EXPECT_EQ(bar->geometry().bottom(), button.top() - 8 - 1) << s.what;
        } else {
            EXPECT_EQ(bar->geometry().bottom(), bottom) << s.what;
        }
        EXPECT_EQ(bar->geometry().left(), 16) << s.what;
    }
}

}  // namespace
