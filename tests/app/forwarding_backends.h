/*
 * Three classes, one per backend interface, each hold a reference to a real backend and hand on
 * the arguments of a call. The forwards are plain functions, not coroutines: the task returned is
 * the real backend's own, so its result or exception reaches the caller when that task is awaited.
 * A test derives from one of them, overrides a call, and can still reach the real one through the
 * protected reference. Only calls made on the decorator meet an override; what the real backend
 * calls on itself stays inside it. The real backend is not owned and has to outlive the decorator.
 */
#pragma once

// A real catalogue, collections or lending backend behind a decorator that passes every call on: a test
// overrides the one or two calls it records, scripts or makes fail, and the rest reach the core.

#include <utility>
#include <vector>

#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "backends/lending_backend.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_library_isbn_status.h"
#include "corewire/records/core_read_record.h"
#include "corewire/records/core_tag.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "models/contact.h"
#include "models/copy.h"
#include "models/loan.h"
#include "models/cover_search_result.h"
#include "models/discovery_lookup_inputs.h"
#include "models/external_search_result.h"
#include "models/recommendation.h"
#include "models/tag.h"

namespace test_support {

class ForwardingCatalogue : public CatalogueBackend {
public:
    // explicit keeps a backend from turning into a decorator by itself. To stack one decorator on
    // another, pass the inner one as a CatalogueBackend&: by its own type it would select the copy
    // constructor, which does not wrap it.
    explicit ForwardingCatalogue(CatalogueBackend& real) : _real(real) {}

    // Both filters go on as they came, so an absent one stays std::nullopt and is not turned into
    // an empty string.
    QCoro::Task<QList<Book>> getBooks(std::optional<QString> title, std::optional<QString> tag) override {
        return _real.getBooks(std::move(title), std::move(tag));
    }
    QCoro::Task<Book> getBook(QString id) override { return _real.getBook(std::move(id)); }
    QCoro::Task<Book> createBook(BookChanges book) override { return _real.createBook(std::move(book)); }
    // The id and the changes are moved on, so an override that records them has to copy them
    // before it forwards; after the move their content is not to be relied on.
    QCoro::Task<Book> updateBook(QString id, BookChanges changes) override {
        return _real.updateBook(std::move(id), std::move(changes));
    }
    QCoro::Task<> deleteBook(QString id) override { return _real.deleteBook(std::move(id)); }
    QCoro::Task<> reorderBooks(QStringList ids) override { return _real.reorderBooks(std::move(ids)); }
    QCoro::Task<int64_t> countBooks() override { return _real.countBooks(); }
    QCoro::Task<Book> removeBookFromWishlist(QString bookId) override {
        return _real.removeBookFromWishlist(std::move(bookId));
    }
    QCoro::Task<QList<Tag>> getTags() override { return _real.getTags(); }
    QCoro::Task<Tag> createTag(QString name, std::optional<QString> parentId) override {
        return _real.createTag(std::move(name), std::move(parentId));
    }
    // The parent goes on even when it is absent, so what a missing parent means for a tag that has
    // one is decided by the real backend alone.
    QCoro::Task<Tag> updateTag(QString id, QString name, std::optional<QString> parentId) override {
        return _real.updateTag(std::move(id), std::move(name), std::move(parentId));
    }
    QCoro::Task<> deleteTag(QString id) override { return _real.deleteTag(std::move(id)); }
    QCoro::Task<> removeSubject(QString name) override { return _real.removeSubject(std::move(name)); }
    QCoro::Task<QList<Copy>> getBookCopies(QString bookId) override { return _real.getBookCopies(std::move(bookId)); }
    QCoro::Task<Copy> createCopy(CopyChanges copy) override { return _real.createCopy(std::move(copy)); }
    QCoro::Task<Copy> updateCopy(QString id, CopyChanges changes) override {
        return _real.updateCopy(std::move(id), std::move(changes));
    }
    QCoro::Task<> deleteCopy(QString id) override { return _real.deleteCopy(std::move(id)); }
    QCoro::Task<std::vector<corewire::CoreBookNote>> getBookNotes(QString bookId) override {
        return _real.getBookNotes(std::move(bookId));
    }
    QCoro::Task<corewire::CoreBookNote> createBookNote(QString bookId, QString content, std::optional<int32_t> page) override {
        return _real.createBookNote(std::move(bookId), std::move(content), page);
    }
    QCoro::Task<corewire::CoreBookNote> updateBookNote(int32_t id, QString content, std::optional<int32_t> page) override {
        return _real.updateBookNote(id, std::move(content), page);
    }
    QCoro::Task<> deleteBookNote(int32_t id) override { return _real.deleteBookNote(id); }
    QCoro::Task<ExternalSearchResult> searchBooksWithNotices(ExternalSearchQuery query) override {
        return _real.searchBooksWithNotices(std::move(query));
    }
    QCoro::Task<SearchSourceSettings> getSearchSources() override { return _real.getSearchSources(); }
    QCoro::Task<IsbnLookup> lookupBook(QString isbn, QString lang) override {
        return _real.lookupBook(std::move(isbn), std::move(lang));
    }
    QCoro::Task<std::optional<BookMetadata>> lookupBookMetadata(QString isbn, QString lang) override {
        return _real.lookupBookMetadata(std::move(isbn), std::move(lang));
    }
    // Three states of the flag reach the real backend: on, off and not given. An override that
    // reads it with value_or would lose the third.
    QCoro::Task<CoverSearchResult> searchAllCoversByTitle(QString title, std::optional<QString> author,
                                                          std::optional<bool> googleBooksEnabled) override {
        return _real.searchAllCoversByTitle(std::move(title), std::move(author), googleBooksEnabled);
    }
    QCoro::Task<CoverSearchResult> searchAllCoversForBook(QString isbn) override {
        return _real.searchAllCoversForBook(std::move(isbn));
    }
    // A direct answer and not a task. It stays the real backend's even when a test scripts other
    // calls, so a caller that asks here first may need this one overridden as well.
    bool ownLibraryMarksAvailable() const override { return _real.ownLibraryMarksAvailable(); }
    QCoro::Task<std::optional<corewire::CoreReadRecord>> recordReadBook(corewire::CoreBook book) override {
        return _real.recordReadBook(std::move(book));
    }
    QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> getLibraryIsbnStatus(QStringList isbns) override {
        return _real.getLibraryIsbnStatus(std::move(isbns));
    }
    QCoro::Task<QList<Recommendation>> getBookRecommendations(QString bookId) override {
        return _real.getBookRecommendations(std::move(bookId));
    }
    // An empty optional is an ordinary result and passes through as such; a failure travels
    // separately, as the exception of the task.
    QCoro::Task<std::optional<DiscoveryLookupInputs>> getDiscoveryLookupInputs() override {
        return _real.getDiscoveryLookupInputs();
    }
    QCoro::Task<std::optional<PersonalRecommendations>> getPersonalRecommendations() override {
        return _real.getPersonalRecommendations();
    }

protected:
    // Protected for the derived test classes: an override can record its arguments and then make
    // the same call here. As a reference it cannot be pointed at another backend later.
    CatalogueBackend& _real;
};

// The covers keep the interface's own reading through getCollectionBooks, so an override of
// that reaches them too; the wish-list notice keeps the interface's default.
class ForwardingCollections : public CollectionsBackend {
public:
    explicit ForwardingCollections(CollectionsBackend& real) : _real(real) {}

    QCoro::Task<QList<Collection>> getCollections() override { return _real.getCollections(); }
    QCoro::Task<Collection> createCollection(QString name, std::optional<QString> description) override {
        return _real.createCollection(std::move(name), std::move(description));
    }
    // Forwarded by itself and not through createCollection, so an override of that one does not
    // see collections made with a source.
    QCoro::Task<Collection> createCollectionWithSource(QString name, std::optional<QString> description,
                                                       QString source) override {
        return _real.createCollectionWithSource(std::move(name), std::move(description), std::move(source));
    }
    QCoro::Task<> renameCollection(QString id, QString name) override {
        return _real.renameCollection(std::move(id), std::move(name));
    }
    QCoro::Task<> deleteCollection(QString id) override { return _real.deleteCollection(std::move(id)); }
    // Separate from deleteCollection in the same way: a test that watches deletions or makes them
    // fail has to override both. The returned list is the real backend's, untouched.
    QCoro::Task<QStringList> deleteCollectionWithBooks(QString id) override {
        return _real.deleteCollectionWithBooks(std::move(id));
    }
    QCoro::Task<CollectionDeletionPreview> getDeletionPreview(QString id) override {
        return _real.getDeletionPreview(std::move(id));
    }
    QCoro::Task<QList<CollectionBook>> getCollectionBooks(QString id) override {
        return _real.getCollectionBooks(std::move(id));
    }
    QCoro::Task<> addBookToCollection(QString id, QString bookId) override {
        return _real.addBookToCollection(std::move(id), std::move(bookId));
    }
    QCoro::Task<> removeBookFromCollection(QString id, QString bookId) override {
        return _real.removeBookFromCollection(std::move(id), std::move(bookId));
    }
    // An absent volume is passed on as std::nullopt, not as 0, so the two stay distinct.
    QCoro::Task<> setBookVolumeNumber(QString id, QString bookId, std::optional<int32_t> volume) override {
        return _real.setBookVolumeNumber(std::move(id), std::move(bookId), volume);
    }
    QCoro::Task<> markCollectionAsSeries(QString id, bool isSeries) override {
        return _real.markCollectionAsSeries(std::move(id), isSeries);
    }
    QCoro::Task<QList<Collection>> getBookCollections(QString bookId) override {
        return _real.getBookCollections(std::move(bookId));
    }
    // The ids go to the real backend in one call. Overrides of addBookToCollection and
    // removeBookFromCollection are not run for them, since this method calls neither.
    QCoro::Task<> updateBookCollections(QString bookId, QStringList ids) override {
        return _real.updateBookCollections(std::move(bookId), std::move(ids));
    }
    bool bulkAssignAvailable() const override { return _real.bulkAssignAvailable(); }
    // Four of these lists have the same type and stand side by side, so a swapped pair would
    // compile and could turn an addition into a removal. The order is shelves and collections to
    // add, then shelves and collections to remove.
    QCoro::Task<uint32_t> assignBooks(QStringList bookIds, QStringList addShelves, QStringList addCollectionIds,
                                      QStringList removeShelves, QStringList removeCollectionIds) override {
        return _real.assignBooks(std::move(bookIds), std::move(addShelves), std::move(addCollectionIds),
                                 std::move(removeShelves), std::move(removeCollectionIds));
    }
    QCoro::Task<bool> toggleFavoriteBook(QString bookId) override { return _real.toggleFavoriteBook(std::move(bookId)); }
    QCoro::Task<QStringList> getFavoriteBookIds() override { return _real.getFavoriteBookIds(); }
    QCoro::Task<bool> seedFavoritesCollection() override { return _real.seedFavoritesCollection(); }
    QCoro::Task<std::optional<Collection>> getFavoritesAdoptionCandidate() override {
        return _real.getFavoritesAdoptionCandidate();
    }
    QCoro::Task<> adoptFavoritesCollection(QString id) override { return _real.adoptFavoritesCollection(std::move(id)); }
    QCoro::Task<CollectionImportOutcome> importBooks(QString id, QByteArray content, QString fileName, bool owned) override {
        return _real.importBooks(std::move(id), std::move(content), std::move(fileName), owned);
    }

protected:
    CollectionsBackend& _real;
};

class ForwardingLending : public LendingBackend {
public:
    explicit ForwardingLending(LendingBackend& real) : _real(real) {}

    // The three filters are independent of one another. The contact type and the ISBN are both
    // optional strings, so the order has to be kept: the compiler would accept them crossed.
    QCoro::Task<QList<Contact>> getContacts(std::optional<QString> type, std::optional<int> libraryId, std::optional<QString> bookIsbn) override {
        return _real.getContacts(std::move(type), std::move(libraryId), std::move(bookIsbn));
    }
    QCoro::Task<Contact> getContact(QString id) override { return _real.getContact(std::move(id)); }
    QCoro::Task<Contact> createContact(Contact contact) override { return _real.createContact(std::move(contact)); }
    QCoro::Task<Contact> updateContact(Contact contact) override { return _real.updateContact(std::move(contact)); }
    QCoro::Task<> deleteContact(QString id) override { return _real.deleteContact(std::move(id)); }
    QCoro::Task<QList<Loan>> getLoans(std::optional<QString> status) override {
        return _real.getLoans(std::move(status));
    }
    QCoro::Task<QString> createLoan(NewLoan loan) override { return _real.createLoan(std::move(loan)); }
    QCoro::Task<> returnLoan(QString id) override { return _real.returnLoan(std::move(id)); }
    QCoro::Task<QList<Copy>> getBorrowedCopies() override { return _real.getBorrowedCopies(); }
    QCoro::Task<> recordSale(QString copyId, double salePrice, std::optional<QString> contactId, std::optional<QString> notes) override {
        return _real.recordSale(std::move(copyId), salePrice, std::move(contactId), std::move(notes));
    }
    QCoro::Task<SalesStatistics> getSalesStatistics() override { return _real.getSalesStatistics(); }
    QCoro::Task<QList<WishlistProvider>> getWishlistProviders() override { return _real.getWishlistProviders(); }
    QCoro::Task<QList<WishlistProvider>> getIsbnProviders(QStringList isbns) override {
        return _real.getIsbnProviders(std::move(isbns));
    }
    QCoro::Task<QList<WishlistSeeker>> getWishlistSeekers(QString isbn) override {
        return _real.getWishlistSeekers(std::move(isbn));
    }
    // Book id and ISBN are both optional strings, so the compiler would not notice them swapped;
    // either may be absent and goes on that way.
    QCoro::Task<PeerLoanOffer> offerLoanToPeer(int peerId, std::optional<QString> bookId, std::optional<QString> bookIsbn) override {
        return _real.offerLoanToPeer(peerId, std::move(bookId), std::move(bookIsbn));
    }
    // A request by address and the one by peer id below are forwarded apart; a test that scripts
    // the reply for both ways overrides both.
    QCoro::Task<PeerBorrowReply> requestBookByUrl(QString peerUrl, QString isbn, QString title) override {
        return _real.requestBookByUrl(std::move(peerUrl), std::move(isbn), std::move(title));
    }
    QCoro::Task<PeerBorrowReply> requestBook(int peerId, QString isbn, QString title) override {
        return _real.requestBook(peerId, std::move(isbn), std::move(title));
    }
    QCoro::Task<QList<BorrowedCopy>> getBorrowedCopyEntries() override { return _real.getBorrowedCopyEntries(); }
    QCoro::Task<bool> returnBorrowedCopy(QString copyId) override {
        return _real.returnBorrowedCopy(std::move(copyId));
    }
    QCoro::Task<int64_t> countReturnedLoans() override { return _real.countReturnedLoans(); }
    QCoro::Task<int64_t> deleteReturnedLoans() override { return _real.deleteReturnedLoans(); }
    // The four calls on closed requests have the same signature, so a forward crossed between
    // incoming and outgoing, or between count and delete, would compile: each must call its
    // namesake.
    QCoro::Task<int64_t> countClosedIncomingRequests() override { return _real.countClosedIncomingRequests(); }
    QCoro::Task<int64_t> countClosedOutgoingRequests() override { return _real.countClosedOutgoingRequests(); }
    QCoro::Task<int64_t> deleteClosedIncomingRequests() override { return _real.deleteClosedIncomingRequests(); }
    QCoro::Task<int64_t> deleteClosedOutgoingRequests() override { return _real.deleteClosedOutgoingRequests(); }
    QCoro::Task<LoanSettings> getLoanSettings() override { return _real.getLoanSettings(); }
    QCoro::Task<LoanSettings> updateLoanSettings(LoanSettings settings) override {
        return _real.updateLoanSettings(std::move(settings));
    }
    QCoro::Task<std::optional<int>> getBookLoanDuration(QString bookId) override {
        return _real.getBookLoanDuration(std::move(bookId));
    }
    QCoro::Task<> setBookLoanDuration(QString bookId, std::optional<int> days) override {
        return _real.setBookLoanDuration(std::move(bookId), std::move(days));
    }
    // The value comes from the real backend and not from getBookLoanDuration of this object: a
    // test that overrides that one and wants the two to agree overrides this as well.
    QCoro::Task<int> getEffectiveLoanDuration(QString bookId) override {
        return _real.getEffectiveLoanDuration(std::move(bookId));
    }
    // The callbacks are moved into the real backend, so what it reports through them does not pass
    // this class again. A test that wants to fire them itself overrides this and keeps onNudge and
    // onError. The subscription belongs to the caller through the unique_ptr; the decorator keeps
    // no hold on it.
    std::unique_ptr<RelayNudgeSubscription> subscribeRelayNudges(std::function<void()> onNudge, std::function<void(QString)> onError) override {
        return _real.subscribeRelayNudges(std::move(onNudge), std::move(onError));
    }

protected:
    LendingBackend& _real;
};

}  // namespace test_support
