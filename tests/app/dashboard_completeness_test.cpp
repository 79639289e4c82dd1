// The dashboard's completeness card, the way to the library completeness page: in the whole
// window over the real core, shown with the core's counts while books lack data, opening the
// page by click and by keyboard, and absent while nothing is left to complete.

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QtTest/QTest>

#include "backends/backends.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "models/book.h"
#include "navigation/router.h"
#include "providers/app_context.h"
#include "root/app_root.h"
#include "screens/catalogue_tools/metadata_fill_screen.h"
#include "screens/dashboard/dashboard_completeness_card.h"
#include "services/translation_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/screenshot.h"

namespace {

using test_support::spinUntil;

// Fills small libraries through the real catalogue backend, opens the dashboard in the application
// window and checks when the completeness card shows and where it leads. A test adds its books
// with addBook before it calls openDashboard, which starts the root, so the card's statistics are
// taken over books already stored. The card widget is found in both tests; only its visibility
// tells whether something is left to complete.
class DashboardCompletenessTest : public startup_test::NativeAppTest {
protected:
    void addBook(const char* title, bool complete) {
        BookChanges b;
        b.title = QString::fromUtf8(title);
        b.owned = true;
        b.author = std::optional<QString>(QStringLiteral("Someone"));
        b.isbn = std::optional<QString>(QStringLiteral("9780441013593"));
        // Title, author and ISBN are set on both kinds of book, so these five fields alone make
        // the difference: without them a book counts as incomplete.
        if (complete) {
            b.publisher = std::optional<QString>(QStringLiteral("Ace"));
            b.summary = std::optional<QString>(QStringLiteral("A summary"));
            b.pageCount = std::optional<int>(200);
            b.publicationYear = std::optional<int>(1999);
            // The cover address is on the loopback host, so no outside server is asked for an
            // image.
            b.coverUrl = std::optional<QString>(QStringLiteral("http://127.0.0.1:9/x.jpg"));
        }
        // Blocks until the backend has stored the book, so the next step can count on it.
        test_support::waitFor(_root->context().backends().catalogue().createBook(b));
    }

    // The card of the dashboard page shown, once the statistics are in.
    DashboardCompletenessCard* openDashboard() {
        _root->window()->resize(1000, 760);
        _root->start(QStringLiteral("/dashboard"));
        Router& router = _root->router();
        // Both conditions are needed: the next line dereferences currentScreen(), which could
        // still be null when the location alone has changed. A timeout returns null, which the
        // tests turn into a failure with ASSERT_NE.
        if (!spinUntil([&] { return router.location() == QLatin1String("/dashboard") && router.currentScreen(); })) return nullptr;
        DashboardCompletenessCard* card = router.currentScreen()->findChild<DashboardCompletenessCard*>();
        if (card) spinUntil([&] { return _root->context().metadataFill().stats().has_value(); });
        // Runs the events still queued, so that the card can react to the statistics before a test
        // looks at it.
        QApplication::processEvents();
        return card;
    }

    // Takes the expected wording from the English translations by key, so the tests follow a
    // change of wording but need the window to be in English.
    QString text(const char* key) { return TranslationService::translateByLocale(QStringLiteral("en"), QString::fromLatin1(key)); }
};

TEST_F(DashboardCompletenessTest, BooksLackingDataShowTheCardWhichOpensTheCompletenessPage) {
    addBook("Complete", true);
    addBook("Bare one", false);
    addBook("Bare two", false);
    addBook("Complete too", true);
    DashboardCompletenessCard* card = openDashboard();
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(spinUntil([&] { return card->isVisible(); }));
    EXPECT_EQ(card->findChild<QLabel*>("dashboardCompletenessTitle")->text(), text("completeness_card_title"));
    // Two of the four books are bare, so {count} becomes 2.
    EXPECT_EQ(card->findChild<QLabel*>("dashboardCompletenessSubtitle")->text(),
              text("completeness_card_subtitle").replace(QStringLiteral("{count}"), QStringLiteral("2")));
    // Two complete books out of four give 50%.
    EXPECT_EQ(card->findChild<QLabel*>("dashboardCompletenessPercent")->text(), QStringLiteral("50%"));
    auto* bar = card->findChild<QProgressBar*>("dashboardCompletenessBar");
    // Compared with the bar's own maximum, so the check holds for any even scale.
    EXPECT_EQ(bar->value(), bar->maximum() / 2);
    EXPECT_EQ(card->accessibleName(), text("completeness_percent_label").replace(QStringLiteral("{percent}"), QStringLiteral("50")));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_root->window(), QStringLiteral("dashboard_completeness_card"))));

    // A click opens the page; back, Enter on the focused card does too.
    Router& router = _root->router();
    QTest::mouseClick(card, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<MetadataFillScreen*>(router.currentScreen()) != nullptr; }));
    EXPECT_EQ(router.location(), QStringLiteral("/library-completeness"));
    router.pop();
    ASSERT_TRUE(spinUntil([&] { return router.location() == QLatin1String("/dashboard"); }));
    // The card is looked up again because coming back may have built a new dashboard screen, which
    // would leave the earlier pointer dangling.
    card = router.currentScreen()->findChild<DashboardCompletenessCard*>();
    ASSERT_TRUE(card && spinUntil([&] { return card->isVisible(); }));
    card->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return qobject_cast<MetadataFillScreen*>(router.currentScreen()) != nullptr; }));
}

TEST_F(DashboardCompletenessTest, NothingLeftToCompleteShowsNoCard) {
    addBook("Complete", true);
    DashboardCompletenessCard* card = openDashboard();
    ASSERT_NE(card, nullptr);
    // openDashboard does not report whether its wait for the statistics succeeded, so this is
    // checked first: a hidden card proves the rule only once the figures are in.
    ASSERT_TRUE(_root->context().metadataFill().stats().has_value());
    EXPECT_EQ(_root->context().metadataFill().stats()->incomplete, 0);
    EXPECT_FALSE(card->isVisible());
}

}  // namespace
