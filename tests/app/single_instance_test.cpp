// One running application per user: a second start forwards its link to the first.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QDir>
#include <QTemporaryDir>
#include <QUuid>

#include "platform/single_instance.h"
#include "support/async_test.h"

namespace {

QString uniqueName() { return QStringLiteral("shelvio-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

TEST(SingleInstance, ASecondStartForwardsItsLinkToTheRunningOne) {
    const QString name = uniqueName();
    SingleInstance running(name);
    ASSERT_TRUE(running.listen());
    QStringList received;
    QObject::connect(&running, &SingleInstance::messageReceived, &running,
                     [&](const QString& message) { received << message; });

    for (const QString& message : {QStringLiteral("shelvio://invite?d=eyJuIjoiQSJ9"), QString()}) {
        SingleInstance second(name);
        EXPECT_TRUE(test_support::waitFor(second.forwardToRunning(message)));
    }
    ASSERT_TRUE(test_support::spinUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received, (QStringList{QStringLiteral("shelvio://invite?d=eyJuIjoiQSJ9"), QString()}));
}

TEST(SingleInstance, TheFirstStartFindsNobodyAndTakesTheName) {
    const QString name = uniqueName();
    SingleInstance first(name);
    EXPECT_FALSE(test_support::waitFor(first.forwardToRunning(QStringLiteral("x"), std::chrono::milliseconds(300))));
    EXPECT_TRUE(first.listen());
    SingleInstance again(name);
    EXPECT_TRUE(test_support::waitFor(again.forwardToRunning(QString())));
}

// With nobody listening the connection fails at once, so the check ends without waiting its
// timeout: here an hour, far past the settle deadline of waitFor.
TEST(SingleInstance, NobodyListeningEndsTheCheckWithoutWaitingItsTimeout) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* what;
        bool staleSocketFile;
    };
    for (const Case& c : {Case{"no socket file", false}, Case{"socket file left by a crashed start", true}}) {
        SCOPED_TRACE(c.what);
        const QString path = dir.filePath(QUuid::createUuid().toString(QUuid::Id128).left(16));
        if (c.staleSocketFile) {
            // Bound, then closed without unlinking: a connect is refused.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_GE(fd, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray native = QDir::toNativeSeparators(path).toLocal8Bit();
            std::memcpy(addr.sun_path, native.constData(), size_t(native.size()));
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(fd);
        }
        SingleInstance start(path);
        EXPECT_FALSE(test_support::waitFor(start.forwardToRunning(QStringLiteral("x"), std::chrono::hours(1))));
        EXPECT_TRUE(start.listen());
    }
}

TEST(SingleInstance, TheNameIsPerUser) {
    EXPECT_TRUE(SingleInstance::defaultName().startsWith(QStringLiteral("shelvio-instance-")));
    EXPECT_EQ(SingleInstance::defaultName(), SingleInstance().name());
}

}  // namespace
