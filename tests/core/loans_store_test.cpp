// Contacts, copies, loans, loan settings, reminders and wishlist matches on a real SQLite file:
// lending and returning, the refusals that must leave everything as it was, reminders raised
// once per loan and day (the day is the test's), and matches read from peers' cached catalogues.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/contacts_store.h"
#include "core/db/copies_store.h"
#include "core/db/database.h"
#include "core/db/loans_store.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core/db/wishlists_store.h"
#include "core_test_support.h"
#include "corewire/records/core_book.h"

namespace {

using namespace core;
using corewire::CoreContact;
using corewire::CoreLoan;

// Gives each test a freshly migrated database and a clock it controls, and reaches the stores
// mostly through change(), which opens a session and a transaction for one piece of work. Small
// helpers build books, copies, contacts and loans and hand back their ids, so a test reads as a
// sequence of library events. Raw SQL is used to count rows or to insert what no helper covers.
// The wishlist tests derive from this class and add peers and their catalogues.
class LoansStoreTest : public ::testing::Test {
protected:
    // The schema is applied in the constructor rather than in SetUp, so the tables already exist
    // when a derived fixture's constructor inserts its rows.
    LoansStoreTest() : _db(_dir.path() / "loans.db") {
        DbSession s = _db.session();
        applyMigrations(s, schemaSteps());
    }

    // One store of type S over the test's clock, inside a transaction that commits only when
    // `work` returns, as an op runs it.
    template <typename S, typename Work>
    auto change(Work&& work) {
        DbSession s = _db.session();
        Transaction tx(s);
        // The clock reads _now when the store asks for it, not when the store is built.
        S store(s, [this] { return _now; });
        // A void result cannot be kept in a variable, so the two kinds of work need separate
        // branches. In both, the commit comes after the work: if the store throws, commit is never
        // reached, and the tests for refusals depend on that.
        if constexpr (std::is_void_v<decltype(work(store))>) {
            work(store);
            tx.commit();
        } else {
            auto out = work(store);
            tx.commit();
            return out;
        }
    }

    // Runs outside a Transaction and accepts several statements in one text.
    void sql(const std::string& text) {
        DbSession s = _db.session();
        s.exec(text.c_str());
    }

    // Reads the first column of the first row, so the query must return at least one row, as
    // count(*) does.
    int64_t count(const std::string& query) {
        DbSession s = _db.session();
        Statement st(s, query);
        st.step();
        return st.columnInt64(0);
    }

    // A wanted book gets false where an ordinary one gets true in makeCoreBook, so it is not
    // entered as part of the collection. The returned id is dereferenced: create() must have set
    // it.
    std::string addBook(const std::string& title, std::optional<std::string> isbn = std::nullopt, bool wanted = false) {
        corewire::CoreBook b = corewire::makeCoreBook(title, !wanted, false);
        b.isbn = std::move(isbn);
        b.wanted = wanted;
        return *change<BooksStore>([&](BooksStore& s) { return s.create(b); }).id;
    }

    std::string addCopy(const std::string& bookId) {
        CopyRecord c;
        c.bookId = bookId;
        return change<CopiesStore>([&](CopiesStore& s) { return s.create(c); }).id;
    }

    std::string addContact(const std::string& name, std::optional<std::string> firstName = std::nullopt) {
        CoreContact c;
        c.contactType = "borrower";
        c.name = name;
        c.firstName = std::move(firstName);
        return *change<ContactsStore>([&](ContactsStore& s) { return s.create(c); }).id;
    }

    // Returns the new loan's id. A refusal comes out as an exception, so use this only for loans
    // that must succeed.
    std::string lend(const std::string& copy, const std::string& contact, const std::string& from,
                     const std::string& due) {
        return change<LoansStore>([&](LoansStore& s) { return s.create({copy, contact, 0, from, due, std::nullopt}); });
    }

    corewire::CoreBook book(const std::string& id) {
        return change<BooksStore>([&](BooksStore& s) { return s.get(id); });
    }

    std::string copyStatus(const std::string& id) {
        return change<CopiesStore>([&](CopiesStore& s) { return s.get(id).status; });
    }

    // The order of these members matters: the database path is built from _dir, and the database
    // must be destroyed before its directory.
    core_test::TempDir _dir;
    Database _db;
    std::string _now = "2024-05-01T10:00:00.000Z";
};

TEST_F(LoansStoreTest, LendAndReturnMoveTheCopyAndTheBookFlags) {
    // The ISBN is stored with a hyphen on purpose; a lookup further down uses its ten-digit form.
    const std::string bookId = addBook("Dune", "978-0441013593");
    const std::string copy = addCopy(bookId);
    const std::string contact = addContact("Durand", "Alice");

    const std::string loanId = lend(copy, contact, "2024-05-01", "2024-05-22");
    const CoreLoan running = change<LoansStore>([&](LoansStore& s) { return s.get(loanId); });
    // The whole record is compared, so the joined fields count too: the contact's name is put
    // together as first name then name, and the title and ISBN come from the book behind the copy.
    EXPECT_EQ(running, (CoreLoan{loanId, copy, contact, 0, "2024-05-01", "2024-05-22", std::nullopt, "active",
                                 std::nullopt, "Alice Durand", "Dune", bookId, std::nullopt, "978-0441013593"}));
    EXPECT_EQ(copyStatus(copy), "loaned");
    EXPECT_EQ(book(bookId).isLent, true);
    EXPECT_EQ(book(bookId).isBorrowed, false);
    // 0441013597 and 978-0441013593 are the same book: the lookup has to bring the ten- and
    // thirteen-digit forms together and ignore the hyphen.
    EXPECT_EQ(change<ContactsStore>([](ContactsStore& s) { return s.listHoldingIsbn("0441013597"); }).size(), 1u);

    // Returning changes three things that must agree: the loan gets its date and status, the copy
    // is available again, and the book is no longer lent.
    change<LoansStore>([&](LoansStore& s) { s.markReturned(loanId, "2024-05-10"); });
    const auto returned = change<LoansStore>([](LoansStore& s) { return s.list(std::string("returned")); });
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_EQ(returned[0].returnDate, "2024-05-10");
    EXPECT_TRUE(change<LoansStore>([](LoansStore& s) { return s.list(std::string("active")); }).empty());
    EXPECT_EQ(copyStatus(copy), "available");
    EXPECT_EQ(book(bookId).isLent, false);

    // The copy can go out again; the returned loan is then cleaned up alone.
    lend(copy, contact, "2024-05-11", "2024-05-11");
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.countReturned(); }), 1);
    // Only the returned loan is deleted. The loan just made, due on the day it starts, is still
    // active and is the one left in the list.
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.deleteReturned(); }), 1u);
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.list(std::nullopt); }).size(), 1u);
}

TEST_F(LoansStoreTest, RefusedLoansAndReturnsWriteNothing) {
    const std::string copy = addCopy(addBook("Dune"));
    // This copy is lent and returned before the cases run. It is free to lend, so a case that uses
    // it fails only for the reason it states, and the loans table starts at two rows.
    const std::string freeCopy = addCopy(addBook("Emma"));
    const std::string contact = addContact("Durand");
    const std::string loanId = lend(copy, contact, "2024-05-01", "2024-05-22");
    const std::string returnedId = lend(freeCopy, contact, "2024-04-01", "2024-04-02");
    change<LoansStore>([&](LoansStore& s) { s.markReturned(returnedId, "2024-04-02"); });

    struct Case {
        NewLoan loan;
        std::string error;
    };
    // One fault per row: an unknown copy, an unknown contact, dates in the wrong order, a day that
    // does not exist, a date in another format, and a copy already out. The running loan is left
    // to the last row, the only one that uses `copy`.
    const Case cases[] = {
        {{"nope", contact, 0, "2024-05-01", "2024-05-02", std::nullopt}, "Copy not found: nope"},
        {{freeCopy, "ghost", 0, "2024-05-01", "2024-05-02", std::nullopt}, "Contact not found: ghost"},
        {{freeCopy, contact, 0, "2024-05-02", "2024-05-01", std::nullopt},
         "Due date 2024-05-01 is before loan date 2024-05-02"},
        {{freeCopy, contact, 0, "2024-02-30", "2024-03-05", std::nullopt}, "Invalid loan date: 2024-02-30"},
        {{freeCopy, contact, 0, "2024-05-01", "1 June", std::nullopt}, "Invalid due date: 1 June"},
        {{copy, contact, 0, "2024-05-01", "2024-06-01", std::string("again")}, "Copy is already lent: " + copy},
    };
    for (const Case& c : cases) {
        try {
            change<LoansStore>([&](LoansStore& s) { s.create(c.loan); });
            // Reached only if the store accepted the loan; without it a case that did not throw
            // would pass unnoticed.
            ADD_FAILURE() << "accepted: " << c.error;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        // Checked after each case, so a partial write is blamed on the case that made it.
        EXPECT_EQ(count("SELECT count(*) FROM loans"), 2) << c.error;
        EXPECT_EQ(copyStatus(freeCopy), "available") << c.error;
    }

    // An unknown loan and one already returned are refused with different messages.
    const std::pair<std::string, std::string> returns[] = {
        {"ghost", "Loan not found: ghost"},
        {returnedId, "Loan already returned: " + returnedId},
    };
    for (const auto& [id, error] : returns) {
        try {
            change<LoansStore>([&](LoansStore& s) { s.markReturned(id, "2024-06-01"); });
            ADD_FAILURE() << "accepted: " << error;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), error);
        }
    }
    EXPECT_EQ(count("SELECT count(*) FROM loans WHERE status = 'active'"), 1);
    // The refused second return carried 2024-06-01; the first return date must survive it.
    EXPECT_EQ(change<LoansStore>([&](LoansStore& s) { return s.get(returnedId).returnDate; }), "2024-04-02");
    EXPECT_EQ(change<LoansStore>([&](LoansStore& s) { return s.get(loanId).status; }), "active");
}

TEST_F(LoansStoreTest, RemindersAreRaisedOncePerLoanAndDay) {
    // All the loans share one contact, so the title alone tells the notifications apart.
    const std::string contact = addContact("Durand", "Alice");
    struct Case {
        const char* title;
        const char* due;
        const char* kind;  // nullptr: no reminder on 2024-05-10
        const char* body;
    };
    // Reminder window: the default two days before the due date.
    const Case cases[] = {
        {"Later", "2024-05-13", nullptr, nullptr},
        {"Two", "2024-05-12", "loan_due_reminder", "\"Two\", lent to Alice Durand, is due back in 2 days (2024-05-12)."},
        {"One", "2024-05-11", "loan_due_reminder", "\"One\", lent to Alice Durand, is due back tomorrow (2024-05-11)."},
        {"Today", "2024-05-10", "loan_due_today", "\"Today\", lent to Alice Durand, is due back today."},
        {"Late", "2024-05-07", "loan_due_today",
         "\"Late\", lent to Alice Durand, was due back on 2024-05-07 (3 days overdue)."},
    };
    for (const Case& c : cases) lend(addCopy(addBook(c.title)), contact, "2024-05-01", c.due);
    // This loan is past its due date on the day tested but already returned, so it must raise
    // nothing.
    const std::string back = lend(addCopy(addBook("Back")), contact, "2024-05-01", "2024-05-02");
    change<LoansStore>([&](LoansStore& s) { s.markReturned(back, "2024-05-03"); });

    // Four of the five open loans qualify on 10 May. "Later" is due in 3 days, one day outside the
    // window, and the loan that came back is ignored.
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.checkReminders("en", "2024-05-10"); }), 4);
    // These rows must be read before the checks for the next day add more notifications under the
    // same titles.
    for (const Case& c : cases) {
        DbSession s = _db.session();
        Statement st(s, "SELECT event_type, category, body FROM notifications WHERE title = ?1");
        st.bindText(1, c.title);
        if (!c.kind) {
            EXPECT_FALSE(st.step()) << c.title;
            continue;
        }
        ASSERT_TRUE(st.step()) << c.title;
        EXPECT_EQ(st.columnText(0), c.kind);
        EXPECT_EQ(st.columnText(1), "loans");
        EXPECT_EQ(st.columnText(2), c.body);
        // A second row would mean that the loan was announced twice on the same day.
        EXPECT_FALSE(st.step()) << c.title;
    }

    // The 30-second poll raises nothing new the same day, and again the next day.
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.checkReminders("en", "2024-05-10"); }), 0);
    // A day later "Later" is 2 days away and joins the other four, which are raised again, so five
    // are new.
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.checkReminders("fr_FR", "2024-05-11"); }), 5);
    // Four from the first day, none from the repeat, five from the second day.
    EXPECT_EQ(count("SELECT count(*) FROM notifications"), 9);
    EXPECT_EQ(count("SELECT count(*) FROM notifications WHERE title = 'Later' AND body = "
                    "'« Later », prêté à Alice Durand, doit être rendu dans 2 jours (2024-05-13).'"),
              1);
    // The day must be given as year-month-day; any other form is an exception and not a day
    // without reminders.
    EXPECT_THROW(change<LoansStore>([](LoansStore& s) { s.checkReminders("en", "10/05/2024"); }), std::runtime_error);
}

TEST_F(LoansStoreTest, SettingsAndPerBookDurations) {
    const std::string bookId = addBook("Dune");
    // The values a new database starts with: 21 days, per-book durations off, reminders from 2
    // days before.
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.settings(); }),
              (corewire::CoreLoanSettings{21, false, 2}));

    struct Bad {
        corewire::CoreLoanSettings settings;
        const char* error;
    };
    // The lowest duration is 1 and the lowest reminder value is 0, so these rows sit just below
    // each bound.
    const Bad bad[] = {
        {{0, true, 1}, "Loan duration must be at least 1 day"},
        {{14, true, -1}, "Reminder days must not be negative"},
    };
    for (const Bad& b : bad) {
        try {
            change<LoansStore>([&](LoansStore& s) { s.updateSettings(b.settings); });
            ADD_FAILURE() << b.error;
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), b.error);
        }
    }
    // Neither refused update may have replaced the stored duration.
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.settings(); }).defaultLoanDurationDays, 21);

    // The value is stored and can be read back even while per-book durations are off; the switch
    // only decides whether it is used.
    change<LoansStore>([&](LoansStore& s) { s.setBookDuration(bookId, 7); });
    EXPECT_EQ(change<LoansStore>([&](LoansStore& s) { return s.bookDuration(bookId); }), 7);
    // The book's own duration counts only while per-book durations are on.
    EXPECT_EQ(change<LoansStore>([&](LoansStore& s) { return s.effectiveDuration(bookId); }), 21);
    // Turning the switch on brings the stored 7 into effect. The reminder value 0 is accepted
    // here.
    change<LoansStore>([](LoansStore& s) { s.updateSettings({30, true, 0}); });
    EXPECT_EQ(change<LoansStore>([&](LoansStore& s) { return s.effectiveDuration(bookId); }), 7);
    // Clearing the book's own duration makes the general one apply again, now 30 days and no
    // longer 21.
    change<LoansStore>([&](LoansStore& s) { s.setBookDuration(bookId, std::nullopt); });
    EXPECT_EQ(change<LoansStore>([&](LoansStore& s) { return s.bookDuration(bookId); }), std::nullopt);
    EXPECT_EQ(change<LoansStore>([&](LoansStore& s) { return s.effectiveDuration(bookId); }), 30);
    EXPECT_THROW(change<LoansStore>([](LoansStore& s) { s.setBookDuration("ghost", 3); }), std::runtime_error);
    // Zero is refused and does not mean clear; nullopt is the way to remove a duration.
    EXPECT_THROW(change<LoansStore>([&](LoansStore& s) { s.setBookDuration(bookId, 0); }), std::runtime_error);
}

TEST_F(LoansStoreTest, ContactsAndCopiesOnLoanCannotBeDeleted) {
    const std::string bookId = addBook("Dune");
    const std::string copy = addCopy(bookId);
    const std::string contact = addContact("Durand");
    const std::string loanId = lend(copy, contact, "2024-05-01", "2024-05-22");

    // Both ends of a running loan are protected: neither the person holding the copy nor the copy
    // itself can be removed.
    EXPECT_THROW(change<ContactsStore>([&](ContactsStore& s) { s.remove(contact); }), std::runtime_error);
    EXPECT_THROW(change<CopiesStore>([&](CopiesStore& s) { s.remove(copy); }), std::runtime_error);
    EXPECT_EQ(count("SELECT count(*) FROM loans"), 1);

    change<LoansStore>([&](LoansStore& s) { s.markReturned(loanId, "2024-05-02"); });
    // Once the loan is returned the contact can go, and the finished loan goes with it, as the
    // count below shows.
    change<ContactsStore>([&](ContactsStore& s) { s.remove(contact); });
    EXPECT_EQ(count("SELECT count(*) FROM loans"), 0);
    change<CopiesStore>([&](CopiesStore& s) { s.remove(copy); });
    // Deleting something that is already gone is an error, not a silent success.
    EXPECT_THROW(change<CopiesStore>([&](CopiesStore& s) { s.remove(copy); }), std::runtime_error);

    // A copy that came from elsewhere makes its book borrowed.
    CopyRecord borrowed;
    borrowed.bookId = bookId;
    borrowed.isTemporary = true;
    change<CopiesStore>([&](CopiesStore& s) { s.create(borrowed); });
    EXPECT_EQ(book(bookId).isBorrowed, true);
}

TEST_F(LoansStoreTest, ContactsAreFilteredAndReplacedWhole) {
    CoreContact library;
    library.contactType = "library";
    library.name = "Annex";
    library.libraryOwnerId = 3;
    library.city = "Lyon";
    const CoreContact stored = change<ContactsStore>([&](ContactsStore& s) { return s.create(library); });
    ASSERT_TRUE(stored.id.has_value());
    // This contact has the type "borrower" and no library number, so it appears only when no
    // library is asked for.
    addContact("Zola");

    struct Case {
        std::optional<int32_t> libraryId;
        std::optional<std::string> type;
        std::vector<std::string> names;
    };
    // An absent filter lets everything through, and two filters must both match: the last row asks
    // for a library contact of library 4, while the only library contact belongs to 3. The names
    // are compared in order.
    const Case cases[] = {
        {std::nullopt, std::nullopt, {"Annex", "Zola"}},
        {3, std::nullopt, {"Annex"}},
        {std::nullopt, std::string("borrower"), {"Zola"}},
        {4, std::string("library"), {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const auto& k : change<ContactsStore>([&](ContactsStore& s) { return s.list(c.libraryId, c.type); })) {
            names.push_back(k.name);
        }
        EXPECT_EQ(names, c.names);
    }

    CoreContact changed = stored;
    // An update replaces the whole record, so an absent city erases "Lyon" and does not mean
    // "leave as it is".
    changed.city = std::nullopt;
    changed.notes = "moved";
    EXPECT_EQ(change<ContactsStore>([&](ContactsStore& s) { return s.update(changed); }), changed);
    changed.id = "ghost";
    EXPECT_THROW(change<ContactsStore>([&](ContactsStore& s) { s.update(changed); }), std::runtime_error);
    CoreContact nameless;
    nameless.contactType = "borrower";
    // A name made only of spaces is refused like an empty one.
    nameless.name = "  ";
    EXPECT_THROW(change<ContactsStore>([&](ContactsStore& s) { s.create(nameless); }), std::runtime_error);
}

// Adds three peers to the base fixture, with cached catalogues that overlap on purpose. Annex and
// Bourg both own Dune, only Annex owns Emma, and all three want L'Etranger. The differences
// between them cover the edge cases: no hub node, no library id, a pending connection, and copy
// counts that are positive, zero or unknown.
class WishlistsStoreTest : public LoansStoreTest {
protected:
    WishlistsStoreTest() {
        // Two connected peers and one whose connection is still pending; what they own and want.
        sql("INSERT INTO peers (id, name, url, library_uuid, hub_node_id, status, created_at, updated_at) VALUES"
            " (1, 'Annex', 'http://10.0.0.2:8000', 'uuid-annex', 'node-annex', 'accepted', 'x', 'x'),"
            " (2, 'Bourg', 'http://10.0.0.3:8000', 'uuid-bourg', NULL, 'accepted', 'x', 'x'),"
            " (3, 'Cite', 'http://10.0.0.4:8000', NULL, 'node-cite', 'pending', 'x', 'x');"
            "INSERT INTO peer_books (peer_id, remote_id, isbn_norm, title, available_copies, owned, wanted, cached_at)"
            " VALUES (1, 'a1', '9780441013593', 'Dune', 2, 1, 0, 'x'),"
            " (1, 'a2', '9780141439518', 'Emma', NULL, 1, 0, 'x'),"
            " (1, 'a3', '9782070368228', 'L''Etranger', NULL, 0, 1, 'x'),"
            " (2, 'b1', '9780441013593', 'Dune', 0, 1, 0, 'x'),"
            " (2, 'b2', '9782070368228', 'L''Etranger', NULL, 0, 1, 'x'),"
            " (3, 'c1', '9782070368228', 'L''Etranger', NULL, 0, 1, 'x');");
    }
};

TEST_F(WishlistsStoreTest, ProvidersAndSeekersComeFromPeerCatalogues) {
    // Entered in ten-digit form with hyphens, while the peers' rows hold 9780441013593; the match
    // has to work on the normalised number.
    addBook("Dune", "0-441-01359-7", true);
    addBook("Emma", "9780141439518", true);
    // Owned here and not wanted, so it brings no providers; it is the book the peers are looking
    // for.
    addBook("L'Etranger", "9782070368228");

    const auto providers = change<WishlistsStore>([](WishlistsStore& s) { return s.providers(); });
    // Two peers own Dune and one owns Emma, which gives one entry per book and peer. The peers
    // that only want a title are left out.
    ASSERT_EQ(providers.size(), 3u);
    // The ISBN comes back as our own book spells it, not in the normalised form used for matching.
    EXPECT_EQ(providers[0], (corewire::CoreWishlistProvider{"0-441-01359-7", "uuid-annex", 1, "node-annex", "Annex",
                                                            "http://10.0.0.2:8000", 2}));
    EXPECT_EQ(providers[1].name, "Bourg");
    // A peer with no free copy is still listed, with 0. That differs from the absent count below,
    // which comes from NULL and means the number is not known.
    EXPECT_EQ(providers[1].availableCopies, 0);
    EXPECT_EQ(providers[2].isbn, "9780141439518");
    EXPECT_EQ(providers[2].availableCopies, std::nullopt);

    // The ISBN is asked for with hyphens and must still match the peers' plain digits.
    const auto seekers = change<WishlistsStore>([](WishlistsStore& s) { return s.seekers("978-2-07-036822-8"); });
    ASSERT_EQ(seekers.size(), 3u);
    // `primary` holds the peer's library id and `secondary` its hub node id, each absent where the
    // peer row has NULL. `titles` are the books the peer owns that are wanted here, the possible
    // exchange.
    struct Want {
        const char* name;
        int32_t peerId;
        std::optional<std::string> primary;
        std::optional<std::string> secondary;
        std::vector<std::string> titles;
    };
    const Want want[] = {
        {"Annex", 1, "uuid-annex", "node-annex", {"Dune", "Emma"}},
        {"Bourg", 2, "uuid-bourg", std::nullopt, {"Dune"}},
        {"Cite", 0, std::nullopt, "node-cite", {}},  // not connected: no loan can be offered
    };
    for (size_t i = 0; i < seekers.size(); ++i) {
        EXPECT_EQ(seekers[i].name, want[i].name);
        EXPECT_EQ(seekers[i].peerId, want[i].peerId);
        EXPECT_EQ(seekers[i].primaryKey, want[i].primary);
        EXPECT_EQ(seekers[i].secondaryKey, want[i].secondary);
        // The list must be present even when it is empty, as for Cite, which owns nothing.
        ASSERT_TRUE(seekers[i].mutualTitles);
        EXPECT_EQ(*seekers[i].mutualTitles, want[i].titles) << want[i].name;
    }
    // Peers own Dune but none of them wants it, so there is no seeker.
    EXPECT_TRUE(change<WishlistsStore>([](WishlistsStore& s) { return s.seekers("9780441013593"); }).empty());

    // Asked by ISBN, whether wanted or not: each holder answers under the ISBN as asked.
    const auto holders = change<WishlistsStore>([](WishlistsStore& s) { return s.providersOf({"0441013597", "42"}); });
    // Only the first number matches anything; "42" is no ISBN and adds no holder without making
    // the call fail.
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0].isbn, "0441013597");
    EXPECT_EQ(holders[0].name, "Annex");
    EXPECT_EQ(holders[1].name, "Bourg");
}

TEST_F(WishlistsStoreTest, RemovingABookFromTheWishlistClearsEveryWish) {
    const std::string wanted = addBook("Emma", "9780141439518", true);
    // Zoe is inserted before Ann, so the expected order Ann, Zoe shows that the names are sorted
    // and not given in insertion order.
    sql("INSERT INTO readers (id, name, created_at) VALUES ('r1', 'Zoe', 'x'), ('r2', 'Ann', 'x');"
        "INSERT INTO reader_wishes (reader_id, book_id) SELECT id, '" + wanted + "' FROM readers;");
    EXPECT_EQ(book(wanted).wishedBy, (std::vector<std::string>{"Ann", "Zoe"}));

    const corewire::CoreBook after = change<WishlistsStore>([&](WishlistsStore& s) { return s.removeBook(wanted); });
    EXPECT_EQ(after.wanted, false);
    // With no wishes left the field is absent, not an empty list.
    EXPECT_EQ(after.wishedBy, std::nullopt);
    // Annex still owns Emma, but the book is no longer wanted, so the peer is no longer offered as
    // a provider.
    EXPECT_TRUE(change<WishlistsStore>([](WishlistsStore& s) { return s.providers(); }).empty());
    EXPECT_THROW(change<WishlistsStore>([](WishlistsStore& s) { s.removeBook("ghost"); }), std::runtime_error);
}

TEST_F(WishlistsStoreTest, AnImportWithMatchesRaisesOneNotification) {
    struct Case {
        std::vector<std::string> isbns;
        int32_t matches;
    };
    // Matches are counted per book and peer: Dune at Annex and Bourg makes 2, Emma at Annex makes
    // 1, together 3. Counting both spellings of Dune would give 5.
    const Case cases[] = {
        {{"0441013597", "9780441013593", "9780141439518"}, 3},  // two spellings of Dune: counted once
        {{"9782070368228", "123"}, 0},                          // wanted by peers, owned by none
    };
    for (const Case& c : cases) {
        EXPECT_EQ(change<WishlistsStore>([&](WishlistsStore& s) { return s.notifyImport("col-1", "Classics", c.isbns); }),
                  c.matches);
    }
    // Read after both imports, so the single row also proves that the import without matches
    // raised nothing.
    DbSession s = _db.session();
    Statement st(s, "SELECT event_type, category, title, body, source_kind, source_ref FROM notifications");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.columnText(0), "wishlist_match");
    EXPECT_EQ(st.columnText(1), "discoveries");
    EXPECT_EQ(st.columnText(2), "Classics");
    // The body is only the number of matches as text; the title is the name passed to
    // notifyImport.
    EXPECT_EQ(st.columnText(3), "3");
    EXPECT_EQ(st.columnText(4), "import");
    EXPECT_EQ(st.columnText(5), "col-1");
    EXPECT_FALSE(st.step());
}

TEST_F(LoansStoreTest, ClosedBorrowRequestsAreCountedAndDeletedPerDirection) {
    // Only the pending requests are still open here; accepted, rejected and returned ones count as
    // closed. That makes two closed incoming requests and one outgoing.
    sql("INSERT INTO peer_requests (id, direction, status, created_at, updated_at) VALUES"
        " ('i1', 'incoming', 'accepted', 'x', 'x'), ('i2', 'incoming', 'rejected', 'x', 'x'),"
        " ('i3', 'incoming', 'pending', 'x', 'x'), ('o1', 'outgoing', 'returned', 'x', 'x'),"
        " ('o2', 'outgoing', 'pending', 'x', 'x');");
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.countClosedRequests(RequestDirection::Incoming); }), 2);
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.countClosedRequests(RequestDirection::Outgoing); }), 1);
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.deleteClosedRequests(RequestDirection::Incoming); }), 2u);
    // Of the five rows, the pending incoming one and both outgoing ones stay: deleting in one
    // direction must not touch the other, even where a request there is closed.
    EXPECT_EQ(count("SELECT count(*) FROM peer_requests"), 3);
    EXPECT_EQ(change<LoansStore>([](LoansStore& s) { return s.countClosedRequests(RequestDirection::Incoming); }), 0);
}

}  // namespace
