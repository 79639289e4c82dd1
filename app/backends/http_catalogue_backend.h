#pragma once

// The catalogue over the core's HTTP API: the one place where these calls become JSON.
// Native mode uses it too, aimed at the core's local server, for what the core offers only
// over HTTP (copies, the outside search, the ISBN lookup).

#include <functional>
#include <optional>

#include "backends/backends.h"
#include "backends/catalogue_backend.h"

class HttpCatalogueBackend final : public CatalogueBackend {
public:
    // The library's own id where a copy names none: the stored one, else what `recover`
    // finds (native mode reads it from the contacts); `setupLibrary` repairs a library that
    // was never set up.
    struct Hooks {
        std::function<QCoro::Task<std::optional<int>>()> recoverLibraryId;
        std::function<QCoro::Task<>(QString libraryName)> setupLibrary;
    };

    HttpCatalogueBackend(Backends::Send send, Hooks hooks = {});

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

    // The book map of the core's HTTP API for `changes`: only the keys it sets.
    static QJsonObject bookBody(const BookChanges& changes);
    static QJsonObject copyBody(const CopyChanges& changes);

private:
    QCoro::Task<HttpResponse> _send(HttpRequest request);
    QCoro::Task<Copy> _postCopy(QJsonObject body);

    Backends::Send _transport;
    Hooks _hooks;
};
