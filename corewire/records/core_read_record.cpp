#include "core_read_record.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_read_record(const CoreReadRecord& v, WireWriter& w) {
    sse_encode_core_book(v.book, w);
    w.writeBool(v.created);
    w.writeBool(v.wasAlreadyRead);
}

CoreReadRecord sse_decode_core_read_record(WireReader& r) {
    CoreReadRecord v;
    v.book = sse_decode_core_book(r);
    v.created = r.readBool();
    v.wasAlreadyRead = r.readBool();
    return v;
}

std::string toString(const CoreReadRecord& v) {
    return RecordText("CoreReadRecord")
        .field("book", toString(v.book))
        .field("created", v.created)
        .field("wasAlreadyRead", v.wasAlreadyRead)
        .str();
}

}  // namespace corewire
