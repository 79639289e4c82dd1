// Lending, borrowing and selling: the lender order and the due-date range, the sale price
// rules, the lending dialog over the real core (and, with nobody to lend to, the contact it
// makes), the lender picker driven by keyboard, the borrow book screen (a book new to the
// library and one already there, a failing copy step retried) and the record sale screen, with
// their screenshots in light and dark, wide and narrow. Lending from the book page a book without
// a copy to a contact made from the dialog, in both modes and in the whole window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>

#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "forwarding_backends.h"
#include "corewire/records/core_tag.h"
#include "models/peer.h"
#include "models/book.h"
#include "models/cover_search_result.h"
#include "models/discovery_lookup_inputs.h"
#include "models/external_search_result.h"
#include "models/recommendation.h"
#include "models/tag.h"
#include "models/contact.h"
#include "models/copy.h"
#include "platform/http_types.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "screens/lending/borrow_book_rules.h"
#include "screens/lending/borrow_book_screen.h"
#include "screens/lending/lender_picker_dialog.h"
#include "screens/lending/loan_dialog.h"
#include "screens/lending/record_sale_rules.h"
#include "screens/lending/record_sale_screen.h"
#include "services/api_service.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/borrowed_copy_payload.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include <QtTest/QTest>
#include "backends/book_changes.h"
#include "models/loan.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/book_refresh_notifier.h"
#include "root/app_root.h"
#include "screens/book_details/book_details_screen.h"
#include "screens/book_details/lend_flow.h"
#include "startup_fixture_test.h"
#include "widgets/shell/shell_navigator.h"

namespace {

using test_support::english;
using test_support::spinFor;
using test_support::spinUntil;

// Builds a contact in memory, without storing it. The name doubles as the id, so contacts in one
// list need different names. A null first leaves the first name unset, and hasBook left out stays
// unknown, which is not the same as false.
Contact lendingContact(const char* first, const char* name, std::optional<bool> hasBook = std::nullopt) {
    Contact::Fields f;
    f.id = QString::fromLatin1(name);
    if (first) f.firstName = QString::fromUtf8(first);
    f.name = QString::fromUtf8(name);
    f.hasBook = hasBook;
    return Contact(f);
}

// The visible top-level dialog of that name, once it is shown.
template <typename T>
T* lendingDialog(const char* name) {
    // Stays null when no such dialog shows up before spinUntil gives up, so callers check the
    // pointer before using it. The type, the object name and the visibility must all match; the
    // last test keeps out dialogs already closed but not yet deleted. A dialog that is still
    // loading its list is returned too.
    T* found = nullptr;
    spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<T*>(w); d && d->objectName() == QLatin1String(name) && d->isVisible()) found = d;
        }
        return found != nullptr;
    });
    return found;
}

void useLendingTheme(const char* style) {
    // The theme is applied to the whole application, not to one widget, so it outlasts the test
    // that sets it; the fixtures that use it go back to "default" in TearDown.
    applyThemeData(*qApp, buildThemeData(QString::fromLatin1(style), QColor(0x2196F3)));
}

// ---- Rules

TEST(LendingRulesTest, LendersWithTheBookComeFirstThenByCodeUnits) {
    // "delta" has the book and goes first. The rest compare by display name, which starts with the
    // first name when there is one, so Zola sorts as "Émile". The first code units are B = 66, a =
    // 97, c = 99 and É = 201. The false on "alpha" ranks it with the contacts whose flag is
    // absent.
    const QList<Contact> given{lendingContact(nullptr, "charlie"), lendingContact(nullptr, "Bravo"),
                               lendingContact(nullptr, "delta", true), lendingContact("Émile", "Zola"),
                               lendingContact("alpha", "One", false)};
    QStringList order;
    for (const Contact& c : lender_picker_dialog::sortContactsForLender(given)) order << c.displayName();
    // Upper case before lower case, and "É" after every ASCII letter.
    EXPECT_EQ(order, (QStringList{"delta", "Bravo", "alpha", "charlie", QString::fromUtf8("Émile")}));
    // The sort works on a copy: the list passed in keeps its order.
    EXPECT_EQ(given.first().displayName(), QStringLiteral("charlie"));
}

TEST(LendingRulesTest, TheDueDateOpensThreeWeeksOnWithinThreeYears) {
    using lender_picker_dialog::DueDateRange;
    // The opening date is today plus 21 days: 10 June gives 1 July, 20 December gives 10 January,
    // and 8 February 2024 gives the leap day. The bounds follow the year of today, not that of the
    // due date: 1 January of the year before and 31 December two years on, so 20 December 2025
    // still ends in 2027.
    const struct {
        QDate today;
        DueDateRange expected;
    } cases[] = {
        {QDate(2025, 6, 10), {QDate(2024, 1, 1), QDate(2025, 7, 1), QDate(2027, 12, 31)}},
        {QDate(2025, 12, 20), {QDate(2024, 1, 1), QDate(2026, 1, 10), QDate(2027, 12, 31)}},
        {QDate(2024, 2, 8), {QDate(2023, 1, 1), QDate(2024, 2, 29), QDate(2026, 12, 31)}},
    };
    for (const auto& c : cases) EXPECT_EQ(lender_picker_dialog::borrowDueDateRange(c.today), c.expected) << c.today.toString().toStdString();
}

TEST(LendingRulesTest, TheBorrowedCopyRecordHasADueDateOnlyWhenGiven) {
    const QJsonObject without = borrowed_copy_payload::contactLoanCopyPayload("2025-06-10", "b1", "Ada Moreau");
    // Comparing the whole object proves that the borrow_due_date key is absent when no date is
    // given; a key holding null would fail here.
    EXPECT_EQ(without, (QJsonObject{{"book_id", "b1"}, {"status", "borrowed"}, {"is_temporary", false},
                                    {"borrow_source", "contact"}, {"lender_display_name", "Ada Moreau"},
                                    {"acquisition_date", "2025-06-10"}}));
    EXPECT_EQ(borrowed_copy_payload::contactLoanCopyPayload("2025-06-10", "b1", "Ada", QStringLiteral("2025-07-01"))
                  .value("borrow_due_date"),
              QJsonValue("2025-07-01"));
}

TEST(LendingRulesTest, SalePricesAreFiniteDecimalsWithAPointOrAComma) {
    const struct {
        const char* typed;
        std::optional<double> value;
        const char* message;
    } cases[] = {
        {"12,50", 12.5, nullptr}, {"12.5", 12.5, nullptr}, {"-3", -3.0, nullptr}, {"0", 0.0, nullptr},
        {" 7 ", 7.0, nullptr},    {"", std::nullopt, "enter_sale_price"},        {"abc", std::nullopt, "invalid_sale_price"},
        {"nan", std::nullopt, "invalid_sale_price"}, {"inf", std::nullopt, "invalid_sale_price"},
        {"1e3", std::nullopt, "invalid_sale_price"}, {"1,2,3", std::nullopt, "invalid_sale_price"},
        {"12.", std::nullopt, "invalid_sale_price"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(record_sale_rules::parseSalePrice(QString::fromUtf8(c.typed)), c.value) << c.typed;
        const std::optional<QString> key = record_sale_rules::priceMessageKey(QString::fromUtf8(c.typed));
        // A null message stands for an accepted price and must give no key at all, which is not
        // the same as an empty key.
        EXPECT_EQ(key, c.message ? std::optional<QString>(QString::fromLatin1(c.message)) : std::nullopt) << c.typed;
    }
}

TEST(LendingRulesTest, TheSalePriceStartsFromTheCopyThenTheBook) {
    // The third case shows that the field and the helper follow different rules. A copy price of
    // 0.0 leaves the field empty and does not fall back to the book's 9.5, while the helper line
    // still names both prices, joined by a bar. The last case checks that 0.1 is written in its
    // short form, without binary rounding digits.
    const struct {
        std::optional<double> copy, book;
        const char* field;
        const char* helper;
    } cases[] = {
        {12.0, std::nullopt, "12.0", "copy_price: €12.0"},
        {std::nullopt, 9.5, "9.5", "book_price: €9.5"},
        {0.0, 9.5, "", "copy_price: €0.0 | book_price: €9.5"},
        {std::nullopt, std::nullopt, "", ""},
        {0.1, std::nullopt, "0.1", "copy_price: €0.1"},
    };
    // The translator gives each key back unchanged, so the expected texts hold keys and do not
    // depend on a language.
    const TranslateFn keys = [](const QString& k) { return k; };
    for (const auto& c : cases) {
        EXPECT_EQ(record_sale_rules::initialPrice(c.copy, c.book), QString::fromUtf8(c.field));
        EXPECT_EQ(record_sale_rules::helperText(c.copy, c.book, record_sale_rules::currencyMark("EUR"), keys), QString::fromUtf8(c.helper));
    }
    // A code used as a mark carries its own trailing blank, while the euro sign above stands
    // directly before the amount.
    EXPECT_EQ(record_sale_rules::currencyMark("CHF"), QStringLiteral("CHF "));
}

TEST(LendingRulesTest, OnlyAcceptedLibrariesAreRecipients) {
    // Builds a peer with a status and a display name that may each be absent, since the rules tell
    // an absent value from an empty one.
    auto peer = [](int id, QString name, std::optional<QString> status, std::optional<QString> display = std::nullopt) {
        Peer p;
        p.id = id;
        p.name = std::move(name);
        p.status = std::move(status);
        p.displayName = std::move(display);
        return p;
    };
    // Three of the six pass. "Pending" and "Plain" drop out because their status is not accepted,
    // and "No id" because its id is 0, although it is accepted. "Beta" stays with an empty label,
    // as its display name is present but empty, and "After" is labelled by its display name
    // "Shown".
    const QList<Peer> peers{peer(1, "Alpha", QStringLiteral("accepted")), peer(2, "Pending", QStringLiteral("pending")),
                            peer(3, "Plain", std::nullopt), peer(4, "Beta", QStringLiteral("accepted"), QString()),
                            peer(0, "No id", QStringLiteral("accepted")),
                            peer(7, "After", QStringLiteral("accepted"), QStringLiteral("Shown"))};
    // The list starts with a contact to show that the libraries are appended behind what is
    // already there; the label loop therefore begins at index 1.
    QList<LoanRecipient> into{ContactRecipient{lendingContact("Ada", "Moreau")}};
    loan_dialog_rules::appendAcceptedPeers(peers, into);
    QStringList labels;
    for (qsizetype i = 1; i < into.size(); ++i) labels << loan_dialog_rules::recipientLabel(into[i]);
    // An empty display name counts, as the user gave it.
    EXPECT_EQ(labels, (QStringList{"Alpha", "", "Shown"}));
    EXPECT_EQ(loan_dialog_rules::recipientLabel(into.first()), QStringLiteral("Ada Moreau"));
}

TEST(LendingRulesTest, OnlyTheIsbnsOwnCharactersAreLookedUp) {
    // Blanks and hyphens go, and a final x becomes a capital X, as the check character of a
    // ten-character ISBN.
    EXPECT_EQ(borrow_book_rules::lookupIsbn(" 978-0-441-01359-3 "), QStringLiteral("9780441013593"));
    EXPECT_EQ(borrow_book_rules::lookupIsbn("044101359x"), QStringLiteral("044101359X"));
    EXPECT_EQ(borrow_book_rules::lookupIsbn("../9780441013593"), QStringLiteral("9780441013593"));
    EXPECT_EQ(borrow_book_rules::lookupIsbn("12345"), std::nullopt);
    // Dropping the foreign characters here would leave 9780441013593X12, sixteen characters. That
    // is the length of no ISBN, so the text is turned down as a whole and not cut back to its
    // first thirteen digits.
    EXPECT_EQ(borrow_book_rules::lookupIsbn("9780441013593?x=1&y=2"), std::nullopt);
    // Empty or absent values are sent as explicit nulls, so the keys are there in any case. The
    // ISBN loses its outer blanks, and owned is false because the book belongs to the lender.
    const QJsonObject map = borrow_book_rules::newBookMap("Dune", "", "  9780441013593 ", std::nullopt);
    EXPECT_EQ(map, (QJsonObject{{"title", "Dune"}, {"author", QJsonValue()}, {"isbn", "9780441013593"}, {"cover_url", QJsonValue()},
                                {"publisher", QJsonValue()}, {"publication_year", QJsonValue()}, {"owned", false}}));
}

// ---- Dialogs

class LendingDialogsTest : public ::testing::Test {
protected:
    // The host window is shown before a test opens anything, so the dialogs get a visible parent.
    // These tests run against the core in this process alone.
    void SetUp() override {
        TranslationService::loadTranslations();
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _host.resize(720, 900);
        _host.show();
    }
    // The order matters. Dialogs left open, for instance after a failed ASSERT, are rejected first
    // so that the coroutines waiting on them can end. The short spin lets those finish, and the
    // backend they use goes last.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(w) && w->isVisible()) static_cast<QDialog*>(w)->reject();
        }
        spinFor(std::chrono::milliseconds(20));
        useLendingTheme("default");
        _backend.reset();
    }
    // Stores the contact in the real core and returns the stored record. A null first leaves the
    // first name unset; the type decides whether the lending dialog lists the contact.
    Contact addContact(const char* first, const char* name, const char* type = "borrower") {
        Contact::Fields fields;
        fields.type = QString::fromUtf8(type);
        fields.name = QString::fromUtf8(name);
        if (first) fields.firstName = QString::fromUtf8(first);
        return test_support::waitFor(_backend->lending().createContact(Contact(std::move(fields))));
    }

    std::unique_ptr<test_support::CatalogBackend> _backend;
    QWidget _host;
};

TEST_F(LendingDialogsTest, TheLoanDialogListsBorrowersThenAcceptedLibrariesAndLendsTheChoice) {
    addContact("Ada", "Moreau");
    addContact(nullptr, "Town library", "library");
    // A library this one connected to: stored as accepted.
    HttpRequest connect;
    // The neighbour is added with a request to the local server, before a dialog opens, so that
    // its list already finds the library there. The ASSERT on status 200 stops the test early if
    // that fails.
    connect.method = "POST";
    connect.path = QStringLiteral("/api/peers/connect");
    connect.jsonBody = QJsonObject{{"name", "Neighbour"}, {"url", "http://127.0.0.1:9"}};
    ASSERT_EQ(test_support::waitFor(ApiService::sendToLocalServer(connect)).statusCode, 200);

    for (const char* style : {"default", "dark"}) {
        useLendingTheme(style);
        // The two levels answer two questions. The outer optional is filled once choose() has
        // returned at all; the inner one holds the choice, or nothing when the user cancelled.
        // Waiting on the outer one therefore works for both endings.
        std::optional<std::optional<LoanRecipient>> answer;
        // The lambda captures nothing and receives what it needs as parameters, because parameters
        // are copied into the coroutine's frame while captures would die with the temporary
        // closure at the end of this statement. answer is reached by pointer and has to outlive
        // the dialog.
        zone::spawn([](QWidget* host, LoanDialogSources sources, auto* out) -> QCoro::Task<> {
            *out = co_await LoanDialog::choose(host, sources, english());
        }(&_host, LoanDialogSources{&_backend->lending(), &_backend->backends().peers()}, &answer));
        auto* dialog = lendingDialog<LoanDialog>("loanDialog");
        ASSERT_NE(dialog, nullptr);
        // Checked before the list is known to have arrived: lending must be off during loading as
        // well as after it, until something is chosen.
        EXPECT_FALSE(dialog->lendButton()->isEnabled());
        ASSERT_TRUE(spinUntil([&] { return !dialog->isLoading(); }));
        QStringList labels;
        for (int i = 0; i < dialog->recipientField()->count(); ++i) labels << dialog->recipientField()->itemText(i);
        // Contacts come before libraries. The contact "Town library" is missing because its type
        // is library and not borrower.
        EXPECT_EQ(labels, (QStringList{"Ada Moreau", "Neighbour"}));
        // Nothing is chosen in advance, so a careless Enter cannot lend to the first name in the
        // list.
        EXPECT_EQ(dialog->recipientField()->currentIndex(), -1);
        EXPECT_FALSE(dialog->lendButton()->isEnabled());
        // Keyboard: the field has the focus; Down picks the next entry, Tab and Enter lend.
        dialog->recipientField()->setFocus();
        // The field starts at index -1: the first Down goes to 0, "Ada Moreau", and the second to
        // 1, "Neighbour", which is why a peer is expected as the answer.
        QTest::keyClick(dialog->recipientField(), Qt::Key_Down);
        QTest::keyClick(dialog->recipientField(), Qt::Key_Down);
        ASSERT_TRUE(dialog->selected().has_value());
        EXPECT_TRUE(dialog->lendButton()->isEnabled());
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*dialog, QStringLiteral("loan_dialog_") + style)));
        QTest::keyClick(dialog->lendButton(), Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
        ASSERT_TRUE(answer->has_value());
        // The two stars unwrap the outer and the inner optional. get_if gives null when the
        // variant holds a contact, so a wrong kind of recipient fails the next check instead of
        // throwing.
        const auto* peer = std::get_if<PeerRecipient>(&**answer);
        ASSERT_NE(peer, nullptr);
        EXPECT_EQ(peer->name, QStringLiteral("Neighbour"));
        // An id of 0 would mean a library without an id, which appendAcceptedPeers leaves out.
        EXPECT_GT(peer->id, 0);
    }
}

TEST_F(LendingDialogsTest, WithNobodyToLendToTheDialogSaysSoAndCancelAnswersNothing) {
    std::optional<std::optional<LoanRecipient>> answer;
    // The sources name just the contacts and the peers. Without a newContact function the dialog
    // has no way to make a contact, which the check on its button depends on.
    zone::spawn([](QWidget* host, LoanDialogSources sources, auto* out) -> QCoro::Task<> {
        *out = co_await LoanDialog::choose(host, sources, english());
    }(&_host, LoanDialogSources{&_backend->lending(), &_backend->backends().peers()}, &answer));
    auto* dialog = lendingDialog<LoanDialog>("loanDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !dialog->isLoading(); }));
    EXPECT_TRUE(dialog->emptyText()->isVisible());
    EXPECT_EQ(dialog->emptyText()->text(), english()("no_borrowers_found"));
    EXPECT_FALSE(dialog->lendButton()->isEnabled());
    // Nobody asked for a way to make a contact: none is offered.
    EXPECT_FALSE(dialog->newContactButton()->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    // Escape fills the outer optional and leaves the inner one empty: choose() came back, without
    // a recipient.
    EXPECT_FALSE(answer->has_value());
}

// Plays the contact form for the test below. The first call answers nothing, like a form left
// without saving; later calls store a contact through the backend and hand it back. The counter
// and made are references to the test's own variables, which must outlive this coroutine.
QCoro::Task<std::optional<Contact>> makeContactOnSecondForm(LendingBackend* lending, bool borrower, int& formsOpened,
                                                            std::optional<Contact>& made) {
    // Counted before the first co_await, so the test can see that the form was opened without
    // waiting for the contact to be stored.
    ++formsOpened;
    if (formsOpened == 1) co_return std::nullopt;
    Contact::Fields fields;
    fields.type = borrower ? QStringLiteral("borrower") : QStringLiteral("library");
    fields.name = borrower ? QStringLiteral("Moreau") : QStringLiteral("Town library");
    if (borrower) fields.firstName = QStringLiteral("Ada");
    const Contact stored = co_await lending->createContact(Contact(std::move(fields)));
    // Kept aside for the test, which later compares the id of this stored record with the
    // recipient it gets from the dialog.
    made = stored;
    co_return stored;
}

TEST_F(LendingDialogsTest, WithNobodyToLendToTheDialogMakesAContactAndComesBackWithItChosen) {
    // The form is left once without a contact, then saved: a borrower, then a library contact
    // (not among the borrowers the dialog lists, and chosen all the same).
    const struct {
        const char* type;
        const char* label;
    } cases[] = {{"borrower", "Ada Moreau"}, {"library", "Town library"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // A library of nobody for each case.
        _backend.reset();
        // The previous backend is gone before this one is built, so two cores never run side by
        // side in this test.
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        int formsOpened = 0;
        std::optional<Contact> made;
        LoanDialogSources sources{&_backend->lending(), &_backend->backends().peers(), nullptr};
        // As the contact form does: the contact stored, then handed back.
        LendingBackend* lending = &_backend->lending();
        const bool borrower = std::string(c.type) == "borrower";
        // This lambda is no coroutine itself: it only starts one and passes its captures on as
        // arguments. The references then point at the test's variables and not into the closure,
        // so the running coroutine does not depend on how long the closure lives.
        sources.newContact = [&formsOpened, &made, lending, borrower] { return makeContactOnSecondForm(lending, borrower, formsOpened, made); };
        std::optional<std::optional<LoanRecipient>> answer;
        zone::spawn([](QWidget* host, LoanDialogSources sources, auto* out) -> QCoro::Task<> {
            *out = co_await LoanDialog::choose(host, sources, english());
        }(&_host, sources, &answer));
        // The first round leaves the form without a contact and the dialog has to come back just
        // as empty, with the offer still there. The second round saves one. The dialog is looked
        // up anew each time, because a pointer from an earlier opening may belong to a closed one.
        for (int opening = 0; opening < 2; ++opening) {
            auto* dialog = lendingDialog<LoanDialog>("loanDialog");
            ASSERT_NE(dialog, nullptr);
            ASSERT_TRUE(spinUntil([&] { return !dialog->isLoading(); }));
            EXPECT_TRUE(dialog->emptyText()->isVisible());
            QPushButton* add = dialog->newContactButton();
            ASSERT_TRUE(add->isVisible());
            EXPECT_EQ(add->text(), english()("lender_new_contact"));
            EXPECT_FALSE(dialog->lendButton()->isEnabled());
            if (opening == 0) {
                // The empty dialog looks the same for both cases and the file name is fixed, so
                // one picture is enough.
                if (std::string(c.type) == "borrower") {
                    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*dialog, QStringLiteral("loan_dialog_nobody"))));
                }
                // The keyboard: the offer has the focus and takes Enter.
                ASSERT_TRUE(spinUntil([&] { return dialog->focusWidget() == add; }));
                QTest::keyClick(add, Qt::Key_Return);
            } else {
                add->click();
            }
            // Waiting for the form here keeps the next lookup from finding the dialog that is just
            // being left.
            ASSERT_TRUE(spinUntil([&] { return formsOpened == opening + 1; }));
        }
        auto* dialog = lendingDialog<LoanDialog>("loanDialog");
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(spinUntil([&] { return !dialog->isLoading(); }));
        ASSERT_TRUE(made.has_value());
        ASSERT_TRUE(dialog->selected().has_value());
        // The new contact is already chosen when the dialog returns, so the user can lend without
        // picking it again.
        EXPECT_EQ(dialog->recipientField()->currentText(), QString::fromLatin1(c.label));
        // One entry in both cases. The borrower also arrives with the reloaded list and must not
        // appear twice; the library contact is not in that list and has to be added for the
        // choice.
        EXPECT_EQ(dialog->recipientField()->count(), 1);
        EXPECT_TRUE(dialog->lendButton()->isEnabled());
        dialog->lendButton()->click();
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
        ASSERT_TRUE(answer->has_value());
        const auto* chosen = std::get_if<ContactRecipient>(&**answer);
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(chosen->contact.id(), made->id());
        // Lending goes straight on: the form is not opened a third time.
        EXPECT_EQ(formsOpened, 2);
    }
}

TEST_F(LendingDialogsTest, TheLenderPickerComesBackUntilAChoiceAndTrimsATypedPlace) {
    // The list is given with "Alpha" first, but "Bravo" has the book, so the picker has to turn
    // the two round.
    const QList<Contact> contacts{lendingContact("Alpha", "One"), lendingContact(nullptr, "Bravo", true)};
    LocalLibraryPortal portal;
    portal.name = QStringLiteral("City library");
    int newContactAsked = 0;
    // Each call is counted and answers nothing, as when the form is left without saving.
    lender_picker_dialog::NewContactFn newContact = [&newContactAsked]() -> QCoro::Task<std::optional<Contact>> {
        ++newContactAsked;
        co_return std::nullopt;
    };
    std::optional<std::optional<QString>> answer;
    zone::spawn([](QWidget* host, QList<Contact> c, lender_picker_dialog::NewContactFn fn, QList<LocalLibraryPortal> p,
                   auto* out) -> QCoro::Task<> {
        *out = co_await lender_picker_dialog::pickLenderName(host, c, fn, p, english());
    }(&_host, contacts, newContact, {portal}, &answer));

    auto* picker = lendingDialog<LenderPickerDialog>("lenderPickerDialog");
    ASSERT_NE(picker, nullptr);
    QStringList titles;
    for (QPushButton* e : picker->entries()) titles << e->findChild<QLabel*>("lenderEntryTitle")->text();
    // The order is fixed: libraries, contacts with the book, other contacts, then the two entries
    // for a new contact and another place. The indexes used below rest on it: 1 is "Bravo", 3 the
    // new contact and 4 the other place.
    EXPECT_EQ(titles, (QStringList{"City library", "Bravo", "Alpha", english()("lender_new_contact"), english()("lender_other_place")}));
    // The contact that has the book carries a second line in its entry.
    EXPECT_NE(picker->entries()[1]->findChild<QLabel*>("lenderEntrySubtitle"), nullptr);
    EXPECT_TRUE(picker->hasDivider());
    picker->resize(360, 520);
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*picker, QStringLiteral("lender_picker"))));
    // The new contact's form left without saving: the picker again.
    picker->entries()[3]->setFocus();
    QTest::keyClick(picker->entries()[3], Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return newContactAsked == 1; }));
    // The picker is fetched again after the form, since the earlier pointer may refer to a dialog
    // that has closed.
    picker = lendingDialog<LenderPickerDialog>("lenderPickerDialog");
    ASSERT_NE(picker, nullptr);
    // Another place: a blank name is refused, a padded one comes back trimmed.
    QTest::keyClick(picker->entries()[4], Qt::Key_Space);
    auto* place = lendingDialog<PlaceNameDialog>("placeNameDialog");
    ASSERT_NE(place, nullptr);
    EXPECT_TRUE(place->field()->hasFocus() || QApplication::focusWidget() == place->field());
    // Three blanks are not a name: the dialog stays open and shows its message, where accepting
    // them would give a lender with an empty name.
    QTest::keyClicks(place->field(), QStringLiteral("   "));
    QTest::keyClick(place->field(), Qt::Key_Return);
    EXPECT_TRUE(place->isVisible());
    EXPECT_EQ(place->message()->text(), english()("lender_place_name_required"));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*place, QStringLiteral("lender_place_refused"))));
    // The test does not clear the three blanks before typing on, and adds two behind the word. The
    // answer must be "Atelier" without any of them.
    QTest::keyClicks(place->field(), QStringLiteral("Atelier  "));
    QTest::keyClick(place->field(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QStringLiteral("Atelier"));
}

TEST_F(LendingDialogsTest, APickedContactIsReturnedByFullNameAndCancelEndsWithNothing) {
    const QList<Contact> contacts{lendingContact("Alpha", "One")};
    // One round picks the contact and the other leaves with Escape; both must end the picker and
    // fill the outer optional.
    for (const bool cancel : {false, true}) {
        std::optional<std::optional<QString>> answer;
        zone::spawn([](QWidget* host, QList<Contact> c, auto* out) -> QCoro::Task<> {
            *out = co_await lender_picker_dialog::pickLenderName(host, c, {}, {}, english());
        }(&_host, contacts, &answer));
        auto* picker = lendingDialog<LenderPickerDialog>("lenderPickerDialog");
        ASSERT_NE(picker, nullptr);
        // One contact plus the entries for a new contact and another place. Both are offered even
        // though the function for a new contact is empty here.
        ASSERT_EQ(picker->entries().size(), 3);
        if (cancel) QTest::keyClick(picker, Qt::Key_Escape);
        else QTest::keyClick(picker->entries().first(), Qt::Key_Space);
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
        // The answer is the full name as text and not the contact's id, since a lender may also be
        // a typed place that has no record.
        EXPECT_EQ(*answer, cancel ? std::nullopt : std::optional<QString>(QStringLiteral("Alpha One")));
    }
    // Without portals or contacts: only the two ways out, no divider.
    LenderPickerDialog bare({}, {}, english(), &_host);
    // The dialog is built directly and never shown: its entries are there once it is constructed.
    EXPECT_EQ(bare.entries().size(), 2);
    EXPECT_FALSE(bare.hasDivider());
}

TEST_F(LendingDialogsTest, TheDueDatePickerOffersItsRangeAndSkippingGivesNoDate) {
    // The two rounds differ only in the button pressed, so they show that skipping wins over the
    // date already selected in the calendar.
    for (const bool skip : {true, false}) {
        std::optional<std::optional<QString>> answer;
        zone::spawn([](QWidget* host, auto* out) -> QCoro::Task<> {
            *out = co_await lender_picker_dialog::pickBorrowDueDate(host, QDate(2025, 6, 10), english());
        }(&_host, &answer));
        auto* dialog = lendingDialog<DueDateDialog>("dueDateDialog");
        ASSERT_NE(dialog, nullptr);
        // 10 June plus 21 days is 1 July; the limits run from the start of the year before to the
        // end of the second year after, as borrowDueDateRange computes them.
        EXPECT_EQ(dialog->calendar()->selectedDate(), QDate(2025, 7, 1));
        EXPECT_EQ(dialog->calendar()->minimumDate(), QDate(2024, 1, 1));
        EXPECT_EQ(dialog->calendar()->maximumDate(), QDate(2027, 12, 31));
        if (skip) {
            dialog->findChild<QPushButton*>("dueDateSkip")->click();
        } else {
            dialog->calendar()->setSelectedDate(QDate(2025, 7, 2));
            dialog->findChild<QPushButton*>("dueDateConfirm")->click();
        }
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
        // A confirmed date comes back as ISO text, year first. Skipping gives no date at all and
        // not the one that was preselected.
        EXPECT_EQ(*answer, skip ? std::nullopt : std::optional<QString>(QStringLiteral("2025-07-02")));
    }
}

// ---- Borrow book screen

// Open Library's answer for the one ISBN it knows.
FakeReply borrowFixtureSource(const FakeRequest& r) {
    // For other books the reply is still status 200 with an empty object. The lookup must read
    // that as "not found" and not as a failed request.
    if (!r.target.contains(QLatin1String("ISBN:9780441013593"))) return FakeReply{200, "{}"};
    return FakeReply{200, R"({"ISBN:9780441013593":{"title":"Dune","authors":[{"name":"Frank Herbert"}],
        "publishers":[{"name":"Ace"}],"publish_date":"1990"}})"};
}

// The catalogue of the real core, with a copy step that can be made to fail.
class FlakyCopiesCatalogue final : public test_support::ForwardingCatalogue {
public:
    using ForwardingCatalogue::ForwardingCatalogue;
    // Counts the attempts to create a book before passing them on, so an attempt that fails would
    // count too. The retry test relies on this to show that no second book is asked for.
    QCoro::Task<Book> createBook(BookChanges book) override {
        ++booksCreated;
        co_return co_await _real.createBook(std::move(book));
    }
    QCoro::Task<Copy> createCopy(CopyChanges copy) override {
        // Thrown inside a coroutine, the exception is kept in the task and reaches the screen
        // where it awaits the copy, as a failure of the real call would. The text is what the test
        // later expects on the screen.
        if (failCopies) throw std::runtime_error("Failed to create copy (status: 500)");
        co_return co_await _real.createCopy(std::move(copy));
    }
    QCoro::Task<IsbnLookup> lookupBook(QString isbn, QString lang) override {
        // Records the ISBN as the screen hands it over, which shows what is left of the typed text
        // after cleaning.
        lookedUp << isbn;
        co_return co_await _real.lookupBook(isbn, lang);
    }

    // May be switched while a screen is open: it is read anew at each copy, so one screen can fail
    // first and then succeed.
    bool failCopies = false;
    int booksCreated = 0;
    QStringList lookedUp;
};

class BorrowBookScreenTest : public ::testing::Test {
protected:
    // The order follows the dependencies. The server must run before its port can be given to the
    // backend as the address of the source, and the flaky catalogue wraps the backend's catalogue,
    // so it comes last.
    void SetUp() override {
        TranslationService::loadTranslations();
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _source = std::make_unique<FakeHttpServer>(borrowFixtureSource);
        _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(_source->port()));
        _catalogue = std::make_unique<FlakyCopiesCatalogue>(_backend->catalogue());
    }
    // The screen goes first because it holds plain pointers to the catalogue and the navigator.
    // The spin then lets pending work end while the backend still exists.
    void TearDown() override {
        _screen.reset();
        spinFor(std::chrono::milliseconds(20));
        useLendingTheme("default");
        _backend.reset();
    }
    // Opens the screen for borrowing from Ada Moreau and replaces one opened before. The clock is
    // fixed at 10 June 2025, so the acquisition date of a borrowed copy can be compared exactly.
    BorrowBookScreen& open(QSize size = QSize(720, 1000)) {
        BorrowBookDeps deps;
        // The screen gets the wrapped catalogue, while the fixture's own helpers ask the backend
        // directly. Books made by a test itself therefore never count in booksCreated.
        deps.catalogue = _catalogue.get();
        deps.navigator = &_navigator;
        deps.translate = english();
        deps.lookupLanguage = [] { return QStringLiteral("en"); };
        deps.now = [] { return QDateTime(QDate(2025, 6, 10), QTime(9, 0)); };
        _screen = std::make_unique<BorrowBookScreen>(lendingContact("Ada", "Moreau"), std::move(deps));
        _screen->resize(size);
        _screen->show();
        return *_screen;
    }
    QList<Copy> copiesOf(const QString& bookId) { return test_support::waitFor(_backend->catalogue().getBookCopies(bookId)); }
    QList<Book> books() { return test_support::waitFor(_backend->catalogue().getBooks()); }
    QString snack() {
        SnackBarMessenger* m = SnackBarMessenger::of(_screen.get());
        // No messenger and no message on show both give an empty text, so a comparison fails
        // cleanly instead of following a null pointer.
        return m && m->current() ? m->current()->message() : QString();
    }

    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<FakeHttpServer> _source;
    std::unique_ptr<FlakyCopiesCatalogue> _catalogue;
    test_support::RecordingNavigator _navigator;
    std::unique_ptr<BorrowBookScreen> _screen;
};

TEST_F(BorrowBookScreenTest, ABookNewToTheLibraryIsLookedUpCreatedNotOwnedAndBorrowed) {
    BorrowBookScreen& screen = open();
    // An empty title stops before anything is stored.
    QTest::keyClick(screen.borrowButton(), Qt::Key_Space);
    // The pause gives a book created by mistake the time to show up in the counter before the
    // check for zero.
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(screen.titleMessage()->text(), english()("title_required"));
    EXPECT_EQ(_catalogue->booksCreated, 0);

    // Typed with blanks around it: looked up by its digits, stored trimmed.
    screen.isbnField()->setFocus();
    // The same text takes two forms: the lookup uses 9780441013593, without blanks and hyphen,
    // while the stored book keeps 978-0441013593, with only the outer blanks removed.
    QTest::keyClicks(screen.isbnField(), QStringLiteral(" 978-0441013593 "));
    QTest::keyClick(screen.isbnField(), Qt::Key_Return);
    // Both conditions are needed. The screen is not busy before the lookup starts either, so that
    // alone could end the wait too early.
    ASSERT_TRUE(spinUntil([&] { return !screen.isBusy() && screen.lookupResult().has_value(); }));
    EXPECT_EQ(_catalogue->lookedUp, QStringList{"9780441013593"});
    EXPECT_EQ(screen.titleField()->text(), QStringLiteral("Dune"));
    EXPECT_EQ(screen.authorField()->text(), QStringLiteral("Frank Herbert"));
    EXPECT_TRUE(screen.preview()->isVisible());
    EXPECT_FALSE(screen.existingBookAlert()->isVisible());
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, QStringLiteral("borrow_book_found_light"))));

    // The copy step fails once: the error shows, and the retry reuses the book made.
    _catalogue->failCopies = true;
    QTest::keyClick(screen.borrowButton(), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return !screen.errorLabel()->text().isEmpty(); }));
    EXPECT_EQ(screen.errorLabel()->text(), QStringLiteral("Failed to create copy (status: 500)"));
    EXPECT_EQ(snack(), english()("error") + QStringLiteral(": Failed to create copy (status: 500)"));
    // After a failure the screen stays open with its fields, which makes the retry below possible.
    EXPECT_TRUE(_navigator.popped.isEmpty());
    _catalogue->failCopies = false;
    QTest::keyClick(screen.borrowButton(), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    // The screen closes once and hands back true, which tells the page before it that a book was
    // borrowed.
    EXPECT_EQ(_navigator.popped, QList<QVariant>{QVariant(true)});
    // Two presses of the button, one book: the screen remembers the book from the failed attempt.
    // Without that, each retry would leave another copyless book in the library.
    EXPECT_EQ(_catalogue->booksCreated, 1);
    const QList<Book> stored = books();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored[0].owned());
    EXPECT_EQ(stored[0].isbn(), QStringLiteral("978-0441013593"));
    // The publisher was never typed; it comes from the lookup's answer and is stored along with
    // the fields on the screen.
    EXPECT_EQ(stored[0].publisher(), QStringLiteral("Ace"));
    const QList<Copy> copies = copiesOf(*stored[0].id());
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].status(), QStringLiteral("borrowed"));
    EXPECT_EQ(copies[0].lenderDisplayName(), QStringLiteral("Ada Moreau"));
    // The first ten characters are the day, so the check holds whether or not the stored value
    // also has a time.
    EXPECT_EQ(copies[0].acquisitionDate().value_or("").left(10), QStringLiteral("2025-06-10"));
    // No due date was given. The backend may report that as an absent value or as an empty text,
    // and both pass.
    EXPECT_FALSE(copies[0].borrowDueDate().has_value() && !copies[0].borrowDueDate()->isEmpty());
    // The navigator merely records the pop, so the screen is still there to be asked for its
    // message. The message greets by first name, while the copy above keeps the full name of the
    // lender.
    EXPECT_EQ(snack(), english()("book_borrowed_success") + QStringLiteral(" Ada"));
}

TEST_F(BorrowBookScreenTest, ABookAlreadyThereGetsOnlyTheCopyAndEachLookupStartsAfresh) {
    BookChanges own;
    own.title = QStringLiteral("Emma");
    own.author = std::optional<QString>(QStringLiteral("Jane Austen"));
    own.isbn = std::optional<QString>(QStringLiteral("9780141439587"));
    const QString emma = *test_support::waitFor(_backend->catalogue().createBook(own)).id();
    // Creating the book may already have given it a copy, so the number is measured and the test
    // later expects one more.
    const int copiesBefore = static_cast<int>(copiesOf(emma).size());
    // The two rounds repeat the same lookups in a wide light window and a narrow dark one. The
    // style and the width go into the file name, so the pictures do not overwrite each other.
    for (const auto& [style, size] : {std::pair{"default", QSize(720, 1000)}, std::pair{"dark", QSize(380, 1100)}}) {
        useLendingTheme(style);
        BorrowBookScreen& screen = open(size);
        // A found book first; then the one already in the library: the earlier preview goes.
        test_support::waitFor(screen.lookupByIsbn(QStringLiteral("9780441013593")));
        ASSERT_TRUE(screen.lookupResult().has_value());
        // The book was stored without hyphens and is looked for with them: 978-0-14-143958-7 comes
        // down to 9780141439587, so it is found in the library.
        test_support::waitFor(screen.lookupByIsbn(QStringLiteral("978-0-14-143958-7")));
        // The result of an outside lookup and the alert for a book already there exclude each
        // other. A result kept from the first lookup would describe Dune while the fields say
        // Emma.
        EXPECT_FALSE(screen.lookupResult().has_value());
        EXPECT_FALSE(screen.preview()->isVisible());
        ASSERT_TRUE(screen.existingBookAlert()->isVisible());
        EXPECT_EQ(screen.titleField()->text(), QStringLiteral("Emma"));
        EXPECT_EQ(screen.authorField()->text(), QStringLiteral("Jane Austen"));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(
            screen, QStringLiteral("borrow_book_existing_%1_%2").arg(style).arg(size.width()))));
        // An ISBN nobody knows: the message, and the typed title still borrows.
        test_support::waitFor(screen.lookupByIsbn(QStringLiteral("9780000000000")));
        // The fake source answers an empty object for this ISBN, and the alert from the lookup
        // before must go with it, or the copy would be tied to Emma.
        EXPECT_EQ(screen.errorLabel()->text(), english()("book_not_found"));
        EXPECT_FALSE(screen.existingBookAlert()->isVisible());
        _screen.reset();
    }
    BorrowBookScreen& screen = open();
    test_support::waitFor(screen.lookupByIsbn(QStringLiteral("9780141439587")));
    // For a book already in the library the fields are not written back: a new copy is added and
    // the stored title stays "Emma".
    screen.titleField()->setText(QStringLiteral("Edited, not stored"));
    test_support::waitFor(screen.borrowBook());
    // Emma was created through the backend directly, past the counting catalogue, so zero here
    // means that the screen created nothing.
    EXPECT_EQ(_catalogue->booksCreated, 0);
    const QList<Copy> copies = copiesOf(emma);
    EXPECT_EQ(copies.size(), copiesBefore + 1);
    EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBook(emma)).title(), QStringLiteral("Emma"));
}

TEST_F(BorrowBookScreenTest, AScannedIsbnIsLookedUpAndACancelledScanChangesNothing) {
    BorrowBookScreen& screen = open();
    // An invalid QVariant is what the scan page gives back when it is left without a code.
    _navigator.pushAnswer = QVariant();
    test_support::waitFor(screen.scanIsbn());
    EXPECT_EQ(_navigator.pushed, QStringList{"/scan"});
    EXPECT_TRUE(screen.isbnField()->text().isEmpty());
    _navigator.pushAnswer = QStringLiteral("9780441013593");
    test_support::waitFor(screen.scanIsbn());
    EXPECT_EQ(screen.isbnField()->text(), QStringLiteral("9780441013593"));
    // scanIsbn awaits the lookup as well as the scan, so the title is already filled in when the
    // task ends, without a further wait.
    EXPECT_EQ(screen.titleField()->text(), QStringLiteral("Dune"));
}

// ---- Record sale screen

class RecordSaleScreenTest : public ::testing::Test {
protected:
    // The commerce switch has to be on, or the screen shows no form. The settings live in a file
    // in a temporary directory, so the user's own preferences are neither read nor changed.
    void SetUp() override {
        TranslationService::loadTranslations();
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
        _theme->setCommerceEnabled(true);
        BookChanges b;
        b.title = QStringLiteral("Dune");
        // The price is set on the book alone. The copy that comes with the new book has none, so
        // the screen must start from the book's 9.5.
        b.price = std::optional<double>(9.5);
        _book = test_support::waitFor(_backend->catalogue().createBook(b));
        // Relies on the core giving a book created with the default fields a copy; first() needs a
        // list that is not empty.
        _copy = test_support::waitFor(_backend->catalogue().getBookCopies(*_book->id())).first();
    }
    void TearDown() override {
        _screen.reset();
        spinFor(std::chrono::milliseconds(20));
        useLendingTheme("default");
        _backend.reset();
    }
    // Opens the screen for the fixture's copy and book, with the clock at 10 June 2025, 15:30. The
    // day becomes the latest date allowed, and the time makes it visible when a chosen date resets
    // it.
    RecordSaleScreen& open(QSize size = QSize(720, 1000)) {
        RecordSaleDeps deps;
        deps.lending = &_backend->lending();
        deps.theme = _theme.get();
        deps.navigator = &_navigator;
        deps.translate = english();
        deps.now = [] { return QDateTime(QDate(2025, 6, 10), QTime(15, 30)); };
        _screen = std::make_unique<RecordSaleScreen>(*_copy, _book, std::move(deps));
        _screen->resize(size);
        _screen->show();
        return *_screen;
    }
    QString snack() {
        SnackBarMessenger* m = SnackBarMessenger::of(_screen.get());
        return m && m->current() ? m->current()->message() : QString();
    }
    SalesStatistics stats() { return test_support::waitFor(_backend->lending().getSalesStatistics()); }

    // The order of these members is also the order of their lifetimes. The theme keeps using the
    // store, and the store writes into the directory, so the directory is declared first and
    // removed last.
    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    std::optional<Book> _book;
    std::optional<Copy> _copy;
    test_support::RecordingNavigator _navigator;
    std::unique_ptr<RecordSaleScreen> _screen;
};

TEST_F(RecordSaleScreenTest, ASaleTypedWithACommaIsRecordedWithTheBuyer) {
    Contact::Fields lind;
    lind.name = QStringLiteral("Lind");
    const Contact buyer = test_support::waitFor(_backend->lending().createContact(Contact(lind)));
    RecordSaleScreen& screen = open();
    EXPECT_TRUE(screen.showsForm());
    EXPECT_EQ(screen.priceField()->text(), QStringLiteral("9.5"));
    EXPECT_EQ(screen.priceHelper()->text(), english()("book_price") + QString::fromUtf8(": €9.5"));
    // Letters are refused under the field; nothing is sent.
    screen.priceField()->setFocus();
    // Selecting the text first makes the typing replace the 9.5 that is already in the field.
    screen.priceField()->selectAll();
    QTest::keyClicks(screen.priceField(), QStringLiteral("twelve"));
    QTest::keyClick(screen.priceField(), Qt::Key_Return);
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(screen.priceMessage()->text(), english()("invalid_sale_price"));
    // Asked of the backend and not of the screen: no sale was stored, whatever the screen shows.
    EXPECT_EQ(stats().salesCount, 0);
    screen.priceField()->selectAll();
    QTest::keyClicks(screen.priceField(), QStringLiteral("12,50"));

    // The buyer from the sheet, by keyboard.
    zone::spawn(screen.chooseBuyer());
    // chooseBuyer ends only when the sheet is closed. It is therefore started without waiting for
    // it, and the test acts on the sheet meanwhile.
    auto* sheet = lendingDialog<QDialog>("buyerSheet");
    ASSERT_NE(sheet, nullptr);
    auto* list = sheet->findChild<QListWidget*>("buyerList");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Lind"));
    // No arrow key comes first: Enter on the list takes its one entry.
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return screen.buyer().has_value(); }));
    EXPECT_EQ(screen.buyer()->id(), buyer.id());
    // A buyer without first name: a leading blank before the name.
    EXPECT_EQ(screen.buyerRow()->text().trimmed(), QStringLiteral("Lind"));
    EXPECT_TRUE(screen.buyerRow()->text().endsWith(QStringLiteral(" Lind")));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(screen, QStringLiteral("record_sale_light"))));

    QTest::keyClick(screen.confirmButton(), Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return !_navigator.popped.isEmpty(); }));
    EXPECT_EQ(_navigator.popped, QList<QVariant>{QVariant(true)});
    EXPECT_EQ(snack(), english()("sale_recorded"));
    const SalesStatistics after = stats();
    EXPECT_EQ(after.salesCount, 1);
    // "12,50" with a comma has become 12.5 and not 1250 or 12.
    EXPECT_DOUBLE_EQ(after.totalRevenue, 12.5);
}

TEST_F(RecordSaleScreenTest, TheDateStaysWithinItsRangeAndTheCommerceSwitchHidesTheForm) {
    // The screen is dropped in each round before the theme changes again, so each picture shows a
    // screen built under its own theme.
    for (const auto& [style, size] : {std::pair{"dark", QSize(380, 1000)}, std::pair{"default", QSize(720, 1000)}}) {
        useLendingTheme(style);
        RecordSaleScreen& screen = open(size);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(
            screen, QStringLiteral("record_sale_%1_%2").arg(style).arg(size.width()))));
        _screen.reset();
    }
    RecordSaleScreen& screen = open();
    zone::spawn(screen.selectDate());
    auto* dialog = lendingDialog<QDialog>("saleDateDialog");
    ASSERT_NE(dialog, nullptr);
    auto* calendar = dialog->findChild<QCalendarWidget*>("saleDateCalendar");
    EXPECT_EQ(calendar->minimumDate(), QDate(2010, 1, 1));
    // A sale cannot lie in the future: the last day is that of the screen's clock, not of the
    // machine's.
    EXPECT_EQ(calendar->maximumDate(), QDate(2025, 6, 10));
    calendar->setSelectedDate(QDate(2025, 6, 2));
    dialog->findChild<QPushButton*>("saleDateConfirm")->click();
    ASSERT_TRUE(spinUntil([&] { return screen.saleDate().date() == QDate(2025, 6, 2); }));
    // The calendar gives a day without a time, so the 15:30 of the clock is replaced by midnight.
    EXPECT_EQ(screen.saleDate().time(), QTime(0, 0));

    // The switch is turned while the screen is open, and nothing is spun before the checks: the
    // screen must change at once.
    _theme->setCommerceEnabled(false);
    EXPECT_FALSE(screen.showsForm());
    auto* off = screen.findChild<QLabel*>("commerceDisabledText");
    ASSERT_NE(off, nullptr);
    EXPECT_TRUE(off->isVisible());
    // Compared with a fixed English sentence, as this text does not go through the translations
    // used elsewhere in the test.
    EXPECT_EQ(off->text(), QStringLiteral("Commerce module is not enabled."));
}

// ---- From the book page, with nobody to lend to and no copy.
using test_support::CatalogMode;

// The lending dialog on screen with its list, if there is one now.
LoanDialog* loanDialogNow() {
    // Looks once, without waiting, and gives null when no dialog is ready. A dialog still loading
    // is passed over, so callers can read its list and choice straight away. The check that the
    // dialog is out of the way needs this too, since a version that waits would hold the test up.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* d = qobject_cast<LoanDialog*>(w);
        if (d && d->isVisible() && !d->isLoading()) return d;
    }
    return nullptr;
}

LoanDialog* shownLoanDialog() {
    LoanDialog* found = nullptr;
    // The assignment inside the condition keeps the dialog that ended the wait. After a timeout
    // the pointer is null, which callers check.
    spinUntil([&] { return (found = loanDialogNow()) != nullptr; });
    return found;
}

// The contact form as the page's navigator opens it: the contact is stored and handed back.
class ContactFormNavigator final : public ShellNavigator {
public:
    // Keeps a reference to the backend's lending side, so contacts made here land in the same
    // store that the dialog reads. The navigator must not be used after that backend is gone.
    explicit ContactFormNavigator(LendingBackend& lending) : _lending(lending) {}

    QString location() const override { return QStringLiteral("/books/x"); }
    void go(const QString&) override {}
    // Answers "/contacts/add" as a form that is filled in and saved at once; other places give an
    // invalid QVariant, like a page left without a result. location is a reference and is read
    // only before the first co_await, so it need not outlive the caller's string.
    QCoro::Task<QVariant> push(const QString& location, const QVariant&) override {
        pushed << location;
        if (location != QLatin1String("/contacts/add")) co_return QVariant();
        Contact::Fields fields;
        fields.name = QStringLiteral("Moreau");
        fields.firstName = QStringLiteral("Ada");
        const Contact made = co_await _lending.createContact(Contact(std::move(fields)));
        // The contact travels inside a QVariant, so the page has to take it out as a Contact
        // again.
        co_return QVariant::fromValue(made);
    }
    bool canPop() const override { return true; }
    void pop(const QVariant&) override {}

    QStringList pushed;

private:
    LendingBackend& _lending;
};

class LendToNewContactTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        _backend = std::make_unique<test_support::CatalogBackend>(GetParam());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
        _navigator = std::make_unique<ContactFormNavigator>(_backend->lending());
    }
    // Open dialogs are rejected first, so that the page's lending flow can end while the page
    // still exists. Then the page goes, pending work gets a moment to finish, and the backend is
    // dropped last.
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets()) {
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
    std::unique_ptr<BookDetailsScreen> _screen;
};

TEST_P(LendToNewContactTest, AnOwnedBookWithoutCopiesIsLentToAContactMadeFromTheDialog) {
    CatalogueBackend& catalogue = _backend->catalogue();
    LendingBackend& lending = _backend->lending();
    BookChanges fields;
    fields.title = QStringLiteral("Imported");
    fields.owned = true;
    const QString id = *test_support::waitFor(catalogue.createBook(fields)).id();
    // An owned book comes with a copy, which is removed here to get the state of the test's name.
    // The two ASSERTs below make sure that neither a copy nor a contact is left to begin with.
    for (const Copy& c : test_support::waitFor(catalogue.getBookCopies(id))) test_support::waitFor(catalogue.deleteCopy(*c.id()));
    ASSERT_TRUE(test_support::waitFor(catalogue.getBookCopies(id)).isEmpty());
    ASSERT_TRUE(test_support::waitFor(lending.getContacts(std::nullopt, std::nullopt, std::nullopt)).isEmpty());

    BookDetailsScreen::Dependencies deps;
    deps.catalogue = &catalogue;
    deps.collections = &_backend->collections();
    deps.lending = &lending;
    deps.peers = &_backend->backends().peers();
    deps.peerRequests = &_backend->backends().peerRequests();
    deps.theme = _theme.get();
    deps.bookRefresh = &_refresh;
    deps.navigator = _navigator.get();
    deps.translate = english();
    // A fixed day makes the due date predictable; the loan starts on 5 March 2026.
    deps.now = [] { return QDateTime(QDate(2026, 3, 5), QTime(10, 30)); };
    _screen = std::make_unique<BookDetailsScreen>(id, std::nullopt, std::move(deps));
    _screen->resize(720, 1200);
    _screen->show();
    // The button depends on the loaded book, so the test waits for a first load before it looks
    // for it.
    ASSERT_TRUE(spinUntil([&] { return _screen->loadsApplied() >= 1; }));
    QPushButton* lend = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (lend = _screen->findChild<QPushButton*>("lendBookButton")) && lend->isVisible(); }));
    // HTTP mode keeps no loan rules: the page's default length.
    const int days = GetParam() == CatalogMode::Native ? test_support::waitFor(lending.getEffectiveLoanDuration(id))
                                                       : _screen->defaultLoanDurationDays();

    lend->click();
    LoanDialog* dialog = shownLoanDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->emptyText()->isVisible());
    ASSERT_TRUE(dialog->newContactButton()->isVisible());
    dialog->newContactButton()->click();
    // Waits for the page to ask for the form; the dialog does not open it, but hands the request
    // to the page's navigator.
    ASSERT_TRUE(spinUntil([&] { return _navigator->pushed.contains(QStringLiteral("/contacts/add")); }));
    // Back from the form, the dialog again, the new contact chosen.
    LoanDialog* again = nullptr;
    // Requiring a choice tells this dialog from the first one, which had nothing to choose from
    // and may still be closing.
    ASSERT_TRUE(spinUntil([&] { return (again = loanDialogNow()) && again->selected().has_value(); }));
    EXPECT_EQ(again->recipientField()->currentText(), QStringLiteral("Ada Moreau"));
    again->lendButton()->click();

    SnackBarMessenger* messenger = SnackBarMessenger::of(_screen.get());
    // The message is the sign that the loan has gone through; asking for loans before it could
    // find none yet.
    ASSERT_TRUE(spinUntil([&] { return messenger && messenger->current(); }));
    EXPECT_EQ(messenger->current()->message(), english()("book_lent_to") + " Ada Moreau");
    const QList<Loan> loans = test_support::waitFor(lending.getLoans(QStringLiteral("active")));
    ASSERT_EQ(loans.size(), 1);
    const QList<Copy> copies = test_support::waitFor(catalogue.getBookCopies(id));
    // The book had no copy, so lending had to make one. Exactly one may exist, marked as loaned,
    // and the loan must point at it.
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().status(), QStringLiteral("loaned"));
    EXPECT_EQ(loans.first().copyId(), copies.first().id().value_or(QString()));
    // The due date is the fixed day plus the length read before the click. With 21 days, for
    // example, 5 March gives 2026-03-26.
    EXPECT_EQ(loans.first().dueDate(), QDate(2026, 3, 5).addDays(days).toString(Qt::ISODate));
}

INSTANTIATE_TEST_SUITE_P(Modes, LendToNewContactTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http),
                         [](const ::testing::TestParamInfo<CatalogMode>& info) {
                             // Gives the runs readable names in the test list instead of the
                             // numbers 0 and 1.
                             return info.param == CatalogMode::Native ? "Native" : "Http";
                         });

// ---- The whole window, with the real contact form.

class LendInAppTest : public startup_test::NativeAppTest {};

// The same story without a prepared navigator: the real router shows the real form. This covers
// what the test above takes for granted, that the dialog makes way for the form and returns once
// the contact is saved.
TEST_F(LendInAppTest, TheLendingDialogLeadsToTheContactFormAndBackToTheLoan) {
    AppContext& ctx = _root->context();
    CatalogueBackend& catalogue = ctx.backends().catalogue();
    LendingBackend& lending = ctx.backends().lending();
    BookChanges fields;
    fields.title = QStringLiteral("Imported");
    fields.owned = true;
    const QString id = *test_support::waitFor(catalogue.createBook(fields)).id();
    // The copy made along with the owned book is deleted, so the lending flow again has to create
    // one itself.
    for (const Copy& c : test_support::waitFor(catalogue.getBookCopies(id))) test_support::waitFor(catalogue.deleteCopy(*c.id()));

    _root->window()->resize(1100, 800);
    const QString location = QStringLiteral("/books/") + id;
    _root->start(location);
    Router& router = _root->router();
    ASSERT_TRUE(spinUntil([&] { return router.location() == location; }));
    QPushButton* lend = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // Searched anew in each round, since the page builds its content while loading and the
        // button may not exist at first.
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
    // The dialog must not stay above the form, where it would take the keyboard and mouse from it.
    EXPECT_EQ(loanDialogNow(), nullptr);
    QTest::keyClicks(name, QStringLiteral("Moreau"));
    // The first name is typed only when the form shows a field for it, so the test does not depend
    // on that field.
    if (QLineEdit* first = router.currentScreen()->findChild<QLineEdit*>("contactFirstNameField"); first && first->isVisible()) {
        QTest::keyClicks(first, QStringLiteral("Ada"));
    }
    router.currentScreen()->findChild<QPushButton*>("contactFormSave")->click();

    LoanDialog* again = nullptr;
    // Saving leads back by itself: the test does not navigate or press the lend button of the page
    // again.
    ASSERT_TRUE(spinUntil([&] { return (again = loanDialogNow()) && again->selected().has_value(); }));
    EXPECT_EQ(router.location(), location);
    // Only the last name is asked for, because the first name may not have been entered above.
    EXPECT_TRUE(again->recipientField()->currentText().contains(QStringLiteral("Moreau")));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*again, QStringLiteral("loan_dialog_new_contact_chosen"))));
    again->lendButton()->click();
    // The loan is stored some time after the click, so the backend is asked repeatedly until an
    // active loan appears.
    ASSERT_TRUE(spinUntil([&] { return !test_support::waitFor(lending.getLoans(QStringLiteral("active"))).isEmpty(); }));
    const QList<Copy> copies = test_support::waitFor(catalogue.getBookCopies(id));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().status(), QStringLiteral("loaned"));
}

}  // namespace
