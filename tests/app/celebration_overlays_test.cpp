// The celebration overlays: their timelines as functions of t, and the real overlays on a real
// window (offscreen) driven by a hand-advanced animation clock: they end by themselves, a press
// reaches the widget beneath and hurries them, the milestone queue shows one at a time, and
// reduced motion shortens them to a fade. Screenshots of each at its peak, light and dark.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "platform/preferences_store.h"
#include "services/translation_service.h"
#include "state/gamification_milestones.h"
#include "state/theme_provider.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/badge_art.h"
#include "widgets/messages/celebration_frame.h"
#include "widgets/messages/celebration_overlays.h"
#include "widgets/messages/celebration_paint.h"
#include "widgets/messages/celebration_timeline.h"
#include "widgets/messages/milestone_display.h"

namespace celebration_overlays_test {

namespace tl = celebration_timeline;

// ---- timelines --------------------------------------------------------------------------------

struct Sample {
    const char* what;
    // Held as a function so that the table only describes the sample; the timeline is evaluated in
    // the checking loop, next to the message that names it.
    std::function<double()> value;
    double expected;
    // Rows may widen this. The points pill does so because it is sampled just after a jump, where
    // the value is already on its way back.
    double tolerance = 1e-3;
};

TEST(CelebrationTimeline, ValuesAtChosenPoints) {
    // Turns milliseconds into the 0 to 1 progress that levelUpAt takes. With a 4,200 ms run, 294
    // ms is 0.07 and 3,654 ms is 0.87, where the fade out begins; the 1e-9 taken off there keeps
    // the sample on the dark side of that edge.
    const double ms = 1.0 / tl::kLevelUpMs;
    // The ...At functions take progress, so a time in a row's name is progress times that
    // overlay's duration: the badge's 0.15 of 2,500 ms is 375 ms. The halo, glow and confetti
    // functions take milliseconds instead, because they run on cycles of their own; mixing the two
    // units would still compile.
    const std::vector<Sample> samples = {
        {"plus-one starts transparent", [] { return tl::plusOneAt(0).opacity; }, 0},
        {"plus-one starts at half size", [] { return tl::plusOneAt(0).scale; }, 0.5},
        {"plus-one fully shown at 20 %", [] { return tl::plusOneAt(0.2).opacity; }, 1},
        {"plus-one overshoots to 1.3 at 30 %", [] { return tl::plusOneAt(0.3).scale; }, 1.3},
        {"plus-one back to 1.0 at 50 %", [] { return tl::plusOneAt(0.5).scale; }, 1.0},
        {"plus-one still shown at 60 %", [] { return tl::plusOneAt(0.6).opacity; }, 1},
        {"plus-one ends 80 px up", [] { return tl::plusOneAt(1).rise; }, -80},
        {"plus-one ends at 0.8", [] { return tl::plusOneAt(1).scale; }, 0.8},
        {"plus-one ends transparent", [] { return tl::plusOneAt(1).opacity; }, 0},
        {"pop starts 100 px above", [] { return tl::achievementPopAt(0).slide; }, -100},
        {"pop in place at 30 %", [] { return tl::achievementPopAt(0.3).slide; }, 0},
        {"pop shown at 15 %", [] { return tl::achievementPopAt(0.15).opacity; }, 1},
        {"pop swells to 1.05 at 20 %", [] { return tl::achievementPopAt(0.2).scale; }, 1.05},
        {"pop leaves upward", [] { return tl::achievementPopAt(1).slide; }, -100},
        {"level-up dark at 294 ms", [ms] { return tl::levelUpAt(294 * ms).backdrop; }, 1},
        {"level-up still dark at 3,654 ms", [ms] { return tl::levelUpAt(3654 * ms - 1e-9).backdrop; }, 1},
        {"level-up gone at the end", [] { return tl::levelUpAt(1).backdrop; }, 0},
        {"level-up content starts at 0.6", [] { return tl::levelUpAt(0).scale; }, 0.6},
        {"level-up ring empty at 12 %", [] { return tl::levelUpAt(0.12).ring; }, 0},
        {"level-up ring full at 42 %", [] { return tl::levelUpAt(0.42).ring; }, 1},
        {"level-up medallion hidden before 34 %", [] { return tl::levelUpAt(0.3).medallion; }, 0},
        {"level-up medallion full at 50 %", [] { return tl::levelUpAt(0.5).medallion; }, 1},
        {"level-up labels 14 px low at 28 %", [] { return tl::levelUpAt(0.28).textSlide; }, 14},
        {"level-up labels in place at 48 %", [] { return tl::levelUpAt(0.48).textSlide; }, 0},
        {"level-up halo at rest", [] { return tl::levelUpHalo(0); }, 0},
        {"level-up halo full at 1,100 ms", [] { return tl::levelUpHalo(1100); }, 1},
        {"level-up halo back at 2,200 ms", [] { return tl::levelUpHalo(2200); }, 0},
        {"badge shown at 375 ms", [] { return tl::badgeUnlockAt(0.15).fade; }, 1},
        {"badge swells to 1.2 at 1,000 ms", [] { return tl::badgeUnlockAt(0.4).scale; }, 1.2},
        {"badge settles at 1,500 ms", [] { return tl::badgeUnlockAt(0.6).scale; }, 1.0},
        {"badge glow low at start", [] { return tl::badgeGlowOpacity(0); }, 0.3},
        {"badge glow high at 800 ms", [] { return tl::badgeGlowOpacity(800); }, 0.8},
        {"confetti five sixths down at the end", [] { return tl::badgeConfetti(2500); }, 5.0 / 6},
        {"cover half turned at 420 ms", [] { return tl::bookCompleteAt(420.0 / 2800, 1).cover; }, 0.5},
        {"points counted from 840 ms", [] { return tl::bookCompleteAt(0.3, 50).points; }, 0},
        {"points all counted at 1,960 ms", [] { return tl::bookCompleteAt(0.7, 50).points; }, 50},
        {"points pill in place before 700 ms", [] { return tl::bookCompleteAt(0.24, 1).xpOffset; }, 0},
        {"points pill jumps 30 px at 700 ms", [] { return tl::bookCompleteAt(0.25 + 1e-9, 1).xpOffset; }, 30, 0.01},
        {"points pill back at 1,540 ms", [] { return tl::bookCompleteAt(0.55, 1).xpOffset; }, 0},
        {"stars spread by 1,400 ms", [] { return tl::bookCompleteAt(0.5, 1).starSpread; }, 1},
        {"trophy still before 600 ms", [] { return tl::goalReachedAt(0.2).trophyOffset; }, 0},
        {"trophy 15 px up at 1,200 ms", [] { return tl::goalReachedAt(0.4).trophyOffset; }, -15},
        {"trophy landed at 2,100 ms", [] { return tl::goalReachedAt(0.7).trophyOffset; }, 0},
        {"goal content swells to 1.15", [] { return tl::goalReachedAt(0.4).scale; }, 1.15},
        {"goal sparks fully in at 1,800 ms", [] { return tl::goalReachedAt(0.6).sparkIntro; }, 1},
        {"ease-in-out is symmetric", [] { return tl::ease(tl::Curve::EaseInOut, 0.5); }, 0.5},
        {"bounce lands on 1", [] { return tl::ease(tl::Curve::BounceOut, 1); }, 1},
        {"reduced level-up: no scale", [] { return tl::levelUpAt(0.05, true).scale; }, 1},
        {"reduced level-up: ring full", [] { return tl::levelUpAt(0.05, true).ring; }, 1},
        {"reduced plus-one: no rise", [] { return tl::plusOneAt(0.9, true).rise; }, 0},
        {"reduced pop: no slide", [] { return tl::achievementPopAt(0.05, true).slide; }, 0},
        {"reduced book: all points at once", [] { return tl::bookCompleteAt(0.05, 50, true).points; }, 50},
        {"reduced goal: trophy still", [] { return tl::goalReachedAt(0.4, true).trophyOffset; }, 0},
        {"reduced fade shown in the middle", [] { return tl::reducedFade(0.5); }, 1},
        {"reduced fade gone at the end", [] { return tl::reducedFade(1); }, 0},
    };
    for (const Sample& s : samples) EXPECT_NEAR(s.value(), s.expected, s.tolerance) << s.what;
    // The elastic curve overshoots before it settles.
    double peak = 0;
    // Steps of 0.01 are fine enough to meet the overshoot without knowing where the curve peaks.
    for (int i = 0; i <= 100; ++i) peak = std::max(peak, tl::ease(tl::Curve::ElasticOut, i / 100.0));
    EXPECT_GT(peak, 1.05);
}

TEST(CelebrationTimeline, CountedPointsAndCoverIcon) {
    // One point shows 0 until the count reaches one half, then 1.
    double firstOne = -1;
    // Progress goes up in thousandths. firstOne keeps the first moment the figure 1 is shown, and
    // its starting value of -1 makes the range check below fail if that never happens.
    for (int i = 0; i <= 1000; ++i) {
        const double t = i / 1000.0;
        const double counted = tl::bookCompleteAt(t, 1).points;
        EXPECT_EQ(tl::shownPoints(counted), counted >= 0.5 ? 1 : 0) << t;
        if (firstOne < 0 && tl::shownPoints(counted) == 1) firstOne = t;
    }
    // The count runs from progress 0.3 to 0.7, so its halfway mark has to fall strictly between
    // them.
    EXPECT_GT(firstOne, 0.3);
    EXPECT_LT(firstOne, 0.7);
    EXPECT_EQ(tl::shownPoints(tl::bookCompleteAt(1960.0 / 2800, 50).points), 50);
    // Fifty points go through the whole numbers one by one.
    int last = 0;
    // One sample per millisecond. The count to 50 takes 1,120 ms, about 22 ms a point on average,
    // so a rise of more than one between samples would mean that a number was skipped.
    for (int i = 0; i <= 2800; ++i) {
        const int shown = tl::shownPoints(tl::bookCompleteAt(i / 2800.0, 50).points);
        EXPECT_LE(shown - last, 1);
        last = shown;
    }
    // The cover is half turned at 420 ms. The two samples lie 20 ms to either side of that, so the
    // icon has to change at the half turn, when the front gives way to the back.
    EXPECT_FALSE(tl::coverShowsCheck(tl::bookCompleteAt(400.0 / 2800, 1).cover));
    EXPECT_TRUE(tl::coverShowsCheck(tl::bookCompleteAt(440.0 / 2800, 1).cover));
}

TEST(CelebrationTimeline, ParticlesFollowTheirPaths) {
    // Sparks, confetti and bursts carry positions as fractions of the window. Unequal sides make a
    // mix-up of width and height show in the expected numbers.
    const QSizeF window(400, 800);
    // The spark starts at 1.1 of the height, which is 880 px and so below the lower edge. At the
    // end it stands at (1.1 - 0.8) * 800 = 240 px, fully faded, without having moved sideways from
    // 200 px.
    const tl::LevelUpSpark spark{0.5, 1.1, 0.5, 4, 0.2};
    EXPECT_DOUBLE_EQ(tl::placeLevelUpSpark(spark, 0.1, 1, window).at.y(), 1.1 * 800);  // not started yet
    const tl::Placed risen = tl::placeLevelUpSpark(spark, 1.0, 1, window);
    EXPECT_NEAR(risen.at.y(), (1.1 - 0.5 * 1.6) * 800, 1e-6);
    EXPECT_NEAR(risen.opacity, 0, 1e-9);
    EXPECT_DOUBLE_EQ(risen.at.x(), 200);

    // The piece starts above the window, at -80 px. Halfway through it should be at x = 0.3 * 400
    // = 120 and y = 0.4 * 800 = 320, half faded.
    const tl::Confetti piece{0.25, -0.1, 0.1, 0.5, 1.0, 0.05, 10, 0, true};
    const tl::Placed fallen = tl::placeConfetti(piece, 0.5, 1, window);
    EXPECT_NEAR(fallen.at.x(), (0.25 + 0.05) * 400, 1e-9);
    EXPECT_NEAR(fallen.at.y(), (-0.1 + 0.5) * 800, 1e-9);
    EXPECT_NEAR(fallen.rotation, 1.25, 1e-9);
    EXPECT_NEAR(fallen.opacity, 0.5, 1e-9);

    // placeStar takes no window, so its result is in coordinates of its own. The second argument
    // drives the twinkle and the third the spread; with no spread the star is invisible.
    const tl::Star star{0, 100, 10, 0, 0};
    EXPECT_NEAR(tl::placeStar(star, 0, 0).opacity, 0, 1e-9);
    EXPECT_NEAR(tl::placeStar(star, 0, 0.5).at.x(), 225, 1e-9);
    EXPECT_NEAR(tl::placeStar(star, 0.25, 0.5).opacity, 1.0, 1e-9);  // twinkle at its top

    // Once the spark controller has run, each burst stands where its progress equals its delay.
    for (const tl::SparkBurst& burst : tl::drawSparkBursts()) {
        const tl::Placed still = tl::placeSpark(burst, 0, tl::goalSparks(2500), 0.7, window);
        // A burst with a delay of 0.3 therefore rests at opacity 0.7, having covered 30 % of its
        // reach. The formula holds for whatever values were drawn, so the loop needs no fixed
        // burst.
        EXPECT_NEAR(still.opacity, 1 - burst.delay, 1e-9);
        EXPECT_NEAR(still.at.x(), burst.x * 400 + burst.reach[0] * burst.delay, 1e-6);
        EXPECT_GE(burst.x, 0.2);
        EXPECT_LT(burst.y, 0.6);
    }
    EXPECT_EQ(tl::drawLevelUpSparks().size(), 22u);
    EXPECT_EQ(tl::drawConfetti().size(), 50u);
    EXPECT_EQ(tl::drawStars().size(), 12u);
    // Reduced motion replaces the duration passed in by a fixed one, and plus-one has its own.
    // Without it the duration comes back unchanged.
    EXPECT_EQ(tl::durationMs(tl::kLevelUpMs, true), tl::kReducedMs);
    EXPECT_EQ(tl::durationMs(tl::kPlusOneMs, true), tl::kReducedPlusOneMs);
    EXPECT_EQ(tl::durationMs(tl::kBadgeUnlockMs, false), 2500);
}

TEST(CelebrationPaint, ANameOfThreeLinesIsCutAfterTwo) {
    const QFont font = celebration_paint::font(16, 700);
    const QString name = QStringLiteral("Read every single book on the longest shelf of the house before the end of summer");
    // The last argument is the line limit. At 180 px this name needs more than two lines, so the
    // second has to end in the ellipsis character U+2026, while the first remains an untouched
    // beginning of the name.
    const QStringList lines = celebration_paint::linesOf(name, font, 180, 2);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    EXPECT_TRUE(name.startsWith(lines.first()));
    EXPECT_EQ(celebration_paint::linesOf(QStringLiteral("Short"), font, 180, 2), QStringList{"Short"});
    // An empty text gives no lines at all rather than one blank line, so a caller that uses the
    // first line must check for it.
    EXPECT_TRUE(celebration_paint::linesOf(QString(), font, 180, 2).isEmpty());
}

TEST(BadgeArt, EveryBadgeHasItsArtwork) {
    for (int i = 0; i < 4; ++i) {
        const QString path = badge_art::resourcePath(celebrations::getBadgeInfo(i).assetPath);
        // Stops the test here, since the checks below would only repeat the failure with an empty
        // path.
        ASSERT_FALSE(path.isEmpty()) << i;
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        // A badge can be asked for by its asset path or by its entry in names(). Both have to give
        // the same resource, which also ties the order of names() to the badge index.
        EXPECT_EQ(badge_art::resourcePath(badge_art::names().at(i)), path);
    }
    // A path that belongs to no badge gives an empty string instead of a resource path made up
    // from the input.
    EXPECT_TRUE(badge_art::resourcePath(QStringLiteral("../../etc/passwd")).isEmpty());
    EXPECT_TRUE(badge_art::resourcePath(QStringLiteral("assets/images/badges/unknown.svg")).isEmpty());
}

// ---- the overlays on a window -----------------------------------------------------------------

// The animation framework's clock, advanced by hand in 16 ms frames.
class ManualClock final : public QAnimationDriver {
public:
    // While installed, this driver replaces the animation framework's own timer, so running
    // animations move only when step() is called. It has to be uninstalled before it goes away,
    // hence the destructor.
    ManualClock() { install(); }
    ~ManualClock() override { uninstall(); }
    // Since the framework last started the clock, as it expects.
    qint64 elapsed() const override { return _ms - _origin; }
    // Moves time on by ms in frames of at most 16, as a display would: step(100) makes six full
    // frames and one of 4 ms. With step(0) no time passes, but queued work and deletions are still
    // carried out.
    void step(int ms) {
        // Animations that are still waiting to start must do so before time moves, or they would
        // miss the first frame and end late.
        settle();
        while (ms > 0) {
            const int frame = std::min(ms, 16);
            _ms += frame;
            ms -= frame;
            advance();
            settle();
        }
        // Deferred deletions are not reliably handled by processEvents() outside an event loop.
        // Sending them here makes a finished overlay really disappear, which the tests that look
        // for leftover frames depend on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

protected:
    void start() override {
        // Taken before the base class announces the start, so that elapsed() already counts from
        // zero when the framework first asks. Without it a second animation would begin with the
        // time of earlier ones.
        _origin = _ms;
        QAnimationDriver::start();
    }

private:
    // Animations start through queued calls, in two hops.
    static void settle() {
        // Three passes deliver both hops and leave one for whatever the second one posts.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

    qint64 _ms = 0;
    qint64 _origin = 0;
};

// Gives each test a shown window with a button, a fresh preferences file and the manual clock. A
// test shows an overlay through a celebrations function, moves time with step() and looks at the
// window through running() or only().
class CelebrationOverlays : public ::testing::Test {
protected:
    void SetUp() override {
        TranslationService::loadTranslations();
        // Preferences live in a temporary folder, so the reduced motion setting starts out unset
        // and a test that changes it touches neither the user's settings nor the next test.
        PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini"))));
        _window = std::make_unique<QWidget>();
        _window->resize(480, 720);
        auto* layout = new QVBoxLayout(_window.get());
        _button = new QPushButton(QStringLiteral("Save"), _window.get());
        layout->addWidget(new QLabel(QStringLiteral("A book page"), _window.get()));
        layout->addWidget(_button);
        _window->show();
        // Clicks go through the native window handle, so the window has to be on screen first; if
        // it is not, the test stops here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(_window.get()));
        _clock.step(0);
    }
    void TearDown() override {
        // The window goes first and takes its overlays with it, while the preferences they may
        // consult are still in place.
        _window.reset();
        PreferencesStore::setInstance(nullptr);
    }

    // Finished overlays can still be children of the window until their deletion is carried out,
    // so they are left out here. Tests that need proof of the deletion itself call findChildren
    // directly.
    QList<CelebrationFrame*> running() const {
        QList<CelebrationFrame*> out;
        for (CelebrationFrame* f : _window->findChildren<CelebrationFrame*>()) {
            if (!f->isFinished()) out.append(f);
        }
        return out;
    }
    // Gives null both when nothing runs and when several overlays do. A comparison with a known
    // overlay thus checks two things at once: it is still running, and it is alone.
    CelebrationFrame* only() const {
        const QList<CelebrationFrame*> all = running();
        return all.size() == 1 ? all.first() : nullptr;
    }
    // A press and release through the native window, as a user's click: it goes to whatever
    // widget is under the point.
    void clickAt(QPoint pos) { QTest::mouseClick(_window->windowHandle(), Qt::LeftButton, {}, pos); }
    // The centre is translated from the button's coordinates to the window's, because clickAt()
    // expects window positions.
    void clickOnButton() { clickAt(_button->mapTo(_window.get(), _button->rect().center())); }

    static QString english(const QString& key) { return TranslationService::translateByLocale("en", key); }

    QTemporaryDir _dir;
    // Declared before the window, so it is destroyed after it: no animation outlives the driver
    // that moves it.
    ManualClock _clock;
    std::unique_ptr<QWidget> _window;
    QPushButton* _button = nullptr;
};

TEST_F(CelebrationOverlays, EachEndsByItselfAfterItsDuration) {
    struct Case {
        const char* what;
        std::function<void(QWidget*)> show;
        int durationMs;
    };
    const std::vector<Case> cases = {
        {"plus-one", [](QWidget* w) { celebrations::showPlusOne(w); }, 1200},
        {"achievement", [](QWidget* w) { celebrations::showAchievementPop(w, "First book", english); }, 3000},
        {"level-up",
         [](QWidget* w) { celebrations::showLevelUp(w, "Bronze", 3, QColor(0xC17A3F), "menu_book", "Reader", english); },
         4200},
        {"badge", [](QWidget* w) { celebrations::showBadgeUnlock(w, "assets/images/badges/initie.svg", Qt::blue, "Initié", "New badge"); },
         2500},
        {"book complete", [](QWidget* w) { celebrations::showBookComplete(w, "Dune", 1); }, 2800},
        {"goal reached", [](QWidget* w) { celebrations::showGoalReached(w, 12, "Goal reached!", english); }, 3000},
    };
    for (const Case& c : cases) {
        // The button only serves to find its window. The checks below want the overlay to be a
        // child of that window and to cover all of it, and to let the mouse through.
        c.show(_button);  // returns at once
        CelebrationFrame* overlay = only();
        ASSERT_NE(overlay, nullptr) << c.what;
        EXPECT_EQ(overlay->parentWidget(), _window.get()) << c.what;
        EXPECT_EQ(overlay->geometry(), _window->rect()) << c.what;
        EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents)) << c.what;
        // Stops 100 ms before the end. Plus-one is the tightest case: 1,100 of 1,200 ms is 0.917,
        // just over the 0.9 asked for, so an overlay that started late would show up here.
        _clock.step(c.durationMs - 100);
        ASSERT_EQ(only(), overlay) << c.what;
        EXPECT_GT(overlay->progress(), 0.9) << c.what;
        // Goes 100 ms past the end. The search includes finished overlays, so this also requires
        // that the overlay was deleted and not merely hidden.
        _clock.step(200);
        EXPECT_TRUE(_window->findChildren<CelebrationFrame*>().isEmpty()) << c.what;
    }
}

TEST_F(CelebrationOverlays, TextsAndDefaults) {
    celebrations::showPlusOne(_button);
    EXPECT_EQ(only()->accessibleName(), "+1");
    // Runs the overlay past its 1,200 ms. Each step in this test does the same for its overlay,
    // because only() gives null while two are running.
    _clock.step(1300);
    celebrations::showBookComplete(_button, "Dune", 1);
    EXPECT_EQ(only()->accessibleName(), "📖 Book Complete! Dune");
    _clock.step(2900);
    celebrations::showBookComplete(_button, "Dune", 1, QString());
    // The name is the subtitle, a space and the title. Leaving out the subtitle gives the default
    // text, but passing an empty one keeps it empty, which leaves the leading space.
    EXPECT_EQ(only()->accessibleName(), " Dune");  // an empty subtitle stays empty
    _clock.step(2900);
    celebrations::showGoalReached(_button, 12, english("yearly_goal_reached"), english);
    EXPECT_EQ(only()->accessibleName(), english("yearly_goal_reached") + " 12 " + english("goal_books_this_year"));
    _clock.step(3100);
    celebrations::showLevelUp(_button, "Bronze", 3, QColor(0xC17A3F), "menu_book", "Reader", english);
    EXPECT_EQ(only()->accessibleName(), english("level_up") + " Reader Bronze");
    _clock.step(4300);
    // No window, nothing shown and nothing thrown.
    celebrations::showPlusOne(nullptr);
    celebrations::showLevelUp(nullptr, "Bronze", 3, Qt::red, "menu_book", "Reader");
}

TEST_F(CelebrationOverlays, APressReachesTheWidgetBeneathAndHurriesTheOverlay) {
    QSignalSpy clicked(_button, &QPushButton::clicked);
    celebrations::showBadgeUnlock(_button, "assets/images/badges/bibliophile.svg", QColor(0xFF9800), "Bibliophile", "New badge");
    CelebrationFrame* overlay = only();
    _clock.step(400);
    clickOnButton();
    EXPECT_EQ(clicked.count(), 1);
    // The badge heads for its end in 300 ms.
    _clock.step(250);
    // Still running 250 ms after the press and gone at 350 ms, which brackets the 300 ms. Left
    // alone, it would have lasted until 2,500 ms.
    EXPECT_EQ(only(), overlay);
    _clock.step(100);
    EXPECT_TRUE(running().isEmpty());

    // Plus-one takes no tap at all; the click still lands.
    celebrations::showPlusOne(_button);
    overlay = only();
    _clock.step(100);
    clickOnButton();
    EXPECT_EQ(clicked.count(), 2);
    _clock.step(900);
    // At 1,000 ms, 900 ms after the click, it is still there, so the press did not shorten its
    // 1,200 ms. The step that follows only lets it run out.
    EXPECT_EQ(only(), overlay);
    _clock.step(300);
}

TEST_F(CelebrationOverlays, LevelUpHurriesToItsFadeOnce) {
    QSignalSpy clicked(_button, &QPushButton::clicked);
    celebrations::showLevelUp(_button, "Bronze", 3, QColor(0xC17A3F), "menu_book", "Reader", english);
    CelebrationFrame* overlay = only();
    // One frame in, so that the tap comes almost at the start and the jump to the hurry point is
    // as long as it can be.
    _clock.step(16);
    clickOnButton();
    _clock.step(200);
    ASSERT_EQ(only(), overlay);
    // The hurry point is where the fade out begins: 4,200 - 546 = 3,654 ms, or 0.87. The tolerance
    // of 0.01 equals 42 ms, so at most that much of the fade has passed here.
    EXPECT_NEAR(overlay->progress(), tl::kLevelUpHurryPoint, 0.01);
    // A second tap is ignored: the fade runs its 546 ms.
    clickOnButton();
    _clock.step(500);
    // At most 542 of the fade's 546 ms have passed, so the overlay must still be there. Had the
    // second tap shortened the fade, it would be gone by now; 80 ms later it has to be.
    EXPECT_EQ(only(), overlay);
    _clock.step(80);
    EXPECT_TRUE(running().isEmpty());
    // Both presses reached the button, including the one that the overlay ignored.
    EXPECT_EQ(clicked.count(), 2);

    // Tapped past the hurry point it runs to 4,200 ms unchanged.
    celebrations::showLevelUp(_button, "Bronze", 3, QColor(0xC17A3F), "menu_book", "Reader", english);
    overlay = only();
    // 3,780 of 4,200 ms is 0.9, past the hurry point of 0.87. Going back to that point would
    // replay the fade and end near 4,326 ms, later than the 4,250 ms at which the last check finds
    // nothing running.
    _clock.step(3780);
    clickOnButton();
    _clock.step(320);
    EXPECT_EQ(only(), overlay);
    _clock.step(150);
    EXPECT_TRUE(running().isEmpty());
}

TEST_F(CelebrationOverlays, BookGoalAndBannerEndSoonAfterATap) {
    celebrations::showBookComplete(_button, "Dune", 50);
    _clock.step(500);
    clickOnButton();
    // The tap came at 500 ms, so the overlay has to be gone by 750 ms instead of its usual 2,800.
    // The goal overlay below is held to the same limit.
    _clock.step(250);
    EXPECT_TRUE(running().isEmpty());

    celebrations::showGoalReached(_button, 12, "Goal", english);
    _clock.step(500);
    clickOnButton();
    _clock.step(250);
    EXPECT_TRUE(running().isEmpty());

    // The banner answers taps on itself only.
    celebrations::showAchievementPop(_button, "First book", english);
    CelebrationFrame* pop = only();
    _clock.step(1000);
    clickOnButton();  // below the banner
    // At 1,300 ms of 3,000 the banner is still up, so a press on the button did not count as one
    // on the banner, although its frame covers the whole window.
    _clock.step(300);
    EXPECT_EQ(only(), pop);
    // The middle of the window, 80 px from the top, lies on the banner, which by now has finished
    // sliding in.
    clickAt(QPoint(_window->width() / 2, 80));
    _clock.step(250);
    EXPECT_TRUE(running().isEmpty());
}

TEST_F(CelebrationOverlays, AClosedScreenLeavesItsOverlayRunningToItsEnd) {
    // The screen is a child of the window, as a page would be. The overlay is tied to the window
    // and not to the widget it was shown from, so deleting the screen must not take it along.
    auto* screen = new QLabel(QStringLiteral("Edit"), _window.get());
    _window->layout()->addWidget(screen);
    celebrations::showBookComplete(screen, "Dune", 1);
    CelebrationFrame* overlay = only();
    _clock.step(500);
    delete screen;
    _clock.step(2000);
    // At 2,500 of 2,800 ms it is still running, so the deletion neither ended nor hurried it; the
    // next 400 ms take it past its normal end.
    EXPECT_EQ(only(), overlay);
    _clock.step(400);
    EXPECT_TRUE(running().isEmpty());
}

TEST_F(CelebrationOverlays, TwoAtOnceStackAndOneTapHurriesBoth) {
    QSignalSpy clicked(_button, &QPushButton::clicked);
    celebrations::showGoalReached(_button, 12, "Goal", english);
    celebrations::showBadgeUnlock(_button, "assets/images/badges/erudit.svg", QColor(0xFFC107), "Érudit", "New badge");
    const QList<CelebrationFrame*> both = running();
    ASSERT_EQ(both.size(), 2);
    // The later one is on top.
    const QObjectList& children = _window->children();
    // Qt paints sibling widgets in the order of the children list, so a higher index means nearer
    // the top.
    EXPECT_LT(children.indexOf(both[0]), children.indexOf(both[1]));
    _clock.step(300);
    clickOnButton();
    EXPECT_EQ(clicked.count(), 1);
    // Long enough for the badge's 300 ms and the goal's shorter ending. Without the tap they would
    // have run to 2,500 and 3,000 ms.
    _clock.step(350);
    EXPECT_TRUE(running().isEmpty());
}

TEST_F(CelebrationOverlays, TheMilestoneQueueShowsOneAtATime) {
    std::vector<std::function<void()>> pending;
    // Stands in for the real timer: it ignores the delay and keeps the continuation, so the test
    // decides when the queue moves on.
    const CelebrationTimer timer = [&pending](std::chrono::milliseconds, std::function<void()> then) {
        pending.push_back(std::move(then));
    };
    const std::shared_ptr<CelebrationDisplay> display = milestone_display::onWindowOf(_button, english);
    // The first celebration is shown during this call, before any continuation is run. Two
    // level-ups and a badge make two handovers, hence the two rounds of the loop below.
    MilestoneCelebration::play({{MilestoneAction::Kind::LevelUp, {GamificationTrack::Collector, 2}, 0},
                                {MilestoneAction::Kind::LevelUp, {GamificationTrack::Reader, 3}, 0},
                                {MilestoneAction::Kind::BadgeUnlock, {}, 1}},
                               display, timer);
    ASSERT_NE(only(), nullptr);
    EXPECT_TRUE(only()->accessibleName().contains(english("track_collector")));
    for (int step = 0; step < 2; ++step) {
        // Each lasts 4,200 ms, the queue waits 4,300: never two on screen.
        _clock.step(4200);
        EXPECT_TRUE(running().isEmpty()) << step;
        // Exactly one continuation is waiting: the queue schedules just the next item, not all the
        // remaining ones up front.
        ASSERT_EQ(pending.size(), 1u);
        // Moved out and the list cleared before the call, because next() can add the following
        // continuation to this same list. Calling it in place could move the function in memory
        // while it is running.
        auto next = std::move(pending.front());
        pending.clear();
        next();
        ASSERT_NE(only(), nullptr) << step;
    }
    EXPECT_TRUE(only()->accessibleName().contains(english("new_badge_unlocked")));
    _clock.step(2600);
    EXPECT_TRUE(running().isEmpty());
}

TEST_F(CelebrationOverlays, ReducedMotionShortensThemToAFade) {
    // Works on the same store that reducedMotionPreferred() is checked against, so a change made
    // through the settings has to show there at once.
    ThemeProvider settings(PreferencesStore::instance());
    EXPECT_FALSE(CelebrationFrame::reducedMotionPreferred());
    settings.setReducedMotion(true);
    EXPECT_TRUE(settings.reducedMotion());
    ASSERT_TRUE(CelebrationFrame::reducedMotionPreferred());
    celebrations::showLevelUp(_button, "Bronze", 3, QColor(0xC17A3F), "menu_book", "Reader", english);
    CelebrationFrame* overlay = only();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->reducedMotion());
    // The timeline itself has to be short. Checking only that the overlay ended would not tell a
    // reduced run from one cut off some other way.
    EXPECT_EQ(overlay->timeline()->durationMs(), tl::kReducedMs);
    _clock.step(tl::kReducedMs + 50);
    EXPECT_TRUE(running().isEmpty());
    settings.setReducedMotion(false);
    EXPECT_FALSE(CelebrationFrame::reducedMotionPreferred());
}

// ---- screenshots ------------------------------------------------------------------------------

TEST_F(CelebrationOverlays, ScreenshotsAtThePeak) {
    struct Shot {
        const char* name;
        std::function<void(QWidget*)> show;
        // Time after the start at which the picture is taken, chosen inside the stretch where the
        // overlay is fully shown. The level-up's 2,500 ms, for example, lies after its ring and
        // medallion are complete and before the fade at 3,654 ms.
        int peakMs;
    };
    const std::vector<Shot> shots = {
        {"plus_one", [](QWidget* w) { celebrations::showPlusOne(w); }, 400},
        {"achievement_pop",
         [](QWidget* w) {
             // The added text makes the name too long for one line, so the picture also shows how
             // the banner wraps.
             celebrations::showAchievementPop(w, english("achievement_first_book") + " — a long name that needs two lines to fit",
                                              english);
         },
         1200},
        {"level_up",
         [](QWidget* w) {
             celebrations::showLevelUp(w, english("level_bronze"), 3, QColor(0xC17A3F), "menu_book",
                                       english("track_reader"), english);
         },
         2500},
        {"badge_unlock",
         [](QWidget* w) {
             const celebrations::BadgeInfo badge = celebrations::getBadgeInfo(2);
             celebrations::showBadgeUnlock(w, badge.assetPath, badge.color, english(badge.nameKey),
                                           english("new_badge_unlocked"));
         },
         1500},
        {"book_complete",
         [](QWidget* w) { celebrations::showBookComplete(w, "The Left Hand of Darkness", 50, english("book_complete_celebration")); },
         2000},
        {"goal_reached",
         [](QWidget* w) { celebrations::showGoalReached(w, 25, english("yearly_goal_reached"), english); }, 1500},
    };
    for (const char* theme : {"default", "dark"}) {
        // The theme is set on the whole application, so it also reaches the window that is already
        // open.
        applyThemeData(*qApp, buildThemeData(theme, {}));
        for (const Shot& s : shots) {
            s.show(_button);
            _clock.step(s.peakMs);
            const QString name = QStringLiteral("celebration_%1_%2").arg(QLatin1String(s.name), QLatin1String(theme));
            // The check only asks that something was painted; how it looks is left to whoever
            // opens the saved picture. The overlay and the theme are both in the name, so no
            // picture overwrites another.
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*_window, name))) << s.name;
            // Longer than the longest overlay's 4,200 ms, whatever part has already run, so the
            // next picture never shows two celebrations.
            _clock.step(5000);
            EXPECT_TRUE(running().isEmpty()) << s.name;
        }
    }
    // Puts the default theme back for the pictures below and for later tests, which share the
    // application object.
    applyThemeData(*qApp, buildThemeData("default", {}));

    // A narrow window in the language with the longest texts: the pills wrap instead of clipping.
    const TranslateFn bulgarian = [](const QString& key) { return TranslationService::translateByLocale("bg", key); };
    _window->resize(360, 640);
    // One frame delivers the resize and the new layout before an overlay takes its size from the
    // window.
    _clock.step(16);
    // These lambdas capture the Bulgarian lookup by reference, which is fine as long as they are
    // called within this test, as the loop below does.
    const std::vector<Shot> narrow = {
        {"goal_reached", [&](QWidget* w) { celebrations::showGoalReached(w, 25, bulgarian("yearly_goal_reached"), bulgarian); }, 1500},
        {"book_complete",
         [&](QWidget* w) { celebrations::showBookComplete(w, "Властелинът на пръстените: Завръщането на краля", 1, bulgarian("book_complete_celebration")); },
         2000},
        {"badge_unlock",
         [&](QWidget* w) {
             celebrations::showBadgeUnlock(w, "assets/images/badges/erudit.svg", QColor(0xFFC107), bulgarian("level_erudit"),
                                           bulgarian("new_badge_unlocked"));
         },
         1500},
    };
    for (const Shot& s : narrow) {
        s.show(_button);
        _clock.step(s.peakMs);
        EXPECT_FALSE(test_support::isBlank(
            test_support::saveScreenshot(*_window, QStringLiteral("celebration_%1_narrow_bg").arg(QLatin1String(s.name)))));
        _clock.step(5000);
    }
}

}  // namespace celebration_overlays_test
