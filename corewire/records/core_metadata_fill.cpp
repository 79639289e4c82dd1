#include "core_metadata_fill.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

namespace {

template <typename T, typename F>
std::string listText(const std::vector<T>& items, F&& text) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + text(items[i]);
    return out + "]";
}

}  // namespace

void sse_encode_core_fill_progress(const CoreFillProgress& v, WireWriter& w) {
    w.writeString(v.batchId);
    w.writeString(v.status);
    w.writeI64(v.total);
    w.writeI64(v.done);
    w.writeI64(v.filled);
    w.writeI64(v.skipped);
    w.writeI64(v.errored);
    writeOptString(w, v.currentTitle);
    writeOptString(w, v.missingField);
}

CoreFillProgress sse_decode_core_fill_progress(WireReader& r) {
    CoreFillProgress v;
    v.batchId = r.readString();
    v.status = r.readString();
    v.total = r.readI64();
    v.done = r.readI64();
    v.filled = r.readI64();
    v.skipped = r.readI64();
    v.errored = r.readI64();
    v.currentTitle = readOptString(r);
    v.missingField = readOptString(r);
    return v;
}

void sse_encode_opt_core_fill_progress(const std::optional<CoreFillProgress>& v, WireWriter& w) {
    writeOpt(w, v, [](WireWriter& ww, const CoreFillProgress& p) { sse_encode_core_fill_progress(p, ww); });
}

std::optional<CoreFillProgress> sse_decode_opt_core_fill_progress(WireReader& r) {
    return readOpt(r, [](WireReader& rr) { return sse_decode_core_fill_progress(rr); });
}

void sse_encode_core_filled_field(const CoreFilledField& v, WireWriter& w) {
    w.writeI64(v.journalId);
    w.writeString(v.batchId);
    w.writeString(v.field);
    w.writeString(v.value);
}

CoreFilledField sse_decode_core_filled_field(WireReader& r) {
    CoreFilledField v;
    v.journalId = r.readI64();
    v.batchId = r.readString();
    v.field = r.readString();
    v.value = r.readString();
    return v;
}

void sse_encode_core_filled_book(const CoreFilledBook& v, WireWriter& w) {
    w.writeString(v.bookId);
    w.writeString(v.title);
    writeOptString(w, v.coverUrl);
    writeList(w, v.fields, [](WireWriter& ww, const CoreFilledField& f) { sse_encode_core_filled_field(f, ww); });
}

CoreFilledBook sse_decode_core_filled_book(WireReader& r) {
    CoreFilledBook v;
    v.bookId = r.readString();
    v.title = r.readString();
    v.coverUrl = readOptString(r);
    v.fields = readList(r, [](WireReader& rr) { return sse_decode_core_filled_field(rr); });
    return v;
}

void sse_encode_list_core_filled_book(const std::vector<CoreFilledBook>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreFilledBook& b) { sse_encode_core_filled_book(b, ww); });
}

std::vector<CoreFilledBook> sse_decode_list_core_filled_book(WireReader& r) {
    return readList(r, [](WireReader& rr) { return sse_decode_core_filled_book(rr); });
}

void sse_encode_core_incomplete_book_detail(const CoreIncompleteBookDetail& v, WireWriter& w) {
    w.writeString(v.id);
    w.writeString(v.title);
    writeOptString(w, v.isbn);
    writeOptString(w, v.coverUrl);
    writeStringList(w, v.missing);
}

CoreIncompleteBookDetail sse_decode_core_incomplete_book_detail(WireReader& r) {
    CoreIncompleteBookDetail v;
    v.id = r.readString();
    v.title = r.readString();
    v.isbn = readOptString(r);
    v.coverUrl = readOptString(r);
    v.missing = readStringList(r);
    return v;
}

void sse_encode_list_core_incomplete_book_detail(const std::vector<CoreIncompleteBookDetail>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreIncompleteBookDetail& b) { sse_encode_core_incomplete_book_detail(b, ww); });
}

std::vector<CoreIncompleteBookDetail> sse_decode_list_core_incomplete_book_detail(WireReader& r) {
    return readList(r, [](WireReader& rr) { return sse_decode_core_incomplete_book_detail(rr); });
}

void sse_encode_core_field_gap(const CoreFieldGap& v, WireWriter& w) {
    w.writeString(v.field);
    w.writeI64(v.missing);
}

CoreFieldGap sse_decode_core_field_gap(WireReader& r) {
    CoreFieldGap v;
    v.field = r.readString();
    v.missing = r.readI64();
    return v;
}

void sse_encode_core_completeness_stats(const CoreCompletenessStats& v, WireWriter& w) {
    w.writeI64(v.ownedTotal);
    w.writeI64(v.complete);
    w.writeI64(v.incomplete);
    w.writeI64(v.noIsbn);
    w.writeI64(v.emptyFields);
    writeList(w, v.gaps, [](WireWriter& ww, const CoreFieldGap& g) { sse_encode_core_field_gap(g, ww); });
}

CoreCompletenessStats sse_decode_core_completeness_stats(WireReader& r) {
    CoreCompletenessStats v;
    v.ownedTotal = r.readI64();
    v.complete = r.readI64();
    v.incomplete = r.readI64();
    v.noIsbn = r.readI64();
    v.emptyFields = r.readI64();
    v.gaps = readList(r, [](WireReader& rr) { return sse_decode_core_field_gap(rr); });
    return v;
}

std::string toString(const CoreFillProgress& v) {
    return RecordText("CoreFillProgress")
        .field("batchId", v.batchId)
        .field("status", v.status)
        .field("total", v.total)
        .field("done", v.done)
        .field("filled", v.filled)
        .field("skipped", v.skipped)
        .field("errored", v.errored)
        .field("currentTitle", v.currentTitle)
        .field("missingField", v.missingField)
        .str();
}

std::string toString(const CoreFilledField& v) {
    return RecordText("CoreFilledField")
        .field("journalId", v.journalId)
        .field("batchId", v.batchId)
        .field("field", v.field)
        .field("value", v.value)
        .str();
}

std::string toString(const CoreFilledBook& v) {
    return RecordText("CoreFilledBook")
        .field("bookId", v.bookId)
        .field("title", v.title)
        .field("coverUrl", v.coverUrl)
        .field("fields", listText(v.fields, [](const CoreFilledField& f) { return toString(f); }))
        .str();
}

std::string toString(const CoreIncompleteBookDetail& v) {
    return RecordText("CoreIncompleteBookDetail")
        .field("id", v.id)
        .field("title", v.title)
        .field("isbn", v.isbn)
        .field("coverUrl", v.coverUrl)
        .field("missing", v.missing)
        .str();
}

std::string toString(const CoreFieldGap& v) {
    return RecordText("CoreFieldGap").field("field", v.field).field("missing", v.missing).str();
}

std::string toString(const CoreCompletenessStats& v) {
    return RecordText("CoreCompletenessStats")
        .field("ownedTotal", v.ownedTotal)
        .field("complete", v.complete)
        .field("incomplete", v.incomplete)
        .field("noIsbn", v.noIsbn)
        .field("emptyFields", v.emptyFields)
        .field("gaps", listText(v.gaps, [](const CoreFieldGap& g) { return toString(g); }))
        .str();
}

}  // namespace corewire
