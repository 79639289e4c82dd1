// Lending from the book page when the library has nobody to lend to and the book no copy: the
// lending dialog offers a new contact, comes back with it chosen, and the loan is made on the
// book's own copy. On the page over the real core in both modes (the contact form played by the
// navigator, as it stores and hands back), and in the whole window with the real form.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include "backends/backends.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "models/book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "providers/app_context.h"
#include "providers/book_refresh_notifier.h"
#include "providers/theme_provider.h"
#include "root/app_root.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/book_details/lend_flow.h"
#include "screens/lending/loan_dialog.h"
#include "services/translation_service.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::CatalogMode;
using test_support::english;
using test_support::spinFor;
using test_support::spinUntil;

// The lending dialog on screen with its list, if there is one now.
LoanDialog* loanDialogNow() {
    // Qt lists hidden top-level widgets too, so a dialog that is closed but not yet deleted is
    // passed over by the visibility check.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<LoanDialog*>(w);
        if (d && d->isVisible() && !d->isLoading()) return d;
    }
    return nullptr;
}

// Gives null when the wait runs out, as the result of spinUntil is dropped, so callers must check
// the pointer before using it.
LoanDialog* shownLoanDialog() {
    LoanDialog* found = nullptr;
    spinUntil([&] { return (found = loanDialogNow()) != nullptr; });
    return found;
}

// The contact form as the page's navigator opens it: the contact is stored and handed back.
class ContactFormNavigator final : public ShellNavigator {
public:
    // Keeps a reference only: the backend must be alive whenever push() runs.
    explicit ContactFormNavigator(LendingBackend& lending) : _lending(lending) {}

    QString location() const override { return QStringLiteral("/books/x"); }
    void go(const QString&) override {}
    // Records the location before anything else, so the test can see the request even while the
    // contact is still being stored. Locations other than the contact form get an empty answer.
    // The reference parameter is read only before the co_await; after a suspension the caller's
    // string may be gone.
    QCoro::Task<QVariant> push(const QString& location, const QVariant&) override {
        pushed << location;
        if (location != QLatin1String("/contacts/add")) co_return QVariant();
        Contact::Fields fields;
        fields.name = QStringLiteral("Moreau");
        fields.firstName = QStringLiteral("Ada");
        // What goes back is the contact the backend returned, not the one filled in above.
        const Contact made = co_await _lending.createContact(Contact(std::move(fields)));
        co_return QVariant::fromValue(made);
    }
    bool canPop() const override { return true; }
    void pop(const QVariant&) override {}

    // Polled by the test to learn that the dialog has asked for the form.
    QStringList pushed;

private:
    LendingBackend& _lending;
};

// Runs its tests once per catalogue mode. The page is created by the test itself, because the book
// must exist first.
class LendToNewContactTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        // Built in order of need: the theme takes a reference to the store and the navigator one
        // to the backend's lending.
        _backend = std::make_unique<test_support::CatalogBackend>(GetParam());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
        _navigator = std::make_unique<ContactFormNavigator>(_backend->lending());
    }
    // The order matters: open dialogs are dismissed, then the page goes, then the event loop runs
    // briefly so that deferred work can finish while the backend still exists. Dropping the
    // backend earlier would leave the page with dangling pointers.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // A test that stopped at a failed assertion can leave its dialog open, which would
            // then be found by loanDialogNow() in the next test.
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        }
        _screen.reset();
        spinFor(std::chrono::milliseconds(20));
        _backend.reset();
    }

    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    std::unique_ptr<ContactFormNavigator> _navigator;
    BookRefreshNotifier _refresh;
    // Declared last and so destroyed first, before the members whose addresses it was given.
    std::unique_ptr<BookDetailsScreen> _screen;
};

TEST_P(LendToNewContactTest, AnOwnedBookWithoutCopiesIsLentToAContactMadeFromTheDialog) {
    CatalogueBackend& catalogue = _backend->catalogue();
    LendingBackend& lending = _backend->lending();
    BookChanges fields;
    fields.title = QStringLiteral("Imported");
    fields.owned = true;
    const QString id = *test_support::waitFor(catalogue.createBook(fields)).id();
    // Whatever copies came with creating an owned book are removed, to reach the state under test:
    // marked as owned, with no copy.
    for (const Copy& c : test_support::waitFor(catalogue.getBookCopies(id))) test_support::waitFor(catalogue.deleteCopy(*c.id()));
    ASSERT_TRUE(test_support::waitFor(catalogue.getBookCopies(id)).isEmpty());
    // With any contact in the library the dialog would not be in the empty state checked below.
    ASSERT_TRUE(test_support::waitFor(lending.getContacts(std::nullopt, std::nullopt, std::nullopt)).isEmpty());

    BookDetailsScreen::Dependencies deps;
    deps.catalogue = &catalogue;
    deps.collections = &_backend->collections();
    deps.lending = &lending;
    deps.network = &_backend->backends().network();
    deps.theme = _theme.get();
    deps.bookRefresh = &_refresh;
    deps.navigator = _navigator.get();
    deps.translate = english();
    // A fixed clock makes the due date at the end of the test predictable.
    deps.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(10, 30)); };
    // Captures the backend's lending by reference, which holds because TearDown destroys the page
    // before the backend.
    deps.actions.effectiveLoanDuration = [&lending](QString book) { return lending.getEffectiveLoanDuration(book); };
    _screen = std::make_unique<BookDetailsScreen>(id, std::nullopt, std::move(deps));
    _screen->resize(720, 1200);
    _screen->show();
    ASSERT_TRUE(spinUntil([&] { return _screen->loadsApplied() >= 1; }));
    QPushButton* lend = nullptr;
    // The button is looked up again on every turn, since it may not exist, or not be visible, as
    // soon as the load is applied.
    ASSERT_TRUE(spinUntil([&] { return (lend = _screen->findChild<QPushButton*>("lendBookButton")) && lend->isVisible(); }));
    // HTTP mode keeps no loan rules: the page's default length.
    const int days = GetParam() == CatalogMode::Native ? test_support::waitFor(lending.getEffectiveLoanDuration(id))
                                                       : _screen->defaultLoanDurationDays();

    lend->click();
    LoanDialog* dialog = shownLoanDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->emptyText()->isVisible());
    ASSERT_TRUE(dialog->newContactButton()->isVisible());
    // From here on the old pointer is not used again: the dialog may be gone once the form has
    // been asked for.
    dialog->newContactButton()->click();
    ASSERT_TRUE(spinUntil([&] { return _navigator->pushed.contains(QStringLiteral("/contacts/add")); }));
    // Back from the form, the dialog again, the new contact chosen.
    LoanDialog* again = nullptr;
    // Waiting for a selection and not merely for a dialog keeps the test from going on before the
    // new contact has been chosen.
    ASSERT_TRUE(spinUntil([&] { return (again = loanDialogNow()) && again->selected().has_value(); }));
    EXPECT_EQ(again->recipientField()->currentText(), QStringLiteral("Ada Moreau"));
    again->lendButton()->click();

    SnackBarMessenger* messenger = SnackBarMessenger::of(_screen.get());
    // Both pointers are tested inside the condition, so a missing messenger ends as a failed wait
    // and not as a null access below.
    ASSERT_TRUE(spinUntil([&] { return messenger && messenger->current(); }));
    EXPECT_EQ(messenger->current()->message(), english()("book_lent_to") + " Ada Moreau");
    const QList<Loan> loans = test_support::waitFor(lending.getLoans(QStringLiteral("active")));
    ASSERT_EQ(loans.size(), 1);
    const QList<Copy> copies = test_support::waitFor(catalogue.getBookCopies(id));
    // The book had no copy before, so this one was made by the lending.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().status(), QStringLiteral("loaned"));
    // Ties the loan to that very copy. The size checks above must stay fatal, because first() on
    // an empty list is not allowed.
    EXPECT_EQ(loans.first().copyId(), copies.first().id().value_or(QString()));
    // Counted from the fixed clock, not from today: a length of 30 days, for instance, would give
    // 2026-04-04.
    EXPECT_EQ(loans.first().dueDate(), QDate(2026, 3, 5).addDays(days).toString(Qt::ISODate));
}

INSTANTIATE_TEST_SUITE_P(Modes, LendToNewContactTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http),
                         [](const ::testing::TestParamInfo<CatalogMode>& info) {
                             return info.param == CatalogMode::Native ? "Native" : "Http";
                         });

// ---- The whole window, with the real contact form.

class LendInAppTest : public startup_test::NativeAppTest {};

TEST_F(LendInAppTest, TheLendingDialogLeadsToTheContactFormAndBackToTheLoan) {
    AppContext& ctx = _root->context();
    CatalogueBackend& catalogue = ctx.backends().catalogue();
    LendingBackend& lending = ctx.backends().lending();
    BookChanges fields;
    fields.title = QStringLiteral("Imported");
    fields.owned = true;
    const QString id = *test_support::waitFor(catalogue.createBook(fields)).id();
    // Same starting state as in the page test: an owned book with no copy left.
    for (const Copy& c : test_support::waitFor(catalogue.getBookCopies(id))) test_support::waitFor(catalogue.deleteCopy(*c.id()));

    _root->window()->resize(1100, 800);
    const QString location = QStringLiteral("/books/") + id;
    // Starts the application directly on the book's page, so the book has to be stored before
    // this.
    _root->start(location);
    Router& router = _root->router();
    ASSERT_TRUE(spinUntil([&] { return router.location() == location; }));
    QPushButton* lend = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // The screen is asked for anew on each turn, because the router may still be replacing it
        // or the button may not be built yet.
        lend = router.currentScreen()->findChild<QPushButton*>("lendBookButton");
        return lend && lend->isVisible();
    }));
    lend->click();
    LoanDialog* dialog = shownLoanDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->newContactButton()->click();

    // The form, in the window; the dialog is out of its way.
    ASSERT_TRUE(spinUntil([&] { return router.location() == QLatin1String("/contacts/add"); }));
    QLineEdit* name = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        name = router.currentScreen()->findChild<QLineEdit*>("contactNameField");
        return name && name->isVisible();
    }));
    // loanDialogNow() sees visible dialogs only, so this holds whether the dialog was closed or
    // just hidden.
    EXPECT_EQ(loanDialogNow(), nullptr);
    // Sends real key events to the field, so the form gets its text the way it would from a user.
    QTest::keyClicks(name, QStringLiteral("Moreau"));
    // The first name is typed only if the form shows that field. This is why the recipient is
    // later checked for "Moreau" alone and not for the full name.
    if (QLineEdit* first = router.currentScreen()->findChild<QLineEdit*>("contactFirstNameField"); first && first->isVisible()) {
        QTest::keyClicks(first, QStringLiteral("Ada"));
    }
    router.currentScreen()->findChild<QPushButton*>("contactFormSave")->click();

    LoanDialog* again = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (again = loanDialogNow()) && again->selected().has_value(); }));
    // The form has to be left as well: the dialog must come back over the book's page, not over
    // the contact form.
    EXPECT_EQ(router.location(), location);
    EXPECT_TRUE(again->recipientField()->currentText().contains(QStringLiteral("Moreau")));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*again, QStringLiteral("loan_dialog_new_contact_chosen"))));
    again->lendButton()->click();
    // The click does not wait for the loan to be stored, so the backend is asked repeatedly until
    // an active loan turns up.
    ASSERT_TRUE(spinUntil([&] { return !test_support::waitFor(lending.getLoans(QStringLiteral("active"))).isEmpty(); }));
    const QList<Copy> copies = test_support::waitFor(catalogue.getBookCopies(id));
    // Exactly one copy, again made by the lending; a second would mean it was created twice.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().status(), QStringLiteral("loaned"));
}

}  // namespace
