// Shelves, notes and collections on a real SQLite file: the tree kept consistent with the
// subjects the books carry, and the membership rules of collections and favourites.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/collections_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/notes_store.h"
#include "core/db/schema.h"
#include "core/db/tags_store.h"
#include "core_test_support.h"
#include "corewire/records/core_book.h"

namespace {

using namespace core_test;
using core::DbSession;
using core::TagsStore;
using corewire::CoreTag;

// Exercises the shelf, note and collection stores on a migrated database in a temporary directory.
// Store calls made through with get their own session and transaction, while books are added and
// read back through separate sessions, so the checks see committed data. Shelves and books are
// linked by text: a book carries a JSON list of subjects such as "A > B", and changes to the tree
// have to rewrite it. Time comes from a counter, which keeps the order of notes predictable.
class ShelvesStoreTest : public ::testing::Test {
protected:
    // The file starts out empty, so the full list of schema steps runs for each test before any
    // store is used.
    ShelvesStoreTest() : _db(_dir.path() / "shelves.db") {
        DbSession s = _db.session();
        core::applyMigrations(s, core::schemaSteps());
    }

    // One transaction per call, as the ops run it.
    template <typename Store, typename Work>
    auto with(Work&& work) {
        // If work throws, commit is not reached and the exception goes on to the test, which is
        // how refused changes are checked. The result is kept by value so that it outlives the
        // session. It also cannot be void, which is why callbacks with nothing to report return 0.
        DbSession s = _db.session();
        core::Transaction tx(s);
        Store store(s, [this] { return nextTime(); });
        auto result = work(store);
        tx.commit();
        return result;
    }

    // Each call is one second later than the one before, so two records never depend on the speed
    // of the machine for their order. The seconds wrap after 60 calls: tick 59 gives 00:00:59 and
    // tick 60 gives 00:00:00 again, so order holds within the first 60 readings of a test.
    std::string nextTime() {
        char buf[32];
        std::snprintf(buf, sizeof buf, "2024-01-01T00:00:%02d.000Z", _tick++ % 60);
        return buf;
    }

    // Stores the subjects text as given, without going through TagsStore. Tests can thus set up
    // books whose subjects name no shelf or are not JSON at all.
    std::string addBook(const std::string& title, const std::string& subjects, bool owned = true) {
        corewire::CoreBook b = corewire::makeCoreBook(title, owned, false);
        b.subjects = subjects;
        DbSession s = _db.session();
        return *core::BooksStore(s).create(b).id;
    }

    // A book without subjects reads as an empty string, which differs from the stored empty list
    // "[]".
    std::string subjectsOf(const std::string& id) {
        DbSession s = _db.session();
        return core::BooksStore(s).get(id).subjects.value_or("");
    }

    // The parent is given by shelf id, not by name; no parent means a top-level shelf.
    CoreTag create(const std::string& name, std::optional<std::string> parent = std::nullopt) {
        return with<TagsStore>([&](TagsStore& t) { return t.create(name, parent); });
    }

    // Keyed by name alone, so of two shelves with the same name under different parents the later
    // one in the list would win. Tests using it keep their names distinct.
    std::map<std::string, CoreTag> tagsByName() {
        std::map<std::string, CoreTag> out;
        for (const CoreTag& t : with<TagsStore>([](TagsStore& s) { return s.list(); })) out[t.name] = t;
        return out;
    }

    TempDir _dir;
    // Comes after the directory so that the database is destroyed first, while its folder still
    // exists.
    core::Database _db;
    int _tick = 0;
};

TEST_F(ShelvesStoreTest, ThreeLevelTreeCountsOwnedAndAllBooksPerShelfAndReportsLegacySubjects) {
    const CoreTag fiction = create("Fiction");
    const CoreTag poetry = create("Poetry", fiction.id);
    const CoreTag haiku = create("Haiku", poetry.id);
    // The books cover the ways a subject can relate to a shelf: a full path, a bare name that
    // matches a nested shelf, a text without a shelf, and a value that does not parse. The wanted
    // copy separates the owned count from the total.
    addBook("Owned haiku", R"(["Fiction > Poetry > Haiku"])");
    addBook("Wanted haiku", R"(["Fiction > Poetry > Haiku","Loose"])", false);
    addBook("Poetry by name", R"(["Poetry"])");
    addBook("Fiction", R"(["Fiction"])");
    addBook("Broken subjects", "not json");

    struct Case {
        const char* name;
        std::optional<std::string> parentId;
        int64_t count, total;
    };
    // Counts belong to the shelf itself and leave out its sub-shelves: Fiction stays at 1 although
    // three other books sit below it. Haiku has one owned and one wanted book, giving 1 and 2.
    // Loose is on the wanted book alone, giving 0 and 1.
    const Case cases[] = {
        {"Fiction", std::nullopt, 1, 1},
        {"Poetry", fiction.id, 1, 1},
        {"Haiku", poetry.id, 1, 2},
        {"Loose", std::nullopt, 0, 1},
    };
    auto tags = tagsByName();
    // Three created shelves plus Loose; the book with unreadable subjects adds no entry and does
    // not make the listing fail.
    ASSERT_EQ(tags.size(), 4u);
    for (const Case& c : cases) {
        const CoreTag& t = tags.at(c.name);
        EXPECT_EQ(t.parentId, c.parentId) << c.name;
        EXPECT_EQ(t.count, c.count) << c.name;
        EXPECT_EQ(t.totalCount, c.total) << c.name;
    }
    EXPECT_EQ(tags.at("Loose").id, "legacy:Loose");
    EXPECT_EQ(tags.at("Haiku").id, haiku.id);
    EXPECT_EQ(create("Poetry", fiction.id).id, poetry.id) << "an existing sibling is reused";
    EXPECT_THROW(create("Orphan", std::string("no-such-shelf")), std::runtime_error);
}

TEST_F(ShelvesStoreTest, RenameAndMoveKeepBooksOnTheirShelvesAndCyclesAreRefused) {
    const CoreTag a = create("A");
    const CoreTag b = create("B", a.id);
    const CoreTag c = create("C", b.id);
    const CoreTag other = create("Other");
    const std::string onB = addBook("On B", R"(["A > B","Kept"])");
    const std::string onC = addBook("On C", R"(["A > B > C"])");
    // This book names the shelf without its path. It still follows the shelf, and the first rename
    // turns "B" into the full path "A > Bee".
    const std::string byName = addBook("By name", R"(["B"])");

    struct Step {
        const char* what;
        std::string id, name;
        std::optional<std::string> parent;
        std::string subjectsB, subjectsC, subjectsByName;
    };
    // The steps build on each other, each starting from the tree and subjects the previous one
    // left, so their order matters. "Kept" belongs to no moved shelf and has to survive all of
    // them.
    const Step steps[] = {
        {"rename B", b.id, "Bee", a.id, R"(["A > Bee","Kept"])", R"(["A > Bee > C"])", R"(["A > Bee"])"},
        {"move B under Other", b.id, "Bee", other.id, R"(["Other > Bee","Kept"])", R"(["Other > Bee > C"])",
         R"(["Other > Bee"])"},
        {"move B to the top", b.id, "Bee", std::nullopt, R"(["Bee","Kept"])", R"(["Bee > C"])", R"(["Bee"])"},
    };
    for (const Step& s : steps) {
        with<TagsStore>([&](TagsStore& t) { return t.update(s.id, s.name, s.parent); });
        EXPECT_EQ(subjectsOf(onB), s.subjectsB) << s.what;
        EXPECT_EQ(subjectsOf(onC), s.subjectsC) << s.what;
        EXPECT_EQ(subjectsOf(byName), s.subjectsByName) << s.what;
        auto tags = tagsByName();
        // Bee counts the books filed on it by path and by name; the book on C is not added to its
        // parent.
        EXPECT_EQ(tags.at("Bee").count, 2) << s.what;
        EXPECT_EQ(tags.at("C").count, 1) << s.what;
    }

    // Two ways to close a loop: B placed under itself, and B placed under its own child C.
    const std::optional<std::string> cyclic[] = {b.id, c.id};
    for (const auto& parent : cyclic) {
        try {
            with<TagsStore>([&](TagsStore& t) { return t.update(b.id, "Bee", parent); });
            // Reached when update returns without throwing. The try block is used instead of
            // EXPECT_THROW because the message is checked as well.
            ADD_FAILURE() << "a cycle was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("into itself or one of its sub-shelves"), std::string::npos);
        }
    }
    EXPECT_EQ(tagsByName().at("Bee").parentId, std::nullopt) << "a refused move changes nothing";
    // After the last step Bee stands at the top level, where a shelf named Other already exists,
    // so the rename would collide.
    EXPECT_THROW(with<TagsStore>([&](TagsStore& t) { return t.update(b.id, "Other", std::nullopt); }),
                 std::runtime_error)
        << "a sibling of the same name";
}

TEST_F(ShelvesStoreTest, DeleteLiftsSubShelvesAndRemoveSubjectDropsTheText) {
    const CoreTag a = create("A");
    const CoreTag b = create("B", a.id);
    create("C", b.id);
    const std::string book = addBook("Book", R"(["A > B","A > B > C","Legacy"])");

    // Removing B drops "A > B" from the book and shortens "A > B > C" to "A > C", since C moves up
    // to B's parent.
    with<TagsStore>([&](TagsStore& t) { t.remove(b.id); return 0; });
    EXPECT_EQ(subjectsOf(book), R"(["A > C","Legacy"])");
    auto tags = tagsByName();
    EXPECT_EQ(tags.count("B"), 0u);
    EXPECT_EQ(tags.at("C").parentId, a.id);
    EXPECT_EQ(tags.at("C").count, 1);

    // Legacy has no shelf row to delete, so it is removed by its text from the books that carry
    // it.
    with<TagsStore>([&](TagsStore& t) { t.removeSubject("Legacy"); return 0; });
    EXPECT_EQ(subjectsOf(book), R"(["A > C"])");
    EXPECT_THROW(with<TagsStore>([&](TagsStore& t) { t.remove("missing"); return 0; }), std::runtime_error);
}

TEST_F(ShelvesStoreTest, ChangeShelvesReportsWhetherAnythingChanged) {
    const std::string book = addBook("Book", R"(["Old"])");
    struct Case {
        std::vector<std::string> add, remove;
        bool changed;
        const char* subjects;
    };
    // Each case starts from the subjects left by the one before. Adding a path already present or
    // removing one that is absent reports false; naming "Old" twice in the removal still counts as
    // one change.
    const Case cases[] = {
        {{"A > B"}, {}, true, R"(["Old","A > B"])"},
        {{"A > B"}, {}, false, R"(["Old","A > B"])"},
        {{}, {"Old", "Old"}, true, R"(["A > B"])"},
        {{}, {"Nothing"}, false, R"(["A > B"])"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(with<TagsStore>([&](TagsStore& t) { return t.changeShelves(book, c.add, c.remove); }), c.changed);
        EXPECT_EQ(subjectsOf(book), c.subjects);
    }
}

TEST_F(ShelvesStoreTest, NotesComeNewestFirstAndUnknownNotesFail) {
    const std::string book = addBook("Book", "[]");
    using core::NotesStore;
    // The two notes get different creation times from the test clock, so newest first has a single
    // right answer.
    const auto first = with<NotesStore>([&](NotesStore& n) { return n.create(book, "first", 12); });
    const auto second = with<NotesStore>([&](NotesStore& n) { return n.create(book, "second", std::nullopt); });
    auto notes = with<NotesStore>([&](NotesStore& n) { return n.list(book); });
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], second);
    EXPECT_EQ(notes[1].page, 12);
    // Passing no page clears the stored 12 instead of keeping it. The creation time stays, while
    // the update time moves with the clock.
    const auto edited = with<NotesStore>([&](NotesStore& n) { return n.update(first.id, "edited", std::nullopt); });
    EXPECT_EQ(edited.content, "edited");
    EXPECT_EQ(edited.page, std::nullopt);
    EXPECT_EQ(edited.createdAt, first.createdAt);
    EXPECT_NE(edited.updatedAt, first.updatedAt);
    with<NotesStore>([&](NotesStore& n) { n.remove(second.id); return 0; });
    EXPECT_EQ(with<NotesStore>([&](NotesStore& n) { return n.list(book); }).size(), 1u);
    // An unknown note id and, below, an unknown book id both have to throw, so no note is left
    // without a book.
    EXPECT_THROW(with<NotesStore>([&](NotesStore& n) { return n.update(999, "x", std::nullopt); }), std::runtime_error);
    EXPECT_THROW(with<NotesStore>([&](NotesStore& n) { return n.create("no-book", "x", std::nullopt); }),
                 std::runtime_error);
}

TEST_F(ShelvesStoreTest, CollectionsVolumesPreviewAndFavourites) {
    using core::CollectionsStore;
    const std::string v1 = addBook("Vol 1", "[]");
    const std::string v2 = addBook("Vol 2", "[]", false);
    const std::string shared = addBook("Shared", "[]");
    const auto series = with<CollectionsStore>([&](CollectionsStore& c) { return c.create("Saga", std::nullopt); });
    const auto other = with<CollectionsStore>([&](CollectionsStore& c) { return c.create("Other", "desc"); });
    EXPECT_EQ(series.source, "manual");
    with<CollectionsStore>([&](CollectionsStore& c) {
        // Books go in with the first volume last, so the order checked below has to come from the
        // volume numbers and not from insertion. Shared gets no number and is expected at the end.
        for (const auto& b : {shared, v2, v1}) c.addBook(series.id, b);
        c.addBook(other.id, shared);
        c.setVolumeNumber(series.id, v1, 1);
        c.setVolumeNumber(series.id, v2, 2);
        c.markAsSeries(series.id, true);
        return 0;
    });
    const auto books = with<CollectionsStore>([&](CollectionsStore& c) { return c.books(series.id); });
    ASSERT_EQ(books.size(), 3u);
    const std::vector<std::optional<int32_t>> volumes{books[0].volumeNumber, books[1].volumeNumber, books[2].volumeNumber};
    EXPECT_EQ(volumes, (std::vector<std::optional<int32_t>>{1, 2, std::nullopt}));
    EXPECT_EQ(books[1].owned, false);

    // The preview reports without deleting: the listing right after it still shows three books in
    // the collection.
    const auto preview = with<CollectionsStore>([&](CollectionsStore& c) { return c.deletionPreview(series.id); });
    EXPECT_EQ(preview, (corewire::CoreCollectionDeletionPreview{3, 2, 1}));
    auto lists = with<CollectionsStore>([&](CollectionsStore& c) { return c.list(); });
    ASSERT_EQ(lists.size(), 2u);
    // Saga is listed second, after Other. Its owned count is 2 because Vol 2 was added as a wanted
    // book.
    EXPECT_EQ(lists[1].source, "series");
    EXPECT_EQ(lists[1].totalBooks, 3);
    EXPECT_EQ(lists[1].ownedBooks, 2);
    // Clearing the series mark takes the source back to "manual", the value the collection was
    // created with.
    with<CollectionsStore>([&](CollectionsStore& c) { c.markAsSeries(series.id, false); return 0; });
    EXPECT_EQ(with<CollectionsStore>([&](CollectionsStore& c) { return c.list(); })[1].source, "manual");

    // Two of the three books are deleted. The one that also belongs to Other is kept, so a single
    // book remains in the database.
    EXPECT_EQ(with<CollectionsStore>([&](CollectionsStore& c) { return c.removeWithBooks(series.id).size(); }), 2u);
    DbSession s = _db.session();
    EXPECT_EQ(core::BooksStore(s).count(), 1);
}

TEST_F(ShelvesStoreTest, FavouritesToggleSeedAndAdoption) {
    using core::CollectionsStore;
    const std::string book = addBook("Book", "[]");
    const auto mine = with<CollectionsStore>([&](CollectionsStore& c) { return c.create("My Favourites", std::nullopt); });
    with<CollectionsStore>([&](CollectionsStore& c) { return c.addBook(mine.id, book); });

    // Before any favourites collection has been seeded, the user's own collection is offered for
    // adoption.
    const auto candidate = with<CollectionsStore>([](CollectionsStore& c) { return c.adoptionCandidate(); });
    ASSERT_TRUE(candidate.has_value());
    EXPECT_EQ(candidate->id, mine.id);

    // Seeding reports true when it creates something, and the second call finds the work done and
    // reports false.
    EXPECT_TRUE(with<CollectionsStore>([](CollectionsStore& c) { return c.seedFavorites(); }));
    EXPECT_FALSE(with<CollectionsStore>([](CollectionsStore& c) { return c.seedFavorites(); }));
    const std::string other = addBook("Other", "[]");
    // The call returns the new state: added, removed, added again. Ending on true leaves the book
    // a favourite for the next check, where the book in the old collection does not count yet.
    const bool toggles[] = {true, false, true};
    for (bool expected : toggles)
        EXPECT_EQ(with<CollectionsStore>([&](CollectionsStore& c) { return c.toggleFavorite(other); }), expected);
    EXPECT_EQ(with<CollectionsStore>([](CollectionsStore& c) { return c.favoriteIds(); }),
              std::vector<std::string>{other});

    // Adoption brings the members of both collections together and leaves one collection, after
    // which there is no candidate left to offer.
    with<CollectionsStore>([&](CollectionsStore& c) { c.adopt(mine.id); return 0; });
    const auto ids = with<CollectionsStore>([](CollectionsStore& c) { return c.favoriteIds(); });
    EXPECT_EQ(ids, (std::vector<std::string>{book, other})) << "members of the old favourites are merged";
    EXPECT_EQ(with<CollectionsStore>([](CollectionsStore& c) { return c.list(); }).size(), 1u);
    EXPECT_FALSE(with<CollectionsStore>([](CollectionsStore& c) { return c.adoptionCandidate(); }).has_value());

    // The list given replaces the book's memberships, so an empty one takes it out of every
    // collection.
    with<CollectionsStore>([&](CollectionsStore& c) { c.setBookCollections(book, {}); return 0; });
    EXPECT_TRUE(with<CollectionsStore>([&](CollectionsStore& c) { return c.bookCollections(book); }).empty());
}

}  // namespace
