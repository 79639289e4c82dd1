/*
 * Makes a short-lived certificate with the openssl tool, adds it to the process's default TLS
 * configuration while a guard object lives, and answers HTTPS requests on a loopback port from a
 * script. A test makes the certificate first and checks it for null, then hands it to both the
 * guard and the server, so that clients using the default configuration accept the handshake. Each
 * connection has its own buffer and is closed after its reply.
 */
#include "tls_page_server.h"

#include <memory>

#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>

TestCertificate TestCertificate::make(const QTemporaryDir& dir) {
    if (!QSslSocket::supportsSsl() || QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) return {};
    const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    // Blocks until the tool ends. The key is written without a passphrase so that QSslKey can read
    // it directly, and the address is also given as a subjectAltName because clients match an IP
    // host against that.
    const int rc = QProcess::execute(QStringLiteral("openssl"),
                                     {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                      QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                                      QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                      QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath});
    if (rc != 0) return {};
    QFile certFile(certPath), keyFile(keyPath);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) return {};
    return {QSslCertificate(certFile.readAll()), QSslKey(keyFile.readAll(), QSsl::Rsa)};
}

// Keeps the whole earlier configuration and puts it back at the end, so changes made by others
// meanwhile are lost and nested guards must end in reverse order.
TrustedTestCertificate::TrustedTestCertificate(const QSslCertificate& cert) : _saved(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration trusting = _saved;
    trusting.addCaCertificate(cert);
    QSslConfiguration::setDefaultConfiguration(trusting);
}

TrustedTestCertificate::~TrustedTestCertificate() { QSslConfiguration::setDefaultConfiguration(_saved); }

TlsPageServer::TlsPageServer(const TestCertificate& certificate, std::function<FakeReply(const QString& path)> script)
    : _script(std::move(script)) {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate.cert);
    config.setPrivateKey(certificate.key);
    _server.setSslConfiguration(config);
    QObject::connect(&_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, hence the loop.
        while (_server.hasPendingConnections()) {
            auto* socket = static_cast<QSslSocket*>(_server.nextPendingConnection());
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // The head may arrive in pieces; nothing is answered before the blank line that
                // ends it.
                if (!buffer->contains("\r\n\r\n")) return;
                ++_requests;
                // "GET /a HTTP/1.1" split at the spaces gives "/a" at index 1; a malformed line
                // gives an empty path.
                const QString path = QString::fromLatin1(buffer->split(' ').value(1));
                const FakeReply reply = _script(path);
                const QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: text/html\r\n" +
                                       "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n" +
                                       (reply.location.isEmpty() ? QByteArray() : "Location: " + reply.location + "\r\n") +
                                       "Connection: close\r\n\r\n" + reply.body;
                socket->write(out);
                // Closes only after the bytes already queued have been written.
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system pick a free one, which url() reads back.
    _server.listen(QHostAddress::LocalHost, 0);
}

QString TlsPageServer::url(const QString& path) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(_server.serverPort()).arg(path);
}
