#include "core_cover_metadata.h"

#include "../record_text.h"
#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

namespace {

template <typename T>
std::string listText(const std::vector<T>& items) {
    std::string s = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) s += ", ";
        s += toString(items[i]);
    }
    return s + "]";
}

}  // namespace

void sse_encode_core_book_metadata(const CoreBookMetadata& v, WireWriter& w) {
    writeOptString(w, v.title);
    writeOptString(w, v.author);
    writeOptString(w, v.publisher);
    writeOptString(w, v.publicationYear);
    writeOptString(w, v.coverUrl);
    writeOptString(w, v.summary);
    writeOpt(w, v.pageCount, [](WireWriter& ww, uint32_t n) { ww.writeU32(n); });
}

CoreBookMetadata sse_decode_core_book_metadata(WireReader& r) {
    CoreBookMetadata m;
    m.title = readOptString(r);
    m.author = readOptString(r);
    m.publisher = readOptString(r);
    m.publicationYear = readOptString(r);
    m.coverUrl = readOptString(r);
    m.summary = readOptString(r);
    m.pageCount = readOpt(r, [](WireReader& rr) { return rr.readU32(); });
    return m;
}

void sse_encode_opt_core_book_metadata(const std::optional<CoreBookMetadata>& v, WireWriter& w) {
    writeOpt(w, v, [](WireWriter& ww, const CoreBookMetadata& m) { sse_encode_core_book_metadata(m, ww); });
}

std::optional<CoreBookMetadata> sse_decode_opt_core_book_metadata(WireReader& r) {
    return readOpt(r, sse_decode_core_book_metadata);
}

std::string toString(const CoreBookMetadata& v) {
    return RecordText("CoreBookMetadata")
        .field("title", v.title)
        .field("author", v.author)
        .field("publisher", v.publisher)
        .field("publicationYear", v.publicationYear)
        .field("coverUrl", v.coverUrl)
        .field("summary", v.summary)
        .field("pageCount", v.pageCount)
        .str();
}

void sse_encode_core_cover_candidate(const CoreCoverCandidate& v, WireWriter& w) {
    w.writeString(v.url);
    w.writeString(v.source);
    writeOptString(w, v.language);
}

CoreCoverCandidate sse_decode_core_cover_candidate(WireReader& r) {
    CoreCoverCandidate c;
    c.url = r.readString();
    c.source = r.readString();
    c.language = readOptString(r);
    return c;
}

std::string toString(const CoreCoverCandidate& v) {
    return RecordText("CoreCoverCandidate").field("url", v.url).field("source", v.source).field("language", v.language).str();
}

void sse_encode_core_cover_source_status(const CoreCoverSourceStatus& v, WireWriter& w) {
    w.writeString(v.source);
    w.writeString(v.state);
    writeOptString(w, v.detail);
}

CoreCoverSourceStatus sse_decode_core_cover_source_status(WireReader& r) {
    CoreCoverSourceStatus s;
    s.source = r.readString();
    s.state = r.readString();
    s.detail = readOptString(r);
    return s;
}

std::string toString(const CoreCoverSourceStatus& v) {
    return RecordText("CoreCoverSourceStatus").field("source", v.source).field("state", v.state).field("detail", v.detail).str();
}

void sse_encode_core_cover_search_result(const CoreCoverSearchResult& v, WireWriter& w) {
    writeList(w, v.candidates, [](WireWriter& ww, const CoreCoverCandidate& c) { sse_encode_core_cover_candidate(c, ww); });
    writeList(w, v.sources, [](WireWriter& ww, const CoreCoverSourceStatus& s) { sse_encode_core_cover_source_status(s, ww); });
}

CoreCoverSearchResult sse_decode_core_cover_search_result(WireReader& r) {
    CoreCoverSearchResult out;
    out.candidates = readList(r, sse_decode_core_cover_candidate);
    out.sources = readList(r, sse_decode_core_cover_source_status);
    return out;
}

std::string toString(const CoreCoverSearchResult& v) {
    return RecordText("CoreCoverSearchResult")
        .field("candidates", listText(v.candidates))
        .field("sources", listText(v.sources))
        .str();
}

void sse_encode_bool_map(const OrderedMap<bool>& v, WireWriter& w) {
    writeMap(w, v, [](WireWriter& ww, bool b) { ww.writeBool(b); });
}

OrderedMap<bool> sse_decode_bool_map(WireReader& r) {
    return readMap(r, [](WireReader& rr) { return rr.readBool(); });
}

void sse_encode_string_map(const OrderedMap<std::string>& v, WireWriter& w) {
    writeMap(w, v, [](WireWriter& ww, const std::string& s) { ww.writeString(s); });
}

OrderedMap<std::string> sse_decode_string_map(WireReader& r) {
    return readMap(r, [](WireReader& rr) { return rr.readString(); });
}

void sse_encode_core_search_settings(const CoreSearchSettings& v, WireWriter& w) {
    sse_encode_bool_map(v.fallbackPreferences, w);
    sse_encode_string_map(v.apiKeys, w);
}

CoreSearchSettings sse_decode_core_search_settings(WireReader& r) {
    CoreSearchSettings s;
    s.fallbackPreferences = sse_decode_bool_map(r);
    s.apiKeys = sse_decode_string_map(r);
    return s;
}

}  // namespace corewire
