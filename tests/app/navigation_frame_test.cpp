// The frame of the pages, on the whole application. The way back: a page at the bottom of the
// stack shows no back arrow, however it was reached and whenever its bar was built; a page opened
// on top of another always shows one, and it leads back. Messages: one shown before the page with
// a floating button comes back never covers that button.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>

#include "models/collection.h"
#include "navigation/router.h"
#include "root/app_root.h"
#include "screens/collections/collection_detail_screen.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/test_core.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/scaffold_with_nav.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::spinUntil;

class NavigationFrameTest : public startup_test::NativeAppTest {
protected:
    Router& router() { return _root->router(); }

    // Starts the application there, or goes there once it runs.
    void startAt(const QString& location) {
        if (_started) {
            router().go(location);
        } else {
            _started = true;
            _root->window()->resize(1100, 800);
            _root->start(location);
        }
        ASSERT_TRUE(spinUntil([&] { return router().location() == location; })) << location.toStdString();
        QApplication::setActiveWindow(_root->window());
    }
    bool _started = false;

    // Opens a page on top; its push ends with the page, or with the root after the test.
    void push(const QString& location) {
        auto run = [](ShellNavigator* nav, QString path) -> QCoro::Task<> { co_await nav->push(path); };
        zone::spawn(run(&_root->shellNavigator(), location));
        ASSERT_TRUE(spinUntil([&] { return router().location() == location; })) << location.toStdString();
    }

    // The back control of the page on top, when it shows one.
    QAbstractButton* shownBack(const char* name) {
        QWidget* page = router().currentPage();
        if (!page) return nullptr;
        for (auto* button : page->findChildren<QAbstractButton*>(QLatin1String(name))) {
            if (button->isVisibleTo(page)) return button;
        }
        return nullptr;
    }
};

// A page that replaces the stack is its only page, even when the stack it replaced was deep.
TEST_F(NavigationFrameTest, APageReachedFromADeepStackShowsNoBackArrow) {
    const char* roots[] = {"/books", "/collections", "/loans"};
    for (const char* root : roots) {
        startAt(QStringLiteral("/settings"));
        push(QStringLiteral("/search/external"));
        ASSERT_EQ(router().depth(), 2);
        router().go(QString::fromLatin1(root));
        ASSERT_TRUE(spinUntil([&] { return router().location() == QLatin1String(root); })) << root;
        ASSERT_TRUE(spinUntil([&] { return router().currentScreen() && router().currentScreen()->isVisible(); }));
        EXPECT_EQ(router().depth(), 1) << root;
        EXPECT_EQ(shownBack("appBarBack"), nullptr) << root << ": a back arrow with nothing behind it";
    }
}

// The library's bar is built again while another page covers it (the shell changed its layout);
// once the library is on top again, it still shows no back arrow.
TEST_F(NavigationFrameTest, TheLibraryBarBuiltUnderAnotherPageShowsNoBackArrow) {
    startAt(QStringLiteral("/books"));
    QWidget* library = router().currentPage();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(shownBack("appBarBack"), nullptr);
    push(QStringLiteral("/search/external"));
    ScaffoldWithNav* shell = library->findChild<ScaffoldWithNav*>();
    if (!shell) shell = qobject_cast<ScaffoldWithNav*>(library);
    ASSERT_NE(shell, nullptr);
    emit shell->layoutChanged();
    router().pop();
    ASSERT_TRUE(spinUntil([&] { return router().location() == QLatin1String("/books"); }));
    EXPECT_EQ(shownBack("appBarBack"), nullptr);
}

// The collection page opened from the collection list and the account page opened from the
// settings show their back control, also after the bar was built again, and it returns to the
// page under them.
TEST_F(NavigationFrameTest, APushedPageShowsItsWayBackAndItLeadsThere) {
    const Collection collection = test_support::waitFor(test_support::core().createCollection(QStringLiteral("Sagas"), std::nullopt));
    struct Case {
        QString from;
        QString to;
        const char* back;
    };
    const Case cases[] = {
        {QStringLiteral("/collections"), QStringLiteral("/collections/") + collection.id(), "appBarBack"},
        {QStringLiteral("/settings"), QStringLiteral("/account-sync"), "accountSyncBack"},
    };
    for (const Case& c : cases) {
        startAt(c.from);
        push(c.to);
        // Opened by its address, the collection page finds its record and builds its bar again.
        ASSERT_TRUE(spinUntil([&] {
            auto* page = qobject_cast<CollectionDetailScreen*>(router().currentScreen());
            return !page || (page->collection() && !page->isLoading());
        }));
        QAbstractButton* back = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (back = shownBack(c.back)) && back->isVisible(); }))
            << c.to.toStdString() << ": no visible way back";
        back->click();
        EXPECT_TRUE(spinUntil([&] { return router().location() == c.from; })) << c.to.toStdString();
        EXPECT_EQ(router().depth(), 1);
    }
}

// A message shown on a page on top stays on screen when that page closes; back on the collection
// page it sits above the add button, which stays reachable.
TEST_F(NavigationFrameTest, AMessageFromThePageOnTopLeavesTheAddButtonUncovered) {
    const Collection collection = test_support::waitFor(test_support::core().createCollection(QStringLiteral("Sagas"), std::nullopt));
    const QString page = QStringLiteral("/collections/") + collection.id();
    startAt(page);
    QPushButton* add = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        add = router().currentPage()->findChild<QPushButton*>(QStringLiteral("collectionAddBook"));
        return add && add->isVisible();
    }));
    push(QStringLiteral("/search/external"));
    SnackBar* message = AppSnackBar::error(router().currentScreen(), QStringLiteral("Could not reach the sources"));
    router().pop();
    ASSERT_TRUE(spinUntil([&] { return router().location() == page && add->isVisible(); }));
    QApplication::processEvents();
    ASSERT_TRUE(message->isVisible());
    const QRect button(add->mapTo(_root->window(), QPoint(0, 0)), add->size());
    EXPECT_FALSE(message->geometry().intersects(button));
    EXPECT_LT(message->geometry().bottom(), button.top());
    // A click on the button reaches it, not the message.
    EXPECT_EQ(_root->window()->childAt(button.center()), add);
}

}  // namespace
