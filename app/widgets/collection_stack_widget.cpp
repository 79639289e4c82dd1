/*
 * Sorts the visible books into collections and shows the result as a scrolling grid of tiles.
 * groupBooksByCollection() makes the groups, which the caller hands to setGroups() along with the
 * callbacks. _rebuild() then replaces the scroll area's whole content with a loading mark, an
 * empty notice or one GroupTile per group. It runs again when the loading state changes or a
 * resize calls for another number of columns, so a pointer from tiles() is good only until the
 * next rebuild.
 */
#include "widgets/collection_stack_widget.h"

#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/theme_data.h"
#include "utils/ownership_mark.h"
#include "widgets/cached_book_cover.h"
#include "widgets/material_icon.h"

namespace {

// Widest a tile may get; the column count is rounded up so that cells stay within it.
constexpr int kMaxCell = 150;
// Width divided by height: a cell 150 wide becomes 208 high.
constexpr qreal kAspect = 0.72;
constexpr int kGap = 12;

// A tile: up to three covers fanned out for a collection, one cover for a single book.
class GroupTile final : public QToolButton {
public:
    // The accessible name is also the text that paintEvent() draws under the art. A group with
    // neither collection nor books gets an empty one.
    GroupTile(CollectionGroup group, QWidget* parent) : QToolButton(parent), _group(std::move(group)) {
        setObjectName(_group.collection ? QStringLiteral("collectionGroupTile") : QStringLiteral("bookGroupTile"));
        setCursor(Qt::PointingHandCursor);
        const QString name = _group.collection ? _group.collection->name()
                                               : (_group.books.isEmpty() ? QString() : _group.books.first().title());
        setAccessibleName(name);
        setToolTip(name);
        // Makes Qt emit customContextMenuRequested, which the grid connects to the long-press
        // callback.
        setContextMenuPolicy(Qt::CustomContextMenu);
        // A tile repaints whenever the store reports a loaded cover, without checking whether it
        // is one of its own.
        connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, this, [this] { update(); });
    }
    const CollectionGroup& group() const { return _group; }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeData& theme = ThemeData::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        // Holds the name from 2 to 18 pixels below the art and the count from 18 to 32, with 4 to
        // spare.
        const qreal labelHeight = 36;
        const QRectF art(box.left(), box.top(), box.width(), box.height() - labelHeight);
        const int shown = std::min<int>(3, int(_group.books.size()));
        // Drawn from back to front, so the first book ends up on top.
        for (int i = shown - 1; i >= 0; --i) {
            const qreal inset = (shown - 1 - i) * 0;
            const qreal shift = i * 8.0;
            // Each cover is 16 pixels smaller than the art area and moves 8 right and down per
            // step, so the third, shifted by 16, ends exactly at the area's edge.
            QRectF cover(art.left() + shift + inset, art.top() + shift, art.width() - 16, art.height() - 16);
            if (shown == 1) cover = art;
            const Book& book = _group.books[i];
            CoverSpec spec{.coverUrl = book.displayCoverUrl().value_or(QString()),
                           .size = cover.size(),
                           .borderRadius = 8,
                           .mark = ownershipMarkOf(book)};
            CoverImageStore::instance().paint(p, cover, spec, devicePixelRatioF());
        }
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        p.setPen(theme.colors.onSurface);
        const QString name = accessibleName();
        p.drawText(QRectF(box.left(), art.bottom() + 2, box.width(), 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(f).elidedText(name, Qt::ElideRight, box.width()));
        if (_group.collection) {
            f.setWeight(QFont::Normal);
            f.setPixelSize(11);
            p.setFont(f);
            p.setPen(theme.colors.onSurfaceVariant);
            // The count covers the whole group, not just the covers drawn.
            p.drawText(QRectF(box.left(), art.bottom() + 18, box.width(), 14), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::number(_group.books.size()));
        }
        if (hasFocus()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(theme.colors.primary, 2));
            p.drawRoundedRect(box, 8, 8);
        }
    }

private:
    CollectionGroup _group;
};

}  // namespace

// Maps each book id to its collection first, then deals out the visible books. With A holding 1
// and 2, B holding 2 and 3, and 3, 2, 9 visible, the result is A with 2, B with 3, then 9 by
// itself.
QList<CollectionGroup> groupBooksByCollection(const QList<Collection>& collections, const QList<QStringList>& members,
                                              const QList<Book>& visible) {
    QHash<QString, int> home;
    // Stops at the shorter list, so a collection without a member list simply gets no books.
    for (int c = 0; c < collections.size() && c < members.size(); ++c) {
        for (const QString& id : members[c]) {
            // The first collection to claim an id keeps it, which stops a book from showing up in
            // two tiles.
            if (!home.contains(id)) home.insert(id, c);
        }
    }
    QList<QList<Book>> buckets(collections.size());
    QList<Book> ungrouped;
    for (const Book& book : visible) {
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
        // A collection with no visible book gets no tile.
        if (!buckets[c].isEmpty()) groups.append({collections[c], buckets[c]});
    }
    // The absent collection is what marks a group as a single book for the tile and its click
    // handler.
    for (const Book& book : ungrouped) groups.append({std::nullopt, {book}});
    return groups;
}

// An empty translator is replaced by one that returns the key, so _rebuild() can call it without a
// check.
CollectionGroupGrid::CollectionGroupGrid(TranslateFn translate, QWidget* parent)
    : QWidget(parent), _translate(translate ? std::move(translate) : TranslateFn([](const QString& k) { return k; })) {
    setObjectName(QStringLiteral("collectionGroupGrid"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    layout->addWidget(_scroll);
    _rebuild();
}

// Relies on the tiles being the only tool buttons directly under _inner and on their being created
// in group order. The loading and empty states give an empty list.
QList<QWidget*> CollectionGroupGrid::tiles() const {
    QList<QWidget*> out;
    if (!_inner) return out;
    for (QToolButton* tile : _inner->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly)) out.append(tile);
    return out;
}

// While loading is on, the new groups are stored but the loading mark stays until
// setLoading(false).
void CollectionGroupGrid::setGroups(QList<CollectionGroup> groups, Options options) {
    _groups = std::move(groups);
    _options = std::move(options);
    _rebuild();
}

void CollectionGroupGrid::setLoading(bool loading) {
    if (_loading == loading) return;
    _loading = loading;
    _rebuild();
}

void CollectionGroupGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int available = std::max(1, event->size().width() - 2 * 16);
    // Rounds the division up and must give the same count as the formula in _rebuild(), or the
    // comparison below would not tell a real change. The 32 pixels taken off are the grid's side
    // margins.
    const int columns = std::max(1, (available + kGap) / (kMaxCell + kGap) + ((available + kGap) % (kMaxCell + kGap) ? 1 : 0));
    if (columns != _columns) _rebuild();
}

void CollectionGroupGrid::_rebuild() {
    const int available = std::max(1, width() - 2 * 16);
    // Cells at most 150 wide: as many columns as that needs.
    _columns = std::max(1, (available + kGap + kMaxCell + kGap - 1) / (kMaxCell + kGap));
    // An available width of 400 gives 3 columns, and (400 - 24) / 3 makes cells of 125.
    const int cell = std::min(kMaxCell, (available - (_columns - 1) * kGap) / _columns);
    auto* inner = new QWidget;
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(kGap);
    const ThemeData& theme = ThemeData::current();
    // Tested before the empty case, so a list still being fetched does not read as having no
    // books.
    if (_loading) {
        auto* label = new QLabel(QStringLiteral("…"), inner);
        label->setObjectName(QStringLiteral("collectionGroupsLoading"));
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, 0, Qt::AlignCenter);
    } else if (_groups.isEmpty()) {
        auto* label = new QLabel(_translate(QStringLiteral("no_books_found")), inner);
        label->setObjectName(QStringLiteral("collectionGroupsEmpty"));
        label->setAlignment(Qt::AlignCenter);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, theme.colors.onSurfaceVariant);
        label->setPalette(pal);
        grid->addWidget(label, 0, 0, Qt::AlignCenter);
    } else {
        int i = 0;
        for (const CollectionGroup& group : _groups) {
            auto* tile = new GroupTile(group, inner);
            tile->setFixedSize(cell, int(cell / kAspect));
            // The handlers hold their own copies of options and group, so they do not depend on
            // the members that setGroups() replaces.
            const Options options = _options;
            connect(tile, &QToolButton::clicked, this, [options, group] {
                // A collection opens through its own callback; if that is not set, the click falls
                // through and opens its first book.
                if (group.collection && group.books.size() > 0 && options.onCollectionTap) {
                    options.onCollectionTap(*group.collection);
                } else if (!group.books.isEmpty() && options.onBookTap) {
                    options.onBookTap(group.books.first());
                }
            });
            connect(tile, &QWidget::customContextMenuRequested, this, [options, group] {
                // For a collection too, the callback receives the first book.
                if (!group.books.isEmpty() && options.onLongPress) options.onLongPress(group.books.first());
            });
            // Fills row by row: with 3 columns, index 4 lands in row 1, column 1.
            grid->addWidget(tile, i / _columns, i % _columns, Qt::AlignTop | Qt::AlignLeft);
            ++i;
        }
        // The stretch sits in the row and column just past the tiles and takes up spare room,
        // which keeps them packed at the top left.
        grid->setRowStretch(grid->rowCount(), 1);
        grid->setColumnStretch(_columns, 1);
    }
    // The scroll area takes ownership and deletes the content it held before, so _inner must be
    // renewed right after.
    _scroll->setWidget(inner);
    _inner = inner;
}
