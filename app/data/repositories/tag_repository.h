#pragma once

// The shelves (tags) of the own catalogue.

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class Tag;

class TagRepository {
public:
    virtual ~TagRepository() = default;

    // Every shelf, as one flat list.
    virtual QCoro::Task<QList<Tag>> getTags() = 0;
    // No parent: a root shelf.
    virtual QCoro::Task<Tag> createTag(QString name, std::optional<QString> parentId = std::nullopt) = 0;
    virtual QCoro::Task<Tag> updateTag(QString id, QString name, std::optional<QString> parentId) = 0;
    // A shelf known only as a subject text of books is removed from those books.
    virtual QCoro::Task<> deleteShelf(Tag tag) = 0;
};
