// The page of one collection over the real core: its rules as tables, series on and off, a
// drag (and the keyboard) storing only changed volume numbers and stopping at a refused write,
// un-owning that keeps lent and borrowed copies, the deletion preview and both deletions,
// overlapping writes where the latest wins, the rename question, and screenshots.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "catalog_backends.h"
#include "forwarding_backends.h"
#include "data/repositories_impl/contact_repository_impl.h"
#include "data/repositories_impl/loan_repository_impl.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/collections/collection_book_row.h"
#include "screens/collections/collection_detail_rules.h"
#include "screens/collections/collection_detail_screen.h"
#include "screens/collections/collection_dialogs.h"
#include "screens/collections/collection_write_queue.h"
#include "screens/shared_lists/collection_share_sheet.h"
#include "shared_lists/collection_import_service.h"
#include "shared_lists/shared_list_file.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

using test_support::english;
using test_support::spinUntil;
namespace rules = collection_detail_rules;

// Builds a row for the rule tests, where the id doubles as the title. Without a volume the number
// stays unset, which is not the same as zero.
CollectionBook shelfBook(const char* id, bool owned, std::optional<int> volume = std::nullopt) {
    return CollectionBook({.bookId = QString::fromLatin1(id), .title = QString::fromLatin1(id), .isOwned = owned, .volumeNumber = volume});
}

// Only the source varies, because that is what the action cards depend on. The id and name are
// fixed, and nothing is looked up in the core.
Collection collectionOf(const char* source) {
    return Collection({.id = QStringLiteral("c1"), .name = QStringLiteral("Stored"), .source = QString::fromLatin1(source)});
}

// ---- Rules --------------------------------------------------------------------------------------

TEST(CollectionDetailRulesTest, CountsPublisherLineAndActionCards) {
    // The trailing underscore in books_ keeps the expected count apart from the list named books.
    struct CountCase {
        QList<CollectionBook> books;
        int books_, owned, wanted;
    };
    // In each row the wanted count is what is left after the owned ones: three books with one
    // owned leave two wanted. The empty list must give three zeros.
    const CountCase counts[] = {{{}, 0, 0, 0},
                                {{shelfBook("a", true), shelfBook("b", false), shelfBook("c", false)}, 3, 1, 2},
                                {{shelfBook("a", true)}, 1, 1, 0}};
    for (const CountCase& c : counts) {
        const rules::Counts got = rules::countsOf(c.books);
        EXPECT_EQ(got.books, c.books_);
        EXPECT_EQ(got.owned, c.owned);
        EXPECT_EQ(got.wanted, c.wanted);
    }
    // An unset line means that the row shows no publisher label at all, so it has to stay distinct
    // from a line holding an empty text.
    struct LineCase {
        std::optional<QString> publisher;
        std::optional<int> year;
        std::optional<QString> line;
    };
    // The year is bracketed even when it stands alone, giving "(1957)" without a leading space. An
    // empty publisher counts as none, so with no year either the result is unset and not an empty
    // string.
    const LineCase lines[] = {{QStringLiteral("Gallimard"), 1957, QStringLiteral("Gallimard (1957)")},
                              {QStringLiteral("Gallimard"), std::nullopt, QStringLiteral("Gallimard")},
                              {std::nullopt, 1957, QStringLiteral("(1957)")},
                              {QString(), std::nullopt, std::nullopt},
                              {std::nullopt, std::nullopt, std::nullopt}};
    for (const LineCase& c : lines) EXPECT_EQ(rules::publisherLine(c.publisher, c.year), c.line);

    // Joins the card ids in the order returned, so the checks below fail on a changed order as
    // well as on a missing or extra card.
    const auto ids = [](const Collection& c) {
        QStringList out;
        for (const rules::ActionCard& a : rules::actionCards(c)) out << a.id;
        return out.join(QLatin1Char(','));
    };
    EXPECT_EQ(ids(collectionOf("manual")), QStringLiteral("import,share,rename,file,delete"));
    EXPECT_EQ(ids(collectionOf("series")), QStringLiteral("import,share,rename,file,delete"));
    // Favorites differ from the other two sources by the missing rename card; the rest keeps its
    // order.
    EXPECT_EQ(ids(collectionOf("favorites")), QStringLiteral("import,share,file,delete"));
}

TEST(CollectionDetailRulesTest, WhichCopiesUnowningRemoves) {
    // Each row changes one thing about a copy that would otherwise be removed, so a failure points
    // at the one rule that broke.
    struct Case {
        const char* what;
        Copy::Fields copy;
        bool removed;
    };
    // Holds copy ids, not book ids. The copy "lent-quietly" carries no loaned status in its row
    // below, so its presence in this set is the sole reason it is kept.
    const QSet<QString> onLoan{QStringLiteral("lent-quietly")};
    // Losing a copy does not protect it: an own copy marked lost is removed like an available one.
    // Any sign of another owner or a borrower keeps it, and so does a missing id, since a removal
    // needs an id to name the copy.
    const Case cases[] = {
        {"own, available", {.id = QStringLiteral("a"), .bookId = QStringLiteral("b")}, true},
        {"own, lost", {.id = QStringLiteral("a"), .bookId = QStringLiteral("b"), .status = QStringLiteral("lost")}, true},
        {"lent", {.id = QStringLiteral("a"), .bookId = QStringLiteral("b"), .status = QStringLiteral("loaned")}, false},
        {"on an active loan", {.id = QStringLiteral("lent-quietly"), .bookId = QStringLiteral("b")}, false},
        {"borrowed", {.id = QStringLiteral("a"), .bookId = QStringLiteral("b"), .status = QStringLiteral("borrowed")}, false},
        {"temporary", {.id = QStringLiteral("a"), .bookId = QStringLiteral("b"), .isTemporary = true}, false},
        {"from a peer", {.id = QStringLiteral("a"), .bookId = QStringLiteral("b"), .lenderPeerId = 4}, false},
        {"from a lender", {.id = QStringLiteral("a"), .bookId = QStringLiteral("b"), .lenderDisplayName = QStringLiteral("Ada")}, false},
        {"without id", {.bookId = QStringLiteral("b")}, false},
    };
    // The label is printed on failure, as the loop would otherwise not tell which row went wrong.
    for (const Case& c : cases) EXPECT_EQ(rules::removedWhenUnowned(Copy(c.copy), onLoan), c.removed) << c.what;
}

TEST(CollectionDetailRulesTest, RenameAndDeleteAnswers) {
    struct RenameCase {
        std::optional<QString> answer;
        std::optional<QString> target;
    };
    // The answer is trimmed before it is compared with the current name, and an unset target means
    // that nothing is to be renamed. The comparison is case-sensitive, so "stored" replaces
    // "Stored", while three spaces trim down to nothing and are ignored.
    const RenameCase renames[] = {{std::nullopt, std::nullopt},
                                  {QString(), std::nullopt},
                                  {QStringLiteral("   "), std::nullopt},
                                  {QStringLiteral("Stored"), std::nullopt},
                                  {QStringLiteral("  Sagas "), QStringLiteral("Sagas")},
                                  {QStringLiteral("stored"), QStringLiteral("stored")}};
    for (const RenameCase& c : renames) EXPECT_EQ(rules::renameTarget(c.answer, QStringLiteral("Stored")), c.target);
    // The first argument is the confirmation and outranks the second: a ticked box in a cancelled
    // question still means cancelled.
    EXPECT_EQ(rules::deleteOutcome(false, true), CollectionDeleteOutcome::cancelled);
    EXPECT_EQ(rules::deleteOutcome(true, false), CollectionDeleteOutcome::collectionOnly);
    EXPECT_EQ(rules::deleteOutcome(true, true), CollectionDeleteOutcome::withBooks);
    // An unknown number of deletable books is treated like zero, so the choice to delete books
    // appears from one book upwards.
    EXPECT_FALSE(rules::offersBookDeletion(std::nullopt));
    EXPECT_FALSE(rules::offersBookDeletion(0));
    EXPECT_TRUE(rules::offersBookDeletion(1));
}

// ---- The page over the real core -----------------------------------------------------------------

// The real collections backend, recording the volume writes and refusing the one of a chosen book.
class RecordingCollections final : public test_support::ForwardingCollections {
public:
    using ForwardingCollections::ForwardingCollections;
    // The call is noted before the refusal is checked, so a refused book still appears in the
    // record while the core stays untouched. The exception travels inside the task and reaches
    // whoever awaits it. Ids are taken by value because the coroutine may outlive the caller's
    // strings.
    QCoro::Task<> setBookVolumeNumber(QString c, QString b, std::optional<int32_t> v) override {
        writes << b;
        if (b == refuse) throw std::runtime_error("volume refused");
        co_await _real.setBookVolumeNumber(c, b, v);
    }

    // Id of the book whose volume write throws. A test clears it again to let later writes
    // through.
    QString refuse;
    // Book ids in call order, refused ones included. Tests clear the list between steps, so each
    // check sees just the writes of its own step.
    QStringList writes;
};

// Runs the page against a real core with its dialogs replaced by scripted answers. The page writes
// collections through the recorder, while test setup goes through real() and leaves no trace
// there; writes therefore lists what the page itself did. Each test sets the answer members first,
// triggers the page, calls settle() or awaits the task, and then compares the page with fresh
// reads from the core.
class CollectionDetailTest : public ::testing::Test {
protected:
    // The order follows the references: the recorder and the repositories are built on the
    // backend, and the theme provider on the preferences store, so each of those must exist first.
    void SetUp() override {
        english();
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _collections = std::make_unique<RecordingCollections>(_backend->collections());
        _loans = std::make_unique<LoanRepositoryImpl>(_backend->lending());
        _contacts = std::make_unique<ContactRepositoryImpl>(_backend->lending());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
    }
    // The page goes first, while the core it talks to is still alive, and the short spin lets work
    // already queued in the event loop finish before the backend is destroyed. The default theme
    // is put back because the application object is shared by all tests, and a test that failed
    // halfway may have left the dark one.
    void TearDown() override {
        _screen.reset();
        test_support::spinFor(std::chrono::milliseconds(20));
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backend.reset();
    }

    CatalogueBackend& catalogue() { return _backend->catalogue(); }
    CollectionsBackend& real() { return _backend->collections(); }

    // Fields not given are left unset in the change set and not sent as empty values, so the tests
    // can tell a book without a publisher from one with an empty publisher. The returned id is the
    // one the core assigned, and an empty status means that none is set.
    QString addBook(const QString& title, bool owned, const std::optional<QString>& publisher = std::nullopt,
                    std::optional<int> year = std::nullopt, const QString& status = QString()) {
        BookChanges book;
        book.title = title;
        book.owned = owned;
        if (publisher) book.publisher = publisher;
        if (year) book.publicationYear = year;
        if (!status.isEmpty()) book.readingStatus = status;
        return *test_support::waitFor(catalogue().createBook(book)).id();
    }
    // Adds the books in list order. For a series the first gets volume 1, the second 2 and so on,
    // so three ids end up as 1, 2 and 3, and then the collection is marked as a series.
    Collection collectionWith(const QString& name, const QStringList& bookIds, bool series = false,
                              const std::optional<QString>& description = std::nullopt) {
        const Collection c = test_support::waitFor(real().createCollection(name, description));
        for (qsizetype i = 0; i < bookIds.size(); ++i) {
            test_support::waitFor(real().addBookToCollection(c.id(), bookIds[i]));
            if (series) test_support::waitFor(real().setBookVolumeNumber(c.id(), bookIds[i], int32_t(i + 1)));
        }
        if (series) test_support::waitFor(real().markCollectionAsSeries(c.id(), true));
        // Read again because the record returned on creation predates the series mark, and the
        // page takes its first state from the record it is given.
        return stored(c.id());
    }
    // Searches the core's current list on each call, so the result reflects what is stored now and
    // not what the page believes.
    Collection stored(const QString& id) {
        for (const Collection& c : test_support::waitFor(real().getCollections())) {
            if (c.id() == id) return c;
        }
        // A collection that is gone yields a record with nothing but its id, so name checks fail
        // without a crash. Use collectionExists() to ask whether it is there, since this record
        // also reads as present.
        return Collection({.id = id});
    }
    bool collectionExists(const QString& id) {
        for (const Collection& c : test_support::waitFor(real().getCollections())) {
            if (c.id() == id) return true;
        }
        return false;
    }
    // "Title=number" in the core's order.
    QString storedOrder(const QString& id) {
        // A book without a number is written with a dash, as in "Two=7 One=-", so a cleared volume
        // can be told from any stored number.
        QStringList parts;
        for (const CollectionBook& b : test_support::waitFor(real().getCollectionBooks(id))) {
            parts << b.title() + QStringLiteral("=%1").arg(b.volumeNumber() ? QString::number(*b.volumeNumber()) : QStringLiteral("-"));
        }
        return parts.join(QLatin1Char(' '));
    }
    // Uses the same format as storedOrder(), but reads the page's own list. Comparing both with
    // one string shows that page and core agree; comparing this one before settle() shows what the
    // user sees while writes are still pending.
    QString shownOrder() {
        QStringList parts;
        for (const CollectionBook& b : _screen->shownBooks()) {
            parts << b.title() + QStringLiteral("=%1").arg(b.volumeNumber() ? QString::number(*b.volumeNumber()) : QStringLiteral("-"));
        }
        return parts.join(QLatin1Char(' '));
    }
    // Asks the core and not the row, because the page may show a new ownership before it is
    // stored.
    bool ownedInCore(const QString& bookId) { return test_support::waitFor(catalogue().getBook(bookId)).owned(); }
    QList<Copy> copiesOf(const QString& bookId) { return test_support::waitFor(catalogue().getBookCopies(bookId)); }

    // Wires the page to the fixture. The pointers are borrowed, so the fixture's members must
    // outlive the page, and the callbacks stand in for dialogs by returning the answer members at
    // the moment they are called. A test can thus change an answer between two actions of the same
    // page.
    CollectionDetailScreen::Dependencies deps() {
        CollectionDetailScreen::Dependencies d;
        d.collections = _collections.get();
        d.catalogue = &catalogue();
        LoanRepository* loans = _loans.get();
        // Yields the copy ids of active loans, the set that protects a lent copy when its book is
        // un-owned, whatever the status on the copy says.
        d.copiesOnLoan = [loans]() -> QCoro::Task<QSet<QString>> {
            // Kept as a local of the coroutine, since its frame keeps the value alive while the
            // loan query is suspended.
            const std::optional<QString> active = QStringLiteral("active");
            QSet<QString> ids;
            for (const Loan& l : co_await loans->getLoans(active)) ids.insert(l.copyId());
            co_return ids;
        };
        d.bookRefresh = &_refresh;
        d.theme = _theme.get();
        d.preferences = _store.get();
        d.navigator = &_navigator;
        d.translate = english();
        // Notes the name offered before answering, so a test can prove that the question was asked
        // even when the answer is a cancellation.
        d.askRename = [this](QWidget*, QString current) -> QCoro::Task<std::optional<QString>> {
            renameAsked << current;
            const std::optional<QString> answer = renameAnswer;
            co_return answer;
        };
        d.askDelete = [this](QWidget*, QString) -> QCoro::Task<CollectionDeleteOutcome> { co_return deleteAnswer; };
        // Collects the ids of collections whose curated list may be offered again, which lets the
        // deletion test check that a cancelled deletion does not report one.
        d.forgetCuratedListDismissal = [this](const Collection& c) { forgotten << c.id(); };
        d.confirmRemove = [this](QWidget*, QString) -> QCoro::Task<bool> { co_return removeAnswer; };
        // Two levels of unset are in play: no result at all means that the dialog was cancelled,
        // while a result holding no number means that the volume is to be cleared.
        d.editVolume = [this](QWidget*, std::optional<int>) -> QCoro::Task<std::optional<VolumeEditResult>> { co_return volumeAnswer; };
        // The answers are copied out: a coroutine returning a member straight away empties it (GCC 12).
        d.pickImportFile = [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> answer = importPath;
            co_return answer;
        };
        // The answer has three states: owned, not owned, or unset for a cancelled question. The
        // file name is recorded first, so asking and cancelling can be told from never asking.
        d.askImportOwned = [this](QWidget*, QString name) -> QCoro::Task<std::optional<bool>> {
            importAsked << name;
            co_return importOwned;
        };
        return d;
    }
    // Replaces the current page, so references and row pointers from an earlier call must not be
    // used afterwards. Waiting for an applied load as well as for the idle state matters, because
    // a page that has not begun to load is not loading either. The check is an EXPECT since
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    CollectionDetailScreen& open(const std::optional<Collection>& c, const QString& id = QString(), QSize size = QSize(720, 900)) {
        _screen = std::make_unique<CollectionDetailScreen>(id, c, deps());
        _screen->resize(size);
        _screen->show();
        EXPECT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1 && !_screen->isLoading(); }));
        return *_screen;
    }
    // Waits for the write queue and for loading together: a write can be followed by a reload, and
    // checking in between would compare rows that are about to change.
    void settle() { EXPECT_TRUE(spinUntil([this] { return _screen->writesIdle() && !_screen->isLoading(); })); }
    // Gives an empty text when the page has no messenger or shows no message, so callers can
    // compare without checking for null.
    QString snackText() {
        SnackBarMessenger* messenger = SnackBarMessenger::of(_screen.get());
        return messenger && messenger->current() ? messenger->current()->message() : QString();
    }
    // Returns null when the book has no row. Look the row up again after a refresh instead of
    // keeping the pointer, because rows may be rebuilt.
    CollectionBookRow* rowOf(const QString& bookId) {
        for (CollectionBookRow* r : _screen->rows()) {
            if (r->book().bookId() == bookId) return r;
        }
        return nullptr;
    }

    // Declared first and so destroyed last, which keeps the folder in place for as long as the
    // preferences store and anything using it exists.
    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<RecordingCollections> _collections;
    std::unique_ptr<LoanRepositoryImpl> _loans;
    std::unique_ptr<ContactRepositoryImpl> _contacts;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    BookRefreshNotifier _refresh;
    test_support::RecordingNavigator _navigator;
    // Declared after everything it borrows, so it would be destroyed before them even without the
    // reset in TearDown().
    std::unique_ptr<CollectionDetailScreen> _screen;
    QStringList renameAsked;
    // Unset stands for a cancelled dialog; an empty text is a given answer that the rename rule
    // has to reject by itself.
    std::optional<QString> renameAnswer;
    // Starts as cancelled, so a test that forgets to choose an outcome deletes nothing.
    CollectionDeleteOutcome deleteAnswer = CollectionDeleteOutcome::cancelled;
    QStringList forgotten;
    bool removeAnswer = false;
    std::optional<VolumeEditResult> volumeAnswer;
    // Unset means that the file picker was closed without a choice, which must end the import
    // before the ownership question.
    std::optional<QString> importPath;
    std::optional<bool> importOwned;
    QStringList importAsked;
};

// The three books differ in what they lack: Dune has publisher, year and status, Emma just a year,
// and Ulysses none of them. This checks that a missing detail removes its widget instead of
// leaving an empty one.
TEST_F(CollectionDetailTest, ShowsTheCountsRowsAndEmptyState) {
    const QString dune = addBook(QStringLiteral("Dune"), true, QStringLiteral("Chilton"), 1965, QStringLiteral("read"));
    const QString emma = addBook(QStringLiteral("Emma"), false, std::nullopt, 1815);
    const QString ulysses = addBook(QStringLiteral("Ulysses"), false);
    const Collection c = collectionWith(QStringLiteral("Club"), {dune, emma, ulysses}, false, QStringLiteral("Books we talk about"));
    CollectionDetailScreen& screen = open(c);
    EXPECT_EQ(screen.title(), QStringLiteral("Club"));
    EXPECT_EQ(screen.counts().books, 3);
    EXPECT_EQ(screen.counts().owned, 1);
    EXPECT_EQ(screen.counts().wanted, 2);
    ASSERT_EQ(screen.rows().size(), 3);
    EXPECT_EQ(rowOf(dune)->publisherLabel()->text(), QStringLiteral("Chilton (1965)"));
    EXPECT_EQ(rowOf(emma)->publisherLabel()->text(), QStringLiteral("(1815)"));
    // With neither publisher nor year the line is unset, so no label exists; a null pointer is
    // expected here and not an empty text.
    EXPECT_EQ(rowOf(ulysses)->publisherLabel(), nullptr);
    ASSERT_NE(rowOf(dune)->statusChip(), nullptr);
    EXPECT_EQ(rowOf(emma)->statusChip(), nullptr);
    // A wanted book carries the not-owned badge; no volume badges outside series mode.
    EXPECT_EQ(rowOf(dune)->ownershipBadge(), nullptr);
    EXPECT_NE(rowOf(emma)->ownershipBadge(), nullptr);
    EXPECT_EQ(rowOf(dune)->volumeBadge(), nullptr);
    EXPECT_EQ(rowOf(dune)->handle(), nullptr);
    // Institutional statuses: "read" is not among them, so no chip.
    _theme->setInventoryStatusesEnabled(true);
    // Awaiting the refresh makes the next check run after the books were loaded again under the
    // new setting. The row is then looked up afresh.
    test_support::waitFor(screen.refreshBooks());
    EXPECT_EQ(rowOf(dune)->statusChip(), nullptr);

    // Opening a row pushes the book's page.
    QTest::keyClick(rowOf(dune), Qt::Key_Return);
    // Stops the test here on failure, since last() must not be called on an empty list.
    ASSERT_FALSE(_navigator.pushed.isEmpty());
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/books/") + dune);

    const Collection empty = collectionWith(QStringLiteral("Nothing yet"), {});
    // Opening the second page destroys the first, so the earlier reference is not used from here
    // on.
    CollectionDetailScreen& none = open(empty);
    EXPECT_EQ(none.counts().books, 0);
    EXPECT_NE(none.emptyState(), nullptr);
    EXPECT_TRUE(none.rows().isEmpty());
}

// Covers the way in by address, where the page knows an id and has to fetch the record itself.
TEST_F(CollectionDetailTest, WithoutARecordThePageFindsTheCollectionByItsId) {
    const Collection c = collectionWith(QStringLiteral("Typed address"), {addBook(QStringLiteral("Dune"), true)});
    CollectionDetailScreen& screen = open(std::nullopt, c.id());
    ASSERT_TRUE(screen.collection().has_value());
    EXPECT_EQ(screen.title(), QStringLiteral("Typed address"));
    EXPECT_EQ(screen.rows().size(), 1);
    // A load that finds nothing still has to count as applied, otherwise open() would time out.
    // The page then ends with an error and without a record.
    CollectionDetailScreen& missing = open(std::nullopt, QStringLiteral("no-such-collection"));
    EXPECT_FALSE(missing.collection().has_value());
    ASSERT_TRUE(missing.loadError().has_value());
}

TEST_F(CollectionDetailTest, SeriesOnAndOffAndADragStoresOnlyChangedNumbers) {
    QStringList ids;
    for (const char* t : {"A", "B", "C", "D"}) ids << addBook(QString::fromLatin1(t), true);
    const Collection c = collectionWith(QStringLiteral("Saga"), ids);
    // The numbers are stored while the collection is still plain. They survive without the series
    // mark, so turning the series on has an order to show without a single volume write.
    for (int i = 0; i < 4; ++i) test_support::waitFor(real().setBookVolumeNumber(c.id(), ids[i], int32_t(i + 1)));
    CollectionDetailScreen& screen = open(c);
    EXPECT_FALSE(screen.isSeries());
    EXPECT_EQ(rowOf(ids[0])->handle(), nullptr);

    // On: the switch follows at once, the core after; handles and badges appear, the help shows.
    screen.seriesSwitch()->click();
    // Both halves are awaited, since the page turns at once and the core follows later; testing
    // the page alone could pass before anything was stored.
    ASSERT_TRUE(spinUntil([&] { return screen.isSeries() && stored(c.id()).isSeries(); }));
    EXPECT_NE(rowOf(ids[0])->handle(), nullptr);
    EXPECT_NE(rowOf(ids[0])->volumeBadge(), nullptr);
    EXPECT_TRUE(screen.seriesHelpShown());

    // B (index 1) to the end (drop index 4): C, D and B are stored, in that order; A is not.
    screen.reorderVolumes(1, 4);
    // Checked before settle(), so it proves that the page shows the drop without waiting for the
    // core. C goes from 3 to 2, D from 4 to 3 and B from 2 to 4, while A keeps 1 and needs no
    // write.
    EXPECT_EQ(shownOrder(), QStringLiteral("A=1 C=2 D=3 B=4"));
    settle();
    // The order of the ids matters as well: writes follow the new positions from the front, which
    // decides what is already stored if one of them fails.
    EXPECT_EQ(_collections->writes, QStringList({ids[2], ids[3], ids[1]}));
    EXPECT_EQ(storedOrder(c.id()), QStringLiteral("A=1 C=2 D=3 B=4"));

    // A refused write in the middle: D to the front changes every number; the write of C (third)
    // is refused. The two before it stay stored, the error is shown and the core's order comes back.
    _collections->writes.clear();
    // C is the third to be written after the next drop, so the refusal falls behind two writes
    // that succeed.
    _collections->refuse = ids[2];
    screen.reorderVolumes(2, 0);
    EXPECT_EQ(shownOrder(), QStringLiteral("D=1 A=2 C=3 B=4"));
    settle();
    // The refused book is listed because the recorder notes a call before it throws. B stays
    // fourth with number 4, so no write was due for it.
    EXPECT_EQ(_collections->writes, QStringList({ids[3], ids[0], ids[2]}));
    EXPECT_EQ(snackText(), english()(QStringLiteral("error")) + QStringLiteral(": volume refused"));
    // D and A have their new numbers, while C still holds the 2 from the first drop, so A and C
    // now share a number. The writes that succeeded are not rolled back.
    EXPECT_EQ(storedOrder(c.id()), QStringLiteral("D=1 A=2 C=2 B=4"));
    // The page had already shown C=3, so matching the core here proves that it dropped its own
    // guess and loaded the stored numbers again.
    EXPECT_EQ(shownOrder(), QStringLiteral("D=1 A=2 C=2 B=4"));
    _collections->refuse.clear();

    // Off: the handles go, a drop does nothing, the core forgets the series.
    screen.seriesSwitch()->click();
    ASSERT_TRUE(spinUntil([&] { return !screen.isSeries() && !stored(c.id()).isSeries(); }));
    EXPECT_EQ(rowOf(ids[0])->handle(), nullptr);
    // Emptied so that the check below sees just what the drop outside series mode causes.
    _collections->writes.clear();
    screen.reorderVolumes(0, 3);
    settle();
    EXPECT_TRUE(_collections->writes.isEmpty());
}

TEST_F(CollectionDetailTest, TheKeyboardMovesAVolumeByItsHandle) {
    QStringList ids;
    for (const char* t : {"One", "Two", "Three"}) ids << addBook(QString::fromLatin1(t), true);
    // The series flag numbers the three books 1 to 3 in advance, so the handles are there as soon
    // as the page opens.
    CollectionDetailScreen& screen = open(collectionWith(QStringLiteral("Trilogy"), ids, true));
    ASSERT_TRUE(screen.isSeries());
    QToolButton* handle = rowOf(ids[0])->handle();
    ASSERT_NE(handle, nullptr);
    handle->setFocus();
    QTest::keyClick(handle, Qt::Key_Down);
    ASSERT_TRUE(spinUntil([&] { return shownOrder() == QStringLiteral("Two=1 One=2 Three=3"); })) << shownOrder().toStdString();
    // Let the writes and any reload end before the handle is looked up again, as a rebuilt row
    // would leave the old pointer dangling.
    settle();
    // The moved volume keeps the focus, so a second press moves it on.
    QToolButton* moved = rowOf(ids[0])->handle();
    // Focus is awaited and not checked at once, because it can be handed back to the handle after
    // the rows have been laid out again.
    ASSERT_TRUE(spinUntil([&] { return moved->hasFocus(); }));
    QTest::keyClick(moved, Qt::Key_Down);
    ASSERT_TRUE(spinUntil([&] { return shownOrder() == QStringLiteral("Two=1 Three=2 One=3"); })) << shownOrder().toStdString();
    // Pressed without settling first, so this move may overlap the storing of the one before. The
    // final comparison with the core shows that the last order wins.
    QTest::keyClick(rowOf(ids[0])->handle(), Qt::Key_Up);
    ASSERT_TRUE(spinUntil([&] { return shownOrder() == QStringLiteral("Two=1 One=2 Three=3"); })) << shownOrder().toStdString();
    settle();
    EXPECT_EQ(storedOrder(screen.collection()->id()), QStringLiteral("Two=1 One=2 Three=3"));
}

// Checks the three answers of the volume dialog in turn: cancelled, a number, and cleared. Each
// call is awaited to its end, so no settle() is needed.
TEST_F(CollectionDetailTest, AVolumeBadgeEditsOneNumber) {
    QStringList ids;
    for (const char* t : {"One", "Two"}) ids << addBook(QString::fromLatin1(t), true);
    const Collection c = collectionWith(QStringLiteral("Pair"), ids, true);
    CollectionDetailScreen& screen = open(c);
    ASSERT_NE(rowOf(ids[1])->volumeBadge(), nullptr);
    // Cancelled: nothing stored.
    volumeAnswer.reset();
    test_support::waitFor(screen.editVolume(rowOf(ids[1])->book()));
    EXPECT_TRUE(_collections->writes.isEmpty());
    volumeAnswer = VolumeEditResult{7};
    test_support::waitFor(screen.editVolume(rowOf(ids[1])->book()));
    // Editing one number leaves the others alone: Two jumps to 7 and One stays at 1, since gaps
    // are allowed and nothing is renumbered as a drag would do.
    EXPECT_EQ(storedOrder(c.id()), QStringLiteral("One=1 Two=7"));
    // Cleared: the book has no number.
    volumeAnswer = VolumeEditResult{std::nullopt};
    test_support::waitFor(screen.editVolume(rowOf(ids[0])->book()));
    // A book without a number sorts behind the numbered ones, so clearing One moves it from first
    // to last.
    EXPECT_EQ(storedOrder(c.id()), QStringLiteral("Two=7 One=-"));
    EXPECT_EQ(shownOrder(), QStringLiteral("Two=7 One=-"));
}

TEST_F(CollectionDetailTest, OverlappingDragsAndTogglesStoreTheLatest) {
    QStringList ids;
    for (const char* t : {"A", "B", "C"}) ids << addBook(QString::fromLatin1(t), true);
    const Collection c = collectionWith(QStringLiteral("Race"), ids, true);
    CollectionDetailScreen& screen = open(c);
    // Three drops before the first is stored: the last order shown is the one stored.
    screen.reorderVolumes(0, 3);  // B C A
    screen.reorderVolumes(1, 0);  // C B A
    screen.reorderVolumes(1, 3);  // C A B
    EXPECT_EQ(shownOrder(), QStringLiteral("C=1 A=2 B=3"));
    settle();
    // Starting from A B C, storing B C A takes three writes and going on from there to C A B takes
    // three more, which gives the six checked below. Had the middle order been stored too, it
    // would have been three, two and two, so seven.
    EXPECT_EQ(storedOrder(c.id()), QStringLiteral("C=1 A=2 B=3"));
    // The first order, then the last one: the middle one, replaced while it waited, never ran.
    EXPECT_EQ(_collections->writes.size(), 6);

    // Three taps on a wanted book's pill before the first is stored: owned, wanted, owned.
    const QString wished = addBook(QStringLiteral("Wished"), false);
    // Added through the core behind the page's back, hence the refresh before its row can be
    // found.
    test_support::waitFor(real().addBookToCollection(c.id(), wished));
    test_support::waitFor(screen.refreshBooks());
    CollectionBookRow* row = rowOf(wished);
    ASSERT_NE(row, nullptr);
    // A copy of the book as it was before any tap. All three taps pass this same outdated state,
    // so the page has to go by its own latest wish; trusting the argument would make it owned each
    // time.
    const CollectionBook stale = row->book();
    screen.toggleBookStatus(stale);
    screen.toggleBookStatus(stale);
    screen.toggleBookStatus(stale);
    settle();
    EXPECT_TRUE(ownedInCore(wished));
    // Ownership was asked for twice along the way, yet one copy is expected: the book must not
    // gain a copy for each tap.
    EXPECT_EQ(copiesOf(wished).size(), 1);
    ASSERT_NE(rowOf(wished), nullptr);
    EXPECT_TRUE(rowOf(wished)->book().isOwned());
    // And back to wanted with two taps of the same stale row: the second tap undoes the first.
    const CollectionBook owned = rowOf(wished)->book();
    // Two taps from owned lead to wanted and back to owned, again with a state that is out of date
    // by the second tap.
    screen.toggleBookStatus(owned);
    screen.toggleBookStatus(owned);
    settle();
    EXPECT_TRUE(ownedInCore(wished));
}

// Sets up one book with three copies, of which un-owning may remove just the first, and then
// follows the book back to owned.
TEST_F(CollectionDetailTest, UnowningKeepsLentAndBorrowedCopies) {
    const QString id = addBook(QStringLiteral("Dune"), true);
    // The copy that came with the book, a second own copy out on a loan, and one borrowed.
    const QList<Copy> first = copiesOf(id);
    // Creating an owned book also creates a copy for it. The rest of the test counts on that one
    // copy being there to be removed.
    ASSERT_EQ(first.size(), 1);
    CopyChanges lentCopy;
    lentCopy.bookId = id;
    lentCopy.status = QStringLiteral("available");
    const QString lent = *test_support::waitFor(catalogue().createCopy(lentCopy)).id();
    CopyChanges borrowedCopy;
    borrowedCopy.bookId = id;
    borrowedCopy.status = QStringLiteral("borrowed");
    // This copy is marked in three ways, by status, as temporary and by its lender. The rules test
    // shows that each of them alone would keep it.
    borrowedCopy.isTemporary = true;
    borrowedCopy.lenderDisplayName = QStringLiteral("Ada");
    const QString borrowed = *test_support::waitFor(catalogue().createCopy(borrowedCopy)).id();
    const Contact bo = test_support::waitFor(_contacts->createContact({{"name", "Lind"}, {"first_name", "Bo"}}));
    // Goes through the loan repository, so the copy is protected by a real active loan, as found
    // by the copiesOnLoan callback.
    test_support::waitFor(_loans->createLoan({{"copy_id", lent}, {"contact_id", *bo.id()}, {"loan_date", "2026-03-01"}, {"due_date", "2026-03-08"}}));

    CollectionDetailScreen& screen = open(collectionWith(QStringLiteral("Shelf"), {id}));
    rowOf(id)->ownedPill()->click();
    settle();
    // The book counts as wanted although two copies remain, so ownership cannot be derived from
    // the mere presence of copies.
    EXPECT_FALSE(ownedInCore(id));
    QStringList left;
    // The ids of both lists are sorted before comparing, since the test is about which copies
    // remain and not about the order in which the core returns them.
    for (const Copy& copy : copiesOf(id)) left << *copy.id();
    left.sort();
    QStringList kept{lent, borrowed};
    kept.sort();
    EXPECT_EQ(left, kept);
    EXPECT_EQ(snackText(), QStringLiteral("\"Dune\" - ") + english()(QStringLiteral("marked_as_wanted")));
    EXPECT_FALSE(rowOf(id)->book().isOwned());

    // Back to owned: copies exist, so none is made.
    rowOf(id)->ownedPill()->click();
    settle();
    EXPECT_TRUE(ownedInCore(id));
    // The lent and the borrowed copy are the two. A third would mean that turning the book back to
    // owned had made a copy without need.
    EXPECT_EQ(copiesOf(id).size(), 2);
    // A wanted book without copies gets exactly one available copy.
    const QString wished = addBook(QStringLiteral("Emma"), false);
    test_support::waitFor(real().addBookToCollection(screen.collection()->id(), wished));
    // The book was added directly in the core, so the page has no row for it until it loads again.
    test_support::waitFor(screen.refreshBooks());
    rowOf(wished)->ownedPill()->click();
    settle();
    ASSERT_EQ(copiesOf(wished).size(), 1);
    EXPECT_EQ(copiesOf(wished).first().status(), QStringLiteral("available"));
    EXPECT_FALSE(copiesOf(wished).first().isTemporary());
}

TEST_F(CollectionDetailTest, RemovingABookAsksFirst) {
    const QString dune = addBook(QStringLiteral("Dune"), true);
    const QString emma = addBook(QStringLiteral("Emma"), true);
    const Collection c = collectionWith(QStringLiteral("Club"), {dune, emma});
    CollectionDetailScreen& screen = open(c);
    removeAnswer = false;
    QTest::keyClick(rowOf(dune), Qt::Key_Delete);
    // That nothing happens cannot be awaited as a condition, so the test gives a mistaken removal
    // a little time to show up before it counts.
    test_support::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(test_support::waitFor(real().getCollectionBooks(c.id())).size(), 2);
    removeAnswer = true;
    QTest::keyClick(rowOf(dune), Qt::Key_Delete);
    ASSERT_TRUE(spinUntil([&] { return screen.rows().size() == 1; }));
    EXPECT_EQ(snackText(), QStringLiteral("\"Dune\" ") + english()(QStringLiteral("removed_from_collection")));
    // The book stays in the library.
    EXPECT_EQ(test_support::waitFor(catalogue().getBook(dune)).title(), QStringLiteral("Dune"));

    // A swipe from the end towards the start asks the same; a short one does nothing.
    const auto swipe = [](QWidget* row, int distance) {
        // Starts 20 pixels inside the right edge and moves left by the distance. The events are
        // sent straight to the row and handled before sendEvent() returns, which gives a full
        // gesture without a real pointer.
        const QPointF from(row->width() - 20, row->height() / 2.0);
        const QPointF to = from - QPointF(distance, 0);
        QMouseEvent press(QEvent::MouseButtonPress, from, row->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &press);
        // A move carries no button of its own but reports the left one as held; without that it
        // would look like hovering and not like a drag.
        QMouseEvent move(QEvent::MouseMove, to, row->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, row->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(row, &release);
    };
    CollectionBookRow* emmaRow = rowOf(emma);
    ASSERT_NE(emmaRow, nullptr);
    // The answer is still set to yes, so a swipe that wrongly counted would remove the row. On a
    // row 700 pixels wide this one covers 70 pixels and the next 350.
    swipe(emmaRow, emmaRow->width() / 10);
    test_support::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(screen.rows().size(), 1);
    swipe(emmaRow, emmaRow->width() / 2);
    ASSERT_TRUE(spinUntil([&] { return screen.rows().isEmpty(); }));
    EXPECT_TRUE(test_support::waitFor(real().getCollectionBooks(c.id())).isEmpty());
}

TEST_F(CollectionDetailTest, RenameIgnoresEmptyAndSameNamesAndRenamesOtherwise) {
    const Collection c = collectionWith(QStringLiteral("Club"), {addBook(QStringLiteral("Dune"), true)});
    CollectionDetailScreen& screen = open(c);
    // A cancelled dialog, an empty answer and the unchanged name must each leave the stored name
    // as it was.
    for (const std::optional<QString>& answer : {std::optional<QString>(), std::optional<QString>(QString()),
                                                 std::optional<QString>(QStringLiteral("Club"))}) {
        renameAnswer = answer;
        test_support::waitFor(screen.renameCollection());
        EXPECT_EQ(stored(c.id()).name(), QStringLiteral("Club"));
    }
    // The question was asked all three times with the current name filled in, so the page rejected
    // the answers themselves and did not skip the dialog.
    EXPECT_EQ(renameAsked, QStringList({QStringLiteral("Club"), QStringLiteral("Club"), QStringLiteral("Club")}));
    renameAnswer = QStringLiteral("Reading club");
    test_support::waitFor(screen.renameCollection());
    EXPECT_EQ(stored(c.id()).name(), QStringLiteral("Reading club"));
    EXPECT_EQ(screen.title(), QStringLiteral("Reading club"));
    // The creation time must survive, which shows that a rename changes the name without losing
    // the rest of the record the page holds.
    EXPECT_EQ(screen.collection()->createdAt(), c.createdAt());
}

TEST_F(CollectionDetailTest, TheRenameDialogTrimsAndRefusesAnEmptyName) {
    // Shown without exec(), which would block until the dialog is closed and leave the test no
    // chance to type.
    auto* dialog = new RenameCollectionDialog(QStringLiteral("Club"), english());
    dialog->show();
    // A window that is not active cannot give its field keyboard focus, and some test platforms
    // never activate it, so that case is let through.
    EXPECT_TRUE(dialog->field()->hasFocus() || !dialog->isActiveWindow());
    EXPECT_TRUE(dialog->renameButton()->isEnabled());
    dialog->field()->setText(QStringLiteral("   "));
    EXPECT_FALSE(dialog->renameButton()->isEnabled());
    // Return must not get past the disabled button. A result of 0 is also what a rejected dialog
    // has, so the visibility check below is needed to show that it is still open.
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_TRUE(dialog->isVisible());
    dialog->field()->setText(QStringLiteral("  Sagas  "));
    test_support::saveScreenshot(*dialog, QStringLiteral("collection_rename_dialog"));
    QTest::keyClick(dialog->field(), Qt::Key_Return);
    EXPECT_EQ(dialog->result(), int(QDialog::Accepted));
    // The answer comes back trimmed, so the caller receives "Sagas" without the two spaces on
    // either side.
    EXPECT_EQ(dialog->answer(), QStringLiteral("Sagas"));
    delete dialog;
}

TEST_F(CollectionDetailTest, TheDeletionPreviewAndBothDeletions) {
    const QString alone = addBook(QStringLiteral("Alone"), true);
    const QString shared = addBook(QStringLiteral("Shared"), true);
    const Collection doomed = collectionWith(QStringLiteral("Doomed"), {alone, shared});
    // Placing the shared book in a second collection is what makes the preview keep it; the other
    // book belongs to the doomed collection alone.
    collectionWith(QStringLiteral("Other"), {shared});

    // The question over the real preview: 2 books, 1 to delete, 1 kept.
    auto* host = new QWidget;
    host->resize(400, 300);
    host->show();
    bool answered = false;
    CollectionDeleteOutcome outcome = CollectionDeleteOutcome::cancelled;
    const QString doomedId = doomed.id();
    // The lambda captures nothing and gets everything as parameters, because parameters are copied
    // into the coroutine frame while captures would die with the temporary lambda at the end of
    // this statement. The two result pointers refer to locals, which therefore have to live until
    // done is set.
    zone::spawn([](QWidget* h, CollectionsBackend* b, QString id, bool* done, CollectionDeleteOutcome* out) -> QCoro::Task<> {
        *out = co_await collection_dialogs::confirmCollectionDeletion(h, *b, id, english());
        *done = true;
    }(host, _collections.get(), doomedId, &answered, &outcome));
    CollectionDeleteDialog* dialog = nullptr;
    // The question does not hand out its dialog, so it is searched for among the top-level
    // windows. It appears once the preview has been fetched, hence the wait.
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<CollectionDeleteDialog*>(w); d && d->isVisible()) dialog = d;
        }
        return dialog != nullptr;
    }));
    ASSERT_NE(dialog->includeBooks(), nullptr);
    // Asks whether the summary would show inside its dialog, so the result depends on the box
    // alone and not on the state of the window.
    EXPECT_FALSE(dialog->summary()->isVisibleTo(dialog));
    dialog->includeBooks()->click();
    EXPECT_TRUE(dialog->summary()->isVisibleTo(dialog));
    QString summary = english()(QStringLiteral("delete_collection_preview_summary"));
    summary.replace(QStringLiteral("{to_delete}"), QStringLiteral("1")).replace(QStringLiteral("{to_keep}"), QStringLiteral("1"));
    EXPECT_EQ(dialog->summaryLine()->text(), summary);
    test_support::saveScreenshot(*dialog, QStringLiteral("collection_delete_dialog"));
    dialog->deleteButton()->click();
    ASSERT_TRUE(spinUntil([&] { return answered; }));
    EXPECT_EQ(outcome, CollectionDeleteOutcome::withBooks);
    // The coroutine holds this widget as the parent of its question, so it is deleted once the
    // answer has arrived.
    delete host;

    // With the books: the collection and its lone book go, the shared book stays; the page closes.
    CollectionDetailScreen& screen = open(doomed);
    // From here the scripted answer replaces the dialog, and the page's own handling of each
    // outcome is tested.
    deleteAnswer = CollectionDeleteOutcome::withBooks;
    test_support::waitFor(screen.deleteCollection());
    EXPECT_FALSE(collectionExists(doomed.id()));
    EXPECT_EQ(_navigator.popped.size(), 1);
    EXPECT_TRUE(snackText().isEmpty() || !snackText().startsWith(english()(QStringLiteral("error_deleting_collection"))));
    QStringList titles;
    for (const Book& b : test_support::waitFor(catalogue().getBooks())) titles << b.title();
    // Each test starts with its own library, so this list is complete: the lone book is gone and
    // the shared one is left.
    EXPECT_EQ(titles, QStringList({QStringLiteral("Shared")}));

    // Without: the collection goes, its books stay.
    const QString kept = addBook(QStringLiteral("Kept"), true);
    const Collection plain = collectionWith(QStringLiteral("Plain"), {kept});
    CollectionDetailScreen& second = open(plain);
    deleteAnswer = CollectionDeleteOutcome::collectionOnly;
    test_support::waitFor(second.deleteCollection());
    EXPECT_FALSE(collectionExists(plain.id()));
    EXPECT_EQ(test_support::waitFor(catalogue().getBook(kept)).title(), QStringLiteral("Kept"));
    // The navigator is shared by all pages of the test, so the count adds up: one pop from the
    // first deletion and one from this. The cancelled one below must leave it at two.
    EXPECT_EQ(_navigator.popped.size(), 2);
    // Cancelled: nothing.
    const Collection stays = collectionWith(QStringLiteral("Stays"), {});
    CollectionDetailScreen& third = open(stays);
    deleteAnswer = CollectionDeleteOutcome::cancelled;
    test_support::waitFor(third.deleteCollection());
    EXPECT_TRUE(collectionExists(stays.id()));
    EXPECT_EQ(_navigator.popped.size(), 2);
    // Only the deleted collections may bring a curated list back.
    EXPECT_EQ(forgotten, (QStringList{doomed.id(), plain.id()}));
}

TEST_F(CollectionDetailTest, AFileOfBooksIsImportedIntoTheCollection) {
    const Collection c = collectionWith(QStringLiteral("Imported"), {});
    CollectionDetailScreen& screen = open(c);
    const QString path = _dir.filePath(QStringLiteral("club.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The third data line has an author but no title. It has to be skipped and counted, giving two
    // imported books and one skipped.
    file.write("title,author\nDune,Frank Herbert\nEmma,Jane Austen\n,Nobody\n");
    // Closing flushes the text to disk, so the page reads the complete file.
    file.close();
    // Cancelled at the file, then at the question: nothing is asked or sent.
    test_support::waitFor(screen.importBooks());
    EXPECT_TRUE(importAsked.isEmpty());
    // A file is now chosen while the ownership question is still unanswered, so this run ends one
    // step later than the first.
    importPath = path;
    test_support::waitFor(screen.importBooks());
    // The question names the file without its folder, and it was asked once: the first run stopped
    // before it.
    EXPECT_EQ(importAsked, QStringList({QStringLiteral("club.csv")}));
    EXPECT_TRUE(screen.rows().isEmpty());
    importOwned = true;
    test_support::waitFor(screen.importBooks());
    // The message is printed on failure, as it would carry the reason for a failed import.
    ASSERT_EQ(screen.rows().size(), 2) << snackText().toStdString();
    EXPECT_EQ(screen.counts().owned, 2);
    QString imported = english()(QStringLiteral("books_imported_count")).replace(QStringLiteral("{count}"), QStringLiteral("2"));
    QString skipped = english()(QStringLiteral("books_skipped_count")).replace(QStringLiteral("{count}"), QStringLiteral("1"));
    EXPECT_EQ(snackText(), imported + QLatin1Char(' ') + skipped);
}

TEST_F(CollectionDetailTest, AnEmptyCollectionOffersOnlyThePlainDeletion) {
    const CollectionDeletionPreview emptyPreview{0, 0, 0};
    CollectionDeleteDialog empty(emptyPreview, english());
    EXPECT_EQ(empty.includeBooks(), nullptr);
    // Without a preview the dialog cannot know what would be deleted, so it falls back to the
    // plain deletion just as for an empty collection.
    CollectionDeleteDialog unknown(std::nullopt, english());
    EXPECT_EQ(unknown.includeBooks(), nullptr);
    // Must answer false even though there is no box to read, so that a confirmation here leads to
    // deleting the collection alone.
    EXPECT_FALSE(unknown.booksTicked());
}

// Finds the sheet on screen, or null. Hidden ones are passed over because a closed window may
// exist for a while before it is deleted, which lets the tests use this to wait for closing as
// well as for opening.
CollectionShareSheet* openShareSheet() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* sheet = qobject_cast<CollectionShareSheet*>(w); sheet && sheet->isVisible()) return sheet;
    }
    return nullptr;
}

TEST_F(CollectionDetailTest, ShareShowsTheSheetThatCopiesAndSavesTheList) {
    // Creates wanted books with an ISBN and author, which addBook() does not set. An empty author
    // is passed on purpose for one of them, to see how the list describes a book without one.
    const auto withIsbn = [this](const QString& title, const QString& isbn, const QString& author) {
        BookChanges book;
        book.title = title;
        book.owned = false;
        book.isbn = std::optional<QString>(isbn);
        book.author = std::optional<QString>(author);
        return *test_support::waitFor(catalogue().createBook(book)).id();
    };
    const QString dune = withIsbn(QStringLiteral("Dune"), QStringLiteral("9780441013593"), QStringLiteral("Frank Herbert"));
    const QString emma = withIsbn(QStringLiteral("Emma"), QStringLiteral("9780141439587"), QString());
    const QString loose = addBook(QStringLiteral("No ISBN"), false);
    const Collection c = collectionWith(QStringLiteral("Club d'été"), {dune, emma, loose}, false, QStringLiteral("Read by the lake"));
    // The region part is dropped and the languages are sorted, so "fr" and "en-GB" come out as
    // "en, fr" in the sheet and in the shared list.
    _theme->setUserLanguages({QStringLiteral("fr"), QStringLiteral("en-GB")});
    _theme->setLibraryName(QStringLiteral("Ada's books"));

    std::optional<SharedListFile> sent;
    QString sentText;
    bool refuseSend = false;
    // The page is built by hand here and not with open(), because the file handler has to be added
    // to the dependencies before construction. The wait for the first load is repeated for the
    // same reason.
    CollectionDetailScreen::Dependencies d = deps();
    d.shareFile = [&](QWidget*, SharedListFile file) -> QCoro::Task<> {
        if (refuseSend) throw std::runtime_error("disk full");
        // The content is read before sent is filled, and the test waits on sent, so the text is
        // complete by the time it is parsed.
        QFile f(file.path);
        if (f.open(QIODevice::ReadOnly)) sentText = QString::fromUtf8(f.readAll());
        sent = file;
        // Nothing is awaited in this body, so this statement is what makes the lambda a coroutine
        // that returns a task.
        co_return;
    };
    _screen = std::make_unique<CollectionDetailScreen>(c.id(), c, std::move(d));
    _screen->resize(720, 900);
    _screen->show();
    ASSERT_TRUE(spinUntil([this] { return _screen->loadsApplied() >= 1 && !_screen->isLoading(); }));
    ASSERT_NE(_screen->actionGrid()->findChild<QWidget*>(QStringLiteral("collectionAction:share")), nullptr);

    // Started without waiting for its end, since the test has to work with the sheet while it is
    // open.
    zone::spawn(_screen->shareCollection());
    ASSERT_TRUE(spinUntil([] { return openShareSheet() != nullptr; }));
    CollectionShareSheet* sheet = openShareSheet();
    // Every book counts, and the text holds every one.
    EXPECT_EQ(sheet->countLine()->text(), QStringLiteral("3 books"));
    // Read through the accessibility interface, because a screen reader relies on the role and not
    // on the look of the label.
    QAccessibleInterface* heading = QAccessible::queryAccessibleInterface(sheet->titleLabel());
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->role(), QAccessible::Heading);
    EXPECT_EQ(heading->text(QAccessible::Name), QStringLiteral("Share this collection"));
    ASSERT_NE(sheet->languagesLine(), nullptr);
    EXPECT_EQ(sheet->languagesLine()->text(), QStringLiteral("Languages: en, fr"));

    // Copy, twice: the same text each time, and the message each time.
    QGuiApplication::clipboard()->clear();
    sheet->copyButton()->click();
    const QString copied = QGuiApplication::clipboard()->text();
    // Looked up from the sheet and not from the page, as the message has to appear in front of the
    // user who pressed the button there.
    SnackBar* first = SnackBarMessenger::of(sheet)->current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->message(), QStringLiteral("List copied to the clipboard"));
    EXPECT_EQ(first->duration(), std::chrono::milliseconds(2000));
    sheet->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
    EXPECT_NE(SnackBarMessenger::of(sheet)->current(), first);
    EXPECT_TRUE(openShareSheet() != nullptr);
    // The copied text is read back with the import service, so the test covers the round trip:
    // what one library shares, another can import.
    const CuratedList list = CollectionImportService::parseSharedList(copied);
    EXPECT_EQ(list.titles(), (LanguageTexts{{QStringLiteral("default"), QStringLiteral("Club d'été")}}));
    // The id is derived from the name: lower case, accents removed, and the apostrophe and the
    // space turned into hyphens.
    EXPECT_EQ(list.id(), QStringLiteral("club-d-ete"));
    EXPECT_EQ(list.contributor(), QStringLiteral("Ada's books"));
    EXPECT_EQ(list.contentLanguages(), (QStringList{QStringLiteral("en"), QStringLiteral("fr")}));
    ASSERT_EQ(list.books().size(), 3);
    QStringList notes;
    // A note joins title and author with a dash and is the bare title when there is no author, as
    // for Emma. Sorting below takes the order of the books out of the comparison.
    for (const CuratedBook& b : list.books()) notes << b.note().value_or(QString());
    notes.sort();
    EXPECT_EQ(notes, (QStringList{QStringLiteral("Dune - Frank Herbert"), QStringLiteral("Emma"), QStringLiteral("No ISBN")}));
    for (const CuratedBook& b : list.books()) {
        // A book without an ISBN stays in the list with that field empty and is recognised by its
        // note.
        if (b.note() == QStringLiteral("No ISBN")) EXPECT_TRUE(b.isbn().isEmpty());
    }

    // Send: the file is written into the private folder and handed on; the sheet stays.
    sheet->sendButton()->click();
    ASSERT_TRUE(spinUntil([&] { return sent.has_value(); }));
    // The file name is the list's id with the extension added, so it contains no accents or spaces
    // from the collection's name.
    EXPECT_EQ(sent->fileName, QStringLiteral("club-d-ete.shelvio.yml"));
    EXPECT_EQ(QFileInfo(sent->path).absolutePath(), QFileInfo(shared_list_file::folder()).absoluteFilePath());
    // The mask picks out reading by the group and reading or writing by others; zero means that
    // none of these permissions is set on the folder.
    EXPECT_EQ(QFileInfo(shared_list_file::folder()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(sent->subject, QStringLiteral("Shelvio: Club d'été"));
    EXPECT_TRUE(sent->message.contains(QStringLiteral("Club d'été"))) << sent->message.toStdString();
    EXPECT_TRUE(sent->message.contains(QStringLiteral("3"))) << sent->message.toStdString();
    EXPECT_FALSE(sent->anchor.isEmpty());
    // The file handed on holds the same three books as the copied text, the one without an ISBN
    // included.
    EXPECT_EQ(CollectionImportService::parseSharedList(sentText).books().size(), 3);
    EXPECT_TRUE(openShareSheet() != nullptr);

    // A send that fails is reported on the page.
    refuseSend = true;
    sheet->sendButton()->click();
    // snackText() looks at the page, so this also shows that the failure is reported there and not
    // in the sheet's own messages.
    ASSERT_TRUE(spinUntil([this] { return snackText().startsWith(QStringLiteral("Could not share the list: ")); }));
    EXPECT_TRUE(snackText().contains(QStringLiteral("disk full")));

    for (const char* themeId : {"default", "dark"}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(themeId), QColor(0x2196F3)));
        // The sheet is closed and opened again so that it is built under the new theme. Waiting
        // for it to vanish first keeps the search from returning the old one.
        sheet->close();
        ASSERT_TRUE(spinUntil([] { return openShareSheet() == nullptr; }));
        zone::spawn(_screen->shareCollection());
        ASSERT_TRUE(spinUntil([] { return openShareSheet() != nullptr; }));
        sheet = openShareSheet();
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*sheet, QStringLiteral("collection_share_sheet_") + QLatin1String(themeId))));
    }
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    sheet->close();
    ASSERT_TRUE(spinUntil([] { return openShareSheet() == nullptr; }));
    // The page is made narrow before the sheet opens, so the sheet is laid out for the small size
    // from the start.
    _screen->resize(360, 560);
    zone::spawn(_screen->shareCollection());
    ASSERT_TRUE(spinUntil([] { return openShareSheet() != nullptr; }));
    sheet = openShareSheet();
    test_support::saveScreenshot(*sheet, QStringLiteral("collection_share_sheet_narrow"));
    sheet->close();
    ASSERT_TRUE(spinUntil([] { return openShareSheet() == nullptr; }));
}

TEST_F(CollectionDetailTest, Screenshots) {
    QStringList ids;
    ids << addBook(QStringLiteral("Dune"), true, QStringLiteral("Chilton"), 1965, QStringLiteral("read"));
    ids << addBook(QStringLiteral("Dune Messiah"), true, QStringLiteral("Putnam"), 1969, QStringLiteral("reading"));
    ids << addBook(QStringLiteral("Children of Dune"), false, QStringLiteral("Putnam"), 1976);
    // Not owned and without publisher or year, with a title that has to wrap: the picture shows
    // the row at its barest and its longest at once.
    ids << addBook(QStringLiteral("God Emperor of Dune, a title long enough to need a second line on a narrow page"), false);
    const Collection series = collectionWith(QStringLiteral("Dune Saga"), ids, true, QStringLiteral("Frank Herbert's six novels"));
    // The same first three books in a plain collection. Volume numbers belong to the collection
    // and not to the book, so none carry over from the series.
    const Collection plain = collectionWith(QStringLiteral("Summer reading"), ids.mid(0, 3));
    for (const char* themeId : {"default", "dark"}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(themeId), QColor(0x2196F3)));
        CollectionDetailScreen& s = open(series);
        // Nobody has dismissed the help in this test yet, so it belongs in both series pictures.
        ASSERT_TRUE(s.seriesHelpShown());
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(s, QStringLiteral("collection_series_") + QLatin1String(themeId))));
        CollectionDetailScreen& p = open(plain);
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(p, QStringLiteral("collection_plain_") + QLatin1String(themeId))));
    }
    // Back to the default theme before the narrow picture, since the loop ended on the dark one.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    CollectionDetailScreen& narrow = open(series, QString(), QSize(360, 760));
    test_support::waitFor(narrow.dismissSeriesHelp());
    EXPECT_FALSE(narrow.seriesHelpShown());
    // The dismissal is kept in the preferences and not just in the page, so it can outlast the
    // page that is replaced below.
    EXPECT_EQ(_store->getBool(QStringLiteral("series_help_dismissed")), true);
    test_support::saveScreenshot(narrow, QStringLiteral("collection_series_narrow"));
    // Closed once, the help stays closed on any collection.
    CollectionDetailScreen& again = open(series);
    EXPECT_FALSE(again.seriesHelpShown());
}

}  // namespace
