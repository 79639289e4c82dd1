/*
 * Runs another library inside the test process: a core runtime on a database file in a temporary
 * directory, answering HTTP on its own host and port. The constructor, restart and replace all
 * bring it up through open, which writes the identity and the name before the server starts.
 * Requests go through callLibrary, with the address and the owner's secret read anew for each one.
 * The last function makes two libraries record each other using those same requests.
 */
#include "other_library.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <chrono>

#include "api_family_test_support.h"
// The core's headers use a name that Qt's keywords would rewrite.
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")
#include "platform/http_client.h"
#include "support/async_test.h"

namespace test_support {

using namespace std::chrono_literals;

HttpResponse callLibrary(const QString& url, const char* method, const QString& path, std::optional<QJsonValue> body,
                         const QByteArray& secret) {
    HttpClient client(HttpClient::Options{url, 5s, 60s});
    HttpRequest r;
    if (!secret.isEmpty()) r.setHeader("Authorization", "Bearer " + secret);
    r.method = method;
    r.path = path;
    r.jsonBody = std::move(body);
    // Error replies come back as ordinary responses, so a test can check a refusal by its status.
    r.acceptStatus = [](int) { return true; };
    return waitFor(client.send(r), 70s);
}

OtherLibrary::OtherLibrary(QString name, QString uuid, QString host, std::function<void(const std::string&)> prepare)
    : _name(std::move(name)), _uuid(std::move(uuid)), _host(std::move(host)), _prepare(std::move(prepare)) {
    // Port 0 asks for a free port; open keeps the one it got, and later starts reuse it.
    open(0);
}

OtherLibrary::~OtherLibrary() {
    if (_rt) _rt->shutdown();
}

QString OtherLibrary::url() const { return QStringLiteral("http://%1:%2").arg(_host).arg(_port); }

QByteArray OtherLibrary::secret() const { return QByteArray::fromStdString(_rt->httpServer().ownerSecret()); }

HttpResponse OtherLibrary::send(const char* method, const QString& path, std::optional<QJsonValue> body) const {
    return callLibrary(url(), method, path, std::move(body), secret());
}

// An empty ISBN or author is left out of the body. The id goes through QVariant because toString
// on a JSON number gives an empty text, while this way 7 becomes "7".
QString OtherLibrary::addBook(const QString& title, const QString& isbn, const QString& author) const {
    QJsonObject book{{QStringLiteral("title"), title}, {QStringLiteral("owned"), true}};
    if (!isbn.isEmpty()) book.insert(QStringLiteral("isbn"), isbn);
    if (!author.isEmpty()) book.insert(QStringLiteral("author"), author);
    const HttpResponse r = send("POST", QStringLiteral("/api/books"), book);
    EXPECT_EQ(r.statusCode, 201) << r.rawBody.toStdString();
    return api_test::objectOf(r).value(QStringLiteral("id")).toVariant().toString();
}

QJsonArray OtherLibrary::incomingRequests() const {
    const HttpResponse r = send("GET", QStringLiteral("/api/peers/requests"));
    return r.body ? r.body->toArray() : QJsonArray();
}

QString OtherLibrary::inviteSecret() const {
    return api_test::objectOf(send("GET", QStringLiteral("/api/config"))).value(QStringLiteral("invite_secret")).toString();
}

// A missing key and a stored empty text both read as empty.
QString OtherLibrary::meta(const char* key) const {
    auto db = _rt->database();
    core::DbSession s = db->session();
    return QString::fromStdString(core::meta::read(s, key).value_or(""));
}

void OtherLibrary::restart() {
    _rt->shutdown();
    open(_port);
}

void OtherLibrary::replace() {
    _rt->shutdown();
    // The number is part of the file name, so library0.sqlite gives way to library1.sqlite and the
    // old data stays behind unused.
    ++_generation;
    open(_port);
}

void recordThroughRelay(const LibrarySend& home, const QString& homeName, const OtherLibrary& lib) {
    const LibrarySend other = [&lib](const char* m, const QString& p, std::optional<QJsonValue> b) { return lib.send(m, p, std::move(b)); };
    const struct {
        const LibrarySend* from;
        const LibrarySend* to;
        QString fromName, toName;
    } pairs[] = {{&home, &other, homeName, lib.name()}, {&other, &home, lib.name(), homeName}};
    // The first round introduces home to lib and stores lib's answer at home; the second does the
    // same the other way round.
    for (const auto& pair : pairs) {
        const QJsonObject config = api_test::objectOf((*pair.from)("GET", QStringLiteral("/api/config"), std::nullopt));
        QJsonObject hello{{QStringLiteral("name"), pair.fromName}, {QStringLiteral("url"), QString()}};
        for (const char* k : {"library_uuid", "ed25519_public_key", "x25519_public_key", "relay_url", "mailbox_id", "relay_write_token"}) {
            // Fields that are null or absent in the config are skipped, not sent as empty texts.
            if (config.value(QLatin1String(k)).isString()) hello.insert(QLatin1String(k), config.value(QLatin1String(k)));
        }
        QJsonObject record = api_test::objectOf((*pair.to)("POST", QStringLiteral("/api/peers/incoming"), hello));
        record.insert(QStringLiteral("name"), pair.toName);
        record.insert(QStringLiteral("url"), QString());
        record.remove(QStringLiteral("status"));
        EXPECT_EQ((*pair.from)("POST", QStringLiteral("/api/peers/connect"), record).statusCode, 200);
    }
}

void OtherLibrary::open(int port) {
    const std::string path = _dir.filePath(QStringLiteral("library%1.sqlite").arg(_generation)).toStdString();
    // Belongs to the first database file; those made by replace start without it.
    if (_prepare && _generation == 0) _prepare(path);
    _rt = std::make_unique<core::Runtime>(api_test::allOps(), 2);
    auto db = _rt->openDatabase(path);
    core::DbSession s = db->session();
    core::identity::initIdentity(s, db->path(), _uuid.toStdString());
    core::meta::write(s, "library_name", _name.toStdString());
    // The host has to be set before start, which binds the socket.
    _rt->httpServer().setBindHost(_host.toStdString());
    _port = _rt->httpServer().start(static_cast<uint16_t>(port));
    EXPECT_NE(_port, 0);
}

}  // namespace test_support
