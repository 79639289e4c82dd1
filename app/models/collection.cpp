/*
 * Builds a collection from the core's JSON and writes it back under the same keys. Reading is
 * strict: the texts must be strings, and the first value of the wrong type ends it through the
 * shared field checker before any collection exists. Only the description and the two counts may
 * be absent.
 */
#include "collection.h"

#include <QJsonObject>
#include <QJsonValue>

#include "models/json_fields.h"

namespace {

const JsonFields kCollectionFields("Collection", failModelJson);

QString requiredText(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isString()) kCollectionFields.typeError(QLatin1String(key), "a string");
    return v.toString();
}

// An absent count reads as 0, while a present one that is no number fails.
int countOf(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (isAbsent(v)) return 0;
    if (!v.isDouble()) kCollectionFields.typeError(QLatin1String(key), "an integer");
    // toInteger() gives 0 for a number with a fraction, so 2.5 counts as 0.
    return static_cast<int>(v.toInteger());
}

}  // namespace

Collection Collection::fromJson(const QJsonObject& json) {
    Fields f;
    f.id = requiredText(json, "id");
    f.name = requiredText(json, "name");
    const QJsonValue d = json.value(QStringLiteral("description"));
    if (!isAbsent(d)) {
        if (!d.isString()) kCollectionFields.typeError(QStringLiteral("description"), "a string");
        f.description = d.toString();
    }
    f.source = requiredText(json, "source");
    f.createdAt = requiredText(json, "created_at");
    f.updatedAt = requiredText(json, "updated_at");
    f.totalBooks = countOf(json, "total_books");
    f.ownedBooks = countOf(json, "owned_books");
    return Collection(std::move(f));
}

QJsonObject Collection::toJson() const {
    // An absent description is written as an explicit null.
    return QJsonObject{{QStringLiteral("id"), _f.id},
                       {QStringLiteral("name"), _f.name},
                       {QStringLiteral("description"), _f.description ? QJsonValue(*_f.description) : QJsonValue()},
                       {QStringLiteral("source"), _f.source},
                       {QStringLiteral("created_at"), _f.createdAt},
                       {QStringLiteral("updated_at"), _f.updatedAt},
                       {QStringLiteral("total_books"), _f.totalBooks},
                       {QStringLiteral("owned_books"), _f.ownedBooks}};
}

std::optional<QString> Collection::curatedListId() const {
    static const QLatin1String kPrefix("curated:");
    // The size test rejects a bare "curated:", so a returned id is never empty: "curated:abc"
    // gives "abc".
    if (!_f.source.startsWith(kPrefix) || _f.source.size() <= kPrefix.size()) return std::nullopt;
    return _f.source.mid(kPrefix.size());
}
