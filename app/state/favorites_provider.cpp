/*
 * Keeps the set of favourite book ids in step with the collection repository. Loads go through
 * _startLoad(), which hands every caller the same Pending while one runs; _load() fills the set,
 * then settles that Pending, which resumes the waiting ensureLoaded() calls directly. A book
 * change or an adoption marks the set stale, while toggle() edits it in place from the
 * repository's answer.
 */
#include "state/favorites_provider.h"

#include <QPointer>
#include <qcoro/qcorosignal.h>

#include "data/repositories/collection_repository.h"
#include "models/collection.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "utils/guarded_zone.h"

FavoritesProvider::FavoritesProvider(CollectionRepository& collections, BookRefreshNotifier& bookRefresh,
                                     PreferencesStore* prefs, QObject* parent)
    : QObject(parent), _collections(collections), _prefsStore(prefs) {
    // Any book change anywhere may have touched the favourites: reload at once, unawaited.
    _refreshConnection = connect(&bookRefresh, &BookRefreshNotifier::changed, this, [this] {
        _stale = true;
        if (!_loading) _startLoad();
    });
}

FavoritesProvider::~FavoritesProvider() {
    // Disconnected first, so no book change can start a load while the waiters run. A resumed
    // ensureLoaded() reads only its own Pending, which its frame keeps alive.
    dispose();
    // Whoever still awaits a load is released, or its frame would wait for ever.
    if (const std::shared_ptr<Pending> pending = std::exchange(_pending, nullptr)) pending->settle();
}

void FavoritesProvider::Pending::settle() {
    // Set before resuming, so a waiter that awaits this Pending again does not suspend. Taking the
    // list out first means each handle is resumed once.
    done = true;
    for (std::coroutine_handle<> waiter : std::exchange(waiters, {})) waiter.resume();
}

void FavoritesProvider::dispose() { disconnect(_refreshConnection); }

PreferencesStore& FavoritesProvider::_prefs() const { return _prefsStore ? *_prefsStore : PreferencesStore::instance(); }

std::shared_ptr<FavoritesProvider::Pending> FavoritesProvider::_startLoad() {
    if (_pending) return _pending;
    auto pending = std::make_shared<Pending>();
    // The state is set before _load() is called because a QCoro task runs at once up to its first
    // suspension: a load that finishes there has already cleared it, and the caller gets a settled
    // Pending.
    _pending = pending;
    _loading = true;
    ++_loadsStarted;
    // Its failure is kept for the awaiters; a reload nobody awaits ends quietly.
    zone::spawn(_load(pending));
    return pending;
}

QCoro::Task<> FavoritesProvider::_load(std::shared_ptr<Pending> pending) {
    QPointer<FavoritesProvider> self(this);
    try {
        const QStringList ids = co_await _collections.getFavoriteBookIds();
        if (!self) co_return;
        _favoriteIds = QSet<QString>(ids.begin(), ids.end());
        _stale = false;
        emit changed();
    } catch (...) {
        pending->error = std::current_exception();
        if (!self) co_return;
    }
    // Cleared before the signal and the waiters, so a slot or waiter that asks again starts a new
    // load instead of joining the finished one. settle() comes last, as a resumed waiter may
    // delete this provider; no member is used after it.
    _loading = false;
    if (_pending == pending) _pending.reset();
    emit loadSettled();
    pending->settle();
}

QCoro::Task<> FavoritesProvider::ensureLoaded() {
    if (!_stale && !_loading) co_return;
    const std::shared_ptr<Pending> pending = _startLoad();
    PendingAwaiter settled{pending};
    co_await settled;
    if (pending->error) std::rethrow_exception(pending->error);
}

QCoro::Task<bool> FavoritesProvider::toggle(QString bookId) {
    QPointer<FavoritesProvider> self(this);
    const bool now = co_await _collections.toggleFavoriteBook(bookId);
    // The answer is returned even when the provider is gone, since the toggle itself has taken
    // place.
    if (!self) co_return now;
    if (now) _favoriteIds.insert(bookId);
    else _favoriteIds.remove(bookId);
    emit changed();
    co_return now;
}

QCoro::Task<std::optional<Collection>> FavoritesProvider::adoptionCandidate() {
    if (_prefs().getBool(QString::fromLatin1(kAdoptionDeclinedKey)).value_or(false)) co_return std::nullopt;
    co_return co_await _collections.getFavoritesAdoptionCandidate();
}

QCoro::Task<> FavoritesProvider::adopt(Collection collection) {
    QPointer<FavoritesProvider> self(this);
    const QString id = collection.id();
    co_await _collections.adoptFavoritesCollection(id);
    if (!self) co_return;
    // Without this, ensureLoaded() would return at once on a set that counts as fresh.
    _stale = true;
    co_await ensureLoaded();
}

QCoro::Task<> FavoritesProvider::declineAdoption() {
    _prefs().setBool(QString::fromLatin1(kAdoptionDeclinedKey), true);
    co_return;
}
