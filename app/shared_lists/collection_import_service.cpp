/*
 * Turns a parsed list into a new collection: the collection is created first, then the entries are
 * worked through one at a time, each becoming a library book that is added to it. An entry with a
 * usable ISBN goes through bookOfIsbn, which may ask the catalogue for missing data; an entry
 * without one goes through bookOfTitle, which first looks for an own book of the same title and
 * author. Both build their record with importedBookRecord. A failing entry is counted as skipped
 * and the run goes on, while a failure outside the entries ends it with an error in the result.
 * The coroutines take their arguments by value because a reference could dangle once they are
 * suspended.
 */
#include "shared_lists/collection_import_service.h"

#include <QDebug>

#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "models/book.h"
#include "models/book_metadata.h"
#include "utils/errors.h"
#include "utils/publication_year.h"

namespace {

// The member pointer picks the field to read, so one function serves all text fields of the
// lookup. An empty text counts as absent, which lets callers fall back with a plain test for
// presence.
std::optional<QString> listLookupText(const std::optional<BookMetadata>& lookup, std::optional<QString> BookMetadata::*field) {
    if (!lookup) return std::nullopt;
    const std::optional<QString>& v = (*lookup).*field;
    if (!v || v->isEmpty()) return std::nullopt;
    return v;
}

// Lookup fields are texts even where they hold a number. A text that is not wholly a number, such
// as "320 p.", leaves ok false and gives none, as does a missing text, for which toInt is never
// called.
std::optional<int> listLookupInt(const std::optional<BookMetadata>& lookup, std::optional<QString> BookMetadata::*field) {
    const std::optional<QString> text = listLookupText(lookup, field);
    bool ok = false;
    const int n = text ? text->toInt(&ok) : 0;
    return ok ? std::optional<int>(n) : std::nullopt;
}

bool presentText(const std::optional<QString>& v) { return v && !v->isEmpty(); }

// An empty author list gives none, the same as no list at all, so the record never gets an empty
// author from here.
std::optional<QString> listAuthors(const CuratedBook& book) {
    if (!book.authors() || book.authors()->isEmpty()) return std::nullopt;
    return book.authors()->join(QStringLiteral(", "));
}

bool sameName(const QString& a, const QString& b) { return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0; }

// The book record of one list entry, with the lookup's data where the list has none (the
// author is the one field where the lookup goes first). No ISBN: a book known by its title.
BookChanges importedBookRecord(const CuratedBook& book, const std::optional<QString>& isbn, const std::optional<BookMetadata>& lookup,
                               const QString& readingStatus, bool owned, const QStringList& subjects) {
    BookChanges r;
    r.isbn = isbn;
    // The title falls back from the list to the lookup and then to "Untitled", so the record
    // always has one. From bookOfTitle the first step always succeeds, since that method throws
    // beforehand when there is no title.
    std::optional<QString> title = book.displayTitle();
    if (!title) title = listLookupText(lookup, &BookMetadata::title);
    r.title = title.value_or(QStringLiteral("Untitled"));
    r.readingStatus = std::optional<QString>(readingStatus);
    r.owned = owned;
    std::optional<QString> author = listLookupText(lookup, &BookMetadata::author);
    if (!author) author = listAuthors(book);
    r.author = author;
    r.publisher = book.publisher() ? book.publisher() : listLookupText(lookup, &BookMetadata::publisher);
    // A date in the list settles the year even when no year can be read from it. The lookup's year
    // is used only when the list gives no date.
    std::optional<int> year = book.publishedDate() ? publication_year::parsePublicationYear(book.publishedDate()) : std::nullopt;
    if (!book.publishedDate()) year = listLookupInt(lookup, &BookMetadata::publicationYear);
    r.publicationYear = year;
    r.summary = book.description() ? book.description() : listLookupText(lookup, &BookMetadata::summary);
    r.coverUrl = book.coverUrl() ? book.coverUrl() : listLookupText(lookup, &BookMetadata::coverUrl);
    r.pageCount = listLookupInt(lookup, &BookMetadata::pageCount);
    // The subjects stay unset rather than becoming an empty list when the caller passed none.
    if (!subjects.isEmpty()) r.subjects = std::optional<QStringList>(subjects);
    return r;
}

}  // namespace

CollectionImportService::CollectionImportService(Services services) : _services(std::move(services)) {}

// All six fields must be present and not empty; one gap is enough to cause a lookup. Title and
// page count are not among them, so a book without either can still count as complete.
bool CollectionImportService::isSelfSufficient(const CuratedBook& book) {
    return presentText(book.note()) && presentText(book.publisher()) && presentText(book.publishedDate()) &&
           presentText(book.description()) && presentText(book.coverUrl()) && book.authors() && !book.authors()->isEmpty();
}

QString CollectionImportService::resolveImportedCollectionName(const std::optional<QString>& contributor,
                                                               const QStringList& existingCollectionNames, const QString& title,
                                                               const std::optional<QString>& nameCollisionFormat) {
    // Names are compared trimmed and in lower case, so " classics" and "Classics" collide. The
    // title itself is returned as given, untrimmed.
    const QString key = title.trimmed().toLower();
    bool taken = false;
    for (const QString& name : existingCollectionNames) {
        if (name.trimmed().toLower() == key) {
            taken = true;
            break;
        }
    }
    if (!taken) return title;
    const QString by = contributor.value_or(QString()).trimmed();
    // Without a contributor or a format there is nothing to tell the names apart with, so the
    // title is used although it is taken. Otherwise title "Classics", contributor "Ann" and format
    // "{title} ({contributor})" give "Classics (Ann)".
    if (by.isEmpty() || !nameCollisionFormat) return title;
    QString name = *nameCollisionFormat;
    name.replace(QStringLiteral("{title}"), title);
    name.replace(QStringLiteral("{contributor}"), by);
    return name;
}

// Drops everything but ASCII digits and "X", then goes by length alone: "978-2-07-036024-5"
// becomes the 13 characters "9782070360245". A small "x" is raised, so both spellings of an
// ISBN-10 give the same text for lookups and comparisons.
std::optional<QString> CollectionImportService::cleanListIsbn(const QString& isbn) {
    QString digits;
    for (const QChar c : isbn) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('X') || c == QLatin1Char('x')) {
            digits.append(c.toUpper());
        }
    }
    if (digits.size() != 10 && digits.size() != 13) return std::nullopt;
    return digits;
}

QCoro::Task<CollectionImportResult> CollectionImportService::importList(QString languageCode, CuratedList list, QString readingStatus,
                                                                        bool owned, ImportOptions options) {
    // Throws for a list without any title entry, before anything is created.
    const QString title = list.title(languageCode);
    const QString name =
        resolveImportedCollectionName(list.contributor(), options.existingCollectionNames, title, options.nameCollisionFormat);
    const std::optional<QString> description = curated_texts::pick(list.descriptions(), languageCode);
    CollectionImportResult result;
    std::optional<Collection> created;
    try {
        // Marks where the collection came from: a list with id "goncourt" gives the source
        // "curated:goncourt".
        const QString source = QStringLiteral("curated:") + list.id();
        created = co_await _services.collections->createCollectionWithSource(name, description, source);
    } catch (...) {
        result.error = errorText(std::current_exception());
        co_return result;
    }
    const QString collectionId = created->id();
    const int total = int(list.books().size());
    QStringList wishedIsbns;
    // Two levels of handling: the inner try turns the failure of one book into a skip, while this
    // outer one catches what happens around the books, such as a throwing progress or cancel
    // callback. In the outer case the result carries the error and the counts so far, but no
    // collection, although it has been created by then.
    try {
        if (options.onProgress) options.onProgress(0, total);
        for (const CuratedBook& book : list.books()) {
            // Asked before a book is begun, so no book is left half done. A stop is not an error:
            // the code after the loop still runs and the result holds the collection with the
            // books added so far.
            if (options.isCancelled && options.isCancelled()) break;
            std::optional<QString> failure;
            try {
                QString chosen = book.isbn();
                // Without reader languages, the edition for the list's language replaces the
                // entry's ISBN if there is one. With them, the book picks the ISBN for those
                // languages and languageCode plays no part in the choice.
                if (options.readerLanguages.isEmpty()) {
                    if (const std::optional<QString> edition = book.altEditionFor(languageCode)) chosen = *edition;
                } else {
                    chosen = book.isbnForLanguages(options.readerLanguages);
                }
                // No ISBN at all: a book the list knows by its title. Anything else must be an ISBN.
                std::optional<QString> isbn;
                if (!chosen.trimmed().isEmpty()) {
                    isbn = cleanListIsbn(chosen);
                    // Caught a few lines below, so the entry is skipped. A text like "unknown"
                    // therefore never falls through to the search by title; only a blank ISBN
                    // does.
                    if (!isbn) throw std::invalid_argument(("not an ISBN: \"" + chosen + "\"").toStdString());
                }
                std::optional<QString> bookId;
                if (isbn) {
                    const QString clean = *isbn;
                    bookId = co_await bookOfIsbn(book, clean, readingStatus, owned, options.subjects);
                } else {
                    bookId = co_await bookOfTitle(book, readingStatus, owned, options.subjects);
                }
                if (!bookId) {
                    ++result.skipped;
                } else {
                    // The book counts as imported only once it has been added. If adding fails,
                    // the entry is counted as skipped, though its book may already have been
                    // created in the library.
                    co_await _services.collections->addBookToCollection(collectionId, *bookId);
                    ++result.imported;
                    if (isbn) wishedIsbns.append(*isbn);
                }
            } catch (...) {
                failure = errorText(std::current_exception());
            }
            if (failure) {
                qWarning().noquote() << QStringLiteral("Error importing book ") + book.isbn() + QStringLiteral(": ") + *failure;
                ++result.skipped;
            }
            // Each handled entry raises exactly one of the two counters, so their sum is the
            // number of entries done: 10 imported and 2 skipped of 12 report 12 of 12. Only a stop
            // ends below the total.
            if (options.onProgress) options.onProgress(result.imported + result.skipped, total);
        }
    } catch (...) {
        result.error = errorText(std::current_exception());
        co_return result;
    }
    // Only books with an ISBN can be named in the notice, so a wishlist import of title-only
    // entries sends none. It has its own try because the books are already in the collection by
    // now; a failure is logged and the result stays a success.
    if (readingStatus == QLatin1String("wanting") && !wishedIsbns.isEmpty() && _services.collections) {
        try {
            co_await _services.collections->notifyWishlistImport(collectionId, wishedIsbns, name);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Wishlist import notification failed: ") + errorText(std::current_exception());
        }
    }
    // Set last, so that a result with an error never carries a collection.
    result.collection = created;
    co_return result;
}

QCoro::Task<std::optional<QString>> CollectionImportService::bookOfIsbn(CuratedBook book, QString isbn, QString readingStatus,
                                                                         bool owned, QStringList subjects) {
    // Stays empty when the list's own data is enough or when the sources find nothing; the record
    // is then built from the list alone. A lookup that throws is not caught here and makes
    // importList skip the entry.
    std::optional<BookMetadata> lookup;
    if (!isSelfSufficient(book)) {
        // The interface language says nothing about the book's: every source is asked.
        const QString anyLanguage;
        const IsbnLookup found = co_await _services.catalogue->lookupBook(isbn, anyLanguage);
        if (found.found()) lookup = found.edition;
    }
    BookChanges record = importedBookRecord(book, isbn, lookup, readingStatus, owned, subjects);
    // Keeps the reason beyond the catch block, because co_await is not allowed inside a handler
    // and the search for the existing book has to wait until after it.
    std::optional<QString> refused;
    try {
        const Book made = co_await _services.catalogue->createBook(std::move(record));
        co_return made.id();
    } catch (...) {
        refused = errorText(std::current_exception());
    }
    // Not made (the library has this ISBN already, most often): the library's own book of it.
    const std::optional<Book> existing = co_await _services.catalogue->findBookByIsbn(isbn);
    // With no own book of this ISBN, the refusal had another cause, so its text is thrown on and
    // ends up in the log. An existing book is returned as it is: the reading status, ownership and
    // subjects of this import are not applied to it.
    if (!existing) throw std::runtime_error(refused->toStdString());
    co_return existing->id();
}

QCoro::Task<std::optional<QString>> CollectionImportService::bookOfTitle(CuratedBook book, QString readingStatus, bool owned,
                                                                          QStringList subjects) {
    const std::optional<QString> title = book.displayTitle();
    if (!title) throw std::invalid_argument("neither an ISBN nor a title");
    // Nothing to look it up by: an own book of the same title and author is the one meant.
    const QString author = listAuthors(book).value_or(QString());
    const std::optional<QString> titleFilter = title;
    const std::optional<QString> anyShelf;
    const QList<Book> candidates = co_await _services.catalogue->getBooks(titleFilter, anyShelf);
    for (const Book& candidate : candidates) {
        // The filter only narrows the candidates; title and author must both be equal here, apart
        // from case and outer spaces. The first match is taken and nothing is created.
        if (sameName(candidate.title(), *title) && sameName(candidate.author().value_or(QString()), author)) co_return candidate.id();
    }
    BookChanges record = importedBookRecord(book, std::nullopt, std::nullopt, readingStatus, owned, subjects);
    const Book made = co_await _services.catalogue->createBook(std::move(record));
    co_return made.id();
}

QCoro::Task<CollectionImportResult> CollectionImportService::importFromYaml(QString text, QString languageCode,
                                                                            QString readingStatus, bool owned,
                                                                            ImportOptions options) {
    std::optional<CuratedList> list;
    CollectionImportResult unread;
    try {
        list = parseSharedList(text);
    } catch (...) {
        unread.error = errorText(std::current_exception());
    }
    // Only the reading of the text is turned into a result with an error. The exception importList
    // throws for a list without a title passes on to the caller.
    if (!list) co_return unread;
    co_return co_await importList(languageCode, std::move(*list), readingStatus, owned, std::move(options));
}
