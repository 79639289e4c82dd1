// The milestone celebrations on a real window (offscreen): each queued celebration draws over
// the window of the screen that made the change, with the names translated when the queue was
// made, and the queue ends once that window is gone.

#include <gtest/gtest.h>

#include <memory>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "support/async_test.h"
#include "support/screenshot.h"
#include "widgets/messages/milestone_display.h"

namespace milestone_display_test {

QString upperKey(const QString& key) { return key.toUpper(); }

int overlaysOn(const QWidget& window) {
    int n = 0;
    for (const QWidget* child : window.findChildren<QWidget*>(QStringLiteral("celebrationOverlay"))) n += child->isVisible();
    return n;
}

TEST(MilestoneDisplay, CelebrationsDrawOnTheScreensWindowWhileItIsShown) {
    auto window = std::make_unique<QWidget>();
    window->resize(480, 640);
    auto* layout = new QVBoxLayout(window.get());
    auto* screen = new QLabel(QStringLiteral("A book page"), window.get());
    layout->addWidget(screen);
    window->show();

    const std::shared_ptr<CelebrationDisplay> display = milestone_display::onWindowOf(screen, upperKey);
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->isShown());
    display->showLevelUp({GamificationTrack::Collector, 3});
    EXPECT_EQ(overlaysOn(*window), 1);
    test_support::spinFor(std::chrono::milliseconds(500));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*window, QStringLiteral("milestone_level_up"))));
    display->showBadgeUnlock(2);
    EXPECT_EQ(overlaysOn(*window), 2);

    window->hide();
    EXPECT_FALSE(display->isShown());
    window.reset();
    EXPECT_FALSE(display->isShown());
    // Drawing on a window that is gone does nothing.
    display->showLevelUp({GamificationTrack::Reader, 1});
    // No screen, no display.
    EXPECT_EQ(milestone_display::onWindowOf(nullptr, upperKey), nullptr);
}

}  // namespace milestone_display_test
