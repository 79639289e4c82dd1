// The repositories: which answers they accept, what they read out of them, and the exact
// texts of their failures; against scripted servers (HTTP mode) and the real core (native).

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "api_family_test_support.h"
#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "backends/lending_backend.h"
#include "catalog_backends.h"
#include "data/repositories_impl/book_repository_impl.h"
#include "data/repositories_impl/collection_repository_impl.h"
#include "data/repositories_impl/contact_repository_impl.h"
#include "data/repositories_impl/copy_repository_impl.h"
#include "data/repositories_impl/loan_repository_impl.h"
#include "data/repositories_impl/tag_repository_impl.h"
#include "fake_http_server.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/discovery_lookup_inputs.h"
#include "models/loan.h"
#include "models/recommendation.h"
#include "models/tag.h"
#include "platform/http_types.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/json_text.h"
#include "support/log_capture.h"
#include "support/test_core.h"
#include "support/loopback_hosts.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

using test_support::jsonObject;

using api_test::noToken;

// The text of the failure of `run`, or "no failure".
template <typename Run>
std::string failureOf(Run run) {
    // Catches what derives from std::exception; anything else passes through to the test
    // framework. The text is copied into the returned string before the exception ends.
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    // A plain text instead of an empty one, so that a call which unexpectedly succeeds shows
    // clearly in the failed comparison.
    return "no failure";
}

// Runs the repositories over a real client and a local server with fixed replies. A test first
// calls serve() or answer(), then catalogue() or lending(), and hands the result to a repository.
// The order counts, since the backends are built over the client that exists at that moment.
class ScriptedRepositoriesTest : public ::testing::Test {
protected:
    // Runs before a test creates its first client, so the client starts with the isolated state.
    void SetUp() override { CatalogBackend::isolateProcessState(_dir); }
    // The port settings are static on ApiService and outlive the fixture, so they are set again
    // for the next test.
    void TearDown() override { ApiService::setPortSettings(test_support::ownLocalPorts()); }

    // An ApiService in HTTP mode whose server answers every request with the reply of `script`.
    ApiService& serve(FakeHttpServer::Script script) {
        // The server comes first because its port goes into the client's address. Each call
        // replaces server and client, so references obtained through an earlier call must not be
        // used afterwards, and catalogue() or lending() has to be called again.
        _server = std::make_unique<FakeHttpServer>(std::move(script));
        _api = std::make_unique<ApiService>(noToken, QStringLiteral("http://127.0.0.1:%1").arg(_server->port()));
        return *_api;
    }
    // The same status and body answer any method and path. The script keeps the body as a bare
    // pointer, so the text must live as long as requests are made; literals and the case tables
    // do.
    ApiService& answer(int status, const char* body) {
        return serve([status, body](const FakeRequest&) { return FakeReply{status, body}; });
    }
    // The catalogue the factory builds in HTTP mode over the last client served.
    CatalogueBackend& catalogue() {
        // Every call builds a new set of backends and destroys the previous one. A reference
        // returned earlier by this method or by lending() is then no longer valid, so a test that
        // needs a backend twice keeps the one reference.
        _backends = Backends::forMode(Backends::Mode::Http, *_api, test_support::core());
        return _backends->catalogue();
    }
    LendingBackend& lending() {
        // Shares its holder with catalogue(), so calling one ends what the other returned.
        _backends = Backends::forMode(Backends::Mode::Http, *_api, test_support::core());
        return _backends->lending();
    }

    QTemporaryDir _dir;
    test_support::LogCapture _log;
    // The order of these three members matters at the end of a test. They are destroyed from the
    // last to the first: the backends go before the client they refer to, and the client before
    // the server it talks to.
    std::unique_ptr<FakeHttpServer> _server;
    std::unique_ptr<ApiService> _api;
    std::unique_ptr<Backends> _backends;
};

// For book b1, a path ending in covers/b1.jpg in the application's folder is cut to b1.jpg, and
// the bare name stays as it is. The b2.jpg path and the web address pass through unchanged.
TEST_F(ScriptedRepositoriesTest, TheOwnCoverFileIsSentAsItsBareName) {
    struct Case {
        // The outer optional says whether the changes carry a cover at all, the inner one whether
        // that cover has a value. The last two rows check that these two kinds of absence are not
        // mixed up.
        std::optional<std::optional<QString>> cover;
        std::optional<std::optional<QString>> sent;
    };
    // Has to be a named empty optional: std::nullopt written directly into a row would empty the
    // outer level instead of the inner one.
    const std::optional<QString> none;
    const Case cases[] = {
        {QStringLiteral("/home/u/.local/share/shelvio/covers/b1.jpg"), QStringLiteral("b1.jpg")},
        {QStringLiteral("b1.jpg"), QStringLiteral("b1.jpg")},
        {QStringLiteral("/home/u/covers/b2.jpg"), QStringLiteral("/home/u/covers/b2.jpg")},
        {QStringLiteral("https://covers.example/b1.jpg"), QStringLiteral("https://covers.example/b1.jpg")},
        {none, none},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        BookChanges data;
        data.title = QStringLiteral("T");
        data.coverUrl = c.cover;
        const BookChanges sent = data.withStoredCover(QStringLiteral("b1"));
        EXPECT_EQ(sent.coverUrl, c.sent);
        // withStoredCover returns a changed copy, and the changes it was called on keep their
        // cover.
        EXPECT_EQ(data.coverUrl, c.cover);
    }
}

// A success status alone is not enough. The 204 and 202 rows show statuses in the 200 range that
// the operation does not accept; the 201 rows show answers that lack the created object, and the
// text still names the status. The contact lookup gets a text where an object belongs and reports
// the contact as not found.
TEST_F(ScriptedRepositoriesTest, WritesAcceptOnlyTheirStatusesAndNameThemInTheFailure) {
    struct Case {
        int status;
        const char* body;
        std::function<void(LendingBackend&)> run;
        std::string failure;
    };
    // The repositories are temporaries inside the lambdas. That works because waitFor finishes
    // within the same expression, so each repository lives until its answer has been read.
    const Case cases[] = {
        {204, "", [](LendingBackend& a) { test_support::waitFor(ContactRepositoryImpl(a).deleteContact(QStringLiteral("p1"))); },
         "Failed to delete contact (status: 204)"},
        {200, R"({"contact":"x"})",
         [](LendingBackend& a) { test_support::waitFor(ContactRepositoryImpl(a).getContact(QStringLiteral("p1"))); },
         "Contact not found"},
        {201, R"({"message":"made"})",
         [](LendingBackend& a) { test_support::waitFor(ContactRepositoryImpl(a).createContact(jsonObject(R"({"name":"N"})"))); },
         "Failed to create contact (status: 201)"},
        {201, R"({"message":"made"})",
         [](LendingBackend& a) { test_support::waitFor(LoanRepositoryImpl(a).createLoan(jsonObject(R"({"copy_id":"c1"})"))); },
         "Failed to create loan (status: 201)"},
        {202, "{}", [](LendingBackend& a) { test_support::waitFor(LoanRepositoryImpl(a).returnLoan(QStringLiteral("l1"))); },
         "Failed to return loan (status: 202)"},
    };
    for (const Case& c : cases) {
        answer(c.status, c.body);
        // Fetched outside failureOf, so that an error while building the backends is not taken for
        // the failure under test.
        LendingBackend& backend = lending();
        const std::string failure = failureOf([&] { c.run(backend); });
        EXPECT_EQ(failure, c.failure) << c.body;
    }
}

// A list may come under its key or as a bare array. A key with something other than a list, or a
// missing key, gives an empty list and not a failure.
TEST_F(ScriptedRepositoriesTest, ListsAcceptBothShapesAndDegradeToEmpty) {
    const char* copy = R"({"id":"c1","book_id":"b1","library_id":1})";
    struct Case {
        QByteArray body;
        int copies;
    };
    // The expected counts follow from the bodies: one entry under the key, two in the bare array,
    // then none for a text under the key and none for an object without it.
    const Case cases[] = {
        {QByteArray(R"({"copies":[)") + copy + "]}", 1},
        {QByteArray("[") + copy + "," + copy + "]", 2},
        {R"({"copies":"none"})", 0},
        {R"({"total":0})", 0},
    };
    for (const Case& c : cases) {
        answer(200, c.body.constData());
        EXPECT_EQ(test_support::waitFor(CopyRepositoryImpl(catalogue()).getBookCopies(QStringLiteral("b1"))).size(), c.copies)
            << c.body.constData();
    }
    // Borrowed copies are read from the key "loans", not "copies", so the last row gives 0
    // although it holds an entry that would otherwise be valid.
    const Case borrowed[] = {
        {R"({"loans":[{"id":"c1","book_id":"b1"}]})", 1},
        {R"([{"id":"c1","book_id":"b1"}])", 1},
        {R"({"copies":[{"id":"c1","book_id":"b1"}]})", 0},
    };
    for (const Case& c : borrowed) {
        answer(200, c.body.constData());
        const QList<Copy> copies = test_support::waitFor(LoanRepositoryImpl(lending()).getBorrowedCopies());
        ASSERT_EQ(copies.size(), c.copies) << c.body.constData();
        // Guards the access to the first element in the row that expects none. The bodies carry no
        // library_id, and the copy then reads 0.
        if (c.copies) {
            EXPECT_EQ(copies.first().libraryId(), 0);
        }
    }
    // One body serves both lists. For the loans, {"contacts":[]} lacks the key; for the contacts,
    // {"loans":"x"} does.
    for (const char* body : {R"({"loans":"x"})", R"([])", R"({"contacts":[]})"}) {
        answer(200, body);
        // Held for both calls below, as a second call of lending() would rebuild the backends.
        LendingBackend& backend = lending();
        EXPECT_TRUE(test_support::waitFor(LoanRepositoryImpl(backend).getLoans()).isEmpty()) << body;
        EXPECT_TRUE(test_support::waitFor(ContactRepositoryImpl(backend).getContacts()).isEmpty()) << body;
    }
}

// The same copy is sent once under "copy" and once as the whole body. Both have to give the same
// ids, so the reader may not insist on the envelope.
TEST_F(ScriptedRepositoriesTest, ACreatedCopyIsReadFromItsEnvelopeOrTheBody) {
    for (const char* body : {R"({"copy":{"id":"c1","book_id":"b1","library_id":1}})", R"({"id":"c1","book_id":"b1","library_id":1})"}) {
        answer(201, body);
        CopyChanges data;
        data.bookId = QStringLiteral("b1");
        const Copy copy = test_support::waitFor(CopyRepositoryImpl(catalogue()).createCopy(data));
        EXPECT_EQ(copy.id(), QStringLiteral("c1")) << body;
        EXPECT_EQ(copy.bookId(), QStringLiteral("b1")) << body;
    }
}

// The answer supplies nothing but the id; the rest comes from the map given to createLoan. Numbers
// turn into text on the way: id 7 reads "7" and contact_id 12 reads "12". Neither side names a
// library, which gives 0, and the names stay empty because the answer has none.
TEST_F(ScriptedRepositoriesTest, ALoanIsMadeFromTheAnswersIdAndTheCallersMap) {
    answer(200, R"({"loan":{"id":7}})");
    const Loan loan = test_support::waitFor(LoanRepositoryImpl(lending()).createLoan(
        jsonObject(R"({"copy_id":"c1","contact_id":12,"loan_date":"2024-05-01","due_date":"2024-05-15","notes":"n"})")));
    EXPECT_EQ(loan.id(), QStringLiteral("7"));
    EXPECT_EQ(loan.copyId(), QStringLiteral("c1"));
    EXPECT_EQ(loan.contactId(), QStringLiteral("12"));
    EXPECT_EQ(loan.libraryId(), 0);
    // Neither the answer nor the map holds a status; a newly made loan counts as active.
    EXPECT_EQ(loan.status(), QStringLiteral("active"));
    EXPECT_EQ(loan.dueDate(), QStringLiteral("2024-05-15"));
    EXPECT_TRUE(loan.contactName().isEmpty() && loan.bookTitle().isEmpty());
}

// Only a shelf with a real tag id leads to a DELETE request. An id starting with "legacy:" or an
// empty one marks a shelf that exists merely as a subject; it takes the subject path, which HTTP
// mode refuses.
TEST_F(ScriptedRepositoriesTest, AShelfKnownOnlyAsASubjectIsNeverDeletedAsATag) {
    answer(200, R"({"message":"deleted"})");
    TagRepositoryImpl tags(catalogue());
    test_support::waitFor(tags.deleteShelf(Tag({.id = QStringLiteral("t 1"), .name = QStringLiteral("Kept")})));
    EXPECT_EQ(_server->requests().last().method, QByteArray("DELETE"));
    // The space in the id must be percent-encoded, or the path would not name the tag "t 1".
    EXPECT_EQ(_server->requests().last().target, QStringLiteral("/api/tags/t%201"));

    for (const QString& id : {QStringLiteral("legacy:Sci-Fi"), QString()}) {
        EXPECT_EQ(failureOf([&] { test_support::waitFor(tags.deleteShelf(Tag({.id = id, .name = QStringLiteral("Sci-Fi")}))); }),
                  "removeSubject is only available over FFI");
    }
    // Still the one request of the first shelf: the two refusals happen before anything is sent.
    EXPECT_EQ(_server->requests().size(), 1);
}

// --- Against the real core in this process ---------------------------------------------------

class NativeRepositoriesTest : public ::testing::Test {
protected:
    // Each test gets its own backend, so the counts below start from an empty library.
    void SetUp() override { _backend = std::make_unique<CatalogBackend>(CatalogMode::Native); }
    // Released here and not with the fixture's members, so the core's shutdown happens while the
    // log capture is still in place.
    void TearDown() override { _backend.reset(); }

    ApiService& api() { return _backend->api(); }

    test_support::LogCapture _log;
    std::unique_ptr<CatalogBackend> _backend;
};

// Follows one book through its life in a library that starts empty, which is why the list sizes
// can be compared with exact numbers.
TEST_F(NativeRepositoriesTest, BooksAndCopiesGoThroughTheCore) {
    BookRepositoryImpl books(_backend->catalogue());
    CopyRepositoryImpl copies(_backend->catalogue());
    const Book created = test_support::waitFor(books.createBook(BookChanges::fromFormMap(jsonObject(R"({"title":"Native","author":"A"})"))));
    // The id is optional and is dereferenced from here on, so the test stops if it is missing.
    ASSERT_TRUE(created.id().has_value());
    EXPECT_EQ(created.title(), QStringLiteral("Native"));
    // Creating the book from this form also gave it one copy, without a separate call.
    EXPECT_EQ(test_support::waitFor(copies.getBookCopies(*created.id())).size(), 1);
    // An unknown book's copies: the core answers 404, the list is empty.
    EXPECT_TRUE(test_support::waitFor(copies.getBookCopies(QStringLiteral("no-such-book"))).isEmpty());

    const Book updated = test_support::waitFor(books.updateBook(*created.id(), BookChanges::fromFormMap(jsonObject(R"({"title":"Renamed"})"))));
    EXPECT_EQ(updated.title(), QStringLiteral("Renamed"));
    EXPECT_EQ(test_support::waitFor(books.getBooks()).size(), 1);
    test_support::waitFor(books.deleteBook(*created.id()));
    EXPECT_TRUE(test_support::waitFor(books.getBooks()).isEmpty());
}

// A failed lookup has a fixed text, while the loan operations put the core's own message after
// their prefix. For the unknown loan this makes "Failed to return loan: " plus "Loan not found:
// no-such-loan".
TEST_F(NativeRepositoriesTest, RefusedCoreAnswersBecomeTheRepositoriesFailures) {
    ContactRepositoryImpl contacts(_backend->lending());
    LoanRepositoryImpl loans(_backend->lending());
    EXPECT_EQ(failureOf([&] { test_support::waitFor(contacts.getContact(QStringLiteral("no-such-contact"))); }),
              "Contact not found");
    EXPECT_EQ(failureOf([&] { test_support::waitFor(loans.returnLoan(QStringLiteral("no-such-loan"))); }),
              "Failed to return loan: Loan not found: no-such-loan");
    // The test creates neither the copy c0 nor the contact p0. The expected text names the copy,
    // so a change in the order of the core's checks would show here.
    EXPECT_EQ(failureOf([&] {
                  test_support::waitFor(loans.createLoan(jsonObject(
                      R"({"copy_id":"c0","contact_id":"p0","library_id":1,"loan_date":"2024-05-01","due_date":"2024-05-15"})")));
              }),
              "Failed to create loan: Copy not found: c0");
}

// Uses one collection and one book throughout: rename, assign, read back, mark as favourite,
// delete.
TEST_F(NativeRepositoriesTest, CollectionsAreServedByTheCoreDirectly) {
    CollectionRepositoryImpl collections(_backend->collections());
    const QString bookId =
        *test_support::waitFor(_backend->catalogue().createBook(BookChanges::fromFormMap(jsonObject(R"({"title":"In a collection","owned":false})"))))
             .id();
    // This object keeps the name it was created with. After the rename just its id is used, and
    // the new name is read back from the core further down.
    const Collection made = test_support::waitFor(collections.createCollection(QStringLiteral("Shelf talk")));
    test_support::waitFor(collections.renameCollection(made.id(), QStringLiteral("Book club")));

    // One call puts the book into the collection and gives it a subject. The count is 1 although
    // two things change, so it does not add up collections and subjects.
    const uint32_t changed = test_support::waitFor(
        collections.assignBooks({made.id()}, {QStringLiteral("Sci-Fi")}, {bookId}, QStringList(), QStringList()));
    EXPECT_EQ(changed, 1u);
    const QList<CollectionBook> inside = test_support::waitFor(collections.getCollectionBooks(made.id()));
    ASSERT_EQ(inside.size(), 1);
    EXPECT_EQ(inside.first().bookId(), bookId);
    // Read from the catalogue, not from the collection, to show that the subject reached the book
    // itself.
    EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBook(bookId)).subjects(), QStringList({QStringLiteral("Sci-Fi")}));

    const QList<Collection> all = test_support::waitFor(collections.getCollections());
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().name(), QStringLiteral("Book club"));

    // The result is the state after the toggle: the book was not a favourite before, so it is
    // true.
    EXPECT_TRUE(test_support::waitFor(collections.toggleFavoriteBook(bookId)));
    EXPECT_TRUE(test_support::waitFor(collections.getFavoriteBookIds()).contains(bookId));
    test_support::waitFor(collections.deleteCollection(made.id()));
    // Deleting a collection must not delete the books in it.
    EXPECT_EQ(test_support::waitFor(_backend->catalogue().getBook(bookId)).title(), QStringLiteral("In a collection"));
}

// Having nothing to recommend is a normal answer. An unknown book gives an empty list, and the
// lookup inputs are present but without an identity, which is different from an absent value.
TEST_F(NativeRepositoriesTest, RecommendationsOfAnEmptyLibraryAreEmptyNotFailures) {
    EXPECT_TRUE(test_support::waitFor(_backend->catalogue().getBookRecommendations(QStringLiteral("no-such-book"))).isEmpty());
    const auto inputs = test_support::waitFor(_backend->catalogue().getDiscoveryLookupInputs());
    ASSERT_TRUE(inputs.has_value());
    EXPECT_TRUE(inputs->hasNoIdentity());
}

}  // namespace
