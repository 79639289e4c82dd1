/*
 * Searches city names by country, in lists kept as JSON files on disk and, for a limited number of
 * countries, in memory. A search, or a lookup with a country, goes through ensureDownloaded, which
 * answers from _memory, joins a fetch under way in _inFlight or starts one. The fetch reads the
 * cached file, or downloads, inflates and saves it first, and ends by parsing the file into
 * _memory, from where the caller then takes the records. Inflating and parsing run on pool
 * threads; _memory and _inFlight are touched only outside those lambdas.
 */
#include "state/city_repository.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <stdexcept>

#include <zlib.h>

#include "platform/http_client.h"
#include "services/api_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

// Takes the most specific name there is: the sub-region, then the region, then the bare region
// code. A sub-region "Rhône" with code "69" gives "Rhône (69)"; without a code the name stands
// alone. Records parsed from short entries have no names, so they show at most the region code.
std::optional<QString> CityRecord::subtitle() const {
    const auto withCode = [](const QString& name, const QString& code) {
        return code.isEmpty() ? name : name + QStringLiteral(" (") + code + QLatin1Char(')');
    };
    if (!subRegionName.isEmpty()) return withCode(subRegionName, subRegionCode);
    if (!regionName.isEmpty()) return withCode(regionName, regionCode);
    if (!regionCode.isEmpty()) return regionCode;
    return std::nullopt;
}

namespace city_file {

namespace {

// The ASCII letter of each unit from U+00C0 to U+017F that folds, else 0.
struct CityFoldTable {
    char16_t letter[0x180 - 0xC0] = {};
    // Only lower-case units are listed, because foldInto looks a unit up after lower-casing it.
    // Each entry is a single letter, so folding keeps the length (U+0153 becomes just "o"). Units
    // left at 0 stay as they are: "Łódź" folds to "łodź", since only the ó is in the table.
    constexpr CityFoldTable() {
        const auto range = [this](char16_t from, char16_t to, char16_t to_letter) {
            for (char16_t u = from; u <= to; ++u) letter[u - 0xC0] = to_letter;
        };
        range(0xE0, 0xE6, u'a');
        range(0xE7, 0xE7, u'c');
        range(0xE8, 0xEB, u'e');
        range(0xEC, 0xEF, u'i');
        range(0xF1, 0xF1, u'n');
        range(0xF2, 0xF6, u'o');
        range(0xF8, 0xF8, u'o');
        range(0xF9, 0xFC, u'u');
        range(0xFD, 0xFD, u'y');
        range(0xFF, 0xFF, u'y');
        range(0x153, 0x153, u'o');
        range(0x161, 0x161, u's');
        range(0x17E, 0x17E, u'z');
    }
};
constexpr CityFoldTable kCityFold;

}  // namespace

// Folds into `out`, reusing its storage: a search folds every name of a country on each
// keystroke. Unit by unit, lower-casing is Unicode's simple mapping, which equals the full one
// for everything but U+0130 and surrogate pairs; a name holding one takes the full path.
void foldInto(const QString& text, QString& out) {
    const qsizetype n = text.size();
    out.resize(n);
    const QChar* in = text.constData();
    QChar* to = out.data();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t u = in[i].unicode();
        if (u < 0x80) {
            if (u >= 'A' && u <= 'Z') u = char16_t(u + ('a' - 'A'));
        } else {
            if (u == 0x0130 || QChar::isSurrogate(u)) {
                // U+0130 lower-cases to two units, so the result may be longer than n and the
                // unit-by-unit loop can't hold it. The assignment replaces what was written to out
                // so far and makes `to` stale, hence the return straight after the folding.
                out = text.toLower();
                for (QChar& c : out) {
                    const char16_t v = c.unicode();
                    if (v >= 0xC0 && v < 0x180 && kCityFold.letter[v - 0xC0] != 0) c = QChar(kCityFold.letter[v - 0xC0]);
                }
                return;
            }
            u = char16_t(QChar::toLower(char32_t(u)));
            if (u >= 0xC0 && u < 0x180 && kCityFold.letter[u - 0xC0] != 0) u = kCityFold.letter[u - 0xC0];
        }
        to[i] = QChar(u);
    }
}

QString fold(const QString& text) {
    QString out;
    foldInto(text, out);
    return out;
}

// Trims and upper-cases before checking, so " fr " gives "FR", while "FRA" and "F1" give nothing.
// The result serves as the memory key, the file name and part of the download path, which is why
// only the letters A to Z pass.
std::optional<QString> countryCode(const QString& country) {
    const QString code = country.trimmed().toUpper();
    if (code.size() != 2) return std::nullopt;
    for (const QChar c : code) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) return std::nullopt;
    }
    return code;
}

// Fails as a whole or not at all: a syntax error, a root that isn't an array or an item of the
// wrong type returns an error and no records. Entries that aren't arrays or have fewer than five
// items are skipped without an error.
Parsed parse(const QString& country, const QByteArray& json) {
    QJsonParseError failure;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &failure);
    if (failure.error != QJsonParseError::NoError) return {{}, failure.errorString()};
    if (!doc.isArray()) return {{}, QStringLiteral("city file root is not a JSON array")};
    const QJsonArray root = doc.array();
    Parsed parsed;
    parsed.records.reserve(root.size());
    const auto wrongType = [](qsizetype index, int item) {
        return QStringLiteral("city entry %1: item %2 has the wrong type").arg(index).arg(item);
    };
    for (qsizetype i = 0; i < root.size(); ++i) {
        const QJsonValue value = root.at(i);
        if (!value.isArray()) continue;
        const QJsonArray entry = value.toArray();
        if (entry.size() < 5) continue;
        // Eight or more items make a long entry, with names and sub-region at 3 to 5; five to
        // seven make a short one, where items 3 and 4 are numbers instead. [7, "Lyon", "X", 1.5,
        // 2.5] is short: id 7, name "Lyon", region code "X". The numbers after the id are checked
        // for type but not stored.
        const bool longForm = entry.size() >= 8;
        // Items that must be strings, then items that must be numbers.
        const QList<int> texts = longForm ? QList<int>{1, 2, 3, 4, 5} : QList<int>{1, 2};
        const QList<int> numbers = longForm ? QList<int>{0, 6, 7} : QList<int>{0, 3, 4};
        for (const int item : texts) {
            if (!entry.at(item).isString()) return {{}, wrongType(i, item)};
        }
        for (const int item : numbers) {
            if (!entry.at(item).isDouble()) return {{}, wrongType(i, item)};
        }
        CityRecord record;
        // JSON numbers arrive as doubles, so ids are exact up to 2^53.
        record.id = qint64(entry.at(0).toDouble());
        record.country = country;
        record.name = entry.at(1).toString();
        record.regionCode = entry.at(2).toString();
        if (longForm) {
            record.regionName = entry.at(3).toString();
            record.subRegionCode = entry.at(4).toString();
            record.subRegionName = entry.at(5).toString();
        }
        parsed.records.append(std::move(record));
    }
    return parsed;
}

}  // namespace city_file

// ---- HubCityDataSource

HubCityDataSource::HubCityDataSource(std::function<QString()> hubUrl, Limits limits)
    : _hubUrl(hubUrl ? std::move(hubUrl) : std::function<QString()>(&ApiService::hubUrl)),
      _limits(limits),
      _client(std::make_unique<HttpClient>(HttpClient::Options{QString(), limits.connectTimeout, limits.receiveTimeout,
                                                               [](int) { return true; }})) {}

HubCityDataSource::~HubCityDataSource() = default;

// Inflates chunk by chunk until zlib reports the end of the stream. On failure it returns nothing
// and writes the reason to `error`, which must not be null. Each way out after a successful start
// calls inflateEnd, which frees zlib's state.
std::optional<QByteArray> HubCityDataSource::inflateGzip(const QByteArray& gzip, qint64 maxBytes, QString* error) {
    z_stream stream{};
    // 16 + MAX_WBITS: a gzip wrapper, not a zlib one.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
        *error = QStringLiteral("inflate could not start");
        return std::nullopt;
    }
    QByteArray out;
    char chunk[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.constData()));
    stream.avail_in = uInt(gzip.size());
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            *error = QStringLiteral("gzip data is broken (%1)").arg(QString::fromLatin1(stream.msg ? stream.msg : "truncated"));
            inflateEnd(&stream);
            return std::nullopt;
        }
        // Checked before appending, so `out` never grows past maxBytes; exactly maxBytes is still
        // accepted. With a limit of 100000, a first full chunk of 65536 bytes fits, and a second
        // one would make 131072 and is refused.
        const qint64 produced = qint64(sizeof chunk - stream.avail_out);
        if (out.size() + produced > maxBytes) {
            *error = QStringLiteral("inflated city file larger than %1 bytes").arg(maxBytes);
            inflateEnd(&stream);
            return std::nullopt;
        }
        out.append(chunk, produced);
        // With no input left and room still in the chunk, zlib has nothing more to give, so the
        // end of the stream is missing. A full chunk may hide pending output, so the loop goes
        // round again; if nothing was pending, inflate returns Z_BUF_ERROR and the test above
        // reports it.
        if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            *error = QStringLiteral("gzip data is truncated");
            inflateEnd(&stream);
            return std::nullopt;
        }
    }
    inflateEnd(&stream);
    return out;
}

QCoro::Task<std::optional<QByteArray>> HubCityDataSource::downloadCountry(QString country) {
    const std::optional<QString> checked = city_file::countryCode(country.toUpper());
    // countryCode trims, but this comparison doesn't: " FR" is refused here although
    // ensureDownloaded would accept it and pass on "FR".
    if (!checked || country.toUpper() != *checked) {
        qWarning().noquote() << QStringLiteral("CityRepository: rejected non-ISO2 country code \"") + country +
                                    QLatin1Char('"');
        co_return std::nullopt;
    }
    const QString code = *checked;
    try {
        HttpRequest request;
        request.path = _hubUrl() + QStringLiteral("/static/cities/") + code + QStringLiteral(".json.gz");
        request.headers.append({QByteArrayLiteral("accept-encoding"), QByteArrayLiteral("gzip")});
        request.maxBodyBytes = _limits.maxCompressedBytes;
        const HttpResponse response = co_await _client->send(request);
        if (response.statusCode != 200) {
            qWarning().noquote() << QStringLiteral("CityRepository: ") + code + QStringLiteral(" download returned HTTP ") +
                                        QString::number(response.statusCode);
            co_return std::nullopt;
        }
        QByteArray body = response.rawBody;
        // A body without the two gzip marker bytes is returned as it came, and the parser later
        // decides whether it is JSON. The size test comes first so that both indexes exist.
        if (body.size() < 2 || uchar(body[0]) != 0x1F || uchar(body[1]) != 0x8B) co_return body;
        const qint64 cap = _limits.maxInflatedBytes;
        // Body and limit are captured by value, so the worker shares no locals with the coroutine.
        // The error text travels back beside the result and is thrown below, which sends it
        // through the same logging as a network failure.
        QFuture<std::pair<std::optional<QByteArray>, QString>> inflating = QtConcurrent::run([body, cap] {
            QString error;
            std::optional<QByteArray> out = inflateGzip(body, cap, &error);
            return std::pair{std::move(out), error};
        });
        std::pair<std::optional<QByteArray>, QString> inflated = co_await inflating;
        if (!inflated.first) throw std::runtime_error(inflated.second.toStdString());
        co_return std::move(inflated.first);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("CityRepository: ") + code + QStringLiteral(" download failed: ") +
                                    errorText(std::current_exception());
        co_return std::nullopt;
    }
}

// ---- CityRepository

CityRepository& CityRepository::shared() {
    // Created on first use and never deleted, so a fetch still suspended when the program ends
    // keeps a valid `this`.
    static CityRepository* instance = new CityRepository(std::make_unique<HubCityDataSource>(), &defaultCacheDir);
    return *instance;
}

QString CityRepository::defaultCacheDir() {
    const QString dir =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("cities"));
    // The exception passes from fileFor through doEnsure and runFetch into the shared future, so
    // callers of ensureDownloaded get it thrown instead of a false result.
    if (!QDir().mkpath(dir)) throw std::runtime_error(("cannot create the city cache folder " + dir).toStdString());
    return dir;
}

CityRepository::CityRepository(std::unique_ptr<HubCityDataSource> dataSource, CacheDirResolver cacheDir)
    : _dataSource(std::move(dataSource)), _cacheDir(std::move(cacheDir)) {}

CityRepository::~CityRepository() = default;

QStringList CityRepository::memoryCountries() const {
    QStringList out;
    for (const auto& [code, records] : _memory) out.append(code);
    return out;
}

// Returns null for a country that isn't loaded, and doesn't count as a use for the eviction order.
CityRepository::Records CityRepository::memoryFor(const QString& code) const {
    for (const auto& [key, records] : _memory) {
        if (key == code) return records;
    }
    return nullptr;
}

void CityRepository::putMemory(const QString& code, Records records) {
    // Dropping the old entry first keeps each code in the list once and puts the fresh one at the
    // back. The front is then the least recently used country and goes first when the limit is
    // passed.
    std::erase_if(_memory, [&](const auto& entry) { return entry.first == code; });
    _memory.emplace_back(code, std::move(records));
    while (int(_memory.size()) > kMemoryCountries) _memory.pop_front();
}

QString CityRepository::fileFor(const QString& code) const {
    return QDir(_cacheDir()).filePath(code + QStringLiteral(".json"));
}

QCoro::Task<bool> CityRepository::ensureDownloaded(QString country) {
    const std::optional<QString> checked = city_file::countryCode(country);
    if (!checked) co_return false;
    const QString code = *checked;
    for (auto it = _memory.begin(); it != _memory.end(); ++it) {
        if (it->first == code) {
            // A hit moves the country to the back: with FR, DE in memory, a request for FR leaves
            // DE, FR, and DE is evicted next.
            _memory.splice(_memory.end(), _memory, it);
            co_return true;
        }
    }
    QFuture<bool> fetch = _inFlight.value(code);
    if (!_inFlight.contains(code)) {
        auto promise = std::make_shared<QPromise<bool>>();
        fetch = promise->future();
        // Must come before the spawn. runFetch can finish without suspending, for instance when
        // the cache folder can't be created, and its remove has to find this entry; inserted
        // afterwards, the finished future would stay and answer later requests with the old
        // failure.
        _inFlight.insert(code, fetch);
        promise->start();
        zone::spawn(runFetch(code, promise));
    }
    const bool ok = co_await fetch;
    co_return ok;
}

QCoro::Task<> CityRepository::runFetch(QString code, std::shared_ptr<QPromise<bool>> promise) {
    try {
        const bool ok = co_await doEnsure(code);
        // Removed before the waiters are released, on success and failure alike, so one that asks
        // again starts a new fetch instead of joining this finished one.
        _inFlight.remove(code);
        promise->addResult(ok);
    } catch (...) {
        _inFlight.remove(code);
        promise->setException(std::current_exception());
    }
    promise->finish();
}

// Tries the cached file first and downloads only when it is absent or can't be loaded. Load, write
// and download failures are logged and give false, while a failure to find the cache folder is
// thrown.
QCoro::Task<bool> CityRepository::doEnsure(QString code) {
    const QString path = fileFor(code);
    if (QFile::exists(path)) {
        // A coroutine can't co_await inside a catch handler, so the message is carried out and the
        // download follows after it.
        std::optional<QString> failure;
        try {
            co_await loadFromFile(code, path);
            co_return true;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        qWarning().noquote() << QStringLiteral("CityRepository: ") + code +
                                    QStringLiteral(" cached file corrupt, re-downloading: ") + *failure;
        QFile::remove(path);
    }
    const std::optional<QByteArray> bytes = co_await _dataSource->downloadCountry(code);
    if (!bytes) co_return false;
    std::optional<QString> failure;
    try {
        // QSaveFile replaces the target only on commit, so an interrupted write leaves no half
        // file under the final name. If the committed file then fails to parse, it stays on disk,
        // and the next request finds it, removes it and downloads again.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit()) {
            throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
        }
        co_await loadFromFile(code, path);
        co_return true;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("CityRepository: ") + code + QStringLiteral(" parse/write failed: ") + *failure;
    co_return false;
}

QCoro::Task<> CityRepository::loadFromFile(QString code, QString path) {
    // Reading and parsing happen on a pool thread with copies of code and path. An open failure is
    // returned in the same error field as a parse failure, and both become an exception after the
    // await, before _memory is changed.
    QFuture<city_file::Parsed> parsing = QtConcurrent::run([code, path] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return city_file::Parsed{{}, file.errorString()};
        return city_file::parse(code, file.readAll());
    });
    city_file::Parsed parsed = co_await parsing;
    if (parsed.error) throw std::runtime_error(parsed.error->toStdString());
    putMemory(code, std::make_shared<const QList<CityRecord>>(std::move(parsed.records)));
}

// Names that start with the query come first, then names that contain it, each group in file order
// and at most kMaxResults in total. For "mar", "Marseille" comes before "Saint-Marc" wherever they
// stand in the file. A blank query gives the first records of the country.
QCoro::Task<QList<CityRecord>> CityRepository::search(QString query, QString country) {
    const bool ready = co_await ensureDownloaded(country);
    if (!ready) co_return QList<CityRecord>();
    const Records records = memoryFor(city_file::countryCode(country).value_or(QString()));
    // Other countries loaded before this coroutine resumed may have evicted this one, so a
    // successful fetch doesn't guarantee a list.
    if (!records) co_return QList<CityRecord>();
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) co_return records->mid(0, kMaxResults);
    const QString folded = city_file::fold(trimmed);
    QList<CityRecord> prefix;
    QList<CityRecord> inner;
    QString name;
    for (const CityRecord& record : *records) {
        city_file::foldInto(record.name, name);
        if (name.startsWith(folded)) {
            prefix.append(record);
        } else if (inner.size() < kMaxResults && name.contains(folded)) {
            inner.append(record);
        }
        // Enough prefix matches fill the whole answer, so the inner ones no longer matter. Until
        // then the scan must go on even with `inner` full, because a later prefix match still
        // ranks higher.
        if (prefix.size() >= kMaxResults) break;
    }
    for (const CityRecord& record : std::as_const(inner)) {
        if (prefix.size() >= kMaxResults) break;
        prefix.append(record);
    }
    co_return prefix;
}

QCoro::Task<std::optional<CityRecord>> CityRepository::lookupById(qint64 cityId, std::optional<QString> country) {
    const auto find = [cityId](const Records& records) -> std::optional<CityRecord> {
        if (!records) return std::nullopt;
        for (const CityRecord& record : *records) {
            if (record.id == cityId) return record;
        }
        return std::nullopt;
    };
    if (country && !country->isEmpty()) {
        const QString given = *country;
        // The result can be ignored: after a failure or an invalid code memoryFor finds no list,
        // and find turns null into no record. The other loaded countries aren't tried in that
        // case.
        co_await ensureDownloaded(given);
        co_return find(memoryFor(city_file::countryCode(given).value_or(QString())));
    }
    // Without a country only the lists already in memory are searched, least recently used first,
    // and nothing is downloaded. A city of an unloaded country is therefore not found.
    for (const auto& [code, records] : _memory) {
        if (std::optional<CityRecord> found = find(records)) co_return found;
    }
    co_return std::nullopt;
}
