#pragma once

// The reader of shared lists and the import of a list as a new collection. The check, preview,
// read and decode need nothing but the text; the import creates the collection, then each book
// (looked up in the catalogue sources unless the list carries all its data) and adds it, one
// after another, reporting progress and stopping between books when asked.
//
// A list comes from someone else: its ISBNs are reduced to digits and "X" and must then have 10
// or 13 characters before anything is looked up or created with them. An entry without any ISBN
// is a book known by its title. An ISBN the library holds already brings in the library's own
// book, never a second one.

#include <functional>
#include <optional>
#include <stdexcept>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "models/collection.h"
#include "models/curated_list.h"

class CatalogueBackend;
class CollectionsBackend;

// Why a text could not be read as a list; what() is the text shown after "import_error: ".
class SharedListError final : public std::runtime_error {
public:
    enum class Kind { Parse, Format, Type };
    SharedListError(Kind kind, const QString& text) : std::runtime_error(text.toStdString()), _kind(kind) {}
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};

// What the import screen shows of a text before it is imported.
struct SharedListPreview {
    QString title;
    std::optional<QString> description;
    // Absent only after a failure.
    std::optional<int> bookCount;
    // The contributor's text form, as the file gives it (a number stays a number's digits).
    std::optional<QString> contributor;
    bool failed = false;
};

// The outcome of one import.
struct CollectionImportResult {
    // Not an aggregate: GCC 12 destroys an awaited aggregate result twice.
    CollectionImportResult() = default;
    int imported = 0;
    int skipped = 0;
    // None when the run ended normally (a stop included); else why it did not.
    std::optional<QString> error;
    // The created collection; none whenever `error` is set.
    std::optional<Collection> collection;
};

class CollectionImportService final {
public:
    struct Services {
        CatalogueBackend* catalogue = nullptr;
        // Also told which books of a new collection went on the wishlist; that notice failing
        // never fails the import.
        CollectionsBackend* collections = nullptr;
    };

    struct ImportOptions {
        ImportOptions() = default;
        QStringList existingCollectionNames;
        std::function<bool()> isCancelled;
        // "{title}" and "{contributor}": the name when the title is already a collection's.
        std::optional<QString> nameCollisionFormat;
        std::function<void(int done, int total)> onProgress;
        QStringList readerLanguages;
        QStringList subjects;
    };

    explicit CollectionImportService(Services services);

    // ---- The format (no services needed) ----

    // UTF-8 with every malformed sequence as U+FFFD; one leading byte-order mark removed.
    static QString decodeSharedListBytes(const QByteArray& bytes);
    // None when the text may be imported, else the message shown as it stands.
    static std::optional<QString> validateYaml(const QString& text);
    // Never fails: a failure gives the title "Error previewing file" and nothing else.
    static SharedListPreview getPreview(const QString& text);
    // Throws SharedListError.
    static CuratedList parseSharedList(const QString& text);
    // The value trimmed when it is an https address (any letter case), else none.
    static std::optional<QString> safeCoverUrl(const std::optional<QString>& value);
    static CuratedBook withSafeCover(const CuratedBook& book);

    // ---- The import ----

    // True when the book carries enough data that nothing is looked up for it.
    static bool isSelfSufficient(const CuratedBook& book);
    static QString resolveImportedCollectionName(const std::optional<QString>& contributor,
                                                 const QStringList& existingCollectionNames, const QString& title,
                                                 const std::optional<QString>& nameCollisionFormat);
    // The ISBN as digits and "X" when that has 10 or 13 characters; none otherwise.
    static std::optional<QString> cleanListIsbn(const QString& isbn);

    // Throws (before creating anything) when the list has no title.
    QCoro::Task<CollectionImportResult> importList(QString languageCode, CuratedList list, QString readingStatus, bool owned,
                                                   ImportOptions options);
    // Reads the text, then importList; a text that cannot be read gives a result with its error.
    QCoro::Task<CollectionImportResult> importFromYaml(QString text, QString languageCode, QString readingStatus, bool owned,
                                                       ImportOptions options);

private:
    // The id of the book an entry with this ISBN goes in as: a new one, else the library's own
    // book of that ISBN when the core would not make one; none when the new book has no id.
    QCoro::Task<std::optional<QString>> bookOfIsbn(CuratedBook book, QString isbn, QString readingStatus, bool owned,
                                                   QStringList subjects);
    // The same for an entry without an ISBN: the own book of its title and author, else a new one.
    QCoro::Task<std::optional<QString>> bookOfTitle(CuratedBook book, QString readingStatus, bool owned, QStringList subjects);

    Services _services;
};
