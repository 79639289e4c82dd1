/*
 * Turns a moment of a celebration into plain numbers to paint. Easing curves feed `sequence` and
 * `interval`, and each overlay's function combines those into one frame; clocks that run beside
 * the main timeline turn elapsed milliseconds into 0 to 1. Particles get their random values once
 * from the draw functions, and the place functions compute positions from those fixed values, so a
 * particle keeps its path from frame to frame. The one piece of shared state is the random
 * generator, held per thread.
 */
#include "widgets/messages/celebration_timeline.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include <QRandomGenerator>

namespace celebration_timeline {

namespace {

constexpr double kTau = 2.0 * std::numbers::pi;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The CSS cubic-bezier curve through (0, 0), (x1, y1), (x2, y2), (1, 1): x is solved by bisection.
double bezier(double x1, double y1, double x2, double y2, double t) {
    // One coordinate of the curve at parameter m. The end points are 0 and 1, so only the two
    // middle control values appear.
    const auto at = [](double a, double b, double m) {
        return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
    };
    double lo = 0;
    double hi = 1;
    double mid = t;
    // Bisection needs x to rise with m, which holds while x1 and x2 lie in 0 to 1. For ease-in-out
    // at t = 0.5 the first midpoint, 0.5, already gives x = 0.5, and y comes out as 0.5.
    for (int i = 0; i < 60; ++i) {
        mid = (lo + hi) / 2;
        const double x = at(x1, x2, mid);
        if (std::abs(x - t) < 1e-7) break;
        (x < t ? lo : hi) = mid;
    }
    return at(y1, y2, mid);
}

// A sine that dies away around 1. It starts at 0, and at t = 0.2 the sine is 1 and the decay 0.25,
// giving 1.25, so values built on it pass their target before settling.
double elasticOut(double t) {
    constexpr double period = 0.4;
    return std::pow(2.0, -10 * t) * std::sin((t - period / 4) * kTau / period) + 1.0;
}

// Four parabolas that meet at 1, with low points of 0.75, 0.9375 and 0.984375 after the first. At
// t = 0.5 the second one gives about 0.766.
double bounceOut(double t) {
    if (t < 1.0 / 2.75) return 7.5625 * t * t;
    if (t < 2.0 / 2.75) {
        t -= 1.5 / 2.75;
        return 7.5625 * t * t + 0.75;
    }
    if (t < 2.5 / 2.75) {
        t -= 2.25 / 2.75;
        return 7.5625 * t * t + 0.9375;
    }
    t -= 2.625 / 2.75;
    return 7.5625 * t * t + 0.984375;
}

// Each view draws its own particles: an unseeded generator, so every showing differs.
std::mt19937& generator() {
    // The seed is taken once per thread, on first use; later draws continue the same stream.
    thread_local std::mt19937 g(QRandomGenerator::global()->generate());
    return g;
}

double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(generator()); }
// Both bounds are inclusive, so pick(5) gives 0 to 4; count must be at least 1.
int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(generator()); }

}  // namespace

double ease(Curve curve, double t) {
    t = clamp01(t);
    // This must come before the end check: a result of 1 at t = 1 would make a Constant segment
    // jump to its `to` value.
    if (curve == Curve::Constant) return 0;
    // The ends are returned exactly; the elastic formula alone would end at about 1.001.
    if (t == 0.0 || t == 1.0) return t;
    switch (curve) {
        case Curve::Linear: return t;
        case Curve::EaseIn: return bezier(0.42, 0, 1, 1, t);
        case Curve::EaseOut: return bezier(0, 0, 0.58, 1, t);
        case Curve::EaseInOut: return bezier(0.42, 0, 0.58, 1, t);
        case Curve::EaseOutQuad: return bezier(0.25, 0.46, 0.45, 0.94, t);
        case Curve::CubicEaseOut: return bezier(0.215, 0.61, 0.355, 1.0, t);
        case Curve::ElasticOut: return elasticOut(t);
        case Curve::BounceOut: return bounceOut(t);
        case Curve::Constant: break;
    }
    return t;
}

// Weights are relative to their sum and need not add up to 100. A t on a boundary belongs to the
// later segment.
double sequence(std::initializer_list<Segment> segments, double t) {
    t = clamp01(t);
    double total = 0;
    for (const Segment& s : segments) total += s.weight;
    double start = 0;
    const Segment* last = nullptr;
    for (const Segment& s : segments) {
        last = &s;
        const double end = start + s.weight / total;
        if (t < end) {
            const double local = (t - start) / (end - start);
            return s.from + (s.to - s.from) * ease(s.curve, local);
        }
        start = end;
    }
    // Reached at t = 1, where no segment's end lies beyond t. An empty list gives 0.
    if (!last) return 0;
    return last->curve == Curve::Constant ? last->from : last->to;
}

// `end` must lie after `begin`, as their difference is the divisor. With ElasticOut the result
// passes `to` on the way.
double interval(double t, double begin, double end, Curve curve, double from, double to) {
    const double local = clamp01((t - begin) / (end - begin));
    return from + (to - from) * ease(curve, local);
}

// With a period of 1100, 1650 ms is 1.5 periods and gives 0.5 on the way back. Negative times
// count as 0.
double pingPong(double elapsedMs, double periodMs) {
    const double u = std::fmod(std::max(0.0, elapsedMs), 2 * periodMs) / periodMs;
    return u <= 1 ? u : 2 - u;
}

// Falls back to 0 at each full period, so 1 itself is not returned.
double repeating(double elapsedMs, double periodMs) { return std::fmod(std::max(0.0, elapsedMs), periodMs) / periodMs; }

double once(double elapsedMs, double durationMs) { return clamp01(elapsedMs / durationMs); }

// The "+1" is recognised by its duration alone, so any other overlay given 1200 ms would also get
// the 900 ms version. Level up goes from 4200 to 1600.
int durationMs(int normalMs, bool reduced) {
    if (!reduced) return normalMs;
    return std::min(normalMs, normalMs == kPlusOneMs ? kReducedPlusOneMs : kReducedMs);
}

// Over 1600 ms this is 240 ms in, 1040 ms held and 320 ms out.
double reducedFade(double t) {
    return sequence({{15, Curve::EaseOut, 0, 1}, {65, Curve::Constant, 1, 1}, {20, Curve::EaseIn, 1, 0}}, t);
}

// The values follow the field order of the frame struct, here and in the functions below. The
// fields are all doubles, so a swapped pair would still compile.
PlusOneFrame plusOneAt(double t, bool reduced) {
    if (reduced) return {reducedFade(t), 0, 1};
    return {
        sequence({{20, Curve::EaseOut, 0, 1}, {40, Curve::Constant, 1, 1}, {40, Curve::EaseIn, 1, 0}}, t),
        interval(t, 0, 1, Curve::EaseOutQuad, 0, -80),
        sequence({{30, Curve::ElasticOut, 0.5, 1.3}, {20, Curve::EaseOut, 1.3, 1.0}, {50, Curve::Linear, 1.0, 0.8}}, t),
    };
}

AchievementPopFrame achievementPopAt(double t, bool reduced) {
    if (reduced) return {0, reducedFade(t), 1};
    // The elastic entry carries the banner past its place: at t = 0.06 the slide is +25 before it
    // settles at 0.
    return {
        sequence({{30, Curve::ElasticOut, -100, 0}, {55, Curve::Constant, 0, 0}, {15, Curve::EaseIn, 0, -100}}, t),
        sequence({{15, Curve::EaseOut, 0, 1}, {70, Curve::Constant, 1, 1}, {15, Curve::EaseIn, 1, 0}}, t),
        sequence({{20, Curve::EaseOut, 0.8, 1.05}, {10, Curve::Linear, 1.05, 1.0}, {70, Curve::Constant, 1.0, 1.0}}, t),
    };
}

LevelUpFrame levelUpAt(double t, bool reduced) {
    if (reduced) return {reducedFade(t), 1, 1, 1, 1, 0};
    return {
        sequence({{7, Curve::EaseOut, 0, 1}, {80, Curve::Constant, 1, 1}, {13, Curve::EaseIn, 1, 0}}, t),
        interval(t, 0.0, 0.30, Curve::ElasticOut, 0.6, 1.0),
        std::clamp(interval(t, 0.12, 0.42, Curve::CubicEaseOut, 0, 1), 0.0, 1.0),
        std::clamp(interval(t, 0.34, 0.50, Curve::ElasticOut, 0, 1), 0.0, 1.2),
        interval(t, 0.28, 0.46, Curve::EaseOut, 0, 1),
        interval(t, 0.28, 0.48, Curve::CubicEaseOut, 14, 0),
    };
}

double levelUpHalo(double elapsedMs) { return pingPong(elapsedMs, 1100); }

BadgeUnlockFrame badgeUnlockAt(double t, bool reduced) {
    if (reduced) return {reducedFade(t), 1};
    return {
        sequence({{15, Curve::EaseOut, 0, 1}, {70, Curve::Constant, 1, 1}, {15, Curve::EaseIn, 1, 0}}, t),
        sequence({{40, Curve::ElasticOut, 0, 1.2}, {20, Curve::EaseOut, 1.2, 1.0}, {40, Curve::Constant, 1.0, 1.0}}, t),
    };
}

// Swings between 0.3 and 0.8, one full cycle every 1600 ms.
double badgeGlowOpacity(double elapsedMs) { return 0.3 + 0.5 * pingPong(elapsedMs, 800); }
// Runs longer than the 2500 ms main timeline, so the confetti is at about 0.83 when that ends.
double badgeConfetti(double elapsedMs) { return once(elapsedMs, 3000); }

BookCompleteFrame bookCompleteAt(double t, int points, bool reduced) {
    if (reduced) return {reducedFade(t), 1, 1, static_cast<double>(points), 0, 0};
    // Points count up between 0.3 and 0.7 of the run. The pill's offset is 0 for the first
    // quarter, jumps to 30 and springs back to 0.
    return {
        sequence({{10, Curve::EaseOut, 0, 1}, {75, Curve::Constant, 1, 1}, {15, Curve::EaseIn, 1, 0}}, t),
        sequence({{30, Curve::ElasticOut, 0.8, 1.1}, {15, Curve::Linear, 1.1, 1.0}, {55, Curve::Constant, 1.0, 1.0}}, t),
        sequence({{30, Curve::EaseInOut, 0, 1}, {70, Curve::Constant, 1, 1}}, t),
        interval(t, 0.3, 0.7, Curve::EaseOut, 0, points),
        sequence({{25, Curve::Constant, 0, 0}, {30, Curve::ElasticOut, 30, 0}, {45, Curve::Constant, 0, 0}}, t),
        std::clamp(t, 0.0, 0.5) * 2,
    };
}

int shownPoints(double counted) { return static_cast<int>(std::floor(counted + 0.5)); }
bool coverShowsCheck(double cover) { return cover > 0.5; }
double bookStars(double elapsedMs) { return repeating(elapsedMs, 2000); }

GoalReachedFrame goalReachedAt(double t, bool reduced) {
    if (reduced) return {reducedFade(t), 1, 0, 0};
    return {
        sequence({{10, Curve::EaseOut, 0, 1}, {75, Curve::Constant, 1, 1}, {15, Curve::EaseIn, 1, 0}}, t),
        sequence({{40, Curve::ElasticOut, 0.5, 1.15}, {10, Curve::Linear, 1.15, 1.0}, {50, Curve::Constant, 1.0, 1.0}}, t),
        sequence({{20, Curve::Constant, 0, 0},
                  {20, Curve::EaseOut, 0, -15},
                  {30, Curve::BounceOut, -15, 0},
                  {30, Curve::Constant, 0, 0}},
                 t),
        std::clamp(t, 0.0, 0.6) / 0.6,
    };
}

double goalSparks(double elapsedMs) { return once(elapsedMs, 2500); }

std::vector<LevelUpSpark> drawLevelUpSparks() {
    std::vector<LevelUpSpark> sparks(22);
    for (LevelUpSpark& s : sparks) {
        // Starts above 1 lie below the window's lower edge, so sparks rise into view.
        s = {uniform(0, 1), uniform(1.05, 1.20), uniform(0.25, 0.60), uniform(3, 8), uniform(0, 0.40)};
    }
    return sparks;
}

std::vector<Confetti> drawConfetti() {
    std::vector<Confetti> pieces(50);
    for (Confetti& c : pieces) {
        // Starts of 0 or less put each piece at or above the top edge.
        c = {uniform(0, 1),      uniform(-0.3, 0), uniform(-0.15, 0.15), uniform(0.3, 0.8), uniform(0, kTau),
             uniform(-0.1, 0.1), uniform(5, 15),   pick(5),              pick(2) == 0};
    }
    return pieces;
}

std::vector<Star> drawStars() {
    std::vector<Star> stars(12);
    for (int i = 0; i < 12; ++i) {
        stars[i] = {i / 12.0 * kTau, uniform(80, 120), uniform(8, 20), uniform(0, 0.3), uniform(-1, 1)};
    }
    return stars;
}

std::vector<SparkBurst> drawSparkBursts() {
    std::vector<SparkBurst> bursts(6);
    for (SparkBurst& b : bursts) {
        b.x = uniform(0.2, 0.8);
        b.y = uniform(0.2, 0.6);
        b.colour = pick(7);
        b.delay = uniform(0, 0.4);
        for (int j = 0; j < 12; ++j) {
            b.reach[j] = uniform(40, 120);
            b.size[j] = uniform(3, 9);
        }
    }
    return bursts;
}

// A spark waits out its delay, then uses the time left: with delay 0.4, t = 0.7 gives p = 0.5.
// Delays must stay below 1 to keep the divisor positive.
Placed placeLevelUpSpark(const LevelUpSpark& s, double t, double backdrop, QSizeF window) {
    const double p = clamp01((t - s.delay) / (1 - s.delay));
    return {{s.x * window.width(), (s.start - s.rise * p * 1.6) * window.height()}, (1 - p) * backdrop};
}

// A piece with start -0.1 and speed 0.5 ends at 0.9 of the height, fully faded by then.
Placed placeConfetti(const Confetti& c, double confettiT, double fade, QSizeF window) {
    return {{(c.x + c.drift * confettiT) * window.width(), (c.start + c.speed * confettiT * 2) * window.height()},
            (1 - confettiT) * fade,
            c.rotation + c.spin * confettiT * 10};
}

// Stars move out from the centre (125, 125) during the first half of the main run. The phase
// shifts each star's twinkle, which drives both opacity and tint.
Placed placeStar(const Star& s, double starsT, double mainT) {
    const double w = (std::sin(std::fmod(s.phase + starsT, 1.0) * kTau) + 1) / 2;
    const double m = std::clamp(mainT, 0.0, 0.5) * 2;
    return {{125 + std::cos(s.angle) * s.distance * m, 125 + std::sin(s.angle) * s.distance * m},
            m * (0.5 + 0.5 * w),
            s.spin * starsT * kTau,
            0.8 + 0.2 * w};
}

// `spark` indexes the 12 reaches and must be 0 to 11. The delay shifts the cycle: at 0.4 a burst
// begins 40 % of the way out and restarts from its centre when sparksT reaches 0.6.
Placed placeSpark(const SparkBurst& b, int spark, double sparksT, double mainT, QSizeF window) {
    const double p = std::fmod(sparksT + b.delay, 1.0);
    const double angle = spark / 12.0 * kTau;
    const double m = std::clamp(mainT, 0.0, 0.6) / 0.6;
    return {{b.x * window.width() + std::cos(angle) * b.reach[spark] * p,
             b.y * window.height() + std::sin(angle) * b.reach[spark] * p},
            clamp01(m * (1 - p))};
}

}  // namespace celebration_timeline
