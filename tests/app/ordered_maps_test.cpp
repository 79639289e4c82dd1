// Maps whose key order the backend fixes keep it in the bytes the application sends: the sale
// body.

#include <gtest/gtest.h>

#include "backends/backends.h"
#include "services/ffi_service.h"
#include "backends/lending_backend.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include "api_family_test_support.h"
#include "platform/http_client.h"
#include "services/api_service.h"
#include "support/async_test.h"
#include "support/test_core.h"

namespace {

using api_test::noToken;

// Answers every request with {} and keeps the raw bodies.
class BodyRecorder final {
public:
    BodyRecorder() {
        // Port 0 lets the system pick a free port, which port() then reports.
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* socket = _server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }
    quint16 port() const { return _server.serverPort(); }
    QList<QByteArray> bodies;

private:
    // A request may arrive in pieces, so the bytes are gathered per socket and nothing is answered
    // until the blank line and the whole body are there.
    void read(QTcpSocket* socket) {
        QByteArray& raw = _pending[socket];
        raw += socket->readAll();
        const qsizetype end = raw.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = raw.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        // The header's name and colon take 15 characters, so the value starts at + 15. Without the
        // header the body counts as empty.
        const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (raw.size() < end + 4 + length) return;
        bodies.append(raw.mid(end + 4, length));
        // raw refers to this entry, so it must not be used after the removal.
        _pending.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    QMap<QTcpSocket*, QByteArray> _pending;
};

// Compares bytes, because a parsed QJsonObject sorts its keys and would hide the order: sorted,
// contact_id would come first, not copy_id. The missing contact must be sent as null, not left
// out.
TEST(OrderedMaps, TheSaleBodyIsSentInItsOrder) {
    api_test::IsolatedSettings settings;
    BodyRecorder server;
    ApiService api(noToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, test_support::core());
    test_support::waitFor(backends->lending().recordSale(QStringLiteral("c1"), 12.5, std::nullopt, QStringLiteral("cash")));
    ASSERT_EQ(server.bodies.size(), 1);
    EXPECT_EQ(server.bodies.front(), QByteArray(R"({"copy_id":"c1","sale_price":12.5,"contact_id":null,"notes":"cash"})"));
}

}  // namespace
