#pragma once

// What the sources say of one edition when its metadata is looked up again; each field is
// absent where they say nothing.

#include <optional>

#include <QList>
#include <QPair>
#include <QString>

struct BookMetadata final {
    std::optional<QString> title;
    std::optional<QString> author;
    std::optional<QString> publisher;
    std::optional<QString> publicationYear;
    std::optional<QString> coverUrl;
    std::optional<QString> summary;
    std::optional<QString> pageCount;

    using Fields = QList<QPair<QString, std::optional<QString>>>;
    // The seven fields under the book's keys ("title", "author", "publisher", "publication_year",
    // "cover_url", "summary", "page_count"), in this order, absent ones included.
    Fields fields() const;
    // The fields of such a list; other keys are ignored.
    static BookMetadata fromFields(const Fields& fields);

    bool operator==(const BookMetadata&) const = default;
};
