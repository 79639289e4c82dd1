// The standalone core server's command line: adding a user says so on one line, on stdout when
// it only adds, on stderr when it also serves (where stdout's first line is the port); a user
// that exists already is refused.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace {

struct ServerRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ServerRun addUser(const QString& db, const char* name) {
    QProcess process;
    process.start(QStringLiteral(SHELVIO_CORE_SERVER_PATH),
                  {QStringLiteral("--db"), db, QStringLiteral("--add-user"), QString::fromUtf8(name)});
    EXPECT_TRUE(process.waitForStarted());
    process.write("correct horse battery\n");
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

TEST(CoreServerCommandLine, AddingAUserSaysSo) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("server.db"));
    const ServerRun first = addUser(db, "alice");
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, QByteArray("shelvio-core-server: user \"alice\" added\n"));

    const ServerRun again = addUser(db, "alice");
    EXPECT_NE(again.exitCode, 0);
    EXPECT_TRUE(again.out.isEmpty()) << again.out.toStdString();
    EXPECT_FALSE(again.err.isEmpty());

    // Serving as well: the port stays the first line of stdout.
    QProcess server;
    server.start(QStringLiteral(SHELVIO_CORE_SERVER_PATH), {QStringLiteral("--db"), db, QStringLiteral("--port"), QStringLiteral("0"),
                                                           QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                                                           QStringLiteral("--add-user"), QStringLiteral("bob")});
    ASSERT_TRUE(server.waitForStarted());
    server.write("another secret\n");
    server.closeWriteChannel();
    ASSERT_TRUE(server.waitForReadyRead(60000));
    while (!server.canReadLine()) ASSERT_TRUE(server.waitForReadyRead(60000));
    bool isPort = false;
    const int port = server.readLine().trimmed().toInt(&isPort);
    EXPECT_TRUE(isPort);
    EXPECT_GT(port, 0);
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(60000));
    EXPECT_TRUE(server.readAllStandardError().contains("shelvio-core-server: user \"bob\" added\n"));
}

}  // namespace
