/*
 * Builds the tile as a QPushButton with a face of its own: the constructor lays labels over the
 * button, paintEvent draws the tinted panel behind them, and the one stored colour feeds both fill
 * and border. Clicks, hover and focus stay the button's, so callers connect to clicked() as usual.
 * The subtitle gets its size from backupSmallFont.
 */
#include "screens/backup/backup_action_tile.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>

#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

// A font sized in pixels reports a point size of -1, which picks the branch. The integer division
// cuts: 14 px gives 12. The floor of 1 is there because Qt refuses a pixel size of 0.
void backupSmallFont(QFont& font) {
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * 0.9);
    } else {
        font.setPixelSize(std::max(1, font.pixelSize() * 9 / 10));
    }
}

BackupActionTile::BackupActionTile(const QColor& colour, const QString& icon, const QString& title, const QString& subtitle,
                                 QWidget* parent)
    : QPushButton(parent), _colour(colour) {
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Inside a dialog a push button would otherwise be auto-default and could take an Enter
    // pressed elsewhere.
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* badge = new QLabel(this);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(material_icon::pixmap(icon, colour, 22, devicePixelRatioF()));
    QColor circle = colour;
    circle.setAlphaF(0.18);
    badge->setStyleSheet(style_sheets::roundedFill(circle, 20));
    row->addWidget(badge, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* heading = text_labels::wrapped(title, this, {.weight = QFont::Bold});
    heading->setObjectName(QStringLiteral("optionTitle"));
    // Dark red on a dark surface would be hard to read.
    const QColor titleColour = ThemeData::current().colors.dark ? colour.lighter(170) : colour;
    heading->setStyleSheet(style_sheets::inkOnClear(titleColour.name()));
    QLabel* small = text_labels::wrapped(subtitle, this);
    small->setObjectName(QStringLiteral("optionSubtitle"));
    QFont f = small->font();
    backupSmallFont(f);
    small->setFont(f);
    small->setStyleSheet(style_sheets::inkOnClear(material_palette::kGrey600.name()));
    texts->addWidget(heading);
    texts->addWidget(small);
    row->addLayout(texts, 1);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(material_icon::pixmap(QStringLiteral("chevron_right"), material_palette::kGrey, 20, devicePixelRatioF()));
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    // The labels cover much of the panel and would take the mouse; passing events through lets a
    // press on them reach the button. This has to run after the last label is made.
    for (QLabel* label : findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// QPushButton would measure its own text and icon, which stay unset, so the size comes from the
// layout.
QSize BackupActionTile::sizeHint() const { return layout()->sizeHint(); }

QSize BackupActionTile::minimumSizeHint() const { return layout()->minimumSize(); }

// Without auto-default the base class does not click on Enter, so both Enter keys are handled
// here.
void BackupActionTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void BackupActionTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = _colour;
    // A pressed tile is usually under the mouse too, so isDown() is tested first.
    fill.setAlphaF(isDown() ? 0.22 : (underMouse() ? 0.14 : 0.08));
    QColor border = _colour;
    border.setAlphaF(hasFocus() ? 0.9 : 0.3);
    QPainterPath path;
    // Inset by 1 because the focused pen, 2 wide, reaches 1 beyond the path on each side.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    p.fillPath(path, fill);
    p.setPen(QPen(border, hasFocus() ? 2 : 1));
    p.drawPath(path);
}
