#pragma once

// One running application per profile (a user and the data folder it runs on): a later start of
// the same profile hands its command-line link to the running one over a local socket and ends;
// a start on another data folder (another HOME) runs on its own.

#include <chrono>

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class QLocalServer;

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    // The socket name; defaultName() is per user and data folder.
    explicit SingleInstance(QString name = defaultName(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name for this user over the application's data folder now.
    static QString defaultName();
    // The name for this user over `dataFolder`: the folder as a short digest, so that any path
    // fits a local socket's name.
    static QString nameFor(const QString& dataFolder);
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
