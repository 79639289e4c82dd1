#pragma once

// The cities of the directory: one file per country, published by the directory hub, fetched
// the first time a country is needed, kept on disk for good and in memory for the three
// countries used last. It answers which cities of a country match typed text and which city
// has an id. One shared instance serves the application; everything is called on the UI
// thread, and only the reading and parsing of a file run on a worker.

#include <chrono>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>
#include <QString>
#include <qcoro/qcorotask.h>

class HttpClient;

struct CityRecord {
    qint64 id = 0;
    // Two upper-case letters: the country of the file the record came from.
    QString country;
    QString name;
    QString regionCode;
    // Empty for the short form of a file entry.
    QString regionName;
    QString subRegionCode;
    QString subRegionName;

    // The line under the name: the sub-region, else the region, each with its code in
    // parentheses, else the region code alone; none when the record has none of them.
    std::optional<QString> subtitle() const;

    bool operator==(const CityRecord&) const = default;
};

namespace city_file {

// The records of a city file's JSON text, in file order, or the error that makes the whole
// file invalid. Entries that are not arrays or hold fewer than 5 items are skipped.
struct Parsed {
    QList<CityRecord> records;
    std::optional<QString> error;
};
Parsed parse(const QString& country, const QByteArray& json);

// Lower-cased, then the Latin-1 and Latin Extended-A letters of the folding table replaced by
// their ASCII letter, one unit for one unit (ß, ł, ś and the like stay).
QString fold(const QString& text);
void foldInto(const QString& text, QString& out);

// The trimmed, upper-cased code when it is two letters A to Z; none otherwise.
std::optional<QString> countryCode(const QString& country);

}  // namespace city_file

// Fetches a country's file from the hub with a client of its own. Connecting, receiving and
// the sizes (compressed and inflated) are bounded, so a stalled or hostile hub ends the fetch
// instead of holding every look-up of that country.
struct CityDownloadLimits {
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::milliseconds receiveTimeout{30'000};
    qint64 maxCompressedBytes = 32LL << 20;
    qint64 maxInflatedBytes = 128LL << 20;
};

class HubCityDataSource {
public:
    using Limits = CityDownloadLimits;

    // `hubUrl` gives the hub's base address at each download (the application's by default).
    explicit HubCityDataSource(std::function<QString()> hubUrl = {}, Limits limits = Limits());
    virtual ~HubCityDataSource();
    HubCityDataSource(const HubCityDataSource&) = delete;
    HubCityDataSource& operator=(const HubCityDataSource&) = delete;

    // The bytes of the country's JSON text, or none (logged).
    virtual QCoro::Task<std::optional<QByteArray>> downloadCountry(QString country);

    // The inflated bytes of gzip data, or none with `error` set (broken data, or more than
    // `maxBytes` once inflated).
    static std::optional<QByteArray> inflateGzip(const QByteArray& gzip, qint64 maxBytes, QString* error);

private:
    std::function<QString()> _hubUrl;
    Limits _limits;
    std::unique_ptr<HttpClient> _client;
};

class CityRepository {
public:
    // The folder the cache files go to, created with its parents; throws when it cannot be.
    using CacheDirResolver = std::function<QString()>;

    static constexpr int kMemoryCountries = 3;
    static constexpr int kMaxResults = 20;

    // The application's instance: the hub's files under the application-support folder "cities".
    static CityRepository& shared();

    CityRepository(std::unique_ptr<HubCityDataSource> dataSource, CacheDirResolver cacheDir);
    ~CityRepository();
    CityRepository(const CityRepository&) = delete;
    CityRepository& operator=(const CityRepository&) = delete;

    // True when the country's records are in memory afterwards. Concurrent calls for one
    // country share one fetch and its result (or its failure).
    QCoro::Task<bool> ensureDownloaded(QString country);
    // At most 20 records: names starting with the folded query first, then names containing
    // it, each group in file order; the first 20 of the file for a blank query.
    QCoro::Task<QList<CityRecord>> search(QString query, QString country);
    // With a country, fetches it when needed; without one, looks only in memory.
    QCoro::Task<std::optional<CityRecord>> lookupById(qint64 cityId, std::optional<QString> country = std::nullopt);

    // The countries in memory, least recently used first.
    QStringList memoryCountries() const;

    // The folder of the application-support directory the shared instance uses.
    static QString defaultCacheDir();

private:
    using Records = std::shared_ptr<const QList<CityRecord>>;

    QCoro::Task<> runFetch(QString code, std::shared_ptr<QPromise<bool>> promise);
    QCoro::Task<bool> doEnsure(QString code);
    // Reads and parses the file on a worker; the records go to memory. Throws the failure.
    QCoro::Task<> loadFromFile(QString code, QString path);
    void putMemory(const QString& code, Records records);
    Records memoryFor(const QString& code) const;
    QString fileFor(const QString& code) const;

    std::unique_ptr<HubCityDataSource> _dataSource;
    CacheDirResolver _cacheDir;
    // Least recently used first.
    std::list<std::pair<QString, Records>> _memory;
    QHash<QString, QFuture<bool>> _inFlight;
};
