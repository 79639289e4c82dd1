#pragma once

// The own catalogue: books, their copies and notes, the shelves, the outside search, the ISBN
// lookup, covers and recommendations. Typed calls only; failures are BackendError or the
// core's own error. Two implementations: native (the core in this process) and HTTP (a core
// server); Backends::forMode picks one.

#include <cstdint>
#include <optional>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "backends/book_changes.h"
#include "models/book_metadata.h"

class Book;
class Copy;
class CoverSearchResult;
class Recommendation;
class Tag;
struct DiscoveryLookupInputs;
struct PersonalRecommendations;
struct ExternalSearchQuery;
struct ExternalSearchResult;
struct SearchSourceSettings;
namespace corewire {
struct CoreBook;
struct CoreBookNote;
struct CoreLibraryIsbnStatus;
struct CoreReadRecord;
}

// The answer of one ISBN lookup: found (with the edition's fields), not found, or failed (the
// source or the core could not answer; `error` says why).
struct IsbnLookup {
    enum class Outcome { Found, NotFound, Failed };
    // Not an aggregate: GCC 12 destroys an awaited aggregate result twice.
    IsbnLookup() = default;

    Outcome outcome = Outcome::NotFound;
    // The edition as the sources describe it; `author` is the known names joined by ", ",
    // `authors` is left unset.
    BookMetadata edition;
    QString error;

    bool found() const { return outcome == Outcome::Found; }
    bool failed() const { return outcome == Outcome::Failed; }
};

class CatalogueBackend {
public:
    virtual ~CatalogueBackend() = default;

    // Books.
    virtual QCoro::Task<QList<Book>> getBooks(std::optional<QString> title = std::nullopt,
                                              std::optional<QString> tag = std::nullopt) = 0;
    virtual QCoro::Task<Book> getBook(QString id) = 0;
    // An owned book (unless `owned` is false) gets its first copy.
    virtual QCoro::Task<Book> createBook(BookChanges book) = 0;
    virtual QCoro::Task<Book> updateBook(QString id, BookChanges changes) = 0;
    virtual QCoro::Task<> deleteBook(QString id) = 0;
    virtual QCoro::Task<> reorderBooks(QStringList bookIds) = 0;
    // Unsupported where the mode cannot count them.
    virtual QCoro::Task<int64_t> countBooks() = 0;
    // Takes a wished-for book off the wish list; gives the book as stored afterwards.
    // Unsupported where the mode keeps no wish list.
    virtual QCoro::Task<Book> removeBookFromWishlist(QString bookId) = 0;

    // Shelves. A listed shelf keeps the core's total.
    virtual QCoro::Task<QList<Tag>> getTags() = 0;
    virtual QCoro::Task<Tag> createTag(QString name, std::optional<QString> parentId) = 0;
    virtual QCoro::Task<Tag> updateTag(QString id, QString name, std::optional<QString> parentId) = 0;
    virtual QCoro::Task<> deleteTag(QString id) = 0;
    // Strips a subject from every book.
    virtual QCoro::Task<> removeSubject(QString name) = 0;

    // Copies. A copy without a library id gets the stored one.
    virtual QCoro::Task<QList<Copy>> getBookCopies(QString bookId) = 0;
    virtual QCoro::Task<Copy> createCopy(CopyChanges copy) = 0;
    virtual QCoro::Task<Copy> updateCopy(QString copyId, CopyChanges changes) = 0;
    virtual QCoro::Task<> deleteCopy(QString copyId) = 0;

    // Notes.
    virtual QCoro::Task<std::vector<corewire::CoreBookNote>> getBookNotes(QString bookId) = 0;
    virtual QCoro::Task<corewire::CoreBookNote> createBookNote(QString bookId, QString content,
                                                               std::optional<int32_t> page) = 0;
    virtual QCoro::Task<corewire::CoreBookNote> updateBookNote(int32_t id, QString content,
                                                               std::optional<int32_t> page) = 0;
    virtual QCoro::Task<> deleteBookNote(int32_t id) = 0;

    // The outside search never fails: the worst answer is the empty result.
    virtual QCoro::Task<ExternalSearchResult> searchBooksWithNotices(ExternalSearchQuery query) = 0;
    // The sources the settings switch on or off; what could not be read is left out (and
    // logged), so the caller's defaults stand. Never fails.
    virtual QCoro::Task<SearchSourceSettings> getSearchSources() = 0;
    // `lang`: one language code or several joined with ",".
    virtual QCoro::Task<IsbnLookup> lookupBook(QString isbn, QString lang) = 0;

    // Covers and metadata; the empty answer where the mode has none.
    virtual QCoro::Task<std::optional<BookMetadata>> lookupBookMetadata(QString isbn, QString lang) = 0;
    virtual QCoro::Task<CoverSearchResult> searchAllCoversByTitle(QString title, std::optional<QString> author,
                                                                  std::optional<bool> googleBooksEnabled) = 0;
    virtual QCoro::Task<CoverSearchResult> searchAllCoversForBook(QString isbn) = 0;

    // Marks of the own library on books seen elsewhere: the book recorded as read, and whether
    // the library holds or wishes each ISBN. Only where ownLibraryMarksAvailable(); elsewhere
    // the calls fail as Unsupported.
    virtual bool ownLibraryMarksAvailable() const = 0;
    virtual QCoro::Task<std::optional<corewire::CoreReadRecord>> recordReadBook(corewire::CoreBook book) = 0;
    virtual QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> getLibraryIsbnStatus(QStringList isbns) = 0;

    // Recommendations: empty (nothing) when the core failed.
    virtual QCoro::Task<QList<Recommendation>> getBookRecommendations(QString bookId) = 0;
    virtual QCoro::Task<std::optional<DiscoveryLookupInputs>> getDiscoveryLookupInputs() = 0;
    virtual QCoro::Task<std::optional<PersonalRecommendations>> getPersonalRecommendations() = 0;

    // Shared rules over the calls above.
    // Nothing for an empty or malformed ISBN, no match, or any failure.
    QCoro::Task<std::optional<Book>> findBookByIsbn(QString isbn);
    // The distinct author names of the own books, sorted without regard to case; empty on failure.
    QCoro::Task<QStringList> getAllAuthors();
    // The first results of a search as the user types.
    QCoro::Task<QList<BookMetadata>> searchBooks(QString query, std::optional<QString> lang);
};

// The overrides that both implementations declare, written once; each class body names it.
#define CATALOGUE_BACKEND_OVERRIDES \
    QCoro::Task<QList<Book>> getBooks(std::optional<QString> title = std::nullopt, std::optional<QString> tag = std::nullopt) override; \
    QCoro::Task<Book> getBook(QString id) override; \
    QCoro::Task<Book> createBook(BookChanges book) override; \
    QCoro::Task<Book> updateBook(QString id, BookChanges changes) override; \
    QCoro::Task<> deleteBook(QString id) override; \
    QCoro::Task<> reorderBooks(QStringList bookIds) override; \
    QCoro::Task<int64_t> countBooks() override; \
    QCoro::Task<Book> removeBookFromWishlist(QString bookId) override; \
    QCoro::Task<QList<Tag>> getTags() override; \
    QCoro::Task<Tag> createTag(QString name, std::optional<QString> parentId) override; \
    QCoro::Task<Tag> updateTag(QString id, QString name, std::optional<QString> parentId) override; \
    QCoro::Task<> deleteTag(QString id) override; \
    QCoro::Task<> removeSubject(QString name) override; \
    QCoro::Task<QList<Copy>> getBookCopies(QString bookId) override; \
    QCoro::Task<Copy> createCopy(CopyChanges copy) override; \
    QCoro::Task<Copy> updateCopy(QString copyId, CopyChanges changes) override; \
    QCoro::Task<> deleteCopy(QString copyId) override; \
    QCoro::Task<std::vector<corewire::CoreBookNote>> getBookNotes(QString bookId) override; \
    QCoro::Task<corewire::CoreBookNote> createBookNote(QString bookId, QString content, std::optional<int32_t> page) override; \
    QCoro::Task<corewire::CoreBookNote> updateBookNote(int32_t id, QString content, std::optional<int32_t> page) override; \
    QCoro::Task<> deleteBookNote(int32_t id) override; \
    QCoro::Task<ExternalSearchResult> searchBooksWithNotices(ExternalSearchQuery query) override; \
    QCoro::Task<SearchSourceSettings> getSearchSources() override; \
    QCoro::Task<IsbnLookup> lookupBook(QString isbn, QString lang) override; \
    QCoro::Task<std::optional<BookMetadata>> lookupBookMetadata(QString isbn, QString lang) override; \
    QCoro::Task<CoverSearchResult> searchAllCoversByTitle(QString title, std::optional<QString> author, std::optional<bool> googleBooksEnabled) override; \
    QCoro::Task<CoverSearchResult> searchAllCoversForBook(QString isbn) override; \
    bool ownLibraryMarksAvailable() const override; \
    QCoro::Task<std::optional<corewire::CoreReadRecord>> recordReadBook(corewire::CoreBook book) override; \
    QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> getLibraryIsbnStatus(QStringList isbns) override; \
    QCoro::Task<QList<Recommendation>> getBookRecommendations(QString bookId) override; \
    QCoro::Task<std::optional<DiscoveryLookupInputs>> getDiscoveryLookupInputs() override; \
    QCoro::Task<std::optional<PersonalRecommendations>> getPersonalRecommendations() override;
