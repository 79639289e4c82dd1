/*
 * Builds the content of a bottom sheet for one group of books: a header, a counts line, a
 * horizontal strip of covers and a vertical list of rows. Both views read one shared model, and
 * their delegates paint covers through CoverImageStore, whose coverLoaded signal repaints them
 * once an image settles. A click or key press in the list emits chosen, and the sheet then copies
 * what it needs, closes its layer and runs the caller's action, in that order. Dragging the top
 * edge changes the height share, which sizeHint turns into pixels.
 */
#include "widgets/book_views/collection_group_sheet.h"

#include <algorithm>

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/collection_display.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/controls/sheet_parts.h"

namespace collection_group_sheet {

QString titleOf(const CollectionGroup& group, const TranslateFn& translate) {
    // A group without a collection has no name of its own, so it gets a translated heading; the
    // early return also keeps the dereferences below valid.
    if (!group.collection) return translate(QStringLiteral("collection_group_uncollected"));
    return collection_display::collectionDisplayName(translate, group.collection->source(), group.collection->name());
}

// The translated text carries an {n} marker for the owned count, while the total comes from the
// number of books. With 3 owned, a text "{n} owned" becomes "3 owned", then the dash and the book
// count text.
QString countsLineOf(const CollectionGroup& group, const TranslateFn& translate) {
    QString owned = translate(QStringLiteral("collection_owned_count"));
    owned.replace(QStringLiteral("{n}"), QString::number(collectionGroupOwnedCount(group)));
    return owned + QStringLiteral("  -  ") + collection_display::bookCountText(translate, group.books.size());
}

QString bookLabelOf(const Book& book) { return book.title() + QStringLiteral(", ") + book.author().value_or(QString()); }

}  // namespace collection_group_sheet

namespace {

constexpr int kStripCoverWidth = 64;
constexpr int kStripCoverHeight = 96;
constexpr int kRowHeight = 64;

// Flat, read-only model over its own copy of the books. The rows stay fixed after construction, so
// it has no change signals to send.
class GroupSheetBooksModel final : public QAbstractListModel {
public:
    explicit GroupSheetBooksModel(QList<Book> books, QObject* parent) : QAbstractListModel(parent), _books(std::move(books)) {}
    // A valid parent asks for the children of a row, and rows in a flat list have none.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(_books.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= _books.size()) return {};
        const Book& book = _books[index.row()];
        switch (role) {
        case Qt::DisplayRole: return book.title();
        case Qt::AccessibleTextRole: return collection_group_sheet::bookLabelOf(book);
        default: return {};
        }
    }
    // Does no range check: the row must come from a valid index of this model. The reference lives
    // as long as the model.
    const Book& bookAt(int row) const { return _books[row]; }

private:
    QList<Book> _books;
};

// Gives delegates the whole Book without a custom role. An invalid index has a null model, so it
// yields nullptr just as a foreign model does, and the delegates then paint nothing.
const Book* sheetBookOf(const QModelIndex& index) {
    const auto* model = dynamic_cast<const GroupSheetBooksModel*>(index.model());
    return model ? &model->bookAt(index.row()) : nullptr;
}

// Changes the painter's brush and pen without restoring them, so callers keep it between save()
// and restore(). The 2 px pen is centred on the edge of the box and reaches 1 px beyond it.
void paintSheetFocus(QPainter* painter, const QRectF& box, qreal radius) {
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(ThemeData::current().colors.primary, 2));
    painter->drawRoundedRect(box, radius, radius);
}

class GroupSheetCoverDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // The cell is 74 x 104 around a 64 x 96 cover: 5 px free on the left and right, 4 px above
        // and below. The focus ring is drawn in that margin.
        return {kStripCoverWidth + 10, kStripCoverHeight + 8};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Book* book = sheetBookOf(index);
        if (!book) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF box(option.rect.left() + 5, option.rect.top() + 4, kStripCoverWidth, kStripCoverHeight);
        const CoverSpec spec{.coverUrl = book->displayCoverUrl().value_or(QString()), .size = box.size(), .borderRadius = 6};
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        CoverImageStore::instance().paint(*painter, box, spec, dpr);
        // The ring's box is 2 px larger on each side and its pen adds 1 px, so it reaches 3 px out
        // and stays inside the cell's 4 px and 5 px margins.
        if (option.state & QStyle::State_HasFocus) paintSheetFocus(painter, box.adjusted(-2, -2, 2, 2), 7);
        painter->restore();
    }
};

class GroupSheetRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), kRowHeight};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const Book* book = sheetBookOf(index);
        if (!book) return;
        const ThemeData& theme = ThemeData::current();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The content area: of the 64 px row height, 56 remain after 4 px above and below.
        const QRectF row = QRectF(option.rect).adjusted(16, 4, -12, -4);
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = theme.colors.onSurface;
            hover.setAlpha(14);
            painter->setPen(Qt::NoPen);
            painter->setBrush(hover);
            painter->drawRoundedRect(row.adjusted(-6, 0, 6, 0), 8, 8);
        }
        // 56 - 2 gives a cover of 36 x 54, the same 2:3 shape as the 64 x 96 covers in the strip.
        const QRectF cover(row.left(), row.top() + 1, 36, row.height() - 2);
        const CoverSpec spec{.coverUrl = book->displayCoverUrl().value_or(QString()), .size = cover.size(), .borderRadius = 4};
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        CoverImageStore::instance().paint(*painter, cover, spec, dpr);
        const QRectF chevron(row.right() - 22, row.center().y() - 11, 22, 22);
        material_icon::paint(*painter, chevron, QStringLiteral("chevron_right"), theme.colors.onSurfaceVariant, 22);
        // The 20 is a 12 px gap after the cover plus an 8 px gap before the chevron. In a row 560
        // wide starting at 0, the cover ends at 52 and the chevron starts at 526, so the text runs
        // from 64 to 518, 454 px wide.
        const QRectF text(cover.right() + 12, row.top(), chevron.left() - cover.right() - 20, row.height());
        QFont titleFont = painter->font();
        titleFont.setPixelSize(14);
        titleFont.setWeight(QFont::DemiBold);
        QFont authorFont = painter->font();
        authorFont.setPixelSize(12);
        const QFontMetricsF tm(titleFont), am(authorFont);
        // An absent author and an empty one are treated alike: no second line is reserved.
        const bool hasAuthor = book->author() && !book->author()->isEmpty();
        // Title and author are centred as one block with 2 px between them; without an author the
        // title alone is centred in the row.
        const qreal block = tm.height() + (hasAuthor ? am.height() + 2 : 0);
        const qreal top = text.center().y() - block / 2;
        painter->setFont(titleFont);
        painter->setPen(theme.colors.onSurface);
        painter->drawText(QRectF(text.left(), top, text.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          tm.elidedText(book->title(), Qt::ElideRight, text.width()));
        if (hasAuthor) {
            painter->setFont(authorFont);
            painter->setPen(theme.colors.onSurfaceVariant);
            painter->drawText(QRectF(text.left(), top + tm.height() + 2, text.width(), am.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, am.elidedText(*book->author(), Qt::ElideRight, text.width()));
        }
        if (option.state & QStyle::State_HasFocus) paintSheetFocus(painter, row.adjusted(-6, 0, 6, 0), 8);
        painter->restore();
    }
};

// The tint is written as HexArgb because the plain name() drops alpha, which would turn the faint
// background into solid primary colour.
QString viewAllStyle(const ThemeData& theme) {
    QColor tint = theme.colors.primary;
    tint.setAlpha(26);
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2; border-radius: 12px;"
                          " padding: 4px 12px; font-weight: 600; }"
                          "QPushButton:focus { border: 2px solid %2; }")
        .arg(tint.name(QColor::HexArgb), theme.colors.primary.name());
}

}  // namespace

// Chooses the row under the pointer at release; empty space gives an invalid index and emits
// nothing. The signal goes last because its receiver closes the sheet that holds this list, and
// nothing here touches the list afterwards.
void CollectionSheetBookList::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && index.isValid()) emit chosen(index.row());
}

void CollectionSheetBookList::keyPressEvent(QKeyEvent* event) {
    // Without a current row these keys fall through to the base class. With one, the event ends
    // here, so the view doesn't also act on it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        currentIndex().isValid()) {
        emit chosen(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}

// Returns nullptr when there is no context or the layer can't be opened.
CollectionGroupSheet* CollectionGroupSheet::open(QWidget* context, CollectionGroup group, TranslateFn translate,
                                                 Actions actions) {
    if (!context || !context->window()) return nullptr;
    auto* sheet = new CollectionGroupSheet(std::move(group), std::move(translate), std::move(actions));
    // The sheet paints its own surface; the layer's panel stays transparent.
    ModalBottomSheet* layer = ModalBottomSheet::open(context, sheet, Qt::transparent, 0);
    if (!layer) {
        // The sheet was created without a parent, so after a failed open nobody else would delete
        // it.
        delete sheet;
        return nullptr;
    }
    // Focus goes to the list so that the arrow keys and Enter work at once; an empty list has no
    // row to act on.
    if (sheet->_list->model()->rowCount() > 0) sheet->_list->setFocus();
    return sheet;
}

CollectionGroupSheet::CollectionGroupSheet(CollectionGroup group, TranslateFn translate, Actions actions, QWidget* parent)
    : QWidget(parent), _group(std::move(group)),
      _translate(translate ? std::move(translate) : TranslateFn([](const QString& k) { return k; })),
      _actions(std::move(actions)) {
    setObjectName(QStringLiteral("collectionGroupSheet"));
    const ThemeData& theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 26, 0, 0);  // the handle is painted in the top margin
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 0, 16, 0);
    _title = new QLabel(collection_group_sheet::titleOf(_group, _translate), this);
    _title->setObjectName(QStringLiteral("groupSheetTitle"));
    _title->setWordWrap(true);
    _title->setMaximumHeight(QFontMetrics(_title->font()).height() * 2 + 18);
    QFont titleFont = _title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::Bold);
    _title->setFont(titleFont);
    // Limits the wrapped title to two lines. It has to be measured with the new font, as the line
    // spacing depends on the 18 px size.
    _title->setMaximumHeight(QFontMetrics(titleFont).lineSpacing() * 2 + 2);
    _title->setAccessibleName(_title->text());
    _title->setAccessibleDescription(QStringLiteral("heading"));
    QPalette pal = _title->palette();
    pal.setColor(QPalette::WindowText, theme.colors.onSurface);
    _title->setPalette(pal);
    header->addWidget(_title, 1);
    // Only a group with a real collection has something for the button to open.
    if (_group.collection) {
        _viewAll = new QPushButton(_translate(QStringLiteral("collection_view_all")), this);
        _viewAll->setObjectName(QStringLiteral("groupSheetViewAll"));
        _viewAll->setIcon(material_icon::icon(QStringLiteral("arrow_forward"), theme.colors.primary, 16));
        _viewAll->setLayoutDirection(Qt::RightToLeft);  // the arrow after the label
        _viewAll->setCursor(Qt::PointingHandCursor);
        _viewAll->setAccessibleName(_viewAll->text());
        _viewAll->setStyleSheet(viewAllStyle(theme));
        connect(_viewAll, &QPushButton::clicked, this, &CollectionGroupSheet::viewAll);
        header->addWidget(_viewAll, 0, Qt::AlignTop);
    }
    layout->addLayout(header);

    _counts = new QLabel(collection_group_sheet::countsLineOf(_group, _translate), this);
    _counts->setObjectName(QStringLiteral("groupSheetCounts"));
    _counts->setContentsMargins(20, 0, 16, 0);
    QFont small = _counts->font();
    small.setPixelSize(12);
    _counts->setFont(small);
    QPalette faded = _counts->palette();
    faded.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
    _counts->setPalette(faded);
    layout->addWidget(_counts);

    // Views don't own their model, so the sheet is its parent. It copies _group.books in order, so
    // a row number in the list is also an index into _group.books, which chooseBook relies on.
    auto* model = new GroupSheetBooksModel(_group.books, this);
    _strip = new QListView(this);
    _strip->setObjectName(QStringLiteral("groupSheetCoverStrip"));
    _strip->setFlow(QListView::LeftToRight);
    _strip->setWrapping(false);
    _strip->setUniformItemSizes(true);
    _strip->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    _strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _strip->setFrameShape(QFrame::NoFrame);
    _strip->setSelectionMode(QAbstractItemView::NoSelection);
    // A view doesn't take ownership of its delegate; passing the view as parent ties their
    // lifetimes together.
    _strip->setItemDelegate(new GroupSheetCoverDelegate(_strip));
    _strip->setModel(model);
    // The 104 px cell height plus room for the horizontal scroll bar and 4 px spare, so that the
    // bar doesn't cover the covers.
    _strip->setFixedHeight(kStripCoverHeight + 8 + _strip->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
    _strip->setSpacing(0);
    _strip->setContentsMargins(15, 0, 15, 0);
    _strip->setAutoFillBackground(false);
    _strip->viewport()->setAutoFillBackground(false);
    // The covers repeat the list below: the keyboard goes from the header to the list.
    _strip->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(_strip);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(style_sheets::flatFill(theme.colors.outlineVariant.name()));
    layout->addWidget(divider);

    _list = new CollectionSheetBookList(this);
    _list->setObjectName(QStringLiteral("groupSheetBookList"));
    _list->setUniformItemSizes(true);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setMouseTracking(true);
    _list->setItemDelegate(new GroupSheetRowDelegate(_list));
    _list->setModel(model);
    _list->setCursor(Qt::PointingHandCursor);
    _list->setAutoFillBackground(false);
    _list->viewport()->setAutoFillBackground(false);
    // A current row from the start lets Enter choose the first book without an arrow key press
    // first.
    if (model->rowCount({}) > 0) _list->setCurrentIndex(model->index(0));
    connect(_list, &CollectionSheetBookList::chosen, this, &CollectionGroupSheet::chooseBook);
    layout->addWidget(_list, 1);
    for (QListView* view : {_strip, static_cast<QListView*>(_list)}) {
        // Covers load after the first paint, so each settled load repaints the whole viewport; the
        // signal's URL isn't matched to rows. The viewport is the receiver, so the connection ends
        // when it is destroyed.
        connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, view->viewport(), qOverload<>(&QWidget::update));
    }
}

// The height is a share of the surrounding window. A sheet that is itself the window has no host
// and assumes 800, so a share of 0.5 gives 400.
QSize CollectionGroupSheet::sizeHint() const {
    const QWidget* host = window() && window() != this ? window() : nullptr;
    const int available = host ? host->height() : 800;
    return {560, int(available * _share)};
}

void CollectionGroupSheet::setHeightShare(qreal share) {
    // The limits keep the sheet between 38% and 92% of the window however far it is dragged;
    // updateGeometry then makes the parent layout ask for sizeHint again.
    _share = std::clamp(share, 0.38, 0.92);
    updateGeometry();
}

// Climbs the parent chain because the layer need not be the direct parent. Without a layer above
// it, nothing happens.
void CollectionGroupSheet::_closeSheet() {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* layer = qobject_cast<ModalBottomSheet*>(w)) {
            layer->close();
            return;
        }
    }
}

void CollectionGroupSheet::chooseBook(int row) {
    if (row < 0 || row >= _group.books.size()) return;
    // The book and the action are copied before closing, and no member is read afterwards, so the
    // call still works if closing destroys the sheet. A book without an id closes the sheet but
    // opens nothing.
    const Book book = _group.books[row];
    const auto open = _actions.openBook;
    _closeSheet();
    if (book.id() && open) open(book);
}

void CollectionGroupSheet::viewAll() {
    // Copied before the close for the same reason as in chooseBook.
    const auto open = _actions.openCollection;
    const std::optional<Collection> collection = _group.collection;
    _closeSheet();
    if (collection && open) open(*collection);
}

void CollectionGroupSheet::mousePressEvent(QMouseEvent* event) {
    // The handle area drags the sheet's height.
    if (event->button() == Qt::LeftButton && event->position().y() < 26) {
        _dragFrom = event->globalPosition().y();
        // Each move is computed from the share at press time, so rounding or clamping in earlier
        // moves doesn't add up.
        _shareAtPress = _share;
    }
    QWidget::mousePressEvent(event);
}

void CollectionGroupSheet::mouseMoveEvent(QMouseEvent* event) {
    if (_dragFrom && window()) {
        const qreal height = std::max(1, window()->height());
        // Screen y grows downwards, so an upward drag raises the share: from 0.5, 80 px up in an
        // 800 px window gives 0.6. Global coordinates are needed because the sheet moves under the
        // pointer as it resizes.
        setHeightShare(_shareAtPress + (*_dragFrom - event->globalPosition().y()) / height);
    }
    QWidget::mouseMoveEvent(event);
}

void CollectionGroupSheet::mouseReleaseEvent(QMouseEvent* event) {
    // Ends the drag whichever button is released; later moves leave the height alone.
    _dragFrom.reset();
    QWidget::mouseReleaseEvent(event);
}

void CollectionGroupSheet::paintEvent(QPaintEvent*) { sheet_parts::paintSurfaceAndHandle(this, 20); }
