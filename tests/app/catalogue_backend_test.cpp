// The catalogue backend's books, copies, search and lookup: round trips against the real core
// in both modes (the core in this process, and the standalone core server over HTTP), and the
// decisions that need a scripted server (notices, author joining, recovery).

#include <gtest/gtest.h>

#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>

#include "api_family_test_support.h"
#include "backends/backend_error.h"
#include "backends/backends.h"
#include "services/ffi_service.h"
#include "backends/catalogue_backend.h"
#include "backends/http_catalogue_backend.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_library_isbn_status.h"
#include "corewire/records/core_read_record.h"
#include "corewire/records/core_tag.h"
#include "fake_http_server.h"
#include "models/book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/external_search_result.h"
#include "models/tag.h"
#include "platform/http_client.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "support/json_text.h"
#include "utils/local_cover_resolver.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/loopback_hosts.h"
#include "support/test_core.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

using api_test::logged;

using test_support::jsonObject;

using api_test::noToken;

// A token source with a fixed answer, so that a test can look for "Bearer tok" in the request the
// fake server received.
QCoro::Task<std::optional<QString>> someToken() { co_return QStringLiteral("tok"); }

// The JSON passes through the form conversion, which tells three cases apart: a key that is
// absent, a key that is null, and a key with a value. A value of the wrong type throws
// std::invalid_argument here, before a backend is involved.
BookChanges bookFields(const char* json) { return BookChanges::fromFormMap(jsonObject(json)); }

// The library id is left unset on purpose: createCopy then has to find one itself, which is what
// the recovery tests below watch.
CopyChanges copyOf(const QString& bookId) {
    CopyChanges c;
    c.bookId = bookId;
    return c;
}

// Gives each test a freshly started core in the mode named by the parameter. The log capture is a
// member constructed before SetUp runs, so messages from the start of the backend are captured as
// well, and TearDown stops the core while the capture is still alive.
class CatalogueBackendTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override { _backend = std::make_unique<CatalogBackend>(GetParam()); }
    void TearDown() override { _backend.reset(); }

    ApiService& api() { return _backend->api(); }
    CatalogueBackend& catalogue() { return _backend->catalogue(); }

    // Returns the new book's id, or an empty string when the answer carries none. A refused
    // creation throws out of waitFor and ends the test.
    QString create(const char* json) {
        const Book b = test_support::waitFor(catalogue().createBook(bookFields(json)));
        return b.id().value_or(QString());
    }
    QList<Copy> copiesOf(const QString& bookId) { return test_support::waitFor(catalogue().getBookCopies(bookId)); }

    test_support::LogCapture _log;
    std::unique_ptr<CatalogBackend> _backend;
};

INSTANTIATE_TEST_SUITE_P(BothModes, CatalogueBackendTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

TEST_P(CatalogueBackendTest, ABookIsCreatedReadChangedFoundAndDeleted) {
    // The ISBN is stored without hyphens; the search further down asks for the same number with
    // them.
    const QString id = create(R"({"title":"Dune","author":"Frank Herbert","isbn":"9782070408504","owned":true})");
    ASSERT_FALSE(id.isEmpty());

    Book read = test_support::waitFor(catalogue().getBook(id));
    EXPECT_EQ(read.title(), QStringLiteral("Dune"));
    EXPECT_EQ(read.author(), QStringLiteral("Frank Herbert"));

    // A null title keeps the title; a null author clears the author. The answer is the book.
    const Book updated = test_support::waitFor(catalogue().updateBook(id, bookFields(R"({"title":null,"author":null})")));
    EXPECT_EQ(updated.title(), QStringLiteral("Dune"));
    EXPECT_FALSE(updated.author().has_value());
    read = test_support::waitFor(catalogue().getBook(id));
    EXPECT_EQ(read.title(), QStringLiteral("Dune"));
    EXPECT_FALSE(read.author().has_value());
    EXPECT_EQ(read.isbn(), QStringLiteral("9782070408504"));

    // A status change shows in the book read afterwards.
    BookChanges status;
    // Only the status is set, so the request says nothing about the title, the ISBN or the other
    // fields.
    status.readingStatus = std::optional<QString>(QStringLiteral("reading"));
    EXPECT_EQ(test_support::waitFor(catalogue().updateBook(id, status)).readingStatus(), QStringLiteral("reading"));
    EXPECT_EQ(test_support::waitFor(catalogue().getBook(id)).readingStatus(), QStringLiteral("reading"));

    create(R"({"title":"Emma","owned":false})");
    EXPECT_EQ(test_support::waitFor(catalogue().getBooks()).size(), 2);
    // The filter is a part of the title in lower case: "dun" has to match "Dune" and leave out
    // "Emma".
    const std::optional<QString> dun = QStringLiteral("dun");
    const QList<Book> filtered = test_support::waitFor(catalogue().getBooks(dun));
    ASSERT_EQ(filtered.size(), 1);
    EXPECT_EQ(filtered.first().id(), id);

    const auto found = test_support::waitFor(catalogue().findBookByIsbn(QStringLiteral("978-2-07-040850-4")));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id(), id);
    // An ISBN that no book carries gives an empty optional, not an exception. That differs from
    // getBook, which throws for the deleted id below.
    EXPECT_FALSE(test_support::waitFor(catalogue().findBookByIsbn(QStringLiteral("2-07-040850-x"))).has_value());

    test_support::waitFor(catalogue().deleteBook(id));
    EXPECT_ANY_THROW(test_support::waitFor(catalogue().getBook(id)));
    EXPECT_EQ(test_support::waitFor(catalogue().getBooks()).size(), 1);
}

TEST_P(CatalogueBackendTest, CopiesAreCreatedListedChangedAndDeleted) {
    // A book that is not owned gets no copy of its own, so the list starts empty and the counts
    // below concern only the copy made here.
    const QString bookId = create(R"({"title":"Copy me","owned":false})");
    EXPECT_TRUE(copiesOf(bookId).isEmpty());

    CopyChanges data = copyOf(bookId);
    data.notes = std::optional<QString>(QStringLiteral("first"));
    const Copy created = test_support::waitFor(catalogue().createCopy(data));
    EXPECT_FALSE(created.isTemporary());
    ASSERT_TRUE(created.id().has_value());
    const QString copyId = *created.id();

    CopyChanges change;
    // The change names neither the book nor another field; the copy must still be listed under its
    // book afterwards, now with the new note and without a second entry.
    change.notes = std::optional<QString>(QStringLiteral("second"));
    EXPECT_EQ(test_support::waitFor(catalogue().updateCopy(copyId, change)).notes(), QStringLiteral("second"));
    const QList<Copy> copies = copiesOf(bookId);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().notes(), QStringLiteral("second"));

    test_support::waitFor(catalogue().deleteCopy(copyId));
    EXPECT_TRUE(copiesOf(bookId).isEmpty());
    EXPECT_TRUE(test_support::waitFor(_backend->lending().getBorrowedCopies()).isEmpty());
}

TEST_P(CatalogueBackendTest, NotesAreWrittenListedChangedAndRemoved) {
    const QString bookId = create(R"({"title":"Noted","owned":false})");
    const std::optional<int32_t> page = 12;
    const corewire::CoreBookNote note = test_support::waitFor(catalogue().createBookNote(bookId, QStringLiteral("first"), page));
    EXPECT_EQ(note.content, "first");
    EXPECT_EQ(note.page, 12);
    // In updateBookNote an empty page is a value, not "leave as it is": the note written with page
    // 12 has no page after the update. In BookChanges, by contrast, a field left unset is not
    // touched.
    const std::optional<int32_t> noPage;
    test_support::waitFor(catalogue().updateBookNote(note.id, QStringLiteral("second"), noPage));
    const std::vector<corewire::CoreBookNote> notes = test_support::waitFor(catalogue().getBookNotes(bookId));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front().content, "second");
    EXPECT_FALSE(notes.front().page.has_value());
    test_support::waitFor(catalogue().deleteBookNote(note.id));
    EXPECT_TRUE(test_support::waitFor(catalogue().getBookNotes(bookId)).empty());
    // A note needs an existing book; an unknown book id throws and does not create a note on its
    // own.
    EXPECT_ANY_THROW(test_support::waitFor(catalogue().createBookNote(QStringLiteral("nope"), QStringLiteral("x"), noPage)));
}

TEST_P(CatalogueBackendTest, AStaleLibraryIdIsForgottenAndTheCopyCreatedWithoutIt) {
    const QString bookId = create(R"({"title":"Stale","owned":false})");
    AuthService auth;
    // AuthService objects share the storage installed by isolateProcessState, so the id saved
    // through this local object is the one createCopy picks up. No library 999 exists in the fresh
    // database, which makes the first attempt fail.
    test_support::waitFor(auth.saveLibraryId(999));

    test_support::waitFor(catalogue().createCopy(copyOf(bookId)));
    EXPECT_TRUE(logged(QStringLiteral("🛠️ Stale library_id 999 rejected")));
    EXPECT_FALSE(test_support::waitFor(auth.getLibraryId()).has_value());
    // One copy, not two: the rejected attempt left nothing behind and the retry ran once.
    EXPECT_EQ(copiesOf(bookId).size(), 1);

    // A library id given by the caller must be a number.
    QJsonObject data;
    data.insert(QStringLiteral("book_id"), bookId);
    data.insert(QStringLiteral("library_id"), QStringLiteral("one"));
    // The conversion refuses the text "one" before a backend is called, so no request is sent and
    // the recovery above plays no part.
    EXPECT_THROW(CopyChanges::fromFormMap(data), std::invalid_argument);
}

TEST_P(CatalogueBackendTest, AnIdWithPathCharactersStaysOneSegment) {
    // Not found, rather than another route or book.
    const QString id = create(R"({"title":"Real","owned":false})");
    // Pasted unescaped into a URL, "../books" would climb to the book list, the second value would
    // reach the copies route of a real book, and "x?title=Real" would turn its tail into a query.
    // Each must be taken as one id that no book has.
    for (const QString& odd : {QStringLiteral("../books"), id + QStringLiteral("/copies"), QStringLiteral("x?title=Real")}) {
        EXPECT_ANY_THROW(test_support::waitFor(catalogue().getBook(odd))) << odd.toStdString();
    }
}

TEST_P(CatalogueBackendTest, AnIsbnIsLookedUpInAPublicSourceThroughTheCore) {
    // Stands in for the public source, and the core calls it, not the test. It matches the start
    // of the target only, so further query parameters do not matter, and it knows a single ISBN in
    // digits. A hit therefore also shows that the core reduced the spelling it was given to
    // 9782070408504.
    FakeHttpServer openLibrary([](const FakeRequest& r) {
        // The source answers an unknown ISBN with an empty map.
        if (!r.target.startsWith(QLatin1String("/api/books?bibkeys=ISBN:9782070408504"))) return FakeReply{200, "{}"};
        return FakeReply{200, R"({"ISBN:9782070408504":{"title":"L'Etranger","authors":[{"name":"Albert Camus"}],
                                  "publishers":[{"name":"Gallimard"}],"publish_date":"1972","number_of_pages":186}})"};
    });
    _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(openLibrary.port()));

    const QString fr = QStringLiteral("fr");
    for (const QString& isbn : {QStringLiteral("9782070408504"), QStringLiteral("978-2-07-040850-4"),
                                // "/" and "?" reach the lookup route whole (which keeps the digits).
                                QStringLiteral("978/207?0408504")}) {
        const IsbnLookup found = test_support::waitFor(catalogue().lookupBook(isbn, fr));
        ASSERT_TRUE(found.found()) << isbn.toStdString();
        EXPECT_EQ(found.edition.title, QStringLiteral("L'Etranger"));
        EXPECT_EQ(found.edition.author, QStringLiteral("Albert Camus"));
        EXPECT_EQ(found.edition.publisher, QStringLiteral("Gallimard"));
        // The source sends the year as text and the page count as a number; the edition holds both
        // as text, so 186 is expected as "186".
        EXPECT_EQ(found.edition.publicationYear, QStringLiteral("1972"));
        EXPECT_EQ(found.edition.pageCount, QStringLiteral("186"));
    }
    // The one source that can be reached answers that it does not know this number, and that is
    // enough for NotFound although the other addresses are dead. The next test has no source that
    // answers and gets Failed.
    const IsbnLookup missing = test_support::waitFor(catalogue().lookupBook(QStringLiteral("9780000000002"), fr));
    EXPECT_EQ(missing.outcome, IsbnLookup::Outcome::NotFound);
}

TEST_P(CatalogueBackendTest, ALookupWhoseSourcesCannotBeReachedFailsRatherThanFindsNothing) {
    // Every source at an address where nothing answers: the core answers 502.
    _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    const QString fr = QStringLiteral("fr");
    // The failure comes back inside the result with its error text; nothing is thrown, so a caller
    // has to look at the outcome.
    const IsbnLookup r = test_support::waitFor(catalogue().lookupBook(QStringLiteral("9782070408504"), fr));
    EXPECT_EQ(r.outcome, IsbnLookup::Outcome::Failed);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Lookup API Error: ")));
}

TEST_P(CatalogueBackendTest, TheCountTheWishListAndTheOwnLibraryMarksComeFromTheCoreInThisProcess) {
    BookChanges wish;
    wish.title = QStringLiteral("Wished");
    wish.isbn = std::optional<QString>(QStringLiteral("9780441013593"));
    wish.owned = false;
    const QString id = test_support::waitFor(catalogue().createBook(wish)).id().value_or(QString());
    // This book is not in the library yet. Its ISBN is asked for twice below, before and after
    // recordReadBook, to show that the call adds it.
    corewire::CoreBook seen;
    seen.title = "Seen elsewhere";
    seen.isbn = "9782070408504";
    const QStringList isbns{QStringLiteral("9780441013593"), QStringLiteral("9782070408504")};
    // The HTTP backend has no such operations. The test expects each call to be refused as
    // Unsupported and stops, because the checks that follow need the core in this process.
    if (GetParam() == CatalogMode::Http) {
        EXPECT_FALSE(catalogue().ownLibraryMarksAvailable());
        test_support::expectUnsupported({
            [&] { test_support::waitFor(catalogue().countBooks()); },
            [&] { test_support::waitFor(catalogue().removeBookFromWishlist(id)); },
            [&] { test_support::waitFor(catalogue().recordReadBook(seen)); },
            [&] { test_support::waitFor(catalogue().getLibraryIsbnStatus(isbns)); },
        });
        return;
    }
    EXPECT_EQ(test_support::waitFor(catalogue().countBooks()), 1);
    std::vector<corewire::CoreLibraryIsbnStatus> status = test_support::waitFor(catalogue().getLibraryIsbnStatus(isbns));
    // Two ISBNs are asked for and one row comes back: an ISBN the library does not hold is left
    // out, not reported as a row with owned set to false. The wished book does get a row, with
    // owned false.
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].isbn, "9780441013593");
    EXPECT_FALSE(status[0].owned);
    const std::optional<corewire::CoreReadRecord> read = test_support::waitFor(catalogue().recordReadBook(seen));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->book.title, "Seen elsewhere");
    // recordReadBook stored the unknown book, so the count goes from 1 to 2, and the status query
    // that follows returns a row for both ISBNs.
    EXPECT_EQ(test_support::waitFor(catalogue().countBooks()), 2);
    status = test_support::waitFor(catalogue().getLibraryIsbnStatus(isbns));
    EXPECT_EQ(status.size(), 2u);
    EXPECT_EQ(test_support::waitFor(catalogue().removeBookFromWishlist(id)).id(), std::optional<QString>(id));
}

using NativeCatalogueTest = CatalogueBackendTest;
// GoogleTest names a suite after the text given to its macros, so the alias makes a second suite
// over the same fixture class. Its tests run in native mode only, and the suite above keeps
// running in both modes.
INSTANTIATE_TEST_SUITE_P(Native, NativeCatalogueTest, ::testing::Values(CatalogMode::Native));

TEST_P(NativeCatalogueTest, AnOwnedBookGetsItsFirstCopy) {
    struct Case {
        const char* data;
        int copies;
        bool owned;
    };
    // Only an explicit false means not owned. An absent or null value counts as owned, and an
    // owned book gets one available copy at once. This is why the other tests write "owned":false
    // whenever they want a book without copies.
    const Case cases[] = {
        {R"({"title":"Absent"})", 1, true},
        {R"({"title":"True","owned":true})", 1, true},
        {R"({"title":"Null","owned":null})", 1, true},
        {R"({"title":"Wished","owned":false})", 0, false},
    };
    for (const Case& c : cases) {
        const QString id = create(c.data);
        const QList<Copy> copies = copiesOf(id);
        ASSERT_EQ(copies.size(), c.copies) << c.data;
        if (c.copies) {
            EXPECT_EQ(copies.first().status(), QStringLiteral("available"));
            EXPECT_FALSE(copies.first().isTemporary());
        }
        EXPECT_EQ(test_support::waitFor(catalogue().getBook(id)).owned(), c.owned) << c.data;
    }
}

TEST_P(NativeCatalogueTest, AnUnknownLibraryIdIsRecoveredFromTheAddressBook) {
    // No library id is saved in the fresh secure store, so the contact's libraryOwnerId of 1 is
    // the only place createCopy can learn one from. The contact must exist before the copy is
    // asked for.
    const Contact contact = test_support::waitFor(
        _backend->lending().createContact(Contact({.type = QStringLiteral("library"), .name = QStringLiteral("Ann"), .libraryOwnerId = 1})));
    ASSERT_TRUE(contact.id().has_value());
    const QString bookId = create(R"({"title":"Recovered","owned":false})");

    test_support::waitFor(catalogue().createCopy(copyOf(bookId)));
    EXPECT_TRUE(logged(QStringLiteral("🔍 Recovered library_id 1 from local contacts")));
    // The recovered id is also saved, so a later copy can use it without going through the
    // contacts again.
    EXPECT_EQ(test_support::waitFor(AuthService().getLibraryId()), 1);
}

TEST_P(NativeCatalogueTest, ABookWhoseCopyCannotBeMadeIsTakenBack) {
    // In native mode the book is written through the library in this process, but its first copy
    // goes over HTTP. Moving the port to one where nothing listens lets the first step succeed and
    // makes the second fail.
    ApiService::setHttpPort(unusedPort());  // the copy's POST finds no server
    EXPECT_THROW(test_support::waitFor(catalogue().createBook(bookFields(R"({"title":"Orphan"})"))), BackendError);
    EXPECT_TRUE(logged(QStringLiteral("FFI createBook error: ")));
    ApiService::setHttpPort(_backend->port());
    // The title alone makes the book owned, so a copy was due; when that failed, createBook had to
    // delete the book it had just written. An entry left here would be a book without its copy.
    EXPECT_TRUE(test_support::waitFor(catalogue().getBooks()).isEmpty());
}

TEST_P(NativeCatalogueTest, FormValuesBecomeRecordFields) {
    struct Case {
        const char* data;
        std::function<void(const Book&)> check;
    };
    // A missing title becomes "Untitled". A price given as text is dropped while the number 12.5
    // is kept, yet a page count given as text is read as 321. "circa 1998" yields the year 1998, a
    // description wins over a summary, and a subject containing a quotation mark comes back
    // unchanged.
    const Case cases[] = {
        {R"({"owned":false})", [](const Book& b) { EXPECT_EQ(b.title(), QStringLiteral("Untitled")); }},
        {R"({"title":"P","price":"12","owned":false})", [](const Book& b) { EXPECT_FALSE(b.price().has_value()); }},
        {R"({"title":"P","price":12.5,"owned":false})", [](const Book& b) { EXPECT_EQ(b.price(), 12.5); }},
        {R"({"title":"C","page_count":"321","owned":false})", [](const Book& b) { EXPECT_EQ(b.pageCount(), 321); }},
        {R"({"title":"Y","publication_year":"circa 1998","owned":false})",
         [](const Book& b) { EXPECT_EQ(b.publicationYear(), 1998); }},
        {R"({"title":"S","summary":"s","description":"d","owned":false})",
         [](const Book& b) { EXPECT_EQ(b.summary(), QStringLiteral("d")); }},
        {R"({"title":"T","subjects":["Sci-Fi","Clas\"sics"],"owned":false})",
         [](const Book& b) { EXPECT_EQ(b.subjects(), QStringList({QStringLiteral("Sci-Fi"), QStringLiteral("Clas\"sics")})); }},
    };
    for (const Case& c : cases) {
        const QString id = create(c.data);
        c.check(test_support::waitFor(catalogue().getBook(id)));
    }
    // A value of the wrong type for a text field: refused before anything is written.
    EXPECT_THROW(bookFields(R"({"title":42})"), std::invalid_argument);
    // Each of the seven cases stored one book, so a total of seven shows that the refused title
    // added none.
    EXPECT_EQ(test_support::waitFor(catalogue().getBooks()).size(), static_cast<qsizetype>(std::size(cases)));
}

TEST_P(NativeCatalogueTest, AnEditThatLeavesTheCoverAloneKeepsItAsStored) {
    const test_support::ShippedHosts shippedHosts;
    QTemporaryDir covers;
    // The covers directory is a setting of the whole process. It points into a temporary directory
    // that goes away with this test, which is why the last line sets it back to none.
    LocalCoverResolver::setCoversDir(covers.path());
    const QString own = create(R"({"title":"Own","owned":false})");
    BookChanges ownCover;
    // The cover is given as a bare file name, the book's id with ".jpg", and not as a path inside
    // the covers directory.
    ownCover.coverUrl = std::optional<QString>(own + QStringLiteral(".jpg"));
    test_support::waitFor(catalogue().updateBook(own, ownCover));
    const QString byIsbn = create(R"({"title":"Isbn","isbn":"9782070408504","owned":false})");
    const QString bare = create(R"({"title":"Bare","owned":false})");

    struct Case {
        QString id;
        std::optional<QString> cover;
    };
    const Case cases[] = {
        {own, own + QStringLiteral(".jpg")},
        {byIsbn, QStringLiteral("https://covers.openlibrary.org/b/isbn/9782070408504-M.jpg?default=false")},
        {bare, std::nullopt},
    };
    // Only the rating is sent. The answer must carry the same cover as before: the bare file name
    // without a directory in front, the Open Library address that belongs to the ISBN, or no cover
    // at all. If a resolved path came back, a later save of the book could store it.
    for (const Case& c : cases) {
        const Book b = test_support::waitFor(catalogue().updateBook(c.id, bookFields(R"({"user_rating":8})")));
        EXPECT_EQ(b.coverUrl(), c.cover) << c.id.toStdString();
        EXPECT_EQ(b.userRating(), 8);
    }
    LocalCoverResolver::setCoversDir(std::nullopt);
}

// --- Against scripted servers ---------------------------------------------------------------

class ScriptedCatalogueTest : public ::testing::Test {
protected:
    // No core server is started for these tests. The process state is still isolated, so that
    // stored ids, preferences and ports of another test cannot influence the requests, and
    // TearDown puts the ports back.
    void SetUp() override { CatalogBackend::isolateProcessState(_dir); }
    void TearDown() override { ApiService::setPortSettings(test_support::ownLocalPorts()); }

    static QString base(const FakeHttpServer& s) { return QStringLiteral("http://127.0.0.1:%1").arg(s.port()); }

    // The HTTP backends the factory builds over a client of `url`.
    struct Http {
        // The backends are built over a reference to api, so api is declared first: members are
        // constructed in that order and destroyed in the reverse one. The token source is called
        // by the client, so a test can pass either noToken or someToken.
        Http(ApiService::TokenSource token, const QString& url)
            : api(std::move(token), url), backends(Backends::forMode(Backends::Mode::Http, api, test_support::core())) {}
        CatalogueBackend& catalogue() { return backends->catalogue(); }
        ApiService api;
        std::unique_ptr<Backends> backends;
    };

    QTemporaryDir _dir;
    test_support::LogCapture _log;
};

TEST_F(ScriptedCatalogueTest, TheBookListSendsOnlyTheFiltersGivenAndReadsOnlyAList) {
    QByteArray reply = R"({"books":[{"id":"b1","title":"One"}]})";
    // The handler refers to reply instead of copying it, so the assignment in the second loop
    // changes what the same server answers next.
    FakeHttpServer server([&](const FakeRequest&) { return FakeReply{200, reply}; });
    Http http(noToken, base(server));
    struct Case {
        std::optional<QString> title;
        std::optional<QString> tag;
        QString target;
    };
    // An absent filter and an empty one differ: std::nullopt sends no parameter, while an empty
    // string sends "title=" with nothing after it. In the last case the space in "du ne" must be
    // sent as %20.
    const Case cases[] = {
        {std::nullopt, std::nullopt, QStringLiteral("/api/books")},
        {QString(""), std::nullopt, QStringLiteral("/api/books?title=")},
        {QStringLiteral("du ne"), QStringLiteral("Sci-Fi"), QStringLiteral("/api/books?title=du%20ne&tag=Sci-Fi")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test_support::waitFor(http.catalogue().getBooks(c.title, c.tag)).size(), 1);
        EXPECT_EQ(server.requests().last().target, c.target);
    }
    // Answers of the wrong shape: "books" holding a text, and a bare list where an object with
    // "books" is expected. Both are read as an empty list, not as an error. getTags, tested
    // further down, does accept a bare list.
    for (const QByteArray& body : {QByteArray(R"({"books":"x"})"), QByteArray(R"([{"id":"b1","title":"One"}])")}) {
        reply = body;
        EXPECT_TRUE(test_support::waitFor(http.catalogue().getBooks()).isEmpty()) << body.constData();
    }
}

TEST_F(ScriptedCatalogueTest, RefusalsAreTypedErrorsWithTheCoresText) {
    struct Case {
        int status;
        const char* body;
        BackendError::Kind kind;
        const char* text;
    };
    // The text comes from "error" or else from "detail" in the body; with neither, it is put
    // together from the method, the path and the status. A 404 becomes NotFound, another refusal
    // such as 400 becomes Refused, and a 500 becomes Unavailable.
    const Case cases[] = {
        {404, R"({"error":"Book not found: b1"})", BackendError::Kind::NotFound, "Book not found: b1"},
        {400, R"({"detail":"bad title"})", BackendError::Kind::Refused, "bad title"},
        {500, "{}", BackendError::Kind::Unavailable, "GET /api/books/b1 failed (status: 500)"},
    };
    for (const Case& c : cases) {
        FakeHttpServer server([&c](const FakeRequest&) { return FakeReply{c.status, c.body}; });
        Http http(noToken, base(server));
        try {
            test_support::waitFor(http.catalogue().getBook(QStringLiteral("b1")));
            ADD_FAILURE() << c.body << " was accepted";
        } catch (const BackendError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.status;
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.status(), c.status);
        }
    }
    // Nothing listening: unavailable.
    Http down(noToken, QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    try {
        test_support::waitFor(down.catalogue().getTags());
        ADD_FAILURE() << "no server answered";
    } catch (const BackendError& e) {
        EXPECT_EQ(e.kind(), BackendError::Kind::Unavailable);
    }
    // The list reader itself: a bare list of shelves.
    FakeHttpServer shelves([](const FakeRequest&) { return FakeReply{200, R"([{"id":"t1","name":"A","count":2}])"}; });
    Http http(noToken, base(shelves));
    const QList<Tag> tags = test_support::waitFor(http.catalogue().getTags());
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags.first().count(), 2);
}

TEST_F(ScriptedCatalogueTest, AnUpdateSendsOnlyTheFieldsItSets) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{200, R"({"id":"b1","title":"One","reading_status":"read"})"}; });
    Http http(noToken, base(server));
    BookChanges changes;
    changes.readingStatus = std::optional<QString>(QStringLiteral("read"));
    // An optional inside an optional: the outer one is set and the inner one is empty, which means
    // "clear the author" and is sent as null. Leaving the field alone, as with the title here,
    // sends no key at all.
    changes.author = std::optional<QString>();
    changes.owned = true;
    const Book b = test_support::waitFor(http.catalogue().updateBook(QStringLiteral("b1"), changes));
    EXPECT_EQ(b.readingStatus(), QStringLiteral("read"));
    EXPECT_EQ(server.requests().last().target, QStringLiteral("/api/books/b1"));
    EXPECT_EQ(server.requests().last().method, QByteArray("PUT"));
    // The comparison covers the whole object, so an extra key would fail it just as a missing one
    // would. bookBody is called directly; the checks on the server cover the method and the
    // target.
    EXPECT_EQ(HttpCatalogueBackend::bookBody(changes), jsonObject(R"({"reading_status":"read","author":null,"owned":true})"));
}

TEST_F(ScriptedCatalogueTest, AnUpdateIsStoredOnlyWhenTheServerAnswers200) {
    struct Case {
        int status;
        const char* body;
        BackendError::Kind kind;
    };
    // Success codes other than 200 are refused too, even the 201 that carries a complete book, and
    // they count as Unavailable because the server did not confirm the change. The 404 and the 409
    // keep the kinds they have elsewhere.
    const Case refused[] = {
        {201, R"({"id":"b1","title":"One"})", BackendError::Kind::Unavailable},
        {202, "{}", BackendError::Kind::Unavailable},
        {204, "", BackendError::Kind::Unavailable},
        {404, R"({"error":"Book not found: b1"})", BackendError::Kind::NotFound},
        {409, R"({"error":"busy"})", BackendError::Kind::Refused},
        {500, "{}", BackendError::Kind::Unavailable},
    };
    BookChanges owned;
    owned.owned = true;
    for (const Case& c : refused) {
        FakeHttpServer server([&c](const FakeRequest&) { return FakeReply{c.status, c.body}; });
        Http http(noToken, base(server));
        try {
            test_support::waitFor(http.catalogue().updateBook(QStringLiteral("b1"), owned));
            ADD_FAILURE() << c.status << " was taken as stored";
        } catch (const BackendError& e) {
            // An update reports its own sentence with the status and not the server's text: the
            // 409 reads "Failed to update book (status: 409)" and not "busy". Code that needs to
            // tell the cases apart has to use the kind or the status.
            EXPECT_STREQ(e.what(), QStringLiteral("Failed to update book (status: %1)").arg(c.status).toUtf8().constData());
            EXPECT_EQ(e.kind(), c.kind) << c.status;
            EXPECT_EQ(e.status(), c.status);
        }
    }
    // A 200 without the book in it: the book is read back.
    FakeHttpServer terse([](const FakeRequest& r) {
        // The PUT is answered with a message only, so updateBook has to send a GET for the same
        // book. The title "Stored title" appears only in that second answer, which shows where the
        // returned book came from.
        if (r.method == "PUT") return FakeReply{200, R"({"message":"Book updated successfully"})"};
        return FakeReply{200, R"({"id":"b1","title":"Stored title","owned":true})"};
    });
    Http http(noToken, base(terse));
    const Book b = test_support::waitFor(http.catalogue().updateBook(QStringLiteral("b1"), owned));
    EXPECT_EQ(b.title(), QStringLiteral("Stored title"));
    EXPECT_EQ(terse.requests().last().method, QByteArray("GET"));
    EXPECT_EQ(terse.requests().last().target, QStringLiteral("/api/books/b1"));
    // Nothing listening: the failure to reach the server, not a status.
    Http down(noToken, QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    try {
        test_support::waitFor(down.catalogue().updateBook(QStringLiteral("b1"), owned));
        ADD_FAILURE() << "no server answered";
    } catch (const BackendError& e) {
        EXPECT_EQ(e.kind(), BackendError::Kind::Unavailable);
        // Without an answer there is no status to report, so it stays 0 and the message does not
        // use the sentence about a failed update.
        EXPECT_EQ(e.status(), 0);
        EXPECT_FALSE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Failed to update book")));
    }
}

TEST_F(ScriptedCatalogueTest, SearchSendsItsFiltersInOrderAndReadsTheNotices) {
    // This value is written into the Content-Type line, and the line break inside it starts a
    // second header with the notices. The list is split at the commas, each part is trimmed and
    // empty parts are dropped, so it yields two notices.
    const QByteArray withNotices = "application/json\r\nx-shelvio-notices:  google_books_quota , ,x ";
    FakeHttpServer server([&](const FakeRequest&) { return FakeReply{200, R"([{"title":"A"},{"title":"B"}])", withNotices}; });
    Http http(someToken, base(server));
    // The title is set but empty, and the search leaves it out of the query, whereas getBooks
    // sends an empty title filter. The parameters keep a fixed order, so the whole target can be
    // compared.
    ExternalSearchQuery query{.query = QStringLiteral("dune"), .title = QString(), .author = QStringLiteral("Herbert"),
                              .lang = QStringLiteral("fr"), .autocomplete = true};
    const ExternalSearchResult r = test_support::waitFor(http.catalogue().searchBooksWithNotices(query));
    EXPECT_EQ(server.requests().last().target,
              QStringLiteral("/api/integrations/search_unified?q=dune&author=Herbert&lang=fr&autocomplete=true"));
    EXPECT_EQ(r.results.size(), 2);
    EXPECT_EQ(r.notices, QStringList({QStringLiteral("google_books_quota"), QStringLiteral("x")}));
    EXPECT_TRUE(r.googleBooksQuotaExceeded());
    // A server that asks for a login gets the main client's token.
    EXPECT_EQ(server.requests().last().headers.value("authorization"), QByteArray("Bearer tok"));

    const std::optional<QString> en = QStringLiteral("en");
    // The short form takes only the text and the language; it turns autocomplete on by itself, as
    // the target below shows.
    EXPECT_EQ(test_support::waitFor(http.catalogue().searchBooks(QStringLiteral("du"), en)).size(), 2);
    EXPECT_EQ(server.requests().last().target, QStringLiteral("/api/integrations/search_unified?q=du&lang=en&autocomplete=true"));

    Http down(noToken, QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    ExternalSearchQuery x{.query = QStringLiteral("x")};
    // A search that cannot reach the server returns an empty result and writes a log line. It does
    // not throw as getBook or getTags do, so the result alone does not tell a failure from a
    // search without hits.
    const ExternalSearchResult none = test_support::waitFor(down.catalogue().searchBooksWithNotices(x));
    EXPECT_TRUE(none.results.isEmpty() && none.notices.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Search API Error: ")));
}

TEST_F(ScriptedCatalogueTest, SearchRowsBecomeEditionsFieldByField) {
    // The first row is complete: the numbers 1990 and 412 become text, and source_data is written
    // out again with its keys in alphabetical order. In the third row nulls leave their fields
    // unset, but an empty author list stays an empty list. Its source_data arrives as JSON inside
    // a string and is kept as the same kind of text.
    const QByteArray rows = R"([
        {"title":"Dune","author":"Frank Herbert","authors":["Frank Herbert"],"publisher":"Ace","language":"en",
         "cover_url":"http://c/d.jpg","source":"openlibrary","isbn":"9780441172719","publication_year":1990,
         "summary":"Spice.","page_count":412,"relevance_score":87.5,"source_data":{"source":"openlibrary","key":"/works/OL1W"}},
        {"title":"Bare"},
        {"title":null,"author":null,"authors":[],"publication_year":null,"page_count":null,"source_data":"{\"key\":\"/b\"}"},
        {"title":["T"],"author":5,"authors":["A",7,null,{"name":"B"}],"publisher":false,"publication_year":"1999",
         "page_count":"300 p.","isbn":9780441172719,"relevance_score":"high","source_data":3},
        "not a row"
    ])";
    FakeHttpServer server([&](const FakeRequest&) { return FakeReply{200, rows}; });
    Http http(someToken, base(server));
    ExternalSearchQuery query{.query = QStringLiteral("dune")};
    const ExternalSearchResult r = test_support::waitFor(http.catalogue().searchBooksWithNotices(query));
    // In the fourth row the title, author, publisher, ISBN, score and source_data have types that
    // are not accepted and stay unset. The year "1999" and the pages "300 p." are kept as text. Of
    // the authors, "A" and the number 7 remain, while null and the object are skipped. The last
    // row is not an object and still yields an empty edition, so the result has as many entries as
    // the reply.
    const QList<BookMetadata> expected{
        {.title = "Dune", .author = "Frank Herbert", .publisher = "Ace", .publicationYear = "1990", .coverUrl = "http://c/d.jpg",
         .summary = "Spice.", .pageCount = "412", .isbn = "9780441172719", .language = "en", .source = "openlibrary",
         .authors = QStringList{"Frank Herbert"}, .relevanceScore = 87.5,
         .sourceData = QStringLiteral(R"({"key":"/works/OL1W","source":"openlibrary"})")},
        {.title = "Bare"},
        {.authors = QStringList{}, .sourceData = QStringLiteral(R"({"key":"/b"})")},
        {.publicationYear = "1999", .pageCount = "300 p.", .authors = QStringList{"A", "7"}},
        {},
    };
    ASSERT_EQ(r.results.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) EXPECT_EQ(r.results.at(i), expected.at(i)) << "row " << i;
}

TEST_F(ScriptedCatalogueTest, LookupJoinsKnownAuthorsEncodesTheIsbnAndTellsFailureFromNotFound) {
    // Placeholder names are dropped whatever their case, null is skipped and the object gives its
    // name, so five entries become "A. B., C. D.". Only the object carries details, which makes
    // one author profile. The year is taken out of "c1999".
    FakeHttpServer server([](const FakeRequest&) {
        return FakeReply{200, R"({"title":"T","authors":["Unknown",{"name":"A. B."},null,"unknown author","C. D."],
                                  "publisher":"P","publication_year":"c1999","page_count":321})"};
    });
    Http http(noToken, base(server));
    struct Case {
        QString isbn;
        QString lang;
        QString target;
    };
    // The ISBN is one path segment, so "/", "?" and "#" must be sent as %2F, %3F and %23;
    // otherwise "978/0?x#y" would be cut into a path, a query and a fragment. The comma in the
    // language list stays as it is.
    const Case cases[] = {
        {QStringLiteral("9782070408504"), QStringLiteral("fr,en"), QStringLiteral("/api/lookup/9782070408504?lang=fr,en")},
        {QStringLiteral("978/0?x#y"), QStringLiteral("en"), QStringLiteral("/api/lookup/978%2F0%3Fx%23y?lang=en")},
    };
    for (const Case& c : cases) {
        const IsbnLookup r = test_support::waitFor(http.catalogue().lookupBook(c.isbn, c.lang));
        ASSERT_TRUE(r.found()) << c.isbn.toStdString();
        EXPECT_EQ(server.requests().last().target, c.target);
        EXPECT_EQ(r.edition.author, QStringLiteral("A. B., C. D."));
        EXPECT_EQ(r.edition.publicationYear, QStringLiteral("1999"));
        EXPECT_EQ(r.edition.pageCount, QStringLiteral("321"));
        ASSERT_TRUE(r.edition.authorProfiles.has_value());
        EXPECT_EQ(r.edition.authorProfiles->size(), 1);
        EXPECT_FALSE(r.edition.coverUrl.has_value());
    }
    struct Answer {
        int status;
        IsbnLookup::Outcome outcome;
    };
    // Only a 404 says that the book is unknown. The 500 and the 502 say that the question was not
    // answered, and must not be shown as a missing book.
    const Answer answers[] = {
        {404, IsbnLookup::Outcome::NotFound},
        {502, IsbnLookup::Outcome::Failed},
        {500, IsbnLookup::Outcome::Failed},
    };
    for (const Answer& a : answers) {
        FakeHttpServer other([&a](const FakeRequest&) { return FakeReply{a.status, R"({"error":"no"})"}; });
        Http h(noToken, base(other));
        const QString en = QStringLiteral("en");
        EXPECT_EQ(test_support::waitFor(h.catalogue().lookupBook(QStringLiteral("1"), en)).outcome, a.outcome) << a.status;
    }
    Http down(noToken, QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    const QString en = QStringLiteral("en");
    EXPECT_TRUE(test_support::waitFor(down.catalogue().lookupBook(QStringLiteral("1"), en)).failed());
    EXPECT_TRUE(logged(QStringLiteral("Lookup API Error: ")));
}

TEST_F(ScriptedCatalogueTest, ALookupReplyBecomesTheEditionFieldByField) {
    using Profile = BookMetadata::AuthorProfile;
    struct Case {
        const char* name;
        QByteArray reply;
        BookMetadata edition;
    };
    // In "full", the entry "Unknown" reaches neither the author line nor the profiles. Without
    // "authors" the profiles stay unset, but a list of plain names gives an empty profile list. In
    // the last case a single text serves as the author, "c. 1999" is reduced to "1999", "321 p."
    // is kept whole, and values of unusable types are dropped. Where the reply names no ISBN, the
    // edition has none, although one was asked for.
    const Case cases[] = {
        {"full",
         R"({"isbn":"9782070408504","title":"L'Etranger","authors":[{"name":"Albert Camus","birth_year":"1913",
             "death_year":"1960","bio":"B","image_url":"http://i/c.jpg"},"Unknown"],"publisher":"Gallimard",
             "publication_year":1942,"cover_url":"http://c/x.jpg","summary":"S","page_count":186,"language":"fr",
             "source":"BnF"})",
         {.title = "L'Etranger", .author = "Albert Camus", .publisher = "Gallimard", .publicationYear = "1942",
          .coverUrl = "http://c/x.jpg", .summary = "S", .pageCount = "186", .isbn = "9782070408504", .language = "fr",
          .source = "BnF", .authorProfiles = QList<Profile>{{"Albert Camus", "1913", "1960", "B", "http://i/c.jpg"}}}},
        {"missing fields", R"({"title":"T"})", {.title = "T"}},
        {"nulls and names only", R"({"title":null,"authors":["A","B"],"publication_year":null,"page_count":null})",
         {.author = "A, B", .authorProfiles = QList<Profile>{}}},
        {"wrong types",
         R"({"title":7,"authors":"Solo","publisher":["P"],"publication_year":"c. 1999","cover_url":false,
             "summary":{"x":1},"page_count":"321 p.","language":3})",
         {.author = "Solo", .publicationYear = "1999", .pageCount = "321 p."}},
    };
    for (const Case& c : cases) {
        const QByteArray body = c.reply;
        FakeHttpServer server([body](const FakeRequest&) { return FakeReply{200, body}; });
        Http http(noToken, base(server));
        const QString en = QStringLiteral("en");
        const IsbnLookup r = test_support::waitFor(http.catalogue().lookupBook(QStringLiteral("9782070408504"), en));
        ASSERT_TRUE(r.found()) << c.name;
        // Compares complete editions, so a field that is filled unexpectedly fails the case just
        // as a missing one does.
        EXPECT_EQ(r.edition, c.edition) << c.name;
    }
}

TEST_F(ScriptedCatalogueTest, AMissingDefaultLibraryIsSetUpOnceThenTheCopyRetried) {
    struct Case {
        const char* name;
        int setupStatus;
        const char* setupBody;
        bool created;
        int copyPosts;
    };
    // The number of copy requests tells the paths apart: two when the set-up returns a library id,
    // the failed one and its retry, and one when it does not. A 200 with success set to false is
    // treated like the failed set-up: no retry, and the error BORROW_SETUP.
    const Case cases[] = {
        {"set-up gives a library", 200, R"({"success":true,"user_id":3,"library_id":7})", true, 2},
        {"set-up gives no library", 200, R"({"success":false})", false, 1},
        {"set-up fails", 500, R"({"error":"boom"})", false, 1},
    };
    for (const Case& c : cases) {
        // Each case has to start without a saved library id; one left by an earlier case could
        // change how createCopy begins.
        test_support::waitFor(AuthService().clearLibraryId());
        int copyPosts = 0;
        FakeHttpServer server([&](const FakeRequest& r) {
            if (r.target == QLatin1String("/api/setup")) return FakeReply{c.setupStatus, c.setupBody};
            // Each request other than the set-up is counted as a copy request, so an additional
            // call to another route would also upset the expected totals. The first one fails with
            // the foreign key text that createCopy takes as the sign of a missing default library,
            // and later ones succeed.
            ++copyPosts;
            if (copyPosts == 1) return FakeReply{500, R"({"error":"FOREIGN KEY constraint failed"})"};
            return FakeReply{201, R"({"copy":{"id":"c1","book_id":"b1","library_id":7}})"};
        });
        Http http(noToken, base(server));
        bool created = false;
        try {
            created = test_support::waitFor(http.catalogue().createCopy(copyOf(QStringLiteral("b1")))).id().has_value();
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "BORROW_SETUP") << c.name;
        }
        EXPECT_EQ(created, c.created) << c.name;
        EXPECT_EQ(copyPosts, c.copyPosts) << c.name;
        // The set-up must run exactly once in each case, including those where it fails, so a
        // server that cannot be set up is not asked again and again.
        EXPECT_EQ(server.count(QStringLiteral("/api/setup")), 1) << c.name;
        EXPECT_TRUE(logged(QStringLiteral("❌ Db Uninitialized Error: Missing Default Library (ID 1)."))) << c.name;
    }
    EXPECT_TRUE(logged(QStringLiteral("✅ Auto-Setup Successful! Retrying createCopy with new Library ID: 7")));
}

TEST_F(ScriptedCatalogueTest, OtherCopyFailuresAreLoggedAndPassedOn) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{409, R"({"error":"busy"})"}; });
    Http http(noToken, base(server));
    CopyChanges data = copyOf(QStringLiteral("b1"));
    // With the library id given by the caller and an error that does not concern the library,
    // neither recovery applies. The test expects one request, the server's own text in the
    // exception, and the same text in the log.
    data.libraryId = std::optional<int>(4);
    try {
        test_support::waitFor(http.catalogue().createCopy(data));
        ADD_FAILURE() << "409 accepted";
    } catch (const BackendError& e) {
        EXPECT_EQ(e.kind(), BackendError::Kind::Refused);
        EXPECT_STREQ(e.what(), "busy");
    }
    EXPECT_EQ(server.count(QStringLiteral("/api/copies")), 1);
    EXPECT_TRUE(logged(QStringLiteral("❌ createCopy error: busy")));
}

}  // namespace
