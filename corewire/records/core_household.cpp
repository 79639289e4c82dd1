#include "core_household.h"

#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_reader(const CoreReader& v, WireWriter& w) {
    w.writeString(v.id);
    w.writeString(v.name);
}

CoreReader sse_decode_core_reader(WireReader& r) {
    CoreReader out;
    out.id = r.readString();
    out.name = r.readString();
    return out;
}

void sse_encode_core_reading_import_report(const CoreReadingImportReport& v, WireWriter& w) {
    w.writeU32(v.matched);
    w.writeU32(v.created);
    w.writeU32(v.ambiguous);
    writeStringList(w, v.ambiguousItems);
    w.writeU32(v.skipped);
}

CoreReadingImportReport sse_decode_core_reading_import_report(WireReader& r) {
    CoreReadingImportReport out;
    out.matched = r.readU32();
    out.created = r.readU32();
    out.ambiguous = r.readU32();
    out.ambiguousItems = readStringList(r);
    out.skipped = r.readU32();
    return out;
}

}  // namespace corewire
