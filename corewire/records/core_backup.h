/*
 * Plain value records, each paired with a wireFields list that the codec walks to encode, decode,
 * skip or print it. The list, not the struct, decides what travels and in which order, so a new
 * member needs an entry there as well or it keeps its default after decoding. Nothing on the wire
 * names or numbers a field, so both ends must share the same list. The records must stay
 * default-constructible, because decoding starts from an empty value and skipping walks a default
 * one.
 */
#pragma once

// Backups, rollbacks, completion import and duplicates. The first eight records are named
// records (text form below); the duplicate records are plain records without one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

// Forward declarations are enough for the signatures below and keep the reader and writer headers
// out of every includer.
class WireReader;
class WireWriter;

// The ten counts from booksCount to coversCount must keep these names, because libraryCountFields
// reaches them by name in this record and in the manifest preview.
struct CoreBackupSummary {
    std::string archivePath;
    int64_t archiveSizeBytes = 0;
    bool identityIncluded = false;
    std::string exportedAt;
    std::string libraryUuid;
    int64_t schemaVersion = 0;
    std::string formatVersion;
    int64_t booksCount = 0;
    int64_t copiesCount = 0;
    int64_t loansCount = 0;
    int64_t contactsCount = 0;
    int64_t authorsCount = 0;
    int64_t tagsCount = 0;
    int64_t collectionsCount = 0;
    int64_t peersCount = 0;
    int64_t salesCount = 0;
    int64_t coversCount = 0;
    std::string manifestJson;
    // Compares all members, including any that the field list might not carry, so a round trip
    // compares equal only while the list is complete.
    bool operator==(const CoreBackupSummary&) const = default;
};

// Shares many members with CoreBackupSummary but not its layout: here formatVersion comes first
// and schemaVersion second, so the bytes of one cannot be decoded as the other.
struct CoreBackupManifestPreview {
    std::string formatVersion;
    int64_t schemaVersion = 0;
    int64_t currentSchemaVersion = 0;
    std::string exportedAt;
    std::string libraryUuid;
    bool identityIncluded = false;
    std::string unlockKind;
    std::string appVersion;
    int64_t booksCount = 0;
    int64_t copiesCount = 0;
    int64_t loansCount = 0;
    int64_t contactsCount = 0;
    int64_t authorsCount = 0;
    int64_t tagsCount = 0;
    int64_t collectionsCount = 0;
    int64_t peersCount = 0;
    int64_t salesCount = 0;
    int64_t coversCount = 0;
    std::string dbSha256;
    bool operator==(const CoreBackupManifestPreview&) const = default;
};

// The flags and counts always travel; only the two optional texts can be absent.
struct CoreRestoreSummary {
    std::string mode;
    bool identityRestored = false;
    bool sameDevice = false;
    // Absent and empty stay distinct: an absent value sends just the presence mark and prints as
    // "null", an empty one sends a string of count 0.
    std::optional<std::string> restoredLibraryUuid;
    std::string libraryUuidAction;
    std::string prefsJson;
    std::optional<std::string> rollbackPath;
    int64_t booksAfter = 0;
    int64_t copiesAfter = 0;
    int64_t contactsAfter = 0;
    int64_t coversRestored = 0;
    bool operator==(const CoreRestoreSummary&) const = default;
};

struct CoreRollbackInfo {
    std::string path;
    std::string createdAt;
    int64_t ageSeconds = 0;
    int64_t sizeBytes = 0;
    bool operator==(const CoreRollbackInfo&) const = default;
};

// Only the title is always there. A row with nothing else is still valid on the wire: the title,
// then four absence marks.
struct CoreImportRow {
    std::string title;
    std::optional<std::string> author;
    std::optional<std::string> isbn;
    std::optional<std::string> publisher;
    std::optional<int32_t> publicationYear;
    bool operator==(const CoreImportRow&) const = default;
};

struct CoreSkippedImportRow {
    std::string title;
    std::optional<std::string> author;
    std::string reason;
    bool operator==(const CoreSkippedImportRow&) const = default;
};

// The counters are sent as they stand; nothing here ties them to each other or to the size of
// skipped.
struct CoreImportCompletionReport {
    std::string batchId;
    int64_t rowsRead = 0;
    int64_t completed = 0;
    int64_t fieldsWritten = 0;
    int64_t noMatch = 0;
    int64_t ambiguous = 0;
    std::vector<CoreSkippedImportRow> skipped;
    bool operator==(const CoreImportCompletionReport&) const = default;
};

// Travels as an optional, so "no cluster" is told by absence and not by a count of 0.
struct CoreNoIsbnCluster {
    std::string day;
    int64_t count = 0;
    bool operator==(const CoreNoIsbnCluster&) const = default;
};

struct CoreDuplicateBook {
    std::string id;
    std::string title;
    std::optional<std::string> isbn;
    std::optional<std::string> author;
    std::string dateText;
    std::optional<std::string> coverUrl;  // not read by the application
    bool operator==(const CoreDuplicateBook&) const = default;
};

// The kept book stands apart from the others, so a group with two others carries three books, and
// one with an empty list still carries its kept book.
struct CoreDuplicateGroup {
    std::string key;
    // Still takes its byte on the wire; leaving it out of the list would make the reader take the
    // start of kept for it.
    bool certain = false;  // not read by the application
    CoreDuplicateBook kept;
    std::vector<CoreDuplicateBook> others;
    bool operator==(const CoreDuplicateGroup&) const = default;
};

struct CoreDuplicateScan {
    std::vector<CoreDuplicateGroup> certainGroups;
    std::vector<CoreDuplicateGroup> probableGroups;
    // Sent as its own number; decoding does not derive it from certainGroups or check it against
    // them.
    uint32_t certainBookCount = 0;
    bool operator==(const CoreDuplicateScan&) const = default;
};

// Four 4-byte counts, 16 bytes in all.
struct CoreMergeReport {
    // Dropping this unread count on one side only would shift the rest by four bytes, and books
    // would be read as groups.
    uint32_t groups = 0;  // not read by the application
    uint32_t books = 0;
    uint32_t copies = 0;
    uint32_t notes = 0;  // not read by the application
    bool operator==(const CoreMergeReport&) const = default;
};

// Each encoder appends at the writer's end and each decoder reads from where the reader stands. No
// type tag or length surrounds a value, so values must be decoded in the order and with the types
// they were written.
void sse_encode_core_backup_summary(const CoreBackupSummary& v, WireWriter& w);
CoreBackupSummary sse_decode_core_backup_summary(WireReader& r);
void sse_encode_core_backup_manifest_preview(const CoreBackupManifestPreview& v, WireWriter& w);
CoreBackupManifestPreview sse_decode_core_backup_manifest_preview(WireReader& r);
void sse_encode_core_restore_summary(const CoreRestoreSummary& v, WireWriter& w);
CoreRestoreSummary sse_decode_core_restore_summary(WireReader& r);
void sse_encode_list_core_rollback_info(const std::vector<CoreRollbackInfo>& v, WireWriter& w);
std::vector<CoreRollbackInfo> sse_decode_list_core_rollback_info(WireReader& r);
void sse_encode_list_core_import_row(const std::vector<CoreImportRow>& v, WireWriter& w);
std::vector<CoreImportRow> sse_decode_list_core_import_row(WireReader& r);
void sse_encode_core_import_completion_report(const CoreImportCompletionReport& v, WireWriter& w);
CoreImportCompletionReport sse_decode_core_import_completion_report(WireReader& r);
void sse_encode_opt_core_no_isbn_cluster(const std::optional<CoreNoIsbnCluster>& v, WireWriter& w);
std::optional<CoreNoIsbnCluster> sse_decode_opt_core_no_isbn_cluster(WireReader& r);
void sse_encode_core_duplicate_scan(const CoreDuplicateScan& v, WireWriter& w);
CoreDuplicateScan sse_decode_core_duplicate_scan(WireReader& r);
void sse_encode_core_merge_report(const CoreMergeReport& v, WireWriter& w);
CoreMergeReport sse_decode_core_merge_report(WireReader& r);

// The codec's text form calls toString for nested records, so a record used as a field of a
// printed one needs an overload here too, as CoreSkippedImportRow has.
std::string toString(const CoreBackupSummary& v);
std::string toString(const CoreBackupManifestPreview& v);
std::string toString(const CoreRestoreSummary& v);
std::string toString(const CoreRollbackInfo& v);
std::string toString(const CoreImportRow& v);
std::string toString(const CoreSkippedImportRow& v);
std::string toString(const CoreImportCompletionReport& v);
std::string toString(const CoreNoIsbnCluster& v);

// Wire order, and the names of the text form.
// The ten library counts the summary and the manifest preview carry, in this order.
template <class R, class F>
void libraryCountFields(R& v, F& f) {
    // Ten 8-byte integers, so this block takes 80 bytes in both records. A change in its order or
    // length alters both layouts at once.
    f("booksCount", v.booksCount);
    f("copiesCount", v.copiesCount);
    f("loansCount", v.loansCount);
    f("contactsCount", v.contactsCount);
    f("authorsCount", v.authorsCount);
    f("tagsCount", v.tagsCount);
    f("collectionsCount", v.collectionsCount);
    f("peersCount", v.peersCount);
    f("salesCount", v.salesCount);
    f("coversCount", v.coversCount);
}

// R is const when encoding or printing and mutable when decoding; FieldsOf strips the const and
// also accepts derived records.
template <FieldsOf<CoreBackupSummary> R, class F>
void wireFields(R& v, F&& f) {
    f("archivePath", v.archivePath);
    f("archiveSizeBytes", v.archiveSizeBytes);
    f("identityIncluded", v.identityIncluded);
    f("exportedAt", v.exportedAt);
    f("libraryUuid", v.libraryUuid);
    f("schemaVersion", v.schemaVersion);
    f("formatVersion", v.formatVersion);
    // The counts sit between formatVersion and manifestJson. f is handed on as an lvalue, so the
    // same visitor continues with the field after them.
    libraryCountFields(v, f);
    f("manifestJson", v.manifestJson);
}

template <FieldsOf<CoreBackupManifestPreview> R, class F>
void wireFields(R& v, F&& f) {
    f("formatVersion", v.formatVersion);
    f("schemaVersion", v.schemaVersion);
    f("currentSchemaVersion", v.currentSchemaVersion);
    f("exportedAt", v.exportedAt);
    f("libraryUuid", v.libraryUuid);
    f("identityIncluded", v.identityIncluded);
    f("unlockKind", v.unlockKind);
    f("appVersion", v.appVersion);
    // The same block as in the summary, here between appVersion and dbSha256.
    libraryCountFields(v, f);
    f("dbSha256", v.dbSha256);
}

template <FieldsOf<CoreRestoreSummary> R, class F>
void wireFields(R& v, F&& f) {
    f("mode", v.mode);
    f("identityRestored", v.identityRestored);
    f("sameDevice", v.sameDevice);
    f("restoredLibraryUuid", v.restoredLibraryUuid);
    f("libraryUuidAction", v.libraryUuidAction);
    f("prefsJson", v.prefsJson);
    f("rollbackPath", v.rollbackPath);
    f("booksAfter", v.booksAfter);
    f("copiesAfter", v.copiesAfter);
    f("contactsAfter", v.contactsAfter);
    f("coversRestored", v.coversRestored);
}

template <FieldsOf<CoreRollbackInfo> R, class F>
void wireFields(R& v, F&& f) {
    f("path", v.path);
    f("createdAt", v.createdAt);
    f("ageSeconds", v.ageSeconds);
    f("sizeBytes", v.sizeBytes);
}

// A row with only title and year prints as "CoreImportRow(title: Emma, author: null, isbn: null,
// publisher: null, publicationYear: 1815)".
template <FieldsOf<CoreImportRow> R, class F>
void wireFields(R& v, F&& f) {
    f("title", v.title);
    f("author", v.author);
    f("isbn", v.isbn);
    f("publisher", v.publisher);
    f("publicationYear", v.publicationYear);
}

template <FieldsOf<CoreSkippedImportRow> R, class F>
void wireFields(R& v, F&& f) {
    f("title", v.title);
    f("author", v.author);
    f("reason", v.reason);
}

template <FieldsOf<CoreImportCompletionReport> R, class F>
void wireFields(R& v, F&& f) {
    f("batchId", v.batchId);
    f("rowsRead", v.rowsRead);
    f("completed", v.completed);
    f("fieldsWritten", v.fieldsWritten);
    f("noMatch", v.noMatch);
    f("ambiguous", v.ambiguous);
    // A count, then each row's title, author and reason; in the text form, a bracketed list of the
    // rows' own texts.
    f("skipped", v.skipped);
}

template <FieldsOf<CoreNoIsbnCluster> R, class F>
void wireFields(R& v, F&& f) {
    f("day", v.day);
    f("count", v.count);
}

template <FieldsOf<CoreDuplicateBook> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("title", v.title);
    f("isbn", v.isbn);
    f("author", v.author);
    f("dateText", v.dateText);
    f("coverUrl", v.coverUrl);
}

template <FieldsOf<CoreDuplicateGroup> R, class F>
void wireFields(R& v, F&& f) {
    f("key", v.key);
    f("certain", v.certain);
    // A nested record is written in place with no frame, so a change to CoreDuplicateBook's list
    // also changes the layout of groups and scans.
    f("kept", v.kept);
    f("others", v.others);
}

template <FieldsOf<CoreDuplicateScan> R, class F>
void wireFields(R& v, F&& f) {
    // Both lists hold the same type, so swapping these two lines on one side would still decode
    // without an error, with certain and probable groups exchanged.
    f("certainGroups", v.certainGroups);
    f("probableGroups", v.probableGroups);
    f("certainBookCount", v.certainBookCount);
}

template <FieldsOf<CoreMergeReport> R, class F>
void wireFields(R& v, F&& f) {
    f("groups", v.groups);
    f("books", v.books);
    f("copies", v.copies);
    f("notes", v.notes);
}

}  // namespace corewire
