// The whole application used with a desktop's mouse and keyboard: closing the window over a
// filled form, the edit form's first focus and Ctrl+S, the edit page opened by its address.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "corewire/records/core_book.h"
#include "models/book.h"
#include "navigation/router.h"
#include "root/app_root.h"
#include "screens/add_book/add_book_screen.h"
#include "screens/edit_book/edit_book_screen.h"
#include "services/ffi_service.h"
#include "screens/library/book_list_screen.h"
#include "screens/library/library_screen.h"
#include "startup_fixture_test.h"
#include "widgets/book_views/book_list_model.h"
#include "support/async_test.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/shell_navigator.h"
#include "support/test_core.h"

namespace {

using test_support::spinUntil;

class DesktopUseTest : public startup_test::NativeAppTest {
protected:
    Router& router() { return _root->router(); }

    void startAt(const QString& location) {
        _root->window()->resize(1100, 800);
        _root->start(location);
        ASSERT_TRUE(spinUntil([&] { return router().location() == location; })) << location.toStdString();
        QApplication::setActiveWindow(_root->window());
    }

    QString addStoredBook(const char* title) {
        const corewire::CoreBook created =
            test_support::waitFor(test_support::core().createBook(corewire::makeCoreBook(title, true, false)));
        return QString::fromStdString(*created.id);
    }

    // Set by a push that ends only with the root, after the test body.
    bool _pushEnded = false;

    // The push of a page that ends with the page; `done` is set when it has.
    void push(const QString& location, const QVariant& extra, bool* done) {
        auto run = [](ShellNavigator* nav, QString path, QVariant handed, bool* flag) -> QCoro::Task<> {
            co_await nav->push(path, handed);
            *flag = true;
        };
        zone::spawn(run(&_root->shellNavigator(), location, extra, done));
    }

    // The visible button of a question dialog, once it is shown.
    static QPushButton* dialogButton(const char* name) {
        QPushButton* found = nullptr;
        spinUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(top);
                if (!dialog || !dialog->isVisible()) continue;
                if ((found = dialog->findChild<QPushButton*>(QLatin1String(name)))) return true;
            }
            return false;
        });
        return found;
    }
};

// Closing the window over a form that holds unsaved work asks first: "no" keeps the window and
// the form as they are, "discard" quits.
TEST_F(DesktopUseTest, ClosingTheWindowOverAFilledFormAsksFirst) {
    const QString id = addStoredBook("Dune");
    startAt(QStringLiteral("/books"));
    struct Case {
        const char* what;
        QString location;
    };
    const Case cases[] = {{"add", QStringLiteral("/books/add")}, {"edit", QStringLiteral("/books/%1/edit").arg(id)}};
    bool quit = false;
    QObject::connect(_root.get(), &AppRoot::quitFinished, _root.get(), [&quit] { quit = true; });
    for (const Case& c : cases) {
        const Book book = test_support::waitFor(test_support::core().getBook(id));
        bool closed = false;
        push(c.location, c.location.endsWith(QLatin1String("edit")) ? QVariant::fromValue(book) : QVariant(), &closed);
        QLineEdit* title = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            QWidget* screen = router().currentScreen();
            title = screen ? screen->findChild<QLineEdit*>(QStringLiteral("titleField")) : nullptr;
            return title && title->isVisible();
        })) << c.what;
        title->setText(QStringLiteral("Dune, revised"));
        _root->window()->close();
        QPushButton* keep = dialogButton("dialogCancel");
        ASSERT_NE(keep, nullptr) << c.what << ": the close asks";
        keep->click();
        test_support::spinFor(std::chrono::milliseconds(30));
        EXPECT_FALSE(quit) << c.what;
        EXPECT_TRUE(_root->window()->isVisible()) << c.what;
        EXPECT_EQ(title->text(), QStringLiteral("Dune, revised")) << c.what;
        // Back to the list without the change, for the next form.
        auto* guard = dynamic_cast<LeaveGuard*>(router().currentScreen());
        ASSERT_NE(guard, nullptr);
        title->setText(c.location.endsWith(QLatin1String("edit")) ? QStringLiteral("Dune") : QString());
        EXPECT_TRUE(test_support::waitFor(guard->confirmLeave())) << c.what << ": nothing left to lose";
        router().pop();
        ASSERT_TRUE(spinUntil([&] { return closed; })) << c.what;
    }
    // Discarding quits. The page is still open when the test ends: its push ends with the root.
    push(QStringLiteral("/books/add"), QVariant(), &_pushEnded);
    QLineEdit* title = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        QWidget* screen = router().currentScreen();
        title = screen ? screen->findChild<QLineEdit*>(QStringLiteral("titleField")) : nullptr;
        return title && title->isVisible();
    }));
    title->setText(QStringLiteral("Emma"));
    _root->window()->close();
    QPushButton* discard = dialogButton("dialogConfirm");
    ASSERT_NE(discard, nullptr);
    discard->click();
    EXPECT_TRUE(spinUntil([&] { return quit; }));
}

// The edit form opens with the keyboard in the title, and Ctrl+S saves from there; opened by its
// address alone (no book handed along), it loads the book by the id in the path.
TEST_F(DesktopUseTest, TheEditFormStartsInTheTitleAndCtrlSSaves) {
    const QString id = addStoredBook("Dune");
    startAt(QStringLiteral("/books"));
    for (const bool handed : {true, false}) {
        const Book book = test_support::waitFor(test_support::core().getBook(id));
        bool closed = false;
        push(QStringLiteral("/books/%1/edit").arg(id), handed ? QVariant::fromValue(book) : QVariant(), &closed);
        EditBookScreen* screen = nullptr;
        ASSERT_TRUE(spinUntil([&] {
            QWidget* page = router().currentScreen();
            screen = qobject_cast<EditBookScreen*>(page);
            if (!screen && page) screen = page->findChild<EditBookScreen*>();
            return screen && screen->isVisible() && screen->loadsDone() && screen->window()->focusWidget();
        })) << handed;
        auto* title = screen->findChild<QLineEdit*>(QStringLiteral("titleField"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), book.title()) << handed;
        EXPECT_EQ(screen->window()->focusWidget(), title) << handed;
        const QString changed = book.title() + QStringLiteral(" Messiah");
        title->setText(changed);
        QTest::keyClick(screen->window()->focusWidget(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(spinUntil([&] { return closed; })) << handed;
        EXPECT_EQ(test_support::waitFor(test_support::core().getBook(id)).title(), changed) << handed;
    }
}

// A click on the quick actions button, with the keyboard elsewhere, opens the sheet; Escape
// closes it and hands the keyboard to the button, not back to where it was before the click.
TEST_F(DesktopUseTest, EscapeFromTheQuickActionsAfterAClickReturnsToTheirButton) {
    addStoredBook("Dune");
    startAt(QStringLiteral("/books"));
    // The list's load is over first: a core call still out when the root goes is never answered.
    ASSERT_TRUE(spinUntil([&] {
        auto* library = qobject_cast<LibraryScreen*>(router().currentScreen());
        return library && !library->booksTab()->isLoading() && library->booksTab()->model()->rowCount() == 1;
    }));
    QWidget* window = _root->window();
    QAbstractButton* button = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (auto* b : window->findChildren<QAbstractButton*>(QStringLiteral("quickActionsButton"))) {
            if (b->isVisible()) button = b;
        }
        return button != nullptr;
    }));
    // The keyboard starts on another control of the window.
    QWidget* elsewhere = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w != button && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            elsewhere = w;
            break;
        }
    }
    ASSERT_NE(elsewhere, nullptr);
    elsewhere->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return window->focusWidget() == elsewhere; }));
    button->click();
    QWidget* sheet = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        sheet = window->findChild<QWidget*>(QStringLiteral("modalBottomSheet"));
        return sheet && sheet->isVisible() && sheet->isAncestorOf(window->focusWidget());
    }));
    QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] {
        QWidget* open = window->findChild<QWidget*>(QStringLiteral("modalBottomSheet"));
        return !open || !open->isVisible();
    }));
    EXPECT_TRUE(spinUntil([&] { return window->focusWidget() == button; }))
        << "the focus went to "
        << (window->focusWidget() ? window->focusWidget()->metaObject()->className() : "nothing");
}

}  // namespace
