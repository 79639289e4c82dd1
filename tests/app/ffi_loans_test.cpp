// FfiService's contact, loan-settings, reminder and wishlist methods and the three generated
// loan methods, against the real stand-in core on a temporary database. Copies (which reach the
// core over HTTP in the application) and the peers' cached catalogues are written by the test
// straight into the core's database file.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <QDate>

#include "core_bridge/api/loans_api.h"
#include "core_bridge/core_lib.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_contact.h"
#include "corewire/records/core_loan.h"
#include "corewire/records/core_wishlist.h"
#include "models/book.h"
#include "models/contact.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/failure_text.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "utils/errors.h"
#include "support/test_core.h"

namespace {

using test_support::LogCapture;
using S = std::optional<QString>;
using test_support::failureText;

// The few SQLite entry points the test needs, taken from the system library at run time (the
// application itself never links SQLite).
class SqliteFile final {
public:
    // RTLD_NOW resolves the library's symbols at load time, and RTLD_LOCAL keeps them from being
    // used by libraries loaded later.
    explicit SqliteFile(const QString& path) {
        _lib = dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!_lib) throw std::runtime_error("libsqlite3 not found");
        _open = reinterpret_cast<OpenFn>(dlsym(_lib, "sqlite3_open"));
        _exec = reinterpret_cast<ExecFn>(dlsym(_lib, "sqlite3_exec"));
        _close = reinterpret_cast<CloseFn>(dlsym(_lib, "sqlite3_close"));
        _timeout = reinterpret_cast<TimeoutFn>(dlsym(_lib, "sqlite3_busy_timeout"));
        if (_open(path.toUtf8().constData(), &_db) != 0) throw std::runtime_error("cannot open the database");
        // The core has the same file open, so a statement may meet a lock. SQLite then retries for
        // up to 5000 ms before it reports the database as busy.
        _timeout(_db, 5000);
    }
    // The connection goes first, because _close points into the library that dlclose unloads.
    ~SqliteFile() {
        if (_db) _close(_db);
        if (_lib) dlclose(_lib);
    }
    // A copy would close the same connection and library a second time.
    SqliteFile(const SqliteFile&) = delete;
    SqliteFile& operator=(const SqliteFile&) = delete;

    // sqlite3_exec runs several statements separated by semicolons in one call, which the wishlist
    // test uses. The text is passed as it stands, so callers quote their own values.
    void exec(const std::string& sql) {
        if (_exec(_db, sql.c_str(), nullptr, nullptr, nullptr) != 0) throw std::runtime_error("SQL failed: " + sql);
    }
    // The first column of the first row, as text.
    std::string value(const std::string& sql) {
        std::string out;
        // sqlite3_exec takes a plain function pointer, so the lambda can't capture and receives
        // its target string through the void pointer. A NULL column becomes empty text, as does a
        // query without rows. Returning 0 lets the query go on; any other value would abort it.
        auto take = [](void* target, int, char** values, char**) {
            *static_cast<std::string*>(target) = values[0] ? values[0] : "";
            return 0;
        };
        if (_exec(_db, sql.c_str(), take, &out, nullptr) != 0) throw std::runtime_error("SQL failed: " + sql);
        return out;
    }

private:
    using OpenFn = int (*)(const char*, void**);
    using ExecFn = int (*)(void*, const char*, int (*)(void*, int, char**, char**), void*, char**);
    using CloseFn = int (*)(void*);
    using TimeoutFn = int (*)(void*, int);
    // Both handles are untyped because the SQLite header is not included; the aliases above spell
    // out the signatures by hand.
    void* _lib = nullptr;
    void* _db = nullptr;
    OpenFn _open = nullptr;
    ExecFn _exec = nullptr;
    CloseFn _close = nullptr;
    TimeoutFn _timeout = nullptr;
};

// ISO text of a day counted from today, so day(-3) is three days ago; the core's dates are
// compared with it as strings.
QString day(int offset) { return QDate::currentDate().addDays(offset).toString(Qt::ISODate); }

// First in the file: it needs a process in which the core is not loaded (ctest gives every test
// its own process).
TEST(FfiLoansBeforeInit, EachMethodMeetsItsRule) {
    // With a core already running, none of the failures below would happen, so the test skips
    // instead of failing.
    if (core_bridge::CoreLib::instance().initialized()) GTEST_SKIP() << "core already loaded in this process";
    FfiService& ffi = test_support::core();
    LogCapture log;
    // These four return 0 or an empty list without a core and log one line each, while
    // getLoanSettings further down logs and also throws.
    EXPECT_EQ(test_support::waitFor(ffi.countReturnedLoans()), 0);
    EXPECT_EQ(test_support::waitFor(ffi.checkLoanReminders("en")), 0);
    EXPECT_TRUE(test_support::waitFor(ffi.getWishlistProviders()).empty());
    EXPECT_EQ(test_support::waitFor(ffi.aggregateWishlistImportNotification("c", {"1"}, "L")), 0);
    // The count is asserted before the lines are indexed; index 1 belongs to checkLoanReminders,
    // the second call.
    ASSERT_EQ(log.lines().size(), 4);
    EXPECT_TRUE(log.lines()[1].startsWith("FFI checkLoanReminders error: Bad state: CoreLib has not been initialized"))
        << log.lines()[1].toStdString();

    EXPECT_THROW(test_support::waitFor(ffi.getLoanSettings()), StateError);
    EXPECT_TRUE(log.lines()[4].startsWith("FFI getLoanSettings error: "));
    // The generated methods log nothing of their own.
    EXPECT_THROW(test_support::waitFor(core_bridge::coreApiGetAllLoans(std::nullopt)), StateError);
    // Still five lines: four from the defaults and one from getLoanSettings.
    EXPECT_EQ(log.lines().size(), 5);
}

TEST(FfiLoansConversion, ContactRoundTripAndUnsignedCounts) {
    // The text fields get distinct values, so one that is dropped or swapped in either direction
    // breaks the comparison of the whole record below.
    corewire::CoreContact c;
    c.id = "c1";
    c.contactType = "library";
    c.name = "Annex";
    c.firstName = "A";
    c.email = "e";
    c.phone = "p";
    c.address = "a";
    c.streetAddress = "s";
    c.postalCode = "z";
    c.city = "Lyon";
    c.country = "FR";
    c.latitude = 45.75;
    c.longitude = 4.85;
    c.notes = "n";
    c.userId = 9;
    c.libraryOwnerId = 2;
    c.isActive = false;
    const Contact model = FfiService::_coreContactToContact(c);
    EXPECT_EQ(model.type(), "library");
    EXPECT_EQ(model.city(), S("Lyon"));
    EXPECT_EQ(model.libraryOwnerId(), 2);
    // Nothing in the core record fills hasBook, so the model leaves it unset rather than false.
    EXPECT_EQ(model.hasBook(), std::nullopt);
    EXPECT_EQ(FfiService::_contactToCoreContact(model), c);
    // Fields without a value have to stay unset through both conversions and not turn into empty
    // strings.
    corewire::CoreContact bare;
    bare.contactType = "borrower";
    bare.name = "B";
    EXPECT_EQ(FfiService::_contactToCoreContact(FfiService::_coreContactToContact(bare)), bare);

    // Counts above the signed range are capped: the largest uint64_t gives the largest int64_t,
    // where a plain cast would give -1.
    const std::pair<uint64_t, int64_t> counts[] = {
        {0, 0},
        {42, 42},
        {uint64_t(std::numeric_limits<int64_t>::max()), std::numeric_limits<int64_t>::max()},
        {std::numeric_limits<uint64_t>::max(), std::numeric_limits<int64_t>::max()},
    };
    for (const auto& [in, out] : counts) EXPECT_EQ(FfiService::_toSignedCount(in), out) << in;
}

class FfiLoansTest : public test_support::RealCoreDatabaseTest {
protected:
    void SetUp() override {
        RealCoreDatabaseTest::SetUp();
        // The base SetUp comes first, since it prepares the database file that this second
        // connection opens.
        _sql = std::make_unique<SqliteFile>(_dir.filePath(QStringLiteral("shelvio.db")));
    }
    void TearDown() override {
        // The test's own connection is closed before the fixture takes down the database it points
        // at.
        _sql.reset();
        RealCoreDatabaseTest::TearDown();
    }

    // A wanted book is created as not owned: the one flag sets both properties.
    QString addBook(const std::string& title, std::optional<std::string> isbn = std::nullopt, bool wanted = false) {
        corewire::CoreBook b = corewire::makeCoreBook(title, !wanted, false);
        b.isbn = std::move(isbn);
        b.wanted = wanted;
        return QString::fromStdString(*test_support::waitFor(_ffi.createBook(b)).id);
    }

    // Ids run copy-1, copy-2 and so on. Columns left out of the insert, such as status, take their
    // table defaults, and the 'x' timestamps are not read by these tests.
    QString addCopy(const QString& bookId) {
        const std::string id = "copy-" + std::to_string(++_copies);
        _sql->exec("INSERT INTO copies (id, book_id, created_at, updated_at) VALUES ('" + id + "', '" +
                   bookId.toStdString() + "', 'x', 'x')");
        return QString::fromStdString(id);
    }

    // The id is read straight from the result, so createContact has to return one.
    QString addContact(const QString& name) {
        Contact::Fields f;
        f.name = name;
        return *test_support::waitFor(_ffi.createContact(Contact(f))).id();
    }

    // Both offsets count days from today, so a loan can start in the past or already be overdue.
    // The new loan's id is returned.
    QString lend(const QString& copy, const QString& contact, int fromOffset, int dueOffset) {
        return test_support::waitFor(
            core_bridge::coreApiCreateLoan(copy, contact, 0, day(fromOffset), day(dueOffset), std::nullopt));
    }

    // Without a status, loans in every state are counted.
    size_t loanCount(std::optional<QString> status = std::nullopt) {
        return test_support::waitFor(core_bridge::coreApiGetAllLoans(status)).size();
    }

    FfiService& _ffi = test_support::core();
    std::unique_ptr<SqliteFile> _sql;
    // GoogleTest builds a new fixture object for each test, so the numbering restarts at copy-1.
    int _copies = 0;
};

TEST_F(FfiLoansTest, ContactsAreStoredReadFilteredAndDeleted) {
    Contact::Fields f;
    f.type = "library";
    f.name = "Annex";
    f.city = "Lyon";
    f.libraryOwnerId = 3;
    f.latitude = 45.75;
    // Set on purpose to show that it isn't stored: the created contact comes back with hasBook
    // unset.
    f.hasBook = true;
    const Contact created = test_support::waitFor(_ffi.createContact(Contact(f)));
    ASSERT_TRUE(created.id());
    EXPECT_EQ(created.hasBook(), std::nullopt);
    addContact("Zola");

    const Contact read = test_support::waitFor(_ffi.getContact(*created.id()));
    // Comparing both as core records covers the whole contact in one check instead of field by
    // field.
    EXPECT_EQ(FfiService::_contactToCoreContact(read), FfiService::_contactToCoreContact(created));
    EXPECT_EQ(test_support::waitFor(_ffi.getContacts()).size(), 2);
    EXPECT_EQ(test_support::waitFor(_ffi.getContacts(3)).size(), 1);
    // Zola was added without a type and is still found under "borrower", the type a contact gets
    // by default.
    EXPECT_EQ(test_support::waitFor(_ffi.getContacts(std::nullopt, QStringLiteral("borrower")))[0].name(), "Zola");

    // Starting from the fields just read keeps the id, so the update hits the same contact.
    // Unsetting city has to clear the stored value, not leave the old one in place.
    Contact::Fields changed = read.fields();
    changed.city = std::nullopt;
    changed.notes = QStringLiteral("moved");
    const Contact updated = test_support::waitFor(_ffi.updateContact(Contact(changed)));
    EXPECT_EQ(updated.city(), std::nullopt);
    EXPECT_EQ(updated.notes(), S("moved"));

    test_support::waitFor(_ffi.deleteContact(*created.id()));
    LogCapture log;
    // The contact was deleted just before, so the lookup fails; the caller sees the core's text
    // and the log repeats it behind the method's label.
    EXPECT_EQ(failureText([&] { test_support::waitFor(_ffi.getContact(*created.id())); }),
              "Contact not found: " + *created.id());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0], "FFI getContact error: Contact not found: " + *created.id());
}

TEST_F(FfiLoansTest, LendReturnAndCleanUp) {
    const QString bookId = addBook("Dune", "9780441013593");
    const QString copy = addCopy(bookId);
    const QString contact = addContact("Durand");

    const QString loanId = lend(copy, contact, 0, 21);
    const auto active = test_support::waitFor(core_bridge::coreApiGetAllLoans(QStringLiteral("active")));
    ASSERT_EQ(active.size(), 1u);
    // lend passed just the copy and the contact, yet the loan comes back with the borrower's name
    // and the book's title, id and ISBN filled in.
    EXPECT_EQ(active[0], (corewire::CoreLoan{loanId.toStdString(), copy.toStdString(), contact.toStdString(), 0,
                                             day(0).toStdString(), day(21).toStdString(), std::nullopt, "active",
                                             std::nullopt, "Durand", "Dune", bookId.toStdString(), std::nullopt,
                                             "9780441013593"}));
    // A loan shows in two places: as isLent on the book and as the status "loaned" on the copy's
    // row, which is read straight from the database.
    EXPECT_EQ(test_support::waitFor(_ffi.getBook(bookId)).isLent(), true);
    EXPECT_EQ(_sql->value("SELECT status FROM copies WHERE id = '" + copy.toStdString() + "'"), "loaned");

    test_support::waitFor(core_bridge::coreApiReturnLoanByUuid(loanId));
    const auto returned = test_support::waitFor(core_bridge::coreApiGetAllLoans(QStringLiteral("returned")));
    ASSERT_EQ(returned.size(), 1u);
    // No date is passed when returning a loan; the core sets today's.
    EXPECT_EQ(returned[0].returnDate, day(0).toStdString());
    EXPECT_EQ(test_support::waitFor(_ffi.getBook(bookId)).isLent(), false);
    EXPECT_EQ(loanCount(QStringLiteral("active")), 0u);

    // Cleaning up removes the one returned loan and reports 1. Doing it again with nothing left
    // reports 0 and is not a failure.
    EXPECT_EQ(test_support::waitFor(_ffi.countReturnedLoans()), 1);
    EXPECT_EQ(test_support::waitFor(_ffi.deleteReturnedLoans()), 1);
    EXPECT_EQ(test_support::waitFor(_ffi.countReturnedLoans()), 0);
    EXPECT_EQ(test_support::waitFor(_ffi.deleteReturnedLoans()), 0);
    EXPECT_EQ(loanCount(), 0u);
}

TEST_F(FfiLoansTest, RefusedLoansFailWithTheCoresTextAndWriteNothing) {
    const QString copy = addCopy(addBook("Dune"));
    const QString contact = addContact("Durand");
    // This running loan keeps the copy out and is what the first case below runs into.
    lend(copy, contact, -1, 20);

    struct Case {
        QString copy, contact;
        int from, due;
        QString error;
    };
    // The last row uses the copy that is already lent but expects the due-date text, so the dates
    // are checked before the copy's availability. The other rows have valid dates and reach the
    // later checks.
    const Case cases[] = {
        {copy, contact, 0, 5, "Copy is already lent: " + copy},
        {"copy-x", contact, 0, 5, "Copy not found: copy-x"},
        {copy, "nobody", 0, 5, "Contact not found: nobody"},
        {copy, contact, 0, -1, "Due date " + day(-1) + " is before loan date " + day(0)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failureText([&] { lend(c.copy, c.contact, c.from, c.due); }), c.error);
    }
    // Just the first loan is there; the four refused ones left no row behind.
    EXPECT_EQ(loanCount(), 1u);
    EXPECT_EQ(failureText([&] { test_support::waitFor(core_bridge::coreApiReturnLoanByUuid("nope")); }),
              "Loan not found: nope");
    // The borrower of a running loan stays in the address book.
    EXPECT_EQ(failureText([&] { test_support::waitFor(_ffi.deleteContact(contact)); }),
              "Contact has an active loan: " + contact);
}

TEST_F(FfiLoansTest, OverdueRemindersAreRaisedOnce) {
    const QString contact = addContact("Durand");
    // Late was due three days ago, Soon is due tomorrow and Far in ten days.
    lend(addCopy(addBook("Late")), contact, -20, -3);
    lend(addCopy(addBook("Soon")), contact, 0, 1);
    lend(addCopy(addBook("Far")), contact, 0, 10);

    // Late and Soon give 2 and Far is too distant to count. The second run returns 0 because both
    // loans have been notified already.
    EXPECT_EQ(test_support::waitFor(_ffi.checkLoanReminders("en")), 2);
    EXPECT_EQ(test_support::waitFor(_ffi.checkLoanReminders("en")), 0);
    // The core may add a welcome notification of its own, which has to stay out of the count.
    EXPECT_EQ(_sql->value("SELECT count(*) FROM notifications WHERE event_type <> 'welcome'"), "2");
    // An overdue loan is filed under the event "loan_due_today"; the body text is what tells that
    // it is late.
    EXPECT_EQ(_sql->value("SELECT event_type || ' ' || category FROM notifications WHERE title = 'Late'"),
              "loan_due_today loans");
    // The overdue days follow from the due date: due on day(-3), so 3 days today.
    EXPECT_EQ(_sql->value("SELECT body FROM notifications WHERE title = 'Late'"),
              "\"Late\", lent to Durand, was due back on " + day(-3).toStdString() + " (3 days overdue).");
    EXPECT_EQ(_sql->value("SELECT event_type FROM notifications WHERE title = 'Soon'"), "loan_due_reminder");
}

TEST_F(FfiLoansTest, SettingsAndPerBookDurations) {
    const QString bookId = addBook("Dune");
    // A new database starts with these defaults, before anything has been saved.
    EXPECT_EQ(test_support::waitFor(_ffi.getLoanSettings()), (corewire::CoreLoanSettings{21, false, 2}));
    EXPECT_EQ(test_support::waitFor(_ffi.updateLoanSettings(14, true, 3)), (corewire::CoreLoanSettings{14, true, 3}));
    EXPECT_EQ(test_support::waitFor(_ffi.getLoanSettings()), (corewire::CoreLoanSettings{14, true, 3}));

    LogCapture log;
    // A duration of 0 days is refused as a whole: the 14 days saved before are still there
    // afterwards.
    EXPECT_EQ(failureText([&] { test_support::waitFor(_ffi.updateLoanSettings(0, true, 3)); }),
              "Loan duration must be at least 1 day");
    // value(0) gives an empty string when nothing was logged, so the check fails cleanly instead
    // of indexing past the end.
    EXPECT_EQ(log.lines().value(0), "FFI updateLoanSettings error: Loan duration must be at least 1 day");
    EXPECT_EQ(test_support::waitFor(_ffi.getLoanSettings()).defaultLoanDurationDays, 14);

    EXPECT_EQ(test_support::waitFor(_ffi.getBookLoanDuration(bookId)), std::nullopt);
    // The book has no duration of its own yet, so the general 14 days apply.
    EXPECT_EQ(test_support::waitFor(_ffi.getEffectiveLoanDuration(bookId)), 14);
    test_support::waitFor(_ffi.setBookLoanDuration(bookId, 7));
    EXPECT_EQ(test_support::waitFor(_ffi.getBookLoanDuration(bookId)), 7);
    EXPECT_EQ(test_support::waitFor(_ffi.getEffectiveLoanDuration(bookId)), 7);
    // With the flag off, the book's own 7 days stop counting and the effective duration falls back
    // to 14.
    test_support::waitFor(_ffi.updateLoanSettings(14, false, 3));
    EXPECT_EQ(test_support::waitFor(_ffi.getEffectiveLoanDuration(bookId)), 14);
    // Passing no value clears the book's own duration, which is different from storing a number.
    test_support::waitFor(_ffi.setBookLoanDuration(bookId, std::nullopt));
    EXPECT_EQ(test_support::waitFor(_ffi.getBookLoanDuration(bookId)), std::nullopt);
    EXPECT_EQ(failureText([&] { test_support::waitFor(_ffi.setBookLoanDuration("ghost", 3)); }),
              "Book not found: ghost");
}

TEST_F(FfiLoansTest, WishlistMatchesComeFromPeerCatalogues) {
    // Both peers own Dune and want L'Etranger, but Annex is accepted and has a library uuid, while
    // Cite is pending and has none. The doubled quote in L''Etranger is SQL's way of writing one.
    _sql->exec(
        "INSERT INTO peers (id, name, url, library_uuid, hub_node_id, status, created_at, updated_at) VALUES"
        " (1, 'Annex', 'http://10.0.0.2:8000', 'uuid-annex', 'node-annex', 'accepted', 'x', 'x'),"
        " (2, 'Cite', 'http://10.0.0.4:8000', NULL, 'node-cite', 'pending', 'x', 'x');"
        "INSERT INTO peer_books (peer_id, remote_id, isbn_norm, title, available_copies, owned, wanted, cached_at)"
        " VALUES (1, 'a1', '9780441013593', 'Dune', 0, 1, 0, 'x'),"
        " (2, 'c1', '9780441013593', 'Dune', NULL, 1, 0, 'x'),"
        " (1, 'a2', '9782070368228', 'L''Etranger', NULL, 0, 1, 'x'),"
        " (2, 'c2', '9782070368228', 'L''Etranger', NULL, 0, 1, 'x');");
    // This library mirrors the peers: it wants Dune, which makes them providers, and owns
    // L'Etranger, which makes them seekers.
    const QString wanted = addBook("Dune", "9780441013593", true);
    addBook("L'Etranger", "9782070368228");

    const auto providers = test_support::waitFor(_ffi.getWishlistProviders());
    ASSERT_EQ(providers.size(), 2u);
    // Annex is keyed by its library uuid. Its 0 copies mean that none is available right now and
    // still count as a match.
    EXPECT_EQ(providers[0], (corewire::CoreWishlistProvider{"9780441013593", "uuid-annex", 1, "node-annex", "Annex",
                                                            "http://10.0.0.2:8000", 0}));
    EXPECT_EQ(providers[1].name, "Cite");
    // Cite has a URL in the database, but it is held back while the connection is pending.
    EXPECT_EQ(providers[1].peerUrl, std::nullopt);
    // An unknown number of copies stays unset and is not reported as 0.
    EXPECT_EQ(providers[1].availableCopies, std::nullopt);

    const auto seekers = test_support::waitFor(_ffi.getWishlistSeekers("9782070368228"));
    ASSERT_EQ(seekers.size(), 2u);
    EXPECT_EQ(seekers[0].name, "Annex");
    EXPECT_EQ(seekers[0].peerId, 1);
    EXPECT_EQ(seekers[0].primaryKey, "uuid-annex");
    // A mutual title is one the seeker owns and this library wants, so Dune could go the other
    // way.
    EXPECT_EQ(*seekers[0].mutualTitles, std::vector<std::string>{"Dune"});
    EXPECT_EQ(seekers[1].peerId, 0);  // not connected: no loan can be offered
    // Neither peer wants Dune, so nobody is seeking it.
    EXPECT_TRUE(test_support::waitFor(_ffi.getWishlistSeekers("9780441013593")).empty());

    // Two peers hold the imported ISBN, hence 2. The notification takes the collection's label as
    // its title and the number as its body.
    EXPECT_EQ(test_support::waitFor(_ffi.aggregateWishlistImportNotification("col-1", {"9780441013593"}, "Classics")),
              2);
    EXPECT_EQ(_sql->value("SELECT title || ' ' || body || ' ' || source_kind FROM notifications"), "Classics 2 import");

    const Book off = test_support::waitFor(_ffi.removeBookFromWishlist(wanted));
    EXPECT_EQ(off.wanted(), false);
    // The peer catalogues haven't changed; the matches vanish because this library no longer wants
    // the book.
    EXPECT_TRUE(test_support::waitFor(_ffi.getWishlistProviders()).empty());
}

TEST_F(FfiLoansTest, ClosedBorrowRequestsAreCountedAndDeleted) {
    // Accepted, rejected and cancelled requests count as closed and pending ones as open, so i1 is
    // the closed incoming request and o1 and o2 are the outgoing ones.
    _sql->exec("INSERT INTO peer_requests (id, direction, status, created_at, updated_at) VALUES"
               " ('i1', 'incoming', 'accepted', 'x', 'x'), ('i2', 'incoming', 'pending', 'x', 'x'),"
               " ('o1', 'outgoing', 'rejected', 'x', 'x'), ('o2', 'outgoing', 'cancelled', 'x', 'x');");
    EXPECT_EQ(test_support::waitFor(_ffi.countClosedIncomingRequests()), 1);
    EXPECT_EQ(test_support::waitFor(_ffi.countClosedOutgoingRequests()), 2);
    // Each delete keeps to its direction: the incoming one still finds its request after the
    // outgoing ones are gone.
    EXPECT_EQ(test_support::waitFor(_ffi.deleteClosedOutgoingRequests()), 2);
    EXPECT_EQ(test_support::waitFor(_ffi.deleteClosedIncomingRequests()), 1);
    // The pending request is the only row left.
    EXPECT_EQ(_sql->value("SELECT id FROM peer_requests"), "i2");
}

}  // namespace
