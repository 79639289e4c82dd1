/*
 * Shows shelves as a grid of coloured cards in a list view. The model holds the card contents, the
 * delegate works out each card's place and paints it, and the view turns clicks and keys into
 * signals to open a shelf or show its actions. Painting and hit testing share the delegate's
 * rectangles, which depend on the grid that fitGrid last stored. That is why fitGrid has to run
 * again after a model reset or a resize.
 */
#include "screens/shelves/shelf_card.h"

#include <array>

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QToolTip>

#include "widgets/controls/material_icon.h"

namespace shelf_card_paint {

// Both tables are read with the same index, so a card keeps its slot when the theme changes. Each
// needs eight entries, because shelfCardLook wraps positions at 8.
constexpr std::array<QRgb, 8> kLightCards = {0xFFE3F2FD, 0xFFFCE4EC, 0xFFE8F5E9, 0xFFFFF3E0,
                                             0xFFEDE7F6, 0xFFE0F7FA, 0xFFFFFDE7, 0xFFEFEBE9};
constexpr std::array<QRgb, 8> kDarkCards = {0xFF1E3A5F, 0xFF5C2238, 0xFF1E4D2B, 0xFF5D3A12,
                                            0xFF3B2A63, 0xFF124A52, 0xFF4F4A16, 0xFF4A3A33};

// Inside the card: the margins, the top row (icon, pill, actions), the name below it.
constexpr int kLeft = 14;
constexpr int kTop = 12;
constexpr int kRight = 8;
constexpr int kBottom = 12;
constexpr int kIcon = 24;
constexpr int kRowHeight = 24;
constexpr int kIconGap = 8;
constexpr int kPillPadX = 8;
// 12 + 24 + 6 puts the name 42 pixels below the card's top.
constexpr int kNameTop = kTop + kRowHeight + 6;
constexpr int kButton = 24;
constexpr int kButtonIcon = 16;
constexpr int kChipIcon = 16;

QFont nameFont(const QFont& base) {
    QFont f = base;
    f.setPixelSize(16);
    f.setWeight(QFont::DemiBold);
    return f;
}

QFont pillFont(const QFont& base) {
    QFont f = base;
    f.setWeight(QFont::DemiBold);
    return f;
}

QPixmap iconPixmap(const QString& name, const QColor& color, int size, qreal dpr) {
    // Everything that changes the picture has to be in the key. QColor::name() leaves out alpha,
    // which is enough for the opaque foregrounds painted here.
    const QString key = QStringLiteral("shelfCard:%1:%2:%3:%4").arg(name, color.name()).arg(size).arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = material_icon::pixmap(name, color, size, dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// The actions icon as the tool button drew it: the 20 px icon brought down to the button's 16.
QPixmap buttonPixmap(const QColor& color, qreal dpr) {
    // A prefix of its own keeps this scaled-down picture apart from the entries of iconPixmap. The
    // size is fixed, so the key leaves it out.
    const QString key = QStringLiteral("shelfCardButton:%1:%2").arg(color.name()).arg(dpr);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    pixmap = material_icon::icon(QStringLiteral("more_vert"), color, 20).pixmap(QSize(kButtonIcon, kButtonIcon), dpr);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

}  // namespace shelf_card_paint

ShelfCardLook shelfCardLook(int position, bool dark) {
    using namespace shelf_card_paint;
    // The remainder of a negative number is negative in C++, hence the second step: -1 gives 7,
    // and 9 gives 1.
    const int i = ((position % 8) + 8) % 8;
    ShelfCardLook look;
    look.background = QColor::fromRgba(dark ? kDarkCards[i] : kLightCards[i]);
    look.foreground = dark ? QColor(0xF5, 0xF5, 0xF5) : QColor(0x21, 0x21, 0x21);
    look.pill = dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 20);
    return look;
}

namespace shelf_card {

// Returns the left edge and width of a column. With a gap of 10, a width of 320 and three filled
// columns, 300 pixels are shared and the spans are (0, 100), (110, 100) and (220, 100). With only
// one card in those three columns no gap is taken off, and the first span is (0, 107).
QPair<int, int> columnSpan(int width, int columns, int filled, int column) {
    // At least one column keeps the divisions below valid and the clamp's bounds in order.
    columns = std::max(1, columns);
    // Only the columns that hold a card have gaps between them; every column takes its share.
    filled = std::clamp(filled, 1, columns);
    const int shared = std::max(0, width - kGap * (filled - 1));
    // Rounded edges, as the grid layout shares out what does not divide.
    const auto edge = [&](int c) { return (c * shared + columns / 2) / columns; };
    // Taking the width as the difference of two rounded edges makes the widths add up to the
    // shared space: 100 pixels over three columns give 33, 34 and 33.
    return {edge(column) + kGap * column, edge(column + 1) - edge(column)};
}

}  // namespace shelf_card

// ---- Model

ShelfCardModel::ShelfCardModel(QObject* parent) : QAbstractListModel(parent) {}

// The list is flat, so a valid parent has no children.
int ShelfCardModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_cards.size()); }

QVariant ShelfCardModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indexes, those of another model and rows past the end, so the lookup below
    // stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ShelfCardContent& c = _cards.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return c.tag.name();
    case Qt::AccessibleTextRole:
        return c.subShelves.isEmpty() ? c.tag.name() + QStringLiteral(", ") + c.books
                                      : c.tag.name() + QStringLiteral(", ") + c.subShelves + QStringLiteral(", ") + c.books;
    case Qt::AccessibleDescriptionRole: return QStringLiteral("button");
    case IdRole: return c.tag.id();
    case TotalRole: return c.total;
    case SubShelvesRole: return c.subShelves;
    case BooksRole: return c.books;
    case ActionsTooltipRole: return c.actionsTooltip;
    default: return {};
    }
}

// The reset invalidates persistent indexes, including a press the view still remembers, and its
// modelReset signal makes the view refit the grid.
void ShelfCardModel::setCards(QList<ShelfCardContent> cards) {
    beginResetModel();
    _cards = std::move(cards);
    endResetModel();
}

// Compares names exactly; with duplicates the first row wins, and -1 means none matched.
int ShelfCardModel::rowNamed(const QString& name) const {
    for (int i = 0; i < _cards.size(); ++i)
        if (_cards[i].tag.name() == name) return i;
    return -1;
}

// ---- Delegate

ShelfCardDelegate::ShelfCardDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The view passes its viewport width and cell size here; cardRect gives wrong places if they lag
// behind the view's real layout.
void ShelfCardDelegate::setGrid(int width, int columns, int filled, QSize cell) {
    _width = width;
    _columns = std::max(1, columns);
    _filled = filled;
    _cell = cell;
}

QSize ShelfCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return _cell; }

// The view lays out equal cells, while the card's left edge and width come from columnSpan, so the
// two need not coincide. For a width of 320 in three columns the cells are 106 wide; a cell at x =
// 212 is column 2, whose card starts at 220 when the gap is 10.
QRect ShelfCardDelegate::cardRect(const QRect& cell) const {
    const int column = _cell.width() > 0 ? std::clamp(cell.x() / _cell.width(), 0, _columns - 1) : 0;
    const auto [left, width] = shelf_card::columnSpan(_width, _columns, _filled, column);
    return {left, cell.y(), width, shelf_card::kCardHeight};
}

QRect ShelfCardDelegate::menuButtonRect(const QRect& card) {
    using namespace shelf_card_paint;
    // QRect::right() is the last pixel inside, hence the + 1. A card at 0 that is 100 wide has its
    // button at 100 - 8 - 24 = 68.
    return {card.right() + 1 - kRight - kButton, card.top() + kTop, kButton, kButton};
}

void ShelfCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using namespace shelf_card_paint;
    const QRect card = cardRect(option.rect);
    const ShelfCardLook look = shelfCardLook(index.row(), _dark);
    const QString subShelves = index.data(ShelfCardModel::SubShelvesRole).toString();
    const bool parentShelf = !subShelves.isEmpty();
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    QPainterPath path;
    // The inset leaves room within the card's rectangle for the smooth edge and most of the focus
    // ring, whose pen is centred on this path.
    path.addRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 16, 16);
    QColor fill = look.background;
    if (option.state.testFlag(QStyle::State_MouseOver)) fill = fill.darker(104);
    p.fillPath(path, fill);
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        p.setPen(QPen(option.palette.color(QPalette::Highlight), 2.5));
        p.drawPath(path);
    }

    // The top row: the icon, the total in its pill, the actions button.
    const int rowTop = card.top() + kTop;
    p.drawPixmap(QPoint(card.left() + kLeft, rowTop + (kRowHeight - kIcon) / 2),
                 iconPixmap(parentShelf ? QStringLiteral("folder") : QStringLiteral("label"), look.foreground, kIcon, dpr));
    const QString total = index.data(ShelfCardModel::TotalRole).toString();
    const QFont pf = pillFont(option.font);
    const QFontMetrics pfm(pf);
    // A label's indent of half an x on each side, inside the padding.
    const int indent = pfm.horizontalAdvance(QLatin1Char('x')) / 2;
    // For a total 18 pixels wide and an x of 7, the indent is 3 and the pill is 18 + 2 * (8 + 3) +
    // 1 = 41 wide.
    const QRect pill(card.left() + kLeft + kIcon + kIconGap, rowTop, pfm.horizontalAdvance(total) + 2 * (kPillPadX + indent) + 1, kRowHeight);
    QPainterPath pillPath;
    pillPath.addRoundedRect(QRectF(pill), 9, 9);
    p.fillPath(pillPath, look.pill);
    p.setFont(pf);
    p.setPen(look.foreground);
    p.drawText(pill.adjusted(kPillPadX + indent, 1, -kPillPadX - indent, -1), Qt::AlignLeft | Qt::AlignVCenter, total);
    const QRect button = menuButtonRect(card);
    p.drawPixmap(QPoint(button.left() + 4, button.top() + 3), buttonPixmap(look.foreground, dpr));

    // The name: two lines at most, cut where the space ends as a label cuts it.
    const QFont nf = nameFont(option.font);
    const QFontMetrics nfm(nf);
    const int textWidth = std::max(0, card.width() - kLeft - kRight);
    const QString name = index.data(Qt::DisplayRole).toString();
    // The tall rectangle lets the wrapped name take the height it needs; the next line caps it.
    // With a line spacing of 20, a name needing 60 pixels gets a box of 42.
    const int needed = nfm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap, name).height();
    const QRect nameBox(card.left() + kLeft, card.top() + kNameTop, textWidth, std::min(needed, nfm.lineSpacing() * 2 + 2));
    p.setFont(nf);
    // The inner save and restore confine the clip to the name; otherwise the foot below would be
    // cut away. Intersecting keeps any clip already set on the painter.
    p.save();
    p.setClipRect(nameBox, Qt::IntersectClip);
    p.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, name);
    p.restore();

    // The foot: the sub-shelves chip, or the book count.
    p.setFont(option.font);
    const QFontMetrics fm(option.font);
    // A label's line: the font's height and one pixel.
    const int lineHeight = fm.height() + 1;
    const int bottom = card.top() + shelf_card::kCardHeight - kBottom;
    if (parentShelf) {
        // The chip fits the taller of icon and text line, plus 3 pixels above and below: a 16
        // pixel line gives 22.
        const int chipHeight = std::max(kChipIcon, lineHeight) + 6;
        const QRect chip(card.left() + kLeft, bottom - chipHeight, textWidth, chipHeight);
        QPainterPath chipPath;
        chipPath.addRoundedRect(QRectF(chip), 10, 10);
        p.fillPath(chipPath, look.pill);
        const int iconTop = chip.top() + (chipHeight - kChipIcon) / 2;
        p.drawPixmap(QPoint(chip.left() + 8, iconTop), iconPixmap(QStringLiteral("folder_open"), look.foreground, kChipIcon, dpr));
        p.drawPixmap(QPoint(chip.right() + 1 - 6 - kChipIcon, iconTop),
                     iconPixmap(QStringLiteral("chevron_right"), look.foreground, kChipIcon, dpr));
        // The text leaves 28 pixels on the left (8 + 16 + 4) and 26 on the right (4 + 16 + 6), so
        // a chip 200 wide has 146 for words.
        const QRect words(chip.left() + 8 + kChipIcon + 4, chip.top() + 3, chip.width() - 8 - 2 * kChipIcon - 8 - 6, chipHeight - 6);
        p.drawText(words, Qt::AlignLeft | Qt::AlignVCenter, subShelves);
    } else {
        const QRect books(card.left() + kLeft, bottom - lineHeight, textWidth, lineHeight);
        p.drawText(books, Qt::AlignLeft | Qt::AlignVCenter, index.data(ShelfCardModel::BooksRole).toString());
    }
    p.restore();
}

// ---- View

ShelfCardListView::ShelfCardListView(ShelfCardModel* model, int columns, bool dark, QWidget* parent)
    : QListView(parent), _model(model), _delegate(new ShelfCardDelegate(this)), _columns(std::max(1, columns)) {
    // The style sheet below selects by this name, so the two have to change together.
    setObjectName(QStringLiteral("shelvesGrid"));
    _delegate->setDark(dark);
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // fitGrid makes the view as tall as all its rows, so it needs no scrolling of its own.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewMode(QListView::ListMode);
    // Left-to-right flow with wrapping is what turns the list into rows of cards.
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setCursor(Qt::PointingHandCursor);
    // The page shows between the cards.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView#shelvesGrid { background: transparent; border: none; }"));
    setModel(model);
    // The model may already hold cards, for which no reset signal will come.
    fitGrid();
    // Connected after setModel, so the view's own reset handling runs before the refit.
    connect(model, &QAbstractItemModel::modelReset, this, &ShelfCardListView::fitGrid);
}

// Derives cell size and height from the viewport width and card count. Setting the height can
// cause a resize and so another call, but the width doesn't depend on the height, so the same
// values come out and the calls settle.
void ShelfCardListView::fitGrid() {
    const int width = viewport()->width();
    // One pixel short: the wrapping flow starts a new row where a cell would reach the edge.
    const QSize cell(std::max(1, (width - 1) / _columns), shelf_card::kCardHeight + shelf_card::kGap);
    const int count = _model->rowCount();
    _delegate->setGrid(width, _columns, std::min(count, _columns), cell);
    // Setting the grid size schedules a new layout, so an unchanged size is skipped.
    if (gridSize() != cell) setGridSize(cell);
    // Rounds up: seven cards in three columns give (7 + 2) / 3 = 3 rows. The last row has no gap
    // below it, so one gap is taken off the height, and an empty model gives height 0.
    const int rows = (count + _columns - 1) / _columns;
    setFixedHeight(rows > 0 ? rows * cell.height() - shelf_card::kGap : 0);
}

// The rectangle is in viewport coordinates, as mouse positions are. A row out of range gives an
// empty one, which menuButtonRect and requestActions pass on as nothing to do.
QRect ShelfCardListView::cardRect(int row) const {
    if (row < 0 || row >= _model->rowCount()) return {};
    const QRect cell = visualRect(_model->index(row));
    return cell.isValid() ? _delegate->cardRect(cell) : QRect();
}

QRect ShelfCardListView::menuButtonRect(int row) const {
    const QRect card = cardRect(row);
    return card.isValid() ? ShelfCardDelegate::menuButtonRect(card) : QRect();
}

void ShelfCardListView::requestActions(int row) {
    const QRect button = menuButtonRect(row);
    if (button.isEmpty()) return;
    // Below the button, as its menu dropped.
    emit actionsRequested(row, viewport()->mapToGlobal(button.bottomLeft() + QPoint(0, 1)));
}

// The keys that act on the current card are handled before QListView sees them; the rest, arrows
// included, go to the base class, which moves the current card.
void ShelfCardListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            event->accept();
            emit opened(current.row());
            return;
        case Qt::Key_Menu:
            event->accept();
            requestActions(current.row());
            return;
        default: break;
        }
    }
    QListView::keyPressEvent(event);
}

void ShelfCardListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const bool onCard = index.isValid() && cardRect(index.row()).contains(event->position().toPoint());
    // A persistent index becomes invalid if the cards are reset before the release, so that
    // release does not act on a new card in the same row. A press in a gap or with another button
    // clears it.
    _pressed = event->button() == Qt::LeftButton && onCard ? QPersistentModelIndex(index) : QPersistentModelIndex();
    QListView::mousePressEvent(event);
}

void ShelfCardListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // Has to be worked out before the remembered press is cleared on the next line.
    const bool samePress = index.isValid() && QModelIndex(_pressed) == index;
    _pressed = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    // A press and its release on the same card act, as a button does; the gaps belong to none.
    if (event->button() != Qt::LeftButton || !samePress || !cardRect(index.row()).contains(at)) return;
    // The button lies inside the card, so it is tested first; otherwise a click on it would open
    // the shelf.
    if (menuButtonRect(index.row()).contains(at)) requestActions(index.row());
    else emit opened(index.row());
}

void ShelfCardListView::contextMenuEvent(QContextMenuEvent* event) {
    const QPoint at = viewport()->mapFromGlobal(event->globalPos());
    const QModelIndex index = indexAt(at);
    if (!index.isValid() || !cardRect(index.row()).contains(at)) return;
    // The actions are requested at the pointer, not below the button as requestActions does.
    emit actionsRequested(index.row(), event->globalPos());
}

void ShelfCardListView::focusInEvent(QFocusEvent* event) {
    // Without a current card the keys would have no target, so the first is chosen when focus
    // arrives; an existing choice is kept.
    if (!currentIndex().isValid() && _model->rowCount() > 0) setCurrentIndex(_model->index(0));
    QListView::focusInEvent(event);
}

void ShelfCardListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    fitGrid();
}

bool ShelfCardListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QRect button = index.isValid() ? menuButtonRect(index.row()) : QRect();
        if (button.contains(help->pos())) {
            // Passing the button's rectangle lets Qt hide the tip once the pointer leaves it.
            QToolTip::showText(help->globalPos(), index.data(ShelfCardModel::ActionsTooltipRole).toString(), viewport(), button);
        } else {
            QToolTip::hideText();
        }
        // Tooltip events end here, so the base class doesn't look for a tip for the rest of the
        // card.
        return true;
    }
    return QListView::viewportEvent(event);
}
