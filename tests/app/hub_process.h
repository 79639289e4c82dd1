#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>

#include "support/async_test.h"

namespace test_support {

// A real shelvio-hub process on its own database and a free loopback port, ended with the scope.
class HubProcess {
public:
    explicit HubProcess(QStringList extraArgs = {}) : _extraArgs(std::move(extraArgs)) { start(); }
    virtual ~HubProcess() { stop(); }
    HubProcess(const HubProcess&) = delete;
    HubProcess& operator=(const HubProcess&) = delete;

    // A second start reuses the database and the port: the hub coming back after an outage.
    void start() {
        QStringList args{QStringLiteral("--db"), _dir.filePath(QStringLiteral("hub.sqlite")), QStringLiteral("--port"),
                         QString::number(_port), QStringLiteral("--host"), QStringLiteral("127.0.0.1")};
        args += _extraArgs;
        _process.start(QStringLiteral(SHELVIO_HUB_PATH), args);
        if (!_process.waitForStarted()) return;
        if (spinUntil([&] { return _process.canReadLine(); }, std::chrono::seconds(10))) {
            _port = _process.readLine().trimmed().toInt();
        }
    }
    void stop() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.terminate();
        if (!_process.waitForFinished(5000)) _process.kill();
    }

    bool started() const { return _port > 0; }
    int port() const { return _port; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    // A folder beside the hub's database, for files handed to it on its command line.
    QString folder(const QString& name) const {
        QDir(_dir.path()).mkpath(name);
        return _dir.filePath(name);
    }

protected:
    // For a hub whose arguments name its own folders: add them, then start.
    struct NotStarted {};
    explicit HubProcess(NotStarted) {}
    void addArgs(const QStringList& args) { _extraArgs += args; }
    QProcess& process() { return _process; }

private:
    QStringList _extraArgs;
    QTemporaryDir _dir;
    QProcess _process;
    int _port = 0;
};

}  // namespace test_support
