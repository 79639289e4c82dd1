/*
 * Works out shelf relations, counts and browsing steps from a flat list of tags linked by parent
 * ids. The functions keep no state and return new values, so a caller replaces its level or list
 * with the result. ShelfCounts is the exception: it indexes the list once, and must be built again
 * when the tags change.
 */
#include "screens/shelves/shelf_rules.h"

#include <QSet>
#include <QUrl>

namespace shelf_rules {

namespace {

std::optional<Tag> shelfWithId(const QList<Tag>& tags, const QString& id) {
    for (const Tag& t : tags)
        if (t.id() == id) return t;
    return std::nullopt;
}

// Appends the children before the shelf itself, so the starting shelf comes last.
void appendSubtreeFirst(const Tag& tag, const QList<Tag>& tags, QSet<QString>& walked, QList<Tag>& out) {
    // A parent chain that loops is walked once.
    if (walked.contains(tag.id())) return;
    walked.insert(tag.id());
    if (!tag.id().isEmpty()) {
        for (const Tag& child : Tag::getDirectChildren(tag.id(), tags)) appendSubtreeFirst(child, tags, walked, out);
    }
    out.append(tag);
}

}  // namespace

QList<Tag> childrenOf(const Tag& tag, const QList<Tag>& tags) { return Tag::getDirectChildren(tag.id(), tags); }

bool hasChildren(const Tag& tag, const QList<Tag>& tags) {
    for (const Tag& t : tags)
        if (t.parentId() == tag.id()) return true;
    return false;
}

// An unset or unknown scope gives the shelf's own count. For not_owned, a total of 5 with a count
// of 3 gives 2, and the result never drops below 0.
int shelfCount(const Tag& tag, const std::optional<QString>& scope) {
    if (scope == QLatin1String("all")) return tag.totalCount();
    if (scope == QLatin1String("not_owned")) return std::max(0, tag.totalCount() - tag.count());
    return tag.count();
}

int aggregatedCount(const Tag& tag, const QList<Tag>& tags, const std::optional<QString>& scope) {
    const QStringList below = Tag::getDescendantIds(tag.id(), tags);
    const QSet<QString> ids(below.begin(), below.end());
    int sum = shelfCount(tag, scope);
    for (const Tag& t : tags)
        if (ids.contains(t.id())) sum += shelfCount(t, scope);
    return sum;
}

// One pass records the children and own count of each id, so aggregated can follow ids without
// searching the whole list for every shelf.
ShelfCounts::ShelfCounts(const QList<Tag>& tags, const std::optional<QString>& scope) : _scope(scope) {
    for (const Tag& t : tags) {
        if (t.parentId()) {
            ++_children[*t.parentId()];
            if (!t.id().isEmpty()) _childIds[*t.parentId()].append(t.id());
        }
        _own[t.id()] += shelfCount(t, scope);
    }
}

// Walks down from the shelf with a list of ids still to visit. With A holding 2, B under it 3 and
// C under B 1, the sum for A is 6.
int ShelfCounts::aggregated(const Tag& tag) const {
    int sum = shelfCount(tag, _scope);
    // Each id below once, even along a parent chain that loops.
    QSet<QString> seen{tag.id()};
    QStringList pending{tag.id()};
    while (!pending.isEmpty()) {
        const QString parent = pending.takeLast();
        const auto below = _childIds.constFind(parent);
        if (below == _childIds.cend()) continue;
        for (const QString& id : *below) {
            if (seen.contains(id)) continue;
            seen.insert(id);
            sum += _own.value(id);
            pending.append(id);
        }
    }
    return sum;
}

QList<Tag> visibleTags(const BrowserLevel& level, const QList<Tag>& tags) {
    return level.current ? childrenOf(*level.current, tags) : Tag::getRootTags(tags);
}

// Returns nothing for a shelf without children, as there is no level to enter. Otherwise the
// current shelf joins the breadcrumb: opening B while in A gives current B and breadcrumb A.
std::optional<BrowserLevel> opened(const BrowserLevel& level, const Tag& tag, const QList<Tag>& tags) {
    if (!hasChildren(tag, tags)) return std::nullopt;
    BrowserLevel next = level;
    if (next.current) next.breadcrumb.append(*next.current);
    next.current = tag;
    return next;
}

BrowserLevel back(const BrowserLevel& level) {
    BrowserLevel next = level;
    if (next.breadcrumb.isEmpty()) return root();
    next.current = next.breadcrumb.takeLast();
    return next;
}

// Jumping to index 1 of A, B, C makes B current and keeps A as breadcrumb; an index out of range
// changes nothing.
BrowserLevel jumpTo(const BrowserLevel& level, int index) {
    if (index < 0 || index >= level.breadcrumb.size()) return level;
    BrowserLevel next;
    next.current = level.breadcrumb.at(index);
    next.breadcrumb = level.breadcrumb.mid(0, index);
    return next;
}

BrowserLevel root() { return {}; }

// Carries a level over to a freshly loaded list. The breadcrumb is cut at the first shelf that is
// gone, and if the current one is gone or has no children, the last surviving ancestor takes its
// place: C deleted under A, B leaves current B and breadcrumb A.
BrowserLevel resolved(const BrowserLevel& level, const QList<Tag>& tags) {
    BrowserLevel next;
    for (const Tag& entry : level.breadcrumb) {
        const std::optional<Tag> fresh = shelfWithId(tags, entry.id());
        if (!fresh) break;
        next.breadcrumb.append(*fresh);
    }
    const std::optional<Tag> current = level.current ? shelfWithId(tags, level.current->id()) : std::nullopt;
    if (current && hasChildren(*current, tags)) {
        next.current = current;
    } else if (!next.breadcrumb.isEmpty()) {
        next.current = next.breadcrumb.takeLast();
    }
    return next;
}

// With no shelf to move, every shelf is a possible parent. Otherwise the shelf and its descendants
// are left out, as choosing one would make a loop.
QList<Tag> parentChoices(const QList<Tag>& tags, const std::optional<Tag>& moving) {
    if (!moving) return tags;
    const QStringList below = Tag::getDescendantIds(moving->id(), tags);
    const QSet<QString> excluded(below.begin(), below.end());
    QList<Tag> out;
    for (const Tag& t : tags) {
        if (t.id() == moving->id() || excluded.contains(t.id())) continue;
        out.append(t);
    }
    return out;
}

// Only exactly 1 uses the plain key; 0 and 3 both use the key ending in _plural, with %d replaced
// by the number.
QString plural(const TranslateFn& translate, const QString& key, int count) {
    const QString chosen = count == 1 ? key : key + QStringLiteral("_plural");
    QString text = translate ? translate(chosen) : chosen;
    return text.replace(QStringLiteral("%d"), QString::number(count));
}

// For A with B and D below it and C below B, the order is C, B, D, A, so deleting in this order
// removes no parent before its children.
QList<Tag> deletionOrder(const Tag& tag, const QList<Tag>& tags) {
    QList<Tag> out;
    QSet<QString> walked;
    appendSubtreeFirst(tag, tags, walked, out);
    return out;
}

QString booksLocation(const QString& shelfName) {
    // Every delimiter and the space are percent-encoded: the router reads query values without
    // turning "+" into a space, so "+" would reach the book list as part of the name.
    return QStringLiteral("/shelves?tag=") + QString::fromUtf8(QUrl::toPercentEncoding(shelfName));
}

QVariantMap scanIntoShelfArgs(const Tag& tag) {
    return {{QStringLiteral("shelfId"), tag.name()},
            {QStringLiteral("shelfName"), tag.fullPath()},
            {QStringLiteral("batch"), true}};
}

}  // namespace shelf_rules
