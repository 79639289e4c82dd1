// Every record encoder and decoder against fixed bytes: a sample with every field set and one
// with every field at its default, for each record the core and the application exchange. The
// bytes, the text forms, the messages a truncated reply raises and the message of a malformed
// text are pinned, so a change to how the records are written cannot move a byte unnoticed.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "corewire/records/core_backup.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_collection.h"
#include "corewire/records/core_contact.h"
#include "corewire/records/core_cover_metadata.h"
#include "corewire/records/core_events.h"
#include "corewire/records/core_games.h"
#include "corewire/records/core_gamification.h"
#include "corewire/records/core_household.h"
#include "corewire/records/core_hub.h"
#include "corewire/records/core_library_isbn_status.h"
#include "corewire/records/core_loan.h"
#include "corewire/records/core_metadata_fill.h"
#include "corewire/records/core_notification.h"
#include "corewire/records/core_read_record.h"
#include "corewire/records/core_recommendation.h"
#include "corewire/records/core_relay_config.h"
#include "corewire/records/core_tag.h"
#include "corewire/records/core_wishlist.h"
#include "corewire/wire_errors.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "hex.h"

using namespace corewire;

namespace record_layouts_test {

// ---- Samples: every field set, each to a value its neighbours of the same type do not have.
// Each full sample carries one "é", so the malformed-text check has a two-byte character to break.

CoreBook fullBook() {
    // The sample is mostly made of optionals set by hand, because makeCoreBook() takes only the
    // title and two flags. The negative shelf position covers the sign, and the empty second name
    // in wishedBy must survive as a list element of length zero.
    CoreBook b = makeCoreBook("Dune é", true, false);
    b.id = "b-1";
    b.author = "Frank Herbert";
    b.isbn = "9780441013593";
    b.summary = "Desert planet.";
    b.publisher = "Ace";
    b.publicationYear = 1965;
    b.coverUrl = "covers/dune.jpg";
    b.largeCoverUrl = "covers/dune-large.jpg";
    b.readingStatus = "reading";
    b.shelfPosition = -3;
    b.userRating = 5;
    b.subjects = R"(["Sci-Fi"])";
    b.createdAt = "2024-01-02";
    b.updatedAt = "2024-02-03";
    b.finishedReadingAt = "2024-03-01";
    b.startedReadingAt = "2024-02-01";
    b.price = 9.5;
    b.digitalFormats = std::vector<std::string>{"epub", "pdf"};
    b.pageCount = 412;
    b.addedAt = "2024-01-02T03:04:05.123Z";
    b.hubCoverUploadFailedAt = "2024-04-04";
    b.isBorrowed = true;
    b.isLent = false;
    b.wanted = true;
    b.wishedBy = std::vector<std::string>{"Ann", ""};
    return b;
}

CoreBackupSummary fullBackupSummary() {
    // The ten counts run from 101 to 110, so swapping any two of them in the encoder changes the
    // bytes. The archive size is 1 << 20, or 1048576.
    return {.archivePath = "/b/é.zip", .archiveSizeBytes = 1 << 20, .identityIncluded = true,
            .exportedAt = "2024-05-06", .libraryUuid = "lib-1", .schemaVersion = 12, .formatVersion = "2",
            .booksCount = 101, .copiesCount = 102, .loansCount = 103, .contactsCount = 104, .authorsCount = 105,
            .tagsCount = 106, .collectionsCount = 107, .peersCount = 108, .salesCount = 109, .coversCount = 110,
            .manifestJson = "{}"};
}

CoreBackupManifestPreview fullManifestPreview() {
    // schemaVersion and currentSchemaVersion differ by one, so a swap is visible. The count of -1
    // shows that a negative value comes back as it was sent.
    return {.formatVersion = "2", .schemaVersion = 11, .currentSchemaVersion = 12, .exportedAt = "2024-05-06",
            .libraryUuid = "lib-é", .identityIncluded = true, .unlockKind = "passphrase", .appVersion = "1.4.0",
            .booksCount = -1, .copiesCount = 202, .loansCount = 203, .contactsCount = 204, .authorsCount = 205,
            .tagsCount = 206, .collectionsCount = 207, .peersCount = 208, .salesCount = 209, .coversCount = 210,
            .dbSha256 = "ab12"};
}

CoreRestoreSummary fullRestoreSummary() {
    return {.mode = "replace", .identityRestored = true, .sameDevice = false, .restoredLibraryUuid = "lib-2",
            .libraryUuidAction = "kept é", .prefsJson = "{\"a\":1}", .rollbackPath = "/r/1", .booksAfter = 31,
            .copiesAfter = 32, .contactsAfter = 33, .coversRestored = 34};
}

CoreRollbackInfo fullRollbackInfo() {
    // The largest int64_t, 2^63 - 1, would be damaged by any step that passed the size through a
    // narrower integer or a double.
    return {.path = "/r/é", .createdAt = "2024-05-07", .ageSeconds = 3600, .sizeBytes = std::numeric_limits<int64_t>::max()};
}

CoreImportRow fullImportRow() {
    return {.title = "Emma é", .author = "Austen", .isbn = "978", .publisher = "Penguin", .publicationYear = 1815};
}

CoreImportCompletionReport fullImportCompletionReport() {
    // The second skipped row has an empty title and no author. An empty string and an absent one
    // are different values, and both must come back as they were.
    return {.batchId = "batch-é", .rowsRead = 41, .completed = 42, .fieldsWritten = 43, .noMatch = 44,
            .ambiguous = 45,
            .skipped = {{.title = "Persuasion", .author = "Austen", .reason = "no isbn"},
                        {.title = "", .author = std::nullopt, .reason = "empty"}}};
}

// The caller picks the id so that books within a scan can be told apart; the other fields are the
// same in each copy.
CoreDuplicateBook fullDuplicateBook(const char* id) {
    return {.id = id, .title = "Dune é", .isbn = "978", .author = "Herbert", .dateText = "2024", .coverUrl = "c.jpg"};
}

CoreDuplicateScan fullDuplicateScan() {
    // The groups cover a kept book with two others, with none and with one, so lists inside lists
    // are tested at several lengths. certainBookCount is 3, matching the one certain group: its
    // kept book and two others.
    CoreDuplicateScan s;
    s.certainGroups = {{.key = "isbn:978", .certain = true, .kept = fullDuplicateBook("d-1"),
                        .others = {fullDuplicateBook("d-2"), CoreDuplicateBook{}}}};
    s.probableGroups = {{.key = "title:dune", .certain = false, .kept = CoreDuplicateBook{}, .others = {}},
                        {.key = "title:emma", .certain = false, .kept = fullDuplicateBook("d-3"),
                         .others = {fullDuplicateBook("d-4")}}};
    s.certainBookCount = 3;
    return s;
}

CoreCollection fullCollection() {
    return {.id = "col-1", .name = "Dune é", .description = "Arrakis", .source = "manual", .totalBooks = 6,
            .ownedBooks = 4, .createdAt = "2024-01-01", .updatedAt = "2024-01-02"};
}

CoreCollectionBook fullCollectionBook() {
    // extraTexts holds a list inside an optional, so a presence flag has to go before the list's
    // own count.
    return {.bookId = "b-1", .title = "Dune é", .isbn = "978", .author = "Herbert", .coverUrl = "c.jpg",
            .publisher = "Ace", .publicationYear = 1965, .addedAt = "2024-01-03", .owned = true,
            .extraTexts = std::vector<std::string>{"x", "y"}, .readingStatus = "read", .volumeNumber = 1};
}

CoreContact fullContact() {
    // 48.5 and -2.25 are exact in binary, so their bytes and printed text don't depend on
    // rounding. The longitude is negative to cover the sign bit.
    return {.id = "c-1", .contactType = "borrower", .name = "Durand é", .firstName = "Alice", .email = "a@x.org",
            .phone = "+33 1", .address = "1 rue X, Paris", .streetAddress = "1 rue X", .postalCode = "75001",
            .city = "Paris", .country = "FR", .latitude = 48.5, .longitude = -2.25, .notes = "n", .userId = 7,
            .libraryOwnerId = 3, .isActive = false};
}

CoreBookMetadata fullBookMetadata() {
    // 4000000000 is above 2147483647, the largest int32_t. Read as a signed 32-bit number it would
    // turn into -294967296, in the text form too.
    return {.title = "Dune é", .author = "Herbert", .publisher = "Ace", .publicationYear = "1965",
            .coverUrl = "c.jpg", .summary = "Desert.", .pageCount = 4000000000u};
}

CoreCoverSearchResult fullCoverSearchResult() {
    return {.candidates = {{"http://a/1.jpg", "openlibrary", "fr"}, {"http://b/é.jpg", "inventaire", std::nullopt}},
            .sources = {{"openlibrary", "found", std::nullopt}, {"bnf", "unavailable", "HTTP 503"}}};
}

CoreSearchSettings fullSearchSettings() {
    // Each map gets two entries so that the order of entries is part of the pinned bytes. The
    // second API key is empty, which must stay an entry and not vanish.
    CoreSearchSettings s;
    s.fallbackPreferences.set("bnf", true);
    s.fallbackPreferences.set("google", false);
    s.apiKeys.set("google", "key-é");
    s.apiKeys.set("isbndb", "");
    return s;
}

CoreHangmanSetup fullHangmanSetup() {
    return {.wordId = "b1:title", .answer = "Père",
            .chars = {{"P", "p", false, true}, {"è", "e", true, true}, {" ", " ", true, false}}, .hint = "Balzac",
            .coverUrl = "c.jpg", .maxErrors = 8, .maxHints = 255, .extraText = "b1"};
}

CoreHangmanScore fullHangmanScore() {
    return {.id = 3, .difficulty = "easy é", .elapsedSeconds = 1.5, .errors = 2, .hintsUsed = 1, .won = true,
            .score = 800.25, .playedAt = "2024-01-01", .newAchievements = {"first_win", "streak"}};
}

CoreMemoryScore fullMemoryScore() {
    return {.id = -9, .difficulty = "master é", .extraNumber = 15, .elapsedSeconds = 9.75, .errors = 4,
            .score = 10, .playedAt = "2024-01-02", .newAchievements = {"memory"}};
}

CorePuzzleBoard fullPuzzleBoard() {
    // The board is consistent: nine tiles fill the 3 by 3 grid, and the 0 that stands for the gap
    // sits at index 7, the value of emptyIndex.
    return {.extraText = "b é", .title = "Dune", .coverUrl = "d.jpg", .gridSize = 3,
            .tiles = {1, 2, 3, 4, 5, 6, 7, 0, 8}, .emptyIndex = 7, .parMoves = 30};
}

CorePuzzleScore fullPuzzleScore() {
    return {.id = 1, .difficulty = "hard é", .extraNumber = 5, .elapsedSeconds = 2.5, .moves = 40, .parMoves = 30,
            .score = 5.5, .playedAt = "2024-01-03", .newAchievements = {"puzzle", ""}};
}

CoreGameLeaderboardLine fullLeaderboardLine() {
    return {.extraNumber = 1, .libraryName = "Home é", .score = 99.5, .difficulty = "easy", .extraText = "x",
            .isSelf = true};
}

CoreTrackProgress track(int32_t level) {
    // Every number derives from the level: track(2) has progress 0.5, current 102 and next
    // threshold 202. Multiples of 0.25 are exact in a float, so the bytes are stable.
    return {.level = level, .progress = 0.25f * static_cast<float>(level), .current = 100 + level, .nextThreshold = 200 + level};
}

CoreGamificationStatus fullGamificationStatus() {
    // The four tracks use levels 1 to 4, so an encoder that swapped two of them would write
    // different bytes although they share one type.
    return {.collector = track(1), .reader = track(2), .lender = track(3), .cataloguer = track(4),
            .streak = {.current = 5, .longest = 9}, .recentAchievements = {"a", "b é"},
            .config = {.achievementsStyle = "badges", .readingGoalYearly = 24, .readingGoalProgress = 7,
                       .totalBooksRead = 140},
            .level = "gold", .loansCount = 12, .editsCount = 13, .nextLevelProgress = 0.5f, .badgeUrl = "b.png"};
}

CoreLeaderboardEntry fullLeaderboardEntry() {
    return {.libraryName = "Home é", .level = 3, .current = 45, .isSelf = true, .peerId = 8};
}

CoreLeaderboardResponse fullLeaderboardResponse() {
    // The four lists hold two, zero, one and one entries. The empty reader list must still send
    // its count, or the lender list would be read in its place.
    return {.collector = {fullLeaderboardEntry(), CoreLeaderboardEntry{}}, .reader = {}, .lender = {fullLeaderboardEntry()},
            .cataloguer = {CoreLeaderboardEntry{}}, .lastRefreshed = "2024-06-01"};
}

CoreRegisterParams fullRegisterParams() {
    return {.nodeId = "node-1", .displayName = "Home é", .bookCount = 321, .isListed = true, .requiresApproval = false,
            .acceptFrom = "everyone", .description = "Books", .locationCountry = "FR", .locationCityId = 2988507,
            .allowBorrowing = true, .x25519PublicKey = "pk", .website = "https://h", .deviceModel = "laptop",
            .deviceFingerprint = "fp", .appVersion = "1.4.0", .relayUrl = "https://relay", .relayMailboxId = "mb",
            .relayWriteToken = "secret", .avatarConfig = "{}"};
}

CoreHubProfile fullHubProfile() {
    // The two flags have opposite values here, and opposite ones to fullRegisterParams(), so
    // exchanging them changes the bytes.
    return {.nodeId = "node-2", .displayName = "Away é", .description = "Desc", .bookCount = 12,
            .locationCountry = "BE", .locationCityId = -1, .requiresApproval = true, .allowBorrowing = false,
            .lastSeenAt = "2024-06-02", .x25519PublicKey = "pk2", .website = "w", .deviceModel = "phone",
            .deviceFingerprint = "fp2", .appVersion = "1.3", .avatarConfig = "{\"c\":1}"};
}

CoreHubFollow fullHubFollow() {
    return {.id = 77, .followerNodeId = "n-a", .followedNodeId = "n-b", .status = "pending é",
            .createdAt = "2024-06-03", .resolvedAt = "2024-06-04", .followerDisplayName = "Ann",
            .encryptedContact = "enc", .followerX25519PublicKey = "pk3"};
}

CoreHubBorrowRequest fullHubBorrowRequest() {
    return {.id = 78, .requesterNodeId = "n-c", .lenderNodeId = "n-d", .isbn = "978", .bookTitle = "Dune é",
            .status = "accepted", .createdAt = "2024-06-05", .resolvedAt = "2024-06-06",
            .requesterDisplayName = "Bo", .lenderDisplayName = "Cy"};
}

CoreCatalogEntry fullCatalogEntry() {
    return {.isbn = "978", .title = "Dune é", .author = "Herbert", .coverUrl = "c.jpg", .addedAt = "2024-06-07"};
}

CoreHubCatalogResult fullHubCatalogResult() {
    // The entries are held through a shared pointer to a const list, and each call allocates a new
    // one. The second entry is a default one, so the list mixes filled and empty records.
    return {.entries = std::make_shared<const std::vector<CoreCatalogEntry>>(
                std::vector<CoreCatalogEntry>{fullCatalogEntry(), CoreCatalogEntry{}}),
            .source = "hub é", .error = "partial"};
}

CoreLoan fullLoan() {
    return {.id = "l-1", .copyId = "cp-1", .contactId = "c-1", .libraryId = 4, .loanDate = "2024-01-02",
            .dueDate = "2024-01-23", .returnDate = "2024-01-20", .status = "returned", .notes = "careful é",
            .contactName = "Alice", .bookTitle = "Dune", .bookId = "b-1", .coverUrl = "c.jpg", .isbn = "978"};
}

CoreFillProgress fullFillProgress() {
    // The five counters run from 51 to 55 so that each has its own byte value. They are not meant
    // to add up.
    return {.batchId = "fill-1", .status = "running é", .total = 51, .done = 52, .filled = 53, .skipped = 54,
            .errored = 55, .currentTitle = "Dune", .missingField = "cover"};
}

CoreFilledBook fullFilledBook() {
    // Both fields share a batch id and differ in journal id, name and value. The second value is
    // empty but still present.
    return {.bookId = "b-1", .title = "Dune é", .coverUrl = "c.jpg",
            .fields = {{.journalId = 61, .batchId = "fill-1", .field = "publisher", .value = "Ace"},
                       {.journalId = 62, .batchId = "fill-1", .field = "year", .value = ""}}};
}

CoreIncompleteBookDetail fullIncompleteBookDetail() {
    return {.id = "b-2", .title = "Emma é", .isbn = "979", .coverUrl = "e.jpg", .missing = {"summary", "cover"}};
}

CoreCompletenessStats fullCompletenessStats() {
    // The second gap has a missing count of 0, which must be kept as an entry and not dropped as
    // if it held nothing.
    return {.ownedTotal = 71, .complete = 72, .incomplete = 73, .noIsbn = 74, .emptyFields = 75,
            .gaps = {{.field = "cover é", .missing = 76}, {.field = "summary", .missing = 0}}};
}

CoreNotification fullNotification() {
    return {.id = 81, .eventType = "loan_due", .category = "loans", .title = "Due é", .body = "Tomorrow",
            .sourceKind = "loan", .sourceRef = "l-1", .readAt = "2024-06-08", .createdAt = "2024-06-07"};
}

CoreOperationLogEntry fullOperationLogEntry() {
    return {.id = 82, .entityType = "book", .entityId = "b-1", .operation = "update é", .payload = "{}",
            .status = "failed", .errorMessage = "timeout", .pinned = true, .createdAt = "2024-06-09"};
}

CoreRecommendation fullRecommendation() {
    // The whole book sample is embedded, so any change to the book's layout also moves the pinned
    // bytes of this record and of the lists and responses that contain it.
    return {.book = fullBook(), .score = 0.75,
            .reasons = {{"same_author", "Herbert"}, {"same_subject", "Sci-Fi é"}}};
}

CoreRecommendationResponse fullRecommendationResponse() {
    return {.recommendations = {fullRecommendation(), CoreRecommendation{}}, .topSubjects = {"Sci-Fi", "Drama"},
            .topAuthors = {"Herbert é"}, .basisBookCount = 91};
}

CoreDiscoveryLookupInputs fullDiscoveryLookupInputs() {
    // The sample mixes filled lists with an empty one (readIsbns) and a default series. Several
    // neighbours have the same type, so a missing count would shift the lists after it without any
    // type error.
    return {.seriesLookups = {{.key = "s-1", .name = "Dune é", .isbns = {"978", "979"}, .memberIsbns = {"978"},
                               .memberTitleAuthorKeys = {"dune|herbert"}},
                              CoreDiscoverySeriesLookup{}},
            .authorLookups = {{.name = "Austen", .anchorIsbns = {"111", "222"}}},
            .ownedIsbns = {"978"}, .ownedTitleAuthorKeys = {"dune|herbert"}, .readIsbns = {},
            .readTitleAuthorKeys = {"emma|austen", "x"}};
}

CoreWishlistSeeker fullWishlistSeeker() {
    return {.isbn = "978", .peerId = 93, .secondaryKey = "k2", .name = "Peer é", .primaryKey = "k1",
            .mutualTitles = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Dune", "Emma"})};
}

// The default element comes second on purpose: it decodes correctly only when the decoder has read
// exactly the bytes of the full element before it.
template <class T>
std::vector<T> twoOf(T first) {
    return {std::move(first), T{}};
}

// ---- The table.

struct LayoutCase {
    std::string name;
    std::function<std::vector<uint8_t>()> encode;
    // Decodes what `encode` wrote and encodes it again; the reader's position tells how much it read.
    std::function<std::vector<uint8_t>(WireReader&)> decodeAndEncodeAgain;
    std::function<std::string()> text;  // unset for records without a text form
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of LayoutCase. Without it a failure would show the raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

// T is deduced from the sample and the two codec pointers, which must agree. type_identity_t keeps
// `text` out of the deduction; otherwise a plain function or lambda passed there would not match
// std::function and the call would not compile.
template <class T>
LayoutCase layout(std::string name, T sample, void (*enc)(const T&, WireWriter&), T (*dec)(WireReader&),
                  std::type_identity_t<std::function<std::string(const T&)>> text = {}) {
    LayoutCase c;
    c.name = std::move(name);
    // The sample is captured by value, because the case runs long after the arguments of layout()
    // are gone.
    c.encode = [sample, enc] {
        WireWriter w;
        enc(sample, w);
        return w.bytes();
    };
    // The round trip is judged on bytes and not with ==, so a record needs no comparison operator.
    // It also suits records such as CoreWishlistSeeker, where two decoded values are unequal
    // although their fields read the same.
    c.decodeAndEncodeAgain = [enc, dec](WireReader& r) {
        const T back = dec(r);
        WireWriter w;
        enc(back, w);
        return w.bytes();
    };
    // An empty std::function leaves the case without a text form, and the test then expects "" in
    // the pinned entry.
    if (text) c.text = [sample, text] { return text(sample); };
    return c;
}

// A full and a default sample of one record.
template <class T>
void both(std::vector<LayoutCase>& out, const std::string& name, T full, void (*enc)(const T&, WireWriter&),
          T (*dec)(WireReader&), std::type_identity_t<std::function<std::string(const T&)>> text = {}) {
    out.push_back(layout(name + "_Full", std::move(full), enc, dec, text));
    // T{} is the record with its member defaults, an empty list for a vector and an absent value
    // for an optional, so "_Default" pins a different edge for each kind of type.
    out.push_back(layout(name + "_Default", T{}, enc, dec, text));
}

// Passed as textOf<CoreBook>, this gives an overloaded free function a single address that
// layout() can store. memberText does the same for records whose text form is a method.
template <class T>
std::string textOf(const T& v) {
    return toString(v);
}
template <class T>
std::string memberText(const T& v) {
    return v.text();
}

// both() can't be used here: the encoder takes the shared base line while each decoder returns its
// own entry type, so T would be deduced two ways. Entry must derive from CoreGameLeaderboardLine.
template <class Entry>
void leaderboard(std::vector<LayoutCase>& out, const std::string& name, Entry (*dec)(WireReader&)) {
    Entry e;
    // Assigning through a base reference fills the inherited fields and leaves the rest of the
    // entry as it was.
    static_cast<CoreGameLeaderboardLine&>(e) = fullLeaderboardLine();
    for (const auto& named : std::vector<std::pair<const char*, Entry>>{{"_Full", e}, {"_Default", Entry{}}}) {
        // The loop variable refers to a vector that ends with the loop, so the closure takes its
        // own copy of the entry.
        const Entry sample = named.second;
        LayoutCase c;
        c.name = name + named.first;
        c.encode = [sample] {
            WireWriter w;
            sse_encode_core_game_leaderboard_line(sample, w);
            return w.bytes();
        };
        c.decodeAndEncodeAgain = [dec](WireReader& r) {
            const Entry back = dec(r);
            WireWriter w;
            sse_encode_core_game_leaderboard_line(back, w);
            return w.bytes();
        };
        out.push_back(c);
    }
}

// To add a record, write a sample and a both() line here, then pin its "_Full" and "_Default"
// forms. An unpinned case fails and prints the entry it expects. The order of the cases doesn't
// matter, since pinned forms are looked up by name.
std::vector<LayoutCase> allCases() {
    std::vector<LayoutCase> v;
    both(v, "CoreBook", fullBook(), sse_encode_core_book, sse_decode_core_book, textOf<CoreBook>);
    both(v, "CoreBookList", twoOf(fullBook()), sse_encode_list_core_book, sse_decode_list_core_book);
    both(v, "CoreBackupSummary", fullBackupSummary(), sse_encode_core_backup_summary, sse_decode_core_backup_summary,
         textOf<CoreBackupSummary>);
    both(v, "CoreBackupManifestPreview", fullManifestPreview(), sse_encode_core_backup_manifest_preview,
         sse_decode_core_backup_manifest_preview, textOf<CoreBackupManifestPreview>);
    both(v, "CoreRestoreSummary", fullRestoreSummary(), sse_encode_core_restore_summary,
         sse_decode_core_restore_summary, textOf<CoreRestoreSummary>);
    both(v, "CoreRollbackInfoList", twoOf(fullRollbackInfo()), sse_encode_list_core_rollback_info,
         sse_decode_list_core_rollback_info);
    // The codecs used here work on lists, so the lambdas wrap one record in a list of one and take
    // it out again with at(0). The unary plus turns each lambda into a function pointer, which
    // layout() needs to deduce T. The case exists to pin the text form, which the list case above
    // has none of.
    v.push_back(layout("CoreRollbackInfo_Text", fullRollbackInfo(), +[](const CoreRollbackInfo& i, WireWriter& w) {
        sse_encode_list_core_rollback_info({i}, w);
    }, +[](WireReader& r) { return sse_decode_list_core_rollback_info(r).at(0); }, textOf<CoreRollbackInfo>));
    both(v, "CoreImportRowList", twoOf(fullImportRow()), sse_encode_list_core_import_row,
         sse_decode_list_core_import_row);
    // The same wrapping as for CoreRollbackInfo: encoding the decoded row again writes a list of
    // one, so the round trip still compares whole replies.
    v.push_back(layout("CoreImportRow_Text", fullImportRow(), +[](const CoreImportRow& i, WireWriter& w) {
        sse_encode_list_core_import_row({i}, w);
    }, +[](WireReader& r) { return sse_decode_list_core_import_row(r).at(0); }, textOf<CoreImportRow>));
    both(v, "CoreImportCompletionReport", fullImportCompletionReport(), sse_encode_core_import_completion_report,
         sse_decode_core_import_completion_report, textOf<CoreImportCompletionReport>);
    // An optional has no text form of its own here, so the lambda prints the cluster when there is
    // one and "none" for the default, absent sample.
    both(v, "CoreNoIsbnClusterOpt", std::optional<CoreNoIsbnCluster>(CoreNoIsbnCluster{"2024-07-01 é", 17}),
         sse_encode_opt_core_no_isbn_cluster, sse_decode_opt_core_no_isbn_cluster,
         {[](const std::optional<CoreNoIsbnCluster>& c) { return c ? toString(*c) : std::string("none"); }});
    // This is the third state of the optional: present with default fields. It must not encode
    // like the absent value pinned by "_Default".
    v.push_back(layout("CoreNoIsbnClusterOpt_Zero", std::optional<CoreNoIsbnCluster>(CoreNoIsbnCluster{}),
                       sse_encode_opt_core_no_isbn_cluster, sse_decode_opt_core_no_isbn_cluster));
    both(v, "CoreDuplicateScan", fullDuplicateScan(), sse_encode_core_duplicate_scan, sse_decode_core_duplicate_scan);
    // The last argument is above the int32_t range, so it shows that the value is carried as
    // unsigned.
    both(v, "CoreMergeReport", CoreMergeReport{1, 2, 3, 4000000000u}, sse_encode_core_merge_report,
         sse_decode_core_merge_report);

    both(v, "CoreCollection", fullCollection(), sse_encode_core_collection, sse_decode_core_collection);
    both(v, "CoreCollectionList", twoOf(fullCollection()), sse_encode_list_core_collection,
         sse_decode_list_core_collection);
    both(v, "CoreCollectionBook", fullCollectionBook(), sse_encode_core_collection_book,
         sse_decode_core_collection_book);
    both(v, "CoreCollectionBookList", twoOf(fullCollectionBook()), sse_encode_list_core_collection_book,
         sse_decode_list_core_collection_book);
    both(v, "CoreCollectionDeletionPreview", CoreCollectionDeletionPreview{5, 3, -2},
         sse_encode_core_collection_deletion_preview, sse_decode_core_collection_deletion_preview);

    both(v, "CoreContact", fullContact(), sse_encode_core_contact, sse_decode_core_contact, textOf<CoreContact>);
    both(v, "CoreContactList", twoOf(fullContact()), sse_encode_list_core_contact, sse_decode_list_core_contact);

    both(v, "CoreBookMetadata", fullBookMetadata(), sse_encode_core_book_metadata, sse_decode_core_book_metadata,
         textOf<CoreBookMetadata>);
    // The optional form is pinned beside the plain one, so a change to its presence flag shows up
    // separately from a change to the metadata itself.
    both(v, "CoreBookMetadataOpt", std::optional<CoreBookMetadata>(fullBookMetadata()),
         sse_encode_opt_core_book_metadata, sse_decode_opt_core_book_metadata);
    both(v, "CoreCoverCandidate", CoreCoverCandidate{"http://é", "openlibrary", "fr"}, sse_encode_core_cover_candidate,
         sse_decode_core_cover_candidate, textOf<CoreCoverCandidate>);
    both(v, "CoreCoverSourceStatus", CoreCoverSourceStatus{"bnf", "unavailable é", "HTTP 503"},
         sse_encode_core_cover_source_status, sse_decode_core_cover_source_status, textOf<CoreCoverSourceStatus>);
    both(v, "CoreCoverSearchResult", fullCoverSearchResult(), sse_encode_core_cover_search_result,
         sse_decode_core_cover_search_result, textOf<CoreCoverSearchResult>);
    both(v, "CoreSearchSettings", fullSearchSettings(), sse_encode_core_search_settings,
         sse_decode_core_search_settings);
    // The map codecs are also pinned alone. When a search-settings case fails, these two show
    // whether the maps or the record around them moved.
    both(v, "BoolMap", fullSearchSettings().fallbackPreferences, sse_encode_bool_map, sse_decode_bool_map);
    both(v, "StringMap", fullSearchSettings().apiKeys, sse_encode_string_map, sse_decode_string_map);

    both(v, "CoreNudgeEvent", CoreNudgeEvent{"mb-é", "relay"}, sse_encode_core_nudge_event,
         sse_decode_core_nudge_event, textOf<CoreNudgeEvent>);
    both(v, "CoreCatalogChangedEvent", CoreCatalogChangedEvent{"lib-é", -4, true}, sse_encode_core_catalog_changed_event,
         sse_decode_core_catalog_changed_event, textOf<CoreCatalogChangedEvent>);
    both(v, "CoreProfileChangedEvent", CoreProfileChangedEvent{5, {"name", "avatar é"}},
         sse_encode_core_profile_changed_event, sse_decode_core_profile_changed_event,
         textOf<CoreProfileChangedEvent>);
    both(v, "CoreLeaderboardChangedEvent", CoreLeaderboardChangedEvent{6}, sse_encode_core_leaderboard_changed_event,
         sse_decode_core_leaderboard_changed_event, textOf<CoreLeaderboardChangedEvent>);

    both(v, "CoreHangmanChar", CoreHangmanChar{"è", "e", true, true}, sse_encode_core_hangman_char,
         sse_decode_core_hangman_char);
    both(v, "CoreHangmanSetup", fullHangmanSetup(), sse_encode_core_hangman_setup, sse_decode_core_hangman_setup);
    both(v, "CoreHangmanScore", fullHangmanScore(), sse_encode_core_hangman_score, sse_decode_core_hangman_score);
    both(v, "CoreMemoryCard", CoreMemoryCard{"p-1", "Dune é", "c.jpg"}, sse_encode_core_memory_card,
         sse_decode_core_memory_card);
    both(v, "CoreMemoryScore", fullMemoryScore(), sse_encode_core_memory_score, sse_decode_core_memory_score);
    both(v, "CorePuzzleBoard", fullPuzzleBoard(), sse_encode_core_puzzle_board, sse_decode_core_puzzle_board);
    both(v, "CorePuzzleScore", fullPuzzleScore(), sse_encode_core_puzzle_score, sse_decode_core_puzzle_score);
    // The three games share one line encoder, so these pinned bytes differ only if a decoder loses
    // or changes a field on the way back.
    leaderboard(v, "CoreHangmanLeaderboardEntry", sse_decode_core_hangman_leaderboard_entry);
    leaderboard(v, "CoreMemoryLeaderboardEntry", sse_decode_core_memory_leaderboard_entry);
    leaderboard(v, "CorePuzzleLeaderboardEntry", sse_decode_core_puzzle_leaderboard_entry);

    // Level 7 gives a progress of 1.75, with 107 and 207 as the current and next values.
    both(v, "CoreTrackProgress", track(7), sse_encode_core_track_progress, sse_decode_core_track_progress);
    both(v, "CoreStreakInfo", CoreStreakInfo{3, -8}, sse_encode_core_streak_info, sse_decode_core_streak_info);
    both(v, "CoreGamificationConfig", fullGamificationStatus().config, sse_encode_core_gamification_config,
         sse_decode_core_gamification_config);
    both(v, "CoreGamificationStatus", fullGamificationStatus(), sse_encode_core_gamification_status,
         sse_decode_core_gamification_status);
    both(v, "CoreLeaderboardEntry", fullLeaderboardEntry(), sse_encode_core_leaderboard_entry,
         sse_decode_core_leaderboard_entry);
    both(v, "CoreLeaderboardResponse", fullLeaderboardResponse(), sse_encode_core_leaderboard_response,
         sse_decode_core_leaderboard_response);

    both(v, "CoreReader", CoreReader{"r-1", "Ann é"}, sse_encode_core_reader, sse_decode_core_reader);
    both(v, "CoreReadingImportReport", CoreReadingImportReport{3, 1, 2, {"Emma é", "Dune"}, 4000000000u},
         sse_encode_core_reading_import_report, sse_decode_core_reading_import_report);

    both(v, "CoreDirectoryConfig", CoreDirectoryConfig{"node-é", true, false, "followers", true},
         sse_encode_core_directory_config, sse_decode_core_directory_config, memberText<CoreDirectoryConfig>);
    both(v, "CoreDirectoryConfigOpt", std::optional<CoreDirectoryConfig>(CoreDirectoryConfig{"n", false, true, "a", false}),
         sse_encode_opt_core_directory_config, sse_decode_opt_core_directory_config);
    both(v, "CoreRegisterParams", fullRegisterParams(), sse_encode_core_register_params,
         sse_decode_core_register_params, memberText<CoreRegisterParams>);
    both(v, "CoreHubProfile", fullHubProfile(), sse_encode_core_hub_profile, sse_decode_core_hub_profile,
         memberText<CoreHubProfile>);
    both(v, "CoreHubProfileList", twoOf(fullHubProfile()), sse_encode_list_core_hub_profile,
         sse_decode_list_core_hub_profile);
    both(v, "CoreHubFollow", fullHubFollow(), sse_encode_core_hub_follow, sse_decode_core_hub_follow,
         memberText<CoreHubFollow>);
    both(v, "CoreHubFollowList", twoOf(fullHubFollow()), sse_encode_list_core_hub_follow,
         sse_decode_list_core_hub_follow);
    both(v, "CoreHubBorrowRequest", fullHubBorrowRequest(), sse_encode_core_hub_borrow_request,
         sse_decode_core_hub_borrow_request, memberText<CoreHubBorrowRequest>);
    both(v, "CoreHubBorrowRequestList", twoOf(fullHubBorrowRequest()), sse_encode_list_core_hub_borrow_request,
         sse_decode_list_core_hub_borrow_request);
    both(v, "CoreCatalogEntry", fullCatalogEntry(), sse_encode_core_catalog_entry, sse_decode_core_catalog_entry,
         memberText<CoreCatalogEntry>);
    both(v, "CoreCatalogEntryList", twoOf(fullCatalogEntry()), sse_encode_list_core_catalog_entry,
         sse_decode_list_core_catalog_entry);
    both(v, "CoreHubCatalogResult", fullHubCatalogResult(), sse_encode_core_hub_catalog_result,
         sse_decode_core_hub_catalog_result);

    both(v, "CoreLibraryIsbnStatus", CoreLibraryIsbnStatus{"978-é", true, "read"}, sse_encode_core_library_isbn_status,
         sse_decode_core_library_isbn_status, textOf<CoreLibraryIsbnStatus>);
    both(v, "CoreLibraryIsbnStatusList", twoOf(CoreLibraryIsbnStatus{"978", false, "wish é"}),
         sse_encode_list_core_library_isbn_status, sse_decode_list_core_library_isbn_status);

    both(v, "CoreLoan", fullLoan(), sse_encode_core_loan, sse_decode_core_loan, textOf<CoreLoan>);
    both(v, "CoreLoanList", twoOf(fullLoan()), sse_encode_list_core_loan, sse_decode_list_core_loan);
    // The two numbers differ in sign: -3 travels as FD FF FF FF, the two's complement form in
    // little-endian order.
    both(v, "CoreLoanSettings", CoreLoanSettings{21, true, -3}, sse_encode_core_loan_settings,
         sse_decode_core_loan_settings, textOf<CoreLoanSettings>);

    both(v, "CoreFillProgress", fullFillProgress(), sse_encode_core_fill_progress, sse_decode_core_fill_progress,
         textOf<CoreFillProgress>);
    both(v, "CoreFillProgressOpt", std::optional<CoreFillProgress>(fullFillProgress()), sse_encode_opt_core_fill_progress,
         sse_decode_opt_core_fill_progress);
    // The field is taken from the filled book's sample, so both cases pin the same journal entry,
    // once alone and once inside its book.
    both(v, "CoreFilledField", fullFilledBook().fields.at(0), sse_encode_core_filled_field,
         sse_decode_core_filled_field, textOf<CoreFilledField>);
    both(v, "CoreFilledBook", fullFilledBook(), sse_encode_core_filled_book, sse_decode_core_filled_book,
         textOf<CoreFilledBook>);
    both(v, "CoreFilledBookList", twoOf(fullFilledBook()), sse_encode_list_core_filled_book,
         sse_decode_list_core_filled_book);
    both(v, "CoreIncompleteBookDetail", fullIncompleteBookDetail(), sse_encode_core_incomplete_book_detail,
         sse_decode_core_incomplete_book_detail, textOf<CoreIncompleteBookDetail>);
    both(v, "CoreIncompleteBookDetailList", twoOf(fullIncompleteBookDetail()),
         sse_encode_list_core_incomplete_book_detail, sse_decode_list_core_incomplete_book_detail);
    both(v, "CoreFieldGap", CoreFieldGap{"cover é", 9}, sse_encode_core_field_gap, sse_decode_core_field_gap,
         textOf<CoreFieldGap>);
    both(v, "CoreCompletenessStats", fullCompletenessStats(), sse_encode_core_completeness_stats,
         sse_decode_core_completeness_stats, textOf<CoreCompletenessStats>);

    both(v, "CoreNotification", fullNotification(), sse_encode_core_notification, sse_decode_core_notification);
    both(v, "CoreNotificationList", twoOf(fullNotification()), sse_encode_list_core_notification,
         sse_decode_list_core_notification);
    both(v, "CoreOperationLogEntry", fullOperationLogEntry(), sse_encode_core_operation_log_entry,
         sse_decode_core_operation_log_entry, memberText<CoreOperationLogEntry>);
    both(v, "CoreOperationLogEntryList", twoOf(fullOperationLogEntry()), sse_encode_list_core_operation_log_entry,
         sse_decode_list_core_operation_log_entry);
    // The largest uint64_t is 18446744073709551615. A signed 64-bit value would print as -1, so
    // the text form checks the sign handling as well as the bytes.
    both(v, "CoreOperationLogStats", CoreOperationLogStats{1, 2, 3, std::numeric_limits<uint64_t>::max()},
         sse_encode_core_operation_log_stats, sse_decode_core_operation_log_stats, memberText<CoreOperationLogStats>);

    // The flags after the embedded book are true and then false, so both their order and the point
    // where the book ends are pinned.
    both(v, "CoreReadRecord", CoreReadRecord{fullBook(), true, false}, sse_encode_core_read_record,
         sse_decode_core_read_record, textOf<CoreReadRecord>);

    both(v, "CoreRecommendation", fullRecommendation(), sse_encode_core_recommendation,
         sse_decode_core_recommendation);
    both(v, "CoreRecommendationList", twoOf(fullRecommendation()), sse_encode_list_core_recommendation,
         sse_decode_list_core_recommendation);
    both(v, "CoreRecommendationResponse", fullRecommendationResponse(), sse_encode_core_recommendation_response,
         sse_decode_core_recommendation_response);
    both(v, "CoreDiscoveryLookupInputs", fullDiscoveryLookupInputs(), sse_encode_core_discovery_lookup_inputs,
         sse_decode_core_discovery_lookup_inputs);

    both(v, "CoreRelayConfig", CoreRelayConfig{"https://relay", "mb-é", "token"}, sse_encode_core_relay_config,
         sse_decode_core_relay_config);

    both(v, "CoreTag", CoreTag{"t-1", "Sci-Fi é", "t-0", 12, 30}, sse_encode_core_tag, sse_decode_core_tag,
         textOf<CoreTag>);
    // This tag has no parent and a negative number, two states that the single-tag case above does
    // not cover.
    both(v, "CoreTagList", twoOf(CoreTag{"t-2", "Drama é", std::nullopt, -1, 0}), sse_encode_list_core_tag,
         sse_decode_list_core_tag);
    both(v, "CoreBookNote", CoreBookNote{4, "b-1", "Great é", 12, "2024-01-01", "2024-01-02"},
         sse_encode_core_book_note, sse_decode_core_book_note);
    both(v, "CoreBookNoteList", twoOf(CoreBookNote{5, "b-2", "Note é", std::nullopt, "a", "b"}),
         sse_encode_list_core_book_note, sse_decode_list_core_book_note);

    both(v, "CoreWishlistProvider", CoreWishlistProvider{"978", "lib-1", 92, "node-é", "Peer", "http://p", 2},
         sse_encode_core_wishlist_provider, sse_decode_core_wishlist_provider);
    // Its optional fields mix present and absent, and the last one is a present 0, which must not
    // decode as absent.
    both(v, "CoreWishlistProviderList", twoOf(CoreWishlistProvider{"979", std::nullopt, 0, "n", "Q é", std::nullopt, 0}),
         sse_encode_list_core_wishlist_provider, sse_decode_list_core_wishlist_provider);
    both(v, "CoreWishlistSeeker", fullWishlistSeeker(), sse_encode_core_wishlist_seeker,
         sse_decode_core_wishlist_seeker);
    // The default seeker has no list of its own to point to, so this also covers a record whose
    // list is missing, placed after one whose list is filled.
    both(v, "CoreWishlistSeekerList", twoOf(fullWishlistSeeker()), sse_encode_list_core_wishlist_seeker,
         sse_decode_list_core_wishlist_seeker);
    return v;
}

// ---- What is pinned.

struct Golden {
    // It must match a LayoutCase name exactly, suffix included, or the case is reported as
    // unpinned.
    const char* name;
    const char* hex;
    const char* text;           // "" for records without a text form
    uint64_t truncations;       // digest of the messages every shorter reply raises
    const char* malformedText;  // the message when the first "é" is broken; "" when there is none
};

// Both are declared here because goldenFor() needs them before the table appears at the end.
// `extern` is required: a const at namespace scope would otherwise have internal linkage and need
// its value at once. The array's size is unknown at this point, so the count has to be a separate
// constant.
extern const Golden kGolden[];
extern const size_t kGoldenCount;

// Returns the first entry with that name, or null when the case is not pinned. Of two entries with
// the same name, the second would never be compared.
const Golden* goldenFor(const std::string& name) {
    for (size_t i = 0; i < kGoldenCount; ++i) {
        if (name == kGolden[i].name) return &kGolden[i];
    }
    return nullptr;
}

// The running hash goes in and comes out, so several strings can be chained into one digest. Bytes
// are read as unsigned because a negative char, as in UTF-8 text, would be sign-extended and flip
// the upper bits of the hash. The product wraps modulo 2^64, which is defined for unsigned types.
uint64_t fnv1a(uint64_t h, const std::string& s) {
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// Decodes every proper prefix of the reply and folds each outcome into one number. A 9-byte record
// such as CoreLoanSettings gives nine outcomes, for lengths 0 to 8. Changing one message, or the
// length at which it first appears, changes the digest.
template <class Decode>
uint64_t truncationDigest(const std::vector<uint8_t>& bytes, Decode decode) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (size_t len = 0; len < bytes.size(); ++len) {
        WireReader r(bytes.data(), len);
        try {
            decode(r);
            // A prefix that decodes without an error is not a failure here. It is recorded with
            // its length, and the comparison with the pinned digest decides.
            h = fnv1a(h, "decoded at " + std::to_string(len));
        } catch (const WireRangeError& e) {
            h = fnv1a(h, e.what());
        } catch (const std::exception& e) {
            // The prefix marks an exception that is not a WireRangeError, so a change of type
            // alters the digest even when the message stays the same.
            h = fnv1a(h, std::string("other: ") + e.what());
        }
        // The line break separates the outcomes, so text moving from the end of one message to the
        // start of the next gives a different digest.
        h = fnv1a(h, "\n");
    }
    return h;
}

// The bytes with the first "é" (C3 A9) turned into a lead byte without its continuation.
template <class Decode>
std::string malformedTextMessage(std::vector<uint8_t> bytes, Decode decode) {
    // Writing the bound as i + 1 < size() keeps it right for an empty vector, where size() - 1
    // would wrap around to a huge number.
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xC3 && bytes[i + 1] == 0xA9) {
            // 0x28 is a plain ASCII character, so C3 is left without the continuation byte UTF-8
            // requires. The byte count stays the same, so the length prefixes still fit and the
            // decoder can only object to the text.
            bytes[i + 1] = 0x28;
            WireReader r(bytes);
            try {
                decode(r);
                // This text goes into the comparison like any message, so a decoder that starts to
                // accept malformed text no longer matches its pinned entry.
                return "decoded";
            } catch (const WireFormatError& e) {
                return e.what();
            } catch (const std::exception& e) {
                return std::string("other: ") + e.what();
            }
        }
    }
    // Reached when the bytes hold no "é", as with a default sample or a record made only of
    // numbers.
    return "";
}

// Each byte prints as two digits and a space, so 96 characters hold 32 bytes and a line never
// splits one. A 40-byte record has 119 characters and gives two literals, of 96 and 23, which the
// compiler joins again.
std::string cxxHex(const std::string& hex) {
    std::string out;
    for (size_t at = 0; at < hex.size(); at += 96) out += "\n         \"" + hex.substr(at, 96) + "\"";
    return out;
}

std::string cxxString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Only the quote and the backslash get a backslash, so {"a":1} prints as {\"a\":1}. Other
        // characters, accented letters included, are copied as they are.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

class RecordLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(RecordLayout, FixedBytesRoundTripAndFailures) {
    const LayoutCase& c = GetParam();
    // All the checks below work from this one encoding: the round trip, the cut-off replies and
    // the broken text.
    const std::vector<uint8_t> bytes = c.encode();
    const std::string hex = test_hex::text(bytes);

    WireReader r(bytes);
    EXPECT_EQ(c.decodeAndEncodeAgain(r), bytes);
    // The position must be at the end. A decoder that ignored trailing bytes could still return a
    // record that encodes to the same reply.
    EXPECT_EQ(r.position(), bytes.size());

    const std::string text = c.text ? c.text() : "";
    // The round-trip function serves as the decoder here and its result is dropped. It decodes
    // before it encodes, so the errors collected are those of the decoder.
    const uint64_t truncations = truncationDigest(bytes, c.decodeAndEncodeAgain);
    const std::string malformed = malformedTextMessage(bytes, c.decodeAndEncodeAgain);

    const Golden* g = goldenFor(c.name);
    // The four parts are first judged together, so a mismatch prints the complete entry as it
    // would stand in the table, with the hex cut into lines and the text escaped. The separate
    // checks further down then show which part differs.
    const bool same = g && hex == test_hex::norm(g->hex) && text == g->text && truncations == g->truncations &&
                      malformed == g->malformedText;
    EXPECT_TRUE(same) << "pinned form of " << c.name << ":\n    {\"" << c.name << "\"," << cxxHex(hex) << ",\n     "
                      << cxxString(text) << ",\n     0x" << std::hex << truncations << "ULL, " << cxxString(malformed)
                      << "},";
    // An unpinned case has already failed above, since `same` is false for a null entry. Returning
    // here avoids reading through that pointer.
    if (!g) return;
    EXPECT_EQ(hex, test_hex::norm(g->hex));
    EXPECT_EQ(text, g->text);
    EXPECT_EQ(truncations, g->truncations);
    EXPECT_EQ(malformed, g->malformedText);
}

// allCases() builds every sample when the tests are registered, and ValuesIn keeps its own copy.
// The case name becomes part of the test name, so a single record can be run with a filter.
INSTANTIATE_TEST_SUITE_P(Records, RecordLayout, testing::ValuesIn(allCases()),
                         [](const auto& info) { return info.param.name; });

// The parameterised test goes from cases to pinned forms, so it can't notice an entry whose case
// was renamed or removed. This test goes the other way.
TEST(RecordLayout, EveryPinnedFormHasItsCase) {
    const std::vector<LayoutCase> cases = allCases();
    for (size_t i = 0; i < kGoldenCount; ++i) {
        bool found = false;
        for (const auto& c : cases) found = found || c.name == kGolden[i].name;
        EXPECT_TRUE(found) << kGolden[i].name;
    }
}

// The book list decoder's two other readers: the view keeps the same checks, skipping the same
// extent.
TEST(RecordLayout, BookViewAndSkipFailLikeTheDecoder) {
    // The full book runs every optional's value path, and the default book its absent path.
    for (const CoreBook& book : {fullBook(), CoreBook{}}) {
        WireWriter w;
        sse_encode_core_book(book, w);
        const std::vector<uint8_t> bytes = w.bytes();
        const auto decode = [](WireReader& r) { sse_decode_core_book(r); };
        const auto view = [](WireReader& r) { sse_decode_core_book_view(r); };
        const auto skip = [](WireReader& r) { sse_skip_core_book(r); };
        // Equal digests mean that the view gives the same message as the decoder at each cut-off
        // length, so it checks the fields in the same order. The skip below is held to the same
        // rule.
        EXPECT_EQ(truncationDigest(bytes, view), truncationDigest(bytes, decode));
        EXPECT_EQ(truncationDigest(bytes, skip), truncationDigest(bytes, decode));
        // Only the view is compared with the decoder on broken text; the skip is compared on
        // cut-off replies alone.
        EXPECT_EQ(malformedTextMessage(bytes, view), malformedTextMessage(bytes, decode));

        WireReader vr(bytes);
        const CoreBookView v = sse_decode_core_book_view(vr);
        EXPECT_EQ(vr.position(), bytes.size());
        // The expected view is made from the book in memory and not from the bytes, so a decoding
        // mistake can't appear on both sides of the comparison.
        const CoreBookView o = viewOf(book);
        const auto same = [](const auto& a, const auto& b) { return a == b; };
        // All fields are joined into one condition, so a failure says that some field differs but
        // not which. A field added to the view needs its own term here, or it goes unchecked.
        EXPECT_TRUE(same(v.id, o.id) && v.title == o.title && same(v.author, o.author) && same(v.isbn, o.isbn) &&
                    same(v.summary, o.summary) && same(v.publisher, o.publisher) &&
                    v.publicationYear == o.publicationYear && same(v.coverUrl, o.coverUrl) &&
                    same(v.largeCoverUrl, o.largeCoverUrl) && same(v.readingStatus, o.readingStatus) &&
                    v.shelfPosition == o.shelfPosition && v.userRating == o.userRating &&
                    same(v.subjects, o.subjects) && same(v.createdAt, o.createdAt) && same(v.updatedAt, o.updatedAt) &&
                    same(v.finishedReadingAt, o.finishedReadingAt) && same(v.startedReadingAt, o.startedReadingAt) &&
                    v.owned == o.owned && v.price == o.price && same(v.digitalFormats, o.digitalFormats) &&
                    v.isPrivate == o.isPrivate && v.pageCount == o.pageCount && same(v.addedAt, o.addedAt) &&
                    same(v.hubCoverUploadFailedAt, o.hubCoverUploadFailedAt) && v.isBorrowed == o.isBorrowed &&
                    v.isLent == o.isLent && v.wanted == o.wanted && same(v.wishedBy, o.wishedBy));
    }
}

// ---- The pinned forms, written by the encoders as they stood before they were generated from
// the field tables.

const Golden kGolden[] = {
#include "record_layouts_pinned.inc"
};
// The count is taken from the finished array, so adding or removing a pinned entry needs no other
// change. It has to follow the definition, because only there is the array's size known.
const size_t kGoldenCount = sizeof kGolden / sizeof kGolden[0];

}  // namespace record_layouts_test
