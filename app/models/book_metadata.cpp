/*
 * Reads and writes a book's seven editable fields as key and value pairs through one visitor, so
 * both directions agree on keys and order. Writing visits a const object; reading visits a fresh
 * one once for each incoming pair.
 */
#include "models/book_metadata.h"

namespace book_metadata {

// Each field with its key, so that reading and writing share one table.
template <typename Metadata, typename Visit>
void eachField(Metadata& m, Visit visit) {
    visit(QStringLiteral("title"), m.title);
    visit(QStringLiteral("author"), m.author);
    visit(QStringLiteral("publisher"), m.publisher);
    visit(QStringLiteral("publication_year"), m.publicationYear);
    visit(QStringLiteral("cover_url"), m.coverUrl);
    visit(QStringLiteral("summary"), m.summary);
    visit(QStringLiteral("page_count"), m.pageCount);
}

}  // namespace book_metadata

BookMetadata::Fields BookMetadata::fields() const {
    Fields out;
    book_metadata::eachField(*this, [&out](const QString& key, const std::optional<QString>& value) { out.append({key, value}); });
    return out;
}

BookMetadata BookMetadata::fromFields(const Fields& fields) {
    BookMetadata m;
    for (const auto& [key, value] : fields) {
        book_metadata::eachField(m, [&key, &value](const QString& name, std::optional<QString>& field) {
            // An unknown key matches no name and is dropped. With a repeated key the last pair
            // wins, even when its value is absent.
            if (name == key) field = value;
        });
    }
    return m;
}
