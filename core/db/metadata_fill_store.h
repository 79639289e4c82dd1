#pragma once

// Metadata-fill runs in the database: the runs (metadata_fill_runs), the books each one works
// through (metadata_fill_queue), the journal of every value written (metadata_fill_journal) and
// the books whose ISBN no source had a cover for (metadata_fill_cover_misses). Field names are
// only ever looked up in the store's own table of fields, never put into SQL from outside.
// Inside the caller's session; writes belong in the caller's transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_metadata_fill.h"

namespace core {

class DbSession;

// Declared with BooksStore; the stores' default clock.
std::string utcNowText();

struct FillRun {
    std::string batchId;
    std::string status;
    std::optional<std::string> languages;
    std::optional<std::string> scope;
};

struct FillPendingBook {
    int64_t position = 0;
    std::string id;
    std::string title;
    std::optional<std::string> author;
    std::string isbnNorm;
};

struct FillJournalEntry {
    int64_t id = 0;
    std::string bookId;
    std::string field;
    std::optional<std::string> oldValue;
    std::string newValue;
};

enum class FillOutcome { Filled, Skipped, Errored };

class MetadataFillStore final {
public:
    using Clock = std::function<std::string()>;

    explicit MetadataFillStore(DbSession& session, Clock now = utcNowText);

    // The fields a run fills, in order.
    static const std::vector<std::string>& fillFields();
    // Throws "Unknown metadata field: <name>" for a field a run cannot be limited to.
    static void requireFillField(const std::string& name);
    // A field a journalled value can be of: a fill field, "isbn" or "author".
    static bool knowsField(const std::string& name);

    std::optional<FillRun> latestRun();
    // `onlyFrom`: changed only from that status.
    void setStatus(const std::string& batchId, const char* status, const char* onlyFrom = nullptr);
    void setCurrentTitle(const std::string& batchId, const std::string& title);
    // A new running run queued with the owned books that lack `scope` (any fill field when
    // absent); for covers, not the books whose ISBN no source had a cover for.
    void createRun(const std::string& batchId, const std::optional<std::string>& languages,
                   const std::optional<std::string>& scope);
    // The next pending book of the run; books removed since it began are counted as skipped.
    std::optional<FillPendingBook> nextPending(const std::string& batchId);
    // The book's queue entry and the run's counts take the outcome.
    void settleBook(const std::string& batchId, int64_t position, FillOutcome outcome);

    bool fieldEmpty(const std::string& bookId, const std::string& field);
    // Throws "Book not found: <id>".
    std::optional<std::string> currentValue(const std::string& bookId, const std::string& field);
    void writeField(const std::string& bookId, const std::string& field, const std::optional<std::string>& value,
                    const std::string& now);
    void journal(const std::string& batchId, const std::string& bookId, const std::string& field,
                 const std::optional<std::string>& oldValue, const std::string& newValue, const std::string& now);
    // No source had a cover for the book's ISBN (nothing for a book without one).
    void recordCoverMiss(const std::string& bookId, const std::string& isbnNorm, const std::string& now);

    std::optional<corewire::CoreFillProgress> latestProgress();
    corewire::CoreCompletenessStats completeness();
    // The books given values most recently, newest change first, with the values not undone.
    std::vector<corewire::CoreFilledBook> recent(uint32_t limit);
    // Owned books lacking `scope` (else an ISBN when `withoutIsbn`, else any fill field), by
    // title; `max` the most listed.
    std::vector<corewire::CoreIncompleteBookDetail> incomplete(const std::optional<uint32_t>& max,
                                                               const std::optional<std::string>& scope,
                                                               bool withoutIsbn);
    // The books a run of `scope` would work through.
    int64_t processable(const std::optional<std::string>& scope);
    int64_t booksWithoutAuthor();
    int64_t coversSourcesHaveNot();

    // The run's entries not undone (of one book when given), newest first.
    std::vector<FillJournalEntry> journalEntries(const std::string& batchId, const std::optional<std::string>& bookId);
    std::optional<FillJournalEntry> journalEntry(int64_t id);
    // Reverts the entry when its field still holds what the run wrote, and marks it undone:
    // true when reverted, false when superseded.
    bool undo(const FillJournalEntry& entry);

private:
    int64_t countOwned(const std::string& where);

    DbSession& _session;
    Clock _now;
};

}  // namespace core
