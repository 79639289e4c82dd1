#include "core_recommendation.h"

#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

namespace {

void encodeReason(WireWriter& w, const CoreRecommendationReason& v) {
    w.writeString(v.kind);
    w.writeString(v.detail);
}

CoreRecommendationReason decodeReason(WireReader& r) {
    CoreRecommendationReason v;
    v.kind = r.readString();
    v.detail = r.readString();
    return v;
}

void encodeSeries(WireWriter& w, const CoreDiscoverySeriesLookup& v) {
    w.writeString(v.key);
    w.writeString(v.name);
    writeStringList(w, v.isbns);
    writeStringList(w, v.memberIsbns);
    writeStringList(w, v.memberTitleAuthorKeys);
}

CoreDiscoverySeriesLookup decodeSeries(WireReader& r) {
    CoreDiscoverySeriesLookup v;
    v.key = r.readString();
    v.name = r.readString();
    v.isbns = readStringList(r);
    v.memberIsbns = readStringList(r);
    v.memberTitleAuthorKeys = readStringList(r);
    return v;
}

void encodeAuthor(WireWriter& w, const CoreDiscoveryAuthorLookup& v) {
    w.writeString(v.name);
    writeStringList(w, v.anchorIsbns);
}

CoreDiscoveryAuthorLookup decodeAuthor(WireReader& r) {
    CoreDiscoveryAuthorLookup v;
    v.name = r.readString();
    v.anchorIsbns = readStringList(r);
    return v;
}

}  // namespace

void sse_encode_core_recommendation(const CoreRecommendation& v, WireWriter& w) {
    sse_encode_core_book(v.book, w);
    w.writeF64(v.score);
    writeList(w, v.reasons, encodeReason);
}

CoreRecommendation sse_decode_core_recommendation(WireReader& r) {
    CoreRecommendation v;
    v.book = sse_decode_core_book(r);
    v.score = r.readF64();
    v.reasons = readList(r, decodeReason);
    return v;
}

void sse_encode_list_core_recommendation(const std::vector<CoreRecommendation>& v, WireWriter& w) {
    writeList(w, v, [](WireWriter& ww, const CoreRecommendation& x) { sse_encode_core_recommendation(x, ww); });
}

std::vector<CoreRecommendation> sse_decode_list_core_recommendation(WireReader& r) {
    return readList(r, sse_decode_core_recommendation);
}

void sse_encode_core_recommendation_response(const CoreRecommendationResponse& v, WireWriter& w) {
    sse_encode_list_core_recommendation(v.recommendations, w);
    writeStringList(w, v.topSubjects);
    writeStringList(w, v.topAuthors);
    w.writeU32(v.basisBookCount);
}

CoreRecommendationResponse sse_decode_core_recommendation_response(WireReader& r) {
    CoreRecommendationResponse v;
    v.recommendations = sse_decode_list_core_recommendation(r);
    v.topSubjects = readStringList(r);
    v.topAuthors = readStringList(r);
    v.basisBookCount = r.readU32();
    return v;
}

void sse_encode_core_discovery_lookup_inputs(const CoreDiscoveryLookupInputs& v, WireWriter& w) {
    writeList(w, v.seriesLookups, encodeSeries);
    writeList(w, v.authorLookups, encodeAuthor);
    writeStringList(w, v.ownedIsbns);
    writeStringList(w, v.ownedTitleAuthorKeys);
    writeStringList(w, v.readIsbns);
    writeStringList(w, v.readTitleAuthorKeys);
}

CoreDiscoveryLookupInputs sse_decode_core_discovery_lookup_inputs(WireReader& r) {
    CoreDiscoveryLookupInputs v;
    v.seriesLookups = readList(r, decodeSeries);
    v.authorLookups = readList(r, decodeAuthor);
    v.ownedIsbns = readStringList(r);
    v.ownedTitleAuthorKeys = readStringList(r);
    v.readIsbns = readStringList(r);
    v.readTitleAuthorKeys = readStringList(r);
    return v;
}

}  // namespace corewire
