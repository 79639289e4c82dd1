// The collections backend, and the catalogue's shelves, ordering and author index, against the
// real core in both modes (in this process, and the standalone server over HTTP), and what HTTP
// mode answers for the operations that only the core in this process can run.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVariant>

#include "api_family_test_support.h"
#include "backends/backend_error.h"
#include "backends/backends.h"
#include "services/ffi_service.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/cover_search_result.h"
#include "models/recommendation.h"
#include "models/tag.h"
#include "platform/http_types.h"
#include "services/api_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/test_core.h"
#include "support/loopback_hosts.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

using api_test::noToken;

// Each case in this suite runs once per catalogue mode with the same body and the same
// expectations, so a difference between the two modes shows up as a failure in one of them only.
// SetUp builds a new CatalogBackend from the test's parameter, the accessors hand out references
// into it, and TearDown destroys it. The cases rely on that fresh start: several assert exact
// totals, such as one collection or two shelves, which leftovers from another case would upset.
class CollectionsBackendTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override { _backend = std::make_unique<CatalogBackend>(GetParam()); }
    void TearDown() override { _backend.reset(); }

    // This reference and the two below point into _backend, so they may be used only between SetUp
    // and TearDown.
    ApiService& api() { return _backend->api(); }
    CatalogueBackend& catalogue() { return _backend->catalogue(); }
    CollectionsBackend& collections() { return _backend->collections(); }

    // Returns the new book's id, or an empty string when the created book carries none. Nothing is
    // asserted here, so a missing id only shows in the caller's later checks. Without an author
    // argument the field stays unset, which differs from sending an author with no usable name;
    // the author index test uses both.
    QString createBook(const QString& title, const std::optional<QString>& author = std::nullopt) {
        BookChanges data;
        data.title = title;
        if (author) data.author = author;
        data.owned = false;
        return test_support::waitFor(catalogue().createBook(data)).id().value_or(QString());
    }

    // Declared before _backend, so it exists before SetUp builds the backend and, members being
    // destroyed in reverse order, would also outlive it if TearDown had not reset it.
    test_support::LogCapture _log;
    std::unique_ptr<CatalogBackend> _backend;
};

// GoogleTest pairs these values with the suite's tests when it initialises, not at this point in
// the source, so the TEST_P cases further down, including the one in the last namespace block, run
// in both modes too.
INSTANTIATE_TEST_SUITE_P(BothModes, CollectionsBackendTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

TEST_P(CollectionsBackendTest, ShelvesAreCreatedRenamedNestedAndDeleted) {
    const Tag root = test_support::waitFor(catalogue().createTag(QStringLiteral("Fiction"), std::nullopt));
    EXPECT_EQ(root.name(), QStringLiteral("Fiction"));
    EXPECT_FALSE(root.parentId().has_value());
    // Fatal, because the root's id is the parent of the next shelf and the value compared at the
    // end.
    ASSERT_TRUE(root.isPersisted());

    const Tag child = test_support::waitFor(catalogue().createTag(QStringLiteral("SF"), root.id()));
    EXPECT_EQ(child.parentId(), root.id());
    // The update takes the parent along with the name, so the rename passes the root's id again to
    // keep the shelf where it is.
    const Tag renamed = test_support::waitFor(catalogue().updateTag(child.id(), QStringLiteral("Science fiction"), root.id()));
    EXPECT_EQ(renamed.name(), QStringLiteral("Science fiction"));

    QStringList names;
    for (const Tag& t : test_support::waitFor(catalogue().getTags())) names.append(t.name());
    // List comparison depends on order, and the order of getTags is not under test here, so the
    // names are sorted first.
    names.sort();
    EXPECT_EQ(names, QStringList({QStringLiteral("Fiction"), QStringLiteral("Science fiction")}));

    test_support::waitFor(catalogue().deleteTag(renamed.id()));
    const QList<Tag> left = test_support::waitFor(catalogue().getTags());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().id(), root.id());
}

TEST_P(CollectionsBackendTest, CollectionsAreCreatedFilledListedAndDeleted) {
    const QString bookId = createBook(QStringLiteral("Kept"));
    const Collection made = test_support::waitFor(
        collections().createCollection(QStringLiteral("Holidays"), QStringLiteral("to read in summer")));
    EXPECT_EQ(made.name(), QStringLiteral("Holidays"));
    EXPECT_EQ(made.description(), QStringLiteral("to read in summer"));

    test_support::waitFor(collections().addBookToCollection(made.id(), bookId));
    // The Collection returned on creation is a snapshot, so the count is read from a newly fetched
    // list.
    QList<Collection> all = test_support::waitFor(collections().getCollections());
    // Fatal, because first() must not be called on an empty list.
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().totalBooks(), 1);

    const QList<CollectionBook> members = test_support::waitFor(collections().getCollectionBooks(made.id()));
    ASSERT_EQ(members.size(), 1);
    EXPECT_EQ(members.first().bookId(), bookId);
    const QList<Collection> ofBook = test_support::waitFor(collections().getBookCollections(bookId));
    ASSERT_EQ(ofBook.size(), 1);
    EXPECT_EQ(ofBook.first().id(), made.id());
    const std::optional<int32_t> volume = 3;
    test_support::waitFor(collections().setBookVolumeNumber(made.id(), bookId, volume));
    EXPECT_EQ(test_support::waitFor(collections().getCollectionBooks(made.id())).first().volumeNumber(), 3);
    test_support::waitFor(collections().renameCollection(made.id(), QStringLiteral("Summer")));
    EXPECT_EQ(test_support::waitFor(collections().getCollections()).first().name(), QStringLiteral("Summer"));
    test_support::waitFor(collections().removeBookFromCollection(made.id(), bookId));
    EXPECT_TRUE(test_support::waitFor(collections().getCollectionBooks(made.id())).isEmpty());
    // The book has just been taken out of the collection and the member list was seen empty, so
    // the count of 1 in the deletion preview can only come from this assignment of the book to a
    // list of collection ids.
    const QStringList ids{made.id()};
    test_support::waitFor(collections().updateBookCollections(bookId, ids));
    EXPECT_EQ(test_support::waitFor(collections().getDeletionPreview(made.id())).bookCount, 1);

    // A favourite, and no longer one.
    EXPECT_TRUE(test_support::waitFor(collections().toggleFavoriteBook(bookId)));
    // The toggle returns the new state: true after the first call, when the id is listed, and
    // false after the second, when the list is empty again.
    EXPECT_EQ(test_support::waitFor(collections().getFavoriteBookIds()), QStringList{bookId});
    EXPECT_FALSE(test_support::waitFor(collections().toggleFavoriteBook(bookId)));
    EXPECT_TRUE(test_support::waitFor(collections().getFavoriteBookIds()).isEmpty());

    test_support::waitFor(collections().deleteCollection(made.id()));
    // Looks for the deleted id instead of expecting an empty list, so other collections may exist
    // at this point.
    for (const Collection& c : test_support::waitFor(collections().getCollections())) EXPECT_NE(c.id(), made.id());
    // Deleting a collection must leave its member books in the catalogue.
    EXPECT_EQ(test_support::waitFor(catalogue().getBook(bookId)).title(), QStringLiteral("Kept"));
}

TEST_P(CollectionsBackendTest, ABookListFileFillsTheCollection) {
    createBook(QStringLiteral("Kept"), QStringLiteral("Ann Author"));
    const Collection made = test_support::waitFor(collections().createCollection(QStringLiteral("Imported"), std::nullopt));
    // Three data rows follow the header. "Kept" names a book that already exists and still counts
    // as imported, "New one" has no author and is accepted, and the row with an author but no
    // title is skipped. That gives 2 imported, 1 skipped and a collection of 2 books.
    const QByteArray csv = "title,author\nKept,Ann Author\nNew one,\n,nobody\n";
    const CollectionImportOutcome r =
        test_support::waitFor(collections().importBooks(made.id(), csv, QStringLiteral("list.csv"), true));
    EXPECT_EQ(r.imported, 2);
    EXPECT_EQ(r.skipped, 1);
    const QList<Collection> all = test_support::waitFor(collections().getCollections());
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().totalBooks(), 2);
}

TEST_P(CollectionsBackendTest, BooksAreReorderedAndTheirAuthorsIndexed) {
    // The author strings cover both separators, comma and semicolon, and both orders of the same
    // two names. Book D holds only separators and spaces and book E has no author, so neither may
    // add an entry.
    const QString a = createBook(QStringLiteral("A"), QStringLiteral("Ann Lee, Bob Ray"));
    const QString b = createBook(QStringLiteral("B"), QStringLiteral("Bob Ray;Ann Lee"));
    const QString c = createBook(QStringLiteral("C"), QStringLiteral("ann lee"));
    createBook(QStringLiteral("D"), QStringLiteral(" , ;"));
    createBook(QStringLiteral("E"));

    const QStringList authors = test_support::waitFor(catalogue().getAllAuthors());
    // Exact repeats collapse while spellings that differ in case stay apart: A and B give "Ann
    // Lee" and "Bob Ray", C adds "ann lee", hence 3.
    ASSERT_EQ(authors.size(), 3) << authors.join(QLatin1Char('|')).toStdString();
    // The two spellings must come before "Bob Ray", but which of them is first is left open, so
    // the check looks at the first two entries as a pair.
    EXPECT_EQ(authors.mid(0, 2).contains(QStringLiteral("Ann Lee")) && authors.mid(0, 2).contains(QStringLiteral("ann lee")),
              true);
    EXPECT_EQ(authors.last(), QStringLiteral("Bob Ray"));

    // C, A, B is neither the order of creation nor that of the titles, so neither can pass for the
    // requested order by chance.
    const QStringList order{c, a, b};
    test_support::waitFor(catalogue().reorderBooks(order));
    QStringList titles;
    for (const Book& book : test_support::waitFor(catalogue().getBooks())) titles.append(book.title());
    // D and E were left out of the reorder call; the check only requires that the three listed
    // books come first.
    EXPECT_EQ(titles.mid(0, 3), QStringList({QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
}

// --- Native mode only ------------------------------------------------------------------------

using NativeCollectionsTest = CollectionsBackendTest;
// The alias shares the fixture class, but GoogleTest registers suites by the name written in the
// macro. Cases under NativeCollectionsTest therefore get only this instantiation and do not run in
// HTTP mode.
INSTANTIATE_TEST_SUITE_P(Native, NativeCollectionsTest, ::testing::Values(CatalogMode::Native));

TEST_P(NativeCollectionsTest, CoversAndMetadataComeFromTheCoresSources) {
    // Answers just the one ISBN query and gives 404 to everything else. Matching by prefix leaves
    // the remaining query parameters free.
    FakeHttpServer openLibrary([](const FakeRequest& r) {
        if (!r.target.startsWith(QLatin1String("/api/books?bibkeys=ISBN:9782070408504"))) return FakeReply{404, "{}"};
        return FakeReply{200, R"({"ISBN:9782070408504":{"title":"L'Etranger","authors":[{"name":"Albert Camus"}],
                                  "cover":{"large":"http://covers.test/etranger-L.jpg"}}})"};
    });
    _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(openLibrary.port()));

    const auto metadata =
        test_support::waitFor(catalogue().lookupBookMetadata(QStringLiteral("9782070408504"), QStringLiteral("fr")));
    // Fatal, because the optional is dereferenced in the next lines.
    ASSERT_TRUE(metadata.has_value());
    EXPECT_EQ(metadata->title, QStringLiteral("L'Etranger"));
    EXPECT_EQ(metadata->author, QStringLiteral("Albert Camus"));

    const CoverSearchResult covers = test_support::waitFor(catalogue().searchAllCoversForBook(QStringLiteral("9782070408504")));
    QStringList urls;
    for (const CoverCandidate& c : covers.candidates()) urls.append(c.coverUrl());
    // Tests for membership, not equality, so further candidates are allowed; the URLs are printed
    // on failure.
    EXPECT_TRUE(urls.contains(QStringLiteral("http://covers.test/etranger-L.jpg"))) << urls.join(QLatin1Char(' ')).toStdString();
    // One cover is enough for the verdict "found", even though the same result also lists sources
    // that could not be reached.
    EXPECT_EQ(covers.verdict(), CoverSearchVerdict::found);
    EXPECT_FALSE(covers.unavailableSources().isEmpty());

    // Nothing reachable at all: no images, and the verdict says why.
    _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    const CoverSearchResult none =
        test_support::waitFor(catalogue().searchAllCoversByTitle(QStringLiteral("L'Etranger"), QStringLiteral("Camus"), false));
    EXPECT_TRUE(none.candidates().isEmpty());
    // The verdict is "incomplete" because a source was configured but could not be asked. With no
    // source to ask, as in the HTTP mode test below, it is "noSource".
    EXPECT_EQ(none.verdict(), CoverSearchVerdict::incomplete);
    // The same ISBN was found earlier in this test, so an empty answer also shows that the first
    // result is not reused. An unreachable source gives an empty optional here, not an exception.
    EXPECT_FALSE(test_support::waitFor(catalogue().lookupBookMetadata(QStringLiteral("9782070408504"), QStringLiteral("fr"))).has_value());
}

// --- HTTP mode only --------------------------------------------------------------------------

class HttpModeCollectionsTest : public ::testing::Test {
protected:
    void SetUp() override { CatalogBackend::isolateProcessState(_dir); }
    // The port settings are static, so they outlast the test; this sets them for whatever runs
    // next in the process.
    void TearDown() override { ApiService::setPortSettings(test_support::ownLocalPorts()); }

    QTemporaryDir _dir;
    test_support::LogCapture _log;
};

TEST_F(HttpModeCollectionsTest, CoreOnlyOperationsAnswerNeutrallyWithoutARequest) {
    // Replies with success to any request, so a stray call would not fail by itself; it is the
    // recorded request list that reveals it.
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{200, "{}"}; });
    ApiService api(noToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
    CatalogueBackend& catalogue = backends->catalogue();

    // Written as try and catch instead of EXPECT_THROW because the kind and the message are
    // checked too. ADD_FAILURE covers the path where nothing is thrown.
    try {
        test_support::waitFor(catalogue.removeSubject(QStringLiteral("Sci-Fi")));
        ADD_FAILURE() << "removeSubject ran in HTTP mode";
    } catch (const BackendError& e) {
        EXPECT_EQ(e.kind(), BackendError::Kind::Unsupported);
        EXPECT_STREQ(e.what(), "removeSubject is only available over FFI");
    }
    const CoverSearchResult byIsbn = test_support::waitFor(catalogue.searchAllCoversForBook(QStringLiteral("9782070408504")));
    EXPECT_TRUE(byIsbn.candidates().isEmpty() && byIsbn.sources().isEmpty());
    const CoverSearchResult byTitle =
        test_support::waitFor(catalogue.searchAllCoversByTitle(QStringLiteral("Dune"), std::nullopt, true));
    EXPECT_EQ(byTitle.verdict(), CoverSearchVerdict::noSource);
    EXPECT_FALSE(test_support::waitFor(catalogue.lookupBookMetadata(QStringLiteral("9782070408504"), QStringLiteral("en"))).has_value());
    EXPECT_FALSE(test_support::waitFor(backends->collections().seedFavoritesCollection()));
    // Must stay ahead of the recommendations call, which does send a request. Everything above has
    // to be answered without contacting the server.
    EXPECT_TRUE(server.requests().isEmpty());
    // A core server scores suggestions itself now; a reply without them gives none.
    EXPECT_TRUE(test_support::waitFor(catalogue.getBookRecommendations(QStringLiteral("b1"))).isEmpty());
    // Also the counter-check for the empty list above: the server was reachable through this api
    // and does record what it receives.
    ASSERT_EQ(server.requests().size(), 1);
}

TEST_F(HttpModeCollectionsTest, ABookListFileGoesAsOneMultipartPartUnderItsCollectionsPath) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{200, R"({"imported":1,"errors":[]})"}; });
    ApiService api(noToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
    const QByteArray content = "title: My list\nbooks:\n  - isbn: '9782070408504'\n";
    // The id contains a slash on purpose. Unescaped it would add a path segment, so the target
    // expected below has it as c%2F1.
    const CollectionImportOutcome r = test_support::waitFor(
        backends->collections().importBooks(QStringLiteral("c/1"), content, QStringLiteral("list.yaml"), true));
    EXPECT_EQ(r.imported, 1);
    ASSERT_EQ(server.requests().size(), 1);
    const FakeRequest& sent = server.requests().last();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    // The final true of importBooks travels as the owned query parameter, not as part of the path.
    EXPECT_EQ(sent.target, QStringLiteral("/api/collections/c%2F1/books?owned=true"));
    // Only the start is compared, since the boundary value that follows is not fixed by the test.
    EXPECT_TRUE(sent.headers.value("content-type").startsWith("multipart/form-data; boundary="));
}

TEST_F(HttpModeCollectionsTest, ANewRootShelfSendsANullParentAndAFailedReorderIsRefused) {
    // One server plays both parts: the reorder path fails with 500, and any other path gets the
    // created shelf.
    FakeHttpServer server([](const FakeRequest& r) {
        if (r.target.startsWith(QLatin1String("/api/books/reorder"))) return FakeReply{500, R"({"error":"no"})"};
        return FakeReply{201, R"({"tag":{"id":"t1","name":"Root","parent_id":null}})"};
    });
    ApiService api(noToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
    const Tag tag = test_support::waitFor(backends->catalogue().createTag(QStringLiteral("Root"), std::nullopt));
    EXPECT_EQ(tag.id(), QStringLiteral("t1"));
    // The JSON null in parent_id must become an empty optional, not an id with an empty string.
    EXPECT_FALSE(tag.parentId().has_value());
    const QStringList order{QStringLiteral("b1")};
    EXPECT_THROW(test_support::waitFor(backends->catalogue().reorderBooks(order)), BackendError);
    // The reorder was sent after the shelf's creation, so the last recorded request is the refused
    // one.
    EXPECT_EQ(server.requests().last().method, QByteArray("PATCH"));
}

}  // namespace

namespace {

// The first covers of every collection at once: at most four per collection, the stored values
// in the core's order, books without a cover skipped, an empty collection with none.
TEST_P(CollectionsBackendTest, FirstCoversOfEveryCollectionInTheOrderAsked) {
    const Collection seven = test_support::waitFor(collections().createCollection(QStringLiteral("Seven"), std::nullopt));
    const Collection empty = test_support::waitFor(collections().createCollection(QStringLiteral("Empty"), std::nullopt));
    const Collection two = test_support::waitFor(collections().createCollection(QStringLiteral("Two"), std::nullopt));
    QStringList expected;
    // All eight books go into Seven, seven of them with a cover, so the limit of 4 really cuts the
    // list. Books 6 and 7 also go into Two, which stays below the limit.
    for (int i = 0; i < 8; ++i) {
        BookChanges data;
        data.title = QStringLiteral("Book %1").arg(i);
        // The second book has no cover: the first four covers are those of books 0, 2, 3 and 4.
        if (i != 1) data.coverUrl = QStringLiteral("/covers/book-%1.jpg").arg(i);
        const QString id = test_support::waitFor(catalogue().createBook(data)).id().value_or(QString());
        test_support::waitFor(collections().addBookToCollection(seven.id(), id));
        if (i >= 6) test_support::waitFor(collections().addBookToCollection(two.id(), id));
    }
    QStringList sevenOrder;
    // The expected covers are derived from the collection's own member order instead of being
    // written out, so the test ties getFirstCovers to getCollectionBooks. Members whose cover is
    // absent or empty are passed over without using up one of the four places.
    for (const CollectionBook& b : test_support::waitFor(collections().getCollectionBooks(seven.id()))) {
        if (b.coverUrl() && !b.coverUrl()->isEmpty() && sevenOrder.size() < 4) sevenOrder << *b.coverUrl();
    }
    // Differs from the order of creation (Seven, Empty, Two), so the checks by index prove that
    // results follow the ids as asked.
    const QStringList ids{two.id(), seven.id(), empty.id()};
    const QList<CollectionCovers> covers = test_support::waitFor(collections().getFirstCovers(ids, 4));
    ASSERT_EQ(covers.size(), 3);
    EXPECT_EQ(covers[0].collectionId, two.id());
    EXPECT_EQ(covers[0].coverUrls.size(), 2);
    EXPECT_EQ(covers[1].collectionId, seven.id());
    EXPECT_EQ(covers[1].coverUrls, sevenOrder);
    EXPECT_EQ(covers[1].coverUrls.size(), 4);
    EXPECT_FALSE(covers[1].coverUrls.contains(QStringLiteral("/covers/book-1.jpg")));
    EXPECT_EQ(covers[2].collectionId, empty.id());
    EXPECT_TRUE(covers[2].coverUrls.isEmpty());
    // Errors are reported per collection. The empty collection must have no covers and no error
    // either, so that having nothing to show is distinct from failing.
    for (const CollectionCovers& c : covers) EXPECT_FALSE(c.error.has_value()) << c.collectionId.toStdString();
    // Asking for no collections gives an empty list, not the covers of all of them.
    EXPECT_TRUE(test_support::waitFor(collections().getFirstCovers({}, 4)).isEmpty());
}

}  // namespace
