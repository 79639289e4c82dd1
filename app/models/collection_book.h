/*
 * Holds one entry of a collection as a value: the fields are filled first, then moved into an
 * object that offers only reads. A change is made by building a new entry, as the volume copy
 * does, so existing ones keep their numbers.
 */
#pragma once

// One book of a collection as the core lists it.

#include <optional>

#include <QDateTime>
#include <QString>

class CollectionBook final {
public:
    // The optional members tell "not known" from an empty text or a zero; ownership has no such
    // third state and starts as false.
    struct Fields {
        QString bookId;
        QString title;
        std::optional<QString> isbn;
        std::optional<QString> author;
        std::optional<QString> coverUrl;
        std::optional<QString> publisher;
        std::optional<int> publicationYear;
        std::optional<QDateTime> addedAt;
        bool isOwned = false;
        std::optional<QString> readingStatus;
        std::optional<int> volumeNumber;
    };

    explicit CollectionBook(Fields fields) : _f(std::move(fields)) {}

    const QString& bookId() const { return _f.bookId; }
    const QString& title() const { return _f.title; }
    const std::optional<QString>& isbn() const { return _f.isbn; }
    const std::optional<QString>& author() const { return _f.author; }
    const std::optional<QString>& coverUrl() const { return _f.coverUrl; }
    const std::optional<QString>& publisher() const { return _f.publisher; }
    std::optional<int> publicationYear() const { return _f.publicationYear; }
    const std::optional<QDateTime>& addedAt() const { return _f.addedAt; }
    bool isOwned() const { return _f.isOwned; }
    const std::optional<QString>& readingStatus() const { return _f.readingStatus; }
    std::optional<int> volumeNumber() const { return _f.volumeNumber; }

    // An absent status compares unequal to any text, so such a book counts as unread.
    bool isRead() const { return _f.readingStatus == QStringLiteral("read"); }
    // The series reordering renumbers volumes.
    CollectionBook copyWithVolumeNumber(std::optional<int> volumeNumber) const;

private:
    Fields _f;
};
