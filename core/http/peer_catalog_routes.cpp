// The copies this library keeps of its peers' catalogues, for the application (loopback only):
//
//   POST /api/peers/proxy_search        {"peer_url", "query", "page"?, "limit"?}: one page of a
//                                       known peer's catalogue read from the peer, with books
//                                       whose title or author holds the query (case ignored).
//   POST /api/peers/{id}/cache_books    {"books": [book], "is_full_snapshot": bool}: stored in
//                                       the peer's copy; a full snapshot replaces it, and the
//                                       next sync with the peer reads it in full.
//   POST /api/peers/cached_books_by_url {"url"}: {"books", "total"} from the copy.
//   POST /api/peers/cleanup_stale_cache drops the copies of peers that are not connected.

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/db/peers_store.h"
#include "core/net/peer_client.h"
#include "core/text/plain_text.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"
#include "corewire/bounded_json.h"

namespace core::http {

using nlohmann::json;

namespace {

bool matches(const json& book, const std::string& query) {
    if (query.empty()) return true;
    for (const char* key : {"title", "author"}) {
        if (book.contains(key) && book[key].is_string() && lowered(book[key].get<std::string>()).find(query) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void proxySearch(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto peerUrl = textField(body, "peer_url");
    if (!peerUrl.value) throw badRequest("invalid field \"peer_url\": expected a string");
    const auto url = net::parsePeerUrl(*peerUrl.value);
    if (!url) throw badRequest("invalid field \"peer_url\": expected an http base address");
    const std::string query = lowered(textField(body, "query").value.value_or(""));
    const auto page = integerField(body, "page").value;
    const auto limit = integerField(body, "limit").value;
    // Only the addresses of known peers: the route must not fetch what a caller names.
    const bool known = readingStore<PeersStore>(rt, [&](PeersStore& s) {
        for (const PeerRecord& p : s.list()) {
            const auto at = net::parsePeerUrl(p.url);
            if (at && at->host == url->host && at->port == url->port) return true;
        }
        return false;
    });
    if (!known) throw notFound("peer not found");
    std::string target = "/api/books?owned_only=true";
    if (page && limit && *page > 0 && *limit > 0) {
        target += "&page=" + std::to_string(*page) + "&limit=" + std::to_string(std::min<int64_t>(*limit, 500));
    }
    const net::PeerReply reply = net::peerGet(*url, target, net::PeerLimits{.maxBodyBytes = 64 * 1024 * 1024});
    if (!reply.answered || reply.status != 200) {
        sendError(res, 502, "peer unreachable");
        return;
    }
    std::string refusal;
    const json peerBody = corewire::parseBoundedJson(reply.body, &refusal);
    if (!refusal.empty()) {
        sendError(res, 502, "peer sent an unreadable catalogue: " + refusal);
        return;
    }
    const json* books = peerBody.is_object() && peerBody.contains("books") && peerBody["books"].is_array()
                            ? &peerBody["books"]
                            : (peerBody.is_array() ? &peerBody : nullptr);
    if (!books) {
        sendError(res, 502, "peer sent no catalogue");
        return;
    }
    json out = json::array();
    for (const json& b : *books) {
        if (b.is_object() && matches(b, query)) out.push_back(b);
    }
    sendJson(res, 200, out);
}

int64_t peerIdParam(const Request& req) {
    const std::string& text = req.matches.at(1);
    int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size()) throw badRequest("invalid peer id: " + text);
    return id;
}

void cacheBooks(Runtime& rt, const Request& req, Response& res) {
    const int64_t peerId = peerIdParam(req);
    const json body = parseObjectBody(req.body);
    if (!body.contains("books") || !body["books"].is_array()) throw badRequest("invalid field \"books\": expected a list");
    const bool full = boolField(body, "is_full_snapshot").value.value_or(false);
    const int64_t count = writingStore<PeersStore>(rt, [&](PeersStore& s) {
        if (!s.find(peerId)) throw notFound("peer not found: " + std::to_string(peerId));
        if (full) {
            // A copy this library did not read itself is no longer the one the stored tag and
            // cursor describe: the next read of the peer is a full one.
            s.replaceBooks(peerId, body["books"], std::nullopt, std::nullopt);
            Statement st(s.session(), "UPDATE peers SET delta_cursor = NULL WHERE id = ?1");
            st.bindInt64(1, peerId);
            st.run();
        } else {
            std::vector<CatalogOperation> ops;
            for (const json& b : body["books"]) {
                if (b.is_object()) ops.push_back({false, "", &b});
            }
            s.applyOperations(peerId, ops);
        }
        return s.bookCount(peerId);
    });
    sendJson(res, 200, json{{"message", "Books cached"}, {"books", count}});
}

void cachedBooksByUrl(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto url = textField(body, "url");
    if (!url.value) throw badRequest("invalid field \"url\": expected a string");
    json books = json::array();
    readingStore<PeersStore>(rt, [&](PeersStore& s) {
        const auto peer = s.findByUrl(*url.value);
        if (!peer) return;
        Statement st(s.session(), "SELECT data_json FROM peer_books WHERE peer_id = ?1 AND wanted = 0 ORDER BY rowid");
        st.bindInt64(1, peer->id);
        while (st.step()) {
            json b = corewire::parseBoundedJson(st.columnOptText(0).value_or("null"));
            if (b.is_object()) books.push_back(std::move(b));
        }
    });
    const size_t total = books.size();
    sendJson(res, 200, json{{"books", std::move(books)}, {"total", total}});
}

void cleanupStaleCache(Runtime& rt, const Request&, Response& res) {
    const int64_t removed = writingStore<PeersStore>(rt, [&](PeersStore& s) {
        Statement st(s.session(),
                     "DELETE FROM peer_books WHERE peer_id NOT IN (SELECT id FROM peers WHERE status = ?1)");
        st.bindText(1, kPeerAccepted);
        st.run();
        return static_cast<int64_t>(s.session().changes());
    });
    sendJson(res, 200, json{{"removed", removed}});
}

}  // namespace

void registerPeerCatalogRoutes(RouteTable& table) {
    table.add(Method::Post, "/api/peers/proxy_search", Exposure::LoopbackOnly, guarded<proxySearch>);
    table.add(Method::Post, "/api/peers/([0-9]+)/cache_books", Exposure::LoopbackOnly, guarded<cacheBooks>);
    table.add(Method::Post, "/api/peers/cached_books_by_url", Exposure::LoopbackOnly, guarded<cachedBooksByUrl>);
    table.add(Method::Post, "/api/peers/cleanup_stale_cache", Exposure::LoopbackOnly, guarded<cleanupStaleCache>);
}

}  // namespace core::http
