/*
 * Shows a book model as a wrapping grid of equally sized cover tiles and turns mouse and key input
 * into requests to the host. The view derives the column count and tile size from its width and
 * hands the size to the delegate, which paints the tiles and answers tooltips. Painting, tooltips
 * and release hit tests share the delegate's tileRect() and optionsFor(), so what is drawn and
 * what reacts stay in step. The delegate also holds favourites, labels and selected ids; the
 * view's setters store them there and repaint. Selected ids being present, even as an empty set,
 * means selection mode.
 */
#include "widgets/book_views/book_cover_grid.h"

#include <algorithm>
#include <cmath>

#include <QHelpEvent>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>

#include "models/book.h"
#include "state/favorites_provider.h"
#include "widgets/book_views/book_status.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/book_views/selectable_book_tile.h"

bool newBadgeIsInformative(const QList<Book>& books) {
    // In UTC: against a local time every book's comparison would convert it through the zone,
    // and a large library that is all new is read to its end.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An empty list gives false; otherwise the search ends at the first book that is no longer
    // new.
    return std::any_of(books.begin(), books.end(), [&now](const Book& b) { return !b.isNew(now); });
}

BookCoverCardDelegate::BookCoverCardDelegate(BookViewDeps deps, QObject* parent)
    : QStyledItemDelegate(parent), _deps(std::move(deps)) {
    // Without a translator the key itself becomes the text, so later code can call translate
    // without checking it.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
}

// Stores the size only. The view has to set its grid size afterwards, as _applyMetrics() does, or
// the cells keep their old spacing.
void BookCoverCardDelegate::setTileSize(const QSizeF& size) { _tile = size; }

QRectF BookCoverCardDelegate::tileRect(const QRect& cell) const {
    // The gap above holds the hanging ribbon; the one to the right the band's overhang.
    return {QPointF(cell.left(), cell.top() + kGap), _tile};
}

// Ignores the index, because the view's uniform item sizes need one answer for all rows. Fractions
// are dropped: a tile of 140 by 215.38 gives a cell of 156 by 231.
QSize BookCoverCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {int(std::floor(_tile.width())) + kGap, int(std::floor(_tile.height())) + kGap};
}

BookCoverCard::Options BookCoverCardDelegate::optionsFor(const Book& book) const {
    BookCoverCard::Options options;
    options.showNewBadge = _showNew;
    options.usePeerCache = _peerCache;
    // A book without an id has nothing to look up and is not shown as a favourite.
    options.isFavorite = book.id() && _favorites.contains(*book.id());
    // An ISBN without an entry yields an empty label, which means no badge.
    if (book.isbn()) options.availabilityLabel = _labels.value(*book.isbn());
    return options;
}

// No value outside selection mode, which differs from false, an unselected tile in selection mode.
// A book without an id counts as unselected there.
std::optional<bool> BookCoverCardDelegate::selectedState(const Book& book) const {
    if (!_selected) return std::nullopt;
    return book.id() && _selected->contains(*book.id());
}

void BookCoverCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Book* book = book_view::bookOf(index);
    if (!book) return;
    const QRectF tile = tileRect(option.rect);
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    BookCoverCard::paint(*painter, tile, *book, optionsFor(*book), _deps, dpr);
    // Drawn over the finished tile; the focus ring follows last, so neither is covered by the
    // cover layers.
    selectable_book_tile::paint(*painter, tile, selectedState(*book), ThemeData::current());
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ThemeData::current().colors.primary, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(tile.adjusted(-3, -3, 3, 3), BookCoverCard::kRadius + 2, BookCoverCard::kRadius + 2);
        painter->restore();
    }
}

bool BookCoverCardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    const Book* book = book_view::bookOf(index);
    // Only tooltip requests over a book are answered here; other events keep the base class's
    // handling.
    if (!book || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QRectF tile = tileRect(option.rect);
    const QRectF status = BookCoverCard::statusRect(tile, *book, optionsFor(*book), _deps);
    // The round indicator carries its label as a tooltip; elsewhere the tile's label.
    QString text = BookCoverCard::accessibleLabel(*book, _deps);
    // The favourite text extends the tile's label only; over the status indicator the whole text
    // is replaced below.
    if (optionsFor(*book).isFavorite) text += QStringLiteral(", ") + _deps.translate(QStringLiteral("favorite_marker_label"));
    if (!status.isEmpty() && status.contains(event->pos()))
        text = book_view::statusLook(_deps, book->readingStatus().value_or(QString()), Qt::black).label;
    QToolTip::showText(event->globalPos(), text, view);
    return true;
}

// Rounds the column count up, then shares the width left after the inner gaps. A width of 800
// leaves 768 inside the padding; 768 / 166 is 4.6, so 5 columns, and (768 - 64) / 5 = 140.8 gives
// tiles 140 wide and about 215.4 high. The lower bounds of 1 keep a very narrow or unsized widget
// from yielding zero columns or a negative tile.
BookCoverGrid::Metrics BookCoverGrid::metricsFor(int width) {
    const qreal cross = std::max<qreal>(1, width - 2 * kPadding);
    const int gap = BookCoverCardDelegate::kGap;
    const int columns = std::max(1, int(std::ceil(cross / (kMaxCellWidth + gap))));
    const qreal tileWidth = std::max<qreal>(1, (cross - gap * (columns - 1)) / columns);
    return {columns, QSizeF(std::floor(tileWidth), std::floor(tileWidth) / kAspect)};
}

BookCoverGrid::BookCoverGrid(QAbstractItemModel* model, BookViewDeps deps, QWidget* parent)
    : QListView(parent), _delegate(new BookCoverCardDelegate(std::move(deps), this)) {
    setObjectName(QStringLiteral("bookCoverGrid"));
    // List mode with wrapping and uniform sizes lays 50,000 cells out in one pass of
    // arithmetic; icon mode would place every cell in a tree.
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setLayoutMode(QListView::SinglePass);
    // The selected books live as ids in the delegate, not in Qt's selection model.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setItemDelegate(_delegate);
    // Left and bottom padding; the cells hold the gaps above and to the right.
    setViewportMargins(kPadding, 0, 0, kPadding);
    // The padding and the cells lie on one surface, the page's.
    viewport()->setBackgroundRole(QPalette::Window);
    // The margins lie outside the viewport, so the view itself has to fill them.
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    setModel(model);
    // Repaints the whole viewport, as the slot does not take which cover arrived; several updates
    // before the next paint merge into one.
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, viewport(), qOverload<>(&QWidget::update));
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        // Checked again when the timer fires: within the wait the pressed row may have been
        // removed or selection mode switched on.
        if (!_pressed.isValid() || _delegate->selectedIds()) return;
        _longPressFired = true;
        emit enterSelectionRequested(_pressed);
    });
    _followFavorites();
    _applyMetrics();
}

void BookCoverGrid::_followFavorites() {
    FavoritesProvider* favorites = _delegate->deps().favorites;
    if (!favorites) return;
    // Connected before loading starts, so that a change made by the load is seen; the ids already
    // known are shown meanwhile.
    connect(favorites, &FavoritesProvider::changed, this, [this, favorites] { setFavoriteIds(favorites->favoriteIds()); });
    setFavoriteIds(favorites->favoriteIds());
    zone::spawn(favorites->ensureLoaded());
}

void BookCoverGrid::setFavoriteIds(QSet<QString> ids) {
    _delegate->setFavoriteIds(std::move(ids));
    viewport()->update();
}

void BookCoverGrid::setAvailabilityLabels(QHash<QString, QString> labels) {
    _delegate->setAvailabilityLabels(std::move(labels));
    viewport()->update();
}

void BookCoverGrid::setShowNewBadge(bool show) {
    _delegate->setShowNewBadge(show);
    viewport()->update();
}

void BookCoverGrid::setSelectedIds(std::optional<QSet<QString>> ids) {
    _delegate->setSelectedIds(std::move(ids));
    viewport()->update();
}

QRectF BookCoverGrid::tileRect(const QModelIndex& index) const { return _delegate->tileRect(visualRect(index)); }

// Brings tile size, grid size and scroll step in line with the current width. It measures the
// whole widget rather than the viewport, so the scroll bar's coming and going does not alter the
// result.
void BookCoverGrid::_applyMetrics() {
    // The cells fill the viewport, which the scroll bar narrows once the books outgrow it; it is
    // kept aside always so that its arrival does not push the last column to the next row.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const Metrics next = metricsFor(width() - scrollBar);
    // Most height-only resizes end here without a new layout. The first call gets past it, since
    // the default tile is an invalid size.
    if (next.columns == _metrics.columns && next.tile == _metrics.tile) return;
    _metrics = next;
    _delegate->setTileSize(next.tile);
    // Must follow setTileSize(), as the size hint is computed from the delegate's tile.
    const QSize cell = _delegate->sizeHint({}, {});
    setGridSize(cell);
    // The grid's page steps scroll by whole rows.
    verticalScrollBar()->setSingleStep(cell.height() / 4);
}

void BookCoverGrid::resizeEvent(QResizeEvent* event) {
    // Before the base class, so that its own resize handling already sees the new grid size.
    _applyMetrics();
    QListView::resizeEvent(event);
}

void BookCoverGrid::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    if (model() && model()->rowCount() > 0) return;
    // No books: a grey library icon and the fixed text.
    QPainter painter(viewport());
    const QRectF area(viewport()->rect());
    const QColor grey(0x9E, 0x9E, 0x9E);
    const QFont font = book_view::fontOf(ThemeData::current().text.titleMedium.size, ThemeData::current().text.titleMedium.weight);
    const qreal textHeight = QFontMetricsF(font).height();
    // Centres icon, gap and text as one block. In a viewport 400 high with text 20 high the block
    // is 92, so the icon starts at 154 and the text at 226.
    const qreal top = area.center().y() - (64 + 8 + textHeight) / 2;
    material_icon::paint(painter, QRectF(area.center().x() - 32, top, 64, 64), QStringLiteral("local_library"), grey, 64);
    painter.setPen(grey);
    painter.setFont(font);
    painter.drawText(QRectF(area.left(), top + 72, area.width(), textHeight), Qt::AlignCenter, QStringLiteral("No books found"));
}

// Begins a possible tap or long press. The base class is not called, so its own press and
// selection handling does not run; the current index is set here instead, for the keyboard to
// continue from.
void BookCoverGrid::mousePressEvent(QMouseEvent* event) {
    _pressed = QPersistentModelIndex();
    _longPressFired = false;
    if (event->button() == Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        // The cell is larger than the tile, so a press in the gap above or beside a cover starts
        // nothing.
        if (index.isValid() && tileRect(index).contains(event->position())) {
            _pressed = index;
            _pressPos = event->position().toPoint();
            setCurrentIndex(index);
            if (!_delegate->selectedIds()) _longPress.start();
        }
    }
    event->accept();
}

void BookCoverGrid::mouseMoveEvent(QMouseEvent* event) {
    // Too much movement ends both the tap and the long press. The distance adds both axes: 7
    // across and 6 down makes 13 and cancels, while 12 is still tolerated.
    if (_pressed.isValid() && (event->position().toPoint() - _pressPos).manhattanLength() > 12) {
        _longPress.stop();
        _pressed = QPersistentModelIndex();
    }
    QListView::mouseMoveEvent(event);
}

void BookCoverGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click counts as another tap.
    mousePressEvent(event);
}

// Completes a tap only if the press began on the same tile and no long press came of it; otherwise
// the release that ends a long press would also tap the book.
void BookCoverGrid::mouseReleaseEvent(QMouseEvent* event) {
    _longPress.stop();
    const QModelIndex pressed = _pressed;
    // Cleared before any signal goes out, so a slot that changes the model or the mode finds no
    // press pending.
    _pressed = QPersistentModelIndex();
    if (event->button() != Qt::LeftButton || !pressed.isValid() || _longPressFired) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // The content may have scrolled or been reordered under the pointer since the press.
    if (index != pressed || !tileRect(index).contains(event->position())) return;
    const Book* book = book_view::bookOf(index);
    // In selection mode the status indicator is not a target of its own; a tap there counts as a
    // tap on the book.
    if (!_delegate->selectedIds() && book) {
        const QRectF status = BookCoverCard::statusRect(tileRect(index), *book, _delegate->optionsFor(*book), _delegate->deps());
        if (!status.isEmpty() && status.contains(event->position())) {
            emit statusRequested(index);
            return;
        }
    }
    emit bookTapped(index);
}

void BookCoverGrid::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Without a current tile the key is still consumed and does not reach the base class.
        if (current.isValid()) emit bookTapped(current);
        return;
    case Qt::Key_Menu:
        // The keyboard's counterpart to the long press, with the same condition.
        if (current.isValid() && !_delegate->selectedIds()) emit enterSelectionRequested(current);
        return;
    default: QListView::keyPressEvent(event);
    }
}
