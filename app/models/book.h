#pragma once

// The application's record of one book: an immutable value holder with a lenient JSON reader
// (core HTTP API, peer catalogues, older data) and the snake_case writer the core takes.

#include <optional>
#include <stdexcept>
#include <string>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

class QJsonObject;
class QJsonValue;

// A book JSON value of the wrong type where the reader casts strictly; nothing is built.
class BookJsonTypeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Book final {
public:
    // One member per field, in declaration order; build with designated initialisers:
    // Book({.title = "Dune", .isbn = "9780441013593"}).
    struct Fields {
        std::optional<QString> id;
        QString title;
        std::optional<QString> isbn;
        std::optional<QString> summary;
        std::optional<QString> publisher;
        std::optional<int> publicationYear;
        std::optional<QString> readingStatus;
        std::optional<QDateTime> finishedReadingAt;
        std::optional<QDateTime> startedReadingAt;
        std::optional<QString> author;
        std::optional<QStringList> subjects;
        std::optional<QString> coverUrl;
        std::optional<int> userRating;
        bool owned = true;
        std::optional<double> price;
        std::optional<QStringList> digitalFormats;
        std::optional<QString> language;
        std::optional<int> availableCopies;
        bool isPrivate = false;
        std::optional<int> pageCount;
        std::optional<QDateTime> addedAt;
        std::optional<QDateTime> hubCoverUploadFailedAt;
        std::optional<bool> isBorrowed;
        std::optional<bool> isLent;
        std::optional<bool> wanted;
        std::optional<QStringList> wishedBy;
    };

    explicit Book(Fields fields) : _f(std::move(fields)) {}
    // The summary kept as the UTF-8 text it came in and converted when read: the long book list
    // holds every book's summary and shows none. `fields.summary` is not read.
    Book(Fields fields, QByteArray summaryUtf8);

    // Throws BookJsonTypeError (see the reader's rules in book.cpp).
    static Book fromJson(const QJsonObject& json);
    // The writer's map. QJsonObject orders its keys itself; toJsonBytes() keeps the writer's
    // order. "created_at" and "updated_at" both carry `now` (local time, no zone designator).
    QJsonObject toJson(const QDateTime& now = QDateTime::currentDateTime()) const;
    QByteArray toJsonBytes(const QDateTime& now = QDateTime::currentDateTime()) const;

    Book copyWithCoverUrl(std::optional<QString> coverUrl) const;
    Book copyWithRating(std::optional<int> rating) const;

    const std::optional<QString>& id() const { return _f.id; }
    const QString& title() const { return _f.title; }
    const std::optional<QString>& isbn() const { return _f.isbn; }
    std::optional<QString> summary() const;
    const std::optional<QString>& publisher() const { return _f.publisher; }
    std::optional<int> publicationYear() const { return _f.publicationYear; }
    const std::optional<QString>& readingStatus() const { return _f.readingStatus; }
    const std::optional<QDateTime>& finishedReadingAt() const { return _f.finishedReadingAt; }
    const std::optional<QDateTime>& startedReadingAt() const { return _f.startedReadingAt; }
    const std::optional<QString>& author() const { return _f.author; }
    const std::optional<QStringList>& subjects() const { return _f.subjects; }
    const std::optional<QString>& coverUrl() const { return _f.coverUrl; }
    std::optional<int> userRating() const { return _f.userRating; }
    bool owned() const { return _f.owned; }
    std::optional<double> price() const { return _f.price; }
    const std::optional<QStringList>& digitalFormats() const { return _f.digitalFormats; }
    const std::optional<QString>& language() const { return _f.language; }
    std::optional<int> availableCopies() const { return _f.availableCopies; }
    bool isPrivate() const { return _f.isPrivate; }
    std::optional<int> pageCount() const { return _f.pageCount; }
    const std::optional<QDateTime>& addedAt() const { return _f.addedAt; }
    const std::optional<QDateTime>& hubCoverUploadFailedAt() const { return _f.hubCoverUploadFailedAt; }
    std::optional<bool> isBorrowed() const { return _f.isBorrowed; }
    std::optional<bool> isLent() const { return _f.isLent; }
    std::optional<bool> wanted() const { return _f.wanted; }
    const std::optional<QStringList>& wishedBy() const { return _f.wishedBy; }
    Fields fields() const;

    bool isWished() const;
    bool hasPersistedCover() const;
    // Added less than 7 whole days before `now`.
    bool isNew(const QDateTime& now = QDateTime::currentDateTime()) const;
    // The stored cover, else the public cover by ISBN, rebased onto the local covers folder.
    std::optional<QString> displayCoverUrl() const;
    std::optional<QString> largeCoverUrl() const;
    std::optional<QString> _rebaseLocal(const std::optional<QString>& path) const;

    // An ISO-8601 date-time text; nothing when it does not parse.
    static std::optional<QDateTime> parseDateTime(const QString& text);
    // The same from UTF-8; the core's own form ("2024-05-01T12:00:00.000Z") is read directly.
    static std::optional<QDateTime> parseDateTime(QByteArrayView utf8);
    // A JSON value's text form: a string as is, 42 as "42", 1.5 as "1.5", true as "true".
    static QString jsonText(const QJsonValue& value);

private:
    Fields _f;
    // The summary when it was given as UTF-8; _f.summary is then absent.
    std::optional<QByteArray> _summaryUtf8;
};
