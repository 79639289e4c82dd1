// The import of a shared list into the real core, its lookups going to a catalogue source served
// on loopback: a 30-book list stopped at book 10, the book record (list data and lookup data in
// their order of precedence, the filing), ISBNs from the file cleaned before any lookup, books the
// library holds brought in instead of doubled, books without an ISBN, the collection's name and
// origin, the wishlist notice, and lists that cannot be imported.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QRegularExpression>

#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "forwarding_backends.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/curated_list.h"
#include "shared_lists/collection_export_service.h"
#include "shared_lists/collection_import_service.h"
#include "support/async_test.h"

namespace {

using test_support::CatalogMode;

// A valid ISBN-13 of the 979-10 range for each number.
QString listIsbnOf(int n) {
    // n is padded to seven digits, so it must lie between 0 and 9999999 for the result to have
    // thirteen. For n = 1 the first twelve digits are 979100000001.
    QString digits = QStringLiteral("97910%1").arg(n, 7, 10, QLatin1Char('0'));
    // ISBN-13 weights its digits 1, 3, 1, 3 and so on from the left. For 979100000001 the sum is 9
    // + 21 + 9 + 3 + 3 = 45, so the check digit is 10 - 5 = 5 and the result is 9791000000015. The
    // last remainder turns a 10 into 0 when the sum is already a multiple of ten.
    int sum = 0;
    for (int i = 0; i < 12; ++i) sum += (digits[i].unicode() - '0') * (i % 2 == 0 ? 1 : 3);
    return digits + QString::number((10 - sum % 10) % 10);
}

// The open catalogue source: every ISBN of listIsbnOf() is a book by "Looked Up <n>", published by
// "Source House"; anything else is unknown.
FakeReply sharedListSourceAnswer(const FakeRequest& r) {
    // The capture stops at the first character that is neither a digit nor X, so a request naming
    // several keys would be answered for its first one alone.
    static const QRegularExpression key(QStringLiteral("bibkeys=ISBN:([0-9X]+)"));
    const QRegularExpressionMatch m = key.match(r.target);
    // An empty object with status 200 stands for "book not known", which is a normal answer and
    // not a failed request. ISBNs of the 978 range end here too, so a lookup of the wrong edition
    // would bring back no title or author.
    if (!m.hasMatch() || !m.captured(1).startsWith(QLatin1String("97910"))) return FakeReply{200, "{}"};
    const QString isbn = m.captured(1);
    // Reverses listIsbnOf(): the seven digits after 97910 are the number, and toInt() drops the
    // padding. 9791000000053 gives "0000005" and then 5, so that book is "Source title 5" by
    // "Looked Up 5" with 105 pages.
    const QString n = QString::number(isbn.mid(5, 7).toInt());
    const QByteArray body = QStringLiteral(R"({"ISBN:%1":{"title":"Source title %2","authors":[{"name":"Looked Up %2"}],)"
                                           R"("publishers":[{"name":"Source House"}],"publish_date":"1999","number_of_pages":%3}})")
                                .arg(isbn, n, QString::number(100 + n.toInt()))
                                .toUtf8();
    return FakeReply{200, body};
}

// Writes a list of as many books as asked for, numbered from 1. Each entry has just an ISBN and a
// note in the form "title - author", so publisher, year and page count have to come from the
// lookup. The title goes between double quotes as it is, so it must not contain one.
QString thirtyBookList(int books, const QString& title = QStringLiteral("Thirty")) {
    QString t = QStringLiteral("id: thirty\ntitle: \"%1\"\ncontributor: \"Ada\"\nbooks:\n").arg(title);
    // The indentation is part of the YAML: "note" has to line up with "isbn" to belong to the same
    // entry.
    for (int i = 1; i <= books; ++i) t += QStringLiteral("  - isbn: \"%1\"\n    note: \"Book %2 - Listed Author\"\n").arg(listIsbnOf(i)).arg(i);
    return t;
}

// Each test gets a fresh backend in the mode given by its parameter, a catalogue source on
// loopback and a wrapper that records wishlist notices. Imports go through service(), which uses
// the wrapper, while the checks read straight from the backend, so they see what was really
// stored.
class SharedListImportTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override {
        // The backend comes first because the wrapper is built over its collections. The source
        // has to be running before its port can be put in the URL given to the backend.
        _backend = std::make_unique<test_support::CatalogBackend>(GetParam());
        _collections = std::make_unique<NoticesHeard>(_backend->collections(), _notices);
        _source = std::make_unique<FakeHttpServer>(sharedListSourceAnswer);
        _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(_source->port()));
    }
    void TearDown() override {
        // The wrapper refers to the backend's collections, so it has to go before the backend.
        // Leaving this to the destructor would reverse that, since members are destroyed in the
        // opposite order of their declaration and _backend is declared after _collections.
        _source.reset();
        _collections.reset();
        _backend.reset();
    }

    // The service is handed plain pointers into the fixture, so it must not be used after
    // TearDown(). Its collections are the recording wrapper and not the backend's own, otherwise
    // _notices would stay empty whatever the import did.
    CollectionImportService service() {
        CollectionImportService::Services s;
        s.catalogue = &_backend->catalogue();
        s.collections = _collections.get();
        return CollectionImportService(s);
    }
    // Counts requests that carry a "bibkeys=" query, since the start of the test. Other requests
    // to the same server are left out, so tests can compare the number with the books they expect
    // to be looked up.
    int lookups() const {
        int n = 0;
        for (const FakeRequest& r : _source->requests()) {
            if (r.target.contains(QLatin1String("bibkeys="))) ++n;
        }
        return n;
    }
    QList<CollectionBook> booksOf(const Collection& c) { return test_support::waitFor(_backend->collections().getCollectionBooks(c.id())); }
    Book bookWithIsbn(const QString& isbn) {
        const std::optional<Book> b = test_support::waitFor(_backend->catalogue().findBookByIsbn(isbn));
        // A missing book throws, which GoogleTest reports as a failure naming the ISBN. Callers
        // can then use the result without checking it.
        if (!b) throw std::runtime_error("no book " + isbn.toStdString());
        return *b;
    }

    struct Notice {
        QString collectionId;
        QStringList isbns;
        QString name;
    };
    // Over the real collections: hears the wish-list notices instead of passing them on.
    class NoticesHeard final : public test_support::ForwardingCollections {
    public:
        NoticesHeard(CollectionsBackend& real, QList<Notice>& heard) : ForwardingCollections(real), _heard(heard) {}
        // Records the notice and finishes at once. The parameters are taken by value because a
        // coroutine's references could outlive what they refer to.
        QCoro::Task<> notifyWishlistImport(QString id, QStringList isbns, QString name) override {
            _heard.append({id, isbns, name});
            co_return;
        }

    private:
        // Refers to the fixture's own list, which is still there after TearDown() has destroyed
        // this wrapper.
        QList<Notice>& _heard;
    };
    std::unique_ptr<NoticesHeard> _collections;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<FakeHttpServer> _source;
    QList<Notice> _notices;
};

using NativeSharedListImportTest = SharedListImportTest;
// The alias gives the same fixture a second suite name, so tests declared under it run in Native
// mode alone, while those under SharedListImportTest run once for each mode below. A new test
// picks its modes by the suite name it is declared with.
INSTANTIATE_TEST_SUITE_P(Native, NativeSharedListImportTest, ::testing::Values(CatalogMode::Native));
INSTANTIATE_TEST_SUITE_P(Modes, SharedListImportTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

// Checks that stopping an import is not an error: the collection and the books made so far stay,
// and the counts describe just those.
TEST_P(NativeSharedListImportTest, AThirtyBookListStoppedAtBookTenKeepsItsFirstTen) {
    CollectionImportService import = service();
    const CuratedList list = CollectionImportService::parseSharedList(thirtyBookList(30));
    QList<std::pair<int, int>> progress;
    CollectionImportService::ImportOptions options;
    options.onProgress = [&progress](int done, int total) { progress.append({done, total}); };
    // The stop depends on the last progress report, so it takes effect once book 10 has been
    // reported as done. Both callbacks refer to the local progress list, which outlives them
    // because waitFor() returns only when the import has ended.
    options.isCancelled = [&progress] { return !progress.isEmpty() && progress.last().first >= 10; };
    const CollectionImportResult r =
        test_support::waitFor(import.importList(QStringLiteral("fr"), list, QStringLiteral("to_read"), true, std::move(options)));

    EXPECT_EQ(r.imported, 10);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(r.error, std::nullopt);
    ASSERT_TRUE(r.collection.has_value());
    EXPECT_EQ(r.collection->name(), QStringLiteral("Thirty"));
    // Eleven reports for ten books: (0, 30) before the first book, then one after each book up to
    // (10, 30). The total stays that of the whole list although the import stops early.
    ASSERT_EQ(progress.size(), 11);
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(progress[i], std::make_pair(i, 30));
    EXPECT_EQ(lookups(), 10);
    const QList<CollectionBook> books = booksOf(*r.collection);
    EXPECT_EQ(books.size(), 10);
    // The stop comes between books: nothing of the eleventh was made.
    EXPECT_FALSE(test_support::waitFor(_backend->catalogue().findBookByIsbn(listIsbnOf(11))).has_value());
    // The title from the note, the author from the lookup, owned books to read.
    const Book first = bookWithIsbn(listIsbnOf(1));
    EXPECT_EQ(first.title(), QStringLiteral("Book 1"));
    EXPECT_EQ(first.author(), QStringLiteral("Looked Up 1"));
    EXPECT_EQ(first.publisher(), QStringLiteral("Source House"));
    EXPECT_EQ(first.publicationYear(), 1999);
    // The source answers 100 plus the book's number, so 101 shows that the page count came from
    // the lookup of this very book.
    EXPECT_EQ(first.pageCount(), 101);
    EXPECT_EQ(first.readingStatus(), QStringLiteral("to_read"));
    EXPECT_TRUE(first.owned());
    // Its origin ties it to the list.
    for (const Collection& c : test_support::waitFor(_backend->collections().getCollections())) {
        if (c.id() == r.collection->id()) {
            EXPECT_EQ(c.curatedListId(), QStringLiteral("thirty"));
        }
    }
    // These books came in as owned and to be read, so there is nothing to announce. The next test
    // imports with "wanting" and not owned, and does expect a notice.
    EXPECT_TRUE(_notices.isEmpty());
}

TEST_P(NativeSharedListImportTest, TheListsOwnDataAndTheLookupsInTheirOrder) {
    CollectionImportService import = service();
    // Six entries, of which the first, second and last can be imported. All six placeholders are
    // filled in one call, and the fifth ISBN gets a hyphen after its third digit, as in
    // 979-1000000053, besides the blanks around it.
    const QString text = QStringLiteral(
        "id: mixed\n"
        "title: {en: Mixed, fr: Mélangés}\n"
        "description: {fr: Une liste}\n"
        "books:\n"
        // The list's publisher and date go before the lookup's, the lookup's author before the list's.
        "  - isbn: '%1'\n"
        "    title: Own title\n"
        "    publisher: Own House\n"
        "    published_date: '2011-05-02'\n"
        "    authors: [List Author]\n"
        // Self-sufficient: nothing looked up, the list's author kept.
        "  - isbn: '%2'\n"
        "    note: Whole - Someone\n"
        "    publisher: P\n"
        "    published_date: '2001'\n"
        "    description: D\n"
        "    cover_url: https://covers.example/whole.jpg\n"
        "    authors: [Only, Here]\n"
        // Hostile ISBNs: never looked up, never made.
        "  - isbn: '../../api/books?x=1'\n"
        "  - isbn: '%3/../%4'\n"
        "  - isbn: '12345'\n"
        // Hyphens and blanks are cleaned off; the fr edition is chosen for a list read in fr.
        "  - isbn: '978-0-00-000000-2'\n"
        "    alt_editions: {fr: ' %5 ', de: '%6'}\n")
                             .arg(listIsbnOf(1), listIsbnOf(2), listIsbnOf(3), listIsbnOf(4), listIsbnOf(5).insert(3, QLatin1Char('-')), listIsbnOf(6));
    const CollectionImportResult r =
        test_support::waitFor(import.importFromYaml(text, QStringLiteral("fr"), QStringLiteral("wanting"), false, {}));
    EXPECT_EQ(r.error, std::nullopt);
    // The three unusable ISBNs are counted as skipped and do not stop the import: the entry after
    // them still comes in.
    EXPECT_EQ(r.imported, 3);
    EXPECT_EQ(r.skipped, 3);
    ASSERT_TRUE(r.collection.has_value());
    EXPECT_EQ(r.collection->name(), QStringLiteral("Mélangés"));
    EXPECT_EQ(r.collection->description(), QStringLiteral("Une liste"));

    for (const FakeRequest& req : _source->requests()) {
        EXPECT_FALSE(req.target.contains(QLatin1String(".."))) << req.target.toStdString();
        EXPECT_FALSE(req.target.contains(listIsbnOf(2))) << "a self-sufficient book is not looked up";
    }
    // The first book is looked up because its entry lacks a description and a cover, the last
    // because it has nothing but ISBNs. A lookup for '12345' would make this 3, which the loop
    // above would not notice.
    EXPECT_EQ(lookups(), 2);

    const Book own = bookWithIsbn(listIsbnOf(1));
    EXPECT_EQ(own.title(), QStringLiteral("Own title"));
    EXPECT_EQ(own.author(), QStringLiteral("Looked Up 1"));
    EXPECT_EQ(own.publisher(), QStringLiteral("Own House"));
    // The year is taken from the list's full date 2011-05-02. The lookup's 1999 would show here if
    // the order of precedence were reversed.
    EXPECT_EQ(own.publicationYear(), 2011);
    EXPECT_EQ(own.readingStatus(), QStringLiteral("wanting"));
    EXPECT_FALSE(own.owned());
    const Book whole = bookWithIsbn(listIsbnOf(2));
    EXPECT_EQ(whole.title(), QStringLiteral("Whole"));
    // The two names of the authors list are joined with a comma, and they win over the "Someone"
    // in the note. The title still comes from the note, as the entry has no title of its own.
    EXPECT_EQ(whole.author(), QStringLiteral("Only, Here"));
    EXPECT_EQ(whole.coverUrl(), QStringLiteral("https://covers.example/whole.jpg"));
    const Book edition = bookWithIsbn(listIsbnOf(5));
    EXPECT_EQ(edition.isbn(), listIsbnOf(5));
    // The entry has no title or note, so the source's title is used. The number 5 shows that the
    // lookup asked for the fr edition and not for the entry's main ISBN, which the source does not
    // know.
    EXPECT_EQ(edition.title(), QStringLiteral("Source title 5"));
    EXPECT_EQ(booksOf(*r.collection).size(), 3);

    // Books put on the wishlist are announced once, by their clean ISBNs.
    ASSERT_EQ(_notices.size(), 1);
    EXPECT_EQ(_notices[0].collectionId, r.collection->id());
    // The ISBNs come in the order of the list, without the skipped entries, and the last one is
    // that of the chosen edition.
    EXPECT_EQ(_notices[0].isbns, (QStringList{listIsbnOf(1), listIsbnOf(2), listIsbnOf(5)}));
    EXPECT_EQ(_notices[0].name, QStringLiteral("Mélangés"));
}

TEST_P(NativeSharedListImportTest, NameCollisionsAndListsThatCannotBeImported) {
    const QString format = QStringLiteral("{title} ({contributor})");
    struct NameCase {
        std::optional<QString> contributor;
        QStringList existing;
        const char* title;
        std::optional<QString> format;
        const char* name;
    };
    // The contributor is added only when the title is taken, and a contributor and a format are
    // both there. In the first case "  classics " counts as the same name as "Classics", so blanks
    // at the ends and letter case do not matter, and "  Ada  " is trimmed before it goes into the
    // format. With no contributor or no format the title stays as it is, even though it collides.
    const NameCase names[] = {
        {QStringLiteral("  Ada  "), {QStringLiteral("  classics ")}, "Classics", format, "Classics (Ada)"},
        {std::nullopt, {QStringLiteral("Classics")}, "Classics", format, "Classics"},
        {QStringLiteral("Ada"), {QStringLiteral("Other")}, "Classics", format, "Classics"},
        {QStringLiteral("Ada"), {QStringLiteral("Classics")}, "Classics", std::nullopt, "Classics"},
    };
    for (const NameCase& c : names) {
        EXPECT_EQ(CollectionImportService::resolveImportedCollectionName(c.contributor, c.existing, QString::fromUtf8(c.title), c.format),
                  QString::fromUtf8(c.name));
    }
    // Characters that cannot belong to an ISBN are dropped, a small x becomes X, and what remains
    // must have a fitting length: "../9782070360024" still yields thirteen digits, while the
    // fourteen of "12345678901234" are refused. This is why two whole ISBNs joined by "/../", as
    // in the test above, count as unusable: they leave 26 digits.
    const std::pair<const char*, std::optional<QString>> isbns[] = {
        {"978-2-07-036002-4", QStringLiteral("9782070360024")}, {" 207036002x ", QStringLiteral("207036002X")},
        {"../9782070360024", QStringLiteral("9782070360024")},  {"../../etc/passwd", std::nullopt},
        {"", std::nullopt},                                     {"12345678901234", std::nullopt}};
    for (const auto& [in, out] : isbns) EXPECT_EQ(CollectionImportService::cleanListIsbn(QString::fromUtf8(in)), out) << in;

    CollectionImportService import = service();
    // Taken before the two failing imports, so that the count at the end shows neither left an
    // empty collection behind.
    const int before = int(test_support::waitFor(_backend->collections().getCollections()).size());
    // A number where text belongs: the reader's message, nothing made.
    const CollectionImportResult unread = test_support::waitFor(import.importFromYaml(QStringLiteral("title: x\nbooks:\n  - isbn: 9782070360024\n"),
                                                                        QStringLiteral("en"), QStringLiteral("wanting"), false, {}));
    // The two failures reach the caller differently: a list that cannot be read comes back as a
    // result with an error, while the missing title below is thrown out of the awaited call. A
    // caller has to handle both.
    ASSERT_TRUE(unread.error.has_value());
    EXPECT_TRUE(unread.error->contains(QStringLiteral("\"isbn\" must be a text"))) << unread.error->toStdString();
    EXPECT_FALSE(unread.collection.has_value());
    // A title that is not a text or a map: no title entry, the import fails before anything is made.
    EXPECT_ANY_THROW(test_support::waitFor(import.importFromYaml(QStringLiteral("title: 12\nbooks: ['%1']\n").arg(listIsbnOf(1)), QStringLiteral("en"),
                                                   QStringLiteral("wanting"), false, {})));
    EXPECT_EQ(int(test_support::waitFor(_backend->collections().getCollections()).size()), before);
    // The list with the bad title holds an ISBN the source knows, so a count of zero shows that
    // the import gave up before its first lookup.
    EXPECT_EQ(lookups(), 0);
}

// Imports the same list twice into a library that already holds its first book, asking for
// "wanting" and not owned. The held book must join the collection without taking on that status.
TEST_P(SharedListImportTest, AnIsbnTheLibraryHoldsBringsInItsOwnBook) {
    BookChanges dune;
    dune.title = QStringLiteral("Dune");
    dune.isbn = std::optional<QString>(listIsbnOf(1));
    dune.readingStatus = std::optional<QString>(QStringLiteral("reading"));
    const Book held = test_support::waitFor(_backend->catalogue().createBook(dune));
    ASSERT_TRUE(held.id().has_value());
    // The core makes no second book of an edition.
    EXPECT_ANY_THROW(test_support::waitFor(_backend->catalogue().createBook(dune)));

    CollectionImportService import = service();
    // The held ISBN is written with a hyphen, so the match has to be made on the cleaned form. The
    // second entry is a bare ISBN instead of a map, which a list may also use.
    const QString text = QStringLiteral("id: held\ntitle: Held\nbooks:\n  - isbn: '%1'\n    note: Dune - F. H.\n  - '%2'\n")
                             .arg(listIsbnOf(1).insert(3, QLatin1Char('-')), listIsbnOf(2));
    QStringList firstIds;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const CollectionImportResult r =
            test_support::waitFor(import.importFromYaml(text, QStringLiteral("en"), QStringLiteral("wanting"), false, {}));
        EXPECT_EQ(r.error, std::nullopt);
        // A book found in the library counts as imported just like one that was made, so both
        // rounds report 2 and 0.
        EXPECT_EQ(r.imported, 2);
        EXPECT_EQ(r.skipped, 0);
        ASSERT_TRUE(r.collection.has_value());
        QStringList ids;
        for (const CollectionBook& b : booksOf(*r.collection)) ids << b.bookId();
        // Sorted because the two rounds are compared as sets, whatever order the collection
        // returns its books in.
        ids.sort();
        EXPECT_TRUE(ids.contains(*held.id()));
        // The second import finds both books in the library: nothing is doubled.
        if (round == 0) firstIds = ids;
        EXPECT_EQ(ids, firstIds);
        EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBooks()).size(), 2);
    }
    // The library's own book stays as it was: owned, being read, under its own title.
    const Book after = bookWithIsbn(listIsbnOf(1));
    EXPECT_EQ(after.id(), held.id());
    EXPECT_TRUE(after.owned());
    EXPECT_EQ(after.readingStatus(), QStringLiteral("reading"));
    EXPECT_EQ(after.title(), QStringLiteral("Dune"));
    EXPECT_FALSE(bookWithIsbn(listIsbnOf(2)).owned());
}

TEST_P(SharedListImportTest, ABookWithoutIsbnTravelsByItsTitleAndAuthor) {
    CatalogueBackend& catalogue = _backend->catalogue();
    BookChanges carnets;
    // The title itself contains " - ", the mark that separates title and author in a note. A split
    // at that mark would leave "Carnets" as the title, so the name checks that export and import
    // together keep it whole.
    carnets.title = QStringLiteral("Carnets - tome 1");
    carnets.author = std::optional<QString>(QStringLiteral("Ada Lovelace"));
    const Book unnumbered = test_support::waitFor(catalogue.createBook(carnets));
    BookChanges emma;
    emma.title = QStringLiteral("Emma");
    emma.isbn = std::optional<QString>(listIsbnOf(3));
    const Book numbered = test_support::waitFor(catalogue.createBook(emma));
    const Collection shelf = test_support::waitFor(_backend->collections().createCollection(QStringLiteral("Mixed shelf"), std::nullopt));
    test_support::waitFor(_backend->collections().addBookToCollection(shelf.id(), *unnumbered.id()));
    test_support::waitFor(_backend->collections().addBookToCollection(shelf.id(), *numbered.id()));
    // The text comes from the real exporter, so this covers the round trip: what the export writes
    // for a book without an ISBN must be enough for the import to recognise or rebuild it.
    const QString text = CollectionExportService::exportToYaml(shelf, booksOf(shelf), {QStringLiteral("en")}, QStringLiteral("Ada"));
    EXPECT_EQ(CollectionImportService::getPreview(text).bookCount, 2);

    // In the library it came from, the list's books are the library's own.
    CollectionImportService import = service();
    const CollectionImportResult home =
        test_support::waitFor(import.importFromYaml(text, QStringLiteral("en"), QStringLiteral("to_read"), true, {}));
    EXPECT_EQ(home.imported, 2);
    EXPECT_EQ(home.skipped, 0);
    ASSERT_TRUE(home.collection.has_value());
    // Still two books: the one without an ISBN was recognised too, although no number identifies
    // it.
    EXPECT_EQ(test_support::waitFor(catalogue.getBooks()).size(), 2);
    QStringList homeIds;
    for (const CollectionBook& b : booksOf(*home.collection)) homeIds << b.bookId();
    EXPECT_TRUE(homeIds.contains(*unnumbered.id()));

    // Elsewhere, the book without an ISBN is made from the list alone, its title whole.
    test_support::waitFor(catalogue.deleteBook(*unnumbered.id()));
    // The import above may have made lookups of its own, so the next one is measured as a
    // difference.
    const int lookupsBefore = lookups();
    const CollectionImportResult elsewhere =
        test_support::waitFor(import.importFromYaml(text, QStringLiteral("en"), QStringLiteral("wanting"), false, {}));
    EXPECT_EQ(elsewhere.imported, 2);
    EXPECT_EQ(elsewhere.skipped, 0);
    // The one lookup belongs to "Emma", which the library still holds: being in the library does
    // not spare a book its lookup.
    EXPECT_EQ(lookups() - lookupsBefore, 1) << "only the book with an ISBN is looked up";
    std::optional<Book> made;
    for (const Book& b : test_support::waitFor(catalogue.getBooks())) {
        // The library holds just two books by now, as checked at the end, so the one that is not
        // "Emma" must be the one the import made.
        if (b.id() != numbered.id()) made = b;
    }
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->title(), QStringLiteral("Carnets - tome 1"));
    EXPECT_EQ(made->author(), QStringLiteral("Ada Lovelace"));
    // Accepts a missing ISBN as well as an empty one, so either way of saying "none" passes.
    EXPECT_FALSE(made->isbn().has_value() && !made->isbn()->isEmpty());
    EXPECT_EQ(made->readingStatus(), QStringLiteral("wanting"));
    EXPECT_EQ(test_support::waitFor(catalogue.getBooks()).size(), 2);
}

TEST_P(SharedListImportTest, TheLookupsAskTheSourcesOfNoLanguage) {
    // The French national catalogue is asked only for French readers.
    FakeHttpServer others([](const FakeRequest&) { return FakeReply{200, "{}"}; });
    QJsonObject urls;
    // These sources all point at one loopback server that knows no book but records what it is
    // asked, so a request to any of them can be counted and stays on this machine.
    for (const char* name : {"inventaire", "openlibrary_covers", "bnf", "google_books"}) {
        urls.insert(QLatin1String(name), QStringLiteral("http://127.0.0.1:%1").arg(others.port()));
    }
    urls.insert(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(_source->port()));
    _backend->setSourceUrls(urls);
    CollectionImportService import = service();
    const CollectionImportResult r = test_support::waitFor(
        import.importFromYaml(thirtyBookList(2), QStringLiteral("fr"), QStringLiteral("to_read"), true, {}));
    EXPECT_EQ(r.imported, 2);
    EXPECT_EQ(lookups(), 2);
    // The list is read in "fr", which chooses its texts and editions but must not pass for the
    // reader's language in the lookups. If it did, a request with this path would show up here.
    EXPECT_EQ(others.count(QStringLiteral("/api/SRU")), 0);
    EXPECT_EQ(bookWithIsbn(listIsbnOf(2)).author(), QStringLiteral("Looked Up 2"));
}

TEST_P(SharedListImportTest, ACollectionKeepsTheOriginItWasMadeWith) {
    const std::optional<QString> description = QStringLiteral("From a list");
    const QString name = QStringLiteral("Imported");
    const QString source = QStringLiteral("curated:mes-romans");
    const Collection made = test_support::waitFor(_backend->collections().createCollectionWithSource(name, description, source));
    EXPECT_EQ(made.source(), source);
    // The list's id is the part of the source after "curated:", so "curated:mes-romans" gives
    // "mes-romans".
    EXPECT_EQ(made.curatedListId(), QStringLiteral("mes-romans"));
    // Without this flag the loop would pass even if the new collection were absent from the
    // listing, since its checks would not run at all.
    bool listed = false;
    for (const Collection& c : test_support::waitFor(_backend->collections().getCollections())) {
        if (c.id() != made.id()) continue;
        listed = true;
        EXPECT_EQ(c.source(), source);
        EXPECT_EQ(c.description(), description);
    }
    EXPECT_TRUE(listed);
}

}  // namespace
