// The lending backend's calls for the loans screen against the real core in both modes: borrowed
// copies with their books' titles, giving one back, the returned loans counted and deleted (in
// this process only), and the relay nudges (in this process only).

#include <gtest/gtest.h>

#include "backends/backend_error.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "models/book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "support/async_test.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

// Each test gets its own backend, built in SetUp for the mode under test and destroyed in
// TearDown, and the exact counts below rely on no loans or borrowed copies being there beforehand.
// Backend calls yield pending results, so a test passes each one to waitFor before using its value
// or making the next call that depends on it.
class LoansBackendTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override { _backend = std::make_unique<CatalogBackend>(GetParam()); }
    void TearDown() override { _backend.reset(); }
    LendingBackend& lending() { return _backend->lending(); }
    CatalogueBackend& catalogue() { return _backend->catalogue(); }

    // Waits for the book to be created and returns its id, or an empty string when the result
    // carries none. A missing id therefore doesn't stop the test here but shows up in later steps
    // that use it.
    QString newBook(const char* title) {
        BookChanges book;
        book.title = QString::fromUtf8(title);
        book.owned = false;
        return test_support::waitFor(catalogue().createBook(book)).id().value_or(QString());
    }

    std::unique_ptr<CatalogBackend> _backend;
};

// Two tests times two modes gives four runs; a test whose expectations differ by mode has to
// branch on GetParam().
INSTANTIATE_TEST_SUITE_P(BothModes, LoansBackendTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

TEST_P(LoansBackendTest, BorrowedCopiesCarryTheirBooksAndGoBack) {
    const QString bookId = newBook("Dune");
    CopyChanges copy;
    copy.bookId = bookId;
    copy.status = QStringLiteral("borrowed");
    copy.acquisitionDate = std::optional<QString>(QStringLiteral("2025-05-01"));
    copy.lenderDisplayName = std::optional<QString>(QStringLiteral("Anna"));
    copy.borrowDueDate = std::optional<QString>(QStringLiteral("2025-06-01"));
    copy.notes = std::optional<QString>(QStringLiteral("a gift"));
    const QString copyId = test_support::waitFor(catalogue().createCopy(copy)).id().value_or(QString());
    // This second copy leaves its status unset, so the list must leave it out: two copies exist,
    // yet exactly one entry is expected.
    CopyChanges own;
    own.bookId = newBook("Owned");
    test_support::waitFor(catalogue().createCopy(own));

    const QList<BorrowedCopy> borrowed = test_support::waitFor(lending().getBorrowedCopyEntries());
    // Must be fatal, since first() below needs a non-empty list.
    ASSERT_EQ(borrowed.size(), 1);
    const BorrowedCopy& b = borrowed.first();
    EXPECT_EQ(b.id, copyId);
    EXPECT_EQ(b.bookId, bookId);
    EXPECT_EQ(b.title, QStringLiteral("Dune"));
    EXPECT_EQ(b.acquisitionDate, QStringLiteral("2025-05-01"));
    EXPECT_EQ(b.lenderDisplayName, QStringLiteral("Anna"));
    EXPECT_EQ(b.borrowDueDate, QStringLiteral("2025-06-01"));
    EXPECT_EQ(b.notes, QStringLiteral("a gift"));
    // Borrowed from a contact: no library to tell.
    EXPECT_FALSE(test_support::waitFor(lending().returnBorrowedCopy(copyId)));
    EXPECT_THROW(test_support::waitFor(lending().returnBorrowedCopy(QStringLiteral("no-such-copy"))), BackendError);
}

TEST_P(LoansBackendTest, ReturnedLoansAreCountedAndDeletedInThisProcessOnly) {
    const Contact ada = test_support::waitFor(lending().createContact(Contact({.name = QStringLiteral("Ada")})));
    CopyChanges copy;
    copy.bookId = newBook("Emma");
    const QString copyId = test_support::waitFor(catalogue().createCopy(copy)).id().value_or(QString());
    const QString loan = test_support::waitFor(lending().createLoan(
        {.copyId = copyId, .contactId = *ada.id(), .loanDate = QStringLiteral("2025-05-01"), .dueDate = QStringLiteral("2025-05-21")}));
    test_support::waitFor(lending().returnLoan(loan));
    // Over HTTP the count stays 0 even though a loan was just returned, and the deletion is
    // refused as Unsupported.
    if (GetParam() == CatalogMode::Http) {
        EXPECT_EQ(test_support::waitFor(lending().countReturnedLoans()), 0);
        try {
            test_support::waitFor(lending().deleteReturnedLoans());
            // Reached only if the deletion completes without throwing. The try block, unlike
            // EXPECT_THROW, also lets the error's kind be checked.
            ADD_FAILURE() << "the deletion was not refused";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.kind(), BackendError::Kind::Unsupported);
        }
        // No waitFor here: the refusal is thrown by the call itself.
        EXPECT_THROW(lending().subscribeRelayNudges([] {}, [](const QString&) {}), BackendError);
        return;
    }
    EXPECT_EQ(test_support::waitFor(lending().countReturnedLoans()), 1);
    EXPECT_EQ(test_support::waitFor(lending().countClosedIncomingRequests()), 0);
    EXPECT_EQ(test_support::waitFor(lending().countClosedOutgoingRequests()), 0);
    // The deletion reports how many loans it removed: 1 here, after which the count drops from 1
    // to 0.
    EXPECT_EQ(test_support::waitFor(lending().deleteReturnedLoans()), 1);
    EXPECT_EQ(test_support::waitFor(lending().countReturnedLoans()), 0);
    EXPECT_EQ(test_support::waitFor(lending().deleteClosedIncomingRequests()), 0);
    EXPECT_EQ(test_support::waitFor(lending().deleteClosedOutgoingRequests()), 0);
    // Left empty so that no status is asked for: an empty list then shows the returned loan is
    // really gone, not just filtered out.
    const std::optional<QString> anyStatus;
    EXPECT_TRUE(test_support::waitFor(lending().getLoans(anyStatus)).isEmpty());
}

}  // namespace
