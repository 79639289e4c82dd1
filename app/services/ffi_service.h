#pragma once

// The one facade through which the application calls the core in native mode. Every
// core-calling method wraps one core_api operation under one of the failure rules of
// ffi_failure_rules.h; the methods of each family of operations live in their own
// ffi_service_<family>.cpp.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_games.h"
#include "corewire/records/core_household.h"
#include "corewire/records/core_notification.h"
#include "corewire/records/core_relay_config.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <vector>

class Book;
class Contact;
class QByteArray;
class QJsonObject;
class Tag;
struct LibraryStatistics;
class Collection;
class CollectionBook;
struct CollectionDeletionPreview;
class CoverSearchResult;
class Recommendation;
struct PersonalRecommendations;
struct DiscoveryLookupInputs;
namespace corewire {
struct CoreSearchSettings;
struct CoreRecommendation;
struct CoreCoverSearchResult;
struct CoreDiscoveryLookupInputs;
struct CoreGamificationStatus;
struct CoreDuplicateScan;
struct CoreMergeReport;
struct CoreLeaderboardResponse;
struct CoreTag;
struct CoreBookNote;
struct CoreCollection;
struct CoreCollectionBook;
struct CoreBook;
struct CoreReadRecord;
struct CoreLibraryIsbnStatus;
struct CoreContact;
struct CoreLoanSettings;
struct CoreWishlistProvider;
struct CoreWishlistSeeker;
struct CoreLoan;
struct CoreBackupSummary;
struct CoreBackupManifestPreview;
struct CoreRestoreSummary;
struct CoreRollbackInfo;
struct CoreImportRow;
struct CoreImportCompletionReport;
struct CoreNoIsbnCluster;
struct CoreCompletenessStats;
struct CoreFillProgress;
struct CoreFilledBook;
struct CoreIncompleteBookDetail;
}  // namespace corewire
namespace core_api {
struct SpreadsheetBook;
struct StoredSpreadsheetBook;
}  // namespace core_api
namespace core_bridge {
class StreamSubscription;
}

// Start-up makes one and hands it to whatever calls the core (the native backends, the hub
// provider). The local server's start is the core session's (services/core_session.h).
class FfiService final {
public:
    FfiService();
    ~FfiService();

    // Whether start-up loaded the core, opened its database and handed it the hub address.
    bool initialized() const { return _initialized; }
    void markInitialized() { _initialized = true; }

    // Identity and relay (ffi_service_lifecycle.cpp).
    QCoro::Task<> updateLibraryName(QString name);
    // The {"ed25519", "x25519"} JSON text, or nothing on failure.
    // Static: a read of the library's configuration can outlive the backend that started it.
    static QCoro::Task<std::optional<QString>> getPublicKeys();
    QCoro::Task<std::optional<QString>> getLocalX25519PublicKey();
    QCoro::Task<QString> sealBlob(QString recipientPublicKey, QString plaintext);
    QCoro::Task<QString> openBlob(QString sealed);
    QCoro::Task<std::optional<corewire::CoreRelayConfig>> getRelayConfig();
    // The relay's nudges until the subscription is cancelled; no failure rule: the stream's
    // error goes to `onError` as it came.
    core_bridge::StreamSubscription subscribeRelayNudges(std::function<void()> onNudge,
                                                         std::function<void(std::exception_ptr)> onError);
    // The core's text on success; failures propagate.
    QCoro::Task<QString> resetApp();

    // Books (ffi_service_books.cpp).
    QCoro::Task<QList<Book>> getBooks(std::optional<QString> title = std::nullopt,
                                      std::optional<QString> tag = std::nullopt);
    // Starts reading the whole list now, while start-up goes on: the next getBooks() of the whole
    // list takes this read, running or done, instead of starting its own, unless the library's
    // own data changed meanwhile (then, or when the read failed, it reads again). Once taken, or
    // dropped (dropBooksReadAhead: the root's, once the first screen has asked for what it
    // shows), it is gone.
    void readBooksAhead();
    void dropBooksReadAhead();
    // The copy the core keeps of the peer at `url`, each stored book read as a peer's book is
    // (Book::fromJson; one that cannot be read is left out); empty for a peer nobody knows.
    // Failures propagate.
    QCoro::Task<QList<Book>> getCachedPeerBooks(QString url);
    // 0 when the core cannot count.
    QCoro::Task<int64_t> countBooks();
    QCoro::Task<Book> getBook(QString uuid);
    // The stored record as the core keeps it, for a change laid over it; failures propagate.
    QCoro::Task<corewire::CoreBook> getBookRecord(QString uuid);
    QCoro::Task<corewire::CoreBook> createBook(corewire::CoreBook book);
    QCoro::Task<corewire::CoreBook> updateBook(QString uuid, corewire::CoreBook book);
    QCoro::Task<> deleteBook(QString uuid);
    QCoro::Task<> reorderBooks(QStringList bookIds);
    // Nothing when the core failed.
    QCoro::Task<std::optional<corewire::CoreReadRecord>> recordReadBook(corewire::CoreBook book);
    // Empty when the core failed.
    QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> getLibraryIsbnStatus(QStringList isbns);
    // {"total_peer", "total_follower", "total", "daily"}; all zero and empty when the core failed
    // or answered no JSON object.
    QCoro::Task<QJsonObject> getLibraryViewStats();

    // Shelves, notes, collections and favourites (ffi_service_collections.cpp).
    // Empty when the core failed.
    QCoro::Task<QList<Tag>> getTags();
    QCoro::Task<Tag> createTag(QString name, std::optional<QString> parentId = std::nullopt);
    QCoro::Task<Tag> updateTag(QString uuid, QString name, std::optional<QString> parentId);
    QCoro::Task<> deleteTag(QString uuid);
    QCoro::Task<> removeSubject(QString subject);
    // The number of books whose shelves or collections changed.
    QCoro::Task<uint32_t> assignBooks(QStringList bookIds, QStringList addShelves, QStringList addCollectionIds,
                                      QStringList removeShelves, QStringList removeCollectionIds);
    // Empty when the core failed.
    QCoro::Task<std::vector<corewire::CoreBookNote>> getBookNotes(QString bookId);
    QCoro::Task<corewire::CoreBookNote> createBookNote(QString bookId, QString content, std::optional<int32_t> page);
    QCoro::Task<corewire::CoreBookNote> updateBookNote(int32_t id, QString content, std::optional<int32_t> page);
    QCoro::Task<> deleteBookNote(int32_t id);
    QCoro::Task<QList<Collection>> getCollections();
    QCoro::Task<Collection> createCollection(QString name, std::optional<QString> description);
    QCoro::Task<> renameCollection(QString id, QString name);
    QCoro::Task<> deleteCollection(QString id);
    QCoro::Task<QStringList> deleteCollectionWithBooks(QString id);
    QCoro::Task<CollectionDeletionPreview> getCollectionDeletionPreview(QString collectionId);
    QCoro::Task<QList<CollectionBook>> getCollectionBooks(QString collectionId);
    // Per collection id, the first `limit` cover values of its books; a collection without any
    // has no entry.
    QCoro::Task<QHash<QString, QStringList>> getFirstCoversOfCollections(int limit);
    QCoro::Task<> addBookToCollection(QString collectionId, QString bookId);
    QCoro::Task<> removeBookFromCollection(QString collectionId, QString bookId);
    QCoro::Task<> setBookVolumeNumber(QString collectionId, QString bookId, std::optional<int32_t> volumeNumber);
    QCoro::Task<> markCollectionAsSeries(QString collectionId, bool isSeries);
    QCoro::Task<QList<Collection>> getBookCollections(QString bookId);
    QCoro::Task<> updateBookCollections(QString bookId, QStringList collectionIds);
    QCoro::Task<bool> toggleFavoriteBook(QString bookId);
    // Empty when the core failed.
    QCoro::Task<QStringList> getFavoriteBookIds();
    // False when the core failed.
    QCoro::Task<bool> seedFavoritesCollection();
    // Nothing when there is none or the core failed.
    QCoro::Task<std::optional<Collection>> getFavoritesAdoptionCandidate();
    QCoro::Task<> adoptFavoritesCollection(QString collectionId);

    // Contacts, copies, loans, loan settings, reminders and wishlists (ffi_service_loans.cpp).
    QCoro::Task<QList<Contact>> getContacts(std::optional<int> libraryId = std::nullopt,
                                            std::optional<QString> type = std::nullopt);
    QCoro::Task<Contact> getContact(QString id);
    QCoro::Task<Contact> createContact(Contact contact);
    QCoro::Task<Contact> updateContact(Contact contact);
    QCoro::Task<> deleteContact(QString id);
    // The loans themselves have no failure rule: the lending backend types the core's refusal.
    QCoro::Task<std::vector<corewire::CoreLoan>> getAllLoans(std::optional<QString> status);
    // The new loan's id.
    QCoro::Task<QString> createLoan(QString copyId, QString contactId, int32_t libraryId, QString loanDate,
                                    QString dueDate, std::optional<QString> notes);
    QCoro::Task<QString> returnLoanByUuid(QString loanId);
    QCoro::Task<corewire::CoreLoanSettings> getLoanSettings();
    QCoro::Task<corewire::CoreLoanSettings> updateLoanSettings(int defaultLoanDurationDays, bool perBookDurationEnabled,
                                                               int reminderDaysBeforeDue);
    QCoro::Task<> setBookLoanDuration(QString bookId, std::optional<int> days);
    QCoro::Task<std::optional<int>> getBookLoanDuration(QString bookId);
    QCoro::Task<int> getEffectiveLoanDuration(QString bookId);
    // 0 when the core failed.
    QCoro::Task<int64_t> countReturnedLoans();
    QCoro::Task<int64_t> countClosedIncomingRequests();
    QCoro::Task<int64_t> countClosedOutgoingRequests();
    // How many were deleted.
    QCoro::Task<int64_t> deleteReturnedLoans();
    QCoro::Task<int64_t> deleteClosedIncomingRequests();
    QCoro::Task<int64_t> deleteClosedOutgoingRequests();
    // 0 when the core failed.
    QCoro::Task<int> checkLoanReminders(QString languageCode);
    // Empty when the core failed.
    QCoro::Task<std::vector<corewire::CoreWishlistProvider>> getWishlistProviders();
    QCoro::Task<std::vector<corewire::CoreWishlistSeeker>> getWishlistSeekers(QString isbn);
    QCoro::Task<Book> removeBookFromWishlist(QString bookId);
    // 0 when the core failed.
    QCoro::Task<int> aggregateWishlistImportNotification(QString collectionId, QStringList isbns,
                                                         QString collectionName);
    static Contact _coreContactToContact(const corewire::CoreContact& contact);
    // Field by field; `hasBook` is not carried.
    static corewire::CoreContact _contactToCoreContact(const Contact& contact);
    // A count above the largest signed value becomes that value.
    static int64_t _toSignedCount(uint64_t count);

    // Covers, metadata lookup, search settings, recommendations and discovery
    // (ffi_service_metadata.cpp).
    // The seven keys "title", "author", "publisher", "publication_year", "cover_url", "summary",
    // "page_count" in this order, each a text or nothing.
    using BookMetadataMap = QList<QPair<QString, std::optional<QString>>>;
    // Nothing when no edition was found or the core failed.
    QCoro::Task<std::optional<BookMetadataMap>> lookupBookMetadata(QString isbn, std::optional<QString> language);
    // A failed search gives no candidates and the one source "Shelvio", "unavailable".
    QCoro::Task<CoverSearchResult> searchAllCoversForBook(QString isbn);
    QCoro::Task<CoverSearchResult> searchAllCoversByTitle(QString title, std::optional<QString> author,
                                                          std::optional<bool> useGoogleBooks);
    // The number of books that received a cover; 0 when the core failed.
    QCoro::Task<int> enrichMissingCovers();
    // Empty when the core failed.
    QCoro::Task<std::vector<corewire::CoreWishlistProvider>> getIsbnProviders(QStringList isbns);
    // Failures propagate. The API keys are the user's secrets: never logged.
    QCoro::Task<corewire::CoreSearchSettings> getSearchSettings();
    QCoro::Task<> setSearchSettings(QList<QPair<QString, QString>> apiKeys,
                                    QList<QPair<QString, bool>> fallbackPreferences);
    // Empty when the core failed.
    QCoro::Task<QList<Recommendation>> getBookRecommendations(QString bookId);
    // Nothing when the core failed.
    QCoro::Task<std::optional<PersonalRecommendations>> getPersonalRecommendations();
    QCoro::Task<std::optional<DiscoveryLookupInputs>> getDiscoveryLookupInputs();
    static CoverSearchResult _toSearchResult(const corewire::CoreCoverSearchResult& result);
    static CoverSearchResult _bridgeFailure(const QString& error);
    static Recommendation _coreRecommendationToModel(const corewire::CoreRecommendation& recommendation);
    // Metadata fill (ffi_service_metadata.cpp); errors propagate. The filter's "__no_isbn"
    // scope is never sent: it goes as an absent scope. An empty language list goes absent,
    // others joined with ",".
    static constexpr const char* kNoIsbnScope = "__no_isbn";
    QCoro::Task<QString> metadataFillStart(QStringList languages, std::optional<int> limit,
                                           std::optional<QString> scopeField);
    QCoro::Task<int64_t> metadataFillProcessable(std::optional<QString> scopeField);
    QCoro::Task<int64_t> metadataFillBooksWithoutAuthor();
    QCoro::Task<int64_t> metadataFillCoversSourcesHaveNot();
    static std::optional<QString> _coreScope(const std::optional<QString>& scopeField);
    // The rest of the fill under no rule: failures propagate.
    QCoro::Task<corewire::CoreCompletenessStats> metadataFillStats();
    QCoro::Task<std::optional<corewire::CoreFillProgress>> metadataFillProgress();
    QCoro::Task<std::vector<corewire::CoreFilledBook>> metadataFillRecent(uint32_t limit);
    QCoro::Task<std::vector<corewire::CoreIncompleteBookDetail>> metadataFillIncomplete(std::optional<QString> scopeField,
                                                                                       bool withoutIsbn);
    QCoro::Task<> metadataFillCancel();
    QCoro::Task<uint32_t> metadataFillUndoRun(QString batchId);
    QCoro::Task<uint32_t> metadataFillUndoBook(QString batchId, QString bookId);
    QCoro::Task<QString> metadataFillUndoField(int64_t journalId);

    // Gamification and leaderboards (ffi_service_gamification.cpp). No failure rule: every
    // failure reaches the caller as it came.
    QCoro::Task<corewire::CoreGamificationStatus> getGamificationStatus();
    QCoro::Task<corewire::CoreLeaderboardResponse> getGamificationLeaderboard();
    QCoro::Task<QStringList> checkAchievements();
    QCoro::Task<> updateGamificationConfig(int readingGoalYearly);
    QCoro::Task<> refreshAllLeaderboards(bool metered);

    // Duplicate books (ffi_service_backup.cpp), each under the rule rethrow.
    QCoro::Task<corewire::CoreDuplicateScan> scanDuplicateBooks();
    QCoro::Task<corewire::CoreMergeReport> mergeDuplicateGroup(QString key);
    QCoro::Task<corewire::CoreMergeReport> mergeDuplicateBooks();
    QCoro::Task<int> countDuplicateSurplus();
    // Imports, backups and rollbacks (ffi_service_backup.cpp) under no rule: failures propagate.
    // A secret travels in the caller's buffer, zero-filled once the call returned or failed.
    QCoro::Task<std::vector<core_api::StoredSpreadsheetBook>> importSpreadsheetBooks(
        std::vector<core_api::SpreadsheetBook> books);
    QCoro::Task<corewire::CoreImportCompletionReport> importCompleteFromRows(std::vector<corewire::CoreImportRow> rows);
    QCoro::Task<std::optional<corewire::CoreNoIsbnCluster>> importNoIsbnCluster();
    QCoro::Task<corewire::CoreBackupSummary> writeBackup(QString archivePath, QByteArray& secret, QString unlockKind,
                                                         QString libraryUuid, bool includeIdentity, QString prefsJson,
                                                         QString coversDir);
    QCoro::Task<corewire::CoreBackupManifestPreview> readBackupManifest(QString archivePath);
    QCoro::Task<bool> verifyBackupSecret(QString archivePath, QByteArray& secret);
    QCoro::Task<corewire::CoreRestoreSummary> restoreBackup(QString archivePath, QByteArray& secret, QString mode,
                                                            bool migrateIdentity, std::optional<QString> localLibraryUuid,
                                                            QString liveDbPath, QString coversDir);
    QCoro::Task<std::vector<corewire::CoreRollbackInfo>> listAvailableRollbacks(QString liveDbPath);
    QCoro::Task<> restoreFromRollback(QString rollbackPath, QString liveDbPath);
    QCoro::Task<std::optional<QString>> latestUserDataChangeAt();

    // Hangman, memory and sliding-puzzle games (ffi_service_games.cpp). Setups, finishes and
    // hangman's difficulties rethrow; the other lists are empty on failure; a failed reset is
    // only logged. Parameters in the callers' order; the wire order is the core operation's.
    QCoro::Task<QStringList> getHangmanDifficulties();
    QCoro::Task<corewire::CoreHangmanSetup> setupHangman(QString difficulty, QStringList playedWordIds);
    QCoro::Task<corewire::CoreHangmanScore> finishHangman(QString wordId, QString difficulty, int errors,
                                                          int hintsUsed, bool won, double elapsedSeconds);
    QCoro::Task<std::vector<corewire::CoreHangmanScore>> getHangmanTopScores();
    QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> getHangmanLeaderboard();
    QCoro::Task<std::vector<corewire::CoreHangmanLeaderboardEntry>> refreshHangmanLeaderboard();
    QCoro::Task<> resetHangmanScores();
    QCoro::Task<QStringList> getMemoryDifficulties();
    QCoro::Task<std::vector<corewire::CoreMemoryCard>> setupMemoryGame(QString difficulty);
    QCoro::Task<corewire::CoreMemoryScore> finishMemoryGame(QString difficulty, int errors, int totalPairs,
                                                            double elapsedSeconds);
    QCoro::Task<std::vector<corewire::CoreMemoryScore>> getMemoryTopScores();
    QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> getMemoryLeaderboard();
    QCoro::Task<std::vector<corewire::CoreMemoryLeaderboardEntry>> refreshMemoryLeaderboard();
    QCoro::Task<> resetMemoryScores();
    QCoro::Task<QStringList> getPuzzleDifficulties();
    QCoro::Task<corewire::CorePuzzleBoard> setupPuzzle(QString difficulty);
    QCoro::Task<corewire::CorePuzzleScore> finishPuzzle(QString difficulty, int gridSize, int moves, int parMoves,
                                                        double elapsedSeconds);
    QCoro::Task<std::vector<corewire::CorePuzzleScore>> getPuzzleTopScores();
    QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> getPuzzleLeaderboard();
    QCoro::Task<std::vector<corewire::CorePuzzleLeaderboardEntry>> refreshPuzzleLeaderboard();
    QCoro::Task<> resetPuzzleScores();

    // Household readers (ffi_service_readers.cpp). Every failure is logged and raised again.
    QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders();
    // Nothing when no reader is current.
    QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader();
    QCoro::Task<> setCurrentHouseholdReader(QString id);
    QCoro::Task<> clearCurrentHouseholdReader();
    QCoro::Task<corewire::CoreReader> createHouseholdReader(QString name);
    QCoro::Task<> renameHouseholdReader(QString id, QString name);
    QCoro::Task<> deleteHouseholdReader(QString id);
    QCoro::Task<corewire::CoreReadingImportReport> importHouseholdReadings(QString catalogueJson);

    // The multi-device account (ffi_service_account.cpp): the core's JSON answers as they came,
    // its errors unchanged and unlogged (the account holder logs what it must). Passphrases and
    // pairing codes are secrets: never logged here.
    QCoro::Task<QString> accountStatus();
    QCoro::Task<QString> accountRefreshDevices();
    QCoro::Task<QString> accountSignup(QString email, QString passphrase, QString deviceName);
    QCoro::Task<QString> accountEnrollPassphrase(QString email, QString passphrase, QString deviceName);
    QCoro::Task<QString> accountGetDevicePairingQr(QString deviceName);
    QCoro::Task<QString> accountAuthorizeDevice(QString pairingCode);
    QCoro::Task<QString> accountEnrollFromSealed(QString sealedAuthorization);
    QCoro::Task<QString> accountChangePassphrase(QString newPassphrase);
    QCoro::Task<QString> accountCheckPassphrase(QString passphrase);
    QCoro::Task<QString> accountRemoveDevice(QString deviceId);
    QCoro::Task<QString> accountSyncNow();
    QCoro::Task<QString> accountLogout();
    QCoro::Task<bool> accountSyncCapable();

    // Notifications (ffi_service_notifications.cpp): the first 100, newest first; false or 0
    // on failure.
    QCoro::Task<std::vector<corewire::CoreNotification>> notificationsList(std::optional<QString> category);
    QCoro::Task<bool> notificationsMarkRead(int id);
    QCoro::Task<bool> notificationsDismiss(int id);
    QCoro::Task<int> notificationsMarkAllRead();
    QCoro::Task<int> notificationsDismissAll();
    QCoro::Task<int> notificationsUnreadCount();
    QCoro::Task<int> notificationsPrune();
    // The operation log under no rule: failures propagate.
    QCoro::Task<corewire::CoreOperationLogStats> operationLogStats();
    // The statistics views' figures over the whole library, `today` being the local day
    // "YYYY-MM-DD"; a failure is logged and raised again.
    QCoro::Task<LibraryStatistics> getLibraryStatistics(QString today, int authorLimit, int listLimit);
    QCoro::Task<QStringList> operationLogEntityTypes();
    QCoro::Task<std::vector<corewire::CoreOperationLogEntry>> operationLogList(
        std::optional<QString> entityType, std::optional<QString> operation, std::optional<QString> status,
        std::optional<QString> search, std::optional<uint64_t> page, std::optional<uint64_t> limit);

    // A listed shelf keeps the core's total; a created or updated one takes its own count as total.
    static Tag _coreTagToTag(const corewire::CoreTag& tag, bool totalFromCount);
    static Collection _coreCollectionToCollection(const corewire::CoreCollection& collection);
    // An added-at text that does not parse gives no date.
    static CollectionBook _coreCollectionBookToCollectionBook(const corewire::CoreCollectionBook& book);

    // The core's book record as the application's model.
    static Book _coreBookToBook(const corewire::CoreBook& book);
    // The subject texts of a JSON array text; nothing for an empty text, a non-array or bad JSON.
    static std::optional<QStringList> _parseSubjects(const QString& text);
    // The same from the UTF-8 text; a plain array of plain texts is read without a JSON parser.
    static std::optional<QStringList> _parseSubjectsUtf8(std::string_view text);
    // The view statistics object of the core's JSON text; throws when it is no JSON object.
    static QJsonObject _decodeViewStats(const QString& json);

private:
    Q_DISABLE_COPY_MOVE(FfiService)

    struct BooksAhead;
    static QCoro::Task<QList<Book>> _readBooks(std::optional<QString> title, std::optional<QString> tag);
    // Whether the library's change mark is still `mark`.
    static QCoro::Task<bool> _unchangedSince(std::optional<QString> mark);

    bool _initialized = false;
    // The whole list read ahead; nothing once taken or dropped (a failed read gives nothing too).
    std::unique_ptr<QCoro::Task<std::optional<BooksAhead>>> _booksAhead;
};
