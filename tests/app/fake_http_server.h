#pragma once

// A scriptable HTTP server on 127.0.0.1 (ephemeral port) for the client tests: records every
// request and answers as the test says, or hangs up without answering.

#include <functional>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>

struct FakeRequest {
    QByteArray method;
    QString target;  // path and query
    QMap<QByteArray, QByteArray> headers;  // names lower-cased
    QByteArray body;
};

struct FakeReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    bool hangUp = false;  // close the connection without a reply
    QByteArray location;  // sent as the Location header when set
    QList<QPair<QByteArray, QByteArray>> headers;  // further headers
};

class FakeHttpServer final : public QObject {
public:
    using Script = std::function<FakeReply(const FakeRequest&)>;
    explicit FakeHttpServer(Script script);
    Q_DISABLE_COPY_MOVE(FakeHttpServer)

    quint16 port() const { return _server.serverPort(); }
    const QList<FakeRequest>& requests() const { return _requests; }
    int count(const QString& pathPrefix) const;

private:
    QTcpServer _server;
    Script _script;
    QList<FakeRequest> _requests;
};

// A port that nothing listens on right now.
quint16 unusedPort();

// A loopback port held bound without listening, for its life: connections to it are refused and
// no server, the core's included, can take it. Where a test needs the local server to stay down
// even in a process whose core an earlier test loaded.
class HeldPort final {
public:
    HeldPort();
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    quint16 port() const { return _port; }

private:
    int _fd = -1;
    quint16 _port = 0;
};
