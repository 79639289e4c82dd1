// The hub's discovery protocol (ours; JSON over HTTP): a library asks which volumes a series it
// collects has, and which works an author it owns wrote. Nobody signs in: the questions carry
// only ISBNs, a name and reading languages, and the answers only what the hub knows of series
// and authors.
//
//   POST /api/discovery/series   {"isbns": [text], "name"?: text, "langs"?: [text]}
//   POST /api/discovery/author   {"name": text, "anchor_isbns"?: [text], "langs"?: [text]}
//
// At most 500 ISBNs, a name of at most 1024 bytes, 16 language tags; a body of at most 64 KiB.
// Any other shape: 400 {"error"}. A series is found by the ISBNs of its editions (the one most of
// them name, an ISBN-10 counting as its ISBN-13), else by its name or another name of it; an
// author by the ISBNs of its works' editions, else by a name whatever the order of its words.
// Answers, status 200:
//
//   {"status": "resolved", "series": SERIES} | {"status": "resolved", "author": AUTHOR}
//   {"status": "ambiguous"}      more than one series or author fits equally
//   {"status": "unknown"}        none fits
//   {"status": "unavailable", "retry_after": seconds}   the hub cannot answer now
//
// SERIES {"source_id", "label", "volumes": [{"ordinal": integer, "title", "authors": [text],
//   "year"?: integer, "editions": [EDITION]}]}, at most 200 volumes.
// AUTHOR {"source": "reference" | "catalogues", "source_id", "label", "works": [{"title",
//   "titles"?: [text], "authors": [text], "year"?: integer, "editions_count": integer,
//   "editions": [EDITION]}]}, at most 100 works.
// EDITION {"isbn"?: ISBN-10 or ISBN-13 digits, "lang"?: language tag, "cover_url"?: an http(s)
//   URL}; at most 20 per volume or work, those in the asked languages first. The volumes or works
//   of an answer hold at most 192 KiB of JSON text (those past it are left out from the end).
//
// What the hub knows: the reference its operator loads (--discovery FILE, the same SERIES and
// AUTHOR shapes: {"series": [SERIES + "names"?: [text]], "authors": [AUTHOR + "names"?: [text]]},
// items of the wrong shape skipped), and the catalogues that listed libraries publish in the
// directory: their books add covers to the editions, and editions and works to the authors they
// name; an author the reference lacks is answered from them alone ("source": "catalogues").
// Libraries that are not listed keep their catalogue to their followers and are never read here.

#include "discovery_routes.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corewire/bounded_json.h"

namespace hub {

using nlohmann::json;

namespace discovery_routes {

constexpr size_t kMaxBody = 64 * 1024;
constexpr size_t kMaxIsbns = 500;
constexpr size_t kMaxLangs = 16;
constexpr size_t kMaxName = 1024;
constexpr int kRetryAfterSeconds = 300;

// A list of texts at `key`; absent is empty, anything else refuses the request.
bool texts(const json& body, const char* key, size_t cap, size_t maxLength, std::vector<std::string>* out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return true;
    if (!it->is_array() || it->size() > cap) return false;
    for (const json& v : *it) {
        if (!v.is_string() || v.get_ref<const std::string&>().size() > maxLength) return false;
        out->push_back(v.get<std::string>());
    }
    return true;
}

struct Question {
    std::vector<std::string> isbns;
    std::string name;
    std::vector<std::string> langs;
};

// The question in the body, or nothing after answering the refusal.
std::optional<Question> question(const http::Request& req, http::Response& res, const char* isbnsKey, bool nameNeeded) {
    if (req.body.size() > kMaxBody) {
        http::error(res, 413, "too large");
        return std::nullopt;
    }
    std::string refusal;
    const json body = corewire::parseBoundedJson(req.body, &refusal);
    if (!refusal.empty()) {
        http::error(res, 400, refusal);
        return std::nullopt;
    }
    if (!body.is_object()) {
        http::error(res, 400, "expected a JSON object");
        return std::nullopt;
    }
    Question q;
    if (!texts(body, isbnsKey, kMaxIsbns, 64, &q.isbns)) {
        http::error(res, 400, std::string("invalid field \"") + isbnsKey + "\"");
        return std::nullopt;
    }
    if (!texts(body, "langs", kMaxLangs, 35, &q.langs)) {
        http::error(res, 400, "invalid field \"langs\"");
        return std::nullopt;
    }
    const auto name = body.find("name");
    const bool absent = name == body.end() || name->is_null();
    if ((absent && nameNeeded) || (!absent && (!name->is_string() || name->get_ref<const std::string&>().size() > kMaxName))) {
        http::error(res, 400, "invalid field \"name\"");
        return std::nullopt;
    }
    if (!absent) q.name = name->get<std::string>();
    return q;
}

// The store failing is the hub's trouble, not the library's: it asks again later.
template <typename Answer>
void answer(http::Response& res, Answer&& make) {
    try {
        http::reply(res, 200, make());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "discovery: %s\n", e.what());
        http::reply(res, 200, json{{"status", "unavailable"}, {"retry_after", kRetryAfterSeconds}});
    }
}

}  // namespace discovery_routes

void registerDiscoveryRoutes(http::Server& server, DiscoveryStore& discovery) {
    server.Post("/api/discovery/series", [&discovery](const http::Request& req, http::Response& res) {
        const auto q = discovery_routes::question(req, res, "isbns", false);
        if (!q) return;
        discovery_routes::answer(res, [&] { return discovery.answerSeries(q->isbns, q->name, q->langs); });
    });
    server.Post("/api/discovery/author", [&discovery](const http::Request& req, http::Response& res) {
        const auto q = discovery_routes::question(req, res, "anchor_isbns", true);
        if (!q) return;
        discovery_routes::answer(res, [&] { return discovery.answerAuthor(q->name, q->isbns, q->langs); });
    });
}

DiscoveryStore::Loaded loadDiscoveryReference(DiscoveryStore& discovery, const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the discovery reference " + file.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const json reference = corewire::parseBoundedJson(text);
    if (!reference.is_object()) throw std::runtime_error("the discovery reference is no JSON object: " + file.string());
    return discovery.replaceReference(reference);
}

}  // namespace hub
