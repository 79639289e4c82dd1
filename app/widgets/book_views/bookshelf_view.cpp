/*
 * Turns the rows of an item model into spines standing on shelves, paints those near the exposed
 * area and answers mouse, keyboard, tooltip and assistive queries about them. Model signals mark
 * the per-book facts stale and queue a layout. The layout reads the facts, wraps the rows into
 * shelves and fills the per-row arrays that painting, hit testing and key navigation share.
 * Getters lay out on demand, so the queued pass may find its work done. Shelves and spines are
 * kept in content coordinates; the scroll offset is applied when painting, hit testing and placing
 * the footer.
 */
#include "widgets/book_views/bookshelf_view.h"

#include <algorithm>
#include <cmath>

#include <QAbstractItemModel>
#include <QHelpEvent>
#include <QAccessible>
#include <QDateTime>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include "models/book.h"
#include "widgets/book_views/book_list_model.h"
#include "theme/theme_data.h"
#include "utils/book_color_seed.h"
#include "widgets/book_views/book_spine.h"

namespace {
// Room around a cached spine for its shadow and the tilted band.
constexpr qreal kBleed = 8;
}  // namespace

BookshelfView::BookshelfView(QAbstractItemModel* model, BookViewDeps deps, QWidget* parent)
    : QAbstractScrollArea(parent), _model(model), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("bookshelfView"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_Hover);
    // The later calls use translate without a check, so a missing one becomes a function that
    // returns the key itself.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    verticalScrollBar()->setSingleStep(24);
    if (_model) {
        // Facts are stored by row number, so once rows may have shifted none of them can be
        // matched to a book and all are read again. A dataChanged leaves the rows where they are
        // and goes to a handler that can reread just its range.
        const auto changed = [this] {
            _factsValid = false;
            _scheduleLayout();
        };
        connect(_model, &QAbstractItemModel::rowsInserted, this, changed);
        connect(_model, &QAbstractItemModel::rowsRemoved, this, changed);
        connect(_model, &QAbstractItemModel::rowsMoved, this, changed);
        connect(_model, &QAbstractItemModel::modelReset, this, changed);
        connect(_model, &QAbstractItemModel::layoutChanged, this, changed);
        connect(_model, &QAbstractItemModel::dataChanged, this, &BookshelfView::_onDataChanged);
    }
}

BookshelfView::~BookshelfView() = default;

// The previous footer is deleted through the event loop and the new one becomes a child of the
// viewport, in whose coordinates it is placed. Reparenting hides a widget, hence the explicit
// show. Its geometry is set by the layout scheduled at the end.
void BookshelfView::setFooter(QWidget* footer) {
    if (_footer == footer) return;
    if (_footer) _footer->deleteLater();
    _footer = footer;
    if (_footer) {
        _footer->setParent(viewport());
        _footer->show();
    }
    _scheduleLayout();
}

// The dirty flag is set even when a pass is already queued. A getter called before the timer fires
// therefore lays out at once, and the timer then just repaints.
void BookshelfView::_scheduleLayout() {
    _dirty = true;
    if (_scheduled) return;
    _scheduled = true;
    // Row signals come in runs (a new filter pass): one layout after the last of them.
    QTimer::singleShot(0, this, [this] {
        _scheduled = false;
        _ensureLayout();
        viewport()->update();
    });
}

namespace {

constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;
// No time zone is further than this from UTC (the widest offsets in the zone database are under
// 16 hours), so a local wall clock further than it from a boundary is on a known side of it.
constexpr qint64 kMaxUtcOffsetMs = 16LL * 60 * 60 * 1000;
const qint64 kEpochJulianDay = QDate(1970, 1, 1).toJulianDay();

}  // namespace

// Rereads the rows first to last, both included; an empty model gives 0 to -1 and the loop does
// nothing. _facts must already have an entry for each of these rows. A row without a book keeps
// the defaults, seed 1 and no added date, so it still takes a place in the layout.
void BookshelfView::_readFacts(int first, int last) {
    // The book list model itself is read directly; a proxy through its indexes.
    const auto* direct = qobject_cast<const BookListModel*>(_model.data());
    for (int row = first; row <= last; ++row) {
        const Book* book = direct ? direct->bookAt(row) : book_view::bookOf(_model->index(row, 0));
        RowFacts& facts = _facts[size_t(row)];
        facts = RowFacts{};
        if (!book) continue;
        facts.seed = bookColorSeed(*book);
        if (!book->addedAt()) continue;
        const QDateTime& added = *book->addedAt();
        // Turning a local time into an instant asks the time zone (a costly call): the wall
        // clock is kept instead and converted only for the few dates close to a boundary.
        if (added.timeSpec() == Qt::LocalTime && added.isValid()) {
            facts.added = RowFacts::Added::localClock;
            // Days since 1970 plus the time of day, as if the wall clock were UTC: 2 January 1970,
            // 01:00 gives 86,400,000 + 3,600,000 = 90,000,000.
            facts.ms = (added.date().toJulianDay() - kEpochJulianDay) * kDayMs + added.time().msecsSinceStartOfDay();
        } else {
            facts.added = RowFacts::Added::instant;
            facts.ms = added.toMSecsSinceEpoch();
        }
    }
}

void BookshelfView::_onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    const int rows = _model ? _model->rowCount() : 0;
    // A partial reread needs facts that still match the model: valid, of the same row count, and a
    // top-level range. Otherwise the next layout reads everything.
    if (_factsValid && int(_facts.size()) == rows && topLeft.isValid() && bottomRight.isValid() && !topLeft.parent().isValid()) {
        _readFacts(std::max(0, topLeft.row()), std::min(rows - 1, bottomRight.row()));
    } else {
        _factsValid = false;
    }
    _scheduleLayout();
}

// Tells whether the book was added after the boundary, strictly; a book without a date is not new.
// Not const, because a wall clock too close to call is replaced in the facts by its instant.
bool BookshelfView::_isNew(int row, qint64 boundary) {
    RowFacts& facts = _facts[size_t(row)];
    switch (facts.added) {
    case RowFacts::Added::none: return false;
    case RowFacts::Added::instant: return facts.ms > boundary;
    case RowFacts::Added::localClock: break;
    }
    // The true instant lies within 16 hours of the stored wall clock. A clock 20 hours past the
    // boundary is at least 4 hours past it in any zone, so the book is new; one 5 hours past it is
    // undecided and goes on to the exact conversion.
    if (facts.ms - kMaxUtcOffsetMs > boundary) return true;
    if (facts.ms + kMaxUtcOffsetMs <= boundary) return false;
    // Within a zone offset of the boundary: the exact instant, kept for the next passes.
    const auto* direct = qobject_cast<const BookListModel*>(_model.data());
    const Book* book = direct ? direct->bookAt(row) : book_view::bookOf(_model->index(row, 0));
    if (!book || !book->addedAt()) return false;
    facts.added = RowFacts::Added::instant;
    facts.ms = book->addedAt()->toMSecsSinceEpoch();
    return facts.ms > boundary;
}

// Lets the const getters lay out on demand. Only the width is compared, because the wrapping does
// not depend on the height.
void BookshelfView::_ensureLayout() const {
    if (!_dirty && _layoutWidth == viewport()->width()) return;
    const_cast<BookshelfView*>(this)->relayout();
}

void BookshelfView::relayout() {
    // Both marks are set before the work: _updateScrollBars below asks for contentHeight, which
    // calls _ensureLayout, and with the layout still marked stale that would start relayout again
    // without end.
    _dirty = false;
    _layoutWidth = viewport()->width();
    const int rows = _model ? _model->rowCount() : 0;
    _x.assign(size_t(rows), 0);
    _seed.assign(size_t(rows), 0);
    _new.assign(size_t(rows), 0);
    _shelves.clear();
    if (!_factsValid || int(_facts.size()) != rows) {
        _facts.assign(size_t(rows), RowFacts{});
        _readFacts(0, rows - 1);
        _factsValid = true;
    }
    const qreal available = std::max<qreal>(0, _layoutWidth - 2 * kPadding);
    // The same rule as Book::isNew: added less than seven whole days before now.
    const qint64 boundary = QDateTime::currentMSecsSinceEpoch() - 7 * kDayMs;
    qreal x = 0, top = kPadding;
    Shelf shelf{0, top, 0};
    for (int row = 0; row < rows; ++row) {
        const int32_t seed = _facts[size_t(row)].seed;
        const bool isNew = _isNew(row, boundary);
        const qreal side = BookSpine::sideSpace(isNew);
        const qreal slot = BookSpine::widthFor(seed) + 2 * side;
        // A shelf takes at least one spine, so x > 0 keeps a slot wider than the view from leaving
        // an empty shelf before it. At a width of 400 there are 368 available: with slots of 40,
        // nine fill 360 and the tenth, reaching 400, opens a new shelf.
        if (x > 0 && x + slot > available) {
            _shelves.push_back(shelf);
            top += shelf.height + kShelfGap;
            // The height starts at 0 and grows with the tallest spine. A shelf at 16 that is 150
            // high puts the next one at 16 + 150 + 20 = 186.
            shelf = Shelf{row, top, 0};
            x = 0;
        }
        // The stored edge is that of the spine, not of its slot, which has side space on both
        // sides.
        _x[size_t(row)] = float(kPadding + x + side);
        _seed[size_t(row)] = seed;
        _new[size_t(row)] = isNew;
        shelf.height = std::max(shelf.height, BookSpine::heightFor(seed));
        x += slot;
    }
    // The loop pushes a shelf only when the next one opens, so the last is still pending here.
    if (rows > 0) _shelves.push_back(shelf);
    _shelvesBottom = _shelves.empty() ? kPadding : _shelves.back().top + _shelves.back().height;
    // The current row is a number, not a book: it is only brought back into range, which gives -1
    // for an empty model.
    if (_current >= rows) _current = rows - 1;
    _placeFooter();
    // Comes last, since showing or hiding the scroll bar can change the viewport's width and so
    // lead through resizeEvent to another layout.
    _updateScrollBars();
}

int BookshelfView::shelfCount() const {
    _ensureLayout();
    return int(_shelves.size());
}

// Finds the first shelf that starts after the row and steps back one. With shelves starting at
// rows 0, 9 and 18, row 9 finds the third and returns 1. A row out of range gives -1.
int BookshelfView::shelfOf(int row) const {
    _ensureLayout();
    if (row < 0 || row >= int(_x.size())) return -1;
    const auto it = std::upper_bound(_shelves.begin(), _shelves.end(), row,
                                     [](int r, const Shelf& s) { return r < s.first; });
    return int(it - _shelves.begin()) - 1;
}

QRectF BookshelfView::spineRect(int row) const {
    const int s = shelfOf(row);
    if (s < 0) return {};
    const Shelf& shelf = _shelves[size_t(s)];
    const qreal w = BookSpine::widthFor(_seed[size_t(row)]), h = BookSpine::heightFor(_seed[size_t(row)]);
    // Spines hang from the shelf's bottom line: on a shelf at 16 that is 150 high, a spine of 120
    // starts at 46.
    return {_x[size_t(row)], shelf.top + shelf.height - h, w, h};
}

qreal BookshelfView::contentHeight() const {
    _ensureLayout();
    const qreal footer = _footer ? _footer->sizeHint().height() : 0;
    // The single kPadding is the gap between shelves and footer, or the bottom margin when there
    // is no footer.
    return _shelvesBottom + footer + kPadding;
}

// Returns -1 above the first shelf or without shelves. A y in the gap under a shelf still gives
// that shelf, so callers check the lower edge themselves.
int BookshelfView::_shelfAtY(qreal y) const {
    // The last shelf starting at or above y.
    const auto it = std::upper_bound(_shelves.begin(), _shelves.end(), y,
                                     [](qreal v, const Shelf& s) { return v < s.top; });
    return int(it - _shelves.begin()) - 1;
}

// Moves the point into content coordinates, picks the shelf by height and tests its spines one by
// one. The space above a short spine or between two spines gives -1.
int BookshelfView::rowAt(const QPoint& pos) const {
    _ensureLayout();
    const QPointF content(pos.x(), pos.y() + verticalScrollBar()->value());
    const int s = _shelfAtY(content.y());
    if (s < 0) return -1;
    const int first = _shelves[size_t(s)].first;
    const int end = s + 1 < int(_shelves.size()) ? _shelves[size_t(s) + 1].first : int(_x.size());
    for (int row = first; row < end; ++row) {
        if (spineRect(row).contains(content)) return row;
    }
    return -1;
}

void BookshelfView::_placeFooter() {
    if (!_footer) return;
    const int height = _footer->sizeHint().height();
    // Without shelves _shelvesBottom is already kPadding, so no second gap is added. The scroll
    // offset is part of the position, which is why scrolling has to place the footer again.
    _footer->setGeometry(kPadding, int(_shelvesBottom) + (_shelves.empty() ? 0 : kPadding) - verticalScrollBar()->value(),
                         std::max(0, viewport()->width() - 2 * kPadding), height);
}

void BookshelfView::_updateScrollBars() {
    const int content = int(std::ceil(contentHeight()));
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The largest value brings the end of the content to the viewport's bottom: 900 of content in
    // a view of 600 scrolls from 0 to 300.
    bar->setRange(0, std::max(0, content - viewport()->height()));
}

void BookshelfView::paintSpines(QPainter& painter, const QRect& rect) const {
    _ensureLayout();
    if (_shelves.empty() || !_model) return;
    const int offset = verticalScrollBar()->value();
    // QRect::bottom() is the last pixel inside the rectangle, so one is added to get its edge.
    const qreal top = rect.top() + offset, bottom = rect.bottom() + 1 + offset;
    int s = std::max(0, _shelfAtY(top));
    // A shelf reaching into the rectangle from above still counts.
    for (; s < int(_shelves.size()) && _shelves[size_t(s)].top < bottom; ++s) {
        const Shelf& shelf = _shelves[size_t(s)];
        if (shelf.top + shelf.height < top) continue;
        const int end = s + 1 < int(_shelves.size()) ? _shelves[size_t(s) + 1].first : int(_x.size());
        for (int row = shelf.first; row < end; ++row) {
            const Book* book = book_view::bookOf(_model->index(row, 0));
            if (!book) continue;
            const QRectF box = spineRect(row).translated(0, -offset);
            // The margin takes in what is drawn beyond a spine's own box, so a neighbour whose
            // edge reaches into the rectangle is repainted too.
            if (!box.adjusted(-6, -4, 6, 4).intersects(QRectF(rect))) continue;
            const BookSpine spine = BookSpine::fromBook(*book, _new[size_t(row)], box.height(), box.width());
            // Rotated text is slow to draw: each spine is drawn once into a pixmap and kept.
            const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
            // QPixmapCache is shared by the whole application, hence the prefix. Title and badge
            // enter as translated text, so another language gets its own picture, as does another
            // pixel ratio. The new flag and the mark share one number: a new book with mark 2
            // gives 12, otherwise 2. Anything else that comes to change the picture must join the
            // key.
            const QString key = QStringLiteral("spine\n%1\n%2\n%3\n%4\n%5\n%6\n%7")
                                    .arg(book->id().value_or(QString()), spine.displayTitle(_deps.translate),
                                         spine.publisher.value_or(QString()))
                                    .arg(spine.colorSeed)
                                    .arg(int(spine.isNew) * 10 + int(spine.mark))
                                    .arg(dpr)
                                    .arg(_deps.translate(QStringLiteral("badge_new")));
            QPixmap cached;
            if (!QPixmapCache::find(key, &cached)) {
                cached = QPixmap::fromImage(spine.render(kBleed, dpr, _deps.translate));
                // The cache is limited and may drop or refuse an entry; the local pixmap is drawn
                // either way.
                QPixmapCache::insert(key, cached);
            }
            // The pixmap has kBleed of room on each side, so it is drawn that much up and left to
            // put the spine itself on its box.
            painter.drawPixmap(box.topLeft() - QPointF(kBleed, kBleed), cached);
        }
    }
}

void BookshelfView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    paintSpines(painter, event->rect());
    if (hasFocus() && _current >= 0 && _current < int(_x.size())) {
        const QRectF box = spineRect(_current).translated(0, -verticalScrollBar()->value()).adjusted(-2, -2, 2, 2);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ThemeData::current().colors.primary, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 5, 5);
    }
}

// A change of height alone leaves the shelves as they are, but the scroll range depends on it, so
// the bar and footer are updated in any case.
void BookshelfView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    _ensureLayout();
    _updateScrollBars();
    _placeFooter();
}

// Nothing is shifted on screen: the spines are repainted at the new offset, while the footer is a
// real widget and has to be moved.
void BookshelfView::scrollContentsBy(int, int) {
    _placeFooter();
    viewport()->update();
}

bool BookshelfView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos());
        if (const Book* book = row >= 0 ? book_view::bookOf(_model->index(row, 0)) : nullptr) {
            // Only the label is wanted, so the size is given as 0. rowAt has laid out by now,
            // which makes _new valid for this row.
            const BookSpine spine = BookSpine::fromBook(*book, _new[size_t(row)], 0, 0);
            QToolTip::showText(help->globalPos(), spine.accessibleLabel(_deps.translate), viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Remembers the spine under a left press and makes it current; another button or an empty spot
// leaves -1, which no release can match.
void BookshelfView::mousePressEvent(QMouseEvent* event) {
    _pressed = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    if (_pressed >= 0) setCurrentRow(_pressed);
}

void BookshelfView::mouseReleaseEvent(QMouseEvent* event) {
    const int row = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
    // A tap needs press and release on the same spine, so dragging off it before letting go
    // cancels.
    if (row >= 0 && row == _pressed && _model) emit bookTapped(_model->index(row, 0));
    _pressed = -1;
}

// Accepts -1 for no current row and ignores a row out of range. The layout comes first because the
// range is checked against its arrays.
void BookshelfView::setCurrentRow(int row) {
    _ensureLayout();
    if (row < -1 || row >= int(_x.size()) || row == _current) return;
    _current = row;
    if (row >= 0) _ensureVisible(row);
    _announceCurrent();
    viewport()->update();
}

// The spines are not widgets, so the view's own accessible name stands for the current one, and is
// emptied when there is none.
void BookshelfView::_announceCurrent() {
    const Book* book = _current >= 0 && _model ? book_view::bookOf(_model->index(_current, 0)) : nullptr;
    // Assistive technology hears the spine that has the keyboard.
    setAccessibleName(book ? BookSpine::fromBook(*book, _new[size_t(_current)], 0, 0).accessibleLabel(_deps.translate)
                           : QString());
    if (hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&focus);
    }
}

void BookshelfView::_ensureVisible(int row) {
    const QRectF box = spineRect(row);
    QScrollBar* bar = verticalScrollBar();
    const int h = viewport()->height();
    // Scrolls just far enough to leave 8 pixels beside the spine: in a view of 600 at offset 0, a
    // spine ending at 700 scrolls to 108. The bar limits the value to its range.
    if (box.top() - 8 < bar->value()) bar->setValue(int(box.top()) - 8);
    else if (box.bottom() + 8 > bar->value() + h) bar->setValue(int(std::ceil(box.bottom())) + 8 - h);
}

// With no current row, the first key press selects row 0 whichever key it was. Left and Right
// follow the row order and so pass from one shelf to the next.
void BookshelfView::_moveCurrent(int key) {
    const int rows = int(_x.size());
    if (rows == 0) return;
    if (_current < 0) {
        setCurrentRow(0);
        return;
    }
    int next = _current;
    switch (key) {
    case Qt::Key_Left: next = std::max(0, _current - 1); break;
    case Qt::Key_Right: next = std::min(rows - 1, _current + 1); break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = rows - 1; break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // The spine of the next shelf standing nearest above or below the current one.
        const int s = shelfOf(_current) + (key == Qt::Key_Up ? -1 : 1);
        // Up on the first shelf and Down on the last leave the current row alone.
        if (s < 0 || s >= int(_shelves.size())) return;
        const qreal centre = spineRect(_current).center().x();
        const int first = _shelves[size_t(s)].first;
        const int end = s + 1 < int(_shelves.size()) ? _shelves[size_t(s) + 1].first : rows;
        next = first;
        for (int row = first; row < end; ++row) {
            // The comparison is strict, so a tie goes to the left spine: from a centre of 60,
            // spines centred at 40 and 80 are equally near and the one at 40 stays.
            if (std::abs(spineRect(row).center().x() - centre) < std::abs(spineRect(next).center().x() - centre)) next = row;
        }
        break;
    }
    default: return;
    }
    setCurrentRow(next);
}

// The keys handled here do not reach the base class, which would scroll the view on the arrows.
void BookshelfView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End: _moveCurrent(event->key()); return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (_current >= 0 && _model) emit bookTapped(_model->index(_current, 0));
        return;
    default: QAbstractScrollArea::keyPressEvent(event);
    }
}

void BookshelfView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    const bool byKeyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    // Tabbing in needs a spine to show the focus on. A click chooses its own in mousePressEvent,
    // so row 0 is not forced there.
    if (byKeyboard && _current < 0 && _model && _model->rowCount() > 0) setCurrentRow(0);
    viewport()->update();
}

// The focus ring is painted only while the view has the focus, so it takes a repaint to remove it.
void BookshelfView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
