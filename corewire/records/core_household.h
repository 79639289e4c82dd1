#pragma once

// Household readers and the report of an import of their readings. Plain records: no text form.

#include <cstdint>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

class WireReader;
class WireWriter;

struct CoreReader {
    std::string id;
    std::string name;

    bool operator==(const CoreReader&) const = default;
};

struct CoreReadingImportReport {
    uint32_t matched = 0;
    uint32_t created = 0;
    uint32_t ambiguous = 0;
    std::vector<std::string> ambiguousItems;
    uint32_t skipped = 0;

    bool operator==(const CoreReadingImportReport&) const = default;
};

void sse_encode_core_reader(const CoreReader& v, WireWriter& w);
CoreReader sse_decode_core_reader(WireReader& r);
void sse_encode_core_reading_import_report(const CoreReadingImportReport& v, WireWriter& w);
CoreReadingImportReport sse_decode_core_reading_import_report(WireReader& r);

// Wire order, and the names of the text form.
template <FieldsOf<CoreReader> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("name", v.name);
}

template <FieldsOf<CoreReadingImportReport> R, class F>
void wireFields(R& v, F&& f) {
    f("matched", v.matched);
    f("created", v.created);
    f("ambiguous", v.ambiguous);
    f("ambiguousItems", v.ambiguousItems);
    f("skipped", v.skipped);
}

}  // namespace corewire
