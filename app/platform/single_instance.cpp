#include "single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <qcoro/qcorolocalsocket.h>
#include <qcoro/qcorosignal.h>

namespace {

// A message is one line; anything longer is not a link of ours.
constexpr qint64 kMaxMessage = 64 * 1024;
constexpr char kAck[] = "ok\n";

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), _name(std::move(name)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultName() { return nameFor(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)); }

QString SingleInstance::nameFor(const QString& dataFolder) {
    const QString folder = QDir::cleanPath(QDir(dataFolder).absolutePath());
    const QByteArray digest = QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("shelvio-instance-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

QCoro::Task<bool> SingleInstance::forwardToRunning(QString message, std::chrono::milliseconds timeout) {
    QLocalSocket socket;
    socket.connectToServer(_name);
    // A missing or refused socket fails inside connectToServer: nobody runs, so nothing is waited
    // for. Only a connection still being set up (a busy listener) is awaited, and only until it
    // either succeeds or fails.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (socket.state() == QLocalSocket::ConnectingState) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero()) break;
        if (!co_await qCoro(&socket, &QLocalSocket::stateChanged, left)) break;
    }
    if (socket.state() != QLocalSocket::ConnectedState) co_return false;
    socket.write(message.toUtf8().left(kMaxMessage - 1) + '\n');
    // The running instance confirms, so the message is known to have arrived before this ends.
    QByteArray reply;
    while (!reply.contains('\n')) {
        const QByteArray chunk = co_await qCoro(socket).read(16, timeout);
        if (chunk.isEmpty()) break;
        reply += chunk;
    }
    socket.disconnectFromServer();
    co_return reply == kAck;
}

bool SingleInstance::listen() {
    if (_server) return true;
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(_name)) {
        // Left behind by an instance that did not end cleanly; forwardToRunning found nobody.
        QLocalServer::removeServer(_name);
        if (!server->listen(_name)) {
            qWarning().noquote() << QStringLiteral("Single instance: cannot listen on ") + _name + QStringLiteral(": ") +
                                        server->errorString();
            delete server;
            return false;
        }
    }
    _server = server;
    connect(_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection() {
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessage) socket->abort();
                return;
            }
            const QString message = QString::fromUtf8(socket->readLine(kMaxMessage)).trimmed();
            socket->write(kAck);
            socket->flush();
            emit messageReceived(message);
        });
    }
}
