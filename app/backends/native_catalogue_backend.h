#pragma once

// The catalogue over the core in this process: core records in and out, no JSON. What the core
// offers only over its HTTP API (copies, the outside search, the ISBN lookup) goes to its local
// server through `localServer`.

#include <memory>

#include "backends/catalogue_backend.h"

class FfiService;
class HttpCatalogueBackend;
namespace corewire {
struct CoreBook;
}

class NativeCatalogueBackend final : public CatalogueBackend {
public:
    NativeCatalogueBackend(FfiService& core, std::unique_ptr<HttpCatalogueBackend> localServer);
    ~NativeCatalogueBackend() override;

    QCoro::Task<QList<Book>> getBooks(std::optional<QString> title, std::optional<QString> tag) override;
    QCoro::Task<Book> getBook(QString id) override;
    QCoro::Task<Book> createBook(BookChanges book) override;
    QCoro::Task<Book> updateBook(QString id, BookChanges changes) override;
    QCoro::Task<> deleteBook(QString id) override;
    QCoro::Task<> reorderBooks(QStringList bookIds) override;
    QCoro::Task<int64_t> countBooks() override;
    QCoro::Task<Book> removeBookFromWishlist(QString bookId) override;

    QCoro::Task<QList<Tag>> getTags() override;
    QCoro::Task<Tag> createTag(QString name, std::optional<QString> parentId) override;
    QCoro::Task<Tag> updateTag(QString id, QString name, std::optional<QString> parentId) override;
    QCoro::Task<> deleteTag(QString id) override;
    QCoro::Task<> removeSubject(QString name) override;

    QCoro::Task<QList<Copy>> getBookCopies(QString bookId) override;
    QCoro::Task<Copy> createCopy(CopyChanges copy) override;
    QCoro::Task<Copy> updateCopy(QString copyId, CopyChanges changes) override;
    QCoro::Task<> deleteCopy(QString copyId) override;

    QCoro::Task<std::vector<corewire::CoreBookNote>> getBookNotes(QString bookId) override;
    QCoro::Task<corewire::CoreBookNote> createBookNote(QString bookId, QString content,
                                                       std::optional<int32_t> page) override;
    QCoro::Task<corewire::CoreBookNote> updateBookNote(int32_t id, QString content, std::optional<int32_t> page) override;
    QCoro::Task<> deleteBookNote(int32_t id) override;

    QCoro::Task<ExternalSearchResult> searchBooksWithNotices(ExternalSearchQuery query) override;
    QCoro::Task<SearchSourceSettings> getSearchSources() override;
    QCoro::Task<IsbnLookup> lookupBook(QString isbn, QString lang) override;

    QCoro::Task<std::optional<QJsonObject>> lookupBookMetadata(QString isbn, QString lang) override;
    QCoro::Task<CoverSearchResult> searchAllCoversByTitle(QString title, std::optional<QString> author,
                                                          std::optional<bool> googleBooksEnabled) override;
    QCoro::Task<CoverSearchResult> searchAllCoversForBook(QString isbn) override;

    bool ownLibraryMarksAvailable() const override;
    QCoro::Task<std::optional<corewire::CoreReadRecord>> recordReadBook(corewire::CoreBook book) override;
    QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> getLibraryIsbnStatus(QStringList isbns) override;

    QCoro::Task<QList<Recommendation>> getBookRecommendations(QString bookId) override;
    QCoro::Task<std::optional<DiscoveryLookupInputs>> getDiscoveryLookupInputs() override;

    // `changes` laid over `stored`; an untouched field keeps its stored value as stored.
    static corewire::CoreBook applied(const BookChanges& changes, corewire::CoreBook stored);

private:
    FfiService& _core;
    std::unique_ptr<HttpCatalogueBackend> _localServer;
};
