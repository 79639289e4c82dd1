#pragma once

// A named set of books kept by the core, and the counts shown before one is deleted.

#include <optional>

#include <QString>

class QJsonObject;

class Collection final {
public:
    struct Fields {
        QString id;
        QString name;
        std::optional<QString> description;
        QString source;
        QString createdAt;
        QString updatedAt;
        int totalBooks = 0;
        int ownedBooks = 0;
    };

    explicit Collection(Fields fields) : _f(std::move(fields)) {}

    // Throws ModelJsonTypeError.
    static Collection fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    const QString& id() const { return _f.id; }
    const QString& name() const { return _f.name; }
    const std::optional<QString>& description() const { return _f.description; }
    const QString& source() const { return _f.source; }
    const QString& createdAt() const { return _f.createdAt; }
    const QString& updatedAt() const { return _f.updatedAt; }
    int totalBooks() const { return _f.totalBooks; }
    int ownedBooks() const { return _f.ownedBooks; }

    bool isFavorites() const { return _f.source == QLatin1String("favorites"); }
    bool isSeries() const { return _f.source == QLatin1String("series"); }
    // The list id after "curated:", when there is one.
    std::optional<QString> curatedListId() const;

private:
    Fields _f;
};

struct CollectionDeletionPreview {
    int bookCount = 0;
    int toDelete = 0;
    int toKeep = 0;
};
