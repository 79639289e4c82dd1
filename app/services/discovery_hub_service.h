#pragma once

// Series and author discovery through the directory hub: for each series the user collects,
// which volumes it has; for each owned author, which other works they wrote. The answers are
// kept in two caches in the preferences store, so suggestions show at once from the cache and
// the hub is asked at most once a day per series or author (sooner or later when it names a
// retry delay). One instance lives with the recommendations for the whole run, on the UI thread;
// the requests of a sweep go one after the other.
//
// Each exchange with the hub has a deadline for the whole of it (not an idle time-out, so a hub
// that trickles its answer is cut off) and a cap on the answer's size. Hub failures never leave
// the service: they are logged and stored as "unavailable"; only a 429 leaves an entry as it was.

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "models/discovery_lookup_inputs.h"
#include "models/recommendation.h"
#include "services/discovery_candidates.h"

class PreferencesStore;
class QNetworkAccessManager;

class DiscoveryHubService final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The hub's base address, read at each request; ApiService::hubUrl when not set.
        std::function<QString()> hubUrl;
        // Milliseconds since the Unix epoch; the system clock when not set.
        std::function<qint64()> now;
        std::chrono::milliseconds deadline{8000};
        qint64 maxReplyBytes = 256 * 1024;
        // PreferencesStore::instance() when not set.
        PreferencesStore* preferences = nullptr;
    };

    static constexpr const char* kSeriesCacheKey = "discovery_series_cache_v1";
    static constexpr const char* kAuthorCacheKey = "discovery_author_cache_v1";
    static constexpr int kMaxCacheEntries = 50;
    static constexpr qint64 kDefaultWindowSeconds = 86400;
    static constexpr qint64 kMinWindowSeconds = 60;
    static constexpr int kMaxNameLength = 256;
    static constexpr int kMaxLanguages = 8;

    // The outcome of one hub request.
    struct LookupResult {
        std::optional<QJsonObject> body;  // the object of a 200 answer
        bool rateLimited = false;         // HTTP 429
        static LookupResult failed(int status) { return {std::nullopt, status == 429}; }
    };

    explicit DiscoveryHubService(QObject* parent = nullptr);
    explicit DiscoveryHubService(Options options, QObject* parent = nullptr);
    ~DiscoveryHubService() override;

    // True when the series cache changed and was written.
    QCoro::Task<bool> sweep(DiscoveryLookupInputs inputs, QStringList languages);
    // True when the author cache changed and was written.
    QCoro::Task<bool> sweepAuthors(DiscoveryLookupInputs inputs, QStringList languages);
    // One author for the author page: asks the hub when the lookup has anchors and the cached
    // answer is due, then builds at most 10 candidates.
    QCoro::Task<QList<Recommendation>> resolveAuthorForVisit(DiscoveryLookupInputs inputs, QStringList languages,
                                                             DiscoveryAuthorLookup lookup);

    DiscoveryCandidateMap buildFromCache(const DiscoveryLookupInputs& inputs, const QStringList& languages);
    DiscoveryCandidateMap buildAuthorsFromCache(const DiscoveryLookupInputs& inputs, const QStringList& languages);

    // A copy of the cache under `key`, read from the preferences once per run.
    QJsonObject readCache(const QString& key);
    // Keeps the 50 newest entries.
    void writeCache(const QString& key, QJsonObject map);
    bool isThrottled(const QJsonValue& entry) const;
    static qint64 retryWindowSeconds(const QJsonValue& entry);

    QCoro::Task<LookupResult> postSeries(DiscoverySeriesLookup lookup, QStringList languages);
    QCoro::Task<LookupResult> postAuthor(DiscoveryAuthorLookup lookup, QStringList languages);
    QJsonObject seriesCacheEntry(const LookupResult& result, const QJsonValue& previous) const;
    QJsonObject authorCacheEntry(const LookupResult& result, const QJsonValue& previous) const;

    // The request bodies, keys in the order the hub is sent them.
    static QByteArray seriesRequestBody(const DiscoverySeriesLookup& lookup, const QStringList& languages);
    static QByteArray authorRequestBody(const DiscoveryAuthorLookup& lookup, const QStringList& languages);

private:
    QCoro::Task<LookupResult> post(QString path, QByteArray body, QString what);
    QJsonObject cacheEntry(const LookupResult& result, const QJsonValue& previous, const QString& payloadKey) const;
    PreferencesStore& preferences() const;
    qint64 now() const;

    Options _options;
    // Closed with the application when that comes first.
    QPointer<QNetworkAccessManager> _network;
    QHash<QString, QJsonObject> _caches;
    bool _closing = false;
};
