/*
 * Shows notifications as a flat list and turns mouse and keyboard input into two signals, tapped
 * and dismissed, which carry a row number. The model holds the rows, and the view holds the
 * passing state: the current row, its focused part and the swipe under way. The delegate stores
 * none of this and asks the view for it at each paint, so a change of swipe or part has to repaint
 * the viewport. Painting and hit testing share the same geometry helpers, which keeps the close
 * button clickable where it is drawn. The delegate reads its rows through the view's row model, so
 * setRowModel has to come before the first paint.
 */
#include "screens/notifications/notification_tile.h"

#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

#include "utils/keyed_rows.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "screens/notifications/notification_rules.h"
#include "widgets/controls/material_icon.h"

namespace notification_tile {

constexpr int kTileHeight = 72;
// Between two rows: a divider that starts after the icon.
constexpr int kDivider = 1;
// Equal to kPadH + kBadge + 16 (16 + 40 + 16), the left edge of the text in paint(), so the
// divider lines up with the text; change them together.
constexpr int kDividerInset = 72;
constexpr int kBadge = 40;
constexpr int kPadH = 16;
constexpr int kCloseSize = 28;

QFont tileFont(const QFont& base, int pixelSize, bool semiBold) {
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setWeight(semiBold ? QFont::DemiBold : QFont::Normal);
    return f;
}

// The tile of a row: the item less the divider above it.
QRect tileRect(const QRect& item, int row) {
    // An item below the first is 73 pixels high, of which the tile is the lower 72.
    return row > 0 ? item.adjusted(0, kDivider, 0, 0) : item;
}

// The button in the coordinates of `tile`, moved left by the swipe. The + 1 makes up for
// QRect::right() being the last pixel inside. In a tile 400 wide starting at 0, the button starts
// at 400 - 16 - 28 + 6 = 362, which leaves 10 pixels to its right, and its top is (72 - 28) / 2 =
// 22.
QRect closeRect(const QRect& tile, int swipe) {
    return QRect(tile.right() + 1 - kPadH - kCloseSize + 6 - swipe, tile.top() + (tile.height() - kCloseSize) / 2, kCloseSize,
                 kCloseSize);
}

}  // namespace notification_tile

// ---- Model

NotificationListModel::NotificationListModel(QObject* parent) : QAbstractListModel(parent) {}

int NotificationListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant NotificationListModel::data(const QModelIndex& index, int role) const {
    // Rejects an index that is invalid, out of range or of another model, so the at() below stays
    // in bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const NotificationRow& r = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return r.text;
    case IdRole: return r.notification.id;
    case TimeRole: return r.time;
    case UnreadRole: return r.isUnread();
    default: return {};
    }
}

// Matches old and new rows by notification id alone, then splices in the part that differs. The
// count is taken first, as `rows` itself is handed to the splice. When some rows were kept at
// either end, the whole list is reported changed: a kept row may have new text or time, and one
// that becomes the first shrinks from 73 to 72 pixels.
void NotificationListModel::setRows(QList<NotificationRow> rows) {
    const qsizetype newCount = rows.size();
    const keyed_rows::Span span = keyed_rows::spanOf(
        _rows, rows, [](const NotificationRow& a, const NotificationRow& b) { return a.notification.id == b.notification.id; },
        [](const NotificationRow&, const NotificationRow&) { return true; });
    KEYED_ROWS_SPLICE(_rows, rows, span);
    // The kept rows take what changed (read, the time gone by); the first one carries no divider.
    if (newCount > 0 && (span.prefix > 0 || span.suffix > 0)) emit dataChanged(index(0), index(int(newCount - 1)));
}

// ---- Delegate

NotificationDelegate::NotificationDelegate(const NotificationListView& view, QObject* parent)
    : QStyledItemDelegate(parent), _view(view) {}

QSize NotificationDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return {option.rect.width(), notification_tile::kTileHeight + (index.row() > 0 ? notification_tile::kDivider : 0)};
}

// Applies the same swipe that paint() applies by moving the painter, so the area follows a row
// being dragged.
QRect NotificationDelegate::closeRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return notification_tile::closeRect(notification_tile::tileRect(option.rect, index.row()), _view.swipeOffset(index.row()));
}

// Shows the close label only over the button and hides the tooltip elsewhere on the row. Both
// cases return true, so the base class adds no tooltip of its own.
bool NotificationDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
    if (event && view && index.isValid()) {
        if (closeRect(option, index).contains(event->pos())) QToolTip::showText(event->globalPos(), _view.closeLabel().toHtmlEscaped(), view);
        else QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void NotificationDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    using namespace notification_tile;
    const NotificationRow& row = _view.rowModel()->row(index.row());
    const ThemeData& theme = ThemeData::current();
    QPainter& p = *painter;
    p.save();
    // A swiped row is drawn shifted to the left; the clip keeps it inside its own item.
    p.setClipRect(option.rect);
    if (index.row() > 0) {
        p.fillRect(QRect(option.rect.left() + kDividerInset, option.rect.top(), option.rect.width() - kDividerInset, kDivider),
                   theme.dividerColor);
    }
    const QRect tile = tileRect(option.rect, index.row());
    const int swipe = _view.swipeOffset(index.row());
    const int width = tile.width();
    const int height = tile.height();
    if (swipe > 0) {
        // What lies behind the row while it is dragged away.
        const QColor behind = theme.colors.errorContainer.value_or(withAlpha(theme.colors.error, 0.2));
        // Painted before the painter is moved, so the colour and the delete icon stand still while
        // the row slides off them.
        p.fillRect(tile, behind);
        material_icon::paint(p, QRectF(tile.left() + width - kPadH - 24, tile.top() + (height - 24) / 2.0, 24, 24),
                             QStringLiteral("delete"), theme.colors.onErrorContainer.value_or(theme.colors.error), 24);
    }
    // From here on the coordinates are those of the tile, with (0, 0) at its top left corner,
    // swipe included.
    p.translate(tile.left() - swipe, tile.top());
    const QRect rect(0, 0, width, height);
    // An opaque fill, so the colour behind shows only in the strip the row has left. The unread
    // tint goes on top of it.
    p.fillRect(rect, theme.scaffoldBackground);
    if (row.isUnread()) p.fillRect(rect, withAlpha(row.categoryColor, 0.06));
    const bool focused = option.state.testFlag(QStyle::State_HasFocus);
    // The focus ring goes round either the row or its close button, never both: partRow() is -1
    // unless the close button is the focused part.
    const bool closeFocused = focused && _view.partRow() == index.row();
    if (focused && !closeFocused) {
        p.setPen(QPen(theme.colors.primary, 2));
        // A pen 2 wide is centred on its path, so insetting by 1 keeps the whole stroke inside the
        // tile.
        p.drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
    }
    // Only the round shapes need smoothing; the fills above are whole pixels.
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF badge(kPadH, (height - kBadge) / 2.0, kBadge, kBadge);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(row.categoryColor, 0.15));
    p.drawEllipse(badge);
    // Insetting the 40 pixel badge by 9 on each side leaves 22, the size of the icon.
    material_icon::paint(p, badge.adjusted(9, 9, -9, -9), notification_rules::eventIcon(QString::fromStdString(row.notification.eventType)),
                         row.categoryColor, 22);

    const int textLeft = kPadH + kBadge + 16;
    const QFont timeFont = tileFont(option.font, 12, false);
    const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(row.time);
    // The right limit of the time, 10 pixels before the close button: 352 against 362 in a tile
    // 400 wide.
    const int right = width - kPadH - kCloseSize - 4;
    p.setFont(timeFont);
    p.setPen(theme.colors.onSurfaceVariant);
    p.drawText(QRect(right - timeWidth, 0, timeWidth, height), Qt::AlignVCenter | Qt::AlignRight, row.time);

    const QFont titleFont = tileFont(option.font, 14, row.isUnread());
    // The title gets what the time leaves. With a tile 400 wide and a time of 40, that is 352 - 40
    // - 8 - 72 = 232. The floor of 20 keeps the line width positive in a very narrow view.
    const int textWidth = std::max(20, right - timeWidth - 8 - textLeft);
    const QFontMetrics fm(titleFont);
    QTextLayout layout(row.text, titleFont);
    layout.beginLayout();
    QStringList lines;
    // Lays out at most two lines; a short title stops after the first.
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(textWidth);
        lines << row.text.mid(line.textStart(), line.textLength()).trimmed();
        // Text is left over after the second line, so that line is replaced by everything from its
        // start, elided to fit. If it starts at 40 and takes 38 of a 90 character text, 78 < 90
        // and the text from 40 on is elided.
        if (i == 1 && line.textStart() + line.textLength() < row.text.size()) {
            lines.last() = fm.elidedText(row.text.mid(line.textStart()), Qt::ElideRight, textWidth);
        }
    }
    layout.endLayout();
    p.setFont(titleFont);
    p.setPen(theme.colors.onSurface);
    const int lineHeight = fm.lineSpacing();
    // Centres the block of lines: with a line height of 18, one line starts at 27 and two start at
    // 18.
    int y = (height - lineHeight * static_cast<int>(lines.size())) / 2;
    for (const QString& line : std::as_const(lines)) {
        p.drawText(QRect(textLeft, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }

    // The close button.
    const QRect close = notification_tile::closeRect(rect, 0);
    // The swipe passed above is 0 because the painter is already moved; passing it again would
    // shift the button twice. The 18 pixel icon sits 5 pixels inside the 28 pixel button.
    material_icon::paint(p, QRectF(close.left() + (kCloseSize - 18) / 2.0, close.top() + (kCloseSize - 18) / 2.0, 18, 18),
                         QStringLiteral("close"), theme.colors.onSurfaceVariant, 18);
    if (closeFocused) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(theme.colors.primary, 2));
        p.drawRoundedRect(QRectF(close).adjusted(1, 1, -1, -1), 4, 4);
    }
    p.restore();
}

// ---- View

NotificationListView::NotificationListView(QWidget* parent) : QListView(parent) {
    // The delegate keeps a reference to the view and is also its child, so it does not outlive it.
    _delegate = new NotificationDelegate(*this, this);
    setItemDelegate(_delegate);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Nothing is ever selected; the current index alone marks the row the keys act on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setResizeMode(QListView::Adjust);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

// Keeps the typed pointer that painting, keys and hit tests use. Calling setModel() directly would
// leave it null or stale.
void NotificationListView::setRowModel(NotificationListModel* model) {
    _model = model;
    setModel(model);
}

// Rebuilds the style option the delegate expects, outside of a paint. A missing model or a row out
// of range gives an empty rectangle, which contains no point.
QRect NotificationListView::closeRect(int row) const {
    if (!_model || row < 0 || row >= _model->rowCount()) return {};
    const QModelIndex index = _model->index(row);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    if (!option.rect.isValid()) return {};
    return _delegate->closeRect(option, index);
}

void NotificationListView::setPart(Part part) {
    _part = part;
    viewport()->update();
}

// Enter and Space act on the focused part, whereas Delete and Backspace dismiss the row whichever
// part has the focus. Other keys, such as the arrows, go to the list view.
void NotificationListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (_model && current.isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (_part == Part::Close) emit dismissed(current.row());
            else emit tapped(current.row());
            event->accept();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            emit dismissed(current.row());
            event->accept();
            return;
        default: break;
        }
    }
    QListView::keyPressEvent(event);
}

void NotificationListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QListView::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    // A persistent index follows its row if the list changes before the release, and turns invalid
    // if the row is removed.
    _pressed = QPersistentModelIndex(indexAt(at));
    _onClose = _pressed.isValid() && closeRect(_pressed.row()).contains(at);
    // -1 means that no swipe can start, as for a press on the close button.
    _pressX = _onClose ? -1 : qRound(event->position().x());
    _dragged = false;
    QListView::mousePressEvent(event);
}

// Follows a drag to the left; to the right the offset stays 0. Once past 8 pixels the press no
// longer counts as a tap, even if the pointer comes back. The base class is not called, so its own
// drag handling stays out of the way.
void NotificationListView::mouseMoveEvent(QMouseEvent* event) {
    if (_pressX < 0 || !_pressed.isValid()) return;
    const int dx = _pressX - qRound(event->position().x());
    if (dx > 8) _dragged = true;
    _swipeRow = _pressed.row();
    _swipe = std::clamp(dx, 0, viewport()->width());
    viewport()->update();
}

// Takes the press into locals and clears the members first, so that a slot changing the list finds
// no press pending. A press on the close button ends in a dismissal or in nothing, never in a tap.
void NotificationListView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QPersistentModelIndex pressed = _pressed;
    const bool onClose = _onClose;
    const int pressX = _pressX;
    _pressed = QPersistentModelIndex();
    _onClose = false;
    _pressX = -1;
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !pressed.isValid()) return;
    const int row = pressed.row();
    if (onClose) {
        // A press and its release on the close button act, as a button does.
        if (closeRect(row).contains(at)) emit dismissed(row);
        return;
    }
    if (pressX < 0) return;
    // Strictly more than a third: in a viewport 360 wide, a swipe of 120 springs back and 121
    // dismisses.
    const bool dismiss = _swipe > viewport()->width() / 3;
    const bool tap = !_dragged && visualRect(pressed).contains(at);
    // The row goes back to its place before either signal is sent, so no offset is left for
    // whichever row next takes this number.
    _swipeRow = -1;
    _swipe = 0;
    viewport()->update();
    if (dismiss) emit dismissed(row);
    else if (tap) emit tapped(row);
}

// Gives the keys a row to act on when there is none yet. This comes before the part is chosen,
// because a change of current row resets the part to Row. Focus that arrives other than by Tab or
// Backtab leaves the part as it was.
void NotificationListView::focusInEvent(QFocusEvent* event) {
    if (_model && !currentIndex().isValid() && _model->rowCount() > 0) setCurrentIndex(_model->index(0));
    // Back from what follows the list: onto the close button of the row left last.
    if (event->reason() == Qt::BacktabFocusReason && currentIndex().isValid()) setPart(Part::Close);
    else if (event->reason() == Qt::TabFocusReason) setPart(Part::Row);
    QListView::focusInEvent(event);
}

// Makes two tab stops of the current row. Returning true keeps the focus in the list; Tab on the
// close button, or Backtab on the row, falls through to the base class and leaves the list.
bool NotificationListView::focusNextPrevChild(bool next) {
    if (hasFocus() && currentIndex().isValid()) {
        if (next && _part == Part::Row) {
            setPart(Part::Close);
            return true;
        }
        if (!next && _part == Part::Close) {
            setPart(Part::Row);
            return true;
        }
    }
    return QListView::focusNextPrevChild(next);
}

// A newly current row starts with the row itself focused, so Enter after an arrow key taps it
// rather than dismissing it.
void NotificationListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    if (_part != Part::Row) setPart(Part::Row);
}
