/*
 * Paints a rounded, tinted card and builds the small widgets that go on it: an icon badge, a close
 * button and a text button. The card reads the current theme at each paint, while the builders
 * read it once and fix its colours into pixmaps and style sheets, so after a theme change those
 * widgets have to be built again. The buttons hold their callbacks and run them on a click.
 */
#include "widgets/messages/flash_card_parts.h"

#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include "state/theme_provider.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

constexpr qreal kFlashCardRadius = 14;

QColor cardTint(const ThemeData& theme) {
    const QColor& primary = theme.colors.primary;
    const QColor base = theme.colors.surface;
    // A faint wash of the primary colour, stronger on a dark surface.
    const qreal mix = theme.colors.dark ? 0.16 : 0.07;
    // Each channel moves from the surface towards the primary by `mix`: on a light theme 1.0 with
    // a primary of 0.2 becomes 0.944.
    return QColor::fromRgbF(base.redF() + (primary.redF() - base.redF()) * mix,
                            base.greenF() + (primary.greenF() - base.greenF()) * mix,
                            base.blueF() + (primary.blueF() - base.blueF()) * mix);
}

}  // namespace

// Automatic background filling is off so that the corners outside the rounded shape stay unpainted
// by the card.
FlashCard::FlashCard(QWidget* parent, qreal bgAlpha) : QFrame(parent), _bgAlpha(bgAlpha) {
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(false);
}

void FlashCard::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the border inside the widget, with an extra pixel below because the shadow
    // is drawn 1.5 px lower.
    QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -2.5);
    // A see-through card gets no shadow, as it would show through the fill.
    if (_bgAlpha >= 1.0) {
        QColor shadow(0, 0, 0, theme.colors.dark ? 60 : 22);
        QPainterPath shadowPath;
        shadowPath.addRoundedRect(box.translated(0, 1.5), kFlashCardRadius, kFlashCardRadius);
        painter.fillPath(shadowPath, shadow);
    }
    QColor fill = cardTint(theme);
    // The border's opacity is set separately, so even at 0 the outline remains.
    fill.setAlphaF(std::clamp(_bgAlpha, 0.0, 1.0));
    QColor border = theme.colors.primary;
    border.setAlphaF(theme.colors.dark ? 0.35 : 0.22);
    QPainterPath path;
    path.addRoundedRect(box, kFlashCardRadius, kFlashCardRadius);
    painter.fillPath(path, fill);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
}

namespace flash_parts {

QString text(const ThemeProvider& settings, const QString& key, const TranslationParams& params) {
    return TranslationService::translate(settings.locale(), key, params);
}

QLabel* iconBadge(const QString& icon, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* badge = new QLabel(parent);
    badge->setObjectName(QStringLiteral("flashIconBadge"));
    // A pixmap does not carry the icon's name, so the property keeps it readable on the label.
    badge->setProperty("icon", icon);
    badge->setFixedSize(36, 36);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(material_icon::pixmap(icon, theme.colors.primary, 20, badge->devicePixelRatioF()));
    QColor wash = theme.colors.primary;
    wash.setAlphaF(0.12);
    // HexArgb keeps the 12 % opacity, which the default colour name would drop.
    badge->setStyleSheet(QStringLiteral("QLabel#flashIconBadge { background: %1; border-radius: 10px; }")
                             .arg(wash.name(QColor::HexArgb)));
    return badge;
}

QToolButton* closeButton(const ThemeProvider& settings, std::function<void()> onPressed, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("flashCloseButton"));
    button->setAutoRaise(true);
    button->setIcon(material_icon::icon(QStringLiteral("close"), theme.colors.onSurfaceVariant, 18));
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(28, 28);
    button->setCursor(Qt::PointingHandCursor);
    const QString tooltip = text(settings, QStringLiteral("flash_dismiss_tooltip"));
    button->setToolTip(tooltip);
    // The button shows only an icon, so assistive tools need the text as its name.
    button->setAccessibleName(tooltip);
    // The button is also the connection's context, so the callback lives as long as the button. It
    // must not be empty, since calling an empty std::function throws.
    QObject::connect(button, &QToolButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    return button;
}

QPushButton* textButton(const QString& label, std::function<void()> onPressed, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* button = new QPushButton(label, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                         " padding: 4px 8px; font-weight: 600; }")
                              .arg(theme.colors.primary.name()));
    QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] { onPressed(); });
    return button;
}

// Only marks the card: no accessibility event is sent here, and an earlier accessible description
// is replaced.
void markLive(QWidget* card) {
    card->setProperty("liveRegion", true);
    card->setAccessibleDescription(QStringLiteral("live"));
}

}  // namespace flash_parts
