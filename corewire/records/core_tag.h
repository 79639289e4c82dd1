/*
 * Defines two independent value records, each with codecs for one item and for a list. Both are
 * described by a wireFields overload, whose order must match the other end of the wire. A tag has
 * a string id, a note a 32-bit one.
 */
#pragma once

// Shelves and book notes as the core sends them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

class WireReader;
class WireWriter;

struct CoreTag {
    std::string id;
    std::string name;
    // Tags link by id, not by pointer, so a list of them stays flat.
    std::optional<std::string> parentId;
    // Signed 64-bit, and not checked against totalCount here.
    int64_t count = 0;
    int64_t totalCount = 0;

    bool operator==(const CoreTag&) const = default;
};

void sse_encode_core_tag(const CoreTag& v, WireWriter& w);
CoreTag sse_decode_core_tag(WireReader& r);
void sse_encode_list_core_tag(const std::vector<CoreTag>& v, WireWriter& w);
std::vector<CoreTag> sse_decode_list_core_tag(WireReader& r);
std::string toString(const CoreTag& v);

// A plain record: no text form.
struct CoreBookNote {
    int32_t id = 0;
    std::string bookId;
    std::string content;
    // Page 0 and no page are different values.
    std::optional<int32_t> page;
    std::string createdAt;
    std::string updatedAt;

    bool operator==(const CoreBookNote&) const = default;
};

void sse_encode_core_book_note(const CoreBookNote& v, WireWriter& w);
CoreBookNote sse_decode_core_book_note(WireReader& r);
void sse_encode_list_core_book_note(const std::vector<CoreBookNote>& v, WireWriter& w);
std::vector<CoreBookNote> sse_decode_list_core_book_note(WireReader& r);

// Wire order, and the names of the text form.
template <FieldsOf<CoreTag> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("name", v.name);
    f("parentId", v.parentId);
    // count and totalCount have one type, so swapping them would decode unnoticed.
    f("count", v.count);
    f("totalCount", v.totalCount);
}

template <FieldsOf<CoreBookNote> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("bookId", v.bookId);
    f("content", v.content);
    f("page", v.page);
    f("createdAt", v.createdAt);
    f("updatedAt", v.updatedAt);
}

}  // namespace corewire
