// The portal probe against local servers: a TLS server of the test's own (a certificate made
// for 127.0.0.1 and trusted for the test's run) and the plain scripted server.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <functional>

#include "fake_http_server.h"
#include "services/portal_probe.h"
#include "support/async_test.h"

namespace {

using namespace std::chrono_literals;

// HTTPS on 127.0.0.1: answers each request by the script, by path.
class TlsPageServer final : public QObject {
public:
    TlsPageServer(const QSslCertificate& cert, const QSslKey& key, std::function<FakeReply(const QString& path)> script)
        : _script(std::move(script)) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(cert);
        config.setPrivateKey(key);
        _server.setSslConfiguration(config);
        QObject::connect(&_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (_server.hasPendingConnections()) {
                auto* socket = static_cast<QSslSocket*>(_server.nextPendingConnection());
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    if (!buffer->contains("\r\n\r\n")) return;
                    const QString path = QString::fromLatin1(buffer->split(' ').value(1));
                    const FakeReply reply = _script(path);
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: text/html\r\n" +
                                     "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n" +
                                     (reply.location.isEmpty() ? QByteArray() : "Location: " + reply.location + "\r\n") +
                                     "Connection: close\r\n\r\n" + reply.body;
                    socket->write(out);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        _server.listen(QHostAddress::LocalHost, 0);
    }
    QString url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path); }

private:
    QSslServer _server;
    std::function<FakeReply(const QString&)> _script;
};

class PortalProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QSslSocket::supportsSsl() || QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            GTEST_SKIP() << "needs TLS support and the openssl tool";
        }
        const QString certPath = _dir.filePath(QStringLiteral("cert.pem"));
        const QString keyPath = _dir.filePath(QStringLiteral("key.pem"));
        const int rc = QProcess::execute(QStringLiteral("openssl"),
                                         {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                          QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                                          QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                          QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath});
        ASSERT_EQ(rc, 0);
        QFile certFile(certPath), keyFile(keyPath);
        ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        _cert = QSslCertificate(certFile.readAll());
        _key = QSslKey(keyFile.readAll(), QSsl::Rsa);
        _saved = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = _saved;
        trusting.addCaCertificate(_cert);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    void TearDown() override {
        if (!_cert.isNull()) QSslConfiguration::setDefaultConfiguration(_saved);
    }

    QTemporaryDir _dir;
    QSslCertificate _cert;
    QSslKey _key;
    QSslConfiguration _saved;
};

TEST_F(PortalProbeTest, HttpsOnlyAndTheFirst256KiB) {
    FakeHttpServer plain([](const FakeRequest&) { return FakeReply{200, "<p>Le petit prince</p>", "text/html"}; });
    const QString plainUrl = QStringLiteral("http://127.0.0.1:%1/search?q=x").arg(plain.port());
    const QByteArray late = QByteArray(300 * 1024, 'a') + "petit prince" + QByteArray(724 * 1024, 'b');
    const QByteArray early = QByteArray(100 * 1024, 'a') + "petit prince" + QByteArray(924 * 1024, 'b');
    TlsPageServer tls(_cert, _key, [&](const QString& path) {
        if (path == QLatin1String("/caps")) return FakeReply{200, "<h1>LE PETIT PRINCE</h1>"};
        if (path == QLatin1String("/late")) return FakeReply{200, late};
        if (path == QLatin1String("/early")) return FakeReply{200, early};
        if (path == QLatin1String("/missing")) return FakeReply{404, "petit prince"};
        if (path == QLatin1String("/to-https")) return FakeReply{302, {}, "text/html", false, "/caps"};
        if (path == QLatin1String("/to-http")) return FakeReply{302, {}, "text/html", false, plainUrl.toLatin1()};
        return FakeReply{200, "nothing here"};
    });
    QFile local(_dir.filePath(QStringLiteral("page.html")));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("petit prince");
    local.close();

    const struct {
        const char* name;
        QString url;
        bool confirmed;
    } cases[] = {
        {"title in capitals", tls.url(QStringLiteral("/caps")), true},
        {"title within the first 256 KiB of 1 MiB", tls.url(QStringLiteral("/early")), true},
        {"title only after 300 KiB", tls.url(QStringLiteral("/late")), false},
        {"no title", tls.url(QStringLiteral("/other")), false},
        {"error status", tls.url(QStringLiteral("/missing")), false},
        {"redirect to https", tls.url(QStringLiteral("/to-https")), true},
        {"redirect to http", tls.url(QStringLiteral("/to-http")), false},
        {"plain http", plainUrl, false},
        {"local file", QStringLiteral("file://") + local.fileName(), false},
        {"data URL", QStringLiteral("data:text/html,petit%20prince"), false},
        {"nobody there", QStringLiteral("https://127.0.0.1:%1/").arg(unusedPort()), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(test_support::waitFor(probePortalWitness(c.url), 30s), c.confirmed) << c.name;
    }
    EXPECT_TRUE(plain.requests().isEmpty());
}

}  // namespace
