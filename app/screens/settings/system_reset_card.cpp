/*
 * Draws a card that acts as a single button, with an icon, two wrapped labels and a chevron laid
 * out inside it. The constructor builds those children, while paintEvent() draws only the rounded
 * fill and border beneath them; both ask resetCardColours() for their colours. Size questions are
 * handed to the layout, so the card's height follows its text.
 */
#include "screens/settings/system_reset_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

struct ResetCardColours {
    QColor fill;
    QColor border;
    QColor ink;
    QColor muted;
};

// A very light red with dark red text; on a dark theme the red stays a tint and the text turns
// light, so that both read at 4.5:1 or better.
ResetCardColours resetCardColours() {
    const ThemeData& theme = ThemeData::current();
    if (!theme.colors.dark) return {material_palette::kRed50, material_palette::kRed300, material_palette::kRed900, QColor(0xC6, 0x28, 0x28)};
    const QColor surface = theme.card.color.isValid() ? theme.card.color : theme.colors.surface;
    const QColor red(0xEF, 0x53, 0x50);
    const qreal a = 0.16;
    // Mixes each channel from 84 % surface and 16 % red into an opaque colour. On a surface of
    // (18, 18, 18) the red channel is 18 * 0.84 + 239 * 0.16, about 53, and the fill comes out
    // near (53, 28, 28).
    const QColor fill = QColor::fromRgbF(surface.redF() * (1 - a) + red.redF() * a, surface.greenF() * (1 - a) + red.greenF() * a,
                                         surface.blueF() * (1 - a) + red.blueF() * a);
    return {fill, material_palette::kRed300, QColor(0xFF, 0xCD, 0xD2), QColor(0xEF, 0x9A, 0x9A)};
}

QLabel* resetCardLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    QLabel* label = text_labels::wrapped(text, parent, {.pixelSize = pixelSize, .weight = weight});
    // The mouse passes through the text to the card, which has to receive the press itself.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }").arg(cssColor(colour)));
    return label;
}

}  // namespace

SystemResetCard::SystemResetCard(const QString& title, const QString& subtitle, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("systemResetCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // paintEvent() does not draw this text; the title label shows it.
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    const ResetCardColours colours = resetCardColours();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(16);
    auto* icon = new QLabel(this);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("delete_forever"), colours.ink, 24, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = resetCardLabel(title, 15, QFont::DemiBold, colours.ink, this);
    _title->setObjectName(QStringLiteral("systemResetTitle"));
    texts->addWidget(_title);
    _subtitle = resetCardLabel(subtitle, 12, QFont::Normal, colours.muted, this);
    _subtitle->setObjectName(QStringLiteral("systemResetSubtitle"));
    texts->addWidget(_subtitle);
    row->addLayout(texts, 1);
    auto* chevron = new QLabel(this);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron->setPixmap(material_icon::pixmap(QStringLiteral("chevron_right"), colours.ink, 22, devicePixelRatioF()));
    row->addWidget(chevron, 0, Qt::AlignVCenter);
}

QSize SystemResetCard::sizeHint() const { return layout()->sizeHint(); }

QSize SystemResetCard::minimumSizeHint() const { return layout()->minimumSize(); }

// The labels wrap, so a narrower card needs more lines and therefore more height.
int SystemResetCard::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void SystemResetCard::paintEvent(QPaintEvent*) {
    const ResetCardColours colours = resetCardColours();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset of 1 keeps the 2-wide focus border inside the widget: half of the pen's width
    // falls outside the path, and without the inset it would be clipped.
    shape.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    p.fillPath(shape, isDown() ? colours.fill.darker(106) : colours.fill);
    const bool focused = hasFocus();
    p.setPen(QPen(focused ? ThemeData::current().colors.primary : colours.border, focused ? 2 : 1));
    p.drawPath(shape);
}

// Return and Enter click at once on the press; other keys, Space among them, go to the base class.
// click() does nothing while the card is disabled.
void SystemResetCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
