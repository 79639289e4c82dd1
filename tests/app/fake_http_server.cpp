/*
 * Plays the remote side of HTTP tests on the loopback address. A connection gathers bytes until a
 * whole request is in, which is then recorded, handed to the script and answered before the
 * connection is closed. It all runs on signals, so the thread that owns the server must be running
 * its event loop. The two port helpers cover the opposite case, where a client should find no
 * server.
 */
#include "fake_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include <QTcpSocket>

FakeHttpServer::FakeHttpServer(Script script) : _script(std::move(script)) {
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            // One buffer per connection, kept alive by the lambda that captures it, because a
            // request may arrive split over several readyRead signals.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                FakeRequest request;
                const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                request.method = first.value(0);
                request.target = QString::fromUtf8(first.value(1));
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                }
                const int length = request.headers.value("content-length").toInt();
                // The body may trail the headers: with end at 60 and a length of 5, nothing
                // happens before 69 bytes are in. Without a Content-Length header the length is 0.
                if (buffer->size() < end + 4 + length) return;
                request.body = buffer->mid(end + 4, length);
                buffer->clear();
                // Recorded before the script runs, so hung-up requests count too.
                _requests.append(request);
                const FakeReply reply = _script(request);
                if (reply.hangUp) {
                    socket->abort();
                    return;
                }
                QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Type: " + reply.contentType +
                                 "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                                 (reply.location.isEmpty() ? QByteArray() : "\r\nLocation: " + reply.location);
                for (const auto& [name, value] : reply.headers) out += "\r\n" + name + ": " + value;
                out += "\r\nConnection: close\r\n\r\n" + reply.body;
                socket->write(out);
                // Qt sends the pending bytes before it closes.
                socket->disconnectFromHost();
            });
        }
    });
}

int FakeHttpServer::count(const QString& pathPrefix) const {
    int n = 0;
    for (const auto& r : _requests) n += r.target.startsWith(pathPrefix) ? 1 : 0;
    return n;
}

quint16 unusedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

HeldPort::HeldPort() {
    // Without SO_REUSEADDR: a server that sets it still cannot bind beside this socket.
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = 0;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    // Port 0 lets the kernel choose, so getsockname has to read the number back.
    if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(_fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        // A throwing constructor never reaches the destructor, so the descriptor is closed here.
        if (_fd >= 0) ::close(_fd);
        throw std::runtime_error("cannot hold a loopback port");
    }
    _port = ntohs(at.sin_port);
}

HeldPort::~HeldPort() { ::close(_fd); }
