// The suggestions of the library: the core's scoring over a 200-book library in both modes, and
// the provider's state machines (single-flight loads, book changes mid-flight, stale lookup
// inputs, the warm-up), its filters and its dismissals, over the real core.

#include <gtest/gtest.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "models/collection.h"
#include "catalog_backends.h"
#include "forwarding_backends.h"
#include "models/book.h"
#include "models/discovery_lookup_inputs.h"
#include "models/recommendation.h"
#include "services/discovery_hub_service.h"
#include "screens/collections/recommendation_teaser_source.h"
#include "services/suggestion_dismissal_stores.h"
#include "shared_lists/curated_lists_service.h"
#include "support/english_texts.h"
#include "state/book_refresh_notifier.h"
#include "state/recommendation_provider.h"
#include "support/async_test.h"

namespace {

using test_support::CatalogBackend;
using test_support::CatalogMode;

// A door that held calls wait behind until the test opens it.
struct Door {
    // Open from the start, so calls pass straight through unless a test closes the door first.
    bool open = true;
    // The handles are only borrowed: the coroutines belong to their tasks, so a task must still be
    // alive when the door is released.
    std::vector<std::coroutine_handle<>> waiting;

    struct Awaiter {
        Door* door;
        // With the door open the coroutine does not suspend at all and the call runs on as if
        // there were no door.
        bool await_ready() const noexcept { return door->open; }
        void await_suspend(std::coroutine_handle<> h) { door->waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    void close() { open = false; }
    // The door opens before anything resumes, so a coroutine that comes back to it passes. The
    // waiting list is swapped out first, because a resumed coroutine may close the door and queue
    // again, which would change the vector during the loop.
    void release() {
        open = true;
        std::vector<std::coroutine_handle<>> resume;
        resume.swap(waiting);
        for (auto h : resume) h.resume();
    }
};

// The real core's answers, counted, each held behind its door while the door is closed.
class HeldCatalogue final : public test_support::ForwardingCatalogue {
public:
    using ForwardingCatalogue::ForwardingCatalogue;

    QCoro::Task<std::optional<PersonalRecommendations>> getPersonalRecommendations() override {
        // Counted before the door, so a test can see that a call was made while it is still held.
        ++personalCalls;
        Door::Awaiter wait{&personalDoor};
        co_await wait;
        // Read after the door, so a test can still decide about the failure of a call that is
        // already waiting. The empty answer stands for a failing core, which is not asked in that
        // case.
        if (failPersonal) co_return std::nullopt;
        co_return co_await _real.getPersonalRecommendations();
    }
    QCoro::Task<std::optional<DiscoveryLookupInputs>> getDiscoveryLookupInputs() override {
        // Counted before the door as above, which lets a test prove that two callers share one
        // fetch while it is still running.
        ++inputsCalls;
        Door::Awaiter wait{&inputsDoor};
        co_await wait;
        co_return co_await _real.getDiscoveryLookupInputs();
    }

    int personalCalls = 0;
    int inputsCalls = 0;
    bool failPersonal = false;
    Door personalDoor;
    Door inputsDoor;
};

// An empty status, subject list or ISBN and a rating of 0 are left unset instead of being stored
// as values. Each book is marked as owned, and the call returns only once the book exists.
QString addBook(CatalogueBackend& catalogue, const QString& title, const QString& author, const QString& status = QString(),
                int rating = 0, const QStringList& subjects = {}, const QString& isbn = QString()) {
    BookChanges b;
    b.title = title;
    b.author = std::optional<QString>(author);
    b.owned = true;
    if (!status.isEmpty()) b.readingStatus = std::optional<QString>(status);
    if (rating > 0) b.userRating = std::optional<int>(rating);
    if (!subjects.isEmpty()) b.subjects = std::optional<QStringList>(subjects);
    if (!isbn.isEmpty()) b.isbn = std::optional<QString>(isbn);
    const Book book = test_support::waitFor(catalogue.createBook(std::move(b)));
    return book.id().value_or(QString());
}

// 200 books: a loved author with one book still unread, and 195 books of 39 other authors, read
// and rated lukewarmly or not at all, over the same few subjects.
struct Fixture200 {
    // The book expected to rank first, both for the whole library and as a neighbour of lovedRead.
    QString unreadByLovedAuthor;
    QString lovedRead;
};

// Adds 4 + 195 + 1 = 200 books. Ranking tests rely on these proportions, so a change here also
// changes the expected counts in the scoring test.
Fixture200 buildFixture200(CatalogueBackend& catalogue) {
    Fixture200 f;
    const QStringList subjects{QStringLiteral("Fantasy"), QStringLiteral("History"), QStringLiteral("Cooking"),
                               QStringLiteral("Travel"), QStringLiteral("Poetry")};
    for (int i = 0; i < 4; ++i) {
        const QString id = addBook(catalogue, QStringLiteral("Salt Road %1").arg(i + 1), QStringLiteral("Mara Voss"),
                                   QStringLiteral("read"), 10, {QStringLiteral("Fantasy")});
        if (i == 0) f.lovedRead = id;
    }
    // 195 books over 39 authors give each author exactly five, as many as Mara Voss has. Book 7,
    // for example, is by Author 7, is no multiple of 3 but one of 7, so it becomes to_read, and
    // gets subject 7 % 5 = 2, Cooking.
    for (int i = 0; i < 195; ++i) {
        const QString author = QStringLiteral("Author %1").arg(i % 39);
        QString status;
        int rating = 0;
        // The multiples of 3 below 195 are 65 books, the number the basis count expects. This test
        // comes first, so book 21, a multiple of both 3 and 7, is read and not to_read.
        if (i % 3 == 0) {
            status = QStringLiteral("read");
            rating = 4 + (i % 4);  // 4 to 7
        } else if (i % 7 == 0) {
            status = QStringLiteral("to_read");
        }
        addBook(catalogue, QStringLiteral("Book %1").arg(i), author, status, rating, {subjects[i % subjects.size()]});
    }
    // Added last and without a status or rating, so it has to earn its first place through author
    // and subject, not through the reading pile or its place in the library.
    f.unreadByLovedAuthor = addBook(catalogue, QStringLiteral("The Salt Crown"), QStringLiteral("Mara Voss"), QString(), 0,
                                    {QStringLiteral("Fantasy")});
    return f;
}

class RecommendationScoringTest : public ::testing::TestWithParam<CatalogMode> {};

// Runs once for each mode, so both ways to the core must give the same ranking, reasons and lookup
// inputs for the same library.
TEST_P(RecommendationScoringTest, KnownAuthorsUnreadBookRanksFirstOf200) {
    CatalogBackend backend(GetParam());
    CatalogueBackend& catalogue = backend.catalogue();
    const Fixture200 f = buildFixture200(catalogue);

    const auto personal = test_support::waitFor(catalogue.getPersonalRecommendations());
    ASSERT_TRUE(personal.has_value());
    ASSERT_FALSE(personal->recommendations.isEmpty());
    const Recommendation& first = personal->recommendations.first();
    EXPECT_EQ(first.book().id(), f.unreadByLovedAuthor);
    EXPECT_EQ(first.source(), QStringLiteral("library"));
    ASSERT_FALSE(first.reasons().isEmpty());
    EXPECT_EQ(first.reasons()[0].kind, QStringLiteral("same_author"));
    EXPECT_EQ(first.reasons()[0].detail, QStringLiteral("Mara Voss"));
    // Only the first reason has a fixed place; for the others it is enough that they are present,
    // in whatever order.
    QStringList kinds;
    for (const auto& r : first.reasons()) kinds << r.kind;
    EXPECT_TRUE(kinds.contains(QStringLiteral("shared_subject")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("highly_rated")));
    // value(0) gives an empty string for an empty list, so a missing basis fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(personal->basisAuthors.value(0), QStringLiteral("Mara Voss"));
    EXPECT_EQ(personal->basisSubjects.value(0), QStringLiteral("Fantasy"));
    EXPECT_EQ(personal->basisBookCount, 4 + 65);  // every read book
    // Only unread books are suggested, each with a reason, the best first.
    for (const Recommendation& r : personal->recommendations) {
        // A book without a status becomes an empty string here and so passes as unread.
        EXPECT_NE(r.book().readingStatus().value_or(QString()), QStringLiteral("read"));
        EXPECT_FALSE(r.reasons().isEmpty());
    }

    const QList<Recommendation> similar = test_support::waitFor(catalogue.getBookRecommendations(f.lovedRead));
    ASSERT_FALSE(similar.isEmpty());
    EXPECT_EQ(similar.first().book().id(), f.unreadByLovedAuthor);
    // An unknown id is answered with an empty list, not with an error.
    EXPECT_TRUE(test_support::waitFor(catalogue.getBookRecommendations(QStringLiteral("no-such-book"))).isEmpty());

    const auto inputs = test_support::waitFor(catalogue.getDiscoveryLookupInputs());
    ASSERT_TRUE(inputs.has_value());
    // Every title in the fixture is different, so each of the 200 books contributes a key of its
    // own.
    EXPECT_EQ(inputs->ownedTitleAuthorKeys.size(), 200);
    ASSERT_FALSE(inputs->authorLookups.isEmpty());
    // The other authors have five books each as well, so the count alone does not put this name
    // first.
    EXPECT_EQ(inputs->authorLookups[0].name, QStringLiteral("Mara Voss"));  // five books, the first added
}

// Names the two runs in the test output by their mode instead of by an index.
INSTANTIATE_TEST_SUITE_P(BothModes, RecommendationScoringTest, ::testing::Values(CatalogMode::Native, CatalogMode::Http),
                         [](const auto& info) { return info.param == CatalogMode::Native ? "Native" : "Http"; });

// A provider over the real core in this process, its calls held at will.
class RecommendationProviderTest : public ::testing::Test {
protected:
    // The provider under test gets the held catalogue, while books are added through the real one.
    // Adding a book therefore never waits at a door and never changes the call counts.
    RecommendationProviderTest() : _backend(CatalogMode::Native), _held(_backend.catalogue()) {
        // The read book rated 10 is the basis; the other two are the suggestions. The one in the
        // pile ranks before the one without a status, which is why the tests expect _c before _b.
        _a = addBook(catalogue(), QStringLiteral("Dune"), QStringLiteral("Frank Herbert"), QStringLiteral("read"), 10);
        _b = addBook(catalogue(), QStringLiteral("Dune Messiah"), QStringLiteral("Frank Herbert"));
        _c = addBook(catalogue(), QStringLiteral("Children of Dune"), QStringLiteral("Frank Herbert"), QStringLiteral("to_read"));
    }

    CatalogueBackend& catalogue() { return _backend.catalogue(); }
    // May be called several times in one test. The providers then share the held catalogue, the
    // notifier and one discovery service, which the fixture owns because they receive it as a
    // plain pointer.
    std::unique_ptr<LibraryRecommendationProvider> makeProvider() {
        // Discovery goes to a hub that is not there: its sweeps change nothing.
        if (!_discovery) {
            _discovery = std::make_unique<DiscoveryHubService>(
                DiscoveryHubService::Options{.hubUrl = [] { return QStringLiteral("http://127.0.0.1:9"); }});
        }
        return std::make_unique<LibraryRecommendationProvider>(LibraryRecommendationProvider::Dependencies{
            .catalogue = &_held, .bookRefresh = &_refresh, .discovery = _discovery.get(), .loadCuratedLists = [] {
                // No curated lists by default, so the shipped ones cannot influence these tests.
                return QList<CuratedList>();
            }});
    }

    // The order matters: _held is built from _backend's catalogue, so _backend must be declared
    // first and is destroyed after it.
    CatalogBackend _backend;
    HeldCatalogue _held;
    BookRefreshNotifier _refresh;
    std::unique_ptr<DiscoveryHubService> _discovery;
    QString _a, _b, _c;
};

QStringList idsOf(const QList<Recommendation>& list) {
    QStringList out;
    for (const Recommendation& r : list) out << r.book().id().value_or(QString());
    return out;
}

// Requests during a run collapse into one more run when they find the suggestions stale or
// force them; a settled provider fetches again only when forced.
TEST_F(RecommendationProviderTest, PersonalLoadsAreSingleFlight) {
    // One row is one scenario: how many requests arrive during the held run, whether the load
    // after it is forced, and how many calls should reach the core in total.
    struct Case {
        const char* name;
        int requestsDuringRun;
        bool forceAfterSettled;
        int expectedCalls;
    };
    const Case cases[] = {
        {"one request", 0, false, 1},
        {"three requests during the first run", 2, false, 2},
        {"a forced load once settled", 0, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The held catalogue outlives the rows, so its counter starts again for each one; the
        // provider is new as well and has nothing loaded.
        _held.personalCalls = 0;
        auto provider = makeProvider();
        // Closed before the first load, so that the run is certain to be in progress when the
        // other requests arrive.
        _held.personalDoor.close();
        // A task's result holds a value only for an error, so the checks for no value below mean
        // that the load succeeded.
        std::vector<QCoro::Task<RecommendationError>> running;
        running.push_back(provider->loadPersonal());
        EXPECT_TRUE(provider->loadingPersonal());
        // With two more requests the core is called twice, not three times: once for the held run
        // and once for the single rerun that both requests share.
        for (int i = 0; i < c.requestsDuringRun; ++i) running.push_back(provider->loadPersonal());
        _held.personalDoor.release();
        // The rerun's own call may be held again: open the door for good.
        for (auto& t : running) EXPECT_FALSE(test_support::waitFor(std::move(t)).has_value());
        EXPECT_FALSE(provider->loadingPersonal());
        ASSERT_TRUE(provider->personal().has_value());
        // Without force this load finds settled suggestions and adds no call. In the last row it
        // is forced, which makes 1 + 1 = 2.
        EXPECT_FALSE(test_support::waitFor(provider->loadPersonal(c.forceAfterSettled)).has_value());
        EXPECT_EQ(_held.personalCalls, c.expectedCalls);
        EXPECT_EQ(idsOf(provider->visiblePersonal()), (QStringList{_c, _b}));  // the pile first
    }
}

// A book added while the core computes: the change asks for one more run, whose answer holds it.
TEST_F(RecommendationProviderTest, BookChangeMidFlightRunsOnceMore) {
    auto provider = makeProvider();
    QSignalSpy changed(provider.get(), &LibraryRecommendationProvider::changed);
    _held.personalDoor.close();
    // The run starts with this call, not with the wait below, so it is already at the door when
    // the book is added.
    QCoro::Task<RecommendationError> first = provider->loadPersonal();
    const QString added = addBook(catalogue(), QStringLiteral("God Emperor of Dune"), QStringLiteral("Frank Herbert"));
    // Adding the book through the catalogue tells the provider nothing; this signal does, and it
    // moves the generation from 0 to 1.
    _refresh.refresh();
    EXPECT_EQ(provider->generation(), 1);
    _held.personalDoor.release();
    EXPECT_FALSE(test_support::waitFor(std::move(first)).has_value());
    // Waits for the provider to settle as a whole, so the check does not depend on whether the
    // first task also covers the rerun.
    ASSERT_TRUE(test_support::spinUntil([&] { return !provider->loadingPersonal(); }));
    // The held call asks the core only after the door opens, by which time the book exists. It is
    // therefore this count, not the presence of the book, that shows the second run.
    EXPECT_EQ(_held.personalCalls, 2);
    EXPECT_TRUE(idsOf(provider->visiblePersonal()).contains(added));
    // Only a lower bound, because the exact number of signals during two runs is not part of the
    // contract.
    EXPECT_GE(changed.count(), 2);
}

// A core that fails keeps the last answer and leaves the suggestions stale; the warm-up then
// loads nothing else and tries again on its next call.
TEST_F(RecommendationProviderTest, FailuresKeepTheLastAnswerAndTheWarmUpWaits) {
    auto provider = makeProvider();
    _held.failPersonal = true;
    // A core without an answer is not reported as an error; it only shows in the suggestions
    // staying empty.
    EXPECT_FALSE(test_support::waitFor(provider->loadPersonal()).has_value());
    EXPECT_FALSE(provider->personal().has_value());
    // The failed load left the suggestions stale, so the warm-up asks again, which makes the
    // second call. When that fails too it stops before the lookup inputs and does not count as
    // done.
    test_support::waitFor(provider->warmUpAtStartup({QStringLiteral("en")}, {QStringLiteral("en")}));
    EXPECT_FALSE(provider->warmedUp());
    EXPECT_EQ(_held.personalCalls, 2);
    EXPECT_EQ(_held.inputsCalls, 0);

    _held.failPersonal = false;
    test_support::waitFor(provider->warmUpAtStartup({QStringLiteral("en")}, {QStringLiteral("en")}));
    EXPECT_TRUE(provider->warmedUp());
    EXPECT_EQ(_held.personalCalls, 3);
    EXPECT_EQ(_held.inputsCalls, 1);  // shared by discovery and the curated lists
    // Once the warm-up has succeeded, another call does nothing: the count stays at 3.
    test_support::waitFor(provider->warmUpAtStartup({QStringLiteral("en")}, {QStringLiteral("en")}));
    EXPECT_EQ(_held.personalCalls, 3);

    // Forced, because settled suggestions would otherwise not be fetched and the failure would
    // never be met.
    _held.failPersonal = true;
    EXPECT_FALSE(test_support::waitFor(provider->loadPersonal(true)).has_value());
    EXPECT_EQ(provider->personal()->recommendations.size(), 2);
}

// Callers during a fetch of the lookup inputs share it; a book change during it leaves the
// inputs stale, so the next caller fetches again; after that they are kept.
TEST_F(RecommendationProviderTest, LookupInputsAreSharedAndStaleGenerationsRefetch) {
    auto provider = makeProvider();
    // Both callers must arrive while the fetch is still running; with an open door the second
    // could simply find finished inputs.
    _held.inputsDoor.close();
    QCoro::Task<std::optional<DiscoveryLookupInputs>> one = provider->ensureLookupInputs();
    QCoro::Task<std::optional<DiscoveryLookupInputs>> two = provider->ensureLookupInputs();
    EXPECT_EQ(_held.inputsCalls, 1);
    // Falls into the middle of the fetch, so the answer belongs to an older generation. Both
    // waiting callers still receive it, but it is not kept as current.
    _refresh.refresh();
    _held.inputsDoor.release();
    const auto a = test_support::waitFor(std::move(one));
    const auto b = test_support::waitFor(std::move(two));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->ownedTitleAuthorKeys, b->ownedTitleAuthorKeys);
    // One key for each of the three books of the fixture.
    EXPECT_EQ(a->ownedTitleAuthorKeys.size(), 3);

    // The first call after the change fetches again, the second one finds current inputs, so the
    // count goes to 2 and stays there.
    ASSERT_TRUE(test_support::waitFor(provider->ensureLookupInputs()).has_value());
    EXPECT_EQ(_held.inputsCalls, 2);
    ASSERT_TRUE(test_support::waitFor(provider->ensureLookupInputs()).has_value());
    EXPECT_EQ(_held.inputsCalls, 2);
    // The vocabulary is drawn from the inputs already kept, which the unchanged count shows.
    const QSet<QString> vocabulary = test_support::waitFor(provider->authorVocabulary());
    EXPECT_FALSE(vocabulary.isEmpty());
    EXPECT_EQ(_held.inputsCalls, 2);
    EXPECT_TRUE(test_support::waitFor(provider->seriesCardsForCollections({}, {QStringLiteral("en")})).isEmpty());
}

// Fewer than two visible personal suggestions: no external discovery, no digest of suggestions.
TEST_F(RecommendationProviderTest, FiltersDigestAndTheTwoSuggestionGate) {
    auto provider = makeProvider();
    // Before the first load there is nothing to show, and asking is allowed: the digest is empty
    // rather than an error.
    EXPECT_TRUE(provider->blendedDigest().isEmpty());
    EXPECT_FALSE(provider->hasVisibleSuggestions());
    test_support::waitFor(provider->loadPersonal());
    EXPECT_TRUE(provider->hasVisibleSuggestions());
    EXPECT_EQ(idsOf(provider->blendedDigest()), (QStringList{_c, _b}));
    // A limit equal to the number of suggestions cuts nothing off.
    EXPECT_EQ(idsOf(provider->blendedDigest(2)), (QStringList{_c, _b}));
    EXPECT_FALSE(provider->digestIsTruncated());
    // A suggestion without an id or key can never count as dismissed.
    EXPECT_FALSE(provider->isDismissed(std::nullopt));
    EXPECT_FALSE(provider->isExternalDismissed(std::nullopt));

    // Leaves one suggestion of two, which is below the gate, so the provider reports no visible
    // suggestions although _b has not been dismissed.
    test_support::waitFor(provider->dismiss(_c));
    EXPECT_FALSE(provider->hasVisibleSuggestions());
    // Being stopped at the gate is not an error: the load ends normally and just brings nothing.
    EXPECT_FALSE(test_support::waitFor(provider->loadExternal({QStringLiteral("fr")})).has_value());
    EXPECT_TRUE(provider->visibleExternal().isEmpty());
    EXPECT_EQ(_held.inputsCalls, 0);  // the gate stopped it before the lookup inputs
}

// Dismissal hides at once and is stored; undo puts the suggestion back at its place; a later
// provider reads what was stored.
TEST_F(RecommendationProviderTest, DismissAndUndo) {
    auto provider = makeProvider();
    test_support::waitFor(provider->loadPersonal());
    QSignalSpy changed(provider.get(), &LibraryRecommendationProvider::changed);
    // The task is kept and not awaited yet, so the next two checks prove that hiding and its one
    // signal happen before the store has answered.
    QCoro::Task<bool> dismissing = provider->dismiss(_c);
    EXPECT_EQ(idsOf(provider->visiblePersonal()), QStringList{_b});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(test_support::waitFor(std::move(dismissing)));
    EXPECT_TRUE(RecommendationDismissalService::loadDismissed().contains(_c));
    // A new provider knows the dismissal without any load, so it takes it from the store and not
    // from the first provider's memory.
    EXPECT_TRUE(makeProvider()->isDismissed(_c));

    EXPECT_TRUE(test_support::waitFor(provider->restoreDismissed(_c)));
    EXPECT_EQ(idsOf(provider->visiblePersonal()), (QStringList{_c, _b}));
    EXPECT_FALSE(RecommendationDismissalService::loadDismissed().contains(_c));

    const QString key = QStringLiteral("list:world_classics");
    EXPECT_TRUE(test_support::waitFor(provider->dismissExternal(key)));
    EXPECT_TRUE(provider->isExternalDismissed(key));
    EXPECT_TRUE(ExternalSuggestionDismissalService::loadDismissed().contains(key));
    EXPECT_TRUE(test_support::waitFor(provider->restoreDismissedExternal(key)));
    EXPECT_FALSE(ExternalSuggestionDismissalService::loadDismissed().contains(key));

    // Hiding a list that is not among the suggestions changes nothing visible and must therefore
    // stay silent.
    changed.clear();
    provider->hideCuratedAfterImport(QStringLiteral("not_suggested"));
    EXPECT_EQ(changed.count(), 0);
    provider->dispose();
    test_support::waitFor(provider->dismiss(_b));
    EXPECT_EQ(changed.count(), 0);  // disposed: nobody hears
}

// The curated lists: a computation in progress drops the next request; without anything owned
// nothing is ranked.
TEST_F(RecommendationProviderTest, CuratedAffinityIsSingleFlight) {
    auto provider = makeProvider();
    _held.inputsDoor.close();
    QCoro::Task<RecommendationError> first = provider->loadCuratedAffinity({QStringLiteral("en")});
    // Dropped although it passes true as second argument: a running computation wins over that.
    QCoro::Task<RecommendationError> second = provider->loadCuratedAffinity({QStringLiteral("en")}, true);
    // Awaited while the door is still closed. If this request waited for the first one instead of
    // being dropped, the test would not get past this line.
    EXPECT_FALSE(test_support::waitFor(std::move(second)).has_value());
    EXPECT_EQ(_held.inputsCalls, 1);
    _held.inputsDoor.release();
    EXPECT_FALSE(test_support::waitFor(std::move(first)).has_value());
    EXPECT_TRUE(provider->visibleCuratedAffinities().isEmpty());  // no lists given
    // The inputs from the first computation are still current, so this one needs no further call.
    EXPECT_FALSE(test_support::waitFor(provider->loadCuratedAffinity({QStringLiteral("en")})).has_value());
    EXPECT_EQ(_held.inputsCalls, 1);
}

// The collections tab's teaser over the provider: ranked over the shipped lists, ranked again
// after a book change, and a dismissed list stays hidden in a later run.
TEST(RecommendationTeaserTest, RanksAgainAfterABookChangeAndKeepsDismissals) {
    CatalogBackend backend(CatalogMode::Native);
    BookRefreshNotifier refresh;
    auto add = [&](const char* title, const char* author, const char* isbn) {
        addBook(backend.catalogue(), QString::fromLatin1(title), QString::fromLatin1(author), QString(), 0, {},
                QString::fromLatin1(isbn));
    };
    add("Dune", "Frank Herbert", "9780441172719");
    add("Foundation", "Isaac Asimov", "9780553293357");
    // Without a loader for the lists the provider uses the shipped ones, and every provider made
    // here reads the same library.
    auto makeProvider = [&] {
        return std::make_unique<LibraryRecommendationProvider>(
            LibraryRecommendationProvider::Dependencies{.catalogue = &backend.catalogue(), .bookRefresh = &refresh});
    };
    auto provider = makeProvider();
    // Holds a plain pointer to the provider, so it is declared after it and destroyed before it.
    RecommendationTeaserSource teaser({.provider = provider.get(), .bookRefresh = &refresh, .translate = test_support::english()});
    ASSERT_TRUE(test_support::spinUntil([&] { return !provider->loadingCurated(); }));
    EXPECT_TRUE(teaser.curatedAffinitiesFor(2).isEmpty());  // 2 of 12 held: not enough

    // The third title of the list lifts it over the threshold that two did not reach. The
    // catalogue does not announce the book, so the refresh below is what starts the new ranking.
    add("Hyperion", "Dan Simmons", "9780553283686");
    refresh.refresh();
    const QString list = QStringLiteral("science_fiction_essentials");
    ASSERT_TRUE(test_support::spinUntil([&] { return teaser.curatedAffinitiesFor(2).size() == 1; }));
    EXPECT_EQ(teaser.curatedAffinitiesFor(2)[0].listId(), list);

    QWidget window;
    window.resize(600, 400);
    window.show();
    // The key is the list id with the "list:" prefix. The teaser drops the list at once, while the
    // store is given time to follow.
    teaser.dismissCuratedList(&window, QStringLiteral("list:") + list);
    EXPECT_TRUE(teaser.curatedAffinitiesFor(2).isEmpty());
    EXPECT_TRUE(test_support::spinUntil(
        [&] { return ExternalSuggestionDismissalService::loadDismissed().contains(QStringLiteral("list:") + list); }));
    // The library still holds the three books, so the list would qualify again; only the stored
    // dismissal keeps it away.
    auto later = makeProvider();
    test_support::waitFor(later->loadCuratedAffinity({QStringLiteral("en")}));
    EXPECT_TRUE(later->curatedAffinitiesFor(2).isEmpty());
}

// Three series each missing two volumes, answered by the hub earlier today (so nothing is sent):
// one volume per series is shown, the next one once the first is dismissed, and at most two
// are blended after the personal suggestions.
TEST_F(RecommendationProviderTest, ExternalPicksBlendAndTruncation) {
    // Together with the two unread books of the fixture this makes four personal suggestions,
    // enough to pass the gate and to compete with external ones for places in the digest.
    addBook(catalogue(), QStringLiteral("Chapterhouse"), QStringLiteral("Frank Herbert"));
    addBook(catalogue(), QStringLiteral("Heretics of Dune"), QStringLiteral("Frank Herbert"));
    QJsonObject cache;
    QStringList seriesIds;
    for (int s = 0; s < 3; ++s) {
        const QString name = QStringLiteral("Saga %1").arg(s);
        const Collection series = test_support::waitFor(
            _backend.collections().createCollectionWithSource(name, std::nullopt, QStringLiteral("series")));
        seriesIds << series.id();
        QJsonArray volumes;
        for (int v = 1; v <= 2; ++v) {
            // For series 1 and volume 2 this gives the title "Saga 1, volume 2" and the ISBN
            // 9780000012, so no two volumes share a title or an ISBN.
            volumes.append(QJsonObject{{QStringLiteral("ordinal"), v},
                                       {QStringLiteral("title"), QStringLiteral("%1, volume %2").arg(name).arg(v)},
                                       {QStringLiteral("authors"), QJsonArray{QStringLiteral("Ann Kell")}},
                                       {QStringLiteral("editions"),
                                        QJsonArray{QJsonObject{{QStringLiteral("isbn"), QStringLiteral("97800000%1%2").arg(s).arg(v)},
                                                               {QStringLiteral("lang"), QStringLiteral("en")}}}}});
        }
        // Entries are found by collection id. The current time makes the entry fresh, so the
        // stored answer is used and the absent hub is not needed.
        cache.insert(series.id(), QJsonObject{{QStringLiteral("at"), QDateTime::currentMSecsSinceEpoch()},
                                              {QStringLiteral("status"), QStringLiteral("resolved")},
                                              {QStringLiteral("series"), QJsonObject{{QStringLiteral("label"), name},
                                                                                     {QStringLiteral("volumes"), volumes}}}});
    }
    auto provider = makeProvider();
    // Must come after makeProvider, which creates the discovery service, and before loadExternal,
    // which reads the cache.
    _discovery->writeCache(QString::fromLatin1(DiscoveryHubService::kSeriesCacheKey), cache);
    test_support::waitFor(provider->loadPersonal());
    ASSERT_EQ(provider->visiblePersonal().size(), 4);
    EXPECT_FALSE(test_support::waitFor(provider->loadExternal({QStringLiteral("en")})).has_value());

    const QList<Recommendation> external = provider->visibleExternal();
    // Six volumes are missing, but each series offers only one at a time.
    ASSERT_EQ(external.size(), 3);
    for (const Recommendation& r : external) {
        EXPECT_EQ(r.source(), QStringLiteral("external"));
        EXPECT_TRUE(r.key().has_value());
    }
    // Two places go to external picks, so five places hold three of the four personal suggestions
    // and then two external ones: index 2 is still from the library, index 3 no longer.
    const QList<Recommendation> digest = provider->blendedDigest(5);
    ASSERT_EQ(digest.size(), 5);
    EXPECT_EQ(digest[2].source(), QStringLiteral("library"));
    EXPECT_EQ(digest[3].source(), QStringLiteral("external"));
    // Without a limit the digest has 4 + 2 = 6 entries, and the third external suggestion is left
    // out.
    EXPECT_TRUE(provider->digestIsTruncated());
    EXPECT_EQ(provider->blendedDigest().size(), 4 + 2);

    // The first missing volume dismissed: the next one of that series takes its place.
    const QString firstTitle = external[0].book().title();
    // external is a copy from before the dismissal, so it still holds the first picks to compare
    // with and the key needed for the undo.
    test_support::waitFor(provider->dismissExternal(*external[0].key()));
    ASSERT_EQ(provider->visibleExternal().size(), 3);
    EXPECT_NE(provider->visibleExternal()[0].book().title(), firstTitle);
    // The replacement stands at the same place and belongs to the same series, so the order of the
    // series does not shift.
    EXPECT_EQ(provider->visibleExternal()[0].seriesKey(), external[0].seriesKey());
    test_support::waitFor(provider->restoreDismissedExternal(*external[0].key()));
    EXPECT_EQ(provider->visibleExternal()[0].book().title(), firstTitle);

    // The cards of a collection are not limited to one per series: the one series asked for brings
    // both of its missing volumes.
    const QList<Recommendation> cards = test_support::waitFor(provider->seriesCardsForCollections({seriesIds[1]}, {QStringLiteral("en")}));
    EXPECT_EQ(cards.size(), 2);

    // The only candidate of a series imported: the series leaves the map.
    provider->hideExternalAfterImport(*external[0].key());
    // The first import brings volume 2 of that series to the front, and this one takes it away
    // too. With no candidate left the series disappears, which leaves two.
    provider->hideExternalAfterImport(*provider->visibleExternal()[0].key());
    EXPECT_EQ(provider->visibleExternal().size(), 2);
}

TEST(RecommendationCoverIndexTest, FirstBookWinsPerKey) {
    // A null ISBN or cover leaves the field unset, so a row can leave out either one.
    auto book = [](const char* id, const char* title, const char* author, const char* isbn, const char* cover) {
        Book::Fields f;
        f.id = QString::fromLatin1(id);
        f.title = QString::fromUtf8(title);
        f.author = QString::fromUtf8(author);
        if (isbn) f.isbn = QString::fromLatin1(isbn);
        if (cover) f.coverUrl = QString::fromLatin1(cover);
        return Book(std::move(f));
    };
    // The first ISBN has hyphens and a trailing space on purpose, to show that keys are
    // normalised. The first two books share title and first author but have different covers,
    // which sets up the conflict.
    const QList<Book> books{
        book("1", "Dune", "Frank Herbert", "978-0-441-01359-3 ", "https://covers.example/dune.jpg"),
        book("2", "Dune", "Frank Herbert, Kevin Anderson", nullptr, "https://covers.example/other.jpg"),
        book("3", "Emma", "Jane Austen", "9780141439587", nullptr),
    };
    // A book is indexed under its plain ISBN and under lower-case "title|author", once for each
    // author separated by a comma.
    const QHash<QString, QString> index = LibraryRecommendationProvider::coverIndexOf(books);
    EXPECT_EQ(index.value(QStringLiteral("9780441013593")), QStringLiteral("https://covers.example/dune.jpg"));
    // Both Dune entries produce this key; the earlier book keeps it.
    EXPECT_EQ(index.value(QStringLiteral("dune|frank herbert")), QStringLiteral("https://covers.example/dune.jpg"));
    // The second book still adds the key of its other author, so losing one key does not exclude a
    // book from the index.
    EXPECT_EQ(index.value(QStringLiteral("dune|kevin anderson")), QStringLiteral("https://covers.example/other.jpg"));
    EXPECT_FALSE(index.contains(QStringLiteral("9780141439587")));  // no stored cover
}

}  // namespace
