/*
 * Keeps two cached maps of hub answers fresh and builds suggestions from them. A sweep takes a
 * copy from readCache, skips entries still inside their retry window, posts the others one at a
 * time, turns each answer into an entry and writes the whole map back once at the end. A visit to
 * one author does the same for a single entry, while the build calls use the cache alone. Requests
 * all pass through post, which folds failures into a LookupResult without a body. The service may
 * be gone when a wait ends, so a QPointer and _closing are tested before anything else of it is
 * touched.
 */
#include "services/discovery_hub_service.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <qcoro/qcoronetworkreply.h>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "services/api_service.h"
#include "services/discovery_payload.h"
#include "utils/bounded_json.h"

namespace discovery_hub_service {

// Drops the reply's signal connections first, because the progress handler refers to flags in the
// frame of post, which ends along with the reply. Deletion is deferred since the frame can end
// inside a signal the reply itself is emitting.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const {
        reply->disconnect();
        reply->deleteLater();
    }
};

// QJsonDocument takes only an array or an object at its root, so the value is wrapped in an array
// and the two brackets are cut off again: ["Dune"] becomes "Dune", quotes and escapes included.
QByteArray jsonText(const QJsonValue& value) {
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

QByteArray jsonList(const QStringList& texts) {
    return QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact);
}

// Trimmed and cut to `max` UTF-16 code units, never inside a surrogate pair.
QString boundedName(const QString& name, int max) {
    QString out = name.trimmed();
    if (out.size() <= max) return out;
    out.truncate(max);
    // With max 256 and an emoji on units 256 and 257, the cut leaves half of it at the end;
    // dropping that half gives 255 units.
    if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    return out;
}

// Rethrows the captured exception to reach its text, so it can be called from a catch (...) block
// that has no name for what it caught.
QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace discovery_hub_service

DiscoveryHubService::DiscoveryHubService(QObject* parent) : DiscoveryHubService(Options(), parent) {}

DiscoveryHubService::DiscoveryHubService(Options options, QObject* parent)
    : QObject(parent), _options(std::move(options)), _network(new QNetworkAccessManager(this)) {
    // _network is a QPointer, so it turns null when the manager is deleted ahead of the service.
    // The destructor and post both test it for that reason.
    closeWithApplication(_network);
}

DiscoveryHubService::~DiscoveryHubService() {
    // The sweeps waiting on a reply resume now and end without touching the service.
    _closing = true;
    if (!_network) return;
    for (QNetworkReply* reply : _network->findChildren<QNetworkReply*>()) {
        if (!reply->isFinished()) reply->abort();
    }
}

PreferencesStore& DiscoveryHubService::preferences() const {
    return _options.preferences ? *_options.preferences : PreferencesStore::instance();
}

qint64 DiscoveryHubService::now() const {
    return _options.now ? _options.now() : QDateTime::currentMSecsSinceEpoch();
}

// ---- caches

QJsonObject DiscoveryHubService::readCache(const QString& key) {
    // The caller gets its own copy. Changes to it reach _caches and the store only through
    // writeCache.
    if (const auto it = _caches.constFind(key); it != _caches.constEnd()) return *it;
    try {
        const std::optional<QString> text = preferences().getString(key);
        // A key with no stored text is not remembered in _caches, so the store is asked again at
        // the next call.
        if (!text) return {};
        QJsonParseError error{};
        const QJsonDocument doc = parseBoundedJson(text->toUtf8(), &error);
        // Thrown only to reach the handler below: unreadable text is logged, gives an empty map
        // and is not remembered. Text that parses but holds no object is remembered as an empty
        // map.
        if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
        const QJsonObject map = doc.isObject() ? doc.object() : QJsonObject();
        _caches.insert(key, map);
        return map;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("DiscoveryService: cache read error: ") +
                                    discovery_hub_service::errorText(std::current_exception());
        return {};
    }
}

void DiscoveryHubService::writeCache(const QString& key, QJsonObject map) {
    try {
        if (map.size() > kMaxCacheEntries) {
            QList<QPair<qint64, QString>> order;
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                const QJsonValue at = it.value().isObject() ? it.value().toObject().value(QStringLiteral("at")) : QJsonValue();
                // An entry without an integer "at" ranks as 0, the oldest, and is among the first
                // to be dropped.
                order.append({discovery_payload::isInteger(at) ? at.toInteger() : 0, it.key()});
            }
            // Newest first, with ties left in key order. Of 52 entries the two with the smallest
            // "at" are lost.
            std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            QJsonObject kept;
            for (qsizetype i = 0; i < kMaxCacheEntries; ++i) kept.insert(order[i].second, map.value(order[i].second));
            map = kept;
        }
        // The store comes first: if writing throws, _caches keeps the map it had, and the caller
        // is not told beyond the log.
        preferences().setString(key, QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)));
        _caches.insert(key, map);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("DiscoveryService: cache write error: ") +
                                    discovery_hub_service::errorText(std::current_exception());
    }
}

// The hub's delay is held between a minute and a day: 10 gives 60, 3600 stays 3600 and 172800
// gives 86400. Zero, a negative number, a fraction, a text or no value at all gives the full day.
qint64 DiscoveryHubService::retryWindowSeconds(const QJsonValue& entry) {
    const QJsonValue retry = entry.toObject().value(QStringLiteral("retry_after"));
    if (discovery_payload::isInteger(retry) && retry.toInteger() > 0) {
        return std::clamp<qint64>(retry.toInteger(), kMinWindowSeconds, kDefaultWindowSeconds);
    }
    return kDefaultWindowSeconds;
}

// A missing entry, or one without an integer "at", is not throttled and so is due at once. "at" is
// in milliseconds and the window in seconds: with "at" 1000000 and a window of 60, the entry is
// held until the clock reads 1060000.
bool DiscoveryHubService::isThrottled(const QJsonValue& entry) const {
    if (!entry.isObject()) return false;
    const QJsonValue at = entry.toObject().value(QStringLiteral("at"));
    if (!discovery_payload::isInteger(at)) return false;
    return now() - at.toInteger() < retryWindowSeconds(entry) * 1000;
}

// ---- requests

QByteArray DiscoveryHubService::seriesRequestBody(const DiscoverySeriesLookup& lookup, const QStringList& languages) {
    // Joined by hand because QJsonObject sorts its keys and would put "langs" ahead of "name". A
    // blank name is left out altogether, while "isbns" and "langs" are sent even when empty.
    QByteArray body = "{\"isbns\":" + discovery_hub_service::jsonList(lookup.isbns);
    const QString name = discovery_hub_service::boundedName(lookup.name, kMaxNameLength);
    if (!name.isEmpty()) body += ",\"name\":" + discovery_hub_service::jsonText(name);
    return body + ",\"langs\":" + discovery_hub_service::jsonList(languages.mid(0, kMaxLanguages)) + "}";
}

QByteArray DiscoveryHubService::authorRequestBody(const DiscoveryAuthorLookup& lookup, const QStringList& languages) {
    // Unlike the series body, this one carries "name" even when it is empty.
    return "{\"name\":" + discovery_hub_service::jsonText(discovery_hub_service::boundedName(lookup.name, kMaxNameLength)) +
           ",\"anchor_isbns\":" + discovery_hub_service::jsonList(lookup.anchorIsbns) +
           ",\"langs\":" + discovery_hub_service::jsonList(languages.mid(0, kMaxLanguages)) + "}";
}

// The lookup and the languages are taken by value, so the coroutine frame owns them while it is
// suspended, whatever becomes of the caller's.
QCoro::Task<DiscoveryHubService::LookupResult> DiscoveryHubService::postSeries(DiscoverySeriesLookup lookup,
                                                                               QStringList languages) {
    QString path = QStringLiteral("/api/discovery/series");
    QByteArray body = seriesRequestBody(lookup, languages);
    QString what = QStringLiteral("series");
    co_return co_await post(std::move(path), std::move(body), std::move(what));
}

QCoro::Task<DiscoveryHubService::LookupResult> DiscoveryHubService::postAuthor(DiscoveryAuthorLookup lookup,
                                                                               QStringList languages) {
    QString path = QStringLiteral("/api/discovery/author");
    QByteArray body = authorRequestBody(lookup, languages);
    QString what = QStringLiteral("author");
    co_return co_await post(std::move(path), std::move(body), std::move(what));
}

QCoro::Task<DiscoveryHubService::LookupResult> DiscoveryHubService::post(QString path, QByteArray body, QString what) {
    const QString failed = QStringLiteral("DiscoveryService: ") + what + QStringLiteral(" lookup failed: ");
    // The paths begin with a slash, so the slashes at the end of the base are removed to avoid a
    // double one.
    QString base = (_options.hubUrl ? _options.hubUrl() : ApiService::hubUrl()).trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QUrl url(base + path);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning().noquote() << failed + QStringLiteral("invalid hub address");
        co_return LookupResult{};
    }
    if (!_network) {
        qWarning().noquote() << failed + QStringLiteral("the network is closed");
        co_return LookupResult{};
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const qint64 cap = _options.maxReplyBytes;
    const int deadlineMs = static_cast<int>(_options.deadline.count());
    // Owns the reply on each way out of the coroutine, early returns included.
    std::unique_ptr<QNetworkReply, discovery_hub_service::ReplyDeleter> reply(_network->post(request, body));
    QNetworkReply* r = reply.get();
    // A time-out, an oversized answer and a network error all end the wait in the same way,
    // through finished. These flags tell them apart afterwards.
    bool timedOut = false;
    bool tooLarge = false;
    // The whole exchange, from sending to the last byte: a hub that trickles is cut off too.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, r, [&timedOut, r] {
        timedOut = true;
        r->abort();
    });
    QObject::connect(r, &QNetworkReply::downloadProgress, r, [&tooLarge, r, cap](qint64 received, qint64 total) {
        // The announced size counts as well as the bytes received: with the default cap of 262144,
        // an answer declared as 300000 bytes is stopped at the first progress signal. An unknown
        // total is -1 and never trips the test.
        if (received > cap || total > cap) {
            tooLarge = true;
            r->abort();
        }
    });
    // Taken before the wait, while the service surely exists; afterwards it is the only way to
    // learn whether it still does.
    QPointer<DiscoveryHubService> self(this);
    deadline.start(deadlineMs);
    co_await r;
    deadline.stop();
    if (!self || self->_closing) co_return LookupResult{};

    // Both flags come before the status, because an aborted reply may already carry a 200 from its
    // headers and its partial body would then be read as an answer.
    if (tooLarge) {
        qWarning().noquote() << failed + QStringLiteral("answer larger than %1 bytes").arg(cap);
        co_return LookupResult{};
    }
    if (timedOut) {
        qWarning().noquote() << failed + QStringLiteral("no complete answer within %1 ms").arg(deadlineMs);
        co_return LookupResult{};
    }
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer arrived at all, as with a refused connection.
    if (!status.isValid()) {
        qWarning().noquote() << failed + r->errorString();
        co_return LookupResult{};
    }
    if (status.toInt() != 200) {
        qWarning().noquote() << QStringLiteral("DiscoveryService: ") + what + QStringLiteral(" lookup returned HTTP ") +
                                    QString::number(status.toInt());
        // A 429 sets rateLimited and the callers leave the entry alone. Any other status gives a
        // plain empty result, which is stored as "unavailable".
        co_return LookupResult::failed(status.toInt());
    }
    const QByteArray raw = r->readAll();
    // Measured on the bytes actually read, so the cap does not depend on when progress was last
    // signalled.
    if (raw.size() > cap) {
        qWarning().noquote() << failed + QStringLiteral("answer larger than %1 bytes").arg(cap);
        co_return LookupResult{};
    }
    QJsonParseError error{};
    const QJsonDocument doc = parseBoundedJson(raw, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << failed + QStringLiteral("undecodable answer: ") + error.errorString();
        co_return LookupResult{};
    }
    // Valid JSON whose root is not an object gives no body, which cacheEntry treats like a failed
    // request.
    co_return LookupResult{doc.isObject() ? std::optional<QJsonObject>(doc.object()) : std::nullopt, false};
}

// ---- entries

QJsonObject DiscoveryHubService::cacheEntry(const LookupResult& result, const QJsonValue& previous,
                                            const QString& payloadKey) const {
    // The window runs from the moment the answer is filed, not from when the request was sent.
    QJsonObject entry{{QStringLiteral("at"), now()}};
    const QJsonValue status = result.body ? result.body->value(QStringLiteral("status")) : QJsonValue();
    const QJsonValue payload = result.body ? result.body->value(payloadKey) : QJsonValue();
    // "resolved" without an object under payloadKey falls through to "unavailable". Only the
    // projected payload is stored, which bounds what the preferences hold.
    if (status == QLatin1String("resolved") && payload.isObject()) {
        entry.insert(QStringLiteral("status"), status);
        entry.insert(payloadKey, payloadKey == QLatin1String("series") ? discovery_payload::projectSeries(payload.toObject())
                                                                       : discovery_payload::projectAuthor(payload.toObject()));
        return entry;
    }
    // These are real answers, so an earlier payload is dropped, and with no "retry_after" stored
    // the full day applies.
    if (status == QLatin1String("ambiguous") || status == QLatin1String("unknown")) {
        entry.insert(QStringLiteral("status"), status);
        return entry;
    }
    entry.insert(QStringLiteral("status"), QStringLiteral("unavailable"));
    const QJsonValue retry = result.body ? result.body->value(QStringLiteral("retry_after")) : QJsonValue();
    // Stored as the hub sent it; retryWindowSeconds applies the limits on reading.
    if (discovery_payload::isInteger(retry)) entry.insert(QStringLiteral("retry_after"), retry);
    // An earlier payload survives an outage. If an author was resolved yesterday and the hub fails
    // today, the entry has today's "at", the status "unavailable" and yesterday's works.
    const QJsonValue kept = previous.toObject().value(payloadKey);
    if (previous.isObject() && kept.isObject()) entry.insert(payloadKey, kept);
    return entry;
}

QJsonObject DiscoveryHubService::seriesCacheEntry(const LookupResult& result, const QJsonValue& previous) const {
    return cacheEntry(result, previous, QStringLiteral("series"));
}

QJsonObject DiscoveryHubService::authorCacheEntry(const LookupResult& result, const QJsonValue& previous) const {
    return cacheEntry(result, previous, QStringLiteral("author"));
}

// ---- sweeps

QCoro::Task<bool> DiscoveryHubService::sweep(DiscoveryLookupInputs inputs, QStringList languages) {
    const QString key = QString::fromLatin1(kSeriesCacheKey);
    QJsonObject cache = readCache(key);
    bool changed = false;
    QSet<QString> current;
    for (const DiscoverySeriesLookup& lookup : inputs.seriesLookups) current.insert(lookup.key);
    // Entries of series no longer looked up are removed. keys() returns a separate list, so
    // removing inside the loop does not disturb it.
    for (const QString& id : cache.keys()) {
        if (current.contains(id)) continue;
        cache.remove(id);
        changed = true;
    }
    QPointer<DiscoveryHubService> self(this);
    for (const DiscoverySeriesLookup& lookup : inputs.seriesLookups) {
        const QJsonValue entry = cache.value(lookup.key);
        if (isThrottled(entry)) continue;
        const LookupResult result = co_await postSeries(lookup, languages);
        // Answers gathered so far in this sweep are dropped with it; nothing is written once the
        // service is closing.
        if (!self || self->_closing) co_return false;
        // The entry keeps its old "at", so the next sweep asks for this series again. The loop
        // still goes on to the remaining lookups.
        if (result.rateLimited) continue;
        cache.insert(lookup.key, seriesCacheEntry(result, entry));
        changed = true;
    }
    if (changed) writeCache(key, cache);
    co_return changed;
}

// Works like sweep but removes no entries: resolveAuthorForVisit files its author in the same
// cache, and that author need not be among these lookups. Entries leave only through the limit in
// writeCache.
QCoro::Task<bool> DiscoveryHubService::sweepAuthors(DiscoveryLookupInputs inputs, QStringList languages) {
    const QString key = QString::fromLatin1(kAuthorCacheKey);
    QJsonObject cache = readCache(key);
    bool changed = false;
    QPointer<DiscoveryHubService> self(this);
    for (const DiscoveryAuthorLookup& lookup : inputs.authorLookups) {
        const QJsonValue entry = cache.value(lookup.name);
        if (isThrottled(entry)) continue;
        const LookupResult result = co_await postAuthor(lookup, languages);
        if (!self || self->_closing) co_return false;
        if (result.rateLimited) continue;
        cache.insert(lookup.name, authorCacheEntry(result, entry));
        changed = true;
    }
    if (changed) writeCache(key, cache);
    co_return changed;
}

QCoro::Task<QList<Recommendation>> DiscoveryHubService::resolveAuthorForVisit(DiscoveryLookupInputs inputs, QStringList languages,
                                                                              DiscoveryAuthorLookup lookup) {
    const QString key = QString::fromLatin1(kAuthorCacheKey);
    QJsonObject cache = readCache(key);
    const QJsonValue entry = cache.value(lookup.name);
    // Without anchors the hub is not asked, and the cards come from whatever the cache already
    // holds.
    if (!lookup.anchorIsbns.isEmpty() && !isThrottled(entry)) {
        QPointer<DiscoveryHubService> self(this);
        const LookupResult result = co_await postAuthor(lookup, languages);
        if (!self || self->_closing) co_return {};
        if (!result.rateLimited) {
            cache.insert(lookup.name, authorCacheEntry(result, entry));
            writeCache(key, cache);
        }
    }
    // The one-item list replaces the author lookups of the inputs, so only this author is built.
    // The local cache copy is used, so a fresh answer counts even if writing it failed.
    const QList<DiscoveryAuthorLookup> one{lookup};
    const DiscoveryCandidateMap built =
        DiscoveryCandidates::buildAuthors(cache, inputs, languages, DiscoveryCandidates::kVisitLimit, one);
    // An author without candidates has no pair in the map, and the visit then gets an empty list.
    for (const auto& [name, cards] : built) {
        if (name == lookup.name) co_return cards;
    }
    co_return {};
}

DiscoveryCandidateMap DiscoveryHubService::buildFromCache(const DiscoveryLookupInputs& inputs, const QStringList& languages) {
    return DiscoveryCandidates::buildSeries(readCache(QString::fromLatin1(kSeriesCacheKey)), inputs, languages);
}

DiscoveryCandidateMap DiscoveryHubService::buildAuthorsFromCache(const DiscoveryLookupInputs& inputs,
                                                                 const QStringList& languages) {
    return DiscoveryCandidates::buildAuthors(readCache(QString::fromLatin1(kAuthorCacheKey)), inputs, languages);
}
