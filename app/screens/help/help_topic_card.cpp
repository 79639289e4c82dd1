/*
 * Builds and paints one collapsible card whose header always shows and whose body shows only while
 * it is expanded. Mouse and key input only emits toggled(); the expanded state changes solely in
 * setExpanded(), so whoever receives the signal decides whether the card opens. setExpanded()
 * drives three animations, which feed the arrow's angle, the body's opacity effect and the blend
 * factor that paintEvent() uses for border and shadow. Each running value is kept, so a reversal
 * in mid-run continues from what is on screen.
 */
#include "screens/help/help_topic_card.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTransform>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "theme/app_design.h"
#include "theme/fixed_colors.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

constexpr int kTopicCardRadius = 16;
// Strip left free on each side between the widget's edge and the painted box, because a widget
// cannot paint its shadow outside its own rectangle. The layout margins and paintEvent() both
// count on it.
constexpr int kShadowRoom = 4;

}  // namespace

// The translator is used only here and the dark flag is fixed here, so a change of language or
// brightness needs a new card. After the move, the topic must be read from _topic.
HelpTopicCard::HelpTopicCard(HelpTopic topic, const TranslateFn& translate, bool dark, QWidget* parent)
    : QWidget(parent), _topic(std::move(topic)), _dark(dark) {
    setObjectName(QStringLiteral("helpTopicCard_") + _topic.id);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const QString title = translate(_topic.titleKey);
    setAccessibleName(title);
    const QColor text = dark ? fixed_colors::kSlate100 : fixed_colors::kSlate800;
    const QColor accent = _topic.gradient.first;

    auto* layout = new QVBoxLayout(this);
    // Content starts 4 + 14 = 18 pixels from the widget's left edge, which is 14 inside the
    // painted box.
    layout->setContentsMargins(kShadowRoom + 14, kShadowRoom + 12, kShadowRoom + 14, kShadowRoom + 12);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(material_icon::pixmap(_topic.icon, Qt::white, 22, devicePixelRatioF()));
    icon->setStyleSheet(style_sheets::roundedFill(accent.name(), 10));
    header->addWidget(icon);
    QLabel* label = text_labels::wrapped(title, this, {.scale = 1.05, .weight = QFont::DemiBold});
    label->setObjectName(QStringLiteral("helpTopicTitle"));
    label->setStyleSheet(style_sheets::ink(text.name()));
    header->addWidget(label, 1);
    _arrow = new QLabel(this);
    _arrow->setFixedSize(28, 28);
    _arrow->setAlignment(Qt::AlignCenter);
    header->addWidget(_arrow);
    layout->addLayout(header);

    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("helpTopicBody"));
    auto* bodyLayout = new QVBoxLayout(_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(6);
    QLabel* description = text_labels::wrapped(translate(_topic.descriptionKey), _body);
    description->setObjectName(QStringLiteral("helpTopicDescription"));
    // HexArgb keeps the tint's alpha in the style sheet; a plain name() would drop it and give a
    // solid accent background.
    description->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 10px; padding: 12px; }")
                                   .arg((dark ? QColor(0xE2E8F0) : QColor(0x334155)).name(),
                                        withAlpha(accent, dark ? 0.18 : 0.07).name(QColor::HexArgb)));
    bodyLayout->addWidget(description);
    // Both the label and the route are needed for a button; otherwise _cta stays null and
    // ctaButton() returns null.
    if (_topic.ctaLabelKey && _topic.ctaRoute) {
        // The accent is lightened on dark cards so that the label stays readable.
        const QColor ink = dark ? accent.lighter(150) : accent.darker(115);
        _cta = new QPushButton(translate(*_topic.ctaLabelKey), _body);
        _cta->setObjectName(QStringLiteral("helpTopicCta"));
        _cta->setProperty("variant", QStringLiteral("text"));
        // Reversing the button's own direction puts the arrow icon after the label.
        _cta->setLayoutDirection(Qt::RightToLeft);
        _cta->setIcon(material_icon::icon(QStringLiteral("arrow_forward"), ink, 18));
        _cta->setCursor(Qt::PointingHandCursor);
        _cta->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-weight: 600; }"
                                           "QPushButton:focus { border: 2px solid %1; }")
                                .arg(ink.name()));
        const QString route = *_topic.ctaRoute;
        connect(_cta, &QPushButton::clicked, this, [this, route] { emit ctaActivated(route); });
        // AlignAbsolute keeps the button on the right in a right-to-left interface too, where
        // AlignRight alone would be mirrored.
        bodyLayout->addWidget(_cta, 0, Qt::AlignRight | Qt::AlignAbsolute);
    }
    // Matches the initial _expanded = false, for which setExpanded(false) returns without doing
    // anything.
    _body->hide();
    layout->addWidget(_body);

    _arrowAnimation = new QVariantAnimation(this);
    _arrowAnimation->setDuration(150);
    connect(_arrowAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _arrowTurn = v.toReal();
        paintArrow();
    });
    _fadeAnimation = new QVariantAnimation(this);
    _fadeAnimation->setDuration(300);
    connect(_fadeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (_fade) _fade->setOpacity(v.toReal());
    });
    // The fade lives only while it runs: at rest the body paints without an effect.
    connect(_fadeAnimation, &QVariantAnimation::finished, this, [this] {
        // Replacing the effect deletes it, so _fade must be cleared with it. The body is hidden
        // only now, after fading out. A stop() in mid-run does not emit finished, so an
        // interrupted fade keeps its effect for the next one to take over.
        _body->setGraphicsEffect(nullptr);
        _fade = nullptr;
        if (!_expanded) _body->hide();
    });
    _decorationAnimation = new QVariantAnimation(this);
    _decorationAnimation->setDuration(300);
    connect(_decorationAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _decoration = v.toReal();
        update();
    });
    paintArrow();
}

void HelpTopicCard::setExpanded(bool expanded, bool animate) {
    // A repeated request also leaves an animation already heading for that state undisturbed.
    if (expanded == _expanded) return;
    _expanded = expanded;
    _arrowAnimation->stop();
    _fadeAnimation->stop();
    if (animate) {
        _arrowAnimation->setStartValue(_arrowTurn);
        _arrowAnimation->setEndValue(expanded ? 1.0 : 0.0);
        _arrowAnimation->start();
        // An effect still present means a fade was interrupted: collapsing at opacity 0.4 runs
        // from 0.4 to 0. With no effect the body is at rest, so the fade starts at 0 when
        // expanding and at 1 when collapsing.
        const qreal from = _fade ? _fade->opacity() : (expanded ? 0.0 : 1.0);
        if (!_fade) {
            _fade = new QGraphicsOpacityEffect(_body);
            _body->setGraphicsEffect(_fade);
        }
        // Set before show(), since a new opacity effect does not start at 0 and the body would
        // flash up on expanding.
        _fade->setOpacity(from);
        if (expanded) _body->show();
        _fadeAnimation->setStartValue(from);
        _fadeAnimation->setEndValue(expanded ? 1.0 : 0.0);
        _fadeAnimation->start();
        _decorationAnimation->stop();
        _decorationAnimation->setStartValue(_decoration);
        _decorationAnimation->setEndValue(expanded ? 1.0 : 0.0);
        _decorationAnimation->start();
    } else {
        // With no animation running, no handler brings the card to its end state, so angle,
        // effect, visibility and blend factor are all set directly.
        _arrowTurn = expanded ? 1.0 : 0.0;
        paintArrow();
        _body->setGraphicsEffect(nullptr);
        _fade = nullptr;
        _body->setVisible(expanded);
        _decorationAnimation->stop();
        _decoration = expanded ? 1.0 : 0.0;
    }
    update();
}

void HelpTopicCard::paintArrow() {
    const QColor color = _dark ? QColor(0xCBD5E1) : QColor(0x64748B);
    const qreal dpr = devicePixelRatioF();
    QPixmap arrow = material_icon::pixmap(QStringLiteral("expand_more"), color, 24, dpr);
    QTransform turn;
    // A turn of 0.5 gives 90 degrees. In between, the rotated picture's bounds grow, and the
    // label's centred alignment keeps the glyph's middle in place.
    turn.rotate(180.0 * _arrowTurn);
    QPixmap turned = arrow.transformed(turn, Qt::SmoothTransformation);
    // At a ratio of 2, a picture 48 pixels wide then takes 24 logical units in the label.
    turned.setDevicePixelRatio(dpr);
    _arrow->setPixmap(turned);
}

void HelpTopicCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom);
    const qreal t = _decoration;
    // The shadow is not blended like the border; it switches once, past the halfway point.
    AppDesign::paintShadows(painter, box, kTopicCardRadius, t > 0.5 ? AppDesign::cardShadow() : AppDesign::subtleShadow());
    const ThemeData theme = ThemeData::current();
    const QColor fill = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
    const QColor collapsed = withAlpha(QColor(0x94A3B8), _dark ? 0.35 : 0.25);
    const QColor expanded = withAlpha(_topic.gradient.first, 0.5);
    // Each channel is mixed linearly. On a light card the alpha goes from 0.25 to 0.5, so at t =
    // 0.5 it is 0.375, while the width is 1.5.
    QColor border = QColor::fromRgbF(collapsed.redF() + (expanded.redF() - collapsed.redF()) * t,
                                     collapsed.greenF() + (expanded.greenF() - collapsed.greenF()) * t,
                                     collapsed.blueF() + (expanded.blueF() - collapsed.blueF()) * t,
                                     collapsed.alphaF() + (expanded.alphaF() - collapsed.alphaF()) * t);
    qreal width = 1.0 + t;
    // The keyboard focus shows as the accent border at full strength.
    if (hasFocus()) {
        border = _topic.gradient.first;
        width = 2.5;
    }
    painter.setPen(QPen(border, width));
    painter.setBrush(fill);
    // A pen is centred on its path, so insetting by half the width keeps the whole stroke inside
    // the box.
    painter.drawRoundedRect(box.adjusted(width / 2, width / 2, -width / 2, -width / 2), kTopicCardRadius, kTopicCardRadius);
}

void HelpTopicCard::mouseReleaseEvent(QMouseEvent* event) {
    // Dragging off the card before releasing cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit toggled();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HelpTopicCard::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key and Key_Enter the one on the keypad.
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit toggled();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HelpTopicCard::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // paintEvent() chooses the border by hasFocus(), so a change of focus needs a repaint.
    update();
}

void HelpTopicCard::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
