// The book's page opened through its real route in the whole application, so that every hook
// the route owes the page is there.

#include <gtest/gtest.h>

#include <QPushButton>

#include "corewire/records/core_book.h"
#include "navigation/router.h"
#include "root/app_root.h"
#include "screens/book_details/book_details_screen.h"
#include "services/ffi_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "utils/guarded_zone.h"
#include "widgets/shell/shell_navigator.h"
#include "support/test_core.h"

namespace {

using test_support::spinUntil;

class BookDetailsRouteTest : public startup_test::NativeAppTest {};

QPushButton* shownButton(QWidget* window, const QString& name) {
    for (QPushButton* b : window->findChildren<QPushButton*>(name)) {
        if (b->isVisible()) return b;
    }
    return nullptr;
}

TEST_F(BookDetailsRouteTest, StartingABookNotOwnedAsksWhetherItIsOwned) {
    const corewire::CoreBook created =
        test_support::waitFor(test_support::core().createBook(corewire::makeCoreBook("Wished", false, false)));
    const QString id = QString::fromStdString(*created.id);
    _root->window()->resize(900, 800);
    _root->start(QStringLiteral("/books"));
    Router& router = _root->router();
    ASSERT_TRUE(spinUntil([&] { return router.location() == QStringLiteral("/books"); }));
    // The push ends when the page closes; it must, or its frames outlive the test.
    bool closed = false;
    auto open = [&]() -> QCoro::Task<> {
        // Named, not temporaries in the awaited call: GCC 12 may free those too early.
        const QString path = QStringLiteral("/books/") + id;
        const QVariant noExtra;
        co_await _root->shellNavigator().push(path, noExtra);
        closed = true;
    };
    zone::spawn(open());
    BookDetailsScreen* screen = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        screen = qobject_cast<BookDetailsScreen*>(router.currentScreen());
        return screen && screen->book() && !screen->isLoading();
    }));
    ASSERT_FALSE(screen->book()->owned());

    zone::spawn(screen->startReading());
    QWidget* window = _root->window();
    QPushButton* today = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (today = shownButton(window, QStringLiteral("statusOption_today"))) != nullptr; }));
    today->click();
    QPushButton* own = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (own = shownButton(window, QStringLiteral("ownershipAfterStatusYes"))) != nullptr; }));
    own->click();
    ASSERT_TRUE(spinUntil([&] { return screen->book() && screen->book()->owned() && !screen->isLoading(); }));
    const Book stored = test_support::waitFor(test_support::core().getBook(id));
    EXPECT_EQ(stored.readingStatus(), QStringLiteral("reading"));
    EXPECT_TRUE(stored.owned());
    screen->navigateBack();
    EXPECT_TRUE(spinUntil([&] { return closed; }));
}

}  // namespace
