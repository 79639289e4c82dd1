/*
 * Sorts visible books into groups by collection and shows the groups as a scrolling grid of tiles.
 * CollectionGroupGrid keeps the list and hands a copy to the model; the delegate reads a row from
 * the model and paints a lone uncollected book as a card, any other group as a pile. Input comes
 * back as a row number through onActivate and onLongPress, and the grid looks it up in its own
 * list, so both lists must hold the same groups in the same order. A tap on a card reports the
 * book, and a tap on a pile opens the sheet.
 */
#include "widgets/book_views/collection_stack_widget.h"

#include <algorithm>
#include <cmath>

#include <QAbstractListModel>
#include <QFontMetricsF>
#include <QHash>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "theme/theme_data.h"
#include "utils/collection_display.h"
#include "widgets/book_views/book_cover_card.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/collection_group_sheet.h"
#include "widgets/book_views/collection_stack_painter.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/pressable_tile_view.h"
#include "widgets/book_views/selectable_book_tile.h"

int collectionGroupOwnedCount(const CollectionGroup& group) {
    return int(std::count_if(group.books.begin(), group.books.end(), [](const Book& b) { return b.owned(); }));
}

// Covers come from the first books that have one, up to kMaxLayers, so the first found lies lowest
// in the pile. Books without a cover are passed over, and a group without covers gives an empty
// list, which geometryFor still turns into one layer.
QStringList collectionGroupStackCoverUrls(const CollectionGroup& group) {
    QStringList out;
    for (const Book& book : group.books) {
        if (out.size() >= collection_stack::kMaxLayers) break;
        const std::optional<QString> cover = book.displayCoverUrl();
        if (cover && !cover->isEmpty()) out.append(*cover);
    }
    return out;
}

namespace collection_group_grid {

QString nameOf(const CollectionGroup& group, const TranslateFn& translate) {
    if (!group.collection) return translate(QStringLiteral("collection_group_uncollected"));
    return collection_display::collectionDisplayName(translate, group.collection->source(), group.collection->name());
}

namespace {
bool groupIsFavorite(const CollectionGroup& group) { return group.collection && group.collection->isFavorites(); }
}  // namespace

QString spokenLabelOf(const CollectionGroup& group, const TranslateFn& translate) {
    QString label = nameOf(group, translate) + QStringLiteral(", ") +
                    collection_display::bookCountText(translate, group.books.size()) + QStringLiteral(". ") +
                    translate(QStringLiteral("collection_group_tap_hint"));
    if (groupIsFavorite(group)) label += QStringLiteral(", ") + translate(QStringLiteral("favorite_marker_label"));
    return label;
}

QString tooltipOf(const CollectionGroup& group, const TranslateFn& translate) {
    QString owned = translate(QStringLiteral("collection_owned_count"));
    owned.replace(QStringLiteral("{n}"), QString::number(collectionGroupOwnedCount(group)));
    return nameOf(group, translate) + QLatin1Char('\n') + collection_display::bookCountText(translate, group.books.size()) +
           QStringLiteral(" - ") + owned;
}

// Painting, labels, tooltips, taps and long presses follow this one test and must agree on it.
// True also means exactly one book, so callers may use books.first() without asking further.
bool showsBookCard(const CollectionGroup& group) { return !group.collection && group.books.size() == 1; }

// Picks the fewest columns that keep a tile at or under 150, then shares out the width. For 800
// the cross is 768, (768 + 12) / 162 = 4.8 is rounded up to 5 columns, and a tile is (768 - 48) /
// 5 = 144 wide and 144 / 0.72 = 200 high. The lower bounds of 1 keep a tiny or zero width from
// giving no columns or an empty tile.
Metrics metricsFor(int width) {
    constexpr int kPadding = 16;
    constexpr int kGap = 12;
    constexpr qreal kMaxTile = 150;
    const qreal cross = std::max<qreal>(1, width - 2 * kPadding);
    const int columns = std::max(1, int(std::ceil((cross + kGap) / (kMaxTile + kGap))));
    const qreal w = std::max<qreal>(1, std::floor((cross - kGap * (columns - 1)) / columns));
    return {columns, QSizeF(w, std::floor(w / 0.72))};
}

}  // namespace collection_group_grid

// The first collection that lists an id keeps it. With A holding books 1 and 2, B holding 2 and 3,
// and books 3, 2 and 9 visible, the result is A with 2, B with 3, then 9 alone. Groups follow the
// order of the collections, books the order of visible, and a collection without a visible book
// gives no group.
QList<CollectionGroup> groupBooksByCollection(const QList<Collection>& collections, const QList<QStringList>& members,
                                              const QList<Book>& visible) {
    QHash<QString, int> home;
    for (int c = 0; c < collections.size() && c < members.size(); ++c) {
        for (const QString& id : members[c]) {
            if (!home.contains(id)) home.insert(id, c);
        }
    }
    QList<QList<Book>> buckets(collections.size());
    QList<Book> ungrouped;
    for (const Book& book : visible) {
        // A book without an id cannot be matched to a member list and is left out of the result.
        if (!book.id()) continue;
        const auto it = home.constFind(*book.id());
        if (it != home.constEnd()) {
            buckets[*it].append(book);
        } else {
            ungrouped.append(book);
        }
    }
    QList<CollectionGroup> groups;
    for (int c = 0; c < collections.size(); ++c) {
        if (!buckets[c].isEmpty()) groups.append({collections[c], buckets[c]});
    }
    for (const Book& book : ungrouped) groups.append({std::nullopt, {book}});
    return groups;
}

namespace {

// The gap and the padding repeat kGap and kPadding of metricsFor; if they differ, the computed
// columns may no longer fit the view.
constexpr int kGroupGap = 12;
constexpr int kGroupPadding = 16;
constexpr int kGroupLongPressMs = 500;

class GroupGridModel final : public QAbstractListModel {
public:
    GroupGridModel(TranslateFn translate, QObject* parent) : QAbstractListModel(parent), _translate(std::move(translate)) {}
    // The reset clears the view's current index, and pointers from groupAt end with the old list.
    void setGroups(QList<CollectionGroup> groups) {
        beginResetModel();
        _groups = std::move(groups);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(_groups.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= _groups.size()) return {};
        const CollectionGroup& group = _groups[index.row()];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
            if (collection_group_grid::showsBookCard(group)) return group.books.first().title();
            return collection_group_grid::spokenLabelOf(group, _translate);
        }
        return {};
    }
    const CollectionGroup* groupAt(int row) const { return row >= 0 && row < _groups.size() ? &_groups[row] : nullptr; }

private:
    TranslateFn _translate;
    QList<CollectionGroup> _groups;
};

}  // namespace

// Holds what the delegate needs besides the groups. loading, cardOptions and favoriteIds are plain
// fields that repaint nothing by themselves: the grid sets the last two before a model reset and
// updates the viewport after changing loading.
class CollectionGroupView final : public PressableTileView {
public:
    CollectionGroupView(TranslateFn translate, QWidget* parent);

    GroupGridModel* groupModel() const { return _model; }
    bool loading = false;
    BookCoverCard::Options cardOptions;
    QSet<QString> favoriteIds;
    QSizeF tile() const { return _metrics.tile; }
    // A cell is one gap larger than its tile both ways; the tile sits at its left and bottom
    // edges, leaving the gap above and to the right.
    QRectF tileRect(const QRect& cell) const override {
        return {QPointF(cell.left(), cell.top() + kGroupGap), _metrics.tile};
    }
    const TranslateFn& translate() const { return _translate; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Only a lone book's card is held for the book list's selection.
    bool holdIsLongPress(int row) const override {
        const CollectionGroup* group = _model->groupAt(row);
        return group && collection_group_grid::showsBookCard(*group);
    }

private:
    void _applyMetrics();

    TranslateFn _translate;
    GroupGridModel* _model;
    // metricsFor gives at least one column, so the zero here makes the first _applyMetrics go
    // through.
    collection_group_grid::Metrics _metrics{0, {}};
};

namespace {

class GroupGridDelegate final : public QStyledItemDelegate {
public:
    explicit GroupGridDelegate(CollectionGroupView* view) : QStyledItemDelegate(view), _view(view) {}
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {int(_view->tile().width()) + kGroupGap, int(_view->tile().height()) + kGroupGap};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const CollectionGroup* group = _view->groupModel()->groupAt(index.row());
        if (!group) return;
        const QRectF tile = _view->tileRect(option.rect);
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const ThemeData& theme = ThemeData::current();
        painter->save();
        if (collection_group_grid::showsBookCard(*group)) {
            const Book& book = group->books.first();
            BookCoverCard::Options options = _view->cardOptions;
            options.isFavorite = book.id() && _view->favoriteIds.contains(*book.id());
            BookCoverCard::paint(*painter, tile, book, options, BookViewDeps{.translate = _view->translate()}, dpr);
        } else {
            const qreal scale = _view->scaleOf(index.row());
            painter->translate(tile.center());
            painter->scale(scale, scale);
            painter->translate(-tile.center());
            const bool favorite = group->collection && group->collection->isFavorites();
            // The pile of a favourite gives up 14.76 at the top: the ribbon rises that far above
            // the covers, which begin at or below the place's top, so it starts within the tile.
            const QRectF place = tile.adjusted(0, favorite ? collection_stack::kRibbonRise : 0, 0, 0);
            collection_stack::Pile pile{.coverUrls = collectionGroupStackCoverUrls(*group),
                                        .totalCount = int(group->books.size()),
                                        .ownedCount = collectionGroupOwnedCount(*group),
                                        .isFavorite = favorite};
            collection_stack::paintPile(*painter, place, pile, _view->translate()(QStringLiteral("collection_tag")), dpr);
        }
        painter->restore();
        // Drawn after restore, so the pile's scale does not reach the ring, and 4 outside the
        // tile, in the gap.
        if (option.state & QStyle::State_HasFocus) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(theme.colors.primary, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(tile.adjusted(-4, -4, 4, 4), 10, 10);
            painter->restore();
        }
    }
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const CollectionGroup* group = _view->groupModel()->groupAt(index.row());
        if (!group || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
        const QString text = collection_group_grid::showsBookCard(*group)
                                 ? group->books.first().title()
                                 : collection_group_grid::tooltipOf(*group, _view->translate());
        QToolTip::showText(event->globalPos(), text, view);
        return true;
    }

private:
    CollectionGroupView* _view;
};

}  // namespace

// _translate is declared before _model and so is ready when the model is given it; the parameter
// has been moved from by then.
CollectionGroupView::CollectionGroupView(TranslateFn translate, QWidget* parent)
    : PressableTileView(kGroupLongPressMs, parent), _translate(std::move(translate)), _model(new GroupGridModel(_translate, this)) {
    setObjectName(QStringLiteral("collectionGroupView"));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(true);
    setMovement(QListView::Static);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    // The viewport gives up 16 on the left and nothing on the right, where the cells' own gap
    // stands. Five cells of 144 + 12 take 780 of the 784 left from a width of 800, so the columns
    // counted by metricsFor fit without wrapping early.
    setViewportMargins(kGroupPadding, 0, 0, kGroupPadding);
    viewport()->setBackgroundRole(QPalette::Window);
    setItemDelegate(new GroupGridDelegate(this));
    setModel(_model);
    // Any loaded cover repaints the whole viewport; painting then builds the keys again and finds
    // the new picture.
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, viewport(), qOverload<>(&QWidget::update));
    _applyMetrics();
}

void CollectionGroupView::_applyMetrics() {
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // The scroll bar's width is taken off even while the bar is hidden, so its appearance does not
    // change the columns.
    const collection_group_grid::Metrics next = collection_group_grid::metricsFor(width() - scrollBar);
    if (next.columns == _metrics.columns && next.tile == _metrics.tile) return;
    _metrics = next;
    setGridSize(QSize(int(next.tile.width()) + kGroupGap, int(next.tile.height()) + kGroupGap));
    verticalScrollBar()->setSingleStep(int(next.tile.height()) / 4);
}

void CollectionGroupView::resizeEvent(QResizeEvent* event) {
    // Before the base class, so that its layout pass works with the new grid size.
    _applyMetrics();
    QListView::resizeEvent(event);
}

void CollectionGroupView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    // What follows fills an empty grid; loading therefore shows nothing while groups are present.
    if (_model->rowCount({}) > 0) return;
    QPainter painter(viewport());
    const QRectF area(viewport()->rect());
    const QColor grey = ThemeData::current().colors.onSurfaceVariant;
    if (loading) {
        painter.setPen(grey);
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("…"));
        return;
    }
    const qreal top = area.center().y() - 40;
    material_icon::paint(painter, QRectF(area.center().x() - 28, top, 56, 56), QStringLiteral("collections_bookmark"), grey, 56);
    painter.setPen(grey);
    painter.drawText(QRectF(area.left(), top + 64, area.width(), 24), Qt::AlignCenter,
                     _translate(QStringLiteral("collection_group_empty")));
}

// Without a translator the keys themselves are shown, so _translate can be called without a check
// from here on.
CollectionGroupGrid::CollectionGroupGrid(TranslateFn translate, QWidget* parent)
    : QWidget(parent), _translate(translate ? std::move(translate) : TranslateFn([](const QString& k) { return k; })) {
    setObjectName(QStringLiteral("collectionGroupGrid"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view = new CollectionGroupView(_translate, this);
    _view->onActivate = [this](int row) { activate(row); };
    _view->onLongPress = [this](int row) { longPress(row); };
    layout->addWidget(_view);
}

QListView* CollectionGroupGrid::view() const { return _view; }

void CollectionGroupGrid::setGroups(QList<CollectionGroup> groups, Options options) {
    _groups = std::move(groups);
    _options = std::move(options);
    _view->cardOptions = BookCoverCard::Options{.showNewBadge = _options.showNewBadge};
    _view->favoriteIds = _options.favoriteIds;
    _view->groupModel()->setGroups(_groups);
    // The reset has dropped the current index; the first tile takes it, so the arrow keys have a
    // place to start.
    if (!_groups.isEmpty()) _view->setCurrentIndex(_view->model()->index(0, 0));
}

void CollectionGroupGrid::setLoading(bool loading) {
    if (_loading == loading) return;
    _loading = loading;
    _view->loading = loading;
    _view->viewport()->update();
}

void CollectionGroupGrid::activate(int row) {
    if (row < 0 || row >= _groups.size()) return;
    const CollectionGroup& group = _groups[row];
    if (collection_group_grid::showsBookCard(group)) {
        if (_options.onBookTap) _options.onBookTap(group.books.first());
        return;
    }
    // The sheet takes the group by value, so its copy stays valid when setGroups replaces the list
    // while the sheet is open. It gets the same callbacks as the grid.
    CollectionGroupSheet::open(this, group, _translate, {.openBook = _options.onBookTap, .openCollection = _options.onCollectionTap});
}

void CollectionGroupGrid::longPress(int row) {
    if (row < 0 || row >= _groups.size()) return;
    const CollectionGroup& group = _groups[row];
    // A pile has no long press. This is the same rule as in holdIsLongPress, so the two must
    // change together.
    if (collection_group_grid::showsBookCard(group) && _options.onLongPress) _options.onLongPress(group.books.first());
}
