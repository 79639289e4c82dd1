#pragma once

// What the sources say of one edition, when its metadata is looked up again, when its ISBN is
// looked up, or as a search result; each field is absent where they say nothing.

#include <optional>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct BookMetadata final {
    std::optional<QString> title;
    std::optional<QString> author;
    std::optional<QString> publisher;
    std::optional<QString> publicationYear;
    std::optional<QString> coverUrl;
    std::optional<QString> summary;
    std::optional<QString> pageCount;

    // Beyond the seven: what a lookup or a search result tells besides.
    std::optional<QString> isbn;
    std::optional<QString> language;
    // The service that answered ("Inventaire", "BnF", "Google Books", "OpenLibrary"...).
    std::optional<QString> source;
    // The names one by one, where the answer lists them; `author` is then their joined text.
    std::optional<QStringList> authors;
    // What a source tells of an author besides the name; blank where it says nothing.
    struct AuthorProfile {
        QString name;
        QString birthYear;
        QString deathYear;
        QString bio;
        QString imageUrl;
        bool operator==(const AuthorProfile&) const = default;
    };
    // Set where the answer lists its authors, empty when it lists only their names.
    std::optional<QList<AuthorProfile>> authorProfiles;
    // How well a search result matches the query, where the service says.
    std::optional<double> relevanceScore;
    // The service's own record of the edition, as JSON text: where its web page is.
    std::optional<QString> sourceData;

    using Fields = QList<QPair<QString, std::optional<QString>>>;
    // The seven fields under the book's keys ("title", "author", "publisher", "publication_year",
    // "cover_url", "summary", "page_count"), in this order, absent ones included.
    Fields fields() const;
    // The fields of such a list; other keys are ignored.
    static BookMetadata fromFields(const Fields& fields);

    bool operator==(const BookMetadata&) const = default;
};
