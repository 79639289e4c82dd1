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

class QGridLayout;
class QScrollArea;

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

class CollectionGroupGrid final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectionGroupGrid)

public:
    struct Options {
        std::function<void(const Book&)> onBookTap;
        std::function<void(const Collection&)> onCollectionTap;
        std::function<void(const Book&)> onLongPress;
        bool showNewBadge = false;
        QSet<QString> favoriteIds;
    };

    CollectionGroupGrid(TranslateFn translate, QWidget* parent = nullptr);

    void setGroups(QList<CollectionGroup> groups, Options options);
    void setLoading(bool loading);
    const QList<CollectionGroup>& groups() const { return _groups; }
    bool isLoading() const { return _loading; }
    // The tiles in order.
    QList<QWidget*> tiles() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _rebuild();

    TranslateFn _translate;
    QList<CollectionGroup> _groups;
    Options _options;
    bool _loading = false;
    int _columns = 0;
    QScrollArea* _scroll = nullptr;
    QWidget* _inner = nullptr;
    QWidget* _empty = nullptr;
    QWidget* _progress = nullptr;
};
