#pragma once

// City files for the city tests: written as the hub publishes them (gzip-compressed JSON
// arrays) into a folder that a real shelvio-hub serves, which counts what it was asked.

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <zlib.h>

#include "platform/http_client.h"
#include "support/async_test.h"
#include "hub_process.h"

namespace city_test {

inline QByteArray gzip(const QByteArray& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A short-form entry: id, name, region code and two coordinates.
inline QJsonArray shortCity(qint64 id, const QString& name, const QString& region = QStringLiteral("84")) {
    return QJsonArray{double(id), name, region, 45.7, 4.8};
}

inline QByteArray cityJson(const QJsonArray& entries) { return QJsonDocument(entries).toJson(QJsonDocument::Compact); }
// A file of the given entries (a braced QJsonArray of one array would copy that array instead).
inline QByteArray cityFileOf(std::initializer_list<QJsonArray> entries) {
    QJsonArray root;
    for (const QJsonArray& entry : entries) root.append(entry);
    return cityJson(root);
}

// shelvio-hub on a free loopback port, publishing the city files of its own folder.
class CityHub final : public test_support::HubProcess {
public:
    CityHub() : HubProcess(NotStarted{}) {
        addArgs({QStringLiteral("--cities"), citiesDir()});
        start();
    }

    QString citiesDir() const { return folder(QStringLiteral("cities")); }
    // Publishes `body` as the country's file, exactly as given.
    void publish(const QString& code, const QByteArray& body) const {
        QFile file(QDir(citiesDir()).filePath(code + QStringLiteral(".json.gz")));
        file.open(QIODevice::WriteOnly);
        file.write(body);
    }
    // How many times the country's file was asked for so far. A health request goes last and
    // its log line is awaited, so every earlier request is counted.
    int requestsFor(const QString& code) {
        HttpClient client(HttpClient::Options{url(), std::nullopt, std::nullopt});
        try {
            test_support::waitFor(client.get(QStringLiteral("/api/health")));
        } catch (...) {
        }
        test_support::spinUntil([&] {
            _log += process().readAllStandardError();
            return _log.count("GET /api/health") > _healthSeen;
        });
        _healthSeen = int(_log.count("GET /api/health"));
        return int(_log.count(("GET /static/cities/" + code + ".json.gz").toUtf8()));
    }
private:
    QByteArray _log;
    int _healthSeen = 0;
};

}  // namespace city_test
