#include "core_backup.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

namespace {

// The summary and the manifest preview carry the same ten library counts, in this order.
template <class Record>
void writeLibraryCounts(const Record& v, WireWriter& w) {
    for (int64_t n : {v.booksCount, v.copiesCount, v.loansCount, v.contactsCount, v.authorsCount, v.tagsCount,
                      v.collectionsCount, v.peersCount, v.salesCount, v.coversCount}) {
        w.writeI64(n);
    }
}

template <class Record>
void readLibraryCounts(WireReader& r, Record& v) {
    for (int64_t* n : {&v.booksCount, &v.copiesCount, &v.loansCount, &v.contactsCount, &v.authorsCount, &v.tagsCount,
                       &v.collectionsCount, &v.peersCount, &v.salesCount, &v.coversCount}) {
        *n = r.readI64();
    }
}

}  // namespace

void sse_encode_core_backup_summary(const CoreBackupSummary& v, WireWriter& w) {
    w.writeString(v.archivePath);
    w.writeI64(v.archiveSizeBytes);
    w.writeBool(v.identityIncluded);
    w.writeString(v.exportedAt);
    w.writeString(v.libraryUuid);
    w.writeI64(v.schemaVersion);
    w.writeString(v.formatVersion);
    writeLibraryCounts(v, w);
    w.writeString(v.manifestJson);
}

CoreBackupSummary sse_decode_core_backup_summary(WireReader& r) {
    CoreBackupSummary v;
    v.archivePath = r.readString();
    v.archiveSizeBytes = r.readI64();
    v.identityIncluded = r.readBool();
    v.exportedAt = r.readString();
    v.libraryUuid = r.readString();
    v.schemaVersion = r.readI64();
    v.formatVersion = r.readString();
    readLibraryCounts(r, v);
    v.manifestJson = r.readString();
    return v;
}

void sse_encode_core_backup_manifest_preview(const CoreBackupManifestPreview& v, WireWriter& w) {
    w.writeString(v.formatVersion);
    w.writeI64(v.schemaVersion);
    w.writeI64(v.currentSchemaVersion);
    w.writeString(v.exportedAt);
    w.writeString(v.libraryUuid);
    w.writeBool(v.identityIncluded);
    w.writeString(v.unlockKind);
    w.writeString(v.appVersion);
    writeLibraryCounts(v, w);
    w.writeString(v.dbSha256);
}

CoreBackupManifestPreview sse_decode_core_backup_manifest_preview(WireReader& r) {
    CoreBackupManifestPreview v;
    v.formatVersion = r.readString();
    v.schemaVersion = r.readI64();
    v.currentSchemaVersion = r.readI64();
    v.exportedAt = r.readString();
    v.libraryUuid = r.readString();
    v.identityIncluded = r.readBool();
    v.unlockKind = r.readString();
    v.appVersion = r.readString();
    readLibraryCounts(r, v);
    v.dbSha256 = r.readString();
    return v;
}

void sse_encode_core_restore_summary(const CoreRestoreSummary& v, WireWriter& w) {
    w.writeString(v.mode);
    w.writeBool(v.identityRestored);
    w.writeBool(v.sameDevice);
    writeOptString(w, v.restoredLibraryUuid);
    w.writeString(v.libraryUuidAction);
    w.writeString(v.prefsJson);
    writeOptString(w, v.rollbackPath);
    w.writeI64(v.booksAfter);
    w.writeI64(v.copiesAfter);
    w.writeI64(v.contactsAfter);
    w.writeI64(v.coversRestored);
}

CoreRestoreSummary sse_decode_core_restore_summary(WireReader& r) {
    CoreRestoreSummary v;
    v.mode = r.readString();
    v.identityRestored = r.readBool();
    v.sameDevice = r.readBool();
    v.restoredLibraryUuid = readOptString(r);
    v.libraryUuidAction = r.readString();
    v.prefsJson = r.readString();
    v.rollbackPath = readOptString(r);
    v.booksAfter = r.readI64();
    v.copiesAfter = r.readI64();
    v.contactsAfter = r.readI64();
    v.coversRestored = r.readI64();
    return v;
}

void sse_encode_list_core_rollback_info(const std::vector<CoreRollbackInfo>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreRollbackInfo& i) {
        ww.writeString(i.path);
        ww.writeString(i.createdAt);
        ww.writeI64(i.ageSeconds);
        ww.writeI64(i.sizeBytes);
    });
}

std::vector<CoreRollbackInfo> sse_decode_list_core_rollback_info(WireReader& r) {
    return readList(r, [](WireReader& rr) {
        CoreRollbackInfo i;
        i.path = rr.readString();
        i.createdAt = rr.readString();
        i.ageSeconds = rr.readI64();
        i.sizeBytes = rr.readI64();
        return i;
    });
}

void sse_encode_list_core_import_row(const std::vector<CoreImportRow>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreImportRow& row) {
        ww.writeString(row.title);
        writeOptString(ww, row.author);
        writeOptString(ww, row.isbn);
        writeOptString(ww, row.publisher);
        writeOptI32(ww, row.publicationYear);
    });
}

std::vector<CoreImportRow> sse_decode_list_core_import_row(WireReader& r) {
    return readList(r, [](WireReader& rr) {
        CoreImportRow row;
        row.title = rr.readString();
        row.author = readOptString(rr);
        row.isbn = readOptString(rr);
        row.publisher = readOptString(rr);
        row.publicationYear = readOptI32(rr);
        return row;
    });
}

void sse_encode_core_import_completion_report(const CoreImportCompletionReport& v, WireWriter& w) {
    w.writeString(v.batchId);
    w.writeI64(v.rowsRead);
    w.writeI64(v.completed);
    w.writeI64(v.fieldsWritten);
    w.writeI64(v.noMatch);
    w.writeI64(v.ambiguous);
    writeList(w, v.skipped, [](WireWriter& ww, const CoreSkippedImportRow& s) {
        ww.writeString(s.title);
        writeOptString(ww, s.author);
        ww.writeString(s.reason);
    });
}

CoreImportCompletionReport sse_decode_core_import_completion_report(WireReader& r) {
    CoreImportCompletionReport v;
    v.batchId = r.readString();
    v.rowsRead = r.readI64();
    v.completed = r.readI64();
    v.fieldsWritten = r.readI64();
    v.noMatch = r.readI64();
    v.ambiguous = r.readI64();
    v.skipped = readList(r, [](WireReader& rr) {
        CoreSkippedImportRow s;
        s.title = rr.readString();
        s.author = readOptString(rr);
        s.reason = rr.readString();
        return s;
    });
    return v;
}

void sse_encode_opt_core_no_isbn_cluster(const std::optional<CoreNoIsbnCluster>& v, WireWriter& w) {
    writeOpt(w, v, [](WireWriter& ww, const CoreNoIsbnCluster& c) {
        ww.writeString(c.day);
        ww.writeI64(c.count);
    });
}

std::optional<CoreNoIsbnCluster> sse_decode_opt_core_no_isbn_cluster(WireReader& r) {
    return readOpt(r, [](WireReader& rr) {
        CoreNoIsbnCluster c;
        c.day = rr.readString();
        c.count = rr.readI64();
        return c;
    });
}

namespace {

void encodeDuplicateBook(WireWriter& w, const CoreDuplicateBook& b) {
    w.writeString(b.id);
    w.writeString(b.title);
    writeOptString(w, b.isbn);
    writeOptString(w, b.author);
    w.writeString(b.dateText);
    writeOptString(w, b.coverUrl);
}

CoreDuplicateBook decodeDuplicateBook(WireReader& r) {
    CoreDuplicateBook b;
    b.id = r.readString();
    b.title = r.readString();
    b.isbn = readOptString(r);
    b.author = readOptString(r);
    b.dateText = r.readString();
    b.coverUrl = readOptString(r);
    return b;
}

void encodeGroups(WireWriter& w, const std::vector<CoreDuplicateGroup>& groups) {
    writeList(w, groups, [](WireWriter& ww, const CoreDuplicateGroup& g) {
        ww.writeString(g.key);
        ww.writeBool(g.certain);
        encodeDuplicateBook(ww, g.kept);
        writeList(ww, g.others, encodeDuplicateBook);
    });
}

std::vector<CoreDuplicateGroup> decodeGroups(WireReader& r) {
    return readList(r, [](WireReader& rr) {
        CoreDuplicateGroup g;
        g.key = rr.readString();
        g.certain = rr.readBool();
        g.kept = decodeDuplicateBook(rr);
        g.others = readList(rr, decodeDuplicateBook);
        return g;
    });
}

}  // namespace

void sse_encode_core_duplicate_scan(const CoreDuplicateScan& v, WireWriter& w) {
    encodeGroups(w, v.certainGroups);
    encodeGroups(w, v.probableGroups);
    w.writeU32(v.certainBookCount);
}

CoreDuplicateScan sse_decode_core_duplicate_scan(WireReader& r) {
    CoreDuplicateScan v;
    v.certainGroups = decodeGroups(r);
    v.probableGroups = decodeGroups(r);
    v.certainBookCount = r.readU32();
    return v;
}

void sse_encode_core_merge_report(const CoreMergeReport& v, WireWriter& w) {
    w.writeU32(v.groups);
    w.writeU32(v.books);
    w.writeU32(v.copies);
    w.writeU32(v.notes);
}

CoreMergeReport sse_decode_core_merge_report(WireReader& r) {
    CoreMergeReport v;
    v.groups = r.readU32();
    v.books = r.readU32();
    v.copies = r.readU32();
    v.notes = r.readU32();
    return v;
}

std::string toString(const CoreBackupSummary& v) {
    return RecordText("CoreBackupSummary")
        .field("archivePath", v.archivePath)
        .field("archiveSizeBytes", v.archiveSizeBytes)
        .field("identityIncluded", v.identityIncluded)
        .field("exportedAt", v.exportedAt)
        .field("libraryUuid", v.libraryUuid)
        .field("schemaVersion", v.schemaVersion)
        .field("formatVersion", v.formatVersion)
        .field("booksCount", v.booksCount)
        .field("copiesCount", v.copiesCount)
        .field("loansCount", v.loansCount)
        .field("contactsCount", v.contactsCount)
        .field("authorsCount", v.authorsCount)
        .field("tagsCount", v.tagsCount)
        .field("collectionsCount", v.collectionsCount)
        .field("peersCount", v.peersCount)
        .field("salesCount", v.salesCount)
        .field("coversCount", v.coversCount)
        .field("manifestJson", v.manifestJson)
        .str();
}

std::string toString(const CoreBackupManifestPreview& v) {
    return RecordText("CoreBackupManifestPreview")
        .field("formatVersion", v.formatVersion)
        .field("schemaVersion", v.schemaVersion)
        .field("currentSchemaVersion", v.currentSchemaVersion)
        .field("exportedAt", v.exportedAt)
        .field("libraryUuid", v.libraryUuid)
        .field("identityIncluded", v.identityIncluded)
        .field("unlockKind", v.unlockKind)
        .field("appVersion", v.appVersion)
        .field("booksCount", v.booksCount)
        .field("copiesCount", v.copiesCount)
        .field("loansCount", v.loansCount)
        .field("contactsCount", v.contactsCount)
        .field("authorsCount", v.authorsCount)
        .field("tagsCount", v.tagsCount)
        .field("collectionsCount", v.collectionsCount)
        .field("peersCount", v.peersCount)
        .field("salesCount", v.salesCount)
        .field("coversCount", v.coversCount)
        .field("dbSha256", v.dbSha256)
        .str();
}

std::string toString(const CoreRestoreSummary& v) {
    return RecordText("CoreRestoreSummary")
        .field("mode", v.mode)
        .field("identityRestored", v.identityRestored)
        .field("sameDevice", v.sameDevice)
        .field("restoredLibraryUuid", v.restoredLibraryUuid)
        .field("libraryUuidAction", v.libraryUuidAction)
        .field("prefsJson", v.prefsJson)
        .field("rollbackPath", v.rollbackPath)
        .field("booksAfter", v.booksAfter)
        .field("copiesAfter", v.copiesAfter)
        .field("contactsAfter", v.contactsAfter)
        .field("coversRestored", v.coversRestored)
        .str();
}

std::string toString(const CoreRollbackInfo& v) {
    return RecordText("CoreRollbackInfo")
        .field("path", v.path)
        .field("createdAt", v.createdAt)
        .field("ageSeconds", v.ageSeconds)
        .field("sizeBytes", v.sizeBytes)
        .str();
}

std::string toString(const CoreImportRow& v) {
    return RecordText("CoreImportRow")
        .field("title", v.title)
        .field("author", v.author)
        .field("isbn", v.isbn)
        .field("publisher", v.publisher)
        .field("publicationYear", v.publicationYear)
        .str();
}

std::string toString(const CoreSkippedImportRow& v) {
    return RecordText("CoreSkippedImportRow")
        .field("title", v.title)
        .field("author", v.author)
        .field("reason", v.reason)
        .str();
}

std::string toString(const CoreImportCompletionReport& v) {
    std::string skipped = "[";
    for (size_t i = 0; i < v.skipped.size(); ++i) {
        if (i) skipped += ", ";
        skipped += toString(v.skipped[i]);
    }
    skipped += "]";
    return RecordText("CoreImportCompletionReport")
        .field("batchId", v.batchId)
        .field("rowsRead", v.rowsRead)
        .field("completed", v.completed)
        .field("fieldsWritten", v.fieldsWritten)
        .field("noMatch", v.noMatch)
        .field("ambiguous", v.ambiguous)
        .field("skipped", skipped)
        .str();
}

std::string toString(const CoreNoIsbnCluster& v) {
    return RecordText("CoreNoIsbnCluster").field("day", v.day).field("count", v.count).str();
}

}  // namespace corewire
