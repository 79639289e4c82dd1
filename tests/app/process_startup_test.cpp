// The real executable, started in a child process and quit by itself, in both modes and several
// times over in the same home: every run must end normally. The child gets a home, data, config, cache, runtime
// and temporary folder of its own and no session bus, so it never touches the user's files,
// keyring or running instance; everything it reaches is on the loopback interface.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include "support/async_test.h"

namespace {

enum class Backend { NativeCore, CoreServer, NothingListening };

struct Launch {
    const char* name;
    Backend backend;
};

constexpr int kRuns = 4;

QString executablePath() {
    return QFileInfo(QStringLiteral(SHELVIO_CORE_SERVER_PATH)).dir().filePath(QStringLiteral("shelvio"));
}

// A loopback port that nothing listens on once this returns.
int closedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    const int port = probe.serverPort();
    probe.close();
    return port;
}

class ProcessStartup : public ::testing::TestWithParam<Launch> {
protected:
    void SetUp() override {
        ASSERT_TRUE(_root.isValid());
        ASSERT_TRUE(QFileInfo(executablePath()).isExecutable()) << executablePath().toStdString();
        for (const char* sub : {"home", "data", "config", "cache", "runtime", "tmp", "work", "no-core"}) {
            ASSERT_TRUE(QDir(_root.path()).mkpath(QLatin1String(sub)));
        }
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (GetParam().backend == Backend::CoreServer) startCoreServer();
        writeEnvFile();
    }

    void TearDown() override {
        if (_server.state() != QProcess::NotRunning) {
            _server.kill();
            _server.waitForFinished(5000);
        }
    }

    QString path(const char* sub) const { return QDir(_root.path()).filePath(QLatin1String(sub)); }

    void startCoreServer() {
        _server.start(QStringLiteral(SHELVIO_CORE_SERVER_PATH),
                      {QStringLiteral("--db"), QDir(_root.path()).filePath(QStringLiteral("server.db")), QStringLiteral("--port"),
                       QStringLiteral("0"), QStringLiteral("--host"), QStringLiteral("127.0.0.1")});
        ASSERT_TRUE(_server.waitForStarted());
        ASSERT_TRUE(test_support::spinUntil([&] { return _server.canReadLine(); }, std::chrono::seconds(20)))
            << _server.readAllStandardError().toStdString();
        _apiPort = _server.readLine().trimmed().toInt();
        ASSERT_GT(_apiPort, 0);
    }

    void writeEnvFile() {
        if (_apiPort == 0) _apiPort = closedPort();
        QFile env(QDir(path("work")).filePath(QStringLiteral(".env")));
        ASSERT_TRUE(env.open(QIODevice::WriteOnly | QIODevice::Text));
        env.write(QStringLiteral("API_BASE_URL=http://127.0.0.1:%1\nHUB_URL=http://127.0.0.1:%2\n")
                      .arg(_apiPort)
                      .arg(closedPort())
                      .toUtf8());
    }

    QProcessEnvironment childEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* key : {"DBUS_SESSION_BUS_ADDRESS", "CORE_LIB_DIR", "LD_LIBRARY_PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
            env.remove(QLatin1String(key));
        }
        env.insert(QStringLiteral("HOME"), path("home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        // The single-instance socket lives in the temporary folder.
        env.insert(QStringLiteral("TMPDIR"), path("tmp"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("SHELVIO_QUIT_AFTER_START_MS"), QStringLiteral("400"));
        // HTTP mode: the core is looked for in an empty folder only.
        if (GetParam().backend != Backend::NativeCore) env.insert(QStringLiteral("CORE_LIB_DIR"), path("no-core"));
        return env;
    }

    QTemporaryDir _root;
    QProcess _server;
    int _apiPort = 0;
};

TEST_P(ProcessStartup, EveryRunStartsAndQuitsNormally) {
    const bool native = GetParam().backend == Backend::NativeCore;
    for (int run = 1; run <= kRuns; ++run) {
        QProcess app;
        app.setProcessEnvironment(childEnvironment());
        app.setWorkingDirectory(path("work"));
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(executablePath(), {});
        ASSERT_TRUE(app.waitForStarted()) << app.errorString().toStdString();
        const bool finished = app.waitForFinished(120000);
        if (!finished) {
            app.kill();
            app.waitForFinished(5000);
        }
        const QString log = QString::fromUtf8(app.readAll());
        const std::string context = "run " + std::to_string(run) + " of " + GetParam().name + ":\n" + log.toStdString();
        ASSERT_TRUE(finished) << context;
        ASSERT_EQ(app.exitStatus(), QProcess::NormalExit) << context;
        ASSERT_EQ(app.exitCode(), 0) << context;
        EXPECT_TRUE(log.contains(QStringLiteral("Quitting after start (SHELVIO_QUIT_AFTER_START_MS)"))) << context;
        EXPECT_EQ(log.contains(QStringLiteral("FFI: useFfi set to TRUE")), native) << context;
        EXPECT_EQ(log.contains(QStringLiteral("FFI Initialization Error")), !native) << context;
        // Neither the local network nor the hub chosen: no identity is made yet.
        EXPECT_FALSE(log.contains(QStringLiteral("E2EE: Identity initialized"))) << context;
        EXPECT_FALSE(log.contains(QStringLiteral("Identity decryption failed"))) << context;
        // HTTP mode has no local server to probe or restart, and no core to shut down.
        EXPECT_FALSE(log.contains(QStringLiteral("restart embedded HTTP server"))) << context;
        EXPECT_FALSE(log.contains(QStringLiteral("Backend detach hook failed"))) << context;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ProcessStartup,
                         ::testing::Values(Launch{"NativeCore", Backend::NativeCore},
                                           Launch{"HttpModeWithCoreServer", Backend::CoreServer},
                                           Launch{"HttpModeNothingListening", Backend::NothingListening}),
                         [](const ::testing::TestParamInfo<Launch>& info) { return std::string(info.param.name); });

}  // namespace
