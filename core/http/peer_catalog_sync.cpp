#include "peer_catalog_sync.h"

#include <charconv>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/net/peer_client.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stream_hub.h"
#include "corewire/records/core_events.h"
#include "corewire/bounded_json.h"
#include "peer_auth.h"

namespace core::http {

using nlohmann::json;

namespace {

std::optional<std::vector<CatalogOperation>> readOperations(const json& body) {
    const auto ops = body.find("operations");
    if (ops == body.end() || !ops->is_array()) return std::nullopt;
    std::vector<CatalogOperation> out;
    for (const json& op : *ops) {
        if (!op.is_object() || !op.contains("op") || !op["op"].is_string()) continue;
        const std::string kind = op["op"].get<std::string>();
        if (kind == "delete") {
            const auto id = op.find("book_id");
            if (id != op.end() && id->is_string()) out.push_back({true, id->get<std::string>(), nullptr});
            if (id != op.end() && id->is_number_integer()) out.push_back({true, std::to_string(id->get<int64_t>()), nullptr});
        } else if (kind == "upsert") {
            const auto book = op.find("book");
            if (book != op.end() && book->is_object()) out.push_back({false, "", &*book});
        }
    }
    return out;
}

template <typename Work>
auto peersWrite(Runtime& rt, Work&& work) {
    auto db = rt.database();
    DbSession session = db->session();
    Transaction tx(session);
    PeersStore store(session, utcNowText);
    auto result = work(store);
    tx.commit();
    return result;
}

// This library's signature on a read of `peer` (peer_auth.h).
std::map<std::string, std::string> signedRead(Runtime& rt, const PeerRecord& peer, const std::string& target) {
    std::map<std::string, std::string> out;
    for (auto& [name, value] : signedPeerHeaders(*rt.database(), peer, "GET", target)) out.emplace(name, std::move(value));
    return out;
}

enum class DeltaEnd { Done, Expired, FullRead, Failed };

// The delta road. `applied` tells whether anything was written before it ended.
DeltaEnd deltaRoad(Runtime& rt, const PeerRecord& peer, const net::PeerUrl& url, const CatalogSyncLimits& limits,
                   CatalogSync& out, bool& applied) {
    int64_t cursor = *peer.deltaCursor;
    for (out.deltaRounds = 0; out.deltaRounds < limits.maxDeltaRounds;) {
        ++out.deltaRounds;
        const std::string target = "/api/books?owned_only=true&since=" + std::to_string(cursor);
        const net::PeerReply reply = net::peerGet(url, target,
                                                  net::PeerLimits{.total = limits.peerDeadline, .maxBodyBytes = limits.maxDeltaBytes},
                                                  signedRead(rt, peer, target));
        if (!reply.answered) {
            out.error = reply.error;
            return DeltaEnd::Failed;
        }
        out.bytes += reply.body.size();
        if (reply.status == 410) return DeltaEnd::Expired;
        if (reply.status != 200) return DeltaEnd::FullRead;
        const json body = corewire::parseBoundedJson(reply.body);
        if (!body.is_object()) return DeltaEnd::FullRead;
        const auto ops = readOperations(body);
        const auto latest = body.find("latest_cursor");
        if (!ops || latest == body.end() || !latest->is_number_integer()) return DeltaEnd::FullRead;
        const int64_t next = latest->get<int64_t>();
        const auto more = body.find("has_more");
        const bool hasMore = more != body.end() && more->is_boolean() && more->get<bool>();
        // A page that claims more without moving the cursor would be asked for again and again.
        if (hasMore && next <= cursor) return DeltaEnd::FullRead;
        peersWrite(rt, [&](PeersStore& s) {
            s.applyOperations(peer.id, *ops);
            s.setDeltaCursor(peer.id, next);
            s.markSeen(peer.id);
            return 0;
        });
        applied = applied || !ops->empty();
        if (!hasMore) return DeltaEnd::Done;
        cursor = next;
    }
    return DeltaEnd::FullRead;
}

// What the peer wants, which it tells only the libraries it is connected to. Kept as it was when
// the peer does not answer it (an older core, or one that no longer counts this one a peer).
// Whether they changed.
bool syncPeerWishes(Runtime& rt, const PeerRecord& peer, const net::PeerUrl& url, const CatalogSyncLimits& limits) {
    std::string self;
    {
        auto db = rt.database();
        DbSession session = db->session();
        self = meta::read(session, meta::kLibraryUuid).value_or("");
    }
    if (self.empty()) return false;
    const std::string target = "/api/peers/wishlist?library_uuid=" + self;
    const net::PeerReply reply = net::peerGet(url, target,
                                              net::PeerLimits{.total = limits.peerDeadline, .maxBodyBytes = limits.maxDeltaBytes},
                                              signedRead(rt, peer, target));
    if (!reply.answered || reply.status != 200) return false;
    const json body = corewire::parseBoundedJson(reply.body);
    if (!body.is_object() || !body.contains("books") || !body["books"].is_array()) return false;
    std::vector<std::pair<std::string, std::string>> wishes;
    for (const json& b : body["books"]) {
        if (!b.is_object() || !b.contains("isbn") || !b["isbn"].is_string()) continue;
        const auto title = b.find("title");
        wishes.emplace_back(b["isbn"].get<std::string>(),
                            title != b.end() && title->is_string() ? title->get<std::string>() : std::string());
    }
    return peersWrite(rt, [&](PeersStore& s) { return s.replaceWishes(peer.id, wishes); });
}

}  // namespace

CatalogSync syncPeerCatalog(Runtime& rt, const PeerRecord& peer, const CatalogSyncLimits& limits) {
    CatalogSync out;
    const auto url = net::parsePeerUrl(peer.url);
    if (!url) {
        out.status = 400;
        out.error = "peer has no http address";
        return out;
    }
    bool changed = false;
    std::optional<std::string> etag = peer.catalogEtag;
    if (peer.deltaCursor && peer.lastSyncedAt) {
        const DeltaEnd end = deltaRoad(rt, peer, *url, limits, out, changed);
        if (end == DeltaEnd::Failed) {
            out.status = 502;
            return out;
        }
        if (end == DeltaEnd::Done) {
            out.ok = true;
            out.mode = "delta";
        }
        // After a misbehaving delta road the copy may be half-updated: read it all again. After a
        // 410 the full read is revalidated: the etag carries the peer's epoch, so one from an
        // older history never matches.
        if (end == DeltaEnd::FullRead && changed) etag.reset();
    }
    if (!out.ok) {
        std::map<std::string, std::string> headers = signedRead(rt, peer, "/api/books?owned_only=true");
        if (etag) headers.emplace("If-None-Match", *etag);
        const net::PeerReply reply = net::peerGet(*url, "/api/books?owned_only=true",
                                                  net::PeerLimits{.total = limits.peerDeadline, .maxBodyBytes = limits.maxFullBytes}, headers);
        if (!reply.answered) {
            out.status = 502;
            out.error = reply.error;
            return out;
        }
        out.bytes += reply.body.size();
        const auto cursor = net::integerHeader(reply, "x-catalog-cursor");
        if (reply.status == 304 && etag) {
            peersWrite(rt, [&](PeersStore& s) {
                if (cursor) s.setDeltaCursor(peer.id, *cursor);
                s.markSeen(peer.id);
                return 0;
            });
            out.mode = "not_modified";
        } else if (reply.status == 200) {
            std::string refusal;
            const json body = corewire::parseBoundedJson(reply.body, &refusal);
            if (!refusal.empty()) {
                out.status = 502;
                out.error = "peer sent an unreadable catalogue: " + refusal;
                return out;
            }
            const json* books = nullptr;
            if (body.is_object() && body.contains("books") && body["books"].is_array()) books = &body["books"];
            if (body.is_array()) books = &body;
            if (!books) {
                out.status = 502;
                out.error = "peer sent no catalogue";
                return out;
            }
            std::optional<std::string> newEtag;
            if (const auto it = reply.headers.find("etag"); it != reply.headers.end()) newEtag = it->second;
            peersWrite(rt, [&](PeersStore& s) {
                s.replaceBooks(peer.id, *books, cursor, newEtag);
                return 0;
            });
            changed = true;
            out.mode = "full";
        } else {
            out.status = 502;
            out.error = "peer answered " + std::to_string(reply.status);
            return out;
        }
    }
    {
        auto db = rt.database();
        DbSession session = db->session();
        out.books = PeersStore(session, utcNowText).bookCount(peer.id);
    }
    if (syncPeerWishes(rt, peer, *url, limits)) changed = true;
    if (changed) rt.streams().emitCatalogChanged({peer.libraryUuid.value_or(""), static_cast<int32_t>(peer.id), true});
    out.ok = true;
    return out;
}

}  // namespace core::http
