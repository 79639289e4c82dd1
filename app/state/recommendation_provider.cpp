/*
 * Holds a library's suggestions in memory and serves them without the dismissed ones: personal
 * ones from the catalogue, external ones from the discovery service, and curated lists ranked by
 * affinity. Personal ones load first, because the external run needs two of them visible and the
 * curated ranking takes its genres from them. The other paths share one set of lookup inputs,
 * fetched once for all who wait at its gate. A book change marks everything stale and starts a new
 * load. Coroutines may outlive the provider, so they check a QPointer after a wait before using
 * members again.
 */
#include "state/recommendation_provider.h"

#include <coroutine>
#include <utility>
#include <vector>

#include <QDebug>

#include "backends/catalogue_backend.h"
#include "models/book.h"
#include "services/curated_affinity_service.h"
#include "services/discovery_hub_service.h"
#include "services/suggestion_dismissal_stores.h"
#include "shared_lists/curated_lists_service.h"
#include "state/book_refresh_notifier.h"
#include "utils/author_identity.h"
#include "utils/discovery_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

QCoro::Task<QSet<QString>> NeutralRecommendationProvider::authorVocabulary() { co_return QSet<QString>(); }

QCoro::Task<QList<Recommendation>> NeutralRecommendationProvider::authorPageDiscovery(QStringList, QStringList, QString) {
    co_return QList<Recommendation>();
}

// Dismissals are held in memory alone here. The signal goes out only when the set really changes,
// so a repeated or empty key stays silent.
void NeutralRecommendationProvider::dismissExternalSuggestion(const QString& key) {
    if (key.isEmpty() || _dismissed.contains(key)) return;
    _dismissed.insert(key);
    emit dismissedChanged();
}

void NeutralRecommendationProvider::restoreExternalSuggestion(const QString& key) {
    if (_dismissed.remove(key)) emit dismissedChanged();
}

namespace recommendation_provider_detail {

// One run that any number of callers wait for; they are resumed when it ends, with its failure.
struct RunGate {
    bool done = false;
    RecommendationError error;
    std::vector<std::coroutine_handle<>> waiters;

    // The flag and the error are set before anyone is resumed, so a coroutine that arrives from
    // then on passes straight through. Waiters run inside this call, one after another; moving
    // them to a local list first keeps the loop valid whatever they do to the gate.
    void finish(RecommendationError failure) {
        done = true;
        error = std::move(failure);
        std::vector<std::coroutine_handle<>> resume;
        resume.swap(waiters);
        for (auto h : resume) h.resume();
    }
};

// Shares ownership of the gate, so the result can still be read after the provider has dropped its
// own pointer or is gone.
struct GateAwaiter {
    std::shared_ptr<RunGate> gate;
    bool await_ready() const noexcept { return gate->done; }
    void await_suspend(std::coroutine_handle<> h) { gate->waiters.push_back(h); }
    // Returned as a copy, because several waiters read the same error.
    RecommendationError await_resume() const { return gate->error; }
};

}  // namespace recommendation_provider_detail

namespace recommendation_provider_cpp {

using recommendation_provider_detail::GateAwaiter;
using recommendation_provider_detail::RunGate;

// The digest has room for 5 cards, of which external suggestions take at most 2.
constexpr int kDigestSize = 5;
constexpr int kExternalInDigest = 2;

// Curated lists share the dismissed-key set with external suggestions; the prefix marks the keys
// that belong to lists.
QString listKey(const QString& listId) { return QStringLiteral("list:") + listId; }

bool isEmptyInputs(const DiscoveryLookupInputs& in) { return in.seriesLookups.isEmpty() && in.authorLookups.isEmpty(); }

// Never lets a store failure out: the in-memory change stands for the run.
bool writeStore(const char* what, const std::function<void()>& write) {
    try {
        write();
        return true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Recommendation dismissal could not be stored (%1): ").arg(QLatin1String(what)) +
                                    errorText(std::current_exception());
        return false;
    }
}

// A dismissal nobody waits for; its failure is already logged.
QCoro::Task<> settle(QCoro::Task<bool> task) { co_await std::move(task); }

}  // namespace recommendation_provider_cpp

using namespace recommendation_provider_cpp;

LibraryRecommendationProvider::LibraryRecommendationProvider(Dependencies deps, QObject* parent)
    : RecommendationProvider(parent), _deps(std::move(deps)) {
    // A service created here has this object as its Qt parent and is deleted with it; one passed
    // in stays with its owner.
    _discovery = _deps.discovery ? _deps.discovery : new DiscoveryHubService(this);
    if (_deps.bookRefresh) connect(_deps.bookRefresh, &BookRefreshNotifier::changed, this, [this] { markStale(); });
    // The stores are read synchronously; a broken store leaves nothing dismissed.
    try {
        _dismissedBookIds = RecommendationDismissalService::loadDismissed();
        const QStringList keys = ExternalSuggestionDismissalService::loadDismissed();
        _dismissedExternalKeys = QSet<QString>(keys.begin(), keys.end());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Recommendation dismissals could not be read: ") + errorText(std::current_exception());
    }
}

LibraryRecommendationProvider::~LibraryRecommendationProvider() { _disposed = true; }

// Silences the signals and stops listening to book changes. Loads already under way are not
// cancelled; they finish without notifying.
void LibraryRecommendationProvider::dispose() {
    _disposed = true;
    if (_deps.bookRefresh) disconnect(_deps.bookRefresh, nullptr, this, nullptr);
}

void LibraryRecommendationProvider::notify() {
    if (!_disposed) emit changed();
}

// --- Visible lists ---------------------------------------------------------------------------

QList<Recommendation> LibraryRecommendationProvider::visiblePersonal() const {
    QList<Recommendation> out;
    if (!_personal) return out;
    for (const Recommendation& r : _personal->recommendations) {
        // A suggestion that gives no reason is never shown, and so does not count towards the
        // threshold of two either.
        if (r.reasons().isEmpty()) continue;
        // A book without an id cannot be matched to a dismissal and stays visible.
        if (r.book().id() && _dismissedBookIds.contains(*r.book().id())) continue;
        out.append(r);
    }
    return out;
}

QList<Recommendation> LibraryRecommendationProvider::visibleExternal() const {
    QList<Recommendation> out;
    // Takes the first candidates of each lookup that are not dismissed, so dismissing one brings
    // up the next: with A dismissed out of A, B and C and a limit of 1, B is shown. All series
    // picks come before the author picks.
    auto pick = [&](const CandidateMap& map, int perLookup) {
        for (const auto& entry : map) {
            int taken = 0;
            for (const Recommendation& r : entry.second) {
                if (taken >= perLookup) break;
                if (r.key() && _dismissedExternalKeys.contains(*r.key())) continue;
                out.append(r);
                ++taken;
            }
        }
    };
    pick(_seriesCandidates, 1);
    pick(_authorCandidates, 2);
    return out;
}

QList<CuratedAffinity> LibraryRecommendationProvider::visibleCuratedAffinities() const {
    QList<CuratedAffinity> out;
    for (const CuratedAffinity& a : _curatedAffinities) {
        if (!_dismissedExternalKeys.contains(listKey(a.listId()))) out.append(a);
    }
    return out;
}

QList<CuratedAffinity> LibraryRecommendationProvider::curatedAffinitiesFor(int n) const {
    // The lower bound matters because mid() takes a negative length to mean the whole rest of the
    // list.
    return visibleCuratedAffinities().mid(0, qMax(0, n));
}

// The same threshold of two decides in externalRun() whether external suggestions are looked up at
// all.
bool LibraryRecommendationProvider::hasVisibleSuggestions() const { return visiblePersonal().size() >= 2; }

// Personal cards give way to the external ones within the limit. A limit of 5 with 2 external
// cards leaves room for 3 personal ones; a limit of 1 is raised to 2, which those external cards
// then fill. Without a limit every visible personal card is included.
QList<Recommendation> LibraryRecommendationProvider::blendedDigest(std::optional<int> limit) const {
    const QList<Recommendation> external = visibleExternal().mid(0, kExternalInDigest);
    QList<Recommendation> out = visiblePersonal();
    if (limit) out = out.mid(0, qMax(0, qMax(2, *limit) - static_cast<int>(external.size())));
    out.append(external);
    return out;
}

// Counts what a digest of 5 would leave out. With 4 personal and 1 external, all fit; with 4 and
// 2, the external pair leaves 3 places and one personal card is cut.
bool LibraryRecommendationProvider::digestIsTruncated() const {
    const qsizetype personal = visiblePersonal().size();
    const qsizetype external = visibleExternal().size();
    const qsizetype e = qMin<qsizetype>(kExternalInDigest, external);
    const qsizetype p = qMin<qsizetype>(personal, kDigestSize - e);
    return p < personal || e < external;
}

bool LibraryRecommendationProvider::isDismissed(const std::optional<QString>& bookId) const {
    return bookId && _dismissedBookIds.contains(*bookId);
}

bool LibraryRecommendationProvider::isExternalDismissed(const std::optional<QString>& key) const {
    return key && _dismissedExternalKeys.contains(*key);
}

// --- Personal suggestions --------------------------------------------------------------------

QCoro::Task<RecommendationError> LibraryRecommendationProvider::loadPersonal(bool force) {
    if (_loadingPersonal) {
        // A caller that joins while the data is still stale, or that forces, asks for one more
        // round. It is a flag, so many such callers still cause a single extra round.
        if (_personalStale || force) _personalRerun = true;
        // Copied to a local because personalRun() clears the member before it opens the gate.
        std::shared_ptr<RunGate> gate = _personalRun;
        if (!gate) co_return std::nullopt;
        GateAwaiter wait{gate};
        co_return co_await wait;
    }
    if (!_personalStale && !force && _personal) co_return std::nullopt;
    _loadingPersonal = true;
    auto gate = std::make_shared<RunGate>();
    _personalRun = gate;
    // Spawned on its own so that the run belongs to no single caller. The flag and the gate are
    // set before this, as the run may already finish within this call; the wait below then returns
    // at once.
    zone::spawn(personalRun(gate));
    GateAwaiter wait{gate};
    co_return co_await wait;
}

QCoro::Task<> LibraryRecommendationProvider::personalRun(std::shared_ptr<RunGate> gate) {
    QPointer<LibraryRecommendationProvider> self(this);
    RecommendationError failure;
    try {
        // The loading flag is already set, so listeners learn of a first load that has nothing to
        // show yet. Later reloads keep the old list up without this signal.
        if (!_personal) notify();
        do {
            // Cleared before the request, so that a call arriving during it is seen by the loop
            // condition.
            _personalRerun = false;
            CatalogueBackend* catalogue = _deps.catalogue;
            std::optional<PersonalRecommendations> answer;
            if (catalogue) answer = co_await catalogue->getPersonalRecommendations();
            if (!self) break;
            // Without a backend or an answer the stale flag stays set, and the next call tries
            // again.
            if (!answer) break;
            _personal = std::move(answer);
            // This may also clear a mark set during the request. The change is not lost:
            // markStale() calls loadPersonal(), which asks the running loop for another round.
            _personalStale = false;
            notify();
        } while (_personalRerun);
    } catch (...) {
        failure = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Personal recommendations failed: ") + *failure;
    }
    // The provider's state is reset before the gate opens, so a resumed waiter that loads again
    // starts a new run instead of joining this one.
    if (self) {
        _loadingPersonal = false;
        _personalRerun = false;
        _personalRun.reset();
        notify();
    }
    // Reached on every path, even when the provider is gone; otherwise the waiters would stay
    // suspended for good.
    gate->finish(failure);
}

// --- External suggestions --------------------------------------------------------------------

QCoro::Task<RecommendationError> LibraryRecommendationProvider::loadExternal(QStringList languages, bool force) {
    // Remembered even when the call returns at once, because revalidate() reloads with these
    // languages after a book change.
    _externalLanguages = languages;
    if (_loadingExternal) {
        if (_externalStale || force) _externalRerun = true;
        // Unlike loadPersonal(), a second caller does not wait: an empty error here means the
        // request was noted, not that the run has ended.
        co_return std::nullopt;
    }
    if (!_externalStale && !force) co_return std::nullopt;
    QPointer<LibraryRecommendationProvider> self(this);
    _loadingExternal = true;
    RecommendationError failure;
    try {
        do {
            _externalRerun = false;
            co_await externalRun(languages);
            if (!self) co_return std::nullopt;
        } while (_externalRerun);
    } catch (...) {
        failure = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("External suggestions failed: ") + *failure;
    }
    if (!self) co_return failure;
    _loadingExternal = false;
    _externalRerun = false;
    co_return failure;
}

// Shows what the discovery cache already holds, then sweeps series and authors in turn and
// rebuilds a list only if its sweep changed something. Listeners can therefore see up to three
// updates in one run.
QCoro::Task<> LibraryRecommendationProvider::externalRun(QStringList languages) {
    QPointer<LibraryRecommendationProvider> self(this);
    // The stale flag is left set here, so a later call looks again once enough personal
    // suggestions are visible.
    if (!_personal || visiblePersonal().size() < 2) {
        clearCandidates();
        co_return;
    }
    const std::optional<DiscoveryLookupInputs> inputs = co_await ensureLookupInputs();
    if (!self) co_return;
    if (!inputs || isEmptyInputs(*inputs)) {
        _externalStale = false;
        clearCandidates();
        co_return;
    }
    _seriesCandidates = _discovery->buildFromCache(*inputs, languages);
    _authorCandidates = _discovery->buildAuthorsFromCache(*inputs, languages);
    // Cleared before the sweeps rather than after them, so a book change that arrives during a
    // sweep marks the data stale again and that mark survives.
    _externalStale = false;
    notify();
    DiscoveryHubService* discovery = _discovery;
    const bool seriesChanged = co_await discovery->sweep(*inputs, languages);
    if (!self) co_return;
    if (seriesChanged) {
        _seriesCandidates = _discovery->buildFromCache(*inputs, languages);
        notify();
    }
    const bool authorsChanged = co_await discovery->sweepAuthors(*inputs, languages);
    if (!self) co_return;
    if (authorsChanged) {
        _authorCandidates = _discovery->buildAuthorsFromCache(*inputs, languages);
        notify();
    }
}

void LibraryRecommendationProvider::clearCandidates() {
    // With nothing to clear there is no signal, which spares listeners a redraw on each call below
    // the threshold.
    if (_seriesCandidates.isEmpty() && _authorCandidates.isEmpty()) return;
    _seriesCandidates = {};
    _authorCandidates = {};
    notify();
}

// --- Lookup inputs ---------------------------------------------------------------------------

QCoro::Task<std::optional<DiscoveryLookupInputs>> LibraryRecommendationProvider::ensureLookupInputs() {
    // Copies: a member named in co_return would be moved out (GCC 12).
    if (_lookupInputs && !_lookupInputsStale) {
        std::optional<DiscoveryLookupInputs> current = _lookupInputs;
        co_return current;
    }
    QPointer<LibraryRecommendationProvider> self(this);
    std::shared_ptr<RunGate> gate = _lookupInputsRun;
    // The first caller starts the fetch and later ones wait at the same gate, so the external,
    // curated and author paths cause one request between them.
    if (!gate) {
        gate = std::make_shared<RunGate>();
        _lookupInputsRun = gate;
        zone::spawn(lookupInputsFetch(gate));
    }
    GateAwaiter wait{gate};
    const RecommendationError failure = co_await wait;
    if (!self) co_return std::nullopt;
    // Turns the stored error back into an exception, so each caller handles it in its own catch
    // block.
    if (failure) throw std::runtime_error(failure->toStdString());
    // May be empty if the backend has never answered, or the older inputs if it gave no answer
    // this time.
    std::optional<DiscoveryLookupInputs> fetched = _lookupInputs;
    co_return fetched;
}

QCoro::Task<> LibraryRecommendationProvider::lookupInputsFetch(std::shared_ptr<RunGate> gate) {
    QPointer<LibraryRecommendationProvider> self(this);
    // Detects a book change during the request. If the fetch starts at generation 3 and
    // markStale() raises it to 4, the answer is stored but the stale flag stays set, so the next
    // caller fetches again.
    const int generation = _generation;
    RecommendationError failure;
    try {
        CatalogueBackend* catalogue = _deps.catalogue;
        std::optional<DiscoveryLookupInputs> result;
        if (catalogue) result = co_await catalogue->getDiscoveryLookupInputs();
        if (self && result) {
            _lookupInputs = std::move(result);
            if (_generation == generation) _lookupInputsStale = false;
            // The vocabulary is derived from these inputs and must be built anew.
            _authorVocabulary.reset();
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Cleared first, so that a resumed waiter asking again does not join a run that has already
    // ended.
    if (self) _lookupInputsRun.reset();
    gate->finish(failure);
}

// --- Curated lists ---------------------------------------------------------------------------

QHash<QString, QString> LibraryRecommendationProvider::coverIndexOf(const QList<Book>& books) {
    // Holds two kinds of key for the same cover: the bare ISBN, and normalized title and author
    // joined by a bar. A book without a usable ISBN can still be found by the second.
    QHash<QString, QString> index;
    for (const Book& b : books) {
        if (!b.coverUrl() || b.coverUrl()->isEmpty()) continue;
        const std::optional<QString> cover = b.displayCoverUrl();
        if (!cover || cover->isEmpty()) continue;
        if (b.isbn() && !b.isbn()->trimmed().isEmpty()) {
            QString key;
            // Drops hyphens and spaces, so 0-8044-2957-x is stored as 080442957X once it is put in
            // upper case.
            for (const QChar c : b.isbn()->trimmed()) {
                if (c != QLatin1Char('-') && !c.isSpace()) key.append(c);
            }
            index.insert(key.toUpper(), *cover);  // first book wins below
        }
        const QString title = DiscoveryService::normalizeIdentityText(b.title());
        if (title.isEmpty() || !b.author() || b.author()->isEmpty()) continue;
        // Each co-author gets a key, so a book by "A, B" is found under either name.
        for (const QString& part : b.author()->split(QLatin1Char(','))) {
            const QString a = DiscoveryService::normalizeIdentityText(part);
            if (a.isEmpty()) continue;
            const QString key = title + QLatin1Char('|') + a;
            // For title keys the first book with a cover keeps its place, whereas an ISBN key
            // above is overwritten by a later book.
            if (!index.contains(key)) index.insert(key, *cover);
        }
    }
    return index;
}

QCoro::Task<RecommendationError> LibraryRecommendationProvider::loadCuratedAffinity(QStringList readerLanguages, bool force) {
    // A call during a running load returns at once without an error and does not ask for another
    // round.
    if (_loadingCurated || (!_curatedStale && !force)) co_return std::nullopt;
    QPointer<LibraryRecommendationProvider> self(this);
    _loadingCurated = true;
    RecommendationError failure;
    try {
        const std::optional<DiscoveryLookupInputs> inputs = co_await ensureLookupInputs();
        if (!self) co_return std::nullopt;
        // Without any identity of owned books there is nothing to rank against, so earlier results
        // are dropped and the load counts as done. This path returns early and must clear the
        // loading flag itself.
        if (!inputs || inputs->hasNoIdentity()) {
            _curatedStale = false;
            _curatedAffinities = {};
            notify();
            _loadingCurated = false;
            co_return std::nullopt;
        }
        // The lists are loaded once and kept for the life of the provider; a later ranking reuses
        // them, even a forced one.
        if (!_curatedLists) {
            _curatedLists = _deps.loadCuratedLists ? _deps.loadCuratedLists() : CuratedListsService::instance().loadAllLists();
        }
        CatalogueBackend* catalogue = _deps.catalogue;
        QList<Book> books;
        if (catalogue) books = co_await catalogue->getBooks();
        if (!self) co_return std::nullopt;
        _curatedStale = false;
        const QHash<QString, QString> covers = coverIndexOf(books);
        // Genres come from the personal suggestions. If those are not loaded yet, the ranking runs
        // without genre keys.
        const QStringList subjects = _personal ? _personal->basisSubjects : QStringList();
        const QStringList genres = curated_genres::genreKeysForTags(subjects);
        const QSet<QString> genreKeys(genres.begin(), genres.end());
        _curatedAffinities = CuratedAffinityService::rank(*inputs, *_curatedLists, covers, genreKeys, readerLanguages);
        notify();
    } catch (...) {
        failure = errorText(std::current_exception());
        qWarning().noquote() << QStringLiteral("Curated affinity failed: ") + *failure;
        if (!self) co_return failure;
        // A failure counts as an attempt made: the ranking is not tried again until a book changes
        // or a caller forces it.
        _curatedStale = false;
    }
    _loadingCurated = false;
    co_return failure;
}

// --- Book changes and the warm-up ------------------------------------------------------------

void LibraryRecommendationProvider::markStale() {
    _personalStale = true;
    _externalStale = true;
    _lookupInputsStale = true;
    // Tells a lookup fetch already under way that its answer predates this change.
    ++_generation;
    // Only marked: the revalidation below reloads personal and external suggestions, while the
    // curated ranking waits for its next caller.
    _curatedStale = true;
    zone::spawn(revalidate());
}

QCoro::Task<> LibraryRecommendationProvider::revalidate() {
    QPointer<LibraryRecommendationProvider> self(this);
    RecommendationError failure = co_await loadPersonal();
    if (!self) co_return;
    // External suggestions follow only after the personal load succeeded, and only if
    // loadExternal() was called before, as the languages are unknown until then.
    if (!failure && _externalLanguages) {
        const QStringList languages = *_externalLanguages;
        failure = co_await loadExternal(languages);
    }
    if (failure) qWarning().noquote() << QStringLiteral("Recommendation revalidation failed: ") + *failure;
}

QCoro::Task<> LibraryRecommendationProvider::warmUpAtStartup(QStringList externalLanguages, QStringList curatedLanguages) {
    if (_warmedUp) co_return;
    QPointer<LibraryRecommendationProvider> self(this);
    co_await loadPersonal();
    // The warm-up counts as done only once personal suggestions exist, so a start without a
    // backend answer can be repeated. The loads run in this order because each later one reads the
    // personal result.
    if (!self || !_personal) co_return;
    _warmedUp = true;
    co_await loadExternal(externalLanguages);
    if (!self) co_return;
    co_await loadCuratedAffinity(curatedLanguages);
}

// --- Discovery queries -----------------------------------------------------------------------

QCoro::Task<QList<Recommendation>> LibraryRecommendationProvider::seriesCardsForCollections(QStringList collectionIds,
                                                                                          QStringList languages) {
    QList<Recommendation> out;
    if (collectionIds.isEmpty()) co_return out;
    QPointer<LibraryRecommendationProvider> self(this);
    try {
        const std::optional<DiscoveryLookupInputs> inputs = co_await ensureLookupInputs();
        if (!self || !inputs || inputs->seriesLookups.isEmpty()) co_return out;
        // Uses the cache alone and starts no sweep, so a series not yet looked up gives no cards.
        const CandidateMap candidates = _discovery->buildFromCache(*inputs, languages);
        // The order of the lookups decides, not that of the collection ids: the first matching
        // series that has candidates supplies the whole answer.
        for (const DiscoverySeriesLookup& lookup : inputs->seriesLookups) {
            if (!collectionIds.contains(lookup.key)) continue;
            for (const auto& entry : candidates) {
                if (entry.first == lookup.key && !entry.second.isEmpty()) {
                    out = entry.second;
                    co_return out;
                }
            }
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Series suggestions failed: ") + errorText(std::current_exception());
    }
    co_return out;
}

QCoro::Task<QList<Recommendation>> LibraryRecommendationProvider::authorPageDiscovery(QStringList anchorIsbns, QStringList languages,
                                                                                    QString authorName) {
    QPointer<LibraryRecommendationProvider> self(this);
    try {
        const std::optional<DiscoveryLookupInputs> inputs = co_await ensureLookupInputs();
        // With neither ISBNs nor title and author keys of owned books, the page gets an empty
        // list. A failure ends the same way, so the caller cannot tell the two apart.
        if (!self || !inputs || (inputs->ownedIsbns.isEmpty() && inputs->ownedTitleAuthorKeys.isEmpty())) {
            co_return QList<Recommendation>();
        }
        DiscoveryHubService* discovery = _discovery;
        const DiscoveryAuthorLookup lookup{authorName, anchorIsbns};
        const DiscoveryLookupInputs in = *inputs;
        co_return co_await discovery->resolveAuthorForVisit(in, languages, lookup);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Author discovery failed: ") + errorText(std::current_exception());
    }
    co_return QList<Recommendation>();
}

QCoro::Task<QSet<QString>> LibraryRecommendationProvider::authorVocabulary() {
    if (_authorVocabulary && !_lookupInputsStale) {
        QSet<QString> current = *_authorVocabulary;
        co_return current;
    }
    QPointer<LibraryRecommendationProvider> self(this);
    std::optional<DiscoveryLookupInputs> inputs;
    try {
        inputs = co_await ensureLookupInputs();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Author vocabulary failed: ") + errorText(std::current_exception());
    }
    if (!self) co_return QSet<QString>();
    // A successful fetch has cleared the vocabulary, so it is rebuilt here. After a failed one the
    // older vocabulary is still present and is used again; if there was none, an empty key set
    // stands in until the next good fetch clears it.
    if (!_authorVocabulary) {
        const QStringList keys = inputs ? inputs->ownedTitleAuthorKeys : QStringList();
        _authorVocabulary = AuthorIdentity::vocabularyOf(QSet<QString>(keys.begin(), keys.end()));
    }
    QSet<QString> vocabulary = *_authorVocabulary;
    co_return vocabulary;
}

// --- Dismissals and import hooks -------------------------------------------------------------

void LibraryRecommendationProvider::setDismissedBooks(QSet<QString> ids) {
    _dismissedBookIds = std::move(ids);
    // Two signals, because a dismissal changes the visible lists as well as the set of dismissed
    // keys or ids.
    notify();
    if (!_disposed) emit dismissedChanged();
}

void LibraryRecommendationProvider::setDismissedExternal(QSet<QString> keys) {
    _dismissedExternalKeys = std::move(keys);
    notify();
    if (!_disposed) emit dismissedChanged();
}

// The set in memory changes first, so the card disappears at once. The result tells only whether
// the store kept it; false means the dismissal holds for this run alone.
QCoro::Task<bool> LibraryRecommendationProvider::dismiss(QString bookId) {
    QSet<QString> ids = _dismissedBookIds;
    ids.insert(bookId);
    setDismissedBooks(std::move(ids));
    co_return writeStore("dismiss", [&] { RecommendationDismissalService::dismiss(bookId); });
}

QCoro::Task<bool> LibraryRecommendationProvider::restoreDismissed(QString bookId) {
    QSet<QString> ids = _dismissedBookIds;
    ids.remove(bookId);
    setDismissedBooks(std::move(ids));
    co_return writeStore("restore", [&] { RecommendationDismissalService::restore(bookId); });
}

QCoro::Task<bool> LibraryRecommendationProvider::dismissExternal(QString key) {
    QSet<QString> keys = _dismissedExternalKeys;
    keys.insert(key);
    setDismissedExternal(std::move(keys));
    co_return writeStore("dismissExternal", [&] { ExternalSuggestionDismissalService::dismiss(key); });
}

QCoro::Task<bool> LibraryRecommendationProvider::restoreDismissedExternal(QString key) {
    QSet<QString> keys = _dismissedExternalKeys;
    keys.remove(key);
    setDismissedExternal(std::move(keys));
    co_return writeStore("restoreExternal", [&] { ExternalSuggestionDismissalService::restore(key); });
}

void LibraryRecommendationProvider::dismissExternalSuggestion(const QString& key) {
    if (key.isEmpty()) return;
    // The caller gets no result here; the list is already updated, and a store failure goes to the
    // log.
    zone::spawn(settle(dismissExternal(key)));
}

void LibraryRecommendationProvider::restoreExternalSuggestion(const QString& key) {
    zone::spawn(settle(restoreDismissedExternal(key)));
}

// Removes the imported suggestion from the candidates in memory without recording a dismissal, so
// it is not stored and a later rebuild from the cache decides anew. Candidates without a key are
// kept, since they cannot be matched.
void LibraryRecommendationProvider::hideExternalAfterImport(const QString& key) {
    auto without = [&](const CandidateMap& map) {
        CandidateMap out;
        for (const auto& entry : map) {
            QList<Recommendation> kept;
            for (const Recommendation& r : entry.second) {
                if (!r.key() || *r.key() != key) kept.append(r);
            }
            // A lookup left without candidates is dropped entirely, so clearCandidates() can still
            // tell by isEmpty() whether anything is shown.
            if (!kept.isEmpty()) out.append({entry.first, kept});
        }
        return out;
    };
    _seriesCandidates = without(_seriesCandidates);
    _authorCandidates = without(_authorCandidates);
    notify();
}

void LibraryRecommendationProvider::hideCuratedAfterImport(const QString& listId) {
    QList<CuratedAffinity> kept;
    for (const CuratedAffinity& a : _curatedAffinities) {
        if (listKey(a.listId()) != listKey(listId)) kept.append(a);
    }
    // Nothing was removed if the sizes agree, so an unknown list id causes no signal.
    if (kept.size() == _curatedAffinities.size()) return;
    _curatedAffinities = kept;
    notify();
}
