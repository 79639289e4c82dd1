// main() of every Qt test executable: widgets run on the offscreen platform, so tests need no
// display.

#include <gtest/gtest.h>

#include <QApplication>

#include "support/loopback_hosts.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("shelvio-tests"));
    QApplication::setOrganizationName(QStringLiteral("shelvio-tests"));
    test_support::pointDefaultHostsAtLoopback();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
