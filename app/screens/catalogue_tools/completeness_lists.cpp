/*
 * Shows the books with gaps or the recently filled ones as a grid of cards, and one book's changes
 * in a sheet. rebuild picks the state and makes the model and view, then showMore turns the
 * provider's records into cards a page at a time. Size hints, painting and hit tests all take
 * their rectangles from one layout function and must go on doing so. The view shows no scroll bars
 * and takes the height of its rows. Undoing and opening a to-do book run as coroutines, which
 * check after a wait that the list still exists.
 */
#include "screens/catalogue_tools/completeness_lists.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "corewire/records/core_metadata_fill.h"
#include "state/metadata_fill_provider.h"
#include "screens/catalogue_tools/completeness_rules.h"
#include "theme/app_design.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/book_display.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/material_icon.h"

namespace {

using completeness_parts::ChipStyle;
using completeness_parts::plainLabel;
namespace fill_rules = completeness_rules;

// With 130 books, showMore adds 60 cards, then 60, then 10.
constexpr int kFillCardsPerPage = 60;

QString fillText(const std::string& s) { return QString::fromStdString(s); }
// An absent value stays absent instead of becoming an empty string, so the caller chooses what
// stands in for it, as the cards do for a missing cover.
std::optional<QString> fillText(const std::optional<std::string>& s) {
    return s ? std::optional<QString>(QString::fromStdString(*s)) : std::nullopt;
}

// The batch of a recent book: that of its first change.
QString fillBatchOf(const corewire::CoreFilledBook& book) {
    // A book without changes gives an empty id; hasUndo then refuses the undo and the button is
    // drawn faint.
    return book.fields.empty() ? QString() : fillText(book.fields.front().batchId);
}

// A badge with an icon above a centred text.
QWidget* fillEmptyState(const QString& icon, const QString& text, bool success, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("completenessEmptyState"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(16, 32, 16, 32);
    v->setSpacing(12);
    auto* badge = new QLabel(box);
    // The radius of 36 set below is half this size, which makes the badge a circle; change both
    // together.
    badge->setFixedSize(72, 72);
    badge->setAlignment(Qt::AlignCenter);
    const QColor bg = success ? completeness_parts::secondaryContainer(theme) : completeness_parts::highestSurface(theme);
    const QColor fg = success ? completeness_parts::onSecondaryContainer(theme) : theme.colors.onSurfaceVariant;
    badge->setPixmap(material_icon::pixmap(icon, fg, 36, box->devicePixelRatioF()));
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 36px; }").arg(cssColor(bg)));
    v->addWidget(badge, 0, Qt::AlignHCenter);
    QLabel* label = plainLabel(text, box);
    label->setObjectName(QStringLiteral("completenessEmptyText"));
    label->setAlignment(Qt::AlignCenter);
    v->addWidget(label);
    return box;
}

}  // namespace

// The look of the cards, as their widgets had it.
namespace completeness_cards {

constexpr int kGap = 16;
constexpr int kPad = 12;
constexpr int kCoverWidth = 44;
constexpr int kCoverHeight = 66;
constexpr int kHeadGap = 12;
// The chevron takes 20 pixels and the undo button 24, so the title of a recent card is 4 pixels
// narrower than that of a to-do card.
constexpr int kTrailing = 20;
constexpr int kUndoButton = 24;
constexpr int kChipGap = 6;

// Used to measure the title in layout and to draw it in paint. With two different fonts the text
// would wrap otherwise than the height kept for it.
QFont titleFont() {
    QFont f = QApplication::font("QLabel");
    f.setPixelSize(14);
    f.setBold(true);
    return f;
}

QFont chipFont() {
    QFont f = QApplication::font("QLabel");
    f.setPixelSize(12);
    return f;
}

QString chipText(const CompletenessCard::Chip& chip) {
    // The tick is part of the text, so chipSize measures it along with the label.
    return chip.style == ChipStyle::added ? QStringLiteral("✓ ") + chip.text : chip.text;
}

// Before the text: the border, the padding and the label's indent of a framed label; after
// it, what the label kept there.
constexpr int kChipTextLeft = 1 + 8 + 3;
constexpr int kChipTextRight = 5 + 8 + 1;

// A text 50 wide in a font 15 high gives a chip of 76 by 21: 12 + 50 + 14 across and 15 + 6 down.
// The font must be the one paint uses, or the text no longer fits its frame.
QSize chipSize(const CompletenessCard::Chip& chip) {
    const QFontMetrics fm(chipFont());
    return {fm.horizontalAdvance(chipText(chip)) + kChipTextLeft + kChipTextRight, fm.height() + 2 * 2 + 2};
}

// Where each chip goes in a flow `width` wide; the flow's height.
int placeChips(const QList<CompletenessCard::Chip>& chips, int width, QList<QRect>* out) {
    // x and y are the next free place, line the height of the current line. In a width of 200,
    // chips of 90, 80 and 70 go like this: the first at 0, the second at 96, and the third, which
    // would end at 182 + 70 = 252, at the start of a second line.
    int x = 0, y = 0, line = 0;
    for (const CompletenessCard::Chip& chip : chips) {
        const QSize s = chipSize(chip);
        // The first chip of a line is placed whatever its width; wrapping it too would leave an
        // empty line above. If it is wider than the flow, its rectangle is cut to fit, but its
        // full width still counts in x, so the next chip wraps.
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += line + kChipGap;
            line = 0;
        }
        if (out) out->append(QRect(x, y, std::min(s.width(), width), s.height()));
        x += s.width() + kChipGap;
        line = std::max(line, s.height());
    }
    // No gap follows the last line: two lines of 21 give 21 + 6 + 21 = 48.
    return chips.isEmpty() ? 0 : y + line;
}

// Rectangles in the coordinates of the card given to layout. The single chips are not among them:
// they stay in the card's measure, relative to the top left of the chips rectangle.
struct Geometry {
    QRect card;
    QRect cover;
    QRect title;
    QRect trailing;
    QRect chips;
};

// `card`: the card's own rectangle.
Geometry layout(const QRect& card, const CompletenessCard& c) {
    Geometry g;
    g.card = card;
    const QRect inner = card.adjusted(kPad, kPad, -kPad, -kPad);
    const int trailing = c.recent ? kUndoButton : kTrailing;
    // A card 300 wide has 276 inside its padding. Less 44 for the cover, 24 for two gaps and 20
    // for the chevron, the title gets 188, or 184 beside the undo button. The floor of 10 leaves a
    // width to wrap in when the card is very narrow.
    const int titleWidth = std::max(10, inner.width() - kCoverWidth - 2 * kHeadGap - trailing);
    // Measured once a width: a card is laid out for its size, its row's and each paint.
    CompletenessCard::Measure& m = c.measure;
    // The width is the sole key, so title and chips are taken as fixed once the card is in the
    // model. Code that changes them later must also make the stored width invalid, or the old
    // heights and chip places stay in use.
    if (m.width != inner.width()) {
        const QFontMetrics fm(titleFont());
        m.width = inner.width();
        // The title gets the height it needs, up to two lines and 2 pixels; the tall rectangle
        // only keeps the wrapping from being limited.
        m.titleHeight = std::min(fm.boundingRect(QRect(0, 0, titleWidth, 10000), Qt::TextWordWrap, c.title).height(),
                                 fm.lineSpacing() * 2 + 2);
        // placeChips appends to the list, so the places of the former width have to go first.
        m.chips.clear();
        m.chipsHeight = placeChips(c.chips, inner.width(), &m.chips);
    }
    const int titleHeight = m.titleHeight;
    // The tallest part sets the height of the head. It is at least the cover's 66, and a lower
    // title is centred beside the cover.
    const int head = std::max({kCoverHeight, titleHeight, trailing});
    g.cover = QRect(inner.left(), inner.top(), kCoverWidth, kCoverHeight);
    g.title = QRect(inner.left() + kCoverWidth + kHeadGap, inner.top() + (head - titleHeight) / 2, titleWidth, titleHeight);
    // The chevron in the middle of its row, the undo button at its top.
    g.trailing = c.recent ? QRect(inner.right() + 1 - kUndoButton, inner.top(), kUndoButton, kUndoButton)
                          : QRect(inner.right() + 1 - kTrailing, inner.top() + (head - kTrailing) / 2, kTrailing, kTrailing);
    const int chipsTop = inner.top() + head + 8;
    g.chips = QRect(inner.left(), chipsTop, inner.width(), m.chipsHeight);
    return g;
}

int cardHeight(int width, const CompletenessCard& c) {
    // A height of 0 will do, as layout works down from the top of the rectangle. With a head of 66
    // and no chips the card is 12 + 66 + 8 + 0 + 12 = 98 high. QRect::bottom is the last pixel row
    // inside, hence the + 1 below.
    const Geometry g = layout(QRect(0, 0, width, 0), c);
    return g.chips.bottom() + 1 + kPad;
}

void chipColours(ChipStyle style, const ThemeData& theme, QColor* bg, QColor* fg, QColor* border) {
    *bg = completeness_parts::highestSurface(theme);
    *fg = theme.colors.onSurface;
    *border = theme.colors.outlineVariant;
    // The neutral colours set above stay for any other style. For these two the border takes the
    // background's colour, so no edge shows.
    if (style == ChipStyle::added) {
        *bg = completeness_parts::secondaryContainer(theme);
        *fg = completeness_parts::onSecondaryContainer(theme);
        *border = *bg;
    } else if (style == ChipStyle::warning) {
        *bg = completeness_parts::errorContainer(theme);
        *fg = completeness_parts::onErrorContainer(theme);
        *border = *bg;
    }
}

}  // namespace completeness_cards

// ---- Model

CompletenessCardModel::CompletenessCardModel(QObject* parent) : QAbstractListModel(parent) {}

// The list is flat: a valid parent is a card, and cards have no children.
int CompletenessCardModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_cards.size()); }

QVariant CompletenessCardModel::data(const QModelIndex& index, int role) const {
    // Refuses an index that is out of range, has a parent or comes from another model, before its
    // row is used.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const CompletenessCard& c = _cards.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole: return c.title;
    case Qt::AccessibleDescriptionRole: return QStringLiteral("button");
    default: return {};
    }
}

void CompletenessCardModel::append(QList<CompletenessCard> cards) {
    if (cards.isEmpty()) return;
    // The last row is inclusive, which is why an empty list returns above. With 60 cards present,
    // 60 more are announced as rows 60 to 119.
    beginInsertRows({}, int(_cards.size()), int(_cards.size() + cards.size() - 1));
    _cards.append(std::move(cards));
    endInsertRows();
}

// ---- Delegate

CompletenessCardDelegate::CompletenessCardDelegate(const CompletenessCardView& view, QObject* parent)
    : QStyledItemDelegate(parent), _view(view) {}

QSize CompletenessCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const int row = index.row();
    const int width = _view.cellWidth(row);
    // A row is as high as its highest card.
    const int columns = _view.columns();
    // With three columns, row 7 is in column 1, so its line starts at 6 and covers rows 6 to 8.
    // The loop also stops at the last card, as the last line may not be full.
    const int first = row - _view.columnOf(row);
    int height = 0;
    for (int r = first; r < std::min(first + columns, _view.cardModel()->rowCount()); ++r)
        height = std::max(height, completeness_cards::cardHeight(_view.cardWidth(r), _view.cardModel()->card(r)));
    // The gap under the card is part of the cell; updateGeometries takes it off again under the
    // last line.
    return {width, height + completeness_cards::kGap};
}

// The cell is as high as the tallest card of its line plus the gap, while the card keeps its own
// height. Painting and clicks share this rectangle, so the room under a shorter card does not
// react.
QRect CompletenessCardDelegate::cardRect(const QRect& cell, const QModelIndex& index) const {
    const CompletenessCard& c = _view.cardModel()->card(index.row());
    const int width = _view.cardWidth(index.row());
    return QRect(cell.left(), cell.top(), width, completeness_cards::cardHeight(width, c));
}

QRect CompletenessCardDelegate::undoRect(const QRect& cell, const QModelIndex& index) const {
    const CompletenessCard& c = _view.cardModel()->card(index.row());
    // The chevron of a to-do card is no target of its own. The empty rectangle contains no point,
    // so a click there opens the card.
    if (!c.recent) return {};
    return completeness_cards::layout(cardRect(cell, index), c).trailing;
}

void CompletenessCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using namespace completeness_cards;
    const CompletenessCard& c = _view.cardModel()->card(index.row());
    // This call also brings c.measure up to date for the card's width; the chip loop below reads
    // its places from there.
    const Geometry g = layout(cardRect(option.rect, index), c);
    const ThemeData& theme = ThemeData::current();
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    const bool undoFocused = focused && _view.undoFocusRow() == index.row();
    QPainter& p = *painter;
    // The view paints its other cells with the same painter, so pen, brush, font and render hint
    // are put back at the end.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const bool cardFocused = focused && !undoFocused;
    // The focus ring is on the card or on its undo button, not on both. The frame is drawn in by
    // half the pen's width, 0.5 or 1, which keeps the stroke inside the card.
    const qreal border = cardFocused ? 2 : 1;
    QPainterPath frame;
    frame.addRoundedRect(QRectF(g.card).adjusted(border / 2, border / 2, -border / 2, -border / 2), 12, 12);
    p.fillPath(frame, theme.colors.surface);
    p.setPen(QPen(cardFocused ? theme.colors.primary : theme.colors.outlineVariant, border));
    p.drawPath(frame);

    const CoverSpec spec{.coverUrl = c.coverUrl, .size = QSizeF(kCoverWidth, kCoverHeight),
                         .fit = Qt::KeepAspectRatioByExpanding, .borderRadius = 4};
    // A cover that arrives later is drawn by the repaint the view ties to coverLoaded.
    CoverImageStore::instance().paint(p, QRectF(g.cover), spec, dpr);

    p.setFont(titleFont());
    p.setPen(theme.colors.onSurface);
    p.save();
    // layout keeps room for two lines at most; without the clip a longer title would be drawn
    // outside its rectangle.
    p.setClipRect(g.title);
    p.drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, c.title);
    p.restore();

    if (c.recent) {
        const bool enabled = !c.batchId.isEmpty();
        QColor ink = theme.colors.primary;
        // Without a batch id there is nothing to hand to the provider; the icon fades and a click
        // on it has no effect.
        if (!enabled) ink = withAlpha(theme.colors.onSurface, 0.38);
        // A tool button's icon size.
        material_icon::paint(p, QRectF(g.trailing).adjusted(4, 4, -4, -4), QStringLiteral("undo"), ink, 16);
        if (undoFocused) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(theme.colors.primary, 2));
            p.drawRoundedRect(QRectF(g.trailing).adjusted(1, 1, -1, -1), 4, 4);
        }
    } else {
        material_icon::paint(p, QRectF(g.trailing), QStringLiteral("chevron_right"), theme.colors.onSurfaceVariant, 20);
    }

    const QList<QRect>& chips = c.measure.chips;
    p.setFont(chipFont());
    for (int i = 0; i < c.chips.size(); ++i) {
        QColor bg, fg, edge;
        chipColours(c.chips[i].style, theme, &bg, &fg, &edge);
        // Half a pixel in on each side puts the one-pixel edge on whole pixels.
        const QRectF box = QRectF(chips[i].translated(g.chips.topLeft())).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(edge, 1));
        p.setBrush(bg);
        p.drawRoundedRect(box, 8, 8);
        p.setPen(fg);
        p.drawText(chips[i].translated(g.chips.topLeft()).adjusted(kChipTextLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   chipText(c.chips[i]));
    }
    p.restore();
}

// ---- View

CompletenessCardView::CompletenessCardView(CompletenessCardModel* model, QWidget* parent)
    : QListView(parent), _model(model), _delegate(new CompletenessCardDelegate(*this, this)) {
    setObjectName(QStringLiteral("completenessGrid"));
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bar is needed, since updateGeometries gives the view the height of its rows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFlow(QListView::LeftToRight);
    // Cards run left to right and wrap at the edge. No grid size is set, so the widths from
    // cellWidth decide how many fit on a line.
    setWrapping(true);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(style_sheets::clearListView());
    // Set before the connection below: Qt calls slots in the order they were connected, so the
    // base view has taken in the new rows when the layout is forced.
    setModel(model);
    // The page around is laid out with the grid's full height at once, not a frame later.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { doItemsLayout(); });
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, viewport(), qOverload<>(&QWidget::update));
}

void CompletenessCardView::setColumns(int columns) {
    if (columns == _columns) return;
    // At least one column, because columnOf and cellWidth divide by this number.
    _columns = std::max(1, columns);
    doItemsLayout();
}

int CompletenessCardView::columnOf(int row) const { return row % _columns; }

int CompletenessCardView::cardWidth(int row) const {
    // Takes back what cellWidth adds or holds off for the view's sake: the gap after a card that
    // is not in the last filled column, and the pixel kept free at the end of a full line. Cells
    // of 339, 339 and 321 hold cards of 323, 323 and 322.
    const int filled = std::max(1, std::min(_columns, _model->rowCount()));
    const int cell = cellWidth(row);
    return columnOf(row) < filled - 1 ? cell - completeness_cards::kGap : cell + (filled == _columns && columnOf(row) == _columns - 1 ? 1 : 0);
}

int CompletenessCardView::cellWidth(int row) const {
    // As the grid layout shared the width out: every column an equal share, the first ones a
    // pixel wider when it does not divide, and 16 between the columns that hold a card.
    const int filled = std::max(1, std::min(_columns, _model->rowCount()));
    const int width = viewport()->width();
    // A width of 1000 with three filled columns leaves 1000 - 32 = 968, which is 322 each and 2
    // over, so the first two columns get 323. With the gap their cells are 339 wide and the last
    // is 321, together 999. Two cards in three columns need one gap: 984 gives 328 each, and the
    // third share stays empty.
    const int space = std::max(0, width - (filled - 1) * completeness_cards::kGap);
    const int column = columnOf(row);
    const int own = space / _columns + (column < space % _columns ? 1 : 0);
    if (column < filled - 1) return own + completeness_cards::kGap;
    // The view wraps a row that reaches its last pixel: a full row keeps one free.
    return filled == _columns && column == _columns - 1 ? own - 1 : own;
}

// In viewport coordinates, like the mouse positions it is compared with. Empty for a row that does
// not exist or has no visual rectangle.
QRect CompletenessCardView::cardRect(int row) const {
    if (row < 0 || row >= _model->rowCount()) return {};
    const QModelIndex index = _model->index(row);
    const QRect cell = visualRect(index);
    return cell.isValid() ? _delegate->cardRect(cell, index) : QRect();
}

QRect CompletenessCardView::undoRect(int row) const {
    if (row < 0 || row >= _model->rowCount()) return {};
    const QModelIndex index = _model->index(row);
    const QRect cell = visualRect(index);
    return cell.isValid() ? _delegate->undoRect(cell, index) : QRect();
}

void CompletenessCardView::updateGeometries() {
    QListView::updateGeometries();
    // All the rows, less the gap under the last.
    const int height = _model->rowCount() > 0 ? std::max(0, contentsSize().height() - completeness_cards::kGap) : 0;
    // Setting the height resizes the view, which leads back here; the comparison ends the round
    // once the height fits.
    if (height != this->height()) setFixedHeight(height);
}

bool CompletenessCardView::viewportEvent(QEvent* event) {
    // The cells change with the width: laid out again.
    if (event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // A change of height alone is passed on without a new layout. updateGeometries sets the
        // height as the result of a layout, so answering it with another would be work for
        // nothing.
        if (resize->size().width() != resize->oldSize().width()) {
            const bool handled = QListView::viewportEvent(event);
            doItemsLayout();
            return handled;
        }
    }
    return QListView::viewportEvent(event);
}

// An undo needs a batch id for the provider. The tab stops and the clicks ask here before they
// offer or send one.
bool CompletenessCardView::hasUndo(const QModelIndex& index) const {
    return index.isValid() && _model->card(index.row()).recent && !_model->card(index.row()).batchId.isEmpty();
}

void CompletenessCardView::setPart(Part part) {
    _part = part;
    // The ring moves within one cell while the current index stays the same, so the repaint has to
    // be asked for.
    viewport()->update();
}

void CompletenessCardView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        // The Undo part is entered after hasUndo has agreed and is left when the current card
        // changes, so the key meets a card that can be undone.
        if (_part == Part::Undo) emit undone(current.row());
        else emit opened(current.row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void CompletenessCardView::mousePressEvent(QMouseEvent* event) {
    // The persistent index follows its card if rows are inserted between press and release. A
    // button other than the left one clears it, so its release opens nothing.
    _pressed = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(event->position().toPoint())) : QPersistentModelIndex();
    QListView::mousePressEvent(event);
}

void CompletenessCardView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const bool samePress = index.isValid() && QModelIndex(_pressed) == index;
    // The press is forgotten and the base class is done before a signal goes out, because the
    // slots may lead to a rebuild of the list that holds this view.
    _pressed = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !samePress) return;
    if (undoRect(index.row()).contains(at)) {
        // A click on a faint undo button ends here without a signal; it does not fall through to
        // opening the card around it.
        if (hasUndo(index)) emit undone(index.row());
        return;
    }
    // The gaps between the cards belong to no card.
    if (cardRect(index.row()).contains(at)) emit opened(index.row());
}

void CompletenessCardView::focusInEvent(QFocusEvent* event) {
    // The current card comes first: hasUndo below asks about it, and the change of card puts the
    // part back to Card, which would wipe out an Undo set earlier.
    if (!currentIndex().isValid() && _model->rowCount() > 0) setCurrentIndex(_model->index(0));
    // Coming in backwards lands on the last stop, the undo button, if the card has one; coming in
    // with Tab lands on the card. Other reasons, such as a click, leave the part as it was.
    if (event->reason() == Qt::BacktabFocusReason && hasUndo(currentIndex())) setPart(Part::Undo);
    else if (event->reason() == Qt::TabFocusReason) setPart(Part::Card);
    QListView::focusInEvent(event);
}

bool CompletenessCardView::focusNextPrevChild(bool next) {
    // The card and its undo button are two tab stops inside one widget. Returning true tells Qt
    // that the move was dealt with here. Forwards from the undo button, or backwards from the
    // card, the base class takes over.
    if (hasFocus()) {
        if (next && _part == Part::Card && hasUndo(currentIndex())) {
            setPart(Part::Undo);
            return true;
        }
        if (!next && _part == Part::Undo) {
            setPart(Part::Card);
            return true;
        }
    }
    return QListView::focusNextPrevChild(next);
}

void CompletenessCardView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // A newly current card starts at the card itself, as it may have no undo to stand on.
    if (_part != Part::Card) setPart(Part::Card);
}

// ---- The lists

CompletenessLists::CompletenessLists(CompletenessDeps deps, QWidget* parent) : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("completenessLists"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(16, 8, 16, 16);
    _layout->setSpacing(12);
}

// Without a translator the key itself is shown.
QString CompletenessLists::tr_(const QString& key) const { return _deps.translate ? _deps.translate(key) : key; }

void CompletenessLists::rebuild(bool hasTodo, bool hasRecent, int tab) {
    // The rebuild may come from a widget it is about to remove. The widgets are therefore hidden
    // and detached at once, but deleted later from the event loop. The stretch has no widget, so
    // just its item is deleted.
    while (QLayoutItem* item = _layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    // Cleared before the early returns below: canShowMore and resizeEvent test _view, which would
    // otherwise still point to a widget waiting for its deletion.
    _model = nullptr;
    _view = nullptr;
    _shown = 0;
    const MetadataFillProvider& fill = *_deps.fill;
    if (!hasTodo && !hasRecent) {
        _todoMode = false;
        _layout->addWidget(fillEmptyState(QStringLiteral("verified"), tr_(QStringLiteral("completeness_all_done")), true, this));
        return;
    }
    // Tab 0 means the to-do list only while there are to-dos; with none it shows the recent books.
    _todoMode = hasTodo && tab == 0;
    // hasTodo can be true while the provider's list is empty. That case gets a text of its own
    // instead of the all-done badge.
    const bool noCards = _todoMode ? fill.incomplete().empty() : fill.recent().empty();
    if (noCards) {
        _layout->addWidget(_todoMode ? fillEmptyState(QStringLiteral("filter_alt_off"), tr_(QStringLiteral("completeness_filter_empty")), false, this)
                                     : fillEmptyState(QStringLiteral("history_toggle_off"), tr_(QStringLiteral("completeness_recent_hint")), false, this));
        return;
    }
    const ThemeData& theme = ThemeData::current();
    QLabel* hint = plainLabel(tr_(_todoMode ? QStringLiteral("completeness_todo_hint") : QStringLiteral("completeness_recent_hint")), this, 12);
    hint->setObjectName(QStringLiteral("completenessListHint"));
    hint->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
    _layout->addWidget(hint);
    // undoRunBar reads the last batch without testing it, so the test has to be made here.
    if (!_todoMode && fill.lastBatch()) _layout->addWidget(undoRunBar());
    _model = new CompletenessCardModel;
    _view = new CompletenessCardView(_model, this);
    // The view outlives this list when a rebuild hands it to deleteLater: it owns its model.
    _model->setParent(_view);
    // Taken from the present width; resizeEvent keeps it right and touches the view just when the
    // number of columns changes.
    _columns = fill_rules::gridFor(width()).columns;
    _view->setColumns(_columns);
    connect(_view, &CompletenessCardView::opened, this, &CompletenessLists::openCard);
    connect(_view, &CompletenessCardView::undone, this, [this](int row) {
        const CompletenessCard& card = _model->card(row);
        // Both ids are copied into the coroutine's parameters. The card is a reference into the
        // model, which a rebuild during the undo can free.
        if (!card.batchId.isEmpty()) zone::spawn(undoBook(card.batchId, card.bookId));
    });
    _layout->addWidget(_view);
    // Room left over stays under the cards, as under the grid they filled.
    _layout->addStretch(1);
    showMore();
}

bool CompletenessLists::canShowMore() const {
    // The empty states have no grid, so there is nothing to add to.
    if (!_view) return false;
    const size_t total = _todoMode ? _deps.fill->incomplete().size() : _deps.fill->recent().size();
    return size_t(_shown) < total;
}

void CompletenessLists::showMore() {
    if (!canShowMore()) return;
    const int total = int(_todoMode ? _deps.fill->incomplete().size() : _deps.fill->recent().size());
    const int until = std::min(total, _shown + kFillCardsPerPage);
    QList<CompletenessCard> cards;
    cards.reserve(until - _shown);
    // The index counts in the provider's current list, so the cards already shown must come from
    // that same list. When the list changes, rebuild has to start again from 0.
    for (int i = _shown; i < until; ++i) cards.append(_todoMode ? todoCard(i) : recentCard(i));
    _shown = until;
    _model->append(std::move(cards));
}

void CompletenessLists::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int columns = fill_rules::gridFor(event->size().width()).columns;
    if (columns != _columns) {
        _columns = columns;
        if (_view) _view->setColumns(_columns);
    }
}

CompletenessCard CompletenessLists::todoCard(int index) const {
    // The index is not checked here; showMore keeps it below the size of the list.
    const corewire::CoreIncompleteBookDetail& book = _deps.fill->incomplete()[size_t(index)];
    CompletenessCard card;
    card.bookId = fillText(book.id);
    card.title = BookDisplay::titleFor(_deps.translate, fillText(book.title), fillText(book.isbn));
    card.coverUrl = fillText(book.coverUrl).value_or(QString());
    // A missing ISBN and one made of blanks count alike. The warning chip goes in front of those
    // for the missing fields.
    if (!book.isbn || QString::fromStdString(*book.isbn).trimmed().isEmpty())
        card.chips.append({tr_(QStringLiteral("completeness_no_isbn_chip")), ChipStyle::warning});
    for (const std::string& field : book.missing) card.chips.append({fill_rules::fieldLabel(_deps.translate, fillText(field)), ChipStyle::neutral});
    return card;
}

CompletenessCard CompletenessLists::recentCard(int index) const {
    const corewire::CoreFilledBook& book = _deps.fill->recent()[size_t(index)];
    CompletenessCard card;
    card.bookId = fillText(book.bookId);
    card.title = BookDisplay::titleFor(_deps.translate, fillText(book.title));
    card.coverUrl = fillText(book.coverUrl).value_or(QString());
    card.recent = true;
    card.batchId = fillBatchOf(book);
    for (const corewire::CoreFilledField& change : book.fields)
        card.chips.append({fill_rules::fieldLabel(_deps.translate, fillText(change.field)), ChipStyle::added});
    return card;
}

void CompletenessLists::openCard(int row) {
    const CompletenessCard& card = _model->card(row);
    if (card.recent) {
        openChanges(card.bookId);
        return;
    }
    QPointer<CompletenessLists> self(this);
    // The lambda captures nothing and gets its values as parameters. Those live in the coroutine's
    // frame, while captures would be gone with the lambda object once this statement ends.
    zone::spawn([](QPointer<CompletenessLists> lists, QString bookId) -> QCoro::Task<> {
        if (!lists->_deps.openBook) co_return;
        MetadataFillProvider* fill = lists->_deps.fill;
        co_await lists->_deps.openBook(bookId);
        // The list can be deleted while the book is open, and then nothing is refreshed. Otherwise
        // the refresh waits until openBook has finished, so that it sees what was edited there.
        if (!lists) co_return;
        co_await fill->refreshAfterManualEdit();
    }(self, card.bookId));
}

QWidget* CompletenessLists::undoRunBar() {
    const ThemeData& theme = ThemeData::current();
    const int books = _deps.fill->lastBatch()->books;
    QBoxLayout* row = nullptr;
    QFrame* bar = completeness_parts::noteBox(this, completeness_parts::errorContainer(theme), &row, QStringLiteral("undoRunBar"));
    const QColor ink = completeness_parts::onErrorContainer(theme);
    row->addWidget(completeness_parts::iconLabel(QStringLiteral("warning_amber"), ink, 22, bar), 0, Qt::AlignTop);
    auto* content = new QBoxLayout(QBoxLayout::LeftToRight);
    content->setSpacing(12);
    QLabel* text = plainLabel(fill_rules::withValues(tr_(QStringLiteral("completeness_undo_run_hint")), {{QStringLiteral("n"), QString::number(books)}}), bar);
    text->setStyleSheet(style_sheets::ink(ink));
    content->addWidget(text, 1);
    auto* button = new QPushButton(material_icon::icon(QStringLiteral("undo"), ink, 18), tr_(QStringLiteral("completeness_undo_run")), bar);
    button->setObjectName(QStringLiteral("undoRunButton"));
    button->setMinimumHeight(40);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; border-radius: 20px;"
                                         " padding: 6px 16px; font-weight: 600; } QPushButton:focus { border: 2px solid %1; }")
                              .arg(cssColor(ink)));
    content->addWidget(button, 0, Qt::AlignLeft | Qt::AlignVCenter);
    row->addLayout(content, 1);
    // One row from 420 of content width, else the button under the text.
    class Placer final : public QObject {
    public:
        // Made a child of the bar it watches, so it is deleted with the bar and needs no other
        // owner.
        Placer(QBoxLayout* layout, QWidget* watched) : QObject(watched), _layout(layout) { watched->installEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Resize) {
                // 62 pixels come off the bar's width. A bar of 482 leaves 420, and text and button
                // share a row; at 481 the button goes under the text.
                const int inner = static_cast<QWidget*>(o)->width() - 28 - 34;
                _layout->setDirection(inner >= 420 ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
            }
            // The filter just looks on: false lets the bar handle its own event.
            return false;
        }

    private:
        QBoxLayout* _layout;
    };
    new Placer(content, bar);
    connect(button, &QPushButton::clicked, this, [this] { zone::spawn(undoRun()); });
    return bar;
}

QCoro::Task<> CompletenessLists::undoBook(QString batchId, QString bookId) {
    QPointer<CompletenessLists> self(this);
    MetadataFillProvider* fill = _deps.fill;
    const int count = co_await fill->undoBook(batchId, bookId);
    if (!self) co_return;
    // A count below 1 has a text of its own, which carries no number.
    const QString text = count < 1 ? tr_(QStringLiteral("completeness_undo_kept"))
                                   : fill_rules::withValues(tr_(QStringLiteral("completeness_undo_book_done")),
                                                       {{QStringLiteral("n"), QString::number(count)}});
    completeness_parts::shortMessage(this, text);
}

QCoro::Task<> CompletenessLists::undoRun() {
    QPointer<CompletenessLists> self(this);
    // A copy taken before the question is asked: the run named in the dialog is the one undone,
    // even if the provider has a newer one by the time of the answer.
    const std::optional<MetadataFillProvider::LastBatch> last = _deps.fill->lastBatch();
    if (!last) co_return;
    const QString title = tr_(QStringLiteral("completeness_undo_run_confirm"));
    const QString body = fill_rules::withValues(tr_(QStringLiteral("completeness_undo_run_confirm_body")),
                                           {{QStringLiteral("n"), QString::number(last->books)}});
    const QString cancel = tr_(QStringLiteral("cancel"));
    const QString confirm = tr_(QStringLiteral("completeness_undo_run"));
    // Held in the coroutine's frame, because _deps can go with the list while the question is
    // still open.
    const completeness_parts::ConfirmFn ask = _deps.confirm ? _deps.confirm : completeness_parts::ConfirmFn(&completeness_parts::confirmDialog);
    const bool yes = co_await ask(this, title, body, cancel, confirm, true);
    if (!self || !yes) co_return;
    MetadataFillProvider* fill = _deps.fill;
    const int count = co_await fill->undoRun(last->batchId);
    if (!self) co_return;
    completeness_parts::shortMessage(this, fill_rules::withValues(tr_(QStringLiteral("reimport_undone")),
                                                             {{QStringLiteral("count"), QString::number(count)}}));
}

QCoro::Task<> CompletenessLists::undoField(qint64 journalId) {
    QPointer<CompletenessLists> self(this);
    MetadataFillProvider* fill = _deps.fill;
    // A word other than the two below gives no message. The sheet is not told from here: it
    // listens to the provider's changed signal.
    const QString word = co_await fill->undoField(journalId);
    if (!self) co_return;
    if (word == QLatin1String("reverted")) completeness_parts::shortMessage(this, tr_(QStringLiteral("completeness_undo_field_reverted")));
    else if (word == QLatin1String("superseded"))
        completeness_parts::shortMessage(this, tr_(QStringLiteral("completeness_undo_field_superseded")));
}

void CompletenessLists::openChanges(const QString& bookId) {
    const ThemeData& theme = ThemeData::current();
    // The sheet gets a guarded pointer, as it may still be open when the list is gone; its undo
    // buttons then do nothing.
    auto* sheet = new FillChangesSheet(_deps, bookId, QPointer<CompletenessLists>(this));
    ModalBottomSheet::open(this, sheet, theme.colors.surface);
}

// ---- The changes sheet.

FillChangesSheet::FillChangesSheet(CompletenessDeps deps, QString bookId, QPointer<CompletenessLists> lists, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)), _bookId(std::move(bookId)), _lists(std::move(lists)) {
    setObjectName(QStringLiteral("fillChangesSheet"));
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(20, 12, 20, 16);
    _layout->setSpacing(10);
    // This is how an undone field leaves the open sheet: the provider reports a change and the
    // content is built again from its list.
    connect(_deps.fill, &MetadataFillProvider::changed, this, &FillChangesSheet::rebuild);
    rebuild();
}

void FillChangesSheet::rebuild() {
    const ThemeData& theme = ThemeData::current();
    auto tr_ = [this](const QString& key) { return _deps.translate ? _deps.translate(key) : key; };
    // Noted before the widgets are replaced, so that keyboard focus can go back to the matching
    // new one at the end.
    QString focused = focusWidget() ? focusWidget()->objectName() : QString();
    while (QLayoutItem* item = _layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    auto* handle = new QFrame(this);
    handle->setFixedSize(40, 4);
    handle->setStyleSheet(style_sheets::roundedFill(theme.colors.outlineVariant, 2));
    _layout->addWidget(handle, 0, Qt::AlignHCenter);
    // Stays null when the provider no longer lists the book, which the sheet takes to mean that
    // its changes are all undone. Otherwise it points into the provider's list and is used within
    // this call alone.
    const corewire::CoreFilledBook* book = nullptr;
    for (const corewire::CoreFilledBook& b : _deps.fill->recent())
        if (fillText(b.bookId) == _bookId) book = &b;
    _allUndone = book == nullptr;
    if (!book) {
        QLabel* done = plainLabel(tr_(QStringLiteral("completeness_all_undone")), this);
        done->setObjectName(QStringLiteral("changesAllUndone"));
        done->setAlignment(Qt::AlignCenter);
        _layout->addWidget(done);
        return;
    }
    const QString title = BookDisplay::titleFor(_deps.translate, fillText(book->title));
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new CompactBookCover(fillText(book->coverUrl).value_or(QString()), 40, title, this), 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    QLabel* heading = plainLabel(title, this, 16, true);
    heading->setAccessibleName(title);
    names->addWidget(heading);
    QLabel* subtitle = plainLabel(tr_(QStringLiteral("completeness_changes_subtitle")), this, 12);
    subtitle->setStyleSheet(style_sheets::ink(theme.colors.onSurfaceVariant));
    names->addWidget(subtitle);
    header->addLayout(names, 1);
    _layout->addLayout(header);
    for (const corewire::CoreFilledField& change : book->fields) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("changeRow"));
        auto* v = new QVBoxLayout(row);
        v->setContentsMargins(0, 4, 0, 4);
        v->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->addWidget(plainLabel(completeness_rules::fieldLabel(_deps.translate, fillText(change.field)), row, 13, true), 1);
        auto* undo = new QToolButton(row);
        // The journal id tells the buttons apart by name, which the return of the focus depends
        // on.
        undo->setObjectName(QStringLiteral("changeUndo_%1").arg(change.journalId));
        undo->setIcon(material_icon::icon(QStringLiteral("undo"), theme.colors.primary, 20));
        undo->setToolTip(tr_(QStringLiteral("action_undo")));
        undo->setAccessibleName(tr_(QStringLiteral("action_undo")));
        undo->setAutoRaise(true);
        top->addWidget(undo);
        v->addLayout(top);
        auto* valueRow = new QHBoxLayout;
        valueRow->setSpacing(10);
        // A changed cover is shown as a picture beside its text value.
        if (change.field == "cover_url") valueRow->addWidget(new CompactBookCover(fillText(change.value), 48, title, row), 0, Qt::AlignTop);
        QLabel* value = plainLabel(fillText(change.value), row);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        valueRow->addWidget(value, 1);
        v->addLayout(valueRow);
        auto* divider = new QFrame(row);
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(style_sheets::ink(theme.colors.outlineVariant));
        v->addWidget(divider);
        _layout->addWidget(row);
        // The id is copied, so the button does not depend on a record that the provider may
        // replace.
        const qint64 journal = change.journalId;
        connect(undo, &QToolButton::clicked, this, [this, journal] {
            if (_lists) zone::spawn(_lists->undoField(journal));
        });
    }
    auto* open = new QPushButton(material_icon::icon(QStringLiteral("menu_book"), theme.colors.primary, 18),
                                 tr_(QStringLiteral("completeness_open_book")), this);
    open->setObjectName(QStringLiteral("changesOpenBook"));
    _layout->addWidget(open);
    connect(open, &QPushButton::clicked, this, [this] {
        // Id and dependencies are copied first, as closing the sheet may destroy this widget. The
        // sheet is closed before the book opens, so it does not stay over the book's page.
        const QString id = _bookId;
        CompletenessDeps deps = _deps;
        if (ModalBottomSheet* sheet = ModalBottomSheet::openOn(this)) sheet->close();
        if (deps.openBook) zone::spawn(deps.openBook(id));
    });
    // If the focused change was undone, it has no new button and the focus is not set. The old
    // buttons were detached above, so findChild cannot return one of them.
    if (!focused.isEmpty())
        if (QWidget* again = findChild<QWidget*>(focused)) again->setFocus(Qt::OtherFocusReason);
}
