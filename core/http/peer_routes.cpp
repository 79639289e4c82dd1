// Peers: the routes through which the application manages the libraries it knows, and the few
// through which those libraries reach this one.
//
// The peer protocol (ours; plain JSON over HTTP, no login). A peer is its Ed25519 key: its
// address, and on this machine the loopback address, prove nothing.
//
// Signed requests. A library signs every request it makes to a peer with three headers:
//   X-Shelvio-Library    its library UUID
//   X-Shelvio-Timestamp  the time of the request, whole seconds since 1970 (UTC)
//   X-Shelvio-Signature  base64 of the Ed25519 signature (its identity key) of the text
//                        "shelvio-peer-request-v1\n" METHOD "\n" PATH "\n" QUERY "\n" TIMESTAMP
//                        "\n" ITS UUID "\n" THE PEER'S UUID "\n" SHA-256 OF THE BODY, in lower-case
//                        hex (of the empty text when there is no body). PATH and the QUERY's
//                        names and values are percent-decoded, the query written "k=v" joined
//                        by "&" in the order sent (peer_auth.h).
// A route that acts for a peer believes only a signature that verifies with the key stored for
// an accepted peer of that UUID, made for this library, within kPeerSignatureWindow of this
// machine's clock; the owner's secret (caller_rule.h) may act for any peer it names. A request
// that names a library ("library_uuid") must name the signer.
//
//   POST /api/peers/incoming          a library asks to connect. Body: {"name": text (required),
//                                     "url": its base address or "", and any of "library_uuid",
//                                     "ed25519_public_key", "x25519_public_key", "relay_url",
//                                     "mailbox_id", "relay_write_token", "invite_secret"
//                                     (texts)}. A field of another type is refused with 400
//                                     naming it, and so is a "name" of more than 200
//                                     characters, a "relay_url" that is no http(s) base
//                                     address, a "mailbox_id" or "relay_write_token" not of its
//                                     one form (corewire/relay_protocol.h). A caller off this
//                                     machine may only give its own address as "url". A library
//                                     this library does not know is
//                                     stored "pending" for the user to decide, unless connection
//                                     validation (module "connection_validation") is off and it
//                                     presents the secret of this library's invitation (used up
//                                     then: the owner's GET /api/config gives the one the next
//                                     invitation carries) or is paired with this library in the
//                                     directory (each follows the other, the follower's key the
//                                     one it presents): then "accepted" at once. Asking again is
//                                     answered as the stored peer stands. A known library's keys
//                                     never change here: other keys under its UUID (or at its
//                                     address when it names no UUID) are another, pending
//                                     library, which takes the old one's place when the user
//                                     accepts it; its address, relay fields and name change only
//                                     when the request is signed by it (403 for an unsigned
//                                     change). Reply 200: {"status", "name", "library_uuid",
//                                     "ed25519_public_key", "x25519_public_key"} and, to an
//                                     accepted library that proved itself or was connected by
//                                     this request, the relay fields through which it may write
//                                     to this library's mailbox.
//   GET  /api/books?owned_only=true   the catalogue as peers see it: owned books only, never
//        [&page=N&limit=M]            private or wished-for ones. Headers "etag" and
//                                     "x-catalog-cursor"; "If-None-Match" with the etag gives
//                                     304. With "&since=C": {"operations": [{"op": "upsert",
//                                     "book"} | {"op": "delete", "book_id"}], "latest_cursor",
//                                     "has_more"}, or 410 when C is not a cursor of this library
//                                     as it is now (another epoch: restored, reset or replaced
//                                     since; catalog_epoch.h); the reader then reads in full.
//                                     Anyone may read it; readers sign it all the same.
//   GET  /api/config                  to a peer: only "name", "library_name", "library_uuid",
//                                     the two public keys and "avatar_config".
//   POST /api/peers/sync_by_url       {"url": a peer's base address}: this library reads that
//                                     peer's catalogue into its cache (404 for an unknown peer,
//                                     403 for one not accepted): a delta from the stored cursor,
//                                     else (and after a 410) a full read. Asked by the library's
//                                     owner or by that peer itself (signed); 403 for any other
//                                     caller. The sync runs on threads of its own
//                                     (peer_sync_queue.h), one per peer at a time. The owner
//                                     gets its end: {"books", "mode": "delta" | "full" |
//                                     "not_modified", "bytes"}, or 202 {"message", "peer_id",
//                                     "status": "running"} when it runs longer than the owner
//                                     waits or too many wait already; the peer gets that 202 at
//                                     once.
//   GET  /api/health                  see health_routes.cpp.
//   The borrowing routes between libraries: borrow_routes.cpp (all signed).
//
// Every other route answers the library's owner only (caller_rule.h). Tokens, secrets and
// handshake replies are never logged.

#include <charconv>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "book_json.h"
#include "caller_rule.h"
#include "core/crypto/random_hex.h"
#include "core/db/books_store.h"
#include "core/db/catalog_epoch.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/db/notification_writer.h"
#include "core/db/peers_store.h"
#include "core/identity/identity_store.h"
#include "http_server.h"
#include "core/net/peer_client.h"
#include "core/runtime/runtime.h"
#include "core/runtime/stream_hub.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_events.h"
#include "json_or_null.h"
#include "json_util.h"
#include "library_loans.h"
#include "http_server.h"
#include "peer_auth.h"
#include "peer_catalog_sync.h"
#include "peer_sync_queue.h"
#include "relay_link.h"
#include "route_db.h"
#include "route_table.h"
#include "corewire/bounded_json.h"
#include "corewire/relay_protocol.h"

namespace core::http {

using nlohmann::json;

namespace {

constexpr int kDeltaPageSize = 500;
// Of a name another library gives itself.
constexpr size_t kMaxPeerNameLength = 200;
constexpr size_t kMaxRelayUrlLength = 500;
// Within the application's longest wait for the reply (110 s); the sync goes on after it.
constexpr std::chrono::seconds kOwnerSyncWait{100};

int64_t idParam(const Request& req) {
    const std::string& text = req.matches.at(1);
    int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size()) throw badRequest("invalid peer id: " + text);
    return id;
}

// The avatar as an object when its text is JSON, else the text.
json avatarJson(const std::optional<std::string>& text) {
    if (!text) return nullptr;
    json parsed = corewire::parseBoundedJson(*text);
    return parsed.is_discarded() ? json(*text) : parsed;
}

json peerJson(const PeerRecord& p) {
    json out;
    out["id"] = p.id;
    out["name"] = p.name;
    out["url"] = p.url;
    out["connection_status"] = p.status;
    out["status"] = p.status;
    out["auto_approve"] = p.autoApprove;
    out["last_seen"] = orNull(p.lastSeen);
    out["key_exchange_done"] = p.ed25519PublicKey && !p.ed25519PublicKey->empty() && p.x25519PublicKey &&
                               !p.x25519PublicKey->empty();
    out["library_uuid"] = orNull(p.libraryUuid);
    out["ed25519_public_key"] = orNull(p.ed25519PublicKey);
    out["x25519_public_key"] = orNull(p.x25519PublicKey);
    out["relay_url"] = orNull(p.relayUrl);
    out["mailbox_id"] = orNull(p.mailboxId);
    out["relay_write_token"] = orNull(p.relayWriteToken);
    out["relay_write_token_invalid_at"] = orNull(p.relayWriteTokenInvalidAt);
    out["display_name"] = orNull(p.displayName);
    out["avatar_config"] = avatarJson(p.avatarConfig);
    out["delta_cursor"] = p.deltaCursor ? json(*p.deltaCursor) : json(nullptr);
    out["last_synced_at"] = orNull(p.lastSyncedAt);
    out["created_at"] = p.createdAt;
    return out;
}

PeersStore makePeers(DbSession& s, Database&) { return PeersStore(s, utcNowText); }

bool connectionValidationOn(DbSession& s) {
    const auto text = meta::read(s, meta::kEnabledModules);
    if (!text) return false;
    const json modules = corewire::parseBoundedJson(*text);
    if (!modules.is_array()) return false;
    for (const json& m : modules) {
        if (m.is_string() && m.get<std::string>() == "connection_validation") return true;
    }
    return false;
}

std::string randomUuid() {
    std::string hex = crypto::randomHex(16);
    hex[12] = '4';
    hex[16] = "89ab"[std::stoi(hex.substr(16, 1), nullptr, 16) & 3];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// Characters (not bytes) of a UTF-8 text.
size_t characterCount(std::string_view text) {
    size_t count = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// What a library sends about itself; a field of the wrong type or form answers 400 naming it.
// The relay fields go into the paths and headers of this library's own requests later, so
// each has its one strict form (corewire/relay_protocol.h) and the relay is an http(s) address.
PeerIdentity identityFromBody(const json& body) {
    PeerIdentity id;
    const auto name = textField(body, "name");
    if (!name.value || name.value->empty()) throw badRequest("invalid field \"name\": expected a non-empty string");
    if (characterCount(*name.value) > kMaxPeerNameLength) {
        throw badRequest("invalid field \"name\": at most " + std::to_string(kMaxPeerNameLength) + " characters");
    }
    id.name = *name.value;
    id.url = textField(body, "url").value.value_or("");
    id.libraryUuid = textField(body, "library_uuid").value;
    id.ed25519PublicKey = textField(body, "ed25519_public_key").value;
    id.x25519PublicKey = textField(body, "x25519_public_key").value;
    id.relayUrl = textField(body, "relay_url").value;
    id.mailboxId = textField(body, "mailbox_id").value;
    id.relayWriteToken = textField(body, "relay_write_token").value;
    // Empty texts tell nothing.
    for (auto* field : {&id.libraryUuid, &id.ed25519PublicKey, &id.x25519PublicKey, &id.relayUrl, &id.mailboxId,
                        &id.relayWriteToken}) {
        if (*field && (*field)->empty()) field->reset();
    }
    if (!id.url.empty() && !net::parsePeerUrl(id.url)) {
        throw badRequest("invalid field \"url\": expected an http base address such as http://192.168.1.20:8000");
    }
    if (id.relayUrl && (id.relayUrl->size() > kMaxRelayUrlLength || !net::parsePeerUrl(*id.relayUrl))) {
        throw badRequest("invalid field \"relay_url\": expected an http(s) base address");
    }
    if (id.mailboxId && !corewire::relay::isMailboxId(*id.mailboxId)) {
        throw badRequest("invalid field \"mailbox_id\": expected 1 to " + std::to_string(corewire::relay::kMaxMailboxIdLength) +
                         " letters, digits, \"-\" or \"_\"");
    }
    if (id.relayWriteToken && !corewire::relay::isMailboxToken(*id.relayWriteToken)) {
        throw badRequest("invalid field \"relay_write_token\": expected " + std::to_string(corewire::relay::kMinTokenLength) +
                         " to " + std::to_string(corewire::relay::kMaxTokenLength) + " letters, digits, \"-\" or \"_\"");
    }
    return id;
}

// Tells the screens that a peer is now connected.
void announceAccepted(Runtime& rt, const PeerRecord& p) {
    rt.streams().emitRelayNudge({"", "http"});
    rt.streams().emitCatalogChanged({p.libraryUuid.value_or(""), static_cast<int32_t>(p.id), false});
    rt.streams().emitProfileChanged({static_cast<int32_t>(p.id), {"name", "keys"}});
    rt.streams().emitLeaderboardChanged({static_cast<int32_t>(p.id)});
}

void listPeers(Runtime& rt, const Request&, Response& res) {
    json data = json::array();
    readingStore<PeersStore>(rt, [&](PeersStore& s) {
        for (const PeerRecord& p : s.list()) data.push_back(peerJson(p));
    });
    sendJson(res, 200, json{{"data", std::move(data)}});
}

// The application records a library it connected to: accepted on this side.
void connectPeer(Runtime& rt, const Request& req, Response& res) {
    const PeerIdentity identity = identityFromBody(parseObjectBody(req.body));
    const PeerRecord p = inTransaction(rt, makePeers, [&](PeersStore& s) {
        PeerRecord stored = s.upsert(identity, kPeerAccepted, false);
        if (stored.status != kPeerAccepted) {
            s.setStatus(stored.id, kPeerAccepted);
            stored = s.require(stored.id);
        }
        return stored;
    });
    announceAccepted(rt, p);
    json out = peerJson(p);
    out["message"] = "Peer connected";
    sendJson(res, 200, out);
}

// What this library can tell of a library that asks to connect, beyond what it says of itself.
struct ConnectionProof {
    bool owner = false;                      // the owner's secret: the owner records the library
    const Request* request = nullptr;        // over HTTP: its signature headers may name a known library
    std::optional<std::string> inviteSecret; // from an invitation of this library
};

struct ConnectionOutcome {
    std::optional<PeerRecord> peer;  // none when refused
    std::string refusal;
};

// The stored library a request speaks of: the one with its UUID (the accepted one first) when
// it names one, else the one at its address.
std::optional<PeerRecord> knownPeer(PeersStore& s, const PeerIdentity& identity) {
    if (identity.libraryUuid) {
        auto named = s.withUuid(*identity.libraryUuid);
        if (named.empty()) return std::nullopt;
        return std::move(named.front());
    }
    return s.findByUrl(identity.url);
}

// A key given where another is stored, or where none is: not the key this library knows.
bool otherKey(const std::optional<std::string>& stored, const std::optional<std::string>& given) {
    return given && stored != given;
}

std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

bool changesAddress(const PeerRecord& known, const PeerIdentity& identity) {
    if (!identity.url.empty() && withoutTrailingSlash(identity.url) != withoutTrailingSlash(known.url)) return true;
    return otherKey(known.relayUrl, identity.relayUrl) || otherKey(known.mailboxId, identity.mailboxId) ||
           otherKey(known.relayWriteToken, identity.relayWriteToken);
}

// Whether the hub is worth asking: while validation is off, for a library with a UUID that this
// library does not know (or that still waits) and that brings nothing else to vouch for it.
bool mayBePairedInDirectory(Runtime& rt, const PeerIdentity& identity, const ConnectionProof& proof) {
    if (proof.owner || proof.inviteSecret || !identity.libraryUuid) return false;
    return readingStore<PeersStore>(rt, [&](PeersStore& s) {
        if (connectionValidationOn(s.session())) return false;
        const auto known = knownPeer(s, identity);
        return !known || known->status == kPeerPending;
    });
}

// Stores a library that asks to connect, over the network or through the relay. A library this
// library does not know is kept "pending" for the user to decide, unless it presents this
// library's invitation secret or is paired with it in the directory while connection
// validation is off: then it is "accepted" at once. A known library's keys never change here:
// other keys under its UUID are a new pending library (accepting it replaces the old keys,
// peers_store.h), and its address or relay fields change only when the request carries its
// signature. A new pending library raises a notification. `reply`, when given, gets what the
// asking library may learn.
ConnectionOutcome storeConnectionRequest(Runtime& rt, const PeerIdentity& identity, const ConnectionProof& proof,
                                         json* reply) {
    // The hub is asked outside the transaction, and only for a stranger that nothing else vouches for.
    const bool paired = mayBePairedInDirectory(rt, identity, proof) &&
                        pairedInDirectory(rt, *identity.libraryUuid, identity.x25519PublicKey);
    ConnectionOutcome outcome;
    bool created = false;
    bool trusted = false;  // the owner, or the library itself by its signature
    bool vouched = false;  // accepted now on an invitation or a directory pairing
    {
        auto db = rt.database();
        DbSession session = db->session();
        Transaction tx(session);
        PeersStore s(session, utcNowText);
        const bool validation = connectionValidationOn(session);
        const auto vouchedFor = [&] {
            if (validation) return false;
            if (proof.inviteSecret && takeInviteSecret(session, db->path(), *proof.inviteSecret)) return true;
            return paired;
        };
        PeerRecord stored;
        const std::optional<PeerRecord> known = proof.owner ? std::nullopt : knownPeer(s, identity);
        if (proof.owner) {
            trusted = true;
            stored = s.upsert(identity, validation ? kPeerPending : kPeerAccepted, !validation, &created);
        } else if (!known) {
            vouched = vouchedFor();
            stored = s.insert(identity, vouched ? kPeerAccepted : kPeerPending, vouched);
            created = true;
        } else if (otherKey(known->ed25519PublicKey, identity.ed25519PublicKey) ||
                   otherKey(known->x25519PublicKey, identity.x25519PublicKey)) {
            // Another key under a known name: one pending rival per library, the latest asking.
            std::optional<PeerRecord> rival;
            if (identity.libraryUuid) {
                for (const PeerRecord& p : s.withUuid(*identity.libraryUuid)) {
                    if (p.id != known->id && p.status == kPeerPending) rival = p;
                }
            }
            if (rival) {
                s.replaceIdentity(rival->id, identity);
                stored = s.require(rival->id);
            } else {
                stored = s.insert(identity, kPeerPending, false);
                created = true;
            }
        } else {
            const std::string self = meta::read(session, meta::kLibraryUuid).value_or("");
            trusted = proof.request && known->libraryUuid && known->ed25519PublicKey &&
                      peerSignatureHolds(*proof.request, self, *known->libraryUuid, *known->ed25519PublicKey);
            if (!trusted && changesAddress(*known, identity)) {
                outcome.refusal = "forbidden: a connected library changes its address only with its signature";
                return outcome;
            }
            if (trusted) s.updateAddress(known->id, identity);
            stored = s.require(known->id);
            if (stored.status == kPeerPending && vouchedFor()) {
                stored = s.require(s.accept(stored.id));
                vouched = true;
            }
        }
        if (created && stored.status == kPeerPending) {
            raiseNotification(session,
                              NotificationDraft{"connection_request", "connections", stored.name, std::nullopt, "peer",
                                                std::to_string(stored.id), "connection_request:" + std::to_string(stored.id)},
                              utcNowText());
        }
        if (reply) {
            json& out = *reply;
            out["status"] = stored.status;
            const auto name = meta::read(session, meta::kLibraryName);
            out["name"] = orNull(name);
            out["library_uuid"] = orNull(meta::read(session, meta::kLibraryUuid));
            const auto keys = identity::publicKeys(session);
            out["ed25519_public_key"] = keys ? json(keys->ed25519) : json(nullptr);
            out["x25519_public_key"] = keys ? json(keys->x25519) : json(nullptr);
            // Writing to the mailbox is for connected libraries only, and only for one that proved
            // it is that library or was connected by this request.
            if (stored.status == kPeerAccepted && (trusted || vouched)) {
                if (const auto relay = s.relayConfig()) {
                    out["relay_url"] = relay->relayUrl;
                    out["mailbox_id"] = relay->mailboxId;
                    out["relay_write_token"] = relay->writeToken;
                }
            }
        }
        tx.commit();
        outcome.peer = stored;
    }
    if (outcome.peer->status == kPeerAccepted) {
        announceAccepted(rt, *outcome.peer);
    } else {
        rt.streams().emitRelayNudge({"", "http"});
    }
    return outcome;
}

void incoming(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const PeerIdentity identity = identityFromBody(body);
    if (!isLoopbackAddress(req.remoteAddr) && !identity.url.empty() &&
        net::parsePeerUrl(identity.url)->host != net::normalizeHost(req.remoteAddr)) {
        throw badRequest("invalid field \"url\": a library may only give its own address");
    }
    ConnectionProof proof;
    proof.owner = rt.httpServer().callerIsOwner(req);
    proof.request = &req;
    proof.inviteSecret = textField(body, "invite_secret").value;
    json reply;
    const ConnectionOutcome outcome = storeConnectionRequest(rt, identity, proof, &reply);
    if (!outcome.peer) {
        sendError(res, 403, outcome.refusal);
        return;
    }
    sendJson(res, 200, reply);
}

void updateStatus(Runtime& rt, const Request& req, Response& res) {
    const int64_t id = idParam(req);
    const json body = parseObjectBody(req.body);
    const auto status = textField(body, "status");
    if (!status.value) throw badRequest("invalid field \"status\": expected a string");
    const std::string& s = *status.value;
    const bool accept = s == "accepted" || s == "connected" || s == "approved" || s == "active";
    const bool refuse = s == "rejected" || s == "refused" || s == "declined" || s == "blocked";
    if (!accept && !refuse && s != kPeerPending) {
        throw badRequest("invalid field \"status\": expected \"accepted\", \"pending\" or \"rejected\"");
    }
    const auto p = inTransaction(rt, makePeers, [&](PeersStore& store) -> std::optional<PeerRecord> {
        store.require(id);
        if (refuse) {
            store.remove(id);
            return std::nullopt;
        }
        if (accept) return store.require(store.accept(id));
        store.setStatus(id, kPeerPending);
        return store.require(id);
    });
    if (p && p->status == kPeerAccepted) {
        announceAccepted(rt, *p);
    } else {
        rt.streams().emitRelayNudge({"", "local"});
    }
    sendJson(res, 200, json{{"message", "Peer status updated"}, {"status", p ? json(p->status) : json("rejected")}});
}

void deletePeer(Runtime& rt, const Request& req, Response& res) {
    const int64_t id = idParam(req);
    writingStore<PeersStore>(rt, [&](PeersStore& s) { s.remove(id); });
    rt.streams().emitRelayNudge({"", "local"});
    rt.streams().emitLeaderboardChanged({static_cast<int32_t>(id)});
    sendJson(res, 200, json{{"message", "Peer deleted"}});
}

void updateUrl(Runtime& rt, const Request& req, Response& res) {
    const int64_t id = idParam(req);
    const json body = parseObjectBody(req.body);
    const auto url = textField(body, "url");
    if (!url.value) throw badRequest("invalid field \"url\": expected a string");
    if (!url.value->empty() && !net::parsePeerUrl(*url.value) && url.value->rfind("relay://", 0) != 0) {
        throw badRequest("invalid field \"url\": expected an http base address");
    }
    const auto uuid = textField(body, "library_uuid").value;
    const PeerRecord p = writingStore<PeersStore>(rt, [&](PeersStore& s) {
        s.setUrl(id, *url.value, uuid);
        return s.require(id);
    });
    sendJson(res, 200, peerJson(p));
}

void updateDisplayName(Runtime& rt, const Request& req, Response& res) {
    const int64_t id = idParam(req);
    const json body = parseObjectBody(req.body);
    auto name = textField(body, "display_name").value;
    if (name && name->empty()) name.reset();
    const PeerRecord p = writingStore<PeersStore>(rt, [&](PeersStore& s) {
        s.setDisplayName(id, name);
        return s.require(id);
    });
    sendJson(res, 200, peerJson(p));
}

void autoApproveAll(Runtime& rt, const Request&, Response& res) {
    const auto accepted = inTransaction(rt, makePeers, [&](PeersStore& s) {
        std::vector<PeerRecord> out;
        for (const int64_t id : s.approveAllPending()) out.push_back(s.require(id));
        return out;
    });
    for (const PeerRecord& p : accepted) announceAccepted(rt, p);
    sendJson(res, 200, json{{"approved", accepted.size()}});
}

json requestsJson(Runtime& rt, const char* direction) {
    json out = json::array();
    auto db = rt.database();
    DbSession s = db->session();
    Statement st(s,
                 "SELECT id, peer_id, peer_name, peer_url, book_id, isbn, book_title, status, message, created_at,"
                 " updated_at FROM peer_requests WHERE direction = ?1 ORDER BY created_at DESC");
    st.bindText(1, direction);
    while (st.step()) {
        out.push_back(json{{"id", st.columnText(0)},
                           {"peer_id", st.isNull(1) ? json(nullptr) : json(st.columnInt64(1))},
                           {"peer_name", orNull(st.columnOptText(2))},
                           {"peer_url", orNull(st.columnOptText(3))},
                           {"book_id", orNull(st.columnOptText(4))},
                           {"book_isbn", orNull(st.columnOptText(5))},
                           {"book_title", orNull(st.columnOptText(6))},
                           {"status", st.columnText(7)},
                           {"message", orNull(st.columnOptText(8))},
                           {"created_at", st.columnText(9)},
                           {"updated_at", st.columnText(10)},
                           {"direction", direction}});
    }
    return out;
}

void deleteRequest(Runtime& rt, const Request& req, const char* direction, Response& res) {
    forgetRequest(rt, req.matches.at(1), direction);
    sendJson(res, 200, json{{"message", "Request deleted"}});
}

void incomingRequests(Runtime& rt, const Request&, Response& res) { sendJson(res, 200, requestsJson(rt, "incoming")); }
void outgoingRequests(Runtime& rt, const Request&, Response& res) { sendJson(res, 200, requestsJson(rt, "outgoing")); }
void deleteIncomingRequest(Runtime& rt, const Request& req, Response& res) { deleteRequest(rt, req, "incoming", res); }
void deleteOutgoingRequest(Runtime& rt, const Request& req, Response& res) { deleteRequest(rt, req, "outgoing", res); }

void relaySetup(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto url = textField(body, "relay_url");
    if (!url.value || !net::parsePeerUrl(*url.value)) {
        throw badRequest("invalid field \"relay_url\": expected an http(s) base address");
    }
    std::string relayUrl = *url.value;
    while (!relayUrl.empty() && relayUrl.back() == '/') relayUrl.pop_back();
    std::optional<RelayConfigRow> previous;
    const RelayConfigRow row = writingStore<PeersStore>(rt, [&](PeersStore& s) {
        previous = s.relayConfig();
        // The same relay keeps its mailbox, so peers holding its token can still write.
        RelayConfigRow next = previous && previous->relayUrl == relayUrl
                                  ? *previous
                                  : RelayConfigRow{relayUrl, randomUuid(), crypto::randomHex(32)};
        s.setRelayConfig(next);
        return next;
    });
    const bool fresh = !previous || previous->mailboxId != row.mailboxId;
    // The mailbox at the relay; a relay that is down now is tried again at the next poll.
    const int relayStatus = registerRelayMailbox(rt);
    if (relayStatus != 0 && relayStatus != 200 && relayStatus != 201) {
        // The relay answered and has no such mailbox (too many made from this address, the id
        // taken): a new mailbox is not kept, or its id would be handed out as if it were there.
        if (fresh) {
            writingStore<PeersStore>(rt, [&](PeersStore& s) {
                if (previous) s.setRelayConfig(*previous);
                else s.clearRelayConfig();
            });
        }
        sendError(res, 502, "the relay did not create the mailbox (status " + std::to_string(relayStatus) + ")");
        return;
    }
    sendJson(res, 200,
             json{{"relay_url", row.relayUrl}, {"mailbox_id", row.mailboxId}, {"configured", true},
                  {"registered", relayStatus == 200 || relayStatus == 201}});
}

void relayConfig(Runtime& rt, const Request&, Response& res) {
    const auto row = readingStore<PeersStore>(rt, [](PeersStore& s) { return s.relayConfig(); });
    sendJson(res, 200,
             json{{"relay_url", row ? json(row->relayUrl) : json(nullptr)},
                  {"mailbox_id", row ? json(row->mailboxId) : json(nullptr)},
                  {"configured", row.has_value()}});
}

void relayDisconnect(Runtime& rt, const Request&, Response& res) {
    writingStore<PeersStore>(rt, [](PeersStore& s) { s.clearRelayConfig(); });
    sendJson(res, 200, json{{"message", "Relay disconnected"}});
}

// The sync runs on the sync queue's threads. The owner waits for its end (the application shows
// what it brought), within kOwnerSyncWait and as long as few others wait; a peer asking for a
// sync of itself is answered at once.
void syncByUrl(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto url = textField(body, "url");
    if (!url.value) throw badRequest("invalid field \"url\": expected a string");
    const auto target = net::parsePeerUrl(*url.value);
    if (!target) throw badRequest("invalid field \"url\": expected an http base address");
    const bool owner = rt.httpServer().callerIsOwner(req);
    // Started by the owner, or by the peer itself (its signature) for its own catalogue: nobody
    // else makes this library fetch anything, and a caller naming another learns nothing.
    std::optional<PeerRecord> peer;
    if (!owner) {
        peer = signingPeer(rt, req);
        if (!peer || withoutTrailingSlash(peer->url) != withoutTrailingSlash(*url.value)) {
            sendError(res, 403, "forbidden: only the library's owner or the peer itself may start its sync");
            return;
        }
    } else {
        peer = readingStore<PeersStore>(rt, [&](PeersStore& s) { return s.findByUrl(*url.value); });
    }
    if (!peer) {
        sendError(res, 404, "peer not found");
        return;
    }
    if (peer->status != kPeerAccepted) {
        sendError(res, 403, "forbidden: the peer is not connected");
        return;
    }
    PeerSyncQueue& syncs = rt.httpServer().peerSyncs();
    const PeerSyncQueue::Ticket ticket = syncs.start(*peer);
    const auto sync = owner ? syncs.await(ticket, kOwnerSyncWait) : std::nullopt;
    if (!sync) {
        sendJson(res, 202,
                 json{{"message", ticket.joined ? "Peer catalogue sync already running" : "Peer catalogue sync started"},
                      {"peer_id", peer->id},
                      {"status", "running"}});
        return;
    }
    if (!sync->ok) {
        sendError(res, sync->status, "Peer catalogue sync failed: " + sync->error);
        return;
    }
    sendJson(res, 200,
             json{{"message", "Peer catalogue synced"}, {"peer_id", peer->id}, {"books", sync->books},
                  {"mode", sync->mode}, {"bytes", sync->bytes}});
}

// The peer view of the catalogue.
bool visibleToPeers(const corewire::CoreBook& b) { return b.owned && !b.isPrivate && !b.wanted.value_or(false); }

std::optional<int64_t> numberParam(const Request& req, const char* key) {
    const auto text = req.param(key);
    if (!text) return std::nullopt;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size() || v < 0) {
        throw badRequest(std::string("invalid query value \"") + key + "\": expected a non-negative integer");
    }
    return v;
}

void catalogDelta(Runtime& rt, int64_t since, Response& res) {
    json ops = json::array();
    int64_t latest = 0;
    bool hasMore = false;
    auto db = rt.database();
    DbSession s = db->session();
    PeersStore peers(s, utcNowText);
    BooksStore books(s, utcNowText);
    const int64_t epoch = catalog_epoch::current(s);
    const int64_t newest = peers.latestChange();
    const catalog_epoch::Cursor asked = catalog_epoch::split(since);
    // A cursor of another epoch names a point of a history this library no longer has.
    if (asked.epoch != epoch || asked.sequence > newest) {
        res.headers.emplace_back("x-catalog-cursor", std::to_string(catalog_epoch::cursorOf(epoch, newest)));
        sendError(res, 410, "cursor expired");
        return;
    }
    const auto changed = peers.changedSince(asked.sequence, kDeltaPageSize);
    latest = changed.empty() ? newest : changed.back().second;
    hasMore = latest < newest;
    for (const auto& [id, seq] : changed) {
        const auto book = books.find(id);
        if (book && visibleToPeers(*book)) {
            ops.push_back(json{{"op", "upsert"}, {"book", bookToJson(*book)}});
        } else {
            ops.push_back(json{{"op", "delete"}, {"book_id", id}});
        }
    }
    const int64_t cursor = catalog_epoch::cursorOf(epoch, latest);
    res.headers.emplace_back("x-catalog-cursor", std::to_string(cursor));
    sendJson(res, 200, json{{"operations", std::move(ops)}, {"latest_cursor", cursor}, {"has_more", hasMore}});
}

void peerCatalog(Runtime& rt, const Request& req, Response& res) {
    answering(res, [&] {
        if (const auto since = numberParam(req, "since")) {
            catalogDelta(rt, *since, res);
            return;
        }
        const auto limit = numberParam(req, "limit");
        const auto page = numberParam(req, "page");
        const int64_t first = (limit && page && *page > 0) ? (*page - 1) * *limit : 0;
        json list = json::array();
        int64_t total = 0;
        int64_t cursor = 0;
        {
            auto db = rt.database();
            DbSession s = db->session();
            cursor = catalog_epoch::cursorOf(catalog_epoch::current(s), PeersStore(s, utcNowText).latestChange());
            BooksStore(s, utcNowText).forEach(std::nullopt, std::nullopt, [&](const corewire::CoreBook& b) {
                if (!visibleToPeers(b)) return;
                const int64_t index = total++;
                if (index < first || (limit && index >= first + *limit)) return;
                list.push_back(bookToJson(b));
            });
        }
        // The cursor carries the epoch, so a restored library never matches an older etag.
        const std::string etag = "\"" + std::to_string(cursor) + "-" + std::to_string(total) + "\"";
        res.headers.emplace_back("etag", etag);
        res.headers.emplace_back("x-catalog-cursor", std::to_string(cursor));
        if (req.header("if-none-match") == etag) {
            res.status = 304;
            res.body.clear();
            return;
        }
        sendJson(res, 200, json{{"books", std::move(list)}, {"total", total}});
    });
}

void publicConfig(Runtime& rt, const Request&, Response& res) {
    answering(res, [&] {
        auto db = rt.database();
        DbSession s = db->session();
        json out;
        const auto name = meta::read(s, meta::kLibraryName);
        out["name"] = orNull(name);
        out["library_name"] = orNull(name);
        out["library_uuid"] = orNull(meta::read(s, meta::kLibraryUuid));
        const auto keys = identity::publicKeys(s);
        out["ed25519_public_key"] = keys ? json(keys->ed25519) : json(nullptr);
        out["x25519_public_key"] = keys ? json(keys->x25519) : json(nullptr);
        json avatar = nullptr;
        if (const auto profile = meta::read(s, meta::kProfileJson)) {
            const json parsed = corewire::parseBoundedJson(*profile);
            if (parsed.is_object() && parsed.contains("avatar_config")) avatar = parsed["avatar_config"];
        }
        out["avatar_config"] = avatar;
        sendJson(res, 200, out);
    });
}

const RouteHandler kPeerCatalog = peerCatalog;
const RouteHandler kPublicConfig = publicConfig;

}  // namespace

bool takeConnectionRequest(Runtime& rt, const json& message) {
    PeerIdentity identity;
    try {
        identity = identityFromBody(message);
    } catch (const std::exception&) {
        return false;
    }
    // Without an address, the UUID is what tells this library from every other one.
    if (!identity.libraryUuid) return false;
    // Mail comes from anyone holding the write token, which invitations hand out, and carries
    // no signature: it may introduce a library, never change one already known.
    ConnectionProof proof;
    const auto secret = message.find("invite_secret");
    if (secret != message.end() && secret->is_string()) proof.inviteSecret = secret->get<std::string>();
    return storeConnectionRequest(rt, identity, proof, nullptr).peer.has_value();
}

const RouteHandler* peerViewOf(Method method, std::string_view pattern, const Request& request, bool fromOwner) {
    if (method != Method::Get) return nullptr;
    if (pattern == "/api/books") {
        const bool peerForm = request.param("owned_only") == "true" || request.param("since").has_value();
        return !fromOwner || peerForm ? &kPeerCatalog : nullptr;
    }
    if (pattern == "/api/config") return fromOwner ? nullptr : &kPublicConfig;
    return nullptr;
}

void registerPeerRoutes(RouteTable& table) {
    table.add(Method::Post, "/api/peers/incoming", Exposure::Network, guarded<incoming>);
    table.add(Method::Post, "/api/peers/sync_by_url", Exposure::Network, guarded<syncByUrl>);

    table.add(Method::Get, "/api/peers", Exposure::LoopbackOnly, guarded<listPeers>);
    table.add(Method::Post, "/api/peers/connect", Exposure::LoopbackOnly, guarded<connectPeer>);
    table.add(Method::Post, "/api/peers/auto_approve_all", Exposure::LoopbackOnly, guarded<autoApproveAll>);
    table.add(Method::Get, "/api/peers/requests", Exposure::LoopbackOnly, guarded<incomingRequests>);
    table.add(Method::Get, "/api/peers/requests/outgoing", Exposure::LoopbackOnly, guarded<outgoingRequests>);
    table.add(Method::Delete, "/api/peers/requests/outgoing/([^/]+)", Exposure::LoopbackOnly,
              guarded<deleteOutgoingRequest>);
    table.add(Method::Delete, "/api/peers/requests/([^/]+)", Exposure::LoopbackOnly, guarded<deleteIncomingRequest>);
    table.add(Method::Post, "/api/peers/relay/setup", Exposure::LoopbackOnly, guarded<relaySetup>);
    table.add(Method::Get, "/api/peers/relay/config", Exposure::LoopbackOnly, guarded<relayConfig>);
    table.add(Method::Delete, "/api/peers/relay/config", Exposure::LoopbackOnly, guarded<relayDisconnect>);
    table.add(Method::Put, "/api/peers/([0-9]+)/status", Exposure::LoopbackOnly, guarded<updateStatus>);
    table.add(Method::Put, "/api/peers/([0-9]+)/url", Exposure::LoopbackOnly, guarded<updateUrl>);
    table.add(Method::Patch, "/api/peers/([0-9]+)/display-name", Exposure::LoopbackOnly, guarded<updateDisplayName>);
    table.add(Method::Delete, "/api/peers/([0-9]+)", Exposure::LoopbackOnly, guarded<deletePeer>);
}

}  // namespace core::http
