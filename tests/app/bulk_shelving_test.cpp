// Filing many books at once over the real core, in both modes: the sheet's shelf and collection
// fields (search, shelves and collections made on the spot), its heading, the "leave the source"
// box that never lets the books go without a destination, and the flow's one assignment with
// the books really moved (or, where the mode cannot assign in bulk, the failure said).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "backends/backend_error.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "catalog_backends.h"
#include "forwarding_backends.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/tag.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/log_capture.h"
#include "support/screenshot.h"
#include "utils/guarded_zone.h"
#include "widgets/book_form/collection_selector.h"
#include "widgets/book_form/hierarchical_tag_selector.h"
#include "widgets/book_form/removable_chip.h"
#include "widgets/book_views/bulk_shelving_flow.h"
#include "widgets/controls/modal_overlay.h"

namespace {

using test_support::CatalogMode;
using test_support::english;
using test_support::spinFor;
using test_support::spinUntil;

// One record per `assignBooks` call. `append` fills it by position, so the fields must stay in the
// order of that method's parameters.
struct SentLists {
    QStringList books, addShelves, addCollections, removeShelves, removeCollections;
};

// Over the real collections: notes each assignment sent in `sent`.
class AssignmentsSent final : public test_support::ForwardingCollections {
public:
    // Keeps only a reference to `sent`, so the list must outlive this object. The fixture owns
    // both and drops this object in `TearDown`, while the list still exists.
    AssignmentsSent(CollectionsBackend& real, QList<SentLists>& sent) : ForwardingCollections(real), _sent(sent) {}

    QCoro::Task<uint32_t> assignBooks(QStringList books, QStringList addShelves, QStringList addCollections,
                                      QStringList removeShelves, QStringList removeCollections) override {
        // Noted before the call is passed on, so an assignment the backend then refuses is still
        // counted. The HTTP runs rely on this: they expect one entry in `sent` and a failed save.
        _sent.append({books, addShelves, addCollections, removeShelves, removeCollections});
        return _real.assignBooks(books, addShelves, addCollections, removeShelves, removeCollections);
    }

private:
    QList<SentLists>& _sent;
};

// Tests use the sheet in two ways: built directly and put in `_host` with `place`, to look at its
// fields, or opened by the real flow through `start`, to see what is sent and said. The recorder
// is only in the second path.
class BulkShelvingTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override {
        english();
        _backend = std::make_unique<test_support::CatalogBackend>(GetParam());
        // Wraps the collections owned by `_backend`, so the backend has to be made first and
        // destroyed last.
        _assignments = std::make_unique<AssignmentsSent>(_backend->collections(), sent);
        _host = std::make_unique<QWidget>();
        _host->resize(720, 900);
        // A layout constructed with a widget installs itself there and belongs to it. `place`
        // needs it to be present.
        new QVBoxLayout(_host.get());
        _host->show();
    }
    void TearDown() override {
        // The order matters: the host takes its sheets with it, the short spin lets pending events
        // run while the backends they may use still exist, then the recorder goes, and last the
        // backend it forwards to.
        _host.reset();
        spinFor(std::chrono::milliseconds(20));
        _assignments.reset();
        _backend.reset();
    }

    CatalogueBackend& catalogue() { return _backend->catalogue(); }
    // The unwrapped backend: books and collections set up through it bypass the recorder, which
    // only `services` hands out.
    CollectionsBackend& collections() { return _backend->collections(); }
    bool native() const { return GetParam() == CatalogMode::Native; }

    Tag makeShelf(const QString& name, std::optional<QString> parentId = std::nullopt) {
        return test_support::waitFor(catalogue().createTag(name, parentId));
    }
    // Without shelves the subjects are left unset rather than set to an empty list. The created
    // book must come back with an id, since it is dereferenced unchecked.
    QString addBook(const QString& title, const QStringList& shelves = {}) {
        BookChanges book;
        book.title = title;
        if (!shelves.isEmpty()) book.subjects = std::optional<QStringList>(shelves);
        return *test_support::waitFor(catalogue().createBook(book)).id();
    }
    // A book with no subjects gives an empty list, so callers can use `contains` directly.
    QStringList shelvesOf(const QString& bookId) {
        return test_support::waitFor(catalogue().getBook(bookId)).subjects().value_or(QStringList());
    }
    QStringList booksIn(const QString& collectionId) {
        QStringList ids;
        for (const CollectionBook& b : test_support::waitFor(collections().getCollectionBooks(collectionId))) ids << b.bookId();
        // Sorted so that the result can be compared with a sorted list of ids, whatever order the
        // backend answers in.
        ids.sort();
        return ids;
    }
    // Compares the exact name, letter case and spaces included, which lets a test prove that typed
    // text was trimmed before it was saved.
    std::optional<Collection> collectionNamed(const QString& name) {
        for (const Collection& c : test_support::waitFor(collections().getCollections())) {
            if (c.name() == name) return c;
        }
        return std::nullopt;
    }

    // The callbacks capture the fixture and write to `refreshes`, `messages` and `_sheet`, so a
    // flow must be finished before the fixture goes.
    BulkShelvingServices services() {
        BulkShelvingServices s;
        s.catalogue = &catalogue();
        s.collections = _assignments.get();
        s.notifyBooksChanged = [this] { ++refreshes; };
        s.translate = english();
        s.showMessage = [this](QWidget*, const QString& message, bool failure) { messages.append({message, failure}); };
        s.onSheetShown = [this](BulkShelvingSheet* sheet) { _sheet = sheet; };
        return s;
    }

    // What a started flow reports. The flags are shared, not plain members, because the coroutine
    // keeps writing to them after `start` has returned its copy.
    struct Run {
        std::shared_ptr<bool> done = std::make_shared<bool>(false);
        std::shared_ptr<bool> result = std::make_shared<bool>(false);
    };
    Run start(QStringList ids, std::optional<BulkShelvingSource> source) {
        Run run;
        // Cleared first, so that waiting for `_sheet` to be set means this run's sheet and not one
        // left from an earlier run.
        _sheet = nullptr;
        // The lambda captures nothing and takes all it needs as parameters, because parameters are
        // kept in the coroutine's frame while captures would die with the temporary lambda at the
        // end of this statement. The result is written before `done`, so it can be read as soon as
        // `done` is true.
        zone::spawn([](QCoro::Task<bool> flow, std::shared_ptr<bool> done, std::shared_ptr<bool> result) -> QCoro::Task<> {
            *result = co_await std::move(flow);
            *done = true;
        }(showBulkShelvingFlow(_host.get(), std::move(ids), std::move(source), services()), run.done, run.result));
        return run;
    }
    // Adding the sheet to the layout makes it a child of the host, which then deletes it.
    BulkShelvingSheet* place(BulkShelvingSheet* sheet) {
        _host->layout()->addWidget(sheet);
        spinFor(std::chrono::milliseconds(5));
        return sheet;
    }

    // Ticks the shelves in the field's picker sheet and presses done.
    void tickShelves(BulkShelvingSheet* sheet, const QList<Tag>& shelves) {
        HierarchicalTagSelector* field = sheet->shelfField();
        field->findChild<QPushButton*>(QStringLiteral("addShelfChip"))->click();
        // A fatal assertion can only be used in a function returning void, which is why this
        // helper and `addCollection` give nothing back.
        ASSERT_TRUE(spinUntil([&] { return field->openSheet() != nullptr; }));
        for (const Tag& t : shelves) field->openSheet()->_toggleTag(t);
        field->openSheet()->doneButton()->click();
        ASSERT_TRUE(spinUntil([&] { return field->openSheet() == nullptr; }));
    }
    void addCollection(BulkShelvingSheet* sheet, const QString& typed) {
        // The wait below looks for the choice to grow, so this helper is only for a collection not
        // chosen yet; one already in the list would leave it waiting until it fails.
        const int before = int(sheet->choice().collections.size());
        sheet->collectionField()->input()->setText(typed);
        sheet->collectionField()->addButton()->click();
        ASSERT_TRUE(spinUntil([&] { return sheet->choice().collections.size() > before; }));
    }
    static QStringList idsOf(const QList<Collection>& list) {
        QStringList ids;
        for (const Collection& c : list) ids << c.id();
        return ids;
    }

    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<AssignmentsSent> _assignments;
    std::unique_ptr<QWidget> _host;
    // Not owned: the flow's sheet can be deleted when it closes, and the pointer then becomes null
    // by itself.
    QPointer<BulkShelvingSheet> _sheet;
    QList<SentLists> sent;
    // The text shown, and whether it was shown as a failure.
    QList<std::pair<QString, bool>> messages;
    int refreshes = 0;
};

// Each test of the suite runs once per mode, with a new fixture and so a new backend each time.
INSTANTIATE_TEST_SUITE_P(BothModes, BulkShelvingTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

TEST_P(BulkShelvingTest, TheHeadingCountsTheBooks) {
    struct Case {
        int books;
        const char* heading;
    };
    // One book has its own wording without a number; the larger counts put the number in the text.
    for (const Case& c : {Case{1, "File this book"}, Case{3, "File 3 books"}, Case{12, "File 12 books"}}) {
        BulkShelvingSheet sheet(catalogue(), collections(), english(), c.books, std::nullopt);
        EXPECT_EQ(sheet.heading()->text(), QString::fromUtf8(c.heading)) << c.books;
    }
}

// One sheet is taken through the whole sequence, so each step starts from the state the last one
// left: box ticked, two shelves added, both removed, two collections added, box unticked.
TEST_P(BulkShelvingTest, ConfirmWaitsForAShelfOrACollectionWhateverTheBox) {
    const Tag fiction = makeShelf(QStringLiteral("Fiction"));
    const Tag space = makeShelf(QStringLiteral("Space opera"), fiction.id());
    const Collection summer = test_support::waitFor(collections().createCollection(QStringLiteral("Summer"), std::nullopt));
    // The source is a collection here: its shelf list stays empty and its id is given. A shelf
    // source is the reverse.
    BulkShelvingSource source{QStringLiteral("Summer"), {}, summer.id()};
    BulkShelvingSheet* sheet = place(new BulkShelvingSheet(catalogue(), collections(), english(), 2, source, _host.get()));
    int confirmed = 0;
    QObject::connect(sheet, &BulkShelvingSheet::confirmed, sheet, [&] { ++confirmed; });
    QPushButton* confirm = sheet->confirmButton();
    QCheckBox* box = sheet->removeFromSourceBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Remove from Summer"));
    EXPECT_EQ(confirm->objectName(), QStringLiteral("bulkAssignConfirmButton"));

    // The box alone: still nothing to confirm, only the words of a move.
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_EQ(confirm->text(), english()(QStringLiteral("bulk_assign_confirm")));
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(confirm->isEnabled());
    EXPECT_EQ(confirm->text(), english()(QStringLiteral("bulk_assign_confirm_move")));
    // A real mouse press and a programmatic click are both tried; a disabled button must ignore
    // both, so the count stays at 0.
    QTest::mouseClick(confirm, Qt::LeftButton);
    confirm->click();
    spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(confirmed, 0);

    // A shelf found by searching the picker, and one made in it under a parent.
    HierarchicalTagSelector* shelves = sheet->shelfField();
    shelves->findChild<QPushButton*>(QStringLiteral("addShelfChip"))->click();
    ASSERT_TRUE(spinUntil([&] { return shelves->openSheet() != nullptr; }));
    ShelfPickerSheet* picker = shelves->openSheet();
    picker->searchInput()->setText(QStringLiteral("OPERA"));
    // The query is waited for, as it need not follow the typed text at once.
    ASSERT_TRUE(spinUntil([&] { return picker->searchQuery() == QStringLiteral("OPERA"); }));
    // Typed in capitals, the search still has to find "Space opera", which sits below Fiction in
    // the tree.
    ASSERT_NE(picker->treeView()->itemFor(space.id()), nullptr);
    // The tree's signal is emitted directly, which spares the test from working out where the row
    // is drawn.
    emit picker->treeView()->tree()->itemClicked(picker->treeView()->itemFor(space.id()), 0);
    ASSERT_TRUE(spinUntil([&] { return picker->selectedIds().contains(space.id()); }));
    picker->_setCreateFormShown(true);
    picker->_setSelectedParent(fiction);
    picker->nameInput()->setText(QStringLiteral(" Poetry "));
    picker->createButton()->click();
    // Three shelves are Fiction, Space opera and the new one; the new one is expected last.
    ASSERT_TRUE(spinUntil([&] { return !picker->isCreating() && picker->tags().size() == 3; }));
    const Tag poetry = picker->tags().last();
    EXPECT_EQ(poetry.name(), QStringLiteral("Poetry"));
    EXPECT_EQ(poetry.parentId(), fiction.id());
    // What is ticked in the picker does not count for the sheet until done is pressed.
    EXPECT_FALSE(confirm->isEnabled());
    picker->doneButton()->click();
    ASSERT_TRUE(spinUntil([&] { return shelves->openSheet() == nullptr && !sheet->choice().shelves.isEmpty(); }));
    // The choice holds full paths, in the order picked. Poetry is there without being ticked,
    // since making a shelf also selects it.
    EXPECT_EQ(sheet->choice().shelves, (QStringList{space.fullPath(), poetry.fullPath()}));
    EXPECT_TRUE(confirm->isEnabled());
    // The box has stayed ticked since the first step, so the words are still those of a move.
    EXPECT_EQ(confirm->text(), english()(QStringLiteral("bulk_assign_confirm_move")));

    // Every shelf chip removed: nowhere to go again.
    for (int left = 2; left > 0; --left) {
        // The chips are looked up again on each turn, because removing one changes the set: 2
        // chips and 1 shelf left after the click, then 1 chip and none left.
        const QList<RemovableChip*> chips = shelves->findChildren<RemovableChip*>();
        ASSERT_EQ(chips.size(), left);
        chips.first()->removeButton()->click();
        ASSERT_TRUE(spinUntil([&] { return sheet->choice().shelves.size() == left - 1; }));
    }
    EXPECT_FALSE(confirm->isEnabled());

    // A collection: an existing one typed in other letters, and a new one made on the spot.
    addCollection(sheet, QStringLiteral("SUMMER"));
    // The existing id proves that no second collection was made for the other spelling.
    EXPECT_EQ(idsOf(sheet->choice().collections), QStringList{summer.id()});
    EXPECT_TRUE(confirm->isEnabled());
    addCollection(sheet, QStringLiteral("  Winter list "));
    const std::optional<Collection> winter = collectionNamed(QStringLiteral("Winter list"));
    ASSERT_TRUE(winter.has_value());
    EXPECT_EQ(idsOf(sheet->choice().collections), (QStringList{summer.id(), winter->id()}));
    // This second click unticks the box, and the confirm text goes back to plain filing.
    box->click();
    EXPECT_EQ(confirm->text(), english()(QStringLiteral("bulk_assign_confirm")));
    confirm->click();
    ASSERT_EQ(confirmed, 1);
    EXPECT_FALSE(sheet->choice().removeFromSource);

    // Without a source there is nothing to leave.
    BulkShelvingSheet plain(catalogue(), collections(), english(), 2, std::nullopt);
    EXPECT_EQ(plain.removeFromSourceBox(), nullptr);
    EXPECT_FALSE(plain.confirmButton()->isEnabled());
}

TEST_P(BulkShelvingTest, OneAssignmentCarriesTheFiveListsAndMovesTheBooks) {
    test_support::LogCapture log;
    const Tag space = makeShelf(QStringLiteral("Space opera"));
    const Tag desk = makeShelf(QStringLiteral("Desk"));
    struct Case {
        const char* name;
        enum { none, shelf, collection } from;
        bool leave;
    };
    const Case cases[] = {
        {"no source", Case::none, false},
        {"collection left", Case::collection, true},
        {"collection kept", Case::collection, false},
        {"shelf left", Case::shelf, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The four cases share one fixture, so the records are emptied by hand before each.
        sent.clear();
        messages.clear();
        refreshes = 0;
        // The backend keeps the collections of earlier cases, so each case needs names of its own,
        // such as "Target shelf left".
        const QString targetName = QStringLiteral("Target ") + QString::fromLatin1(c.name);
        const Collection target = test_support::waitFor(collections().createCollection(targetName, std::nullopt));
        const QString one = addBook(QStringLiteral("One"), {desk.name()});
        const QString two = addBook(QStringLiteral("Two"), {desk.name()});
        QStringList both{one, two};
        // Sorted to match what `booksIn` returns.
        both.sort();
        std::optional<BulkShelvingSource> source;
        std::optional<QString> sourceId;
        if (c.from == Case::collection) {
            const Collection from = test_support::waitFor(
                collections().createCollection(QStringLiteral("Source ") + QString::fromLatin1(c.name), std::nullopt));
            for (const QString& id : both) test_support::waitFor(collections().addBookToCollection(from.id(), id));
            sourceId = from.id();
            source = BulkShelvingSource{from.name(), {}, from.id()};
        } else if (c.from == Case::shelf) {
            // `sourceId` stays unset for a shelf, so the later checks on the source collection are
            // skipped.
            source = BulkShelvingSource{desk.name(), {desk.name()}, std::nullopt};
        }

        const Run run = start(both, source);
        ASSERT_TRUE(spinUntil([&] { return _sheet != nullptr; }));
        ASSERT_NE(ModalBottomSheet::openOn(_host.get()), nullptr);
        EXPECT_EQ(_sheet->removeFromSourceBox() != nullptr, source.has_value());
        tickShelves(_sheet, {space});
        // Typed in capitals, it must resolve to the existing target; a new collection would show
        // up as a different id in `sent`.
        addCollection(_sheet, targetName.toUpper());
        if (c.leave) _sheet->removeFromSourceBox()->click();
        if (c.from == Case::collection && c.leave) test_support::saveScreenshot(*_host, QStringLiteral("bulk_shelving_move"));
        _sheet->confirmButton()->click();
        ASSERT_TRUE(spinUntil([&] { return *run.done; }));
        // The sheet is gone in both modes, so a failed save closes it too.
        EXPECT_EQ(ModalBottomSheet::openOn(_host.get()), nullptr);

        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0].books, both);
        EXPECT_EQ(sent[0].addShelves, QStringList{space.fullPath()});
        EXPECT_EQ(sent[0].addCollections, QStringList{target.id()});
        // Only the list matching the source is filled. "shelf left" sends Desk here and no
        // collection below; "collection left" sends nothing here and the source's id below; the
        // two other cases send both empty.
        EXPECT_EQ(sent[0].removeShelves, c.leave && c.from == Case::shelf ? QStringList{desk.name()} : QStringList());
        EXPECT_EQ(sent[0].removeCollections, c.leave && sourceId ? QStringList{*sourceId} : QStringList());
        if (!native()) {
            // No bulk assignment over HTTP: said as a failed save, nothing refreshed, nothing moved.
            EXPECT_FALSE(*run.result);
            EXPECT_EQ(messages, (QList<std::pair<QString, bool>>{{english()(QStringLiteral("error_save_failed")), true}}));
            EXPECT_EQ(refreshes, 0);
            EXPECT_TRUE(booksIn(target.id()).isEmpty());
            EXPECT_TRUE(test_support::LogCapture::lines().filter(QStringLiteral("Bulk shelving failed: ")).size() >= 1);
            continue;
        }
        EXPECT_TRUE(*run.result);
        EXPECT_EQ(messages, (QList<std::pair<QString, bool>>{{QStringLiteral("2 books updated"), false}}));
        EXPECT_EQ(refreshes, 1);
        EXPECT_EQ(booksIn(target.id()), both);
        if (sourceId) {
            // Left, the source collection ends empty; kept, it still holds both books beside the
            // target.
            EXPECT_EQ(booksIn(*sourceId), c.leave ? QStringList() : both);
        }
        for (const QString& id : both) {
            EXPECT_TRUE(shelvesOf(id).contains(space.name()));
            // Both books start on Desk in each case, so it must disappear only in "shelf left".
            // Leaving a collection must not touch the shelves.
            EXPECT_EQ(shelvesOf(id).contains(desk.name()), !(c.leave && c.from == Case::shelf));
        }
    }
}

TEST_P(BulkShelvingTest, NothingIsSentWithoutBooksOrAConfirmedDestination) {
    test_support::LogCapture log;
    const QString book = addBook(QStringLiteral("Alone"));
    const Collection source = test_support::waitFor(collections().createCollection(QStringLiteral("Here"), std::nullopt));
    // The book really is in the source, so the last check would notice if a cancelled flow had
    // taken it out.
    test_support::waitFor(collections().addBookToCollection(source.id(), book));
    const BulkShelvingSource from{source.name(), {}, source.id()};

    // No books: no sheet at all.
    const Run empty = start({}, from);
    ASSERT_TRUE(spinUntil([&] { return *empty.done; }));
    EXPECT_FALSE(*empty.result);
    // Still null from the reset in `start`, so the flow ended without showing a sheet.
    EXPECT_EQ(_sheet, nullptr);

    // The box ticked and nothing chosen: confirm does nothing; cancel, then Escape, close it.
    for (const bool escape : {false, true}) {
        const Run run = start({book}, from);
        ASSERT_TRUE(spinUntil([&] { return _sheet != nullptr; }));
        EXPECT_EQ(_sheet->heading()->text(), QStringLiteral("File this book"));
        _sheet->removeFromSourceBox()->click();
        _sheet->confirmButton()->click();
        // Gives the flow time to end; it must still be waiting after the click on confirm.
        spinFor(std::chrono::milliseconds(20));
        EXPECT_FALSE(*run.done);
        if (escape) {
            // The key goes to the overlay around the sheet, not to a button in it.
            QTest::keyClick(ModalBottomSheet::openOn(_host.get()), Qt::Key_Escape);
        } else {
            _sheet->cancelButton()->click();
        }
        ASSERT_TRUE(spinUntil([&] { return *run.done; }));
        EXPECT_FALSE(*run.result);
    }
    // Checked once after all three runs: neither the empty one nor the two cancelled ones may
    // send, say or refresh anything.
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(booksIn(source.id()), QStringList{book});
}

// Only the local library assigns in bulk.
class NativeBulkShelvingTest : public BulkShelvingTest {};
// Values are bound to a fixture class, so a derived one is needed to run a test in native mode
// alone without running the whole suite again.
INSTANTIATE_TEST_SUITE_P(Native, NativeBulkShelvingTest, ::testing::Values(CatalogMode::Native));

// The book is already in the only destination, so the assignment changes no book. The flow still
// answers true, shows its own message as no failure, and refreshes once.
TEST_P(NativeBulkShelvingTest, AnAssignmentThatChangesNothingSaysSoAndStillSucceeds) {
    const Collection target = test_support::waitFor(collections().createCollection(QStringLiteral("Kept"), std::nullopt));
    const QString book = addBook(QStringLiteral("Already there"));
    test_support::waitFor(collections().addBookToCollection(target.id(), book));
    const Run run = start({book}, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return _sheet != nullptr; }));
    addCollection(_sheet, QStringLiteral("Kept"));
    _sheet->confirmButton()->click();
    ASSERT_TRUE(spinUntil([&] { return *run.done; }));
    EXPECT_TRUE(*run.result);
    EXPECT_EQ(messages, (QList<std::pair<QString, bool>>{{english()(QStringLiteral("bulk_assign_nothing_changed")), false}}));
    EXPECT_EQ(refreshes, 1);
}

}  // namespace
