// The lending backend against the real core in both modes (in this process, and the standalone
// server over HTTP): one lending story with the same typed answers, the refusals typed alike, and
// the repositories' failures and empty lists over it.

#include <gtest/gtest.h>

#include <functional>

#include "backends/backend_error.h"
#include "backends/catalogue_backend.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "data/repositories_impl/contact_repository_impl.h"
#include "data/repositories_impl/loan_repository_impl.h"
#include "models/book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "support/async_test.h"
#include "support/json_text.h"
#include "support/log_capture.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

// The fixture runs its tests once per CatalogMode: GetParam() tells CatalogBackend which way to
// reach the core. SetUp builds a new backend for each test and TearDown drops it, so a test may
// count on empty contact, loan and sale lists at its start.
class LendingBackendTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override { _backend = std::make_unique<CatalogBackend>(GetParam()); }
    void TearDown() override { _backend.reset(); }

    LendingBackend& lending() { return _backend->lending(); }

    // A book with one copy; gives the copy's id.
    QString copyOfNewBook(const QString& title) {
        // owned is set to false because a book created without that may bring a copy of its own,
        // which the record sale tests rely on. Here the copy made below must be the single one.
        BookChanges book;
        book.title = title;
        book.owned = false;
        // A missing id becomes an empty string instead of an exception, so a caller can check the
        // copy's id for emptiness before lending it.
        const QString bookId = test_support::waitFor(_backend->catalogue().createBook(book)).id().value_or(QString());
        CopyChanges copy;
        copy.bookId = bookId;
        return test_support::waitFor(_backend->catalogue().createCopy(copy)).id().value_or(QString());
    }

    test_support::LogCapture _log;
    std::unique_ptr<CatalogBackend> _backend;
};

INSTANTIATE_TEST_SUITE_P(BothModes, LendingBackendTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

// The steps build on one another: the loan needs the contact and the copy, the sale comes after
// the copy's return, and the contact is deleted last, once its loan is closed.
TEST_P(LendingBackendTest, AContactALoanItsReturnAndASale) {
    const Contact created = test_support::waitFor(lending().createContact(
        Contact({.name = QStringLiteral("Moreau"), .firstName = QStringLiteral("Ada"), .email = QStringLiteral("ada@example.org")})));
    ASSERT_TRUE(created.id().has_value());
    const QString contactId = *created.id();
    // The fields above name neither a type nor an active flag; a contact made from names and an
    // email alone reads as an active borrower.
    EXPECT_EQ(created.type(), QStringLiteral("borrower"));
    EXPECT_TRUE(created.isActive());

    const Contact one = test_support::waitFor(lending().getContact(contactId));
    EXPECT_EQ(one.firstName(), QStringLiteral("Ada"));
    EXPECT_EQ(one.email(), QStringLiteral("ada@example.org"));
    const Contact updated = test_support::waitFor(
        lending().updateContact(Contact({.id = contactId, .name = QStringLiteral("Moreau-Lee"), .firstName = QStringLiteral("Ada")})));
    EXPECT_EQ(updated.name(), QStringLiteral("Moreau-Lee"));
    const QList<Contact> contacts = test_support::waitFor(lending().getContacts(std::nullopt, std::nullopt, std::nullopt));
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts.first().id(), contactId);
    // Which contacts hold a book: the core's server answers in both modes.
    const QList<Contact> holding = test_support::waitFor(
        lending().getContacts(std::nullopt, std::nullopt, QStringLiteral("9780141439549")));
    // An empty list passes, and so does a contact whose flag is absent or false. A contact marked
    // true fails, since no book has been created yet.
    for (const Contact& c : holding) EXPECT_NE(c.hasBook(), std::optional<bool>(true)) << c.name().toStdString();

    const QString copy = copyOfNewBook(QStringLiteral("Middlemarch"));
    ASSERT_FALSE(copy.isEmpty());
    const QString loanId = test_support::waitFor(lending().createLoan({.copyId = copy,
                                                         .contactId = contactId,
                                                         .loanDate = QStringLiteral("2024-05-01"),
                                                         .dueDate = QStringLiteral("2024-05-22")}));
    ASSERT_FALSE(loanId.isEmpty());
    const QList<Loan> active = test_support::waitFor(lending().getLoans(QStringLiteral("active")));
    ASSERT_EQ(active.size(), 1);
    const Loan& loan = active.first();
    EXPECT_EQ(loan.id(), loanId);
    EXPECT_EQ(loan.copyId(), copy);
    EXPECT_EQ(loan.contactId(), contactId);
    // The loan was sent with ids and dates alone; the title comes from the copy's book.
    EXPECT_EQ(loan.bookTitle(), QStringLiteral("Middlemarch"));
    EXPECT_EQ(loan.libraryId(), 0);
    // A due date in the past does not change the status: the loan counts as active until it is
    // returned.
    EXPECT_EQ(loan.status(), QStringLiteral("active"));
    EXPECT_EQ(loan.dueDate(), QStringLiteral("2024-05-22"));
    EXPECT_FALSE(loan.returnDate().has_value());

    test_support::waitFor(lending().returnLoan(loanId));
    EXPECT_TRUE(test_support::waitFor(lending().getLoans(QStringLiteral("active"))).isEmpty());
    const QList<Loan> returned = test_support::waitFor(lending().getLoans(QStringLiteral("returned")));
    ASSERT_EQ(returned.size(), 1);
    // returnLoan takes no date, so the test asks just that there is one; value_or makes a missing
    // date and an empty one fail alike.
    EXPECT_FALSE(returned.first().returnDate().value_or(QString()).isEmpty());
    EXPECT_TRUE(test_support::waitFor(lending().getBorrowedCopies()).isEmpty());

    test_support::waitFor(lending().recordSale(copy, 12.5, std::nullopt, QStringLiteral("cash")));
    // One sale of 12.5 gives a count of 1, a revenue of 12.5 and an average of 12.5 / 1 = 12.5.
    // The value is exact in binary, so plain equality holds.
    EXPECT_EQ(test_support::waitFor(lending().getSalesStatistics()), (SalesStatistics{.salesCount = 1, .totalRevenue = 12.5, .averagePrice = 12.5}));

    // No peer has shared a catalogue with this library: no one offers a wished-for book.
    EXPECT_TRUE(test_support::waitFor(lending().getWishlistProviders()).isEmpty());

    test_support::waitFor(lending().deleteContact(contactId));
    EXPECT_TRUE(test_support::waitFor(lending().getContacts(std::nullopt, std::nullopt, std::nullopt)).isEmpty());
}

TEST_P(LendingBackendTest, RefusalsAreTypedAlikeInBothModes) {
    const struct {
        const char* name;
        // The calls give different results (a contact, a loan id, nothing), so a coroutine wraps
        // each one and drops the result, which lets them share one type. The lambdas capture
        // nothing, so their coroutines hold no reference into a closure.
        std::function<QCoro::Task<>(LendingBackend&)> call;
        BackendError::Kind kind;
    } cases[] = {
        {"an unknown contact",
         [](LendingBackend& l) -> QCoro::Task<> { co_await l.getContact(QStringLiteral("a/b")); }, BackendError::Kind::NotFound},
        {"a loan of an unknown copy",
         [](LendingBackend& l) -> QCoro::Task<> {
             const NewLoan loan{.copyId = QStringLiteral("no-copy"),
                                .contactId = QStringLiteral("no-contact"),
                                .loanDate = QStringLiteral("2024-05-01"),
                                .dueDate = QStringLiteral("2024-05-09")};
             co_await l.createLoan(loan);
         },
         BackendError::Kind::NotFound},
        {"a loan without its due date",
         [](LendingBackend& l) -> QCoro::Task<> {
             // dueDate stays unset. No copy "c" or contact "k" was created either, yet the
             // expected kind is Refused and not NotFound: the missing date decides.
             const NewLoan loan{.copyId = QStringLiteral("c"), .contactId = QStringLiteral("k"), .loanDate = QStringLiteral("2024-05-01")};
             co_await l.createLoan(loan);
         },
         BackendError::Kind::Refused},
        {"the return of an unknown loan",
         [](LendingBackend& l) -> QCoro::Task<> { co_await l.returnLoan(QStringLiteral("nope")); }, BackendError::Kind::NotFound},
    };
    for (const auto& c : cases) {
        // Only a BackendError counts as a typed refusal; an exception of another type leaves the
        // loop and fails the test.
        try {
            test_support::waitFor(c.call(lending()));
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
            EXPECT_STRNE(e.what(), "") << c.name;
        }
    }
    // A refused loan must leave no record behind; nullopt asks for loans of whatever status.
    EXPECT_TRUE(test_support::waitFor(lending().getLoans(std::nullopt)).isEmpty());
}

TEST_P(LendingBackendTest, ABooksOwnLoanLengthIsKeptByTheCoreInThisProcess) {
    BookChanges book;
    book.title = QStringLiteral("Lent often");
    const QString id = test_support::waitFor(_backend->catalogue().createBook(book)).id().value_or(QString());
    // Over HTTP the three calls about a book's own loan length must be reported as unsupported,
    // and the test ends there.
    if (GetParam() == CatalogMode::Http) {
        test_support::expectUnsupported({
            [&] { test_support::waitFor(lending().getBookLoanDuration(id)); },
            [&] { test_support::waitFor(lending().setBookLoanDuration(id, 10)); },
            [&] { test_support::waitFor(lending().getEffectiveLoanDuration(id)); },
        });
        return;
    }
    EXPECT_EQ(test_support::waitFor(lending().getBookLoanDuration(id)), std::nullopt);
    test_support::waitFor(lending().setBookLoanDuration(id, 10));
    EXPECT_EQ(test_support::waitFor(lending().getBookLoanDuration(id)), std::optional<int>(10));
    // Setting nullopt clears the book's own length; it is not stored as zero days.
    test_support::waitFor(lending().setBookLoanDuration(id, std::nullopt));
    EXPECT_EQ(test_support::waitFor(lending().getBookLoanDuration(id)), std::nullopt);
    // With the book's own length cleared, the effective one falls back to the general setting.
    // That setting is read from the core, so the test holds whatever the default is.
    const LoanSettings rules = test_support::waitFor(lending().getLoanSettings());
    EXPECT_EQ(test_support::waitFor(lending().getEffectiveLoanDuration(id)), rules.defaultLoanDurationDays);
}

// The repositories take JSON and turn failures into messages, so this test compares texts where
// the one above compares kinds.
TEST_P(LendingBackendTest, TheRepositoriesKeepTheirAnswersOverIt) {
    ContactRepositoryImpl contacts(lending());
    LoanRepositoryImpl loans(lending());
    const Contact plain = test_support::waitFor(contacts.createContact(test_support::jsonObject(R"({"name":"Solo"})")));
    EXPECT_EQ(plain.type(), QStringLiteral("borrower"));
    EXPECT_TRUE(plain.isActive());
    EXPECT_EQ(test_support::waitFor(contacts.updateContact(*plain.id(), test_support::jsonObject(R"({"name":"Duo"})"))).name(), QStringLiteral("Duo"));

    // Returns the message of whatever the call throws. A call that succeeds gives "no failure",
    // which then shows up as the wrong text in the comparison.
    auto failureOf = [](auto run) -> std::string {
        try {
            run();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    };
    EXPECT_EQ(failureOf([&] { test_support::waitFor(contacts.getContact(QStringLiteral("no-such-contact"))); }), "Contact not found");
    // A value of the wrong type is refused before anything is sent.
    EXPECT_EQ(failureOf([&] { test_support::waitFor(contacts.createContact(test_support::jsonObject(R"({"name":"N","latitude":"48.1"})"))); })
                  .rfind("Failed to create contact: ", 0),
              0u);
    const std::string refusedReturn = failureOf([&] { test_support::waitFor(loans.returnLoan(QStringLiteral("no-such-loan"))); });
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the prefix; what follows it is left open.
    EXPECT_EQ(refusedReturn.rfind("Failed to return loan", 0), 0u) << refusedReturn;
    const QString copy = copyOfNewBook(QStringLiteral("Lent"));
    // The two ids are put in place of %1 and %2. The temporary from toUtf8() lives to the end of
    // this whole statement, so the pointer from constData() stays valid while the call runs.
    const Loan made = test_support::waitFor(loans.createLoan(test_support::jsonObject(
        QStringLiteral(R"({"copy_id":"%1","contact_id":"%2","loan_date":"2024-05-01","due_date":"2024-05-15","notes":null})")
            .arg(copy, *plain.id())
            .toUtf8()
            .constData())));
    EXPECT_TRUE(made.id().has_value());
    EXPECT_EQ(made.status(), QStringLiteral("active"));
    EXPECT_EQ(test_support::waitFor(loans.getLoans(QStringLiteral("active"))).size(), 1);
    // Lending a copy out does not make it a borrowed one.
    EXPECT_TRUE(test_support::waitFor(loans.getBorrowedCopies()).isEmpty());
}

}  // namespace
