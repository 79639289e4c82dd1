/*
 * Reads shelves from JSON, writes them back, and answers questions about the shelf tree from a
 * flat list. fromJson fills a Fields value and hands it to the constructor, which settles the
 * total count. The static queries keep no state: each takes the whole list and compares ids with
 * parent ids. The queries about everything below a shelf share one depth-first walk, visit,
 * reached through getDescendantIds.
 */
#include "tag.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include "models/book.h"
#include "models/json_fields.h"

namespace {

const JsonFields kTagFields("Tag", failModelJson);

// An absent value gives nothing, so the caller picks the default. A fractional number is refused:
// 2.5 does not survive the trip through toInteger, while 3.0 equals 3 and passes.
std::optional<int> integer(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInteger())) kTagFields.typeError(key, "an integer");
    return static_cast<int>(v.toInteger());
}

// Depth first: a shelf's id is appended before those below it, and its whole branch is finished
// before its next sibling. If A holds B and D, and B holds C, the result for A is B, C, D when B
// is listed before D. An id enters `seen` before the recursion, which is what ends a loop of
// parent links.
void visit(const QString& parent, const QList<Tag>& tags, QSet<QString>& seen, QStringList& out) {
    for (const Tag& t : tags) {
        if (t.parentId() != parent || t.id().isEmpty() || seen.contains(t.id())) continue;
        seen.insert(t.id());
        out.append(t.id());
        visit(t.id(), tags, seen, out);
    }
}

void addOnce(QStringList& list, const QString& s) {
    if (!list.contains(s)) list.append(s);
}

}  // namespace

Tag::Tag(Fields fields) : _f(std::move(fields)) {
    // totalCount() dereferences this optional unchecked, so it must hold a value once construction
    // is done.
    if (!_f.totalCount) _f.totalCount = _f.count;
}

Tag Tag::fromJson(const QJsonObject& json) {
    Fields f;
    QJsonValue id = json.value(QStringLiteral("uuid"));
    // "uuid" wins over "id". toJson writes only "id", so its output is read back through this
    // fallback.
    if (isAbsent(id)) id = json.value(QStringLiteral("id"));
    f.id = isAbsent(id) ? QString() : Book::jsonText(id);
    const auto name = kTagFields.readText(json, QStringLiteral("name"));
    if (!name) kTagFields.typeError(QStringLiteral("name"), "a string");
    f.name = *name;
    const QJsonValue parent = json.value(QStringLiteral("parent_id"));
    if (!isAbsent(parent)) f.parentId = Book::jsonText(parent);
    f.path = kTagFields.readText(json, QStringLiteral("path")).value_or(QString());
    f.count = integer(json, QStringLiteral("count")).value_or(0);
    // Needs `count` to be read first, since it is the default here.
    f.totalCount = integer(json, QStringLiteral("total_count")).value_or(f.count);
    const QJsonValue children = json.value(QStringLiteral("children"));
    if (!isAbsent(children)) {
        if (!children.isArray()) kTagFields.typeError(QStringLiteral("children"), "a list");
        for (const QJsonValue& c : children.toArray()) {
            if (!c.isObject()) kTagFields.typeError(QStringLiteral("children"), "a list of maps");
            f.children.push_back(fromJson(c.toObject()));
        }
    }
    return Tag(std::move(f));
}

QJsonObject Tag::toJson() const {
    return QJsonObject{{QStringLiteral("id"), _f.id},
                       {QStringLiteral("name"), _f.name},
                       {QStringLiteral("parent_id"), _f.parentId ? QJsonValue(*_f.parentId) : QJsonValue()},
                       {QStringLiteral("path"), _f.path},
                       {QStringLiteral("count"), _f.count},
                       {QStringLiteral("total_count"), totalCount()}};
}

QString Tag::fullPath() const { return _f.path.isEmpty() ? _f.name : _f.path + QStringLiteral(" > ") + _f.name; }

bool Tag::isPersisted() const { return !_f.id.isEmpty() && !_f.id.startsWith(QLatin1String("legacy:")); }

Tag Tag::copyWithChildren(std::vector<Tag> children) const {
    // The values follow the order of the members in Fields; the second count fills totalCount.
    return Tag({_f.id, _f.name, _f.parentId, _f.path, _f.count, _f.count, std::move(children)});
}

QStringList Tag::getDescendantIds(const QString& id, const QList<Tag>& tags) {
    // Starting with `id` itself in the set keeps the shelf out of its own descendants when parent
    // links lead back to it.
    QSet<QString> seen{id};
    QStringList out;
    visit(id, tags, seen, out);
    return out;
}

QStringList Tag::getTagNamesWithDescendants(const Tag& tag, const QList<Tag>& tags) {
    QStringList out;
    // A shelf "Poetry" with the path "Fiction" adds "fiction > poetry", then "poetry". At the top
    // both texts are equal and addOnce keeps one.
    addOnce(out, tag.fullPath().toLower());
    addOnce(out, tag.name().toLower());
    const QStringList below = getDescendantIds(tag.id(), tags);
    for (const Tag& t : tags) {
        if (!below.contains(t.id())) continue;
        addOnce(out, t.fullPath().toLower());
        addOnce(out, t.name().toLower());
    }
    return out;
}

std::optional<Tag> Tag::byName(const QList<Tag>& tags, const std::optional<QString>& name) {
    if (!name) return std::nullopt;
    const QString wanted = name->trimmed().toLower();
    for (const Tag& t : tags)
        if (t.name().trimmed().toLower() == wanted) return t;
    return std::nullopt;
}

QList<Tag> Tag::getRootTags(const QList<Tag>& tags) {
    QList<Tag> out;
    // A root has no parent id at all; one whose parent id is an empty string is not a root.
    for (const Tag& t : tags)
        if (!t.parentId()) out.append(t);
    return out;
}

QList<Tag> Tag::getDirectChildren(const QString& parentId, const QList<Tag>& tags) {
    QList<Tag> out;
    for (const Tag& t : tags)
        if (t.parentId() == parentId) out.append(t);
    return out;
}

int Tag::getAggregatedCount(const Tag& tag, const QList<Tag>& tags) {
    // The total uses count(), not totalCount(): a shelf with 2 books over shelves with 3 and 1
    // gives 6.
    const QStringList below = getDescendantIds(tag.id(), tags);
    int total = tag.count();
    for (const Tag& t : tags)
        if (below.contains(t.id())) total += t.count();
    return total;
}
