// An invitation link opened while the application runs: the second start hands the link to the
// running one through the single-instance channel and quits; the running one opens the
// invitation. Real executables in child processes with folders of their own (as the start-up
// test runs them); everything they reach is on the loopback interface.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include "support/async_test.h"

namespace {

using namespace std::chrono_literals;

// Runs the built desktop executable in child processes and judges each one by its exit state and
// its log. The program is looked up in the folder of the core server binary. The fixture makes one
// temporary tree, and prepare() points a process's environment at it, so two processes prepared
// alike share a profile. Both tests start _first and wait until its log reports the initial link,
// since a second start made earlier could find nobody to hand over to. Log text is gathered across
// repeated reads, because a read takes the output out of the process.
QString executablePath() {
    return QFileInfo(QStringLiteral(SHELVIO_CORE_SERVER_PATH)).dir().filePath(QStringLiteral("shelvio"));
}

// Listening on port 0 lets the system pick a free port, and the probe's destructor gives it up on
// return. The number then belongs to a port that had no listener a moment ago, so a connection
// there should be refused at once instead of hanging. A failed listen gives 0.
int closedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

class RunningInstance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(_root.isValid());
        // A fatal failure in SetUp skips the test body, so a missing build is reported here and
        // not as a timeout later.
        ASSERT_TRUE(QFileInfo(executablePath()).isExecutable());
        for (const char* sub : {"home", "data", "config", "cache", "runtime", "tmp", "work"}) {
            ASSERT_TRUE(QDir(_root.path()).mkpath(QLatin1String(sub)));
        }
        // The XDG rules want the runtime folder to be open to its owner alone, and mkpath leaves
        // the mode to the umask.
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Has to be written before any process starts. It lies in the folder that prepare() makes
        // the working directory, and both addresses in it are loopback ports nobody listens on.
        QFile env(QDir(path("work")).filePath(QStringLiteral(".env")));
        ASSERT_TRUE(env.open(QIODevice::WriteOnly | QIODevice::Text));
        env.write(QStringLiteral("API_BASE_URL=http://127.0.0.1:%1\nHUB_URL=http://127.0.0.1:%2\n").arg(closedPort()).arg(closedPort()).toUtf8());
    }
    // Runs after a failed assertion too, so the child does not outlive the test. It is first asked
    // to quit and given ten seconds, then killed; a process that never started is left alone.
    void TearDown() override {
        if (_first.state() != QProcess::NotRunning) {
            _first.terminate();
            if (!_first.waitForFinished(10000)) {
                _first.kill();
                _first.waitForFinished(5000);
            }
        }
    }
    QString path(const char* sub) const { return QDir(_root.path()).filePath(QLatin1String(sub)); }
    // Must be called before start(), which is when QProcess takes the environment. It begins with
    // the system environment, so whatever is not removed or replaced below is inherited.
    void prepare(QProcess& app) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Without these the child cannot reach the desktop session or message bus of whoever runs
        // the tests, nor pick up libraries through an inherited search path.
        for (const char* key : {"DBUS_SESSION_BUS_ADDRESS", "CORE_LIB_DIR", "LD_LIBRARY_PATH", "DISPLAY", "WAYLAND_DISPLAY"}) {
            env.remove(QLatin1String(key));
        }
        env.insert(QStringLiteral("HOME"), path("home"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        env.insert(QStringLiteral("TMPDIR"), path("tmp"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A bound on the running one's life should the test fail to end it.
        env.insert(QStringLiteral("SHELVIO_QUIT_AFTER_START_MS"), QStringLiteral("120000"));
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(path("work"));
        // readAll() reads one channel only. Merging puts standard error, where Qt logs by default,
        // into the same stream as standard output.
        app.setProcessChannelMode(QProcess::MergedChannels);
    }

    // Declared before _first, so it is destroyed after it: the folders are still there while the
    // process object goes away.
    QTemporaryDir _root;
    QProcess _first;
};

TEST_F(RunningInstance, ALinkGivenToASecondStartOpensTheInvitationInTheRunningOne) {
    QString firstLog;
    // Each call appends what arrived since the last one and returns the whole text. A log line
    // that comes in two pieces is therefore still found, and earlier lines stay available to later
    // checks.
    const auto readFirst = [&] {
        firstLog += QString::fromUtf8(_first.readAll());
        return firstLog;
    };
    prepare(_first);
    _first.start(executablePath(), {});
    ASSERT_TRUE(_first.waitForStarted());
    // The root is up once it has looked at its launch link.
    ASSERT_TRUE(test_support::spinUntil([&] { return readFirst().contains(QStringLiteral("Deep link: initial link null")); }, 90s))
        << firstLog.toStdString();

    const QByteArray json = R"({"v":4,"n":"Ann's books","u":"http://127.0.0.1:9","wt":"secret-write-token"})";
    // The URL-safe alphabet without padding keeps "+", "/" and "=" out of the query value, so the
    // link needs no percent-encoding.
    const QString d = QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString link = QStringLiteral("shelvio://invite?d=") + d;
    QProcess second;
    prepare(second);
    second.start(executablePath(), {link});
    ASSERT_TRUE(second.waitForStarted());
    // This wait blocks without running the test's event loop. The running instance is a process of
    // its own and can still take the link meanwhile.
    ASSERT_TRUE(second.waitForFinished(60000));
    const QString secondLog = QString::fromUtf8(second.readAll());
    EXPECT_EQ(second.exitCode(), 0) << secondLog.toStdString();
    EXPECT_TRUE(secondLog.contains(QStringLiteral("Single instance: handed over to the running instance"))) << secondLog.toStdString();

    ASSERT_TRUE(test_support::spinUntil(
        [&] { return readFirst().contains(QStringLiteral("Deep link: parsed invite for \"Ann's books\"")); }, 30s))
        << firstLog.toStdString();
    // The JSON is 76 bytes, which makes 102 characters of unpadded Base64, so the expected line
    // reads "<redacted 102 chars>".
    EXPECT_TRUE(firstLog.contains(QStringLiteral("Deep link: received shelvio://invite?d=<redacted %1 chars>").arg(d.size())))
        << firstLog.toStdString();
    // The invitation page was built for it.
    ASSERT_TRUE(test_support::spinUntil([&] { return readFirst().contains(QStringLiteral("Invitation page for \"Ann's books\"")); }, 10s))
        << firstLog.toStdString();
    // By now firstLog holds everything read up to the invitation page line, so the search covers
    // receiving, parsing and showing the link.
    EXPECT_FALSE(firstLog.contains(QStringLiteral("secret-write-token")));
    EXPECT_FALSE(secondLog.contains(QStringLiteral("secret-write-token")));
}

// The same user under another HOME (its own data, settings and cache folders) is another
// profile: its start does not hand over to the running one but runs its own window.
TEST_F(RunningInstance, AStartOnAnotherProfileRunsOnItsOwn) {
    QString firstLog;
    prepare(_first);
    _first.start(executablePath(), {});
    ASSERT_TRUE(_first.waitForStarted());
    ASSERT_TRUE(test_support::spinUntil(
        [&] {
            firstLog += QString::fromUtf8(_first.readAll());
            return firstLog.contains(QStringLiteral("Deep link: initial link null"));
        },
        90s))
        << firstLog.toStdString();

    for (const char* sub : {"home-2", "data-2", "config-2", "cache-2"}) ASSERT_TRUE(QDir(_root.path()).mkpath(QLatin1String(sub)));
    QProcess second;
    prepare(second);
    // Only these four folders are replaced. The runtime, temporary and working folders stay shared
    // with the first process, so the two starts differ in nothing but their profile.
    QProcessEnvironment env = second.processEnvironment();
    env.insert(QStringLiteral("HOME"), path("home-2"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path("data-2"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config-2"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), path("cache-2"));
    second.setProcessEnvironment(env);
    second.start(executablePath(), {});
    ASSERT_TRUE(second.waitForStarted());
    QString secondLog;
    const bool ownWindow = test_support::spinUntil(
        [&] {
            secondLog += QString::fromUtf8(second.readAll());
            // An exit ends the wait as well, so a start that hands over and quits fails quickly
            // instead of after 90 seconds. For that reason ownWindow alone proves little, and the
            // checks below tell the two outcomes apart.
            return secondLog.contains(QStringLiteral("Deep link: initial link null")) || second.state() == QProcess::NotRunning;
        },
        90s);
    // Picks up output that arrived between the last read and the moment the exit was noticed.
    secondLog += QString::fromUtf8(second.readAll());
    EXPECT_TRUE(ownWindow) << secondLog.toStdString();
    EXPECT_FALSE(secondLog.contains(QStringLiteral("Single instance: handed over to the running instance"))) << secondLog.toStdString();
    EXPECT_TRUE(secondLog.contains(QStringLiteral("Deep link: initial link null"))) << secondLog.toStdString();
    EXPECT_EQ(second.state(), QProcess::Running);
    // TearDown only looks after _first, so this local process is ended here with the same
    // ask-then-kill steps.
    second.terminate();
    if (!second.waitForFinished(10000)) {
        second.kill();
        second.waitForFinished(5000);
    }
    // The first kept running through it.
    EXPECT_EQ(_first.state(), QProcess::Running);
}

}  // namespace
