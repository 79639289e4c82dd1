// FfiService's shelf, note, collection and favourite methods against the real stand-in core on a
// temporary database: the tree kept in the books' subjects, the conversions and failure rules.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_tag.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/tag.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "support/test_core.h"

namespace {

using test_support::LogCapture;

// These tests drive FfiService with blocking waits and check what it returns, what it logs and
// what ends up in a book's subjects. addBook seeds a book from JSON text, while subjectsOf and
// shelf read the current state afresh, so each check sees the effect of the call before it. Shelf
// levels are joined with " > ", and a shelf can exist as a stored record or just as a subject on a
// book. The last test shuts the core down and has to start it again before it ends.
class FfiCollectionsTest : public test_support::RealCoreDatabaseTest {
protected:
    // subjects is JSON text such as ["A > B"]. The id is read straight from the returned record,
    // so createBook has to hand one back.
    QString addBook(const std::string& title, const std::string& subjects, bool owned = true) {
        corewire::CoreBook b = corewire::makeCoreBook(title, owned, false);
        b.subjects = subjects;
        return QString::fromStdString(*test_support::waitFor(_ffi.createBook(b)).id);
    }
    // Unset subjects turn into an empty list, so callers can't tell a book without subjects from
    // one with an empty list.
    QStringList subjectsOf(const QString& id) {
        return test_support::waitFor(_ffi.getBook(id)).subjects().value_or(QStringList{});
    }
    // ASSERT macros need a function returning void, so a missing shelf is recorded with EXPECT and
    // a Tag built from empty fields is returned to let the test go on.
    Tag shelf(const QString& name) {
        const QList<Tag> tags = test_support::waitFor(_ffi.getTags());
        const auto t = Tag::byName(tags, name);
        EXPECT_TRUE(t.has_value()) << name.toStdString();
        return t.value_or(Tag({}));
    }
    // An exception thrown in a coroutine comes out when its task is awaited, so the wait sits
    // inside the try. The marker text returned on success can't be mistaken for an empty error
    // message.
    QString failure(QCoro::Task<> task) {
        try {
            test_support::waitFor(std::move(task));
        } catch (const std::exception& e) {
            return QString::fromStdString(e.what());
        }
        return QStringLiteral("<no failure>");
    }

    FfiService& _ffi = test_support::core();
};

TEST_F(FfiCollectionsTest, ShelfTreeCountsRenameMoveCycleDeleteAndLegacy) {
    // Builds the chain A > B > C from the top down, because each child needs the id of its parent.
    const Tag a = test_support::waitFor(_ffi.createTag("A"));
    const Tag b = test_support::waitFor(_ffi.createTag("B", a.id()));
    const Tag c = test_support::waitFor(_ffi.createTag("C", b.id()));
    EXPECT_TRUE(a.isPersisted());
    // Loose gets no createTag call, so it exists through this book's subjects alone.
    const QString deep = addBook("Deep", R"(["A > B > C","Loose"])");
    addBook("Wanted", R"(["A > B > C"])", false);
    const QString mid = addBook("Mid", R"(["A > B"])");

    struct Count {
        const char* name;
        int count, total;
    };
    // count takes in the owned books and total adds the unowned ones: C holds Deep and the unowned
    // Wanted, giving 1 and 2. Sub-shelves are not rolled up, so A stays at 0 although books sit
    // below it.
    const Count counts[] = {{"A", 0, 0}, {"B", 1, 1}, {"C", 1, 2}, {"Loose", 1, 1}};
    const QList<Tag> tags = test_support::waitFor(_ffi.getTags());
    ASSERT_EQ(tags.size(), 4);
    for (const Count& k : counts) {
        const Tag t = shelf(k.name);
        EXPECT_EQ(t.count(), k.count) << k.name;
        EXPECT_EQ(t.totalCount(), k.total) << k.name;
        EXPECT_TRUE(t.path().isEmpty());
    }
    EXPECT_FALSE(shelf("Loose").isPersisted());
    // The roll-up happens here, over the owned counts: 0 for A, 1 for B and 1 for C make 2. Adding
    // the totals instead would give 3.
    EXPECT_EQ(Tag::getAggregatedCount(shelf("A"), tags), 2);

    // The record's total differs from its count here; the facade hands back the count as total.
    const Tag moved = test_support::waitFor(_ffi.updateTag(c.id(), "Sea", a.id()));
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(moved.totalCount(), 1);
    // The rename and the move both reach the stored subjects, turning "A > B > C" into "A > Sea",
    // while the book on "A > B" is left alone.
    EXPECT_EQ(subjectsOf(deep), (QStringList{"A > Sea", "Loose"}));
    EXPECT_EQ(subjectsOf(mid), (QStringList{"A > B"}));

    // Capturing starts after the successful calls, so the count below covers the refused move
    // alone.
    LogCapture log;
    // Sea now lies under A, so putting A under Sea would close a loop. The lambda is a temporary
    // that lives until the whole statement ends, which keeps its captures valid while failure
    // waits.
    const QString cycle = failure([&]() -> QCoro::Task<> { co_await _ffi.updateTag(a.id(), "A", moved.id()); }());
    EXPECT_TRUE(cycle.contains("into itself or one of its sub-shelves")) << cycle.toStdString();
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("FFI updateTag error: ")) << log.lines()[0].toStdString();

    test_support::waitFor(_ffi.deleteTag(a.id()));
    // Deleting a parent lifts its child one level instead of removing it, so "A > Sea" becomes
    // "Sea" and the shelf has no parent.
    EXPECT_EQ(subjectsOf(deep), (QStringList{"Sea", "Loose"}));
    EXPECT_EQ(shelf("Sea").parentId(), std::nullopt);
    // Loose was never created as a record, so it is removed by name; once no book carries it, it
    // drops out of the shelf list too.
    test_support::waitFor(_ffi.removeSubject("Loose"));
    EXPECT_EQ(subjectsOf(deep), (QStringList{"Sea"}));
    EXPECT_FALSE(Tag::byName(test_support::waitFor(_ffi.getTags()), QStringLiteral("Loose")).has_value());
}

TEST_F(FfiCollectionsTest, AssignBooksCountsTheBooksThatChanged) {
    const QString one = addBook("One", R"(["From"])");
    // Two starts with the shelf and the collection that the cases add, so those cases can change
    // One alone.
    const QString two = addBook("Two", R"(["From","To > Sub"])");
    const Collection target = test_support::waitFor(_ffi.createCollection("Target", std::nullopt));
    test_support::waitFor(_ffi.addBookToCollection(target.id(), two));

    struct Case {
        const char* what;
        QStringList addShelves, addCollections, removeShelves;
        uint32_t changed;
    };
    // The rows build on each other and must run in this order. Adding the shelf changes One (1),
    // repeating it changes nothing (0), the collection gains One (1), and both books lose From
    // (2).
    const Case cases[] = {
        {"add a shelf one of them has", {"To > Sub"}, {}, {}, 1},
        {"the same again", {"To > Sub"}, {}, {}, 0},
        {"a collection one of them is in", {}, {target.id()}, {}, 1},
        {"move off the source shelf", {}, {}, {"From"}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test_support::waitFor(_ffi.assignBooks({one, two}, c.addShelves, c.addCollections, c.removeShelves, {})),
                  c.changed)
            << c.what;
    EXPECT_EQ(subjectsOf(one), (QStringList{"To > Sub"}));
    // Two was already in the collection, and adding it again made no second entry.
    EXPECT_EQ(test_support::waitFor(_ffi.getCollectionBooks(target.id())).size(), 2);
}

TEST_F(FfiCollectionsTest, NotesNewestFirstAndFailuresRethrown) {
    const QString book = addBook("Book", "[]");
    const auto first = test_support::waitFor(_ffi.createBookNote(book, "first", 10));
    const auto second = test_support::waitFor(_ffi.createBookNote(book, "second", std::nullopt));
    auto notes = test_support::waitFor(_ffi.getBookNotes(book));
    ASSERT_EQ(notes.size(), 2u);
    // The newest note comes first, so the page 10 of the first note is found at index 1.
    EXPECT_EQ(notes[0].id, second.id);
    EXPECT_EQ(notes[1].page, 10);
    // One update replaces both the text and the page, here 10 by 11.
    const auto edited = test_support::waitFor(_ffi.updateBookNote(first.id, "edited", 11));
    EXPECT_EQ(edited.content, "edited");
    EXPECT_EQ(edited.page, 11);
    test_support::waitFor(_ffi.deleteBookNote(second.id));
    EXPECT_EQ(test_support::waitFor(_ffi.getBookNotes(book)).size(), 1u);

    LogCapture log;
    // No note has the id 9999. The caller gets the core's bare message, and the log holds the same
    // text behind the method's label.
    const QString missing = failure([&]() -> QCoro::Task<> { co_await _ffi.deleteBookNote(9999); }());
    EXPECT_EQ(missing, "Note not found: 9999");
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0], "FFI deleteBookNote error: Note not found: 9999");
}

TEST_F(FfiCollectionsTest, SeriesVolumesPreviewAndDeletion) {
    const QString v1 = addBook("Vol 1", "[]");
    const QString v2 = addBook("Vol 2", "[]", false);
    const QString kept = addBook("Elsewhere too", "[]");
    const Collection saga = test_support::waitFor(_ffi.createCollection("Saga", QStringLiteral("Epic")));
    const Collection other = test_support::waitFor(_ffi.createCollection("Other", std::nullopt));
    EXPECT_EQ(saga.description(), std::optional<QString>("Epic"));
    // The books go in against their volume order, so the order checked below can't come from
    // insertion.
    for (const QString& b : {kept, v2, v1}) test_support::waitFor(_ffi.addBookToCollection(saga.id(), b));
    // Saga is named again next to Other, so that the book belongs to both afterwards.
    test_support::waitFor(_ffi.updateBookCollections(kept, {saga.id(), other.id()}));
    test_support::waitFor(_ffi.setBookVolumeNumber(saga.id(), v1, 1));
    test_support::waitFor(_ffi.setBookVolumeNumber(saga.id(), v2, 2));
    test_support::waitFor(_ffi.markCollectionAsSeries(saga.id(), true));

    const QList<CollectionBook> books = test_support::waitFor(_ffi.getCollectionBooks(saga.id()));
    ASSERT_EQ(books.size(), 3);
    // Numbered volumes come first in rising order; the book without a number is last although it
    // was added first.
    const std::optional<int> volumes[] = {1, 2, std::nullopt};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(books[i].volumeNumber(), volumes[i]) << i;
    EXPECT_TRUE(books[0].addedAt().has_value());
    EXPECT_FALSE(books[1].isOwned());

    const QList<Collection> all = test_support::waitFor(_ffi.getCollections());
    // The lookup goes by id, so the test doesn't depend on the order of the collections.
    const auto series = std::find_if(all.begin(), all.end(), [&](const Collection& c) { return c.id() == saga.id(); });
    ASSERT_NE(series, all.end());
    EXPECT_TRUE(series->isSeries());
    EXPECT_EQ(series->totalBooks(), 3);
    // Vol 2 was created unowned, which leaves two of the three.
    EXPECT_EQ(series->ownedBooks(), 2);
    EXPECT_EQ(test_support::waitFor(_ffi.getBookCollections(kept)).size(), 2);

    const CollectionDeletionPreview preview = test_support::waitFor(_ffi.getCollectionDeletionPreview(saga.id()));
    // Vol 1 and Vol 2 are in Saga alone and would be deleted; the third book is also in Other and
    // is kept.
    EXPECT_EQ(std::tie(preview.bookCount, preview.toDelete, preview.toKeep), std::make_tuple(3, 2, 1));
    test_support::waitFor(_ffi.deleteCollectionWithBooks(saga.id()));
    EXPECT_EQ(test_support::waitFor(_ffi.countBooks()), 1);
    test_support::waitFor(_ffi.renameCollection(other.id(), "Renamed"));
    test_support::waitFor(_ffi.deleteCollection(other.id()));
    EXPECT_TRUE(test_support::waitFor(_ffi.getCollections()).isEmpty());
    EXPECT_EQ(test_support::waitFor(_ffi.countBooks()), 1) << "a plain delete keeps the books";
}

TEST_F(FfiCollectionsTest, FavouritesRoundTrip) {
    const QString book = addBook("Book", "[]");
    EXPECT_FALSE(test_support::waitFor(_ffi.getFavoritesAdoptionCandidate()).has_value());
    const Collection mine = test_support::waitFor(_ffi.createCollection("Favoris", std::nullopt));
    const auto candidate = test_support::waitFor(_ffi.getFavoritesAdoptionCandidate());
    ASSERT_TRUE(candidate.has_value());
    EXPECT_EQ(candidate->id(), mine.id());

    EXPECT_TRUE(test_support::waitFor(_ffi.seedFavoritesCollection()));
    // The result is the new state: true once the book is a favourite, false after the second
    // toggle below.
    EXPECT_TRUE(test_support::waitFor(_ffi.toggleFavoriteBook(book)));
    EXPECT_EQ(test_support::waitFor(_ffi.getFavoriteBookIds()), QStringList{book});
    test_support::waitFor(_ffi.adoptFavoritesCollection(mine.id()));
    const QList<Collection> all = test_support::waitFor(_ffi.getCollections());
    // Adoption must leave one collection, flagged as the favourites, and the book marked before it
    // must still be a favourite afterwards.
    ASSERT_EQ(all.size(), 1);
    EXPECT_TRUE(all[0].isFavorites());
    EXPECT_EQ(test_support::waitFor(_ffi.getFavoriteBookIds()), QStringList{book});
    EXPECT_FALSE(test_support::waitFor(_ffi.toggleFavoriteBook(book)));
    EXPECT_TRUE(test_support::waitFor(_ffi.getFavoriteBookIds()).isEmpty());
}

TEST_F(FfiCollectionsTest, DefaultRulesAfterShutdown) {
    test_support::waitFor(core_api::shutdownBackendFfi());
    LogCapture log;
    // With the core down, these five calls log the failure and return an empty or false default
    // instead of throwing.
    EXPECT_TRUE(test_support::waitFor(_ffi.getTags()).isEmpty());
    EXPECT_TRUE(test_support::waitFor(_ffi.getBookNotes("b")).empty());
    EXPECT_TRUE(test_support::waitFor(_ffi.getFavoriteBookIds()).isEmpty());
    EXPECT_FALSE(test_support::waitFor(_ffi.seedFavoritesCollection()));
    EXPECT_FALSE(test_support::waitFor(_ffi.getFavoritesAdoptionCandidate()).has_value());
    // Labels stand in the order of the calls above, since line i of the log is matched with label
    // i.
    const char* labels[] = {"getTags", "getBookNotes", "getFavoriteBookIds", "seedFavoritesCollection",
                            "getFavoritesAdoptionCandidate"};
    ASSERT_EQ(log.lines().size(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(log.lines()[i].startsWith(QStringLiteral("FFI %1 error: ").arg(labels[i]))) << log.lines()[i].toStdString();
    // getCollections has no default and passes the failure on. It runs after the log checks, so it
    // can't disturb their count.
    const QString thrown = failure([&]() -> QCoro::Task<> { co_await _ffi.getCollections(); }());
    EXPECT_NE(thrown, "<no failure>");
    // Leaves a running core behind, as the test found it.
    test_support::waitFor(core_api::initBackend(_dir.filePath("shelvio.db")));
}

}  // namespace
