#include "core_tag.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_tag(const CoreTag& v, WireWriter& w) {
    w.writeString(v.id);
    w.writeString(v.name);
    writeOptString(w, v.parentId);
    w.writeI64(v.count);
    w.writeI64(v.totalCount);
}

CoreTag sse_decode_core_tag(WireReader& r) {
    CoreTag t;
    t.id = r.readString();
    t.name = r.readString();
    t.parentId = readOptString(r);
    t.count = r.readI64();
    t.totalCount = r.readI64();
    return t;
}

void sse_encode_list_core_tag(const std::vector<CoreTag>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreTag& t) { sse_encode_core_tag(t, ww); });
}

std::vector<CoreTag> sse_decode_list_core_tag(WireReader& r) { return readList(r, sse_decode_core_tag); }

std::string toString(const CoreTag& v) {
    return RecordText("CoreTag")
        .field("id", v.id)
        .field("name", v.name)
        .field("parentId", v.parentId)
        .field("count", v.count)
        .field("totalCount", v.totalCount)
        .str();
}

void sse_encode_core_book_note(const CoreBookNote& v, WireWriter& w) {
    w.writeI32(v.id);
    w.writeString(v.bookId);
    w.writeString(v.content);
    writeOptI32(w, v.page);
    w.writeString(v.createdAt);
    w.writeString(v.updatedAt);
}

CoreBookNote sse_decode_core_book_note(WireReader& r) {
    CoreBookNote n;
    n.id = r.readI32();
    n.bookId = r.readString();
    n.content = r.readString();
    n.page = readOptI32(r);
    n.createdAt = r.readString();
    n.updatedAt = r.readString();
    return n;
}

void sse_encode_list_core_book_note(const std::vector<CoreBookNote>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreBookNote& n) { sse_encode_core_book_note(n, ww); });
}

std::vector<CoreBookNote> sse_decode_list_core_book_note(WireReader& r) {
    return readList(r, sse_decode_core_book_note);
}

}  // namespace corewire
