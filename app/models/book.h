#pragma once

// The application's record of one book: an immutable value holder with a lenient JSON reader
// (core HTTP API, peer catalogues, older data) and the snake_case writer the core takes.

#include <optional>
#include <stdexcept>
#include <string>

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QExplicitlySharedDataPointer>
#include <QHash>
#include <QSharedData>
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

    explicit Book(Fields fields);
    // The summary kept as the UTF-8 text it came in and converted when read: the long book list
    // holds every book's summary and shows none. `fields.summary` is not read.
    Book(Fields fields, QByteArray summaryUtf8);

    // The texts that many books of one list have alike (authors, publishers, statuses, shelves):
    // the books made with one pool hold one copy of each between them. A pool serves one
    // decoding and is then dropped; its books keep what they refer to. Without `summaryUtf8`,
    // `fields.summary` is the summary.
    class TextPool;
    Book(Fields fields, std::optional<QByteArrayView> summaryUtf8, TextPool& pool);

    // Throws BookJsonTypeError (see the reader's rules in book.cpp).
    static Book fromJson(const QJsonObject& json);
    // The writer's map. QJsonObject orders its keys itself; toJsonBytes() keeps the writer's
    // order. "created_at" and "updated_at" both carry `now` (local time, no zone designator).
    QJsonObject toJson(const QDateTime& now = QDateTime::currentDateTime()) const;
    QByteArray toJsonBytes(const QDateTime& now = QDateTime::currentDateTime()) const;

    Book copyWithCoverUrl(std::optional<QString> coverUrl) const;
    Book copyWithRating(std::optional<int> rating) const;
    // The same book without a reading status and its reading dates.
    Book copyWithoutReadingStatus() const;

    const std::optional<QString>& id() const { return _id; }
    const QString& title() const { return _title; }
    const std::optional<QString>& isbn() const { return _isbn; }
    std::optional<QString> summary() const;
    const std::optional<QString>& publisher() const { return *_publisher; }
    std::optional<int> publicationYear() const { return _hasYear ? std::optional<int>(_publicationYear) : std::nullopt; }
    const std::optional<QString>& readingStatus() const { return *_readingStatus; }
    const std::optional<QDateTime>& finishedReadingAt() const { return _finishedReadingAt; }
    const std::optional<QDateTime>& startedReadingAt() const { return _startedReadingAt; }
    const std::optional<QString>& author() const { return *_author; }
    const std::optional<QStringList>& subjects() const { return *_subjects; }
    const std::optional<QString>& coverUrl() const { return _coverUrl; }
    std::optional<int> userRating() const { return _hasRating ? std::optional<int>(_userRating) : std::nullopt; }
    bool owned() const { return _owned; }
    std::optional<double> price() const { return _hasPrice ? std::optional<double>(_price) : std::nullopt; }
    const std::optional<QStringList>& digitalFormats() const { return _extras ? _extras->digitalFormats : kNoList; }
    const std::optional<QString>& language() const { return _extras ? _extras->language : kNoText; }
    std::optional<int> availableCopies() const { return _extras ? _extras->availableCopies : std::nullopt; }
    bool isPrivate() const { return _isPrivate; }
    std::optional<int> pageCount() const { return _hasPages ? std::optional<int>(_pageCount) : std::nullopt; }
    const std::optional<QDateTime>& addedAt() const { return _addedAt; }
    const std::optional<QDateTime>& hubCoverUploadFailedAt() const {
        return _extras ? _extras->hubCoverUploadFailedAt : kNoDate;
    }
    std::optional<bool> isBorrowed() const { return flag(_isBorrowed); }
    std::optional<bool> isLent() const { return flag(_isLent); }
    std::optional<bool> wanted() const { return flag(_wanted); }
    const std::optional<QStringList>& wishedBy() const { return _extras ? _extras->wishedBy : kNoList; }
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
    // The fields most books leave empty, in one block that only a book with any of them has.
    struct Extras final : QSharedData {
        std::optional<QStringList> digitalFormats;
        std::optional<QString> language;
        std::optional<int> availableCopies;
        std::optional<QDateTime> hubCoverUploadFailedAt;
        std::optional<QStringList> wishedBy;
        // The summary when it was given as a text (the UTF-8 one is the book's own).
        std::optional<QString> summary;
    };
    // Where the author, publisher, status and shelves live: a pool's store, or a block of the
    // book's own.
    struct SharedTexts : QSharedData {
        virtual ~SharedTexts() = default;
    };
    struct OwnTexts;
    struct PoolStore;

    static const std::optional<QString> kNoText;
    static const std::optional<QStringList> kNoList;
    static const std::optional<QDateTime> kNoDate;

    // 0: none, 1: false, 2: true.
    static std::optional<bool> flag(unsigned v) { return v == 0 ? std::nullopt : std::optional<bool>(v == 2); }
    static unsigned flagBits(std::optional<bool> v) { return !v ? 0 : *v ? 2 : 1; }

    void setOwnTexts(Fields& f);
    void setFields(Fields&& f);
    void setExtras(Fields& f, std::optional<QString> textSummary);

    // Copied even from a book being moved, so that a moved-from book's text pointers stay valid.
    struct TextsRef {
        QExplicitlySharedDataPointer<const SharedTexts> d;
        TextsRef() = default;
        explicit TextsRef(const SharedTexts* t) : d(t) {}
        TextsRef(const TextsRef&) = default;
        TextsRef& operator=(const TextsRef&) = default;
    };

    TextsRef _texts;
    QExplicitlySharedDataPointer<const Extras> _extras;
    // Into _texts, or the empty constants above.
    const std::optional<QString>* _author = &kNoText;
    const std::optional<QString>* _publisher = &kNoText;
    const std::optional<QString>* _readingStatus = &kNoText;
    const std::optional<QStringList>* _subjects = &kNoList;
    std::optional<QString> _id;
    QString _title;
    std::optional<QString> _isbn;
    std::optional<QString> _coverUrl;
    std::optional<QDateTime> _finishedReadingAt;
    std::optional<QDateTime> _startedReadingAt;
    std::optional<QDateTime> _addedAt;
    // The summary as UTF-8 when _hasSummaryUtf8.
    QByteArray _summaryUtf8;
    double _price = 0;
    int _publicationYear = 0;
    int _userRating = 0;
    int _pageCount = 0;
    unsigned _hasYear : 1 = 0;
    unsigned _hasRating : 1 = 0;
    unsigned _hasPrice : 1 = 0;
    unsigned _hasPages : 1 = 0;
    unsigned _hasSummaryUtf8 : 1 = 0;
    unsigned _owned : 1 = 1;
    unsigned _isPrivate : 1 = 0;
    unsigned _isBorrowed : 2 = 0;
    unsigned _isLent : 2 = 0;
    unsigned _wanted : 2 = 0;
};

// Nothing of a book points into the book itself (its text pointers go to shared blocks or to the
// empty constants), so a list moves its books as bytes when it grows: a long list grown piece by
// piece is not moved book by book each time.
Q_DECLARE_TYPEINFO(Book, Q_RELOCATABLE_TYPE);

class Book::TextPool final {
public:
    TextPool();
    ~TextPool();
    TextPool(const TextPool&) = delete;
    TextPool& operator=(const TextPool&) = delete;

private:
    friend class Book;
    const std::optional<QString>* text(std::optional<QString>&& t);
    const std::optional<QStringList>* list(std::optional<QStringList>&& l);

    QExplicitlySharedDataPointer<PoolStore> _store;
    QHash<QString, const std::optional<QString>*> _texts;
    QHash<QStringList, const std::optional<QStringList>*> _lists;
};
