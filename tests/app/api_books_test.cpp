// ApiService's books, copies, search and lookup: round trips against the real core in both
// modes, and the decisions that need a scripted server (notices, author joining, recovery).

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>

#include "api_family_test_support.h"
#include "catalog_backends.h"
#include "fake_http_server.h"
#include "models/book.h"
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

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

using api_test::logged;

using test_support::jsonObject;

// The id of a created book: "uuid" in native mode's made-up answer, "id" in the server's.
QString idOf(const HttpResponse& r) {
    // The body is read without a check, so the reply must carry one. A body with neither key gives
    // an empty string, which the first test asserts against.
    const QJsonObject body = r.body->toObject();
    return body.value(body.contains(QStringLiteral("uuid")) ? QStringLiteral("uuid") : QStringLiteral("id")).toString();
}

using api_test::noToken;

// Finishes without suspending and gives the same token at each request; the search test finds it
// again as "Bearer tok".
QCoro::Task<std::optional<QString>> someToken() { co_return QStringLiteral("tok"); }

// Runs a test body against a fresh backend in the mode given by the parameter. The helpers block
// on the coroutines with waitFor, so a test reads as a plain sequence of calls.
class ApiBooksTest : public ::testing::TestWithParam<CatalogMode> {
protected:
    void SetUp() override { _backend = std::make_unique<CatalogBackend>(GetParam()); }
    // The backend goes here rather than with the members, so its shutdown is over before the
    // fixture itself is destroyed.
    void TearDown() override { _backend.reset(); }

    ApiService& api() { return _backend->api(); }
    bool native() const { return GetParam() == CatalogMode::Native; }

    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns an id. A refused creation therefore marks the test as failed but does
    // not stop it here.
    QString create(const char* json) {
        const HttpResponse r = test_support::waitFor(api().createBook(jsonObject(json)));
        EXPECT_EQ(r.statusCode, 201) << r.statusMessage.value_or(QString()).toStdString();
        return idOf(r);
    }
    // A body without a "copies" array gives an empty list, since toArray() turns other kinds of
    // value into an empty array.
    QList<QJsonObject> copiesOf(const QString& bookId) {
        const HttpResponse r = test_support::waitFor(api().getBookCopies(bookId));
        QList<QJsonObject> out;
        for (const QJsonValue& c : r.body->toObject().value(QStringLiteral("copies")).toArray()) out.append(c.toObject());
        return out;
    }

    // Declared before the backend, so capturing has begun when SetUp builds it. The tests never
    // name this member: logged() reads the captured lines through a static call.
    test_support::LogCapture _log;
    std::unique_ptr<CatalogBackend> _backend;
};

// Without a name generator the parameter's index ends the test name: /0 is native mode and /1 is
// HTTP mode.
INSTANTIATE_TEST_SUITE_P(BothModes, ApiBooksTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http));

// One book goes through its whole life, and the steps build on each other: the counts 2 and then 1
// hold only because Emma is added after the edit and Dune is deleted last.
TEST_P(ApiBooksTest, ABookIsCreatedReadChangedFoundAndDeleted) {
    const QString id = create(R"({"title":"Dune","author":"Frank Herbert","isbn":"9782070408504","owned":true})");
    ASSERT_FALSE(id.isEmpty());

    Book read = test_support::waitFor(api().getBook(id));
    EXPECT_EQ(read.title(), QStringLiteral("Dune"));
    EXPECT_EQ(read.author(), QStringLiteral("Frank Herbert"));

    // A null title keeps the title; a null author clears the author.
    HttpResponse updated = test_support::waitFor(api().updateBook(id, jsonObject(R"({"title":null,"author":null})")));
    EXPECT_EQ(updated.statusCode, 200);
    read = test_support::waitFor(api().getBook(id));
    EXPECT_EQ(read.title(), QStringLiteral("Dune"));
    EXPECT_FALSE(read.author().has_value());
    // The ISBN was not in the change at all, so it must come through untouched, unlike the author
    // that was sent as null.
    EXPECT_EQ(read.isbn(), QStringLiteral("9782070408504"));

    create(R"({"title":"Emma","owned":false})");
    EXPECT_EQ(test_support::waitFor(api().getBooks()).size(), 2);
    // The filter is a part of the title in another case: "dun" finds "Dune" and leaves out "Emma".
    const QList<Book> filtered = test_support::waitFor(api().getBooks(QStringLiteral("dun")));
    ASSERT_EQ(filtered.size(), 1);
    EXPECT_EQ(filtered.first().id(), id);

    // The book was stored as 9782070408504, so the hyphens must be dropped before the comparison
    // for this to match.
    const auto found = test_support::waitFor(api().findBookByIsbn(QStringLiteral("978-2-07-040850-4")));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id(), id);
    // This number shares the digits 207040850 with the stored one, yet that overlap must not count
    // as a match. No match is an empty optional, not an exception.
    EXPECT_FALSE(test_support::waitFor(api().findBookByIsbn(QStringLiteral("2-07-040850-x"))).has_value());

    EXPECT_EQ(test_support::waitFor(api().deleteBook(id)).statusCode, 200);
    // Reading a deleted book throws, in contrast to the ISBN search above, which answers "nothing
    // found" with an empty value.
    EXPECT_ANY_THROW(test_support::waitFor(api().getBook(id)));
    EXPECT_EQ(test_support::waitFor(api().getBooks()).size(), 1);
}

TEST_P(ApiBooksTest, CopiesAreCreatedListedChangedAndDeleted) {
    // Marked as not owned so that the list starts empty and the copy made below is the sole one.
    const QString bookId = create(R"({"title":"Copy me","owned":false})");
    EXPECT_TRUE(copiesOf(bookId).isEmpty());

    QJsonObject data;
    data.insert(QStringLiteral("book_id"), bookId);
    data.insert(QStringLiteral("notes"), QStringLiteral("first"));
    const HttpResponse created = test_support::waitFor(api().createCopy(data));
    EXPECT_EQ(created.statusCode, 201);
    const QJsonObject copy = created.body->toObject().value(QStringLiteral("copy")).toObject();
    // Comparing with QJsonValue(false) demands a real boolean. A missing key or a 0 would fail
    // here, while toBool() would have let both pass as false.
    EXPECT_EQ(copy.value(QStringLiteral("is_temporary")), QJsonValue(false));
    const QString copyId = copy.value(QStringLiteral("id")).toString();

    QJsonObject change;
    change.insert(QStringLiteral("notes"), QStringLiteral("second"));
    EXPECT_EQ(test_support::waitFor(api().updateCopy(copyId, change)).statusCode, 200);
    // The change is checked by reading the list again, so a 200 reply alone is not enough, and the
    // size shows that the update did not add a second copy.
    const QList<QJsonObject> copies = copiesOf(bookId);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().value(QStringLiteral("notes")).toString(), QStringLiteral("second"));
    EXPECT_TRUE(logged(QStringLiteral("📦 updateCopy: copyId=") + copyId));

    EXPECT_EQ(test_support::waitFor(api().deleteCopy(copyId)).statusCode, 200);
    EXPECT_TRUE(copiesOf(bookId).isEmpty());
    // With the copy gone nothing is on loan, and the call must still answer 200.
    EXPECT_EQ(test_support::waitFor(api().getBorrowedCopies()).statusCode, 200);
}

// The caller names no library, so createCopy falls back on the saved id 999. The core rejects it,
// the saved id is dropped and the copy is posted again without one.
TEST_P(ApiBooksTest, AStaleLibraryIdIsForgottenAndTheCopyCreatedWithoutIt) {
    const QString bookId = create(R"({"title":"Stale","owned":false})");
    // A separate AuthService object is enough to plant the id, because the storage is set for the
    // class as a whole and not per object.
    AuthService auth;
    test_support::waitFor(auth.saveLibraryId(999));

    QJsonObject data;
    data.insert(QStringLiteral("book_id"), bookId);
    const HttpResponse r = test_support::waitFor(api().createCopy(data));
    EXPECT_EQ(r.statusCode, 201);
    EXPECT_TRUE(logged(QStringLiteral("🛠️ Stale library_id 999 rejected")));
    EXPECT_FALSE(test_support::waitFor(auth.getLibraryId()).has_value());
    // Exactly one copy shows that the rejected attempt left no row behind.
    EXPECT_EQ(copiesOf(bookId).size(), 1);

    // A library id given by the caller is not second-guessed beyond that one retry rule.
    data.insert(QStringLiteral("library_id"), QStringLiteral("one"));
    // "one" is text where a number is needed, so the call throws std::invalid_argument instead of
    // going through the recovery tried above.
    EXPECT_THROW(test_support::waitFor(api().createCopy(data)), std::invalid_argument);
}

TEST_P(ApiBooksTest, AnIdWithPathCharactersStaysOneSegment) {
    // Not found, rather than another route or book.
    const QString id = create(R"({"title":"Real","owned":false})");
    // Pasted raw into a URL path, "../books" would climb to the list, the id with "/copies" would
    // reach that book's copies, and "x?title=Real" would turn into id "x" with a query.
    for (const QString& odd : {QStringLiteral("../books"), id + QStringLiteral("/copies"), QStringLiteral("x?title=Real")}) {
        EXPECT_ANY_THROW(test_support::waitFor(api().getBook(odd))) << odd.toStdString();
    }
}

TEST_P(ApiBooksTest, AnIsbnIsLookedUpInAPublicSourceThroughTheCore) {
    // Stands in for the public source and answers just the plain 13-digit number. A lookup that
    // kept its hyphens would get the 404 and fail the test.
    FakeHttpServer openLibrary([](const FakeRequest& r) {
        if (!r.target.startsWith(QLatin1String("/api/books?bibkeys=ISBN:9782070408504"))) return FakeReply{404, "{}"};
        return FakeReply{200, R"({"ISBN:9782070408504":{"title":"L'Etranger","authors":[{"name":"Albert Camus"}],
                                  "publishers":[{"name":"Gallimard"}],"publish_date":"1972","number_of_pages":186}})"};
    });
    // The fake server must already be running, as its port becomes part of the address handed to
    // the backend.
    _backend->onlySourceAt(QStringLiteral("openlibrary"), QStringLiteral("http://127.0.0.1:%1").arg(openLibrary.port()));

    // Both spellings must end in the same request to the source, so the same book comes back
    // twice.
    for (const QString& isbn : {QStringLiteral("9782070408504"), QStringLiteral("978-2-07-040850-4")}) {
        const auto found = test_support::waitFor(api().lookupBook(isbn, QStringList{QStringLiteral("fr")}));
        ASSERT_TRUE(found.has_value()) << isbn.toStdString();
        EXPECT_EQ(found->value(QStringLiteral("title")).toString(), QStringLiteral("L'Etranger"));
        EXPECT_EQ(found->value(QStringLiteral("author")).toString(), QStringLiteral("Albert Camus"));
        EXPECT_EQ(found->value(QStringLiteral("publisher")).toString(), QStringLiteral("Gallimard"));
        // The source sends the date as the text "1972"; the result carries the year as a number,
        // because toInt() on a JSON string would give 0.
        EXPECT_EQ(found->value(QStringLiteral("year")).toInt(), 1972);
        EXPECT_EQ(found->value(QStringLiteral("page_count")).toInt(), 186);
    }
    // An ISBN typed with "/" and "?" reaches the lookup route whole (which keeps its digits),
    // not another path or a query.
    const auto typed = test_support::waitFor(api().lookupBook(QStringLiteral("978/207?0408504")));
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->value(QStringLiteral("title")).toString(), QStringLiteral("L'Etranger"));
    // The fake server has no such book and replies 404, which must surface as an empty result and
    // not as an exception.
    EXPECT_FALSE(test_support::waitFor(api().lookupBook(QStringLiteral("9780000000002"))).has_value());
}

using NativeBooksTest = ApiBooksTest;
// NativeBooksTest is an alias, not a subclass. The macros register tests under the name as
// spelled, so the tests below run in native mode alone while those of ApiBooksTest keep both
// modes.
INSTANTIATE_TEST_SUITE_P(Native, NativeBooksTest, ::testing::Values(CatalogMode::Native));

// A missing or null "owned" counts as owned; an explicit false is what prevents the first copy.
TEST_P(NativeBooksTest, AnOwnedBookGetsItsFirstCopy) {
    struct Case {
        const char* data;
        int copies;
        bool owned;
    };
    const Case cases[] = {
        {R"({"title":"Absent"})", 1, true},
        {R"({"title":"True","owned":true})", 1, true},
        {R"({"title":"Null","owned":null})", 1, true},
        {R"({"title":"Wished","owned":false})", 0, false},
    };
    for (const Case& c : cases) {
        const QString id = create(c.data);
        const QList<QJsonObject> copies = copiesOf(id);
        // Must be an ASSERT, since first() below may not be called on an empty list.
        ASSERT_EQ(copies.size(), c.copies) << c.data;
        if (c.copies) {
            EXPECT_EQ(copies.first().value(QStringLiteral("status")).toString(), QStringLiteral("available"));
            EXPECT_EQ(copies.first().value(QStringLiteral("is_temporary")), QJsonValue(false));
        }
        // The flag is read back from the stored book: "Wished" has 0 copies and is not owned, the
        // other three have 1 copy and are.
        EXPECT_EQ(test_support::waitFor(api().getBook(id)).owned(), c.owned) << c.data;
    }
    EXPECT_TRUE(logged(QStringLiteral("✅ Ownership status updated to true for Book ")));
}

// Neither the request nor the saved settings hold a library id here. createCopy takes the owner id
// 1 from the library contact, uses it for the copy and saves it for later calls.
TEST_P(NativeBooksTest, AnUnknownLibraryIdIsRecoveredFromTheAddressBook) {
    // The contact has to exist before createCopy runs, because the recovery searches the local
    // contacts at that moment.
    const HttpResponse contact =
        test_support::waitFor(api().createContact(jsonObject(R"({"name":"Ann","type":"library","library_owner_id":1})")));
    ASSERT_EQ(contact.statusCode, 201) << contact.statusMessage.value_or(QString()).toStdString();
    const QString bookId = create(R"({"title":"Recovered","owned":false})");

    QJsonObject data;
    data.insert(QStringLiteral("book_id"), bookId);
    EXPECT_EQ(test_support::waitFor(api().createCopy(data)).statusCode, 201);
    EXPECT_TRUE(logged(QStringLiteral("🔍 Recovered library_id 1 from local contacts")));
    // A new AuthService sees the id, so it was written to the shared storage and not just used for
    // the one request.
    EXPECT_EQ(test_support::waitFor(AuthService().getLibraryId()), 1);
}

// Creating an owned book takes two steps, the book and then its copy. When the second fails, the
// first must be undone, or a book marked as owned would remain without a copy.
TEST_P(NativeBooksTest, ABookWhoseCopyCannotBeMadeIsTakenBack) {
    ApiService::setHttpPort(unusedPort());  // the copy's POST finds no server
    const HttpResponse r = test_support::waitFor(api().createBook(jsonObject(R"({"title":"Orphan"})")));
    // The failure arrives as a reply with status 500 and a message, not as an exception.
    EXPECT_EQ(r.statusCode, 500);
    EXPECT_FALSE(r.statusMessage.value_or(QString()).isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("FFI createBook error: ")));
    // The port is a setting of the class, so it is put back before the list is read and before
    // later calls need the server.
    ApiService::setHttpPort(_backend->port());
    EXPECT_TRUE(test_support::waitFor(api().getBooks()).isEmpty());
}

TEST_P(NativeBooksTest, MapValuesBecomeRecordFields) {
    struct Case {
        const char* data;
        std::function<void(const Book&)> check;
    };
    // Each entry pairs the sent map with the one field it affects. A price given as text is
    // ignored while a page count given as text is parsed, a year is picked out of "circa 1998",
    // and a description wins over a summary.
    const Case cases[] = {
        {R"({"owned":false})", [](const Book& b) { EXPECT_EQ(b.title(), QStringLiteral("Untitled")); }},
        {R"({"title":"P","price":"12","owned":false})", [](const Book& b) { EXPECT_FALSE(b.price().has_value()); }},
        {R"({"title":"P","price":12.5,"owned":false})", [](const Book& b) { EXPECT_EQ(b.price(), 12.5); }},
        {R"({"title":"C","page_count":"321","owned":false})", [](const Book& b) { EXPECT_EQ(b.pageCount(), 321); }},
        {R"({"title":"Y","publication_year":"circa 1998","owned":false})",
         [](const Book& b) { EXPECT_EQ(b.publicationYear(), 1998); }},
        {R"({"title":"S","summary":"s","description":"d","owned":false})",
         [](const Book& b) { EXPECT_EQ(b.summary(), QStringLiteral("d")); }},
        {R"({"title":"T","subjects":["Sci-Fi","Classics"],"owned":false})",
         [](const Book& b) { EXPECT_EQ(b.subjects(), QStringList({QStringLiteral("Sci-Fi"), QStringLiteral("Classics")})); }},
    };
    for (const Case& c : cases) {
        const QString id = create(c.data);
        c.check(test_support::waitFor(api().getBook(id)));
    }
    // A value of the wrong type for a text field: nothing is written.
    const HttpResponse bad = test_support::waitFor(api().createBook(jsonObject(R"({"title":42})")));
    EXPECT_EQ(bad.statusCode, 500);
    // The count equals the number of cases, 7, so the rejected title 42 added no book.
    EXPECT_EQ(test_support::waitFor(api().getBooks()).size(), static_cast<qsizetype>(std::size(cases)));
}

TEST_P(NativeBooksTest, AnEditThatLeavesTheCoverAloneKeepsItAsStored) {
    const test_support::ShippedHosts shippedHosts;
    QTemporaryDir covers;
    // The covers folder is a process-wide setting, so the test points it at a temporary folder and
    // has to clear it again at the end.
    LocalCoverResolver::setCoversDir(covers.path());
    const QString own = create(R"({"title":"Own","owned":false})");
    // The cover is stored as a bare file name, "<id>.jpg", and the later checks expect that same
    // name back, not a full path.
    test_support::waitFor(api().updateBook(own, QJsonObject{{QStringLiteral("cover_url"), own + QStringLiteral(".jpg")}}));
    const QString byIsbn = create(R"({"title":"Isbn","isbn":"9782070408504","owned":false})");
    const QString bare = create(R"({"title":"Bare","owned":false})");

    struct Case {
        QString id;
        std::optional<QString> cover;
    };
    // Three starting points: a cover file of the book's own, no cover given but an ISBN from which
    // an address is built, and neither of the two.
    const Case cases[] = {
        {own, own + QStringLiteral(".jpg")},
        {byIsbn, QStringLiteral("https://covers.openlibrary.org/b/isbn/9782070408504-M.jpg?default=false")},
        {bare, std::nullopt},
    };
    for (const Case& c : cases) {
        // The edit carries the rating and nothing about the cover, so whatever cover comes back
        // was not set by this request.
        EXPECT_EQ(test_support::waitFor(api().updateBook(c.id, jsonObject(R"({"user_rating":8})"))).statusCode, 200);
        const Book b = test_support::waitFor(api().getBook(c.id));
        EXPECT_EQ(b.coverUrl(), c.cover) << c.id.toStdString();
        EXPECT_EQ(b.userRating(), 8);
    }
    // Clears the setting before the temporary folder is removed, so that later tests are not
    // pointed at a folder that is gone.
    LocalCoverResolver::setCoversDir(std::nullopt);
}

// --- Against scripted servers ---------------------------------------------------------------

class ScriptedApiTest : public ::testing::Test {
protected:
    void SetUp() override { CatalogBackend::isolateProcessState(_dir); }
    // Port settings belong to the ApiService class and outlive the test, so the defaults are put
    // back.
    void TearDown() override { ApiService::setPortSettings({}); }

    static QString base(const FakeHttpServer& s) { return QStringLiteral("http://127.0.0.1:%1").arg(s.port()); }

    QTemporaryDir _dir;
    test_support::LogCapture _log;
};

TEST_F(ScriptedApiTest, TheBookListSendsOnlyTheFiltersGivenAndReadsOnlyAList) {
    QByteArray reply = R"({"books":[{"id":"b1","title":"One"}]})";
    // The body is captured by reference, so assigning to reply changes the next answer without
    // starting another server.
    FakeHttpServer server([&](const FakeRequest&) { return FakeReply{200, reply}; });
    ApiService api(noToken, base(server));
    struct Case {
        std::optional<QString> title;
        std::optional<QString> tag;
        QString target;
    };
    // An absent title is left out of the query, while an empty one that is present is still sent
    // as "title=". The space in "du ne" is encoded as %20 and the hyphen stays as it is.
    const Case cases[] = {
        {std::nullopt, std::nullopt, QStringLiteral("/api/books")},
        {QString(""), std::nullopt, QStringLiteral("/api/books?title=")},
        {QStringLiteral("du ne"), QStringLiteral("Sci-Fi"), QStringLiteral("/api/books?title=du%20ne&tag=Sci-Fi")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test_support::waitFor(api.getBooks(c.title, c.tag)).size(), 1);
        EXPECT_EQ(server.requests().last().target, c.target);
    }
    // A "books" value that is not an array, and a bare array at the top level, both read as an
    // empty list without an exception.
    for (const QByteArray& body : {QByteArray(R"({"books":"x"})"), QByteArray(R"([{"id":"b1","title":"One"}])")}) {
        reply = body;
        EXPECT_TRUE(test_support::waitFor(api.getBooks()).isEmpty()) << body.constData();
    }
    FakeHttpServer accepted([](const FakeRequest&) { return FakeReply{202, "{}"}; });
    ApiService other(noToken, base(accepted));
    try {
        test_support::waitFor(other.getBooks());
        // Reached only when no exception was thrown, which would mean that the 202 passed as a
        // success.
        ADD_FAILURE() << "202 accepted";
    } catch (const std::runtime_error& e) {
        // The words appear twice because the inner error, which names the status, is wrapped in
        // the prefix that the outer handler adds.
        EXPECT_STREQ(e.what(), "Failed to load books: Failed to load books (Status: 202)");
    }
}

TEST_F(ScriptedApiTest, HttpReadsNameWhatFailedToLoad) {
    struct Case {
        int status;
        const char* body;
        std::function<void(ApiService&)> run;
        const char* prefix;
    };
    // The prefix must appear whether the status is bad or a 200 reply has the wrong shape. Tags
    // need a bare array, so an object holding one is refused, and one book with the title 42 fails
    // the whole list.
    const Case cases[] = {
        {200, R"({"tags":[]})", [](ApiService& a) { test_support::waitFor(a.getTags()); }, "Failed to load tags: "},
        {404, R"({"error":"gone"})", [](ApiService& a) { test_support::waitFor(a.getTags()); }, "Failed to load tags: "},
        {404, R"({"error":"gone"})", [](ApiService& a) { test_support::waitFor(a.getBook(QStringLiteral("b1"))); },
         "Failed to load book: "},
        {200, R"({"books":[{"title":42}]})", [](ApiService& a) { test_support::waitFor(a.getBooks()); },
         "Failed to load books: "},
    };
    for (const Case& c : cases) {
        FakeHttpServer server([&c](const FakeRequest&) { return FakeReply{c.status, c.body}; });
        ApiService api(noToken, base(server));
        try {
            c.run(api);
            ADD_FAILURE() << c.body << " was accepted";
        } catch (const std::runtime_error& e) {
            // Only the start is compared, since what follows is the text of the underlying error
            // and differs between the cases.
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QLatin1String(c.prefix))) << e.what();
        }
    }
    // The list reader itself: a bare list of shelves.
    FakeHttpServer shelves([](const FakeRequest&) { return FakeReply{200, R"([{"id":"t1","name":"A","count":2}])"}; });
    ApiService api(noToken, base(shelves));
    const QList<Tag> tags = test_support::waitFor(api.getTags());
    ASSERT_EQ(tags.size(), 1);
    EXPECT_EQ(tags.first().count(), 2);
}

TEST_F(ScriptedApiTest, SearchSendsItsFiltersInOrderAndReadsTheNotices) {
    // The text placed in the content type carries a line break, so the part after it goes out as a
    // header line of its own. The stray spaces and the empty entry in the value test the trimming.
    const QByteArray withNotices = "application/json\r\nx-shelvio-notices:  google_books_quota , ,x ";
    FakeHttpServer server([&](const FakeRequest&) { return FakeReply{200, R"([{"title":"A"},{"title":"B"}])", withNotices}; });
    ApiService api(someToken, base(server));
    const ExternalSearchResult r = test_support::waitFor(api.searchBooksWithNotices(
        {.query = QStringLiteral("dune"), .title = QString(), .author = QStringLiteral("Herbert"), .lang = QStringLiteral("fr"),
         .autocomplete = true}));
    // The null title is left out entirely, and the remaining filters keep a fixed order: q,
    // author, lang, autocomplete.
    EXPECT_EQ(server.requests().last().target,
              QStringLiteral("/api/integrations/search_unified?q=dune&author=Herbert&lang=fr&autocomplete=true"));
    EXPECT_EQ(r.results.size(), 2);
    // " google_books_quota , ,x " is split at the commas, the pieces are trimmed and the empty
    // middle one is dropped, which leaves two notices.
    EXPECT_EQ(r.notices, QStringList({QStringLiteral("google_books_quota"), QStringLiteral("x")}));
    EXPECT_TRUE(r.googleBooksQuotaExceeded());
    // A server that asks for a login gets the main client's token.
    EXPECT_EQ(server.requests().last().headers.value("authorization"), QByteArray("Bearer tok"));

    EXPECT_EQ(test_support::waitFor(api.searchBooks(QStringLiteral("du"), QStringLiteral("en"))).size(), 2);
    // The short form was given no autocomplete flag and still sends it as true.
    EXPECT_EQ(server.requests().last().target, QStringLiteral("/api/integrations/search_unified?q=du&lang=en&autocomplete=true"));

    ApiService down(noToken, QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    const ExternalSearchResult none = test_support::waitFor(down.searchBooksWithNotices({.query = QStringLiteral("x")}));
    // A search that cannot connect gives an empty result instead of throwing, so the log lines
    // below are what tells it apart from a search without hits.
    EXPECT_TRUE(none.results.isEmpty() && none.notices.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("Search API connectionError - ")));
    EXPECT_TRUE(logged(QStringLiteral("⚠️ Server marked as unhealthy")));
}

TEST_F(ScriptedApiTest, LookupJoinsKnownAuthorsAndEncodesTheIsbn) {
    FakeHttpServer server([](const FakeRequest&) {
        // The author list mixes plain strings, an object with a name, a null and "Unknown" in two
        // spellings. The null and both unknowns must drop out, leaving "A. B., C. D.".
        return FakeReply{200, R"({"title":"T","authors":["Unknown",{"name":"A. B."},null,"unknown author","C. D."],
                                  "publisher":"P","publication_year":"c1999","page_count":321})"};
    });
    ApiService api(noToken, base(server));
    struct Case {
        QString isbn;
        std::optional<QStringList> languages;
        std::optional<QLocale> locale;
        QString target;
    };
    // Given languages are joined with commas. An empty list falls back on the locale, here "de",
    // and with neither the language is "en". In the last case "/", "?" and "#" become %2F, %3F and
    // %23, so the ISBN stays one path segment.
    const Case cases[] = {
        {QStringLiteral("9782070408504"), QStringList{QStringLiteral("fr"), QStringLiteral("en")}, std::nullopt,
         QStringLiteral("/api/lookup/9782070408504?lang=fr,en")},
        {QStringLiteral("9782070408504"), std::nullopt, std::nullopt, QStringLiteral("/api/lookup/9782070408504?lang=en")},
        {QStringLiteral("9782070408504"), QStringList{}, QLocale(QLocale::German, QLocale::Germany),
         QStringLiteral("/api/lookup/9782070408504?lang=de")},
        {QStringLiteral("978/0?x#y"), std::nullopt, std::nullopt, QStringLiteral("/api/lookup/978%2F0%3Fx%23y?lang=en")},
    };
    for (const Case& c : cases) {
        const auto r = test_support::waitFor(api.lookupBook(c.isbn, c.languages, c.locale));
        ASSERT_TRUE(r.has_value()) << c.isbn.toStdString();
        EXPECT_EQ(server.requests().last().target, c.target);
        EXPECT_EQ(r->value(QStringLiteral("author")).toString(), QStringLiteral("A. B., C. D."));
        // The reply says "c1999", so the year is taken from the digits inside the text.
        EXPECT_EQ(r->value(QStringLiteral("year")).toInt(), 1999);
        EXPECT_EQ(r->value(QStringLiteral("page_count")).toInt(), 321);
        EXPECT_TRUE(r->value(QStringLiteral("authors_data")).isArray());
        // The key must be present with a null value: the reply had no cover, and the result says
        // so explicitly rather than leaving the key out.
        EXPECT_TRUE(r->contains(QStringLiteral("cover_url")) && r->value(QStringLiteral("cover_url")).isNull());
    }
    FakeHttpServer missing([](const FakeRequest&) { return FakeReply{404, R"({"error":"not found"})"}; });
    ApiService other(noToken, base(missing));
    EXPECT_FALSE(test_support::waitFor(other.lookupBook(QStringLiteral("1"))).has_value());
    EXPECT_TRUE(logged(QStringLiteral("Lookup API Error: ")));
}

TEST_F(ScriptedApiTest, AMissingDefaultLibraryIsSetUpOnceThenTheCopyRetried) {
    struct Case {
        const char* name;
        int setupStatus;
        const char* setupBody;
        bool created;
        int copyPosts;
    };
    // A library from the set-up leads to a second copy post, hence 2. Without one there is nothing
    // to retry with, so the count stays at 1 and the call throws.
    const Case cases[] = {
        {"set-up gives a library", 200, R"({"success":true,"user_id":3,"library_id":7})", true, 2},
        {"set-up gives no library", 200, R"({"success":false})", false, 1},
        {"set-up fails", 500, R"({"error":"boom"})", false, 1},
    };
    for (const Case& c : cases) {
        // Removes any saved library id, so that a case does not begin with one left by the case
        // before it.
        test_support::waitFor(AuthService().clearLibraryId());
        int copyPosts = 0;
        FakeHttpServer server([&](const FakeRequest& r) {
            if (r.target == QLatin1String("/api/setup")) return FakeReply{c.setupStatus, c.setupBody};
            // Any request other than the set-up counts as a copy post. The first one fails with
            // the foreign key error that triggers the set-up, and a second one would succeed.
            ++copyPosts;
            if (copyPosts == 1) return FakeReply{500, R"({"error":"FOREIGN KEY constraint failed"})"};
            return FakeReply{201, R"({"copy":{"id":"c1","book_id":"b1","library_id":7}})"};
        });
        ApiService api(noToken, base(server));
        QJsonObject data;
        data.insert(QStringLiteral("book_id"), QStringLiteral("b1"));
        bool created = false;
        try {
            created = test_support::waitFor(api.createCopy(data)).statusCode == 201;
        } catch (const std::runtime_error& e) {
            // The fixed text "BORROW_SETUP" replaces the server's own error in both cases where
            // the set-up yields no library.
            EXPECT_STREQ(e.what(), "BORROW_SETUP") << c.name;
        }
        EXPECT_EQ(created, c.created) << c.name;
        EXPECT_EQ(copyPosts, c.copyPosts) << c.name;
        // One set-up request in each case, including the one answered with 500: a failed set-up is
        // not repeated.
        EXPECT_EQ(server.count(QStringLiteral("/api/setup")), 1) << c.name;
        EXPECT_TRUE(logged(QStringLiteral("❌ Db Uninitialized Error: Missing Default Library (ID 1)."))) << c.name;
    }
    // Checked after the loop because only the first case gets as far as a retry.
    EXPECT_TRUE(logged(QStringLiteral("✅ Auto-Setup Successful! Retrying createCopy with new Library ID: 7")));
}

TEST_F(ScriptedApiTest, OtherCopyFailuresAreLoggedAndPassedOn) {
    // A 409 with "busy" is not a library problem, so neither the stale id recovery nor the set-up
    // may step in.
    FakeHttpServer server([](const FakeRequest&) { return FakeReply{409, R"({"error":"busy"})"}; });
    ApiService api(noToken, base(server));
    QJsonObject data;
    data.insert(QStringLiteral("book_id"), QStringLiteral("b1"));
    data.insert(QStringLiteral("library_id"), 4);
    EXPECT_THROW(test_support::waitFor(api.createCopy(data)), HttpError);
    // A single post shows that the error was passed on without a retry.
    EXPECT_EQ(server.count(QStringLiteral("/api/copies")), 1);
    EXPECT_TRUE(logged(QStringLiteral(R"(❌ createCopy error details: {"error":"busy"})")));
    EXPECT_TRUE(logged(QStringLiteral("❌ createCopy error: ")));
}

}  // namespace
