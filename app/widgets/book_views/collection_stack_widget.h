#pragma once

// The visible books grouped by collection, and the grid that shows the groups: one tile per
// collection with visible books, then one tile per visible book in no collection.

#include <functional>
#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "models/book.h"
#include "models/collection.h"
#include "utils/translation_lookup.h"

class QListView;

struct CollectionGroup {
    std::optional<Collection> collection;
    QList<Book> books;
};

// Every collection in order with the ids of its books.
struct CollectionMembers {
    QList<Collection> collections;
    QList<QStringList> members;
};

// `members[i]`: the book ids of `collections[i]`. A book in several collections belongs to the
// first; books without id are dropped; the others keep the display order of `visible`.
QList<CollectionGroup> groupBooksByCollection(const QList<Collection>& collections, const QList<QStringList>& members,
                                              const QList<Book>& visible);

// The number of the group's books the library owns.
int collectionGroupOwnedCount(const CollectionGroup& group);
// The cover values of the group's pile: each book's stored cover, else its public cover by ISBN,
// the present and non-empty ones in order, the first four.
QStringList collectionGroupStackCoverUrls(const CollectionGroup& group);

namespace collection_group_grid {

// The cell's name: "collection_group_uncollected" without a collection, else its shown name.
QString nameOf(const CollectionGroup& group, const TranslateFn& translate);
// What a screen reader says of a stack cell, and its tooltip.
QString spokenLabelOf(const CollectionGroup& group, const TranslateFn& translate);
QString tooltipOf(const CollectionGroup& group, const TranslateFn& translate);
// A group without a collection holding one book is shown as that book's card.
bool showsBookCard(const CollectionGroup& group);

struct Metrics {
    int columns = 1;
    QSizeF tile;
};
// Tiles at most 150 wide, as wide as 0.72 of their height, in a grid `width` wide.
Metrics metricsFor(int width);

}  // namespace collection_group_grid

class CollectionGroupView;

// The grouped view of the book list: one painted tile per group in a virtualised list; a stack
// opens its group's sheet, a lone book is its book's card.
class CollectionGroupGrid final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectionGroupGrid)

public:
    struct Options {
        std::function<void(const Book&)> onBookTap;
        // The sheet's "view all".
        std::function<void(const Collection&)> onCollectionTap;
        // A long press on a lone book's card: the book list's selection.
        std::function<void(const Book&)> onLongPress;
        bool showNewBadge = false;
        QSet<QString> favoriteIds;
    };

    CollectionGroupGrid(TranslateFn translate, QWidget* parent = nullptr);

    void setGroups(QList<CollectionGroup> groups, Options options);
    void setLoading(bool loading);
    const QList<CollectionGroup>& groups() const { return _groups; }
    bool isLoading() const { return _loading; }
    QListView* view() const;
    // Opens what the tile of `row` opens: the group's sheet, or the lone book.
    void activate(int row);
    // The long press on the tile of `row` (lone books only).
    void longPress(int row);

private:
    TranslateFn _translate;
    QList<CollectionGroup> _groups;
    Options _options;
    bool _loading = false;
    CollectionGroupView* _view = nullptr;
};
