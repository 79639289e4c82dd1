// Searches of the public book services: the unified search, the ISBN lookup, and where the
// sources are reached. The sources are asked with no database connection held.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_route_parts.h"
#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/search_settings_store.h"
#include "core/auth/auth_store.h"
#include "core/http/http_server.h"
#include "core/net/metadata_service.h"
#include "core/runtime/runtime.h"
#include "json_or_null.h"
#include "json_util.h"
#include "route_table.h"

namespace core::http {

using nlohmann::json;
using net::SourceEdition;

namespace {

// The number of results a plain search asks for; a request with autocomplete=true gets the shorter
// limit below instead.
constexpr int kSearchLimit = 20;
constexpr int kAutocompleteLimit = 5;
constexpr const char* kNoticesHeader = "x-shelvio-notices";

// Cuts the "lang" parameter at its commas, trims each piece and drops the empty ones: "fr, en,,de"
// gives fr, en and de. A missing parameter gives an empty list.
std::vector<std::string> splitLanguages(const std::optional<std::string>& text) {
    std::vector<std::string> out;
    if (!text) return out;
    size_t start = 0;
    // The bound includes text->size() because a trailing comma puts start exactly there: for "fr,"
    // start becomes 3, substr(3) is a valid empty piece that is dropped, and the missing next
    // comma ends the loop.
    while (start <= text->size()) {
        const size_t comma = text->find(',', start);
        const std::string part = net::source_text::trim(text->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!part.empty()) out.push_back(part);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

// Treats a parameter sent without a value like one that was not sent, so "source=" searches
// without a chosen source instead of being refused as an unknown one.
std::optional<std::string> nonEmptyParam(const Request& req, const char* key) {
    auto v = req.param(key);
    if (v && v->empty()) return std::nullopt;
    return v;
}

// The sources give the year as text while the API sends a number: "1998" becomes 1998, and a
// missing year becomes null.
json yearJson(const std::optional<std::string>& year) {
    if (!year) return nullptr;
    return std::stoi(*year);
}

// Starts from an explicit array, so an edition without authors gives [] and not null. Search
// results and the ISBN lookup share this form.
json authorsJson(const SourceEdition& e) {
    json out = json::array();
    for (const auto& a : e.authors) out.push_back(a);
    return out;
}

// Sends the authors twice: "author" as one text for display, "authors" as a list. Two authors A
// and B give "A, B" and ["A","B"]; with none, "author" is null and the list is empty.
json resultJson(const SourceEdition& e) {
    std::string author;
    for (const auto& a : e.authors) author += (author.empty() ? "" : ", ") + a;
    return json{{"title", orNull(e.title)},
                {"author", e.authors.empty() ? json(nullptr) : json(author)},
                {"authors", authorsJson(e)},
                {"publisher", orNull(e.publisher)},
                {"language", orNull(e.language)},
                {"cover_url", orNull(e.coverUrl)},
                {"source", e.source},
                {"isbn", orNull(e.isbn)},
                {"publication_year", yearJson(e.publicationYear)},
                {"summary", orNull(e.summary)},
                {"page_count", e.pageCount ? json(*e.pageCount) : json(nullptr)}};
}

// The source setup is loaded from the database on each call, and the service lives no longer than
// the request that asked for it, so no setup is carried from one request to the next.
net::MetadataService serviceFor(Runtime& rt) { return net::MetadataService(net::loadSourceSetup(*rt.database())); }

void searchUnified(Runtime& rt, const Request& req, Response& res) {
    net::SearchQuery q;
    q.q = nonEmptyParam(req, "q");
    q.title = nonEmptyParam(req, "title");
    q.author = nonEmptyParam(req, "author");
    q.subject = nonEmptyParam(req, "subject");
    q.languages = splitLanguages(req.param("lang"));
    // The comparison is with the exact text "true": a missing parameter, "1" or "TRUE" leaves the
    // full limit of 20.
    q.limit = req.param("autocomplete") == "true" ? kAutocompleteLimit : kSearchLimit;
    const auto source = nonEmptyParam(req, "source");

    net::MetadataService service = serviceFor(rt);
    // Checked before the search starts, so a misspelt source is reported to the caller and not
    // answered with an empty list.
    if (source && !service.isKnownSource(*source)) throw badRequest("unknown source: " + *source);
    const net::SearchOutcome outcome = service.search(q, source);

    json results = json::array();
    for (const auto& e : outcome.results) results.push_back(resultJson(e));
    sendJson(res, 200, results);
    // The body stays a bare array of results whatever happened at the sources; their notices
    // travel in a header, joined by commas without spaces. Without notices the header is left out.
    if (!outcome.notices.empty()) {
        std::string notices;
        for (const auto& n : outcome.notices) notices += (notices.empty() ? "" : ",") + n;
        res.headers.emplace_back(kNoticesHeader, notices);
    }
}

void lookupIsbn(Runtime& rt, const Request& req, Response& res) {
    // The whole rest of the path: an ISBN typed with a "/" or "?" (sent percent-encoded) still
    // arrives here; only its digits and X count.
    const std::string& asked = req.matches.at(1);
    // The cleaned text is what is looked up and sent back, while the "not found" messages quote
    // the text as it was asked.
    const std::string isbn = normalizeIsbn(asked);
    // Only the length decides here: "978-2-07-036822-8" leaves 13 characters and goes on, while
    // "12345" is answered as not found without asking a source.
    if (isbn.size() != 10 && isbn.size() != 13) throw notFound("No edition found for ISBN " + asked);
    net::MetadataService service = serviceFor(rt);
    bool answered = false;
    const auto edition = service.lookupEdition(isbn, splitLanguages(req.param("lang")), &answered);
    if (!edition) {
        // Tells "nothing found" from "nobody answered". The 502 needs both that no source answered
        // and that at least one was usable for these languages; with no usable source at all the
        // answer is the plain 404.
        if (!answered && !service.usableSources(splitLanguages(req.param("lang"))).empty()) {
            throw HttpError(502, "no book source could be reached");
        }
        throw notFound("No edition found for ISBN " + asked);
    }
    sendJson(res, 200,
             json{{"isbn", isbn},
                  {"title", orNull(edition->title)},
                  {"authors", authorsJson(*edition)},
                  {"publisher", orNull(edition->publisher)},
                  {"publication_year", yearJson(edition->publicationYear)},
                  {"cover_url", orNull(edition->coverUrl)},
                  {"summary", orNull(edition->summary)},
                  {"page_count", edition->pageCount ? json(*edition->pageCount) : json(nullptr)},
                  {"language", orNull(edition->language)},
                  {"source", edition->source}});
}

// The addresses that can be shown and changed. Both sourceUrlsJson and setSourceUrls go by this
// list, so a name added here becomes visible and settable at once, and needs an address from
// net::defaultBaseUrl.
const std::vector<std::string>& urlSettingNames() {
    static const std::vector<std::string> names{net::kInventaire, net::kOpenLibrary, net::kOpenLibraryCovers, net::kBnf,
                                                net::kGoogleBooks};
    return names;
}

json sourceUrlsJson(SearchSettingsStore& store) {
    json out = json::object();
    // Reports the address in effect: the stored one, or the built-in one where none is stored.
    for (const auto& name : urlSettingNames()) out[name] = store.sourceUrl(name).value_or(net::defaultBaseUrl(name));
    return out;
}

void getSourceUrls(Runtime& rt, const Request&, Response& res) {
    // The handle is kept in a local declared before the session and the store, so it is released
    // after them.
    auto db = rt.database();
    DbSession session = db->session();
    SearchSettingsStore store(session, db->path());
    sendJson(res, 200, sourceUrlsJson(store));
}

// {"openlibrary": "http://127.0.0.1:8123", …}; an empty text restores the built-in address.
void setSourceUrls(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    // The changes are gathered here while the whole body is checked. One bad entry refuses the
    // request before the database is opened, so the good entries beside it are not stored either.
    std::vector<std::pair<std::string, std::string>> changes;
    for (const auto& [name, value] : body.items()) {
        if (std::find(urlSettingNames().begin(), urlSettingNames().end(), name) == urlSettingNames().end())
            throw badRequest("unknown source: " + name);
        if (!value.is_string()) throw badRequest("invalid field \"" + name + "\": expected a string");
        const std::string url = value.get<std::string>();
        if (!url.empty() && !url.starts_with("http://") && !url.starts_with("https://"))
            throw badRequest("invalid field \"" + name + "\": expected an http or https URL");
        changes.emplace_back(name, url);
    }
    auto db = rt.database();
    DbSession session = db->session();
    Transaction tx(session);
    SearchSettingsStore store(session, db->path());
    // All changes share one transaction. The reply is read back after the commit and lists every
    // known source, not just the changed ones.
    for (const auto& [name, url] : changes) store.setSourceUrl(name, url);
    tx.commit();
    sendJson(res, 200, sourceUrlsJson(store));
}

// {"config_json": text}: the MCP client configuration that reaches this library's API as its
// owner, so it holds the owner's credential: the server's owner secret, or on a server with
// logins the caller's own token. The route checks the caller itself, whatever its exposure.
void mcpConfig(Runtime& rt, const Request& req, Response& res) {
    const HttpServer& server = rt.httpServer();
    // Comes before any credential is read, so a caller who is not the owner gets the 403 and
    // nothing else.
    if (!server.callerIsOwner(req)) throw HttpError(403, "forbidden: the MCP configuration is for the library's owner only");
    const std::string credential = server.loginRequired()
                                       ? auth::bearerToken(req.header("authorization").value_or("")).value_or("")
                                       : server.ownerSecret();
    // An ordered_json keeps the keys as inserted, "url" before "headers"; the plain json type
    // would sort them by name.
    nlohmann::ordered_json entry;
    entry["url"] = server.origin();
    entry["headers"] = {{"Authorization", "Bearer " + credential}};
    nlohmann::ordered_json config;
    config["mcpServers"]["shelvio"] = std::move(entry);
    // The reply carries a credential, so caches are told not to keep it.
    res.headers.emplace_back("Cache-Control", "no-store");
    // The configuration goes out as indented text inside a string, not as nested JSON, which also
    // keeps its key order although the outer object is a plain json.
    sendJson(res, 200, json{{"config_json", config.dump(2)}});
}

}  // namespace

void registerSearchRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/integrations/search_unified", Exposure::LoopbackOnly, guarded<searchUnified>);
    table.add(Method::Get, "/api/integrations/sources", Exposure::LoopbackOnly, guarded<getSourceUrls>);
    table.add(Method::Put, "/api/integrations/sources", Exposure::LoopbackOnly, guarded<setSourceUrls>);
    table.add(Method::Get, "/api/integrations/mcp-config", Exposure::LoopbackOnly, guarded<mcpConfig>);
    // The group in this pattern is what lookupIsbn reads as matches.at(1), so it has to stay if
    // the path changes.
    table.add(Method::Get, "/api/lookup/(.+)", Exposure::LoopbackOnly, guarded<lookupIsbn>);
}

}  // namespace core::http
