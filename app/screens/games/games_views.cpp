/*
 * Builds the larger pieces of the game pages, from whole loading and message pages down to cards,
 * rows and chips. The functions keep no state, and the colours are read from the theme as a piece
 * is built, so a changed selection or theme calls for a new piece. Where a container is meant to
 * be filled, the function returns the widget and passes its inner layout out through a pointer, so
 * a score card can be filled with stat rows. Cards come back without a click handler, which the
 * caller connects.
 */
#include "screens/games/games_views.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/games/games_look.h"
#include "theme/game_colors.h"
#include "theme/style_sheets.h"
#include "widgets/controls/busy_page.h"
#include "widgets/controls/material_icon.h"

namespace games_views {

using namespace games_look;

namespace {
QString css(const QColor& c) { return style_sheets::Color(c).text(); }

// Paints a tinted disc with an icon in its middle. The size is fixed at construction, so the disc
// always fills the widget's square.
class Orb final : public QWidget {
public:
    Orb(QString icon, QColor accent, int d, int iconSize, QWidget* parent)
        : QWidget(parent), _icon(std::move(icon)), _accent(accent), _iconSize(iconSize) {
        setFixedSize(d, d);
        auto* glow = new QGraphicsDropShadowEffect(this);
        glow->setColor(faded(_accent, 0.3));
        glow->setBlurRadius(24);
        // With no offset the shadow spreads evenly and reads as a glow. It reaches past the
        // widget's fixed size, and the layout does not reserve room for it.
        glow->setOffset(0, 0);
        // A widget holds one graphics effect at a time, so setting another on the orb would remove
        // the glow.
        setGraphicsEffect(glow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(faded(_accent, 0.15));
        p.drawEllipse(rect());
        material_icon::paint(p, rect(), _icon, _accent, _iconSize);
    }

private:
    QString _icon;
    QColor _accent;
    int _iconSize;
};
}  // namespace

QWidget* busy(QWidget* parent) { return makeBusyPage(QStringLiteral("gameSpinner"), parent); }

QWidget* message(const QString& icon, const QString& text, const QString& buttonText, std::function<void()> onButton,
                 QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(32, 32, 32, 32);
    // This stretch and the one at the end centre the content vertically.
    col->addStretch();
    if (!icon.isEmpty()) col->addWidget(iconLabel(icon, game_colors::kGreyIcon, 56, w), 0, Qt::AlignHCenter);
    col->addSpacing(16);
    QLabel* t = textLabel(text, 16, 400, dark() ? onSurfaceVariant() : game_colors::kGreyText, w);
    t->setObjectName(QStringLiteral("gameMessage"));
    t->setAlignment(Qt::AlignCenter);
    col->addWidget(t);
    // Without a button text there is no button, and the callback is never used.
    if (!buttonText.isEmpty()) {
        col->addSpacing(16);
        QPushButton* b = filledButton(QString(), buttonText, w);
        b->setObjectName(QStringLiteral("gameMessageButton"));
        // The callback is stored by copy, so what it captures must still exist when the button is
        // clicked. An empty function makes the click do nothing.
        QObject::connect(b, &QPushButton::clicked, w, [onButton] { if (onButton) onButton(); });
        col->addWidget(b, 0, Qt::AlignHCenter);
    }
    col->addStretch();
    return w;
}

// The pointer for the column must not be null. It receives the layout of the inner content, to
// which the caller adds widgets, and not a layout of the returned scroll area.
QWidget* scrollPage(int maxWidth, QVBoxLayout** column, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    // The wrapper follows the width of the viewport, which centredColumn() relies on to limit and
    // centre the content.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(style_sheets::clearScrollArea());
    auto* content = new QWidget();
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(12);
    scroll->setWidget(centredColumn(content, maxWidth, nullptr));
    *column = col;
    return scroll;
}

// A card has one of three looks: plain, selected in a flat tint, or selected with a gradient. The
// look is fixed from the fields passed in and does not follow the button's checked state, so a new
// selection needs new cards; a screen can bring that about by putting the selection into its
// shapeKey().
QPushButton* difficultyCard(const CardLook& look, QWidget* parent) {
    auto* card = new QPushButton(parent);
    card->setObjectName(QStringLiteral("difficultyCard"));
    card->setCheckable(true);
    card->setChecked(look.selected);
    card->setAccessibleName(look.title + QStringLiteral(", ") + look.subtitle);
    card->setCursor(Qt::PointingHandCursor);
    card->setMinimumHeight(76);
    const bool filled = look.selected && look.gradient;
    // A selected card takes more of its colour than a plain one, 0.3 against 0.2 in the dark theme
    // and 0.16 against 0.1 in the light one. The blend is opaque, so nothing behind the card shows
    // through.
    QString background = css(blend(look.color, look.selected ? (dark() ? 0.3 : 0.16) : (dark() ? 0.2 : 0.1),
                                   dark() ? surfaceContainerHigh() : surface()));
    // The gradient replaces the tint and runs from the top left corner to the bottom right.
    if (filled)
        background = QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2)").arg(css(look.color), css(look.gradientTo));
    const QString border = look.selected ? QStringLiteral("2px solid %1").arg(css(look.color))
                                         : QStringLiteral("1px solid %1").arg(css(faded(look.color, dark() ? 0.28 : 0.2)));
    card->setStyleSheet(QStringLiteral("QPushButton#difficultyCard { background: %1; border: %2; border-radius: 20px; text-align: left; }"
                                       " QPushButton#difficultyCard:focus { border: 2px solid %3; }")
                            .arg(background, border, css(onSurface())));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(16);
    auto* tile = new QLabel(card);
    tile->setFixedSize(46, 46);
    tile->setAlignment(Qt::AlignCenter);
    const QColor iconColour = filled || look.selected ? Qt::white : look.color;
    tile->setPixmap(material_icon::pixmap(look.icon, iconColour, 26, card->devicePixelRatioF()));
    // On a gradient the tile is a thin white wash, since the card's own colour would be lost
    // there. A flat selected card has a solid tile under its white icon, and a plain one a 12
    // percent tint under a coloured icon.
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 13px;")
                            .arg(css(filled ? faded(Qt::white, 0.2) : look.selected ? look.color : faded(look.color, 0.12))));
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(tile);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel* title = textLabel(look.title, 16, 700, filled ? QColor(Qt::white) : look.selected ? look.color : onSurface(), card);
    QLabel* sub = textLabel(look.subtitle, 13, 600, filled ? faded(Qt::white, 0.8) : onSurfaceVariant(), card);
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    sub->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title);
    // An empty subtitle stays out of the column, so no blank line is left under the title.
    if (!look.subtitle.isEmpty()) texts->addWidget(sub);
    row->addLayout(texts, 1);
    if (look.selected)
        row->addWidget(iconLabel(QStringLiteral("check_circle"), filled ? QColor(Qt::white) : look.color, 26, card));
    return card;
}

QWidget* statRow(const QString& icon, const QColor& iconColor, const QString& label, const QString& value, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(12);
    row->addWidget(iconLabel(icon, iconColor, 20, w));
    // The stretch gives the label all the spare width, which pushes the value to the right edge.
    row->addWidget(textLabel(label, 14, 400, faded(onSurface(), 0.6), w), 1);
    QLabel* v = textLabel(value, 16, 700, onSurface(), w);
    v->setObjectName(QStringLiteral("statValue"));
    // Turns off the wrapping that textLabel() sets, so a value stays on one line and a long label
    // wraps instead.
    v->setWordWrap(false);
    row->addWidget(v);
    return w;
}

// The pointer for the rows must not be null; it receives the card's own layout.
QWidget* scoreCard(const QColor& border, QVBoxLayout** rows, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("scoreCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setMaximumWidth(320);
    // The object name in the selector keeps the fill and border on the card, as a bare QWidget
    // rule would also reach the rows inside it.
    card->setStyleSheet(QStringLiteral("QWidget#scoreCard { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(css(blend(onSurface(), 0.04, surface())), css(border)));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 10, 18, 10);
    col->setSpacing(0);
    *rows = col;
    return card;
}

QWidget* chip(const QString& icon, const QColor& iconColor, const QString& text, const QColor& ink, const QColor& fill,
              const QColor& border, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(QStringLiteral("rankChip"));
    // Lets the style sheet draw the background and border on a plain QWidget.
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("QWidget#rankChip { background: %1; border: 1px solid %2; border-radius: 14px; }").arg(css(fill), css(border)));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(14, 6, 16, 6);
    row->setSpacing(6);
    row->addWidget(iconLabel(icon, iconColor, 18, w));
    QLabel* t = textLabel(text, 14, 600, ink, w);
    t->setObjectName(QStringLiteral("rankChipText"));
    // A wrapping label may settle for a narrow width and several lines; without wrapping the chip
    // is as wide as its text.
    t->setWordWrap(false);
    row->addWidget(t);
    return w;
}

QWidget* orb(const QString& icon, const QColor& accent, int diameter, int iconSize, QWidget* parent) {
    return new Orb(icon, accent, diameter, iconSize, parent);
}

}  // namespace games_views
