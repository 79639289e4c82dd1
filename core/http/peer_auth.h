#pragma once

// How one library proves to another which library it is, and how a stranger becomes a
// connected library. A peer is its Ed25519 key: every request a library makes to a peer carries
// its signature over the request (the scheme is written down with the peer protocol in
// peer_routes.cpp), and a route that acts for a peer believes only that signature, checked with
// the key stored for the peer, or the owner's secret. An invitation this library makes carries a
// one-use secret: the library that presents it is connected at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/peers_store.h"

namespace core {
class Database;
class DbSession;
class Runtime;
}  // namespace core

namespace core::http {

struct Request;

// Names as sent; the server sees them in lower case.
inline constexpr const char* kPeerLibraryHeader = "X-Shelvio-Library";
inline constexpr const char* kPeerTimestampHeader = "X-Shelvio-Timestamp";
inline constexpr const char* kPeerSignatureHeader = "X-Shelvio-Signature";
// How far a signed request's time may be from this machine's clock, either way.
inline constexpr std::chrono::seconds kPeerSignatureWindow{300};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The exact text a library signs for one request to another: see peer_routes.cpp. `path` and
// `query` decoded, the query in the order sent.
std::string peerRequestSigningText(std::string_view method, std::string_view path, const QueryPairs& query,
                                   int64_t timestamp, std::string_view fromUuid, std::string_view toUuid,
                                   std::string_view body);

// The signature headers of this library's request to `peer` (`target`: the path and query as
// sent); none when this library has no identity to sign with. Opens a session of its own.
std::vector<std::pair<std::string, std::string>> signedPeerHeaders(Database& db, const PeerRecord& peer,
                                                                   std::string_view method, const std::string& target,
                                                                   std::string_view body = {});

// The library UUID the request's signature headers name; none when any of the three is missing.
std::optional<std::string> signatureLibrary(const Request& req);
// Whether the request carries a fresh signature of the library `uuid` by `ed25519Key`, made for
// this library (`selfUuid`).
bool peerSignatureHolds(const Request& req, const std::string& selfUuid, const std::string& uuid,
                        const std::string& ed25519Key);
// The connected library whose signature the request carries; none when it carries none, or one
// that does not verify with the key stored for that library, or a stale one.
std::optional<PeerRecord> signingPeer(Runtime& rt, const Request& req);

// The secret this library's invitations carry now, made when there is none (after the last was
// used); none while the library has no identity. Sealed at rest with the library's own key.
std::optional<std::string> currentInviteSecret(DbSession& s, const std::filesystem::path& dbPath);
// Whether `given` is that secret; when it is, it is used up (the next invitation carries another).
bool takeInviteSecret(DbSession& s, const std::filesystem::path& dbPath, const std::string& given);

// Whether the library `uuid` with the X25519 key `x25519Key` is paired with this one in the
// directory: each follows the other there, both follows active, the follower's key the one it
// presents. False when this library is not registered or the hub cannot be reached.
bool pairedInDirectory(Runtime& rt, const std::string& uuid, const std::optional<std::string>& x25519Key);

}  // namespace core::http
