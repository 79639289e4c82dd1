// One running application per user: a second start forwards its link to the first.

#include <gtest/gtest.h>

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

TEST(SingleInstance, TheNameIsPerUser) {
    EXPECT_TRUE(SingleInstance::defaultName().startsWith(QStringLiteral("shelvio-instance-")));
    EXPECT_EQ(SingleInstance::defaultName(), SingleInstance().name());
}

}  // namespace
