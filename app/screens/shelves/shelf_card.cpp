#include "screens/shelves/shelf_card.h"

#include <array>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/style_sheets.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

constexpr std::array<QRgb, 8> kLightCards = {0xFFE3F2FD, 0xFFFCE4EC, 0xFFE8F5E9, 0xFFFFF3E0,
                                             0xFFEDE7F6, 0xFFE0F7FA, 0xFFFFFDE7, 0xFFEFEBE9};
constexpr std::array<QRgb, 8> kDarkCards = {0xFF1E3A5F, 0xFF5C2238, 0xFF1E4D2B, 0xFF5D3A12,
                                            0xFF3B2A63, 0xFF124A52, 0xFF4F4A16, 0xFF4A3A33};

}  // namespace

ShelfCard::Look shelfCardLook(int position, bool dark) {
    const int i = ((position % 8) + 8) % 8;
    ShelfCard::Look look;
    look.background = QColor::fromRgba(dark ? kDarkCards[i] : kLightCards[i]);
    look.foreground = dark ? QColor(0xF5, 0xF5, 0xF5) : QColor(0x21, 0x21, 0x21);
    look.pill = dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 20);
    return look;
}

ShelfCard::ShelfCard(const Tag& tag, int total, Texts texts, Look look, QMenu* actions, QWidget* parent)
    : QFrame(parent), _tag(tag), _look(look), _actions(actions) {
    setObjectName(QStringLiteral("shelfCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(128);
    setAttribute(Qt::WA_Hover);
    const bool parentShelf = !texts.subShelves.isEmpty();
    setAccessibleName(parentShelf ? tag.name() + QStringLiteral(", ") + texts.subShelves + QStringLiteral(", ") + texts.books
                                  : tag.name() + QStringLiteral(", ") + texts.books);
    const QString fg = _look.foreground.name();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 8, 12);
    layout->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(material_icon::pixmap(parentShelf ? QStringLiteral("folder") : QStringLiteral("label"), _look.foreground, 24));
    top->addWidget(icon);
    auto* pill = text_labels::plain(QString::number(total), this);
    pill->setObjectName(QStringLiteral("shelfCardCount"));
    pill->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 9px; padding: 1px 8px; font-weight: 600; }")
                            .arg(_look.pill.name(QColor::HexArgb), fg));
    top->addWidget(pill);
    top->addStretch(1);
    _menuButton = new QToolButton(this);
    _menuButton->setObjectName(QStringLiteral("shelfCardMenu"));
    _menuButton->setIcon(material_icon::icon(QStringLiteral("more_vert"), _look.foreground, 20));
    _menuButton->setToolTip(texts.actionsTooltip);
    _menuButton->setAccessibleName(texts.actionsTooltip + QStringLiteral(": ") + tag.name());
    _menuButton->setAutoRaise(true);
    _menuButton->setStyleSheet(style_sheets::noMenuIndicator());
    _menuButton->setPopupMode(QToolButton::InstantPopup);
    _menuButton->setMenu(_actions);
    top->addWidget(_menuButton);
    layout->addLayout(top);

    auto* name = text_labels::plain(tag.name(), this);
    name->setObjectName(QStringLiteral("shelfCardName"));
    name->setWordWrap(true);
    QFont nameFont = name->font();
    nameFont.setPixelSize(16);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    name->setStyleSheet(style_sheets::ink(fg));
    // Two lines at most.
    name->setMaximumHeight(QFontMetrics(nameFont).lineSpacing() * 2 + 2);
    layout->addWidget(name);
    layout->addStretch(1);

    if (parentShelf) {
        auto* chip = new QFrame(this);
        chip->setObjectName(QStringLiteral("subShelvesChip"));
        chip->setStyleSheet(QStringLiteral("#subShelvesChip { background: %1; border-radius: 10px; }").arg(_look.pill.name(QColor::HexArgb)));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 3, 6, 3);
        row->setSpacing(4);
        auto* open = new QLabel(chip);
        open->setPixmap(material_icon::pixmap(QStringLiteral("folder_open"), _look.foreground, 16));
        row->addWidget(open);
        auto* words = text_labels::plain(texts.subShelves, chip);
        words->setObjectName(QStringLiteral("subShelvesText"));
        words->setStyleSheet(style_sheets::ink(fg));
        row->addWidget(words, 1);
        auto* chevron = new QLabel(chip);
        chevron->setPixmap(material_icon::pixmap(QStringLiteral("chevron_right"), _look.foreground, 16));
        row->addWidget(chevron);
        layout->addWidget(chip);
    } else {
        auto* books = text_labels::plain(texts.books, this);
        books->setObjectName(QStringLiteral("shelfCardBooks"));
        books->setStyleSheet(style_sheets::ink(fg));
        layout->addWidget(books);
    }
}

// Taking the press makes the card receive the release.
void ShelfCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void ShelfCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit tapped();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void ShelfCard::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit tapped();
        return;
    case Qt::Key_Menu:
        _menuButton->showMenu();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void ShelfCard::contextMenuEvent(QContextMenuEvent* event) {
    _actions->popup(event->globalPos());
}

void ShelfCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
    QColor fill = _look.background;
    if (underMouse()) fill = fill.darker(104);
    p.fillPath(path, fill);
    if (hasFocus()) {
        p.setPen(QPen(palette().color(QPalette::Highlight), 2.5));
        p.drawPath(path);
    }
}
