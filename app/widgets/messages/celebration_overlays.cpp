/*
 * Draws six short full-window celebrations with QPainter, from a small floating pill to a dimmed
 * scene with particles, and offers plain functions that launch them. A launcher finds the
 * top-level window of the widget it is given, fills in default or translated texts, and creates
 * the matching overlay. The overlay's constructor stores its texts, draws random particles unless
 * motion is reduced, sets the accessible name, and calls begin() last. From then on a paint turns
 * the main progress, and in some overlays the free-running clock, into a frame of numbers,
 * measures the texts and stacks the pieces around a centre. Presses only change the pace of the
 * timeline.
 */
#include "widgets/messages/celebration_overlays.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <QWidget>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/fixed_colors.h"
#include "theme/material_palette.h"
#include "widgets/controls/material_icon.h"
#include "widgets/messages/badge_art.h"
#include "widgets/messages/celebration_frame.h"
#include "widgets/messages/celebration_paint.h"
#include "widgets/messages/celebration_timeline.h"

namespace celebrations {

namespace {

namespace tl = celebration_timeline;
namespace cp = celebration_paint;
namespace mp = material_palette;

const QColor kWhite(Qt::white);
const QColor kBlack(Qt::black);

// Multiplies the alpha the colour already has instead of replacing it, so calls can be nested: a
// colour at 0.5 passed with 0.4 ends at 0.2.
QColor alpha(const QColor& c, qreal a) { return withAlpha(c, c.alphaF() * a); }

void backdrop(QPainter& p, const QRect& area, qreal darkness) { p.fillRect(area, alpha(kBlack, darkness)); }

// White lines centred across `width` from `top`, each with a glow.
void glowingBlock(QPainter& p, qreal top, qreal width, const celebration_paint::Block& block, const QColor& glow, qreal blur) {
    // No font is passed in, so the caller must first set on the painter the same font the block
    // was measured with, or the line height and the glyphs will not match.
    for (const QString& line : block.lines) {
        celebration_paint::shadowedText(p, QRectF(0, top, width, block.lineHeight), line, kWhite, glow, {}, blur);
        top += block.lineHeight;
    }
}

// Scales the painter about `centre`.
void scaleAbout(QPainter& p, QPointF centre, qreal scale) {
    // Qt applies the last transform first: a point is moved relative to the centre, scaled, then
    // moved back. With centre 100 and scale 0.5, x = 120 becomes 110 while 100 stays put. Nothing
    // is saved or restored here, so the scale holds for whatever the caller draws next;
    // full-window backdrops and free particles must therefore be painted before this call.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);
}

// A null context gives a null window, and the launchers then return without showing anything.
QWidget* windowOf(QWidget* context) { return context ? context->window() : nullptr; }

// A fill that white text can be read on: light accents (amber, orange) are deepened.
QColor underWhiteText(const QColor& color) {
    // 4.5:1 is the WCAG AA contrast for normal-size text. The result is used only for fills under
    // white text; shadows and glows keep the accent as it was given.
    return accessible_colors::darkenUntil(color, [](const QColor& c) { return accessible_colors::contrastRatio(kWhite, c) >= 4.5; });
}

// A golden pill floating up from the middle of the window.
class PlusOneOverlay final : public CelebrationFrame {
public:
    // The centre is taken from the window once, at construction, so this pill keeps its place if
    // the window is resized while it shows. The other overlays work out their position on each
    // paint.
    PlusOneOverlay(QWidget* window, QString text, bool reduced)
        : CelebrationFrame(window, tl::durationMs(tl::kPlusOneMs, reduced), reduced, "plusOneOverlay"),
          _text(std::move(text)), _centre(QRectF(window->rect()).center()) {
        setAccessibleName(_text);
        begin();
    }

protected:
    void paintOverlay(QPainter& p) override {
        const tl::PlusOneFrame f = tl::plusOneAt(progress(), reducedMotion());
        const QFont font = cp::font(24, 700);
        const QSizeF text = cp::textSize(font, _text);
        // The left edge is tied to the centre and the width follows the text: a text 76 wide gives
        // a pill 100 wide, from 30 left of the centre to 70 right of it. The scale below is about
        // the pill's own centre, so it grows in place.
        const QRectF pill(_centre.x() - 30, _centre.y() + f.rise - 20, text.width() + 24, text.height() + 12);
        p.setOpacity(std::clamp(f.opacity, 0.0, 1.0));
        scaleAbout(p, pill.center(), f.scale);
        cp::shadow(p, pill, 20, alpha(mp::kOrange, 0.4), {0, 2}, 8);
        cp::gradientBox(p, pill, 20, fixed_colors::kGold, fixed_colors::kGoldDeep, true);
        p.setFont(font);
        cp::shadowedText(p, pill, _text, kWhite, alpha(kBlack, 0.54), {1, 1}, 2);
    }

private:
    QString _text;
    QPointF _centre;
};

// A coloured banner near the top of the window announcing one achievement.
class AchievementPopOverlay final : public CelebrationFrame {
public:
    AchievementPopOverlay(QWidget* window, QString name, QString title, QString icon, QColor color, bool reduced)
        : CelebrationFrame(window, tl::durationMs(tl::kAchievementPopMs, reduced), reduced, "celebrationOverlay"),
          _name(std::move(name)), _title(std::move(title)), _icon(std::move(icon)), _color(std::move(color)) {
        setAccessibleName(_title + QLatin1Char(' ') + _name);
        begin();
    }

protected:
    void tapped(QPointF pos) override {
        // The rectangle is the one stored by the last paint. Before the first paint it is null and
        // contains no point, so an early press does nothing.
        if (_banner.contains(pos)) timeline()->hurryTo(1.0, tl::kHurryMs);
    }

    void paintOverlay(QPainter& p) override {
        const tl::AchievementPopFrame f = tl::achievementPopAt(progress(), reducedMotion());
        // Leaves at least 24 px on each side of a narrow window: 800 px gives the full 350, while
        // 300 px gives 252.
        const qreal width = std::min(350.0, width_() - 48.0);
        const QFont titleFont = cp::font(12, 600, 0.5);
        const QFont nameFont = cp::font(16, 700);
        // What remains after 20 px of padding on both sides, the 52 px disc and the 16 px gap: a
        // 350 px banner leaves 242 for text. The disc and text positions below use the same
        // numbers, so change them together.
        const qreal textWidth = width - 40 - 52 - 16;
        const QStringList lines = cp::linesOf(_name, nameFont, textWidth, 2);
        const qreal titleHeight = cp::textSize(titleFont, _title).height();
        const qreal lineHeight = cp::textSize(nameFont, QStringLiteral("M")).height();
        // Counts at least one name line, so an empty list of lines still leaves room for one. With
        // a title 15 high and lines of 20, two lines make 15 + 4 + 40 = 59 and a banner of 91; one
        // line makes 39, so the 52 px disc decides and the banner is 84.
        const qreal column = titleHeight + 4 + lineHeight * std::max<qsizetype>(1, lines.size());
        const qreal height = 32 + std::max(52.0, column);
        const QRectF banner((width_() - width) / 2, 50 + f.slide, width, height);
        // Kept for tapped(). It includes the current slide but not the scale applied below, so
        // presses are tested against the banner at its full size.
        _banner = banner;
        p.setOpacity(std::clamp(f.opacity, 0.0, 1.0));
        scaleAbout(p, banner.center(), f.scale);
        cp::shadow(p, banner, 16, alpha(_color, 0.4), {0, 8}, 20, 2);
        cp::shadow(p, banner, 16, alpha(kBlack, 0.2), {0, 4}, 10);
        const QColor fill = underWhiteText(_color);
        cp::gradientBox(p, banner, 16, fill, alpha(fill, 0.85));
        const QRectF disc(banner.left() + 20, banner.center().y() - 26, 52, 52);
        cp::shadow(p, disc, 26, alpha(kWhite, 0.3), {}, 8, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(alpha(kWhite, 0.2));
        p.drawEllipse(disc);
        material_icon::paint(p, disc, _icon, kWhite, 28);
        qreal y = banner.center().y() - column / 2;
        const qreal x = disc.right() + 16;
        p.setFont(titleFont);
        p.setPen(alpha(kWhite, 0.9));
        p.drawText(QRectF(x, y, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter, _title);
        y += titleHeight + 4;
        p.setFont(nameFont);
        p.setPen(kWhite);
        for (const QString& line : lines) {
            p.drawText(QRectF(x, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }

private:
    // Needed because paintOverlay has a local variable called width, which hides QWidget::width()
    // there.
    qreal width_() const { return static_cast<qreal>(QWidget::width()); }

    QString _name;
    QString _title;
    QString _icon;
    QColor _color;
    QRectF _banner;
};

// A track reached a higher level: its icon in a filling ring, the level on a medallion.
class LevelUpOverlay final : public CelebrationFrame {
public:
    LevelUpOverlay(QWidget* window, QString caption, QString label, int level, QColor accent, QString icon,
                   QString track, bool reduced)
        : CelebrationFrame(window, tl::durationMs(tl::kLevelUpMs, reduced), reduced, "celebrationOverlay"),
          _caption(std::move(caption)), _label(std::move(label)), _level(level), _accent(std::move(accent)),
          _icon(std::move(icon)), _track(std::move(track)) {
        // With reduced motion the vector stays empty and the spark loop in paintOverlay simply has
        // nothing to draw.
        if (!reduced) _sparks = tl::drawLevelUpSparks();
        setAccessibleName(_caption + QLatin1Char(' ') + _track + QLatin1Char(' ') + _label);
        begin();
    }

protected:
    void tapped(QPointF) override {
        // Only the first tap counts; past the hurry point the fade-out is already running.
        if (_dismissing) return;
        _dismissing = true;
        // Below the hurry point the timeline is sent there quickly and then runs on at its normal
        // pace, so the fade-out is still seen. Without the flag above, a second press during that
        // dash would call hurryTo again.
        if (progress() < tl::kLevelUpHurryPoint) timeline()->hurryTo(tl::kLevelUpHurryPoint, tl::kLevelUpHurryMs);
    }

    void paintOverlay(QPainter& p) override {
        const tl::LevelUpFrame f = tl::levelUpAt(progress(), reducedMotion());
        // The halo follows the free-running clock, not the main progress, so hurrying the overlay
        // does not speed up the pulse. Reduced motion pins it at 0.5, which makes the halo's alpha
        // below a steady 0.35 + 0.45 * 0.5 = 0.575.
        const qreal glow = reducedMotion() ? 0.5 : tl::levelUpHalo(elapsedMs());
        backdrop(p, rect(), tl::kLevelUpBackdrop * f.backdrop);
        for (const tl::LevelUpSpark& s : _sparks) {
            const tl::Placed at = tl::placeLevelUpSpark(s, progress(), f.backdrop, builtSize());
            if (at.opacity <= 0) continue;
            const QRectF dot(at.at, QSizeF(s.size, s.size));
            // Sets the opacity outright: the backdrop fade was already handed to
            // placeLevelUpSpark. The sparks are drawn before the scale, so they keep to window
            // coordinates.
            p.setOpacity(at.opacity);
            cp::shadow(p, dot, s.size / 2, alpha(_accent, 0.6), {}, 6);
            p.setPen(Qt::NoPen);
            p.setBrush(alpha(_accent, 0.9));
            p.drawEllipse(dot);
        }
        const QFont captionFont = cp::font(14, 700, 4);
        const QFont trackFont = cp::font(16, 600, 0.5);
        const QFont labelFont = cp::font(32, 900);
        const QString caption = _caption.toUpper();
        const qreal captionH = cp::textSize(captionFont, caption).height();
        const qreal trackH = cp::textSize(trackFont, _track).height();
        const cp::Block label = cp::block(_label, labelFont, std::max(80.0, QWidget::width() - 32.0));
        const qreal labelH = label.size.height();
        // The sum of the heights and gaps used below; a changed gap must change here too, or the
        // stack is no longer centred. With text heights of 18, 20 and 40 it is 282, so in a window
        // 600 high the stack starts at 159, the ring at 197 and the track name at 375. The text
        // slide is left out, so it moves the labels without shifting the rest.
        const qreal total = captionH + 20 + 156 + 22 + trackH + 6 + labelH;
        const QPointF centre = QRectF(rect()).center();
        const qreal top = centre.y() - total / 2;
        const qreal wide = QWidget::width();

        p.setOpacity(std::clamp(f.backdrop, 0.0, 1.0));
        scaleAbout(p, centre, f.scale);
        p.save();
        // Multiplies the text fade into the overall fade. The surrounding save and restore keep it
        // off the ring and the emblem, which fade with the backdrop alone.
        p.setOpacity(p.opacity() * f.textOpacity);
        p.setFont(captionFont);
        cp::shadowedText(p, QRectF(0, top, wide, captionH), caption, alpha(kWhite, 0.92), alpha(_accent, 0.6), {}, 12);
        p.restore();

        const QRectF ring(centre.x() - 78, top + captionH + 20, 156, 156);
        const QPointF rc = ring.center();
        // This is 0.78 of the 156 px ring, and the emblem below is 0.6 of it; both are written as
        // plain numbers, so resizing the ring means recomputing them.
        const qreal halo = 121.68;
        cp::shadow(p, QRectF(rc.x() - halo / 2, rc.y() - halo / 2, halo, halo), halo / 2,
                   alpha(_accent, 0.35 + 0.45 * glow), {}, 42, 6);
        // Inset by half of the 9 px pen, because Qt centres a stroke on its path; the outer edge
        // then lands exactly on the ring's box.
        const QRectF stroke = ring.adjusted(4.5, 4.5, -4.5, -4.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(alpha(kWhite, 0.16), 9));
        p.drawEllipse(stroke);
        if (f.ring > 0) {
            p.setPen(QPen(_accent, 9, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
            // The arc thus starts at twelve o'clock and the negative span runs clockwise: a ring
            // value of 0.25 gives -1440, a quarter turn ending at three o'clock.
            p.drawArc(stroke, 90 * 16, -static_cast<int>(std::lround(f.ring * 360 * 16)));
        }
        const qreal emblem = 93.6;
        const QRectF disc(rc.x() - emblem / 2, rc.y() - emblem / 2, emblem, emblem);
        QRadialGradient fill(rc, emblem / 2);
        fill.setColorAt(0, alpha(_accent, 0.3));
        fill.setColorAt(1, alpha(_accent, 0.12));
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(disc);
        material_icon::paint(p, disc, _icon, kWhite, 47);

        // A 42 px box tucked 2 px inside the ring's top right corner. Its circle is inset by 1.5
        // below, half of the 3 px outline, so the outline stays within the box.
        const QRectF medal(ring.right() - 2 - 42, ring.top() + 2, 42, 42);
        // Skipped at zero because a zero scale collapses the drawing to a point and cannot be
        // inverted. The medallion's scale is applied on top of the overall one, hence the save and
        // restore around it.
        if (f.medallion > 0) {
            p.save();
            scaleAbout(p, medal.center(), f.medallion);
            cp::shadow(p, medal, 21, alpha(_accent, 0.6), {}, 12);
            p.setBrush(_accent);
            p.setPen(QPen(kWhite, 3));
            p.drawEllipse(medal.adjusted(1.5, 1.5, -1.5, -1.5));
            p.setFont(cp::font(18, 900));
            p.setPen(kWhite);
            p.drawText(medal, Qt::AlignCenter, QString::number(_level));
            p.restore();
        }

        // No restore is needed this time, as only the track name and the level label follow, and
        // both take the text fade.
        p.setOpacity(p.opacity() * f.textOpacity);
        const qreal labels = ring.bottom() + 22 + f.textSlide;
        p.setFont(trackFont);
        p.setPen(alpha(kWhite, 0.85));
        p.drawText(QRectF(0, labels, wide, trackH), Qt::AlignCenter, _track);
        p.setFont(labelFont);
        glowingBlock(p, labels + trackH + 6, wide, label, alpha(_accent, 0.8), 18);
    }

private:
    QString _caption;
    QString _label;
    int _level;
    QColor _accent;
    QString _icon;
    QString _track;
    std::vector<tl::LevelUpSpark> _sparks;
    bool _dismissing = false;
};

// The status badge rose: its artwork in a pulsing glow, with falling confetti.
class BadgeUnlockOverlay final : public CelebrationFrame {
public:
    BadgeUnlockOverlay(QWidget* window, const QString& assetPath, QColor color, QString name, QString banner,
                       bool reduced)
        : CelebrationFrame(window, tl::durationMs(tl::kBadgeUnlockMs, reduced), reduced, "celebrationOverlay"),
          _color(std::move(color)), _name(std::move(name)), _banner(std::move(banner)) {
        const QString resource = badge_art::resourcePath(assetPath);
        // Parented to the overlay, so the renderer is freed with it. An empty resource path leaves
        // the pointer null.
        if (!resource.isEmpty()) _art = new QSvgRenderer(resource, this);
        if (!reduced) _confetti = tl::drawConfetti();
        setAccessibleName(_banner + QLatin1Char(' ') + _name);
        begin();
    }

    // False both when no artwork was found for the path and when the SVG did not load;
    // paintOverlay then draws a trophy icon in the badge colour at the same 150 px size.
    bool hasArt() const { return _art && _art->isValid(); }

protected:
    void tapped(QPointF) override { timeline()->hurryTo(1.0, tl::kBadgeHurryMs); }

    void paintOverlay(QPainter& p) override {
        const tl::BadgeUnlockFrame f = tl::badgeUnlockAt(progress(), reducedMotion());
        backdrop(p, rect(), tl::kBadgeBackdrop * f.fade);
        const double fall = tl::badgeConfetti(elapsedMs());
        const std::array<QColor, 5> colours{_color, alpha(_color, 0.7), mp::kAmber, kWhite, mp::kOrange};
        p.setPen(Qt::NoPen);
        for (const tl::Confetti& c : _confetti) {
            const tl::Placed at = tl::placeConfetti(c, fall, f.fade, builtSize());
            if (at.opacity <= 0) continue;
            // Each piece has its own translation and rotation; without the save and restore they
            // would pile up from one piece to the next.
            p.save();
            p.setOpacity(at.opacity);
            // Round pieces are as high as wide, the others are strips: size 10 gives 10 by 10 or
            // 10 by 6.
            const QSizeF size(c.size, c.circle ? c.size : c.size * 0.6);
            // The placed position is the piece's top left corner. Moving the origin to the middle
            // of the piece makes it spin about itself.
            p.translate(at.at + QPointF(size.width() / 2, size.height() / 2));
            p.rotate(at.rotation * 180 / std::numbers::pi);
            // The clamp keeps the index inside the five colours above; an index of 7 would take
            // the last one.
            p.setBrush(colours[static_cast<size_t>(std::clamp(c.colour, 0, 4))]);
            const QRectF piece(QPointF(-size.width() / 2, -size.height() / 2), size);
            if (c.circle) {
                p.drawEllipse(piece);
            } else {
                p.drawRoundedRect(piece, 2, 2);
            }
            p.restore();
        }

        const QFont bannerFont = cp::font(16, 700, 1);
        const QFont nameFont = cp::font(32, 700);
        // The text limit leaves room for the pill's 40 px of padding and 16 px on each side of the
        // window: at 400 px wide a line may take 328, which makes a pill of 368. The floor of 80
        // keeps the limit positive in a very narrow window.
        const cp::Block banner = cp::block(_banner, bannerFont, std::max(80.0, QWidget::width() - 32.0 - 40.0));
        const cp::Block name = cp::block(_name, nameFont, std::max(80.0, QWidget::width() - 32.0));
        const qreal nameH = name.size.height();
        const QSizeF pill(banner.size.width() + 40, banner.size.height() + 20);
        const qreal total = 150 + 24 + pill.height() + 16 + nameH;
        const QPointF centre = QRectF(rect()).center();
        const qreal top = centre.y() - total / 2;
        p.setOpacity(std::clamp(f.fade, 0.0, 1.0));
        scaleAbout(p, centre, f.scale);

        const QRectF badge(centre.x() - 75, top, 150, 150);
        const qreal glow = reducedMotion() ? 0.55 : tl::badgeGlowOpacity(elapsedMs());
        cp::shadow(p, badge, 75, alpha(_color, glow), {}, 60, 20);
        if (hasArt()) {
            _art->render(&p, badge);
        } else {
            material_icon::paint(p, badge, QStringLiteral("emoji_events"), _color, 150);
        }
        const QRectF bannerBox(centre.x() - pill.width() / 2, badge.bottom() + 24, pill.width(), pill.height());
        cp::shadow(p, bannerBox, 30, alpha(_color, 0.4), {0, 5}, 15);
        const QColor fill = underWhiteText(_color);
        cp::gradientBox(p, bannerBox, 30, fill, alpha(fill, 0.8));
        p.setFont(bannerFont);
        p.setPen(kWhite);
        cp::drawBlock(p, bannerBox, banner);
        p.setFont(nameFont);
        glowingBlock(p, bannerBox.bottom() + 16, QWidget::width(), name, _color, 20);
    }

private:
    QColor _color;
    QString _name;
    QString _banner;
    QSvgRenderer* _art = nullptr;
    std::vector<tl::Confetti> _confetti;
};

// A finished book: a green book turns its cover among twinkling stars; the points count up.
class BookCompleteOverlay final : public CelebrationFrame {
public:
    BookCompleteOverlay(QWidget* window, QString title, int points, QString subtitle, bool reduced)
        : CelebrationFrame(window, tl::durationMs(tl::kBookCompleteMs, reduced), reduced, "celebrationOverlay"),
          _title(std::move(title)), _subtitle(std::move(subtitle)), _points(points) {
        if (!reduced) _stars = tl::drawStars();
        setAccessibleName(_subtitle + QLatin1Char(' ') + _title);
        begin();
    }

protected:
    void tapped(QPointF) override { timeline()->hurryTo(1.0, tl::kHurryMs); }

    void paintOverlay(QPainter& p) override {
        const tl::BookCompleteFrame f = tl::bookCompleteAt(progress(), _points, reducedMotion());
        backdrop(p, rect(), tl::kBookCompleteBackdrop * f.fade);
        const QFont subtitleFont = cp::font(18, 700, 1);
        const QFont titleFont = cp::font(20, 600);
        const QFont xpFont = cp::font(22, 700);
        // The text is measured again on each paint while the points count up, so the pill below
        // widens and is centred anew as digits are added.
        const QString xp = QStringLiteral("+%1 XP").arg(tl::shownPoints(f.points));
        const cp::Block subtitle = cp::block(_subtitle, subtitleFont, std::max(80.0, QWidget::width() - 32.0 - 48.0));
        const QSizeF subtitlePill(subtitle.size.width() + 48, subtitle.size.height() + 24);
        const qreal titleWidth = std::max(0.0, QWidget::width() - 80.0);
        const QStringList titleLines = cp::linesOf(_title, titleFont, titleWidth, 2);
        const qreal titleLineH = cp::textSize(titleFont, QStringLiteral("M")).height();
        const qreal titleH = titleLineH * titleLines.size();
        const QSizeF xpText = cp::textSize(xpFont, xp);
        // Text, a 24 px star, an 8 px gap and 20 px of padding at each end. For a text 70 wide the
        // pill is 142: the star spans 20 to 44, the text 52 to 122, and 20 remain on the right.
        const QSizeF xpPill(xpText.width() + 24 + 8 + 40, std::max(24.0, xpText.height()) + 20);
        const qreal total = 250 + 20 + subtitlePill.height() + 16 + titleH + 20 + xpPill.height();
        const QPointF centre = QRectF(rect()).center();
        const qreal top = centre.y() - total / 2;

        p.setOpacity(std::clamp(f.fade, 0.0, 1.0));
        scaleAbout(p, centre, f.scale);
        // Top left corner of the 250 px square that holds the stars and the book; placeStar's
        // positions are added to it. Unlike the confetti and the sparks, the stars are drawn after
        // the scale and so grow with the scene.
        const QPointF field(centre.x() - 125, top);
        const double twinkle = tl::bookStars(elapsedMs());
        for (const tl::Star& s : _stars) {
            const tl::Placed at = tl::placeStar(s, twinkle, progress());
            if (at.opacity <= 0) continue;
            p.save();
            // Multiplied by the opacity set above, because placeStar is not given the overall
            // fade.
            p.setOpacity(p.opacity() * at.opacity);
            p.translate(field + at.at);
            p.rotate(at.rotation * 180 / std::numbers::pi);
            const QRectF box(-s.size / 2, -s.size / 2, s.size, s.size);
            material_icon::paint(p, box, QStringLiteral("star"), alpha(mp::kAmber, at.tint), static_cast<int>(s.size));
            p.restore();
        }
        // The 100 by 130 book sits in the middle of the star square, 60 px below its top, and is
        // painted after the stars so that it covers them.
        paintBook(p, QRectF(centre.x() - 50, top + 125 - 65, 100, 130), f.cover);

        const QRectF subtitleBox(centre.x() - subtitlePill.width() / 2, top + 250 + 20, subtitlePill.width(),
                                 subtitlePill.height());
        cp::shadow(p, subtitleBox, 30, alpha(mp::kGreen, 0.5), {0, 5}, 15);
        cp::gradientBox(p, subtitleBox, 30, mp::kGreen600, mp::kGreen400);
        p.setFont(subtitleFont);
        p.setPen(kWhite);
        cp::drawBlock(p, subtitleBox, subtitle);

        qreal y = subtitleBox.bottom() + 16;
        p.setFont(titleFont);
        for (const QString& line : titleLines) {
            // No pen is set for the title, so it relies on the white one set for the subtitle.
            p.drawText(QRectF(40, y, titleWidth, titleLineH), Qt::AlignCenter, line);
            y += titleLineH;
        }
        // The offset moves only the points pill; it is not part of the total height, so the rest
        // of the stack stays still.
        y += 20 + f.xpOffset;
        const QRectF xpBox(centre.x() - xpPill.width() / 2, y, xpPill.width(), xpPill.height());
        cp::shadow(p, xpBox, 25, alpha(mp::kOrange, 0.5), {0, 4}, 10);
        cp::gradientBox(p, xpBox, 25, fixed_colors::kGold, fixed_colors::kGoldDeep);
        const QRectF starBox(xpBox.left() + 20, xpBox.center().y() - 12, 24, 24);
        material_icon::paint(p, starBox, QStringLiteral("star"), kWhite, 24);
        p.setFont(xpFont);
        cp::shadowedText(p, QRectF(starBox.right() + 8, xpBox.top(), xpText.width(), xpBox.height()), xp, kWhite,
                         alpha(kBlack, 0.26), {1, 1}, 2);
    }

private:
    static void paintBook(QPainter& p, const QRectF& book, double cover) {
        // The glow grows as the cover turns: the blur goes from 20 at cover 0 to 40 at cover 1.
        cp::shadow(p, book, 8, alpha(mp::kGreen, 0.4), {}, 20 + 20 * cover, 10 * cover);
        // The 2 px border is drawn 1 px inside the box, so its outer edge meets the box, and its
        // radius is 7 instead of 8 to stay concentric with the filled corners.
        const auto layer = [&p](const QRectF& box, const QColor& from, const QColor& to, const QColor& border) {
            cp::gradientBox(p, box, 8, from, to, true);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(border, 2));
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
        };
        // The lower layer stays flat and is painted first, so it shows where the turning cover no
        // longer hides it.
        layer(book, mp::kGreen700, mp::kGreen, mp::kGreen800);
        p.save();
        // The cover turns about its left edge, in perspective.
        QTransform turn;
        // Moving the left edge's midpoint to the origin makes that edge the hinge and keeps the
        // perspective even above and below the middle of the book.
        turn.translate(book.left(), book.center().y());
        // A cover value of 1 turns it by 72 degrees and 0.5 by 36, so it stops short of edge-on,
        // which would be 90.
        turn.rotate(-cover * 0.4 * 180, Qt::YAxis);
        turn.translate(-book.left(), -book.center().y());
        // The second argument combines the turn with the painter's current transform; replacing
        // that one would lose the scene's scale.
        p.setTransform(turn, true);
        layer(book, mp::kGreen600, mp::kGreen400, mp::kGreen700);
        material_icon::paint(p, book, tl::coverShowsCheck(cover) ? QStringLiteral("check_circle") : QStringLiteral("menu_book"),
                             kWhite, 50);
        p.restore();
    }

    QString _title;
    QString _subtitle;
    int _points;
    std::vector<tl::Star> _stars;
};

// The yearly goal reached: a bouncing trophy, the message and bursts of sparks.
class GoalReachedOverlay final : public CelebrationFrame {
public:
    GoalReachedOverlay(QWidget* window, int count, QString message, QString countLine, bool reduced)
        : CelebrationFrame(window, tl::durationMs(tl::kGoalReachedMs, reduced), reduced, "celebrationOverlay"),
          _message(std::move(message)), _countLine(QString::number(count) + QLatin1Char(' ') + countLine) {
        if (!reduced) _bursts = tl::drawSparkBursts();
        setAccessibleName(_message + QLatin1Char(' ') + _countLine);
        begin();
    }

protected:
    void tapped(QPointF) override { timeline()->hurryTo(1.0, tl::kHurryMs); }

    void paintOverlay(QPainter& p) override {
        const tl::GoalReachedFrame f = tl::goalReachedAt(progress(), reducedMotion());
        backdrop(p, rect(), tl::kGoalBackdrop * f.fade);
        static const std::array<QColor, 7> palette{mp::kRed,   mp::kOrange, mp::kYellow, mp::kGreen,
                                                   mp::kBlue, mp::kPurple, mp::kPink};
        const double sparks = tl::goalSparks(elapsedMs());
        p.setPen(Qt::NoPen);
        for (const tl::SparkBurst& b : _bursts) {
            const QColor colour = palette[static_cast<size_t>(std::clamp(b.colour, 0, 6))];
            // Twelve sparks to a burst, all in its colour. The index also reads the burst's size
            // table, so this count must not exceed the entries held there.
            for (int j = 0; j < 12; ++j) {
                const tl::Placed at = tl::placeSpark(b, j, sparks, progress(), builtSize());
                if (at.opacity <= 0) continue;
                const QRectF dot(at.at, QSizeF(b.size[j], b.size[j]));
                p.setOpacity(at.opacity);
                cp::shadow(p, dot, b.size[j] / 2, alpha(colour, 0.6), {}, 8, 2);
                p.setBrush(colour);
                p.drawEllipse(dot);
            }
        }
        const QFont messageFont = cp::font(28, 900, 1);
        const QFont countFont = cp::font(20, 600);
        const cp::Block message = cp::block(_message, messageFont, std::max(80.0, QWidget::width() - 32.0 - 64.0), 3);
        const QSizeF pill(message.size.width() + 64, message.size.height() + 32);
        const cp::Block count = cp::block(_countLine, countFont, std::max(80.0, QWidget::width() - 32.0));
        const qreal countH = count.size.height();
        // The bounce is not counted, and the message box below is placed at a fixed 120 + 30 from
        // the top, so only the trophy moves.
        const qreal total = 120 + 30 + pill.height() + 20 + countH;
        const QPointF centre = QRectF(rect()).center();
        const qreal top = centre.y() - total / 2;

        p.setOpacity(std::clamp(f.fade, 0.0, 1.0));
        scaleAbout(p, centre, f.scale);
        const QRectF trophy(centre.x() - 60, top + f.trophyOffset, 120, 120);
        cp::shadow(p, trophy, 60, alpha(mp::kOrange, 0.6), {}, 30, 10);
        cp::gradientBox(p, trophy, 60, fixed_colors::kGold, fixed_colors::kGoldDeep, true);
        material_icon::paint(p, trophy, QStringLiteral("emoji_events"), kWhite, 70);
        const QRectF messageBox(centre.x() - pill.width() / 2, top + 150, pill.width(), pill.height());
        cp::shadow(p, messageBox, 30, alpha(mp::kGreen, 0.5), {0, 8}, 20);
        cp::gradientBox(p, messageBox, 30, mp::kGreen600, mp::kGreen400);
        p.setFont(messageFont);
        p.setPen(kWhite);
        cp::drawBlock(p, messageBox, message);
        p.setFont(countFont);
        cp::drawBlock(p, QRectF(0, messageBox.bottom() + 20, QWidget::width(), countH), count);
    }

private:
    QString _message;
    QString _countLine;
    std::vector<tl::SparkBurst> _bursts;
};

// Without a translator the key itself is shown, so the overlay still has a text.
QString translated(const TranslateFn& translate, const QString& key) { return translate ? translate(key) : key; }

}  // namespace

// Covers every index: 0 to 2 have their own badge, and anything else, negative values included,
// gets the last one. The level and description strings are returned as keys, not translated.
BadgeInfo getBadgeInfo(int index) {
    switch (index) {
        case 0:
            return {QStringLiteral("assets/images/badges/curieux.svg"), QStringLiteral("level_curieux"),
                    QStringLiteral("badge_desc_curieux"), mp::kGreen};
        case 1:
            return {QStringLiteral("assets/images/badges/initie.svg"), QStringLiteral("level_initie"),
                    QStringLiteral("badge_desc_initie"), mp::kBlue};
        case 2:
            return {QStringLiteral("assets/images/badges/bibliophile.svg"), QStringLiteral("level_bibliophile"),
                    QStringLiteral("badge_desc_bibliophile"), mp::kOrange};
        default:
            return {QStringLiteral("assets/images/badges/erudit.svg"), QStringLiteral("level_erudit"),
                    QStringLiteral("badge_desc_erudit"), mp::kAmber};
    }
}

QStringList trackTierNames(const TranslateFn& translate) {
    QStringList names;
    // Order matters: trackLevelLabel picks a name by its position, so the first key is level 1 and
    // the sixth is level 6.
    for (const char* key : {"level_novice", "level_apprenti", "level_bronze", "level_silver", "level_gold", "level_platine"}) {
        names.append(translate ? translate(QLatin1String(key)) : QLatin1String(key));
    }
    return names;
}

QString trackLevelLabel(int level, const QStringList& names) {
    // This check must come first, since first() and last() below need a list that is not empty.
    if (names.isEmpty()) return QString::number(level);
    if (level < 1) return names.first();
    if (level <= names.size()) return names.at(level - 1);
    // Levels past the last name repeat it with a count that starts at 1: with six names, level 6
    // is the bare last name, level 7 adds 1 and level 8 adds 2.
    return names.last() + QLatin1Char(' ') + QString::number(level - names.size());
}

void showAchievementPop(QWidget* context, const QString& name, const TranslateFn& translate, const QString& icon,
                        const QColor& color) {
    QWidget* window = windowOf(context);
    if (!window) return;
    // The pointer is not kept, because the overlay deletes itself when its timeline ends. An empty
    // icon name and an invalid colour are replaced here, so the overlay itself has no fallback for
    // them.
    new AchievementPopOverlay(window, name, translated(translate, QStringLiteral("achievement_unlocked")),
                              icon.isEmpty() ? QStringLiteral("stars") : icon, color.isValid() ? color : mp::kAmber,
                              CelebrationFrame::reducedMotionPreferred());
}

void showGoalReached(QWidget* context, int books, const QString& message, const TranslateFn& translate) {
    QWidget* window = windowOf(context);
    if (!window) return;
    // Only the line beside the count is looked up as a key; the message is shown as the caller
    // wrote it. A count of 12 is joined with a space in front of that line.
    new GoalReachedOverlay(window, books, message, translated(translate, QStringLiteral("goal_books_this_year")),
                           CelebrationFrame::reducedMotionPreferred());
}

void showBadgeUnlock(QWidget* context, const QString& imagePath, const QColor& color, const QString& title,
                     const QString& subtitle) {
    QWidget* window = windowOf(context);
    if (!window) return;
    // The title becomes the large glowing name at the bottom and the subtitle the text in the pill
    // above it; the accessible name therefore begins with the subtitle.
    new BadgeUnlockOverlay(window, imagePath, color, title, subtitle, CelebrationFrame::reducedMotionPreferred());
}

void showLevelUp(QWidget* context, const QString& levelLabel, int level, const QColor& color, const QString& icon,
                 const QString& trackName, const TranslateFn& translate) {
    QWidget* window = windowOf(context);
    if (!window) return;
    // The label and the number are independent: the label is drawn in large type under the ring,
    // the number on the medallion. Callers must pass a matching pair. The caption is put in
    // capitals only when painted, so the accessible name keeps its normal case.
    new LevelUpOverlay(window, translated(translate, QStringLiteral("level_up")), levelLabel, level, color, icon,
                       trackName, CelebrationFrame::reducedMotionPreferred());
}

void showBookComplete(QWidget* context, const QString& title, int experience, const std::optional<QString>& subtitle) {
    QWidget* window = windowOf(context);
    if (!window) return;
    // The default applies only when no subtitle is given; an empty string counts as given and is
    // used as it is.
    new BookCompleteOverlay(window, title, experience, subtitle.value_or(QStringLiteral("📖 Book Complete!")),
                            CelebrationFrame::reducedMotionPreferred());
}

void showPlusOne(QWidget* context, const QString& text) {
    QWidget* window = windowOf(context);
    if (!window) return;
    new PlusOneOverlay(window, text, CelebrationFrame::reducedMotionPreferred());
}

}  // namespace celebrations
