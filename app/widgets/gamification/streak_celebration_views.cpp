/*
 * Greets a reading streak with either a toast or a milestone sheet, both built as child widgets of
 * the window. showIfNeeded gets the decision, records a milestone before showing it, and hands
 * back guarded pointers to what it opened. The moving parts share one pattern: a QVariantAnimation
 * owned by the widget stores its progress in a field, and the next paint or placement reads that
 * field. The toast runs its whole life by itself, from sliding in to deleting itself, while the
 * sheet stays until it is closed.
 */
#include "widgets/gamification/streak_celebration_views.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "platform/preferences_store.h"
#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/gamification_colors.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "utils/log_line.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"

namespace streak_celebration_views {

namespace {

// Blends each channel, alpha included, in a straight line: t = 0 gives a and t = 1 gives b. A red
// of 0.2 in a and 0.6 in b gives 0.4 at t = 0.5. Keep t within 0 to 1, since QColor::fromRgbF
// expects channels in that range.
QColor mixed(const QColor& a, const QColor& b, qreal t) {
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// fromRgba keeps the top byte as alpha, which the QColor constructor for the same number would
// drop. A value written without that byte is therefore fully transparent.
QColor argb(uint32_t value) { return QColor::fromRgba(value); }

// Without a lookup function the key itself is shown, so the widgets can be built with an empty
// translate.
QString translatedKey(const TranslateFn& translate, const QString& key) { return translate ? translate(key) : key; }

QFont pixelFont(int pixels, int weight = QFont::Normal, bool italic = false) {
    QFont f = ThemeData::current().baseFont();
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    return f;
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(font);
    // The colour is written with its alpha, which the toast needs for its 0.9 white subline. Being
    // a style sheet, it takes precedence over a palette colour set on the label.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return l;
}

// The milestone's badge: a gradient disc with its icon, scaled in with an elastic overshoot.
class MilestoneBadge final : public QWidget {
public:
    MilestoneBadge(const StreakMilestone& milestone, QWidget* parent) : QWidget(parent), _milestone(milestone) {
        setObjectName(QStringLiteral("streakMilestoneBadge"));
        // The disc is 120 wide in a square of 180, which leaves 30 on each side for the glow, as a
        // widget cannot paint outside its own rectangle.
        setFixedSize(180, 180);
        auto* grow = new QVariantAnimation(this);
        grow->setDuration(600);
        grow->setStartValue(0.0);
        grow->setEndValue(1.0);
        // This curve passes its end value before it settles, so _scale is above 1 for a moment
        // during the 600 ms.
        QEasingCurve elastic(QEasingCurve::OutElastic);
        elastic.setAmplitude(1.0);
        elastic.setPeriod(0.4);
        grow->setEasingCurve(elastic);
        connect(grow, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _scale = v.toReal();
            update();
        });
        // Runs once and then frees itself, so no pointer to it may be kept for later use.
        grow->start(QAbstractAnimation::DeleteWhenStopped);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With the origin in the middle of the widget, scaling grows the badge from its centre
        // instead of from the top left corner. Everything below is placed around (0, 0).
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(_scale, _scale);
        const QRectF disc(-60, -60, 120, 120);
        QColor glow = argb(_milestone.color);
        glow.setAlphaF(0.5);
        AppDesign::paintShadows(p, disc, 60, {ShadowSpec{glow, QPointF(0, 0), 30, 5}});
        QLinearGradient g(disc.topLeft(), disc.bottomRight());
        g.setColorAt(0, argb(_milestone.gradient[0]));
        g.setColorAt(1, argb(_milestone.gradient[1]));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(disc);
        material_icon::paint(p, disc, QLatin1String(_milestone.icon), Qt::white, 60);
    }

private:
    // Held by reference and read on every paint: the milestone given to the constructor has to
    // outlive the badge.
    const StreakMilestone& _milestone;
    qreal _scale = 0;
};

// The sheet's card: 20 confetti particles behind the content, repeating every three seconds.
class MilestoneCard final : public QWidget {
public:
    MilestoneCard(const StreakMilestone& milestone, QWidget* parent) : QWidget(parent), _milestone(milestone) {
        setObjectName(QStringLiteral("streakMilestoneSheet"));
        auto* confetti = new QVariantAnimation(this);
        confetti->setDuration(3000);
        confetti->setStartValue(0.0);
        confetti->setEndValue(1.0);
        // Loops without end; as a child of the card, the animation stops when the card is
        // destroyed.
        confetti->setLoopCount(-1);
        connect(confetti, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _t = v.toReal();
            update();
        });
        confetti->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The outer 16 pixels stay unpainted. The layout margins in showMilestoneCelebration add
        // the same 16, so a change here needs one there.
        const QRectF card = QRectF(rect()).adjusted(16, 16, -16, -16);
        QPainterPath path;
        path.addRoundedRect(card, 24, 24);
        const ThemeData& look = ThemeData::current();
        p.fillPath(path, look.card.color.isValid() ? look.card.color : look.colors.surface);
        // Keeps the confetti inside the rounded corners, since particles start up to 50 above the
        // card and sway past its sides.
        p.setClipPath(path);
        p.translate(card.topLeft());
        for (int i = 0; i < 20; ++i) {
            // Worked out anew on each paint. This gives steady movement only because confettiPath
            // returns the same numbers for the same index.
            const ConfettiPath c = confettiPath(i);
            // Sways up to 30 to either side, with i shifting the phase so that the particles do
            // not move in step. Particle 0 at _t = 0.25 is at startX + 30. One loop is one full
            // sine wave, so the sideways position is the same at its start and end.
            const qreal left = c.startX + 30 * std::sin(2 * std::numbers::pi * _t + i);
            // Falls evenly: from startY 0 to endY 450, the particle is at 225 when _t is 0.5.
            const qreal top = c.startY + (c.endY - c.startY) * _t;
            p.save();
            // Fades out completely by the end of the loop, which hides the jump back to the top.
            p.setOpacity(std::clamp(1.0 - _t, 0.0, 1.0));
            // Moves the origin to the middle of the 8 by 8 square, so that the rotation turns the
            // particle around its own centre.
            p.translate(left + 4, top + 4);
            // The spin is in radians and QPainter wants degrees: a spin of 2 pi at _t = 0.5 is a
            // turn of 180 degrees.
            p.rotate(c.spin * _t * 180.0 / std::numbers::pi);
            p.setPen(Qt::NoPen);
            p.setBrush(argb(i % 2 == 0 ? _milestone.gradient[0] : _milestone.gradient[1]));
            p.drawRoundedRect(QRectF(-4, -4, 8, 8), 2, 2);
            p.restore();
        }
    }

private:
    // Read on every paint, so here too the milestone has to outlive the widget.
    const StreakMilestone& _milestone;
    qreal _t = 0;
};

// Builds the line at the foot of the sheet. With a next milestone at 7 days and a streak of 5 it
// shows the number 2 between two translated texts; when nextMilestone returns null it shows the
// text for the highest streak instead. The stretches on both sides keep either form centred.
QWidget* nextMilestoneHint(int streak, const QColor& ink, const TranslateFn& translate, QWidget* parent) {
    auto* hint = new QWidget(parent);
    hint->setObjectName(QStringLiteral("streakNextMilestone"));
    auto* row = new QHBoxLayout(hint);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    const StreakMilestone* next = streak_celebration::nextMilestone(streak);
    if (next) {
        auto* icon = new QLabel(hint);
        icon->setObjectName(QStringLiteral("streakNextIcon:") + QLatin1String(next->icon));
        icon->setPixmap(material_icon::pixmap(QLatin1String(next->icon), argb(next->color), 16, hint->devicePixelRatioF()));
        row->addWidget(icon);
        QLabel* text = plainLabel(translatedKey(translate, QStringLiteral("next_reward_in")) + QLatin1Char(' ') +
                                      QString::number(next->days - streak) + QLatin1Char(' ') +
                                      translatedKey(translate, QStringLiteral("days")),
                                  pixelFont(13), ink, hint);
        text->setObjectName(QStringLiteral("streakNextText"));
        // plainLabel turns wrapping on; beside two stretches, a wrapping label could be squeezed
        // into several lines.
        text->setWordWrap(false);
        row->addWidget(text);
    } else {
        QLabel* text = plainLabel(translatedKey(translate, QStringLiteral("max_streak_reached")), pixelFont(13, QFont::Normal, true), ink, hint);
        text->setObjectName(QStringLiteral("streakNextText"));
        text->setAlignment(Qt::AlignHCenter);
        row->addWidget(text);
    }
    row->addStretch(1);
    return hint;
}

}  // namespace

// Draws four numbers in a fixed order: startX from 0 to 300, startY from -50 to 50, endY from 400
// to 500 and spin from 0 to 4 pi, or two full turns. Adding or swapping a draw changes the numbers
// that come after it for every particle.
ConfettiPath confettiPath(int index) {
    std::mt19937 generator(static_cast<std::mt19937::result_type>(index));
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ConfettiPath path{};
    path.startX = unit(generator) * 300;
    path.startY = -50 + unit(generator) * 100;
    path.endY = 400 + unit(generator) * 100;
    path.spin = unit(generator) * 4 * std::numbers::pi;
    return path;
}

QWidget* showDailyStreak(QWidget* context, int streak, const TranslateFn& translate) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return nullptr;
    // The toast shows itself in its constructor and deletes itself after leaving. A caller that
    // keeps the pointer needs a QPointer, as showIfNeeded does.
    return new DailyStreakToast(window, streak, translate);
}

// Puts the card together from top to bottom and opens it in a sheet. Returns null without a
// context or when the sheet does not open. The badge and the card keep references to the
// milestone, so it has to live as long as the sheet.
ModalBottomSheet* showMilestoneCelebration(QWidget* context, int streak, const StreakMilestone& milestone,
                                           const TranslateFn& translate) {
    QWidget* window = context ? context->window() : nullptr;
    if (!window) return nullptr;
    auto* card = new MilestoneCard(milestone, nullptr);
    auto* column = new QVBoxLayout(card);
    // 16 for the unpainted edge around the card and 32 as padding inside it.
    column->setContentsMargins(16 + 32, 16 + 32, 16 + 32, 16 + 32);
    column->setSpacing(0);
    column->addWidget(new MilestoneBadge(milestone, card), 0, Qt::AlignHCenter);
    // The 30 is the square's empty edge, (180 - 120) / 2, so the 24 counts from the disc and not
    // from the square.
    column->addSpacing(24 - 30);  // the badge's square leaves room for its glow
    const ThemeData& look = ThemeData::current();
    const QColor cardColor = look.card.color.isValid() ? look.card.color : look.colors.surface;
    QLabel* title = plainLabel(translatedKey(translate, QLatin1String(milestone.titleKey)), pixelFont(28, QFont::Bold),
                               accessible_colors::readableOn(cardColor, argb(milestone.color), 3.0), card);
    title->setObjectName(QStringLiteral("streakMilestoneTitle"));
    title->setAlignment(Qt::AlignHCenter);
    column->addWidget(title);
    column->addSpacing(8);
    auto* daysRow = new QHBoxLayout;
    daysRow->setSpacing(8);
    daysRow->addStretch(1);
    daysRow->addWidget(new StreakFlame(32, card));
    QLabel* days = plainLabel(QString::number(streak) + QLatin1Char(' ') + translatedKey(translate, QStringLiteral("days")),
                              pixelFont(24, QFont::DemiBold), look.colors.onSurface, card);
    days->setObjectName(QStringLiteral("streakMilestoneDays"));
    days->setWordWrap(false);
    daysRow->addWidget(days);
    daysRow->addStretch(1);
    column->addLayout(daysRow);
    column->addSpacing(16);
    QLabel* description = plainLabel(translatedKey(translate, QLatin1String(milestone.descriptionKey)), pixelFont(15),
                                     accessible_colors::readableOn(cardColor, material_palette::kGrey600), card);
    description->setAlignment(Qt::AlignHCenter);
    column->addWidget(description);
    column->addSpacing(32);
    auto* next = new QPushButton(translatedKey(translate, QStringLiteral("continue")), card);
    next->setObjectName(QStringLiteral("streakMilestoneContinue"));
    next->setCursor(Qt::PointingHandCursor);
    next->setFont(pixelFont(16, QFont::Bold));
    const QColor fill = argb(milestone.color);
    // The numbered places are filled by number and not by position: %1 is the fill, %2 the focus
    // border and %3 the text colour, although %3 stands earlier in the string.
    next->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %3; border: none; border-radius: 12px; "
                                       "padding: 16px 0px; } QPushButton:focus { border: 2px solid %2; }")
                            .arg(fill.name(), look.colors.onSurface.name(), accessible_colors::foregroundOn(fill).name()));
    column->addWidget(next);
    column->addSpacing(16);
    column->addWidget(nextMilestoneHint(streak, accessible_colors::readableOn(cardColor, gamification_colors::kGrey500),
                                        translate, card));
    ModalBottomSheet* sheet = ModalBottomSheet::open(window, card, Qt::transparent, 0);
    if (!sheet) return nullptr;
    // The sheet is the connection's context, so the lambda cannot run once the sheet is gone.
    QObject::connect(next, &QPushButton::clicked, sheet, [sheet] { sheet->close(); });
    // Lets the keyboard press the button straight away.
    next->setFocus();
    return sheet;
}

Shown showIfNeeded(QWidget* context, int streak, const TranslateFn& translate) {
    const QPointer<QWidget> guard(context);
    streak_celebration::Decision decision;
    try {
        decision = streak_celebration::decide(PreferencesStore::instance(), streak, streak_celebration::today());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Streak celebration failed: ") + QString::fromUtf8(e.what()));
        return {};
    }
    // The decision has already been made here, so a context that is gone or hidden gets no
    // greeting, and nothing is recorded by the code below.
    if (!guard || !guard->isVisible()) return {};
    Shown shown;
    if (decision.kind == streak_celebration::Decision::Kind::Sheet) {
        try {
            // Recorded before the sheet opens: if the store fails, the function returns and no
            // sheet appears. Showing it first would leave a sheet on screen whose milestone was
            // never stored.
            streak_celebration::recordMilestone(PreferencesStore::instance(), *decision.milestone);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("Streak celebration failed: ") + QString::fromUtf8(e.what()));
            return {};
        }
        shown.sheet = showMilestoneCelebration(guard, streak, *decision.milestone, translate);
    } else if (decision.kind == streak_celebration::Decision::Kind::Toast) {
        shown.toast = showDailyStreak(guard, streak, translate);
    }
    return shown;
}

}  // namespace streak_celebration_views

// --- Flame ----------------------------------------------------------------------------------

StreakFlame::StreakFlame(int size, QWidget* parent) : QWidget(parent), _size(size) {
    setObjectName(QStringLiteral("streakFlame"));
    setFixedSize(size, size);
    // Lets a click on the flame through to the widget below, which in the toast means dismissing
    // it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* breathe = new QVariantAnimation(this);
    breathe->setDuration(800);
    breathe->setStartValue(0.0);
    breathe->setEndValue(1.0);
    connect(breathe, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _t = v.toReal();
        update();
    });
    // Back and forth for as long as the flame is shown.
    connect(breathe, &QVariantAnimation::finished, this, [breathe] {
        // Turned round at each end instead of looped, so _t runs 0 to 1 and back to 0 without a
        // jump. One full breath takes 2 * 800 = 1600 ms.
        breathe->setDirection(breathe->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                  : QAbstractAnimation::Forward);
        breathe->start();
    });
    breathe->start();
}

// Draws the flame as a white shape into an image of its own, then colours that shape with a
// gradient. The detour is needed because the colouring step works on the alpha already present,
// and on the widget itself that would include the background.
void StreakFlame::paintEvent(QPaintEvent*) {
    const qreal dpr = devicePixelRatioF();
    // Rounded up so that the image covers the whole icon: a size of 32 at a ratio of 1.3 needs
    // 41.6, so 42 pixels.
    const int pixels = int(std::ceil(_size * dpr));
    QImage art(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    art.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, and leftover alpha would be coloured as part of the
    // flame.
    art.fill(Qt::transparent);
    {
        // The inner block ends this painter before the image is drawn below.
        QPainter a(&art);
        a.setRenderHint(QPainter::Antialiasing);
        const qreal scale = 1 + 0.1 * _t;
        // Scales around the icon's centre: move it to the origin, scale, move back. The scale goes
        // from 1 to 1.1 as _t goes from 0 to 1.
        a.translate(_size / 2.0, _size / 2.0);
        a.scale(scale, scale);
        a.translate(-_size / 2.0, -_size / 2.0);
        material_icon::paint(a, QRectF(0, 0, _size, _size), QStringLiteral("local_fire_department"), Qt::white, _size);
        // The gradient has to cover the plain square, not the scaled one.
        a.resetTransform();
        // SourceIn keeps the new colour only where the image already has alpha, so the white icon
        // serves as a mask.
        a.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QLinearGradient g(0, 0, 0, _size);
        g.setColorAt(0, streak_celebration_views::mixed(gamification_colors::kFlameGold, gamification_colors::kFlameAmber, _t));
        g.setColorAt(1, streak_celebration_views::mixed(gamification_colors::kFlameRed, gamification_colors::kFlameDeepRed, _t));
        a.fillRect(QRectF(0, 0, _size, _size), g);
    }
    QPainter p(this);
    p.drawImage(QRectF(0, 0, _size, _size), art);
}

// --- Toast ----------------------------------------------------------------------------------

namespace {

// Room around the toast's box for its shadow.
constexpr int kToastShadowSide = 12;
constexpr int kToastShadowTop = 8;
constexpr int kToastShadowBottom = 20;

}  // namespace

// Builds the contents, places the toast above its resting position and starts the slide. The
// window must not be null, as it becomes the parent and is watched for resizes.
DailyStreakToast::DailyStreakToast(QWidget* window, int streak, const TranslateFn& translate) : QWidget(window) {
    setObjectName(QStringLiteral("dailyStreakToast"));
    _headline = QString::number(streak) + QLatin1Char(' ') + streak_celebration_views::translatedKey(translate, QStringLiteral("days_streak"));
    _subline = streak_celebration_views::translatedKey(translate, QStringLiteral("keep_it_up"));
    setAccessibleName(_headline);
    setAccessibleDescription(_subline);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    // The padding inside the box is 20 and 16; the shadow's room is added because the layout
    // covers the whole widget, not just the painted box.
    row->setContentsMargins(20 + kToastShadowSide, 16 + kToastShadowTop, 20 + kToastShadowSide, 16 + kToastShadowBottom);
    row->setSpacing(16);
    _flame = new StreakFlame(40, this);
    row->addWidget(_flame);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* head = streak_celebration_views::plainLabel(_headline, streak_celebration_views::pixelFont(18, QFont::Bold), Qt::white, this);
    head->setObjectName(QStringLiteral("dailyStreakHeadline"));
    // The labels pass the mouse on, so a press on them arrives in mousePressEvent like one on the
    // bare box.
    head->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(head);
    QColor soft(Qt::white);
    soft.setAlphaF(0.9);
    QLabel* sub = streak_celebration_views::plainLabel(_subline, streak_celebration_views::pixelFont(13), soft, this);
    sub->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    auto* close = new QLabel(this);
    QColor faint(Qt::white);
    faint.setAlphaF(0.7);
    close->setPixmap(material_icon::pixmap(QStringLiteral("close"), faint, 20, devicePixelRatioF()));
    close->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(close);

    auto* effect = new QGraphicsOpacityEffect(this);
    // Starts invisible, so nothing shows before the first animation step.
    effect->setOpacity(0);
    setGraphicsEffect(effect);
    _motion = new QVariantAnimation(this);
    _motion->setDuration(400);
    _motion->setStartValue(0.0);
    _motion->setEndValue(1.0);
    connect(_motion, &QVariantAnimation::valueChanged, this, [this, effect](const QVariant& v) {
        _t = v.toReal();
        // The fade begins slowly: halfway through, at _t = 0.5, the opacity is 0.25. Position and
        // opacity follow the same _t, so they also run back together.
        effect->setOpacity(QEasingCurve(QEasingCurve::InQuad).valueForProgress(_t));
        place();
    });
    connect(_motion, &QVariantAnimation::finished, this, [this] {
        // finished also comes at the end of sliding in, when _leaving is still false and the toast
        // has to stay.
        if (_leaving) deleteLater();
    });
    // The toast is not in the window's layout, so it has to follow the window's size itself.
    window->installEventFilter(this);
    // Placed once before it is shown, with _t at 0, so that it does not first appear at a default
    // position.
    place();
    show();
    raise();
    _motion->start();
    const QPointer<DailyStreakToast> self(this);
    // Counted from construction, so the stay includes the 400 ms of sliding in. After an earlier
    // click, the call finds _leaving set and does nothing.
    QTimer::singleShot(streak_celebration_views::kToastStayMs, this, [self] {
        if (self) self->dismiss();
    });
}

// Only the first call has an effect, whether it comes from the timer, a click or other code.
// _leaving has to be set before the backward run ends, because the finished handler deletes the
// toast only then.
void DailyStreakToast::dismiss() {
    if (_leaving) return;
    _leaving = true;
    _motion->stop();
    _motion->setDirection(QAbstractAnimation::Backward);
    _motion->setCurrentTime(int(std::lround(_t * 400)));
    _motion->start();
}

// Works out the geometry from the window's width and _t. In a window 400 wide, the widget is 368 +
// 24 = 392 wide and starts at x = 4, so the painted box runs from 16 to 384. The top goes from 16
// - 8 - 100 = -92 at _t = 0 to 8 at _t = 1, where the box itself begins at 16.
void DailyStreakToast::place() {
    QWidget* window = parentWidget();
    if (!window) return;
    const int width = std::max(0, window->width() - 32) + 2 * kToastShadowSide;
    const int height = layout() ? layout()->heightForWidth(width) : 72;
    // OutBack passes 1 before it settles, so the toast dips slightly below its resting place.
    const qreal slide = -100 + 100 * QEasingCurve(QEasingCurve::OutBack).valueForProgress(_t);
    setGeometry(16 - kToastShadowSide, 16 - kToastShadowTop + int(std::lround(slide)), width, height);
}

bool DailyStreakToast::eventFilter(QObject* watched, QEvent* event) {
    // Only looks on: the event still reaches the window, as the base class does not filter it out.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void DailyStreakToast::mousePressEvent(QMouseEvent* event) {
    // Accepted, so the press does not go on to the window behind the toast.
    event->accept();
    dismiss();
}

void DailyStreakToast::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Takes off the same shadow room that the constructor added to the margins, so the contents
    // sit inside the painted box.
    const QRectF box = QRectF(rect()).adjusted(kToastShadowSide, kToastShadowTop, -kToastShadowSide, -kToastShadowBottom);
    QColor glow = gamification_colors::kToastFrom;
    glow.setAlphaF(0.4);
    AppDesign::paintShadows(p, box, 16, {ShadowSpec{glow, QPointF(0, 4), 16, 0}});
    // Deep enough for its white text.
    const GradientSpec spec = AppDesign::deepenedFor(
        GradientSpec{QPointF(0, 0), QPointF(1, 1), {gamification_colors::kToastFrom, gamification_colors::kToastTo}, {}},
        QColor(Qt::white), 4.5);
    const QLinearGradient g = spec.toGradient(box);
    QPainterPath path;
    path.addRoundedRect(box, 16, 16);
    p.fillPath(path, g);
}
