#pragma once

#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

class WireReader;
class WireWriter;

// Whether the own library holds a book with an asked ISBN, and in which state.
struct CoreLibraryIsbnStatus {
    std::string isbn;  // as asked
    bool owned = false;
    std::string readingStatus;

    bool operator==(const CoreLibraryIsbnStatus&) const = default;
};

void sse_encode_core_library_isbn_status(const CoreLibraryIsbnStatus& v, WireWriter& w);
CoreLibraryIsbnStatus sse_decode_core_library_isbn_status(WireReader& r);
void sse_encode_list_core_library_isbn_status(const std::vector<CoreLibraryIsbnStatus>& v, WireWriter& w);
std::vector<CoreLibraryIsbnStatus> sse_decode_list_core_library_isbn_status(WireReader& r);

std::string toString(const CoreLibraryIsbnStatus& v);

// Wire order, and the names of the text form.
template <FieldsOf<CoreLibraryIsbnStatus> R, class F>
void wireFields(R& v, F&& f) {
    f("isbn", v.isbn);
    f("owned", v.owned);
    f("readingStatus", v.readingStatus);
}

}  // namespace corewire
