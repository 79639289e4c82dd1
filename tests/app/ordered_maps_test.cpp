// Maps whose key order the backend fixes keep it in the bytes the application makes up or
// sends: the user status and leaderboard of native mode, and the sale body.

#include <gtest/gtest.h>

#include "backends/backends.h"
#include "services/ffi_service.h"
#include "backends/lending_backend.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <initializer_list>

#include "api_family_test_support.h"
#include "corewire/records/core_gamification.h"
#include "platform/http_client.h"
#include "services/api_service.h"
#include "services/api_service_account_json.h"
#include "support/async_test.h"

namespace {

using api_test::noToken;

// Whether the "key": texts appear in `raw` one after the other, in this order.
bool inOrder(const QByteArray& raw, std::initializer_list<const char*> keys) {
    qsizetype at = 0;
    for (const char* key : keys) {
        at = raw.indexOf(QByteArray("\"") + key + "\":", at);
        if (at < 0) return false;
    }
    return true;
}

// Answers every request with {} and keeps the raw bodies.
class BodyRecorder final {
public:
    BodyRecorder() {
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
    void read(QTcpSocket* socket) {
        QByteArray& raw = _pending[socket];
        raw += socket->readAll();
        const qsizetype end = raw.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QByteArray head = raw.left(end).toLower();
        const qsizetype at = head.indexOf("content-length:");
        const qsizetype length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        if (raw.size() < end + 4 + length) return;
        bodies.append(raw.mid(end + 4, length));
        _pending.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        socket->disconnectFromHost();
    }

    QTcpServer _server;
    QMap<QTcpSocket*, QByteArray> _pending;
};

TEST(OrderedMaps, TheLeaderboardOfARecordKeepsItsOrder) {
    corewire::CoreLeaderboardResponse board;
    board.collector.push_back({"Home", 3, 40, true, std::nullopt});
    board.reader.push_back({"Ann's", 1, 2, false, 7});
    board.lastRefreshed = "2026-12-01T10:00:00Z";
    const QJsonObject json = api_service_json::_coreLeaderboardToJson(board);
    EXPECT_EQ(api_service_json::orderedJson(json, &api_service_json::kLeaderboardOrder),
              QByteArray(R"({"collector":[{"library_name":"Home","level":3,"current":40,"is_self":true,"peer_id":null}],)"
                         R"("reader":[{"library_name":"Ann's","level":1,"current":2,"is_self":false,"peer_id":7}],)"
                         R"("lender":[],"cataloguer":[],"last_refreshed":"2026-12-01T10:00:00Z"})"));
}

TEST(OrderedMaps, TheStatusOfARecordKeepsItsOrder) {
    corewire::CoreGamificationStatus status;
    status.level = "Reader";
    const QByteArray raw =
        api_service_json::orderedJson(api_service_json::_coreStatusToJson(status), &api_service_json::kUserStatusOrder);
    EXPECT_TRUE(inOrder(raw, {"tracks", "collector", "level", "progress", "current", "next_threshold", "reader", "lender",
                              "cataloguer", "streak", "current", "longest", "recent_achievements", "config",
                              "achievements_style", "reading_goal_yearly", "reading_goal_progress", "total_books_read",
                              "level", "loans_count", "edits_count", "next_level_progress", "badge_url"}))
        << raw.toStdString();
}

// Native mode with no core: the made-up answers carry their bytes in order too.
TEST(OrderedMaps, NativeFallbackAnswersKeepTheirOrder) {
    api_test::IsolatedSettings settings;
    ApiService api(noToken, QStringLiteral("ffi://local"), true);
    const HttpResponse board = test_support::waitFor(api.getLeaderboard());
    EXPECT_EQ(board.rawBody, QByteArray(R"({"collector":[],"reader":[],"lender":[],"cataloguer":[]})"));
    const HttpResponse status = test_support::waitFor(api.getUserStatus());
    EXPECT_TRUE(status.rawBody.startsWith(R"({"tracks":{"collector":{"level":0,"progress":0,"current":0,"next_threshold":25},)"))
        << status.rawBody.toStdString();
    EXPECT_TRUE(inOrder(status.rawBody, {"tracks", "streak", "recent_achievements", "config", "level", "loans_count",
                                         "edits_count", "next_level_progress", "badge_url"}))
        << status.rawBody.toStdString();
}

TEST(OrderedMaps, TheSaleBodyIsSentInItsOrder) {
    api_test::IsolatedSettings settings;
    BodyRecorder server;
    ApiService api(noToken, QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
    const std::unique_ptr<Backends> backends = Backends::forMode(Backends::Mode::Http, api, FfiService::instance());
    test_support::waitFor(backends->lending().recordSale(QStringLiteral("c1"), 12.5, std::nullopt, QStringLiteral("cash")));
    ASSERT_EQ(server.bodies.size(), 1);
    EXPECT_EQ(server.bodies.front(), QByteArray(R"({"copy_id":"c1","sale_price":12.5,"contact_id":null,"notes":"cash"})"));
}

}  // namespace
