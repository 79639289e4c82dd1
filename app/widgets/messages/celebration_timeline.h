#pragma once

// What every celebration overlay shows at a point of its run, as pure functions of the main
// timeline's progress t (0 to 1) and, for what keeps moving on its own clock (glows, stars,
// confetti, sparks), of the time since the overlay started. The overlays only paint these values,
// so each frame can be checked without a screen. With reduced motion an overlay only fades in,
// stays and fades out, at its resting size and place, with no particles.

#include <initializer_list>
#include <vector>

#include <QPointF>
#include <QSizeF>

namespace celebration_timeline {

enum class Curve {
    Linear,
    Constant,  // holds the segment's start value
    EaseIn,
    EaseOut,
    EaseInOut,
    EaseOutQuad,
    CubicEaseOut,
    ElasticOut,  // period 0.4, overshoots
    BounceOut,
};
double ease(Curve curve, double t);

struct Segment {
    double weight;
    Curve curve;
    double from;
    double to;
};
// Splits [0, 1] into consecutive segments by weight; each maps its local progress through its curve.
double sequence(std::initializer_list<Segment> segments, double t);
// `from` before `begin`, `to` after `end`, the curve in between.
double interval(double t, double begin, double end, Curve curve, double from, double to);
// A controller run back and forth: 0 to 1 over `periodMs`, then back.
double pingPong(double elapsedMs, double periodMs);
// A controller repeated from 0 to 1 every `periodMs`.
double repeating(double elapsedMs, double periodMs);
// A controller run once over `durationMs`, resting at 1.
double once(double elapsedMs, double durationMs);

// Durations of the main timelines, in ms.
inline constexpr int kPlusOneMs = 1200;
inline constexpr int kAchievementPopMs = 3000;
inline constexpr int kLevelUpMs = 4200;
inline constexpr int kBadgeUnlockMs = 2500;
inline constexpr int kBookCompleteMs = 2800;
inline constexpr int kGoalReachedMs = 3000;
// With reduced motion: a short fade, within the milestone queue's spacing.
inline constexpr int kReducedMs = 1600;
inline constexpr int kReducedPlusOneMs = 900;
// Where a tap on the level-up overlay sends it, and how fast.
inline constexpr double kLevelUpHurryPoint = 0.87;
inline constexpr int kLevelUpHurryMs = 200;
inline constexpr int kBadgeHurryMs = 300;
inline constexpr int kHurryMs = 200;

// Backdrop darkness at full fade.
inline constexpr double kLevelUpBackdrop = 0.62;
inline constexpr double kBadgeBackdrop = 0.7;
inline constexpr double kBookCompleteBackdrop = 0.6;
inline constexpr double kGoalBackdrop = 0.5;

int durationMs(int normalMs, bool reduced);
double reducedFade(double t);

struct PlusOneFrame {
    double opacity;
    double rise;  // vertical offset, negative is up
    double scale;
};
PlusOneFrame plusOneAt(double t, bool reduced = false);

struct AchievementPopFrame {
    double slide;  // vertical offset of the banner
    double opacity;
    double scale;
};
AchievementPopFrame achievementPopAt(double t, bool reduced = false);

struct LevelUpFrame {
    double backdrop;  // also the content's and the sparks' opacity
    double scale;
    double ring;       // fill of the progress ring, 0 to 1
    double medallion;  // scale of the level medallion
    double textOpacity;
    double textSlide;  // downward offset of the labels
};
LevelUpFrame levelUpAt(double t, bool reduced = false);
double levelUpHalo(double elapsedMs);  // the glow controller, 0 to 1

struct BadgeUnlockFrame {
    double fade;
    double scale;
};
BadgeUnlockFrame badgeUnlockAt(double t, bool reduced = false);
double badgeGlowOpacity(double elapsedMs);  // the pulsing halo's opacity
double badgeConfetti(double elapsedMs);     // the confetti controller, 0 to 1

struct BookCompleteFrame {
    double fade;
    double scale;
    double cover;     // the cover's turn, 0 to 1
    double points;    // the points counted so far
    double xpOffset;  // downward offset of the points pill
    double starSpread;
};
BookCompleteFrame bookCompleteAt(double t, int points, bool reduced = false);
// The counted points as shown: a half goes up.
int shownPoints(double counted);
// The cover shows the check mark once it has turned past half way.
bool coverShowsCheck(double cover);
double bookStars(double elapsedMs);  // the star controller, 0 to 1, repeating

struct GoalReachedFrame {
    double fade;
    double scale;
    double trophyOffset;  // negative is up
    double sparkIntro;    // the sparks' opacity factor
};
GoalReachedFrame goalReachedAt(double t, bool reduced = false);
double goalSparks(double elapsedMs);  // the spark controller, 0 to 1, once

// Particles, drawn once when an overlay starts.
struct LevelUpSpark {
    double x, start, rise, size, delay;
};
struct Confetti {
    double x, start, drift, speed, rotation, spin, size;
    int colour;  // 0 badge colour, 1 badge colour at 70 %, 2 amber, 3 white, 4 orange
    bool circle;
};
struct Star {
    double angle, distance, size, phase, spin;
};
struct SparkBurst {
    double x, y;  // centre, fractions of the window
    int colour;   // index into the burst palette
    double delay;
    double reach[12];
    double size[12];
};
std::vector<LevelUpSpark> drawLevelUpSparks();
std::vector<Confetti> drawConfetti();
std::vector<Star> drawStars();
std::vector<SparkBurst> drawSparkBursts();

// Where a particle is at a point of its run, in window pixels (top-left of the particle), and
// how opaque it is.
struct Placed {
    QPointF at;
    double opacity;
    double rotation = 0;  // radians
    double tint = 1;      // the colour's own opacity (a star's twinkle)
};
Placed placeLevelUpSpark(const LevelUpSpark& s, double t, double backdrop, QSizeF window);
Placed placeConfetti(const Confetti& c, double confettiT, double fade, QSizeF window);
// In the 250 px star field, the star's centre.
Placed placeStar(const Star& s, double starsT, double mainT);
Placed placeSpark(const SparkBurst& b, int spark, double sparksT, double mainT, QSizeF window);

}  // namespace celebration_timeline
