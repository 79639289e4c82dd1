#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/http_types.h"
#include "platform/lan_address.h"

namespace core {
class Runtime;
}  // namespace core

namespace test_support {

// One request to a library's API; the reply whatever its status. `secret`: the owner's, or none.
HttpResponse callLibrary(const QString& url, const char* method, const QString& path,
                         std::optional<QJsonValue> body = std::nullopt, const QByteArray& secret = {});

// Another library: a stand-in core on its own database, served on a loopback address.
class OtherLibrary {
public:
    // `host`: another loopback address lets a test tell libraries apart by host. `prepare` writes
    // into the database file before the core opens it.
    OtherLibrary(QString name, QString uuid, QString host = QStringLiteral("127.0.0.1"),
                 std::function<void(const std::string& path)> prepare = {});
    virtual ~OtherLibrary();
    OtherLibrary(const OtherLibrary&) = delete;
    OtherLibrary& operator=(const OtherLibrary&) = delete;

    int port() const { return _port; }
    QString url() const;
    const QString& host() const { return _host; }
    const QString& name() const { return _name; }
    const QString& uuid() const { return _uuid; }
    QByteArray secret() const;
    core::Runtime& runtime() const { return *_rt; }

    // As the library's owner.
    HttpResponse send(const char* method, const QString& path, std::optional<QJsonValue> body = std::nullopt) const;
    // An owned book; its id.
    QString addBook(const QString& title, const QString& isbn = {}, const QString& author = {}) const;
    // The borrow and connection requests it received.
    QJsonArray incomingRequests() const;
    // The secret its invitations carry now: a library that presents it is connected at once.
    QString inviteSecret() const;
    QString meta(const char* key) const;

    // Down and up again on the same port and database.
    void restart();
    // Up again on the same port with a fresh database: another library at the same address.
    void replace();

private:
    void open(int port);

    QString _name;
    QString _uuid;
    QString _host;
    std::function<void(const std::string&)> _prepare;
    QTemporaryDir _dir;
    int _generation = 0;
    std::unique_ptr<core::Runtime> _rt;
    int _port = 0;
};

// One request to a library as its owner: how a test speaks to the library under test.
using LibrarySend = std::function<HttpResponse(const char* method, const QString& path, std::optional<QJsonValue> body)>;

// The library reached through `home` (named `homeName`) and `lib` record each other with the
// relay fields and keys only, as an invitation gives. Both must have their relay set up.
void recordThroughRelay(const LibrarySend& home, const QString& homeName, const OtherLibrary& lib);

// The LAN address every library of the tests is reached on.
class LoopbackLan final : public LanAddressProvider {
public:
    std::optional<QString> validLanIp() override { return QStringLiteral("127.0.0.1"); }
};

}  // namespace test_support
