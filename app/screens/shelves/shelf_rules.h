#pragma once

// The rules of the shelf screens over one flat shelf list: which shelves one level of the
// browser shows, the counts under the ownership scope, the browser's level and breadcrumb, the
// parents a shelf may move under, the counted texts, and the order of a subtree's deletion.
// Everything is synchronous and keeps no state beyond the level value it is handed.

#include <optional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "models/tag.h"
#include "utils/translation_lookup.h"

namespace shelf_rules {

// The shelves whose parent is `tag`, in list order.
QList<Tag> childrenOf(const Tag& tag, const QList<Tag>& tags);
bool hasChildren(const Tag& tag, const QList<Tag>& tags);

// A shelf's own count under the scope: "all" every book, "not_owned" those not owned (never
// below 0), anything else (or nothing) the owned ones.
int shelfCount(const Tag& tag, const std::optional<QString>& scope);
// The own count by scope of the shelf and of every shelf below it, each term taken separately.
int aggregatedCount(const Tag& tag, const QList<Tag>& tags, const std::optional<QString>& scope);

// The counts of every shelf of one list under one scope, indexed once so that a level of any size
// is counted in time linear in the shelves below it: the same numbers as `childrenOf(...).size()`
// and `aggregatedCount`.
class ShelfCounts {
public:
    ShelfCounts() = default;
    ShelfCounts(const QList<Tag>& tags, const std::optional<QString>& scope);

    int children(const Tag& tag) const { return _children.value(tag.id()); }
    int aggregated(const Tag& tag) const;

private:
    std::optional<QString> _scope;
    // By parent id: how many shelves name it, and the ids of those that can be walked into.
    QHash<QString, int> _children;
    QHash<QString, QStringList> _childIds;
    // By id: the own counts of the shelves with that id, added.
    QHash<QString, int> _own;
};

// Where the browser stands: a shelf, or the root when `current` is empty. The breadcrumb holds
// the shelves passed on the way down, root side first, never the current level itself.
struct BrowserLevel {
    std::optional<Tag> current;
    QList<Tag> breadcrumb;

    bool atRoot() const { return !current.has_value(); }
};

// The root shelves at the root, else the current level's children.
QList<Tag> visibleTags(const BrowserLevel& level, const QList<Tag>& tags);

// Descends into a shelf that has children; nothing for a leaf (whose books open instead).
std::optional<BrowserLevel> opened(const BrowserLevel& level, const Tag& tag, const QList<Tag>& tags);
BrowserLevel back(const BrowserLevel& level);
// `index` into the breadcrumb; out of range leaves the level as it is.
BrowserLevel jumpTo(const BrowserLevel& level, int index);
BrowserLevel root();
// The level found again in a reloaded list: the part of the breadcrumb that still exists, and the
// current level while it exists and still has children, else the level above it.
BrowserLevel resolved(const BrowserLevel& level, const QList<Tag>& tags);

// Every shelf but `moving` itself and those below it, in list order; every shelf for a new one.
QList<Tag> parentChoices(const QList<Tag>& tags, const std::optional<Tag>& moving);

// The key's text for `count` things: the key itself for 1, else the key + "_plural"; "%d"
// becomes the number.
QString plural(const TranslateFn& translate, const QString& key, int count);

// The shelf's subtree, children before their parent, siblings in list order, the shelf last.
QList<Tag> deletionOrder(const Tag& tag, const QList<Tag>& tags);

// The book list of one shelf: "/shelves?tag=" and the name, percent-encoded.
QString booksLocation(const QString& shelfName);
// What the scan screen is handed to scan books into a shelf.
QVariantMap scanIntoShelfArgs(const Tag& tag);

}  // namespace shelf_rules
