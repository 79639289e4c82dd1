#pragma once

#include <string>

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

}  // namespace corewire
