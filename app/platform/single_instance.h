#pragma once

// One running application per user: a later start hands its command-line link to the running
// one over a local socket and ends.

#include <chrono>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class QLocalServer;

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    // The socket name; defaultName() is per user.
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultName();
    const QString& name() const { return _name; }

    // True when a running instance took `message` (possibly empty); the caller then ends.
    QCoro::Task<bool> forwardToRunning(QString message,
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));
    // Becomes the instance that later starts forward to; false when the name cannot be taken.
    bool listen();

signals:
    // One message of a later start: its link, or the empty text when it had none.
    void messageReceived(const QString& message);

private:
    void acceptConnection();

    QString _name;
    QLocalServer* _server = nullptr;
};
