#pragma once

// A list of books handed from one library to another (a shared list file) or shipped with the
// application: its metadata by language and its books, each with the edition to look up.

#include <optional>
#include <utility>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// Language code → text, in file order (the first entry is the last fallback).
using LanguageTexts = QList<std::pair<QString, QString>>;

class CuratedBook final {
public:
    struct Fields {
        QString isbn;
        std::optional<QString> note;
        // Language code → ISBN of that language's edition.
        std::optional<QList<std::pair<QString, QString>>> altEditions;
        std::optional<QString> publisher;
        std::optional<QString> publishedDate;
        std::optional<QString> description;
        std::optional<QStringList> authors;
        std::optional<int> pageCount;
        std::optional<QString> coverUrl;
        std::optional<QString> title;
    };

    explicit CuratedBook(Fields fields) : _f(std::move(fields)) {}

    const QString& isbn() const { return _f.isbn; }
    const std::optional<QString>& note() const { return _f.note; }
    const std::optional<QList<std::pair<QString, QString>>>& altEditions() const { return _f.altEditions; }
    const std::optional<QString>& publisher() const { return _f.publisher; }
    const std::optional<QString>& publishedDate() const { return _f.publishedDate; }
    const std::optional<QString>& description() const { return _f.description; }
    const std::optional<QStringList>& authors() const { return _f.authors; }
    std::optional<int> pageCount() const { return _f.pageCount; }
    const std::optional<QString>& coverUrl() const { return _f.coverUrl; }
    const std::optional<QString>& title() const { return _f.title; }
    const Fields& fields() const { return _f; }

    // The title trimmed; else the note's part before its first " - " (when that separator is not
    // at the very start), trimmed; else the whole trimmed note; none without either.
    std::optional<QString> displayTitle() const;
    // The ISBN followed by the alternative editions' ISBNs in file order, leaving out the texts
    // that are blank (the others neither trimmed nor de-duplicated).
    QStringList allIsbns() const;
    // What the book is recognised by in a library: the title trimmed; else the note's part before
    // its first " - " (not at its start), trimmed; else none (a note alone names no title).
    std::optional<QString> identityTitle() const;
    // The authors when there are any; else the note's part after its first " - " (not at its
    // start) without a year in parentheses ("(1999)"), trimmed, when not empty; else none.
    QStringList identityAuthors() const;
    // The first of `languages` whose edition is filed and not empty; else the book's ISBN.
    QString isbnForLanguages(const QStringList& languages) const;
    // The edition filed under `language`, even an empty one; none when there is no such entry.
    std::optional<QString> altEditionFor(const QString& language) const;
    CuratedBook withCoverUrl(std::optional<QString> coverUrl) const;

    bool operator==(const CuratedBook& other) const;

private:
    Fields _f;
};

class CuratedList final {
public:
    struct Fields {
        QString id;
        LanguageTexts title;
        LanguageTexts description;
        std::optional<QString> coverUrl;
        std::optional<QString> contributor;
        QStringList tags;
        QList<CuratedBook> books;
        QStringList contentLanguages;
        QString curationStatus = QStringLiteral("draft");
    };

    explicit CuratedList(Fields fields) : _f(std::move(fields)) {}

    const QString& id() const { return _f.id; }
    const LanguageTexts& titles() const { return _f.title; }
    const LanguageTexts& descriptions() const { return _f.description; }
    const std::optional<QString>& coverUrl() const { return _f.coverUrl; }
    const std::optional<QString>& contributor() const { return _f.contributor; }
    const QStringList& tags() const { return _f.tags; }
    const QList<CuratedBook>& books() const { return _f.books; }
    const QStringList& contentLanguages() const { return _f.contentLanguages; }
    const QString& curationStatus() const { return _f.curationStatus; }
    const Fields& fields() const { return _f; }

    // The entry for `language`, else "en", else "default", else the first one. Throw
    // std::out_of_range when the map is empty.
    QString title(const QString& language) const;
    QString description(const QString& language) const;

private:
    Fields _f;
};

// One category of the curated lists' index: the lists it shows, in display order, by id (the
// base name of the list's file in the category's folder).
class CuratedCategory final {
public:
    struct Fields {
        QString id;
        LanguageTexts title;
        QString icon = QStringLiteral("list");
        QStringList lists;
    };

    explicit CuratedCategory(Fields fields) : _f(std::move(fields)) {}

    const QString& id() const { return _f.id; }
    const LanguageTexts& titles() const { return _f.title; }
    const QString& icon() const { return _f.icon; }
    const QStringList& lists() const { return _f.lists; }
    // The entry for `language`, else "en", else the first one ("default" means nothing here);
    // empty for an empty map.
    QString title(const QString& language) const;

private:
    Fields _f;
};

struct CuratedListPartition {
    QList<CuratedList> inReaderLanguages;
    QList<CuratedList> otherLanguages;
};

// In input order: a list declaring at least one of the reader's languages (exact codes such as
// "fr") goes first; one declaring none, or only others, goes to the others.
CuratedListPartition partitionCuratedListsByLanguage(const QList<CuratedList>& lists, const QSet<QString>& readerLanguages);

namespace curated_texts {
// The same choice on any language map; none when it is empty.
std::optional<QString> pick(const LanguageTexts& texts, const QString& language);
}  // namespace curated_texts
