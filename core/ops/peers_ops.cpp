// Peers: this library's relay mailbox, and the delta sync of peer catalogues and avatars. The
// network work runs with no database connection held, so a slow peer never stalls the catalogue.

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/peers_store.h"
#include "core/net/peer_client.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stream_hub.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_events.h"
#include "corewire/records/core_relay_config.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"
#include "store_access.h"
#include "corewire/bounded_json.h"

namespace core {

namespace fn = corewire::fn;
using nlohmann::json;

namespace {

// A faulty or hostile peer could announce "has_more" for ever.
constexpr int kMaxDeltaRounds = 100;

std::optional<PeerRecord> findPeer(OpContext& ctx, int64_t id) {
    std::optional<PeerRecord> peer;
    reading<PeersStore>(ctx, [&](PeersStore& s) { peer = s.find(id); });
    return peer;
}

void getRelayConfig(OpContext& ctx) {
    reading<PeersStore>(ctx, [&](PeersStore& s) {
        const auto row = s.relayConfig();
        corewire::writeOpt(ctx.result(), row, [](corewire::WireWriter& w, const RelayConfigRow& r) {
            corewire::sse_encode_core_relay_config({r.relayUrl, r.mailboxId, r.writeToken}, w);
        });
    });
}

void setPeerDeltaCursor(OpContext& ctx) {
    const int32_t peerId = ctx.args().readI32();
    const int64_t cursor = ctx.args().readI64();
    inTransaction<PeersStore>(ctx, [&](PeersStore& s) { s.setDeltaCursor(peerId, cursor); });
}

void updatePeerLibraryUuid(OpContext& ctx) {
    const int32_t peerId = ctx.args().readI32();
    const std::string uuid = ctx.args().readString();
    bool changed = false;
    inTransaction<PeersStore>(ctx, [&](PeersStore& s) { changed = s.setLibraryUuid(peerId, uuid); });
    if (changed) ctx.streams().emitProfileChanged({peerId, {"library_uuid"}});
    ctx.result().writeBool(changed);
}

// The avatar a peer publishes in its configuration, as stored: JSON text, or nothing.
bool pullAvatar(OpContext& ctx, int32_t peerId) {
    const auto peer = findPeer(ctx, peerId);
    if (!peer) return false;
    const auto url = net::parsePeerUrl(peer->url);
    if (!url) return false;
    const net::PeerReply reply = net::peerGet(*url, "/api/config", net::PeerLimits{.maxBodyBytes = 256 * 1024});
    if (!reply.answered || reply.status != 200) return false;
    const json config = corewire::parseBoundedJson(reply.body);
    if (!config.is_object()) return false;
    const auto it = config.find("avatar_config");
    std::optional<std::string> avatar;
    if (it != config.end() && it->is_object()) avatar = it->dump();
    if (it != config.end() && it->is_string() && !it->get<std::string>().empty()) avatar = it->get<std::string>();
    bool changed = false;
    inTransaction<PeersStore>(ctx, [&](PeersStore& s) {
        changed = s.setAvatarConfig(peerId, avatar);
        s.markSeen(peerId);
    });
    return changed;
}

void tryPeerAvatarPull(OpContext& ctx) {
    const int32_t peerId = ctx.args().readI32();
    bool changed = false;
    try {
        changed = pullAvatar(ctx, peerId);
    } catch (const std::exception&) {
        changed = false;  // no error type: a failure is "not changed"
    }
    ctx.result().writeBool(changed);
}

// One delta reply's operations, checked field by field; nothing when the reply is malformed.
std::optional<std::vector<CatalogOperation>> readOperations(const json& body) {
    const auto ops = body.find("operations");
    if (ops == body.end() || !ops->is_array()) return std::nullopt;
    std::vector<CatalogOperation> out;
    for (const json& op : *ops) {
        if (!op.is_object() || !op.contains("op") || !op["op"].is_string()) return std::nullopt;
        const std::string kind = op["op"].get<std::string>();
        if (kind == "delete") {
            const auto id = op.find("book_id");
            if (id == op.end()) return std::nullopt;
            if (id->is_string()) {
                out.push_back({true, id->get<std::string>(), nullptr});
            } else if (id->is_number_integer()) {
                out.push_back({true, std::to_string(id->get<int64_t>()), nullptr});
            } else {
                return std::nullopt;
            }
        } else if (kind == "upsert") {
            const auto book = op.find("book");
            if (book == op.end() || !book->is_object()) return std::nullopt;
            out.push_back({false, "", &*book});
        }
        // Other operations are not ours to know.
    }
    return out;
}

std::string deltaSync(OpContext& ctx, int32_t peerId) {
    const auto peer = findPeer(ctx, peerId);
    if (!peer) return "error:unknown_peer";
    const auto url = net::parsePeerUrl(peer->url);
    if (!url) return "error:no_address";
    if (!peer->deltaCursor) return "reset_required";
    int64_t cursor = *peer->deltaCursor;
    int applied = 0;
    for (int round = 0; round < kMaxDeltaRounds; ++round) {
        const net::PeerReply reply = net::peerGet(*url, "/api/books?owned_only=true&since=" + std::to_string(cursor));
        if (!reply.answered) return "error:unreachable";
        if (reply.status == 410) {
            const auto latest = net::integerHeader(reply, "x-catalog-cursor");
            return latest && *latest > 0 ? "reset_required:" + std::to_string(*latest) : "reset_required";
        }
        if (reply.status != 200) return "error:status_" + std::to_string(reply.status);
        const json body = corewire::parseBoundedJson(reply.body);
        if (!body.is_object()) return "error:bad_reply";
        const auto ops = readOperations(body);
        const auto latest = body.find("latest_cursor");
        const auto more = body.find("has_more");
        if (!ops || latest == body.end() || !latest->is_number_integer() ||
            (more != body.end() && !more->is_boolean())) {
            return "error:bad_reply";
        }
        const int64_t next = latest->get<int64_t>();
        inTransaction<PeersStore>(ctx, [&](PeersStore& s) {
            applied += s.applyOperations(peerId, *ops);
            s.setDeltaCursor(peerId, next);
            s.markSeen(peerId);
        });
        const bool hasMore = more != body.end() && more->get<bool>();
        // A cursor that does not advance would repeat the same page.
        if (!hasMore || next <= cursor) break;
        cursor = next;
    }
    if (applied == 0) return "not_modified";
    ctx.streams().emitCatalogChanged({peer->libraryUuid.value_or(""), peerId, true});
    return "applied:" + std::to_string(applied);
}

void tryPeerCatalogDeltaDetailed(OpContext& ctx) {
    const int32_t peerId = ctx.args().readI32();
    std::string outcome;
    try {
        outcome = deltaSync(ctx, peerId);
    } catch (const std::exception& e) {
        outcome = std::string("error:") + e.what();
    }
    ctx.result().writeString(outcome);
}

}  // namespace

void registerPeerOps(HandlerTable& table) {
    table.add(fn::getRelayConfigFfi, getRelayConfig);
    table.add(fn::setPeerDeltaCursor, setPeerDeltaCursor);
    table.add(fn::updatePeerLibraryUuid, updatePeerLibraryUuid);
    table.addWithoutErrorType(fn::tryPeerAvatarPull, tryPeerAvatarPull);
    table.addWithoutErrorType(fn::tryPeerCatalogDeltaDetailed, tryPeerCatalogDeltaDetailed);
}

}  // namespace core
