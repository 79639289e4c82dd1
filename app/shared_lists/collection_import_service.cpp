#include "shared_lists/collection_import_service.h"

#include <QDebug>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "models/book.h"
#include "utils/errors.h"
#include "utils/publication_year.h"

namespace {

std::optional<QString> listLookupText(const std::optional<QJsonObject>& lookup, const char* key) {
    if (!lookup) return std::nullopt;
    const QJsonValue v = lookup->value(QLatin1String(key));
    if (!v.isString() || v.toString().isEmpty()) return std::nullopt;
    return v.toString();
}

std::optional<int> listLookupInt(const std::optional<QJsonObject>& lookup, const char* key) {
    if (!lookup) return std::nullopt;
    const QJsonValue v = lookup->value(QLatin1String(key));
    if (!v.isDouble()) return std::nullopt;
    return v.toInt();
}

bool presentText(const std::optional<QString>& v) { return v && !v->isEmpty(); }

// The book record of one list entry, with the lookup's data where the list has none (the
// author is the one field where the lookup goes first).
BookChanges importedBookRecord(const CuratedBook& book, const QString& isbn, const std::optional<QJsonObject>& lookup,
                               const QString& readingStatus, bool owned, const QStringList& subjects) {
    BookChanges r;
    r.isbn = std::optional<QString>(isbn);
    std::optional<QString> title = book.displayTitle();
    if (!title) title = listLookupText(lookup, "title");
    r.title = title.value_or(QStringLiteral("Untitled"));
    r.readingStatus = std::optional<QString>(readingStatus);
    r.owned = owned;
    std::optional<QString> author = listLookupText(lookup, "author");
    if (!author && book.authors() && !book.authors()->isEmpty()) author = book.authors()->join(QStringLiteral(", "));
    r.author = author;
    r.publisher = book.publisher() ? book.publisher() : listLookupText(lookup, "publisher");
    std::optional<int> year = book.publishedDate() ? publication_year::parsePublicationYear(book.publishedDate()) : std::nullopt;
    if (!book.publishedDate()) year = listLookupInt(lookup, "year");
    r.publicationYear = year;
    r.summary = book.description() ? book.description() : listLookupText(lookup, "summary");
    r.coverUrl = book.coverUrl() ? book.coverUrl() : listLookupText(lookup, "cover_url");
    r.pageCount = listLookupInt(lookup, "page_count");
    if (!subjects.isEmpty()) r.subjects = std::optional<QStringList>(subjects);
    return r;
}

}  // namespace

CollectionImportService::CollectionImportService(Services services) : _services(std::move(services)) {}

bool CollectionImportService::isSelfSufficient(const CuratedBook& book) {
    return presentText(book.note()) && presentText(book.publisher()) && presentText(book.publishedDate()) &&
           presentText(book.description()) && presentText(book.coverUrl()) && book.authors() && !book.authors()->isEmpty();
}

QString CollectionImportService::resolveImportedCollectionName(const std::optional<QString>& contributor,
                                                               const QStringList& existingCollectionNames, const QString& title,
                                                               const std::optional<QString>& nameCollisionFormat) {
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
    if (by.isEmpty() || !nameCollisionFormat) return title;
    QString name = *nameCollisionFormat;
    name.replace(QStringLiteral("{title}"), title);
    name.replace(QStringLiteral("{contributor}"), by);
    return name;
}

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
        const QString source = QStringLiteral("curated:") + list.id();
        created = co_await _services.collections->createCollectionWithSource(name, description, source);
    } catch (...) {
        result.error = errorText(std::current_exception());
        co_return result;
    }
    const QString collectionId = created->id();
    const int total = int(list.books().size());
    QStringList wishedIsbns;
    try {
        if (options.onProgress) options.onProgress(0, total);
        for (const CuratedBook& book : list.books()) {
            if (options.isCancelled && options.isCancelled()) break;
            std::optional<QString> failure;
            try {
                QString chosen = book.isbn();
                if (options.readerLanguages.isEmpty()) {
                    if (const std::optional<QString> edition = book.altEditionFor(languageCode)) chosen = *edition;
                } else {
                    chosen = book.isbnForLanguages(options.readerLanguages);
                }
                const std::optional<QString> isbn = cleanListIsbn(chosen);
                if (!isbn) throw std::invalid_argument(("not an ISBN: \"" + chosen + "\"").toStdString());
                std::optional<QJsonObject> lookup;
                if (!isSelfSufficient(book)) {
                    const IsbnLookup found = co_await _services.catalogue->lookupBook(*isbn, languageCode);
                    if (found.found()) lookup = found.details;
                }
                BookChanges record = importedBookRecord(book, *isbn, lookup, readingStatus, owned, options.subjects);
                std::optional<QString> bookId;
                try {
                    const Book made = co_await _services.catalogue->createBook(std::move(record));
                    bookId = made.id();
                } catch (const BackendError& e) {
                    // Refused (a book the library already has, say): the library's own book of that ISBN.
                    if (e.kind() != BackendError::Kind::Refused) throw;
                }
                if (!bookId) {
                    const std::optional<Book> existing = co_await _services.catalogue->findBookByIsbn(*isbn);
                    if (existing) bookId = existing->id();
                }
                if (!bookId) {
                    ++result.skipped;
                } else {
                    co_await _services.collections->addBookToCollection(collectionId, *bookId);
                    ++result.imported;
                    wishedIsbns.append(*isbn);
                }
            } catch (...) {
                failure = errorText(std::current_exception());
            }
            if (failure) {
                qWarning().noquote() << QStringLiteral("Error importing book ") + book.isbn() + QStringLiteral(": ") + *failure;
                ++result.skipped;
            }
            if (options.onProgress) options.onProgress(result.imported + result.skipped, total);
        }
    } catch (...) {
        result.error = errorText(std::current_exception());
        co_return result;
    }
    if (readingStatus == QLatin1String("wanting") && !wishedIsbns.isEmpty() && _services.notifyWishlistImport) {
        try {
            co_await _services.notifyWishlistImport(collectionId, wishedIsbns, name);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Wishlist import notification failed: ") + errorText(std::current_exception());
        }
    }
    result.collection = created;
    co_return result;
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
    if (!list) co_return unread;
    co_return co_await importList(languageCode, std::move(*list), readingStatus, owned, std::move(options));
}
