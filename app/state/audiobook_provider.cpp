/*
 * Keeps one list of audiobook versions per book id and tells listeners through changed() when that
 * list, a running search or the streaming verdict changes. Set-up is put off to the event loop,
 * where the feature switch is read first and decides whether the network is watched at all. The
 * two searches share one result cache and one set of running book ids, so what one stores answers
 * the other for the same book. Both may still be suspended when the provider goes, so they hold a
 * weak token and look at it before touching a member again.
 */
#include "state/audiobook_provider.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include "platform/preferences_store.h"
#include "services/audiobook_connectivity.h"
#include "services/audiobook_service.h"
#include "utils/errors.h"

AudioProvider::AudioProvider(PreferencesStore& preferences, std::unique_ptr<AudiobookService> service,
                             std::unique_ptr<ConnectivitySource> connectivity, QObject* parent)
    : QObject(parent),
      _preferences(preferences),
      _service(service ? std::move(service) : std::make_unique<AudiobookService>()),
      _connectivity(std::move(connectivity)) {
    // Runs after the constructor has returned, so a listener connected right after creation hears
    // the first changed(). Until then the switch reads as off and both searches return empty.
    QTimer::singleShot(0, this, [this] { initialize(); });
}

AudioProvider::~AudioProvider() {
    // Searches still running resume while the service goes; they find the token gone first.
    _alive.reset();
    if (_connectivity) disconnect(_connectivity.get(), nullptr, this, nullptr);
    _service.reset();
}

void AudioProvider::initialize() {
    try {
        _audioEnabled = _preferences.getBool(QStringLiteral("audioEnabled")).value_or(false);
        // With the feature off for this run nothing reads the connection, so the system's
        // network information is not even loaded.
        if (_audioEnabled && !_connectivity) _connectivity = std::make_unique<SystemConnectivitySource>();
        // Reached with the feature off and no source handed in: set-up is complete, and the
        // connection keeps counting as not fit for streaming.
        if (!_connectivity) {
            _isInitialized = true;
            emit changed();
            return;
        }
        checkConnectivity();
        connect(_connectivity.get(), &ConnectivitySource::kindsChanged, this, &AudioProvider::onConnectivityChanged);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AudioProvider] Initialization error: ") + errorText(std::current_exception());
    }
    // Also reached after an error above, so whoever waits for initialisation is released either
    // way.
    _isInitialized = true;
    emit changed();
}

void AudioProvider::checkConnectivity() {
    try {
        _isWifiConnected = isUnmetered(_connectivity->currentKinds());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[AudioProvider] Connectivity check error: ") + errorText(std::current_exception());
        // An unreadable connection counts as one that may not stream.
        _isWifiConnected = false;
    }
}

void AudioProvider::onConnectivityChanged(const QList<NetworkConnectionKind>& kinds) {
    const bool now = isUnmetered(kinds);
    if (now == _isWifiConnected) return;
    _isWifiConnected = now;
    emit changed();
}

QString AudioProvider::catalogueBaseUrl(AudioSource source) const { return _service->baseUrl(source); }

// Forgets the stored result only: a search still running for this book stores its own when it
// ends.
void AudioProvider::clearBookCache(const QString& bookId) {
    _results.remove(bookId);
    emit changed();
}

QCoro::Task<std::optional<AudioResource>> AudioProvider::searchAudiobook(std::optional<QString> author, QString bookId,
                                                                         std::optional<QString> language, QString title,
                                                                         bool forceRefresh) {
    if (!_audioEnabled) co_return std::nullopt;
    // An empty stored list means "searched, nothing found" and is answered without a new search.
    // If the multi-language search stored three versions, this returns the first of them.
    if (!forceRefresh && _results.contains(bookId)) {
        const QList<AudioResource> cached = _results.value(bookId);
        if (cached.isEmpty()) co_return std::nullopt;
        co_return cached.first();
    }
    // Checked even with forceRefresh, so a book has one search at a time; the second caller gets
    // nothing and learns the outcome from changed().
    if (_inFlight.contains(bookId)) co_return std::nullopt;
    _inFlight.insert(bookId);
    emit changed();
    const std::weak_ptr<int> alive = _alive;
    std::optional<AudioResource> found;
    try {
        found = co_await _service->searchByTitleAndAuthor(bookId, title, author, language);
    } catch (...) {
        if (alive.expired()) co_return std::nullopt;
        qWarning().noquote() << QStringLiteral("[AudioProvider] Search error: ") + errorText(std::current_exception());
        found.reset();
    }
    if (alive.expired()) co_return std::nullopt;
    // A failed search is stored as an empty list too, so the book counts as searched until a
    // forced search or clearBookCache.
    _results.insert(bookId, found ? QList<AudioResource>{*found} : QList<AudioResource>());
    _inFlight.remove(bookId);
    emit changed();
    co_return found;
}

QCoro::Task<QList<AudioResource>> AudioProvider::searchAudiobookMultiLang(std::optional<QString> author, QString bookId,
                                                                          QStringList languages, QString title, bool forceRefresh) {
    if (!_audioEnabled) co_return {};
    // The stored list is returned whatever languages are asked for: after a single search that
    // found one version, this gives that one.
    if (!forceRefresh && _results.contains(bookId)) co_return _results.value(bookId);
    if (_inFlight.contains(bookId)) co_return {};
    _inFlight.insert(bookId);
    emit changed();
    const std::weak_ptr<int> alive = _alive;
    QList<AudioResource> found;
    try {
        found = co_await _service->searchAllLanguages(bookId, title, author, languages);
    } catch (...) {
        if (alive.expired()) co_return {};
        qWarning().noquote() << QStringLiteral("[AudioProvider] Multi-lang search error: ") + errorText(std::current_exception());
        found.clear();
    }
    // The provider may have gone during the await; from here on members are used, so the token
    // comes first.
    if (alive.expired()) co_return {};
    _results.insert(bookId, found);
    _inFlight.remove(bookId);
    emit changed();
    co_return found;
}
