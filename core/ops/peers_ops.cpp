// Peers: this library's relay mailbox, and the delta sync of peer catalogues and avatars. The
// network work runs with no database connection held, so a slow peer never stalls the catalogue.

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/database.h"
#include "core/db/peers_store.h"
#include "core/http/peer_catalog_sync.h"
#include "core/net/peer_client.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stream_hub.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_events.h"
#include "corewire/records/core_relay_config.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "ops.h"
#include "record_chunks.h"
#include "store_access.h"
#include "corewire/bounded_json.h"

namespace core {

namespace fn = corewire::fn;
using nlohmann::json;

namespace {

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

// The core's word on a delta, as the application reads it.
std::string deltaSync(OpContext& ctx, int32_t peerId) {
    const auto peer = findPeer(ctx, peerId);
    if (!peer) return "error:unknown_peer";
    const http::CatalogDelta delta = http::applyPeerCatalogDelta(ctx.runtime(), *peer);
    switch (delta.end) {
        case http::CatalogDelta::End::Applied:
            return "applied:" + std::to_string(delta.applied);
        case http::CatalogDelta::End::Unchanged:
            return "not_modified";
        case http::CatalogDelta::End::ResetRequired:
            return delta.resetCursor ? "reset_required:" + std::to_string(*delta.resetCursor) : "reset_required";
        case http::CatalogDelta::End::Failed:
            break;
    }
    return "error:" + delta.error;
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

// The copy kept of the peer at a URL, in the order it was stored: each book's text as stored,
// posted to the host's sink while it is read, for the host to read as its peers' books. The
// reply is the number of books and of messages; none of either for a peer nobody knows.
void getCachedPeerBooksInChunks(OpContext& ctx) {
    const std::string url = ctx.args().readString();
    const int64_t sink = readSinkPort(ctx);
    readingAside<PeersStore>(ctx, [&](PeersStore& s) {
        RecordChunks chunks(ctx.runtime().poster(), sink);
        int32_t records = 0;
        if (const auto peer = s.findByUrl(url)) {
            Statement st(s.session(),
                         "SELECT data_json FROM peer_books WHERE peer_id = ?1 AND wanted = 0 AND data_json IS NOT NULL"
                         " ORDER BY rowid");
            st.bindInt64(1, peer->id);
            while (st.step()) {
                chunks.writerFor(records).writeString(st.columnView(0));
                ++records;
            }
        }
        const int32_t messages = chunks.finish();
        ctx.result().writeI32(records);
        ctx.result().writeI32(messages);
    });
}

}  // namespace

void registerPeerOps(HandlerTable& table) {
    table.add(fn::getRelayConfigFfi, getRelayConfig);
    table.add(fn::setPeerDeltaCursor, setPeerDeltaCursor);
    table.add(fn::updatePeerLibraryUuid, updatePeerLibraryUuid);
    table.addWithoutErrorType(fn::tryPeerAvatarPull, tryPeerAvatarPull);
    table.addWithoutErrorType(fn::tryPeerCatalogDeltaDetailed, tryPeerCatalogDeltaDetailed);
    table.add(fn::getCachedPeerBooksInChunks, getCachedPeerBooksInChunks);
}

}  // namespace core
