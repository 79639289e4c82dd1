#pragma once

// One shelf of the shelf tree, with the tree rules the shelf screens and the book list share.
// The core's list is flat: every rule here walks it through `parentId`.

#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>

class QJsonObject;

class Tag final {
public:
    struct Fields {
        QString id;
        QString name;
        std::optional<QString> parentId;
        QString path;
        int count = 0;
        // The value of `count` when not given.
        std::optional<int> totalCount;
        std::vector<Tag> children;
    };

    explicit Tag(Fields fields);

    // Throws ModelJsonTypeError.
    static Tag fromJson(const QJsonObject& json);
    // Children are not written.
    QJsonObject toJson() const;

    const QString& id() const { return _f.id; }
    const QString& name() const { return _f.name; }
    const std::optional<QString>& parentId() const { return _f.parentId; }
    const QString& path() const { return _f.path; }
    int count() const { return _f.count; }
    int totalCount() const { return *_f.totalCount; }
    const std::vector<Tag>& children() const { return _f.children; }

    // path + " > " + name, or name at the top.
    QString fullPath() const;
    // False for a shelf known only as a subject text of books (empty or "legacy:" id).
    bool isPersisted() const;
    // Same shelf with `children`; totalCount becomes the shelf's own count.
    Tag copyWithChildren(std::vector<Tag> children) const;

    // Ids below `id` at any depth, in discovery order; a child with an empty id is skipped with
    // everything below it. Parent links that loop are walked once.
    static QStringList getDescendantIds(const QString& id, const QList<Tag>& tags);
    // Lower-cased full paths and names of `tag` and its descendants, without repeats.
    static QStringList getTagNamesWithDescendants(const Tag& tag, const QList<Tag>& tags);
    // The first shelf whose trimmed, lower-cased name equals the name's.
    static std::optional<Tag> byName(const QList<Tag>& tags, const std::optional<QString>& name);
    static QList<Tag> getRootTags(const QList<Tag>& tags);
    static QList<Tag> getDirectChildren(const QString& parentId, const QList<Tag>& tags);
    // Own count plus the own count of every list entry below it.
    static int getAggregatedCount(const Tag& tag, const QList<Tag>& tags);

private:
    Fields _f;
};
