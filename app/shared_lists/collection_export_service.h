#pragma once

// The writer of shared lists: one collection's books as a small YAML text ("<id>.shelvio.yml")
// that another library imports as a collection of its own. Every text is double-quoted, so an
// ISBN, a date or a numeric title never reads back as a number. The reader is
// CollectionImportService.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Collection;
class CollectionBook;

class CollectionExportService final {
public:
    CollectionExportService() = delete;

    // The shared-list text of `books` (in that order; one without an ISBN goes with an empty
    // ISBN, its title and its author), the collection's name and description, the content
    // languages and the contributor (empty: none). `now` is the export time of the header comment.
    static QString exportToYaml(const Collection& collection, const QList<CollectionBook>& books,
                                const QStringList& contentLanguages, const QString& contributor,
                                const QDateTime& now = QDateTime::currentDateTime());

    // The body of a double-quoted YAML scalar that reads back as `text` (backslash, double quote,
    // carriage return, line feed and tab escaped; nothing else changed).
    static QString escapeYaml(const QString& text);
    // The list id of a name: lower case, common accents folded, every other run of characters
    // outside a-z and 0-9 one "-", no hyphen at either end. May be empty.
    static QString sanitizeId(const QString& name);
    // The file name the list travels under.
    static QString fileNameFor(const QString& name);
    // "2025-03-14T09:26:53.589", local time without a zone.
    static QString exportStamp(const QDateTime& now);
};
