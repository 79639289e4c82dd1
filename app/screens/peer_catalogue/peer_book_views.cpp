/*
 * Shows a peer's books as a cover grid, a shelf or a list. All three views share one model, so
 * setBooks() fills them together and setMode() only brings another to the front. List rows are
 * painted, not built from widgets: the delegate works out the borrow button and mark rectangles
 * from the row, and painting, tooltips and clicks use the same functions. Taps, keys and clicks
 * end in openBook or borrowBook, while scrolling the view in front emits scrolled and nearEnd.
 * Marks are looked up during painting, so a change in them shows only after a repaint, which
 * refresh() asks for.
 */
#include "screens/peer_catalogue/peer_book_views.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include "screens/peer_catalogue/peer_book_marks.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "utils/book_display.h"
#include "utils/book_filters.h"
#include "widgets/book_views/book_cover_grid.h"
#include "widgets/book_views/book_list_model.h"
#include "widgets/book_views/bookshelf_view.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

namespace {

constexpr int kPeerRowPadH = 16;
constexpr int kPeerMarkSize = 20;
constexpr int kPeerButtonHeight = 30;

// Sizes are in pixels because the row's button, badge and spacing are fixed in pixels too.
QFont peerRowFont(const QFont& base, int px, int weight) {
    QFont f = base;
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// Enter opens the current row; the borrow key (B) asks for it, as the row's button does.
class PeerBookList final : public QListView {
public:
    explicit PeerBookList(QWidget* parent) : QListView(parent) {}
    // Plain callbacks, set by PeerBookArea. Either may be unset; its key is then still consumed.
    std::function<void(const QModelIndex&)> onOpen;
    std::function<void(const QModelIndex&)> onBorrow;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const QModelIndex current = currentIndex();
        // Returning here keeps Enter and Space from the list's own handling, which would activate
        // or select the row. Without a current row the keys go to the base class.
        if (current.isValid() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
            if (onOpen) onOpen(current);
            return;
        }
        // Only the bare key counts, so combinations such as Ctrl+B pass on. Left to the base
        // class, a plain B would start the list's type-ahead search, as other letters still do.
        if (current.isValid() && e->key() == Qt::Key_B && e->modifiers() == Qt::NoModifier) {
            if (onBorrow) onBorrow(current);
            return;
        }
        QListView::keyPressEvent(e);
    }
};

}  // namespace

// ---- PeerBookRowDelegate

PeerBookRowDelegate::PeerBookRowDelegate(const PeerBookMarks& marks, TranslateFn translate, QObject* parent)
    : QStyledItemDelegate(parent), _marks(marks), _translate(std::move(translate)) {}

QSize PeerBookRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const { return {320, kRowHeight}; }

// The width follows the translated label, with 12 pixels of padding on each side. A 60 pixel label
// gives a width of 84; in a row whose right() is 399 the button starts at 399 - 16 - 84 = 299.
// With borrowing hidden the rectangle is empty, which callers use as the sign that there is no
// button.
QRect PeerBookRowDelegate::borrowRect(const QRect& row, const Book& book) const {
    if (!_showBorrow) return {};
    const QString label = _translate(_marks.rowBorrowLabel(book));
    const int width = QFontMetrics(peerRowFont(QFont(), 12, QFont::DemiBold)).horizontalAdvance(label) + 24;
    return QRect(row.right() - kPeerRowPadH - width, row.center().y() - kPeerButtonHeight / 2, width, kPeerButtonHeight);
}

// The mark sits 8 pixels left of the button, or at the row's right padding when there is none.
// With a button starting at 299 it covers 271 to 290; without one, in a row whose right() is 399,
// it starts at 363. No mark gives an empty rectangle, which contains no point, so hit tests need
// no extra check.
QRect PeerBookRowDelegate::markRect(const QRect& row, const Book& book) const {
    if (!_marks.libraryMark(book)) return {};
    const QRect borrow = borrowRect(row, book);
    const int right = borrow.isEmpty() ? row.right() - kPeerRowPadH : borrow.left() - 8;
    return QRect(right - kPeerMarkSize, row.center().y() - kPeerMarkSize / 2, kPeerMarkSize, kPeerMarkSize);
}

void PeerBookRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Book* book = book_view::bookOf(index);
    // An index without a book leaves its row blank.
    if (!book) return;
    const ThemeData& t = ThemeData::current();
    const QRect r = option.rect;
    // The view paints its rows with one painter, so pen, brush, font and render hint must be put
    // back before the next row; the restore() at the end pairs with this.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool focused = option.state & QStyle::State_HasFocus;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected || focused || (option.state & QStyle::State_MouseOver)) {
        QColor fill = t.colors.primary;
        // Selection and focus give the same 12% tint; hover alone gives half of that.
        fill.setAlphaF(selected || focused ? 0.12f : 0.06f);
        p->fillRect(r, fill);
    }
    if (focused) {
        p->setPen(QPen(t.colors.primary, 2));
        p->setBrush(Qt::NoBrush);
        // Moved in by one pixel so that the two pixel pen stays inside the row and is not cut off
        // or left behind on a neighbour.
        p->drawRect(QRectF(r).adjusted(1, 1, -1, -1));
    }
    // Cover.
    const QRectF cover(r.left() + kPeerRowPadH, r.center().y() - kCover.height() / 2.0, kCover.width(), kCover.height());
    CoverSpec spec{.coverUrl = book->coverUrl().value_or(QString()), .size = QSizeF(kCover), .borderRadius = 4,
                   .usePeerCache = true};
    // The device's pixel ratio is passed along for scaled screens; 1.0 stands in when the painter
    // has no device.
    CoverImageStore::instance().paint(*p, cover, spec, p->device() ? p->device()->devicePixelRatioF() : 1.0);
    // Trailing parts.
    const QRect borrow = borrowRect(r, *book);
    const QRect mark = markRect(r, *book);
    // markRect() is empty exactly when libraryMark() has no value, so the rectangle is usable
    // inside this branch.
    if (const std::optional<LibraryMark> m = _marks.libraryMark(*book)) {
        material_icon::paint(*p, mark, libraryMarkLook(*m).icon, t.colors.primary, kPeerMarkSize);
    }
    if (!borrow.isEmpty()) {
        // The same canBorrow() test guards the click and the B key, so a button drawn as disabled
        // does not ask for the book.
        const bool enabled = _marks.canBorrow(*book);
        QColor bg = enabled ? t.colors.primary : t.colors.onSurface;
        if (!enabled) bg.setAlphaF(0.12f);
        QColor fg = enabled ? t.colors.onPrimary : t.colors.onSurface;
        if (!enabled) fg.setAlphaF(0.55f);
        p->setPen(Qt::NoPen);
        p->setBrush(bg);
        p->drawRoundedRect(QRectF(borrow), kPeerButtonHeight / 2.0, kPeerButtonHeight / 2.0);
        p->setPen(fg);
        p->setFont(peerRowFont(option.font, 12, QFont::DemiBold));
        p->drawText(borrow, Qt::AlignCenter, _translate(_marks.rowBorrowLabel(*book)));
    }
    // Texts.
    const int textLeft = int(cover.right()) + 12;
    int textRight = r.right() - kPeerRowPadH;
    // The mark lies left of the button, so it sets the limit when both are there. With the mark
    // starting at 271 the texts end at 263.
    if (!mark.isEmpty()) textRight = mark.left() - 8;
    else if (!borrow.isEmpty()) textRight = borrow.left() - 8;
    const QFont titleFont = peerRowFont(option.font, 15, QFont::DemiBold);
    const QFont subFont = peerRowFont(option.font, 13, QFont::Normal);
    const QFontMetrics tm(titleFont);
    QString badge;
    int badgeWidth = 0;
    if (book->isNew()) {
        badge = _translate(QStringLiteral("badge_new")).toUpper();
        badgeWidth = QFontMetrics(peerRowFont(option.font, 10, QFont::Bold)).horizontalAdvance(badge) + 12;
    }
    // The badge and its 6 pixel gap are reserved before the title is shortened. From 70 to 263
    // with a badge of 40, the title gets 263 - 70 - 46 = 147 pixels. The floor of 20 keeps the
    // width positive in very narrow rows.
    const int titleRoom = std::max(20, textRight - textLeft - (badgeWidth ? badgeWidth + 6 : 0));
    const QString title = tm.elidedText(BookDisplay::titleOf(_translate, *book), Qt::ElideRight, titleRoom);
    // The title's baseline lies just above the middle of the row, and the author's baseline is
    // placed from it, so moving one moves both.
    const int titleBase = r.center().y() - 4;
    p->setFont(titleFont);
    p->setPen(t.colors.onSurface);
    p->drawText(QPoint(textLeft, titleBase), title);
    if (badgeWidth) {
        // Placed after the shortened title's real width, so the badge follows a short title
        // closely. With a full 147 pixel title starting at 70 it runs from 223 to 263, just the
        // reserved room.
        const QRectF chip(textLeft + tm.horizontalAdvance(title) + 6, titleBase - tm.ascent() + 1, badgeWidth, 16);
        p->setPen(Qt::NoPen);
        p->setBrush(material_palette::kRed700);
        p->drawRoundedRect(chip, 4, 4);
        p->setPen(Qt::white);
        p->setFont(peerRowFont(option.font, 10, QFont::Bold));
        p->drawText(chip, Qt::AlignCenter, badge);
    }
    // An empty author counts as a missing one.
    const QString author = book->author() && !book->author()->isEmpty() ? *book->author() : QStringLiteral("Unknown Author");
    p->setFont(subFont);
    p->setPen(t.colors.onSurfaceVariant);
    p->drawText(QPoint(textLeft, titleBase + QFontMetrics(subFont).height() + 2),
                QFontMetrics(subFont).elidedText(author, Qt::ElideRight, std::max(20, textRight - textLeft)));
    // A thin divider between rows, none after the last.
    if (index.row() + 1 < index.model()->rowCount()) {
        p->setPen(QPen(t.dividerColor, 1));
        // Half a pixel down puts the one pixel line on the centre of the row's last pixel line.
        p->drawLine(QPointF(r.left() + kPeerRowPadH, r.bottom() + 0.5), QPointF(r.right() - kPeerRowPadH, r.bottom() + 0.5));
    }
    p->restore();
}

bool PeerBookRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
    const Book* book = book_view::bookOf(index);
    // Only the mark has a tooltip of its own, naming what its icon stands for; every other spot
    // and event goes to the base class.
    if (book && event->type() == QEvent::ToolTip && markRect(option.rect, *book).contains(event->pos())) {
        if (const std::optional<LibraryMark> m = _marks.libraryMark(*book)) {
            QToolTip::showText(event->globalPos(), _translate(libraryMarkLook(*m).labelKey), view);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool PeerBookRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    // Acts on the left button's release. Presses, other mouse buttons and other events keep the
    // base class's handling.
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton) {
            const Book* book = book_view::bookOf(index);
            if (book && borrowRect(option.rect, *book).contains(me->position().toPoint())) {
                // A click on the button is consumed even when the book cannot be borrowed;
                // otherwise it would fall through to rowClicked and open the book.
                if (_marks.canBorrow(*book)) emit borrowClicked(index);
                return true;
            }
            emit rowClicked(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

// ---- PeerBookArea

PeerBookArea::PeerBookArea(const PeerBookMarks& marks, BookViewDeps deps, QWidget* parent)
    : QWidget(parent), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("peerBookArea"));
    // The one model behind all three views.
    _model = new BookListModel(_deps.translate, this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _stack = new QStackedLayout;
    column->addLayout(_stack, 1);

    _grid = new BookCoverGrid(_model, _deps, this);
    _grid->setObjectName(QStringLiteral("peerCoverGrid"));
    _grid->cardDelegate()->setUsePeerCache(true);
    connect(_grid, &BookCoverGrid::bookTapped, this, &PeerBookArea::openRow);
    _stack->addWidget(_grid);

    _shelf = new BookshelfView(_model, _deps, this);
    _shelf->setObjectName(QStringLiteral("peerShelf"));
    connect(_shelf, &BookshelfView::bookTapped, this, &PeerBookArea::openRow);
    _stack->addWidget(_shelf);

    auto* list = new PeerBookList(this);
    _list = list;
    _list->setObjectName(QStringLiteral("peerBookList"));
    _list->setModel(_model);
    // Allowed because the delegate's sizeHint() gives the same height for every row. Rows of
    // differing height would need this removed.
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setMouseTracking(true);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _rows = new PeerBookRowDelegate(marks, _deps.translate, _list);
    _list->setItemDelegate(_rows);
    list->onOpen = [this](const QModelIndex& i) { openRow(i); };
    // The key works without a button under the pointer, so it must check both that borrowing is
    // shown and that the book can be borrowed. The marks are held by reference, here and in the
    // delegate, so they must outlive this widget.
    list->onBorrow = [this, &marks](const QModelIndex& i) {
        const Book* b = book_view::bookOf(i);
        if (b && _rows->showBorrow() && marks.canBorrow(*b)) emit borrowBook(*b);
    };
    connect(_rows, &PeerBookRowDelegate::rowClicked, this, &PeerBookArea::openRow);
    // No second check is needed: the delegate emits this only from inside a visible button and
    // after canBorrow() agreed.
    connect(_rows, &PeerBookRowDelegate::borrowClicked, this, [this](const QModelIndex& i) {
        if (const Book* b = book_view::bookOf(i)) emit borrowBook(*b);
    });
    _stack->addWidget(_list);
    // Rows draw their covers straight from the shared store, so the list has to be repainted when
    // one arrives.
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, _list->viewport(), qOverload<>(&QWidget::update));

    watchScroll(_grid->verticalScrollBar(), _grid);
    watchScroll(_shelf->verticalScrollBar(), _shelf);
    watchScroll(_list->verticalScrollBar(), _list);

    // Grid and list: the cell after the last book, as a strip under the view.
    _footer = new QWidget(this);
    _footer->setObjectName(QStringLiteral("peerPagingFooter"));
    auto* fl = new QVBoxLayout(_footer);
    fl->setContentsMargins(16, 6, 16, 6);
    _spinner = new QProgressBar(_footer);
    // An empty range makes the bar a moving busy indicator with no percentage.
    _spinner->setRange(0, 0);
    _spinner->setTextVisible(false);
    _spinner->setMaximumHeight(4);
    fl->addWidget(_spinner);
    _count = new QLabel(_footer);
    _count->setAlignment(Qt::AlignCenter);
    fl->addWidget(_count);
    column->addWidget(_footer);
    _footer->hide();
    _shelfFooter = nullptr;
    // Has to come last: it picks the current view and runs setPaging(), which uses the views, the
    // footer and its children created above.
    setMode(_mode);
}

PeerBookArea::~PeerBookArea() = default;

void PeerBookArea::watchScroll(QScrollBar* bar, QWidget* view) {
    // All three bars stay connected for good, so movements of a view that is not in front are
    // dropped here. A bar at 1700 of 2000 has 300 left, and nearEnd goes out if that is within
    // kLoadMoreDistance. It is sent again on each further step inside the distance, so the
    // receiver must cope with repeats.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar, view](int value) {
        if (view != currentView()) return;
        emit scrolled(value);
        if (bar->maximum() - value <= kLoadMoreDistance) emit nearEnd();
    });
}

void PeerBookArea::openRow(const QModelIndex& index) {
    // An index without a book is ignored, whichever view it came from.
    if (const Book* b = book_view::bookOf(index)) emit openBook(*b);
}

void PeerBookArea::setBooks(const QList<Book>& books) {
    // The rows are the list's own order, so three books give 0, 1, 2. The index is built anew and
    // replaces the previous one, so callers pass the whole list and not just the page that was
    // added.
    std::vector<int> rows(size_t(books.size()));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    _model->setRows(std::make_shared<const book_filters::BookListIndex>(books), std::move(rows));
}

void PeerBookArea::setMode(peer_catalogue_rules::PeerViewMode mode) {
    // Set before currentView() is asked, since that reads it.
    _mode = mode;
    _stack->setCurrentWidget(currentView());
    // Replays the stored paging values, because the shelf carries its own footer while the grid
    // and the list use the strip; the switch has to move it from one to the other.
    setPaging(_hasMore, _loadingMore, _loaded, _total);
}

QWidget* PeerBookArea::currentView() const {
    switch (_mode) {
        case peer_catalogue_rules::PeerViewMode::coverGrid: return _grid;
        case peer_catalogue_rules::PeerViewMode::shelf: return _shelf;
        case peer_catalogue_rules::PeerViewMode::list: return _list;
    }
    // Reached only for a value outside the enumeration.
    return _grid;
}

void PeerBookArea::setPaging(bool hasMore, bool isLoadingMore, int loaded, int64_t total) {
    // Kept so that setMode() can apply them again for another view.
    _hasMore = hasMore;
    _loadingMore = isLoadingMore;
    _loaded = loaded;
    _total = total;
    const bool shelf = _mode == peer_catalogue_rules::PeerViewMode::shelf;
    // The shelf's own footer: a spinner while a page loads, else how many of how many.
    if (shelf && hasMore) {
        // With 50 of 120 books loaded the label reads "50 / 120", and an ellipsis while the next
        // page is on its way.
        auto* label = new QLabel(isLoadingMore ? QStringLiteral("…") : QStringLiteral("%1 / %2").arg(loaded).arg(total));
        label->setObjectName(QStringLiteral("peerShelfFooter"));
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumHeight(32);
        _shelf->setFooter(label);
        _shelfFooter = label;
    } else if (_shelfFooter) {
        _shelf->setFooter(nullptr);
        _shelfFooter = nullptr;
    }
    // The strip shows in the grid and the list only, and goes away once there are no more pages.
    _footer->setVisible(!shelf && hasMore);
    _spinner->setVisible(true);
    _count->setVisible(false);
}

QString PeerBookArea::footerText() const {
    // Only the shelf's footer carries text; in the other modes the answer is empty.
    if (_mode == peer_catalogue_rules::PeerViewMode::shelf) return _shelfFooter ? _shelfFooter->text() : QString();
    return {};
}

bool PeerBookArea::footerBusy() const {
    if (_mode == peer_catalogue_rules::PeerViewMode::shelf) return _shelfFooter && _loadingMore;
    // Asks whether the strip would show if this widget did, so the answer holds before the window
    // is shown, when isVisible() would say no. In these modes a visible strip counts as busy even
    // between two page loads.
    return _footer->isVisibleTo(const_cast<PeerBookArea*>(this));
}

void PeerBookArea::setShowBorrow(bool show) {
    _rows->setShowBorrow(show);
    // The button exists only as paint in the list, so the rows have to be drawn again for it to
    // appear or go.
    _list->viewport()->update();
}

void PeerBookArea::refresh() {
    // The views draw into their viewports, so those are what must be updated. The hidden ones are
    // included, so none shows stale marks when its mode is chosen.
    _grid->viewport()->update();
    _shelf->viewport()->update();
    _list->viewport()->update();
}
