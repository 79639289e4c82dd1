// Empty states and loading skeletons: the action button rule, the pulse's opacity range and
// curve, and the bookshelf spine sizes.

#include <gtest/gtest.h>

#include "shell_fakes.h"

#include <QLabel>
#include <QPushButton>
#include <QVariantAnimation>

#include "widgets/messages/premium_empty_state.h"
#include "widgets/messages/shimmer_loading.h"

namespace {

// The table covers all four combinations: a label without a callback, or a callback without a
// label, gives no button at all instead of a dead one.
TEST(EmptyState, ButtonOnlyWithLabelAndCallback) {
    struct Case {
        std::optional<QString> label;
        bool callback;
        bool button;
    };
    const Case cases[] = {{"Add a book", true, true}, {"Add a book", false, false}, {std::nullopt, true, false},
                          {std::nullopt, false, false}};
    for (const Case& c : cases) {
        int calls = 0;
        // An empty std::function stands for a missing callback, so the widget has to test the
        // function itself and not merely receive one.
        PremiumEmptyState state({"No loans", "Lend a book to see it here.", "swap_horiz", c.label,
                                 c.callback ? std::function<void()>([&] { ++calls; }) : std::function<void()>()});
        EXPECT_EQ(state.actionButton() != nullptr, c.button);
        if (state.actionButton()) {
            EXPECT_EQ(state.actionButton()->text(), *c.label);
            shell_fakes::click(state.actionButton());
            EXPECT_EQ(calls, 1);
        }
    }
}

// Titles can contain text a user typed, so markup has to appear as its characters instead of being
// rendered.
TEST(EmptyState, AccentAndPlainTexts) {
    PremiumEmptyState tinted({"<i>t</i>", "m", "favorite", {}, {}, QColor(0xE91E63)});
    EXPECT_EQ(tinted.accent(), QColor(0xE91E63));
    auto* title = tinted.findChild<QLabel*>("emptyStateTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), "<i>t</i>");
}

TEST(Shimmer, OpacityStaysBetweenPointThreeAndPointEight) {
    // Samples the whole curve in 101 steps; the slack of 1e-9 only absorbs floating-point rounding
    // at the two ends.
    for (int i = 0; i <= 100; ++i) {
        const qreal t = i / 100.0;
        const qreal opacity = shimmer::opacityAt(shimmer::easeInOut(t));
        EXPECT_GE(opacity, 0.3 - 1e-9);
        EXPECT_LE(opacity, 0.8 + 1e-9);
    }
    EXPECT_DOUBLE_EQ(shimmer::opacityAt(0), 0.3);
    EXPECT_DOUBLE_EQ(shimmer::opacityAt(1), 0.8);
    EXPECT_NEAR(shimmer::easeInOut(0.5), 0.5, 1e-6);
    EXPECT_LT(shimmer::easeInOut(0.25), 0.25) << "eases in";
    EXPECT_GT(shimmer::easeInOut(0.75), 0.75) << "eases out";
}

TEST(Shimmer, PulsesForthAndBackEveryThreeSeconds) {
    ShimmerLoading pulse(new QWidget);
    QVariantAnimation* a = pulse.animation();
    EXPECT_EQ(a->duration(), 3000);
    // In Qt a loop count of -1 repeats until the animation is stopped.
    EXPECT_EQ(a->loopCount(), -1);
    EXPECT_EQ(a->state(), QAbstractAnimation::Running);
    struct Case {
        int ms;
        qreal opacity;
    };
    // One loop of 3000 ms holds both directions, with the peak at 1500. At 750 the rise is half
    // done, and half of the way from 0.3 to 0.8 is 0.55; 2250 mirrors it on the way down.
    for (const Case& c : {Case{0, 0.3}, Case{1500, 0.8}, Case{750, 0.55}, Case{2250, 0.55}}) {
        // Setting the time directly reaches each point of the pulse without waiting for it.
        a->setCurrentTime(c.ms);
        EXPECT_NEAR(pulse.currentOpacity(), c.opacity, 0.01) << c.ms;
    }
}

TEST(Skeletons, BookshelfSpineSizes) {
    // Widths repeat every three spines (60, 66, 72) and heights every four (220, 232, 244, 256).
    // Spine 4 therefore has the second width and the first height, 66 by 220.
    const QSize expected[] = {{60, 220}, {66, 232}, {72, 244}, {60, 256}, {66, 220}, {72, 232}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(shimmer::spineSize(i), expected[i]) << i;
}

TEST(Skeletons, BuildWithTheirCounts) {
    SearchLoadingSkeleton search(4);
    EXPECT_EQ(search.findChildren<SearchResultSkeleton*>().size(), 4);
    NetworkLoadingSkeleton network(6);
    EXPECT_EQ(network.findChildren<NetworkCardSkeleton*>().size(), 6);
    EXPECT_EQ(network.findChildren<ShimmerLoading*>().size(), 1) << "one pulse around the list";
    BookshelfSkeleton shelf(18, "Loading the catalogue…");
    auto* message = shelf.findChild<QLabel*>("bookshelfSkeletonMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "Loading the catalogue…");
}

}  // namespace
