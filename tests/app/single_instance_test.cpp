// One running application per profile (user and data folder): a second start of the same profile
// forwards its link to the first; another profile runs on its own.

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

TEST(SingleInstance, TheNameIsPerUserAndDataFolder) {
    EXPECT_TRUE(SingleInstance::defaultName().startsWith(QStringLiteral("shelvio-instance-%1-").arg(::getuid())));
    EXPECT_EQ(SingleInstance::defaultName(), SingleInstance().name());
    const struct {
        const char* what;
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"one folder", "/home/ann/.local/share/shelvio", "/home/ann/.local/share/shelvio", true},
        {"the same folder written otherwise", "/home/ann/.local/share/shelvio", "/home/ann/.local/share//shelvio/", true},
        {"another HOME", "/home/ann/.local/share/shelvio", "/home/ann-work/.local/share/shelvio", false},
        {"a very long path", "/srv/profiles/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/x",
         "/srv/profiles/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/y", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString a = SingleInstance::nameFor(QString::fromLatin1(c.a));
        const QString b = SingleInstance::nameFor(QString::fromLatin1(c.b));
        EXPECT_EQ(a == b, c.same);
        // Short enough for a local socket's path in any temporary folder.
        EXPECT_LE(a.size(), 48);
    }
}

// Two profiles of one user (each its own HOME, so its own data folder): a start of the second
// does not reach the first, a start of the first does.
TEST(SingleInstance, AnotherProfileOfTheSameUserRunsOnItsOwn) {
    QTemporaryDir homes;
    ASSERT_TRUE(homes.isValid());
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const auto useProfile = [&](const char* name) {
        const QString home = homes.filePath(QLatin1String(name));
        QDir().mkpath(home);
        qputenv("HOME", home.toLocal8Bit());
        qputenv("XDG_DATA_HOME", QDir(home).filePath(QStringLiteral(".local/share")).toLocal8Bit());
        return SingleInstance::defaultName();
    };
    const QString first = useProfile("ann");
    const QString second = useProfile("ann-work");
    const QString firstAgain = useProfile("ann");
    qputenv("HOME", savedHome);
    if (savedData.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", savedData);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, firstAgain);

    SingleInstance running(first);
    ASSERT_TRUE(running.listen());
    SingleInstance otherProfile(second);
    EXPECT_FALSE(test_support::waitFor(otherProfile.forwardToRunning(QString(), std::chrono::milliseconds(300))));
    EXPECT_TRUE(otherProfile.listen());
    SingleInstance sameProfile(firstAgain);
    EXPECT_TRUE(test_support::waitFor(sameProfile.forwardToRunning(QString())));
}

}  // namespace
