#pragma once

#include <string>

#include "../record_fields.h"
#include "core_book.h"

namespace corewire {

class WireReader;
class WireWriter;

// The outcome of recording a peer's book as read in the own library.
struct CoreReadRecord {
    CoreBook book;
    bool created = false;
    bool wasAlreadyRead = false;

    bool operator==(const CoreReadRecord&) const = default;
};

void sse_encode_core_read_record(const CoreReadRecord& v, WireWriter& w);
CoreReadRecord sse_decode_core_read_record(WireReader& r);

std::string toString(const CoreReadRecord& v);

// Wire order, and the names of the text form.
template <FieldsOf<CoreReadRecord> R, class F>
void wireFields(R& v, F&& f) {
    f("book", v.book);
    f("created", v.created);
    f("wasAlreadyRead", v.wasAlreadyRead);
}

}  // namespace corewire
