/*
 * Builds a vertically centred column of icon circle, title, message and optional button, once, in
 * the constructor. Theme colours and fonts are read at that moment and written into the child
 * widgets. The accent is settled first because the circle copies it when created, and a click on
 * the button runs the caller's callback directly.
 */
#include "widgets/messages/premium_empty_state.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace {

// The icon at 64 in a circle of the accent at opacity 0.1, padded by 24.
class IconCircle final : public QWidget {
public:
    IconCircle(const QString& icon, const QColor& accent, QWidget* parent) : QWidget(parent), _icon(icon), _accent(accent) {
        // The fixed side is 112: the 64 icon plus 24 of padding on both sides.
        setFixedSize(64 + 48, 64 + 48);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(_accent, 0.1));
        p.drawEllipse(rect());
        // Starting at 24, the icon ends at 88 and leaves 24 up to the edge at 112. It is painted
        // after the ellipse so that the tint lies behind it.
        material_icon::paint(p, QRectF(24, 24, 64, 64), _icon, _accent, 64);
    }

private:
    QString _icon;
    QColor _accent;
};

}  // namespace

PremiumEmptyState::PremiumEmptyState(Options options, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("premiumEmptyState"));
    const ThemeData& theme = ThemeData::current();
    _accent = options.color.value_or(theme.colors.primary);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(0);
    // This stretch and the equal one at the end share the spare height, which keeps the content in
    // the middle.
    outer->addStretch(1);
    auto* circle = new IconCircle(options.icon, _accent, this);
    outer->addWidget(circle, 0, Qt::AlignHCenter);
    outer->addSpacing(24);

    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("emptyStateTitle"));
    // Plain text is set before the content, so markup characters in a caller's string appear
    // literally instead of being detected as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setText(options.title);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    QFont titleFont = theme.text.headlineSmall.font(resolvedFontFamily(theme.fontFamily));
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    title->setStyleSheet(style_sheets::ink(theme.colors.onSurface.name()));
    outer->addWidget(title);
    outer->addSpacing(12);

    auto* message = new QLabel(this);
    message->setObjectName(QStringLiteral("emptyStateMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setText(options.message);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    QFont messageFont(resolvedFontFamily(theme.fontFamily));
    messageFont.setPixelSize(16);
    message->setFont(messageFont);
    message->setStyleSheet(style_sheets::ink(withAlpha(theme.colors.onSurface, 0.6)));
    outer->addWidget(message);

    // A label without a callback, or the reverse, adds neither the button nor its 32 of spacing,
    // and `_button` stays null.
    if (options.actionLabel && options.onAction) {
        outer->addSpacing(32);
        _button = new QPushButton(*options.actionLabel, this);
        _button->setObjectName(QStringLiteral("emptyStateAction"));
        _button->setCursor(Qt::PointingHandCursor);
        _button->setIcon(material_icon::icon(QStringLiteral("add"), theme.colors.onPrimary, 20));
        _button->setIconSize(QSize(20, 20));
        // The button takes the theme's primary colour even when the caller passed another accent,
        // which keeps it matched with the onPrimary text and icon.
        _button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px; "
                                              "padding: 16px 32px; font-size: 16px; font-weight: 700; }")
                                   .arg(theme.colors.primary.name(), theme.colors.onPrimary.name()));
        // The callback is moved out, so `options.onAction` must not be read after this. With
        // `this` as context, the connection ends when the widget is destroyed.
        connect(_button, &QPushButton::clicked, this, std::move(options.onAction));
        outer->addWidget(_button, 0, Qt::AlignHCenter);
    }
    outer->addStretch(1);
}
