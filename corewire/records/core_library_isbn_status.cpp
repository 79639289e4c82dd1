#include "core_library_isbn_status.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_library_isbn_status(const CoreLibraryIsbnStatus& v, WireWriter& w) {
    w.writeString(v.isbn);
    w.writeBool(v.owned);
    w.writeString(v.readingStatus);
}

CoreLibraryIsbnStatus sse_decode_core_library_isbn_status(WireReader& r) {
    CoreLibraryIsbnStatus v;
    v.isbn = r.readString();
    v.owned = r.readBool();
    v.readingStatus = r.readString();
    return v;
}

void sse_encode_list_core_library_isbn_status(const std::vector<CoreLibraryIsbnStatus>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreLibraryIsbnStatus& s) { sse_encode_core_library_isbn_status(s, ww); });
}

std::vector<CoreLibraryIsbnStatus> sse_decode_list_core_library_isbn_status(WireReader& r) {
    return readList(r, [](WireReader& rr) { return sse_decode_core_library_isbn_status(rr); });
}

std::string toString(const CoreLibraryIsbnStatus& v) {
    return RecordText("CoreLibraryIsbnStatus")
        .field("isbn", v.isbn)
        .field("owned", v.owned)
        .field("readingStatus", v.readingStatus)
        .str();
}

}  // namespace corewire
