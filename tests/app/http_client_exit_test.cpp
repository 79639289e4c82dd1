// A request still waiting when the application goes: it ends with an error, its caller hears of
// it, and the process exits cleanly (the network manager's thread is joined first).

#include <gtest/gtest.h>

#include <cstdio>

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>

#include "platform/http_client.h"
#include "support/async_test.h"
#include "utils/guarded_zone.h"

namespace {

constexpr const char* kChildVariable = "SHELVIO_HTTP_EXIT_CHILD";

// Run by the test below in a child process: leaves a request waiting on a server that takes the
// connection and never answers, then ends.
TEST(HttpClientExitChild, LeavesARequestWaiting) {
    if (qEnvironmentVariable(kChildVariable) != QLatin1String("1")) GTEST_SKIP() << "runs as a child only";
    // Both live until the process ends, as the application's own clients do.
    static QTcpServer* silent = new QTcpServer;
    ASSERT_TRUE(silent->listen(QHostAddress::LocalHost, 0));
    static HttpClient* client =
        new HttpClient(HttpClient::Options{QStringLiteral("http://127.0.0.1:%1").arg(silent->serverPort()), std::nullopt, std::nullopt});
    static bool answered = false;
    zone::spawn([]() -> QCoro::Task<> {
        try {
            const QList<QPair<QString, QString>> noQuery;
            co_await client->get(QStringLiteral("/never"), noQuery);
            std::printf("waiting request: answered\n");
        } catch (const HttpError&) {
            std::printf("waiting request: ended with an error\n");
        }
        std::fflush(stdout);
        answered = true;
    }());
    ASSERT_TRUE(test_support::spinUntil([] { return silent->hasPendingConnections(); }));
    test_support::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(answered);
}

TEST(HttpClientExit, ARequestWaitingWhenTheApplicationEndsFailsAndTheProcessExitsCleanly) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HttpClientExitChild.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("waiting request: ended with an error"))) << output.toStdString();
}

}  // namespace
