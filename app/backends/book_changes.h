#pragma once

// What a create or an update of a book sets, field by field: an unset member keeps the stored
// value (an update) or takes the default (a create); a set member holding nothing clears it.
// The forms build their values as the book map of the core's HTTP API, so fromFormMap reads
// that map once at the edge, with the same type rules the core applies.

#include <optional>

#include <QString>
#include <QStringList>

class QJsonObject;

template <typename T>
using FieldChange = std::optional<std::optional<T>>;

// Not aggregates: GCC 12 destroys an aggregate handed to an awaited call twice.
struct BookChanges {
    BookChanges() = default;
    std::optional<QString> title;
    FieldChange<QString> author;
    FieldChange<QString> isbn;
    FieldChange<QString> publisher;
    FieldChange<QString> coverUrl;
    FieldChange<QString> readingStatus;
    FieldChange<QString> summary;
    FieldChange<int> publicationYear;
    FieldChange<QStringList> subjects;
    FieldChange<int> userRating;
    std::optional<bool> owned;
    std::optional<bool> isPrivate;
    FieldChange<double> price;
    FieldChange<int> pageCount;
    FieldChange<QStringList> digitalFormats;
    // ISO 8601 texts, as the core stores them.
    FieldChange<QString> finishedReadingAt;
    FieldChange<QString> startedReadingAt;
    FieldChange<QString> addedAt;
    FieldChange<QString> hubCoverUploadFailedAt;

    // Throws std::invalid_argument for a value of the wrong type.
    static BookChanges fromFormMap(const QJsonObject& map);
    // The same changes to book `id`, a cover naming the book's own cover file given as the bare
    // file name, as the library stores it.
    BookChanges withStoredCover(const QString& id) const;
};

// The same for one physical copy.
struct CopyChanges {
    CopyChanges() = default;
    std::optional<QString> bookId;
    FieldChange<int> libraryId;
    FieldChange<QString> acquisitionDate;
    FieldChange<QString> notes;
    std::optional<QString> status;
    std::optional<bool> isTemporary;
    FieldChange<double> price;
    FieldChange<QString> lenderDisplayName;
    FieldChange<int> lenderPeerId;
    FieldChange<QString> borrowDueDate;
    FieldChange<QString> borrowSource;

    // Throws std::invalid_argument for a value of the wrong type.
    static CopyChanges fromFormMap(const QJsonObject& map);
};
