/*
 * Signs this library's requests to peers, checks the signatures on requests that arrive, and keeps
 * the one-use invitation secret. Sender and receiver both build the signed text with
 * peerRequestSigningText, so path and query must reach it decoded and in the same order at both
 * ends. signingPeer goes from the claimed UUID to the stored peer records and then to the key
 * check; until that passes, the headers are only a claim. The two invitation functions share one
 * sealed meta value, which one fills and the other empties. pairedInDirectory asks the hub
 * instead, using the registration's write token.
 */
#include "peer_auth.h"

#include <sodium.h>

#include <charconv>
#include <ctime>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/crypto/random_hex.h"
#include "core/db/books_store.h"  // utcNowText
#include "core/db/database.h"
#include "core/db/hub_store.h"
#include "core/db/meta_values.h"
#include "core/identity/identity_store.h"
#include "core/net/hub_client.h"
#include "core/runtime/runtime.h"
#include "route_table.h"

namespace core::http {

namespace {

// First line of each signed text, which ties a signature to this purpose. Both libraries must use
// the same value: changing it makes signatures fail against peers that still have the old one.
constexpr std::string_view kPeerSigningContext = "shelvio-peer-request-v1";
constexpr const char* kMetaInviteSecret = "invite_secret_sealed";

// SHA-256 in lower-case hex, high half of each byte first: 0xA7 becomes "a7". An empty body has a
// digest too, so the last line of the signed text is not blank.
std::string peerBodyDigest(std::string_view body) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : digest) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

// Gives -1 for anything but a hex digit, which percentDecoded relies on to leave a broken escape
// as it stands.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// As the server decodes a path or a query value.
std::string percentDecoded(std::string_view text, bool query) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Decodes only a complete escape: "%2F" gives 2 * 16 + 15 = 47, a slash, while "%4" at the
        // end of the text or "%zz" is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 && hexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        } else if (query && text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

int64_t unixSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

// The object test comes first because value() throws on any other JSON type.
bool activeFollow(const nlohmann::json& follow) {
    return follow.is_object() && follow.value("status", "") == "active";
}

// A missing or non-string field reads as empty, which cannot match in pairedInDirectory, since
// that refuses an empty UUID or key at the start.
std::string followText(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Eight parts joined by newlines: context, method, path, query, time, sender, receiver, body
// digest. A query of page=2 and limit=20 gives the line "page=2&limit=20"; without a query the
// line stays, empty, so the later parts keep their places.
std::string peerRequestSigningText(std::string_view method, std::string_view path, const QueryPairs& query,
                                   int64_t timestamp, std::string_view fromUuid, std::string_view toUuid,
                                   std::string_view body) {
    std::string text(kPeerSigningContext);
    text += '\n';
    text += method;
    text += '\n';
    text += path;
    text += '\n';
    for (size_t i = 0; i < query.size(); ++i) {
        if (i > 0) text += '&';
        text += query[i].first + "=" + query[i].second;
    }
    text += '\n' + std::to_string(timestamp) + '\n';
    text += fromUuid;
    text += '\n';
    text += toUuid;
    text += '\n' + peerBodyDigest(body);
    return text;
}

std::vector<std::pair<std::string, std::string>> signedPeerHeaders(Database& db, const PeerRecord& peer,
                                                                   std::string_view method, const std::string& target,
                                                                   std::string_view body) {
    const auto question = target.find('?');
    // Without a "?" the position is npos and substr takes the whole target as the path.
    const std::string path = percentDecoded(std::string_view(target).substr(0, question), false);
    QueryPairs query;
    if (question != std::string::npos) {
        std::string_view rest = std::string_view(target).substr(question + 1);
        while (!rest.empty()) {
            const auto amp = rest.find('&');
            const std::string_view pair = rest.substr(0, amp);
            const auto eq = pair.find('=');
            // Splits the query into the pairs the receiver is expected to hold: "a=1&&flag" gives
            // ("a", "1") and ("flag", ""). The empty piece is skipped, and a name without "=" is
            // signed as "flag=".
            if (!pair.empty()) {
                query.emplace_back(percentDecoded(pair.substr(0, eq), true),
                                   eq == std::string_view::npos ? std::string() : percentDecoded(pair.substr(eq + 1), true));
            }
            if (amp == std::string_view::npos) break;
            rest = rest.substr(amp + 1);
        }
    }
    DbSession s = db.session();
    const auto self = meta::read(s, meta::kLibraryUuid);
    if (!self || self->empty() || !identity::publicKeys(s)) return {};
    // Taken once, because the time in the header must be the very one that was signed.
    const int64_t at = unixSeconds();
    std::string signature;
    try {
        // The peer's UUID is part of the text. For a peer whose UUID is not known an empty one is
        // signed, and that does not verify there, as the receiver puts in its own.
        signature = identity::sign(
            s, db.path(), peerRequestSigningText(method, path, query, at, *self, peer.libraryUuid.value_or(""), body));
    } catch (const std::runtime_error&) {
        return {};  // an identity that does not unlock: the request goes unsigned and is refused there
    }
    return {{kPeerLibraryHeader, *self}, {kPeerTimestampHeader, std::to_string(at)}, {kPeerSignatureHeader, signature}};
}

// Reads only what the request claims. All three headers must be present, so peerSignatureHolds can
// dereference the other two without testing them again.
std::optional<std::string> signatureLibrary(const Request& req) {
    const auto uuid = req.header("x-shelvio-library");
    if (!uuid || uuid->empty() || !req.header("x-shelvio-timestamp") || !req.header("x-shelvio-signature")) {
        return std::nullopt;
    }
    return uuid;
}

bool peerSignatureHolds(const Request& req, const std::string& selfUuid, const std::string& uuid,
                        const std::string& ed25519Key) {
    const auto named = signatureLibrary(req);
    if (!named || *named != uuid || selfUuid.empty() || ed25519Key.empty()) return false;
    const std::string stamp = *req.header("x-shelvio-timestamp");
    int64_t at = 0;
    const auto [end, ec] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), at);
    // The whole header must be a number: "17x" stops early and is refused.
    if (ec != std::errc() || end != stamp.data() + stamp.size()) return false;
    // Distance from this machine's clock in either direction: 300 seconds off still passes, 301
    // does not.
    const int64_t skew = at > unixSeconds() ? at - unixSeconds() : unixSeconds() - at;
    if (skew > kPeerSignatureWindow.count()) return false;
    // Indexed by the numeric value of Method, so the order here must follow that enum; otherwise
    // the wrong method is put in the text and good signatures fail.
    static constexpr const char* kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
    const std::string text = peerRequestSigningText(kMethods[static_cast<int>(req.method)], req.path, req.params, at,
                                                    uuid, selfUuid, req.body);
    return identity::verify(ed25519Key, text, *req.header("x-shelvio-signature"));
}

std::optional<PeerRecord> signingPeer(Runtime& rt, const Request& req) {
    const auto uuid = signatureLibrary(req);
    if (!uuid) return std::nullopt;
    std::string self;
    std::vector<PeerRecord> named;
    {
        auto db = rt.database();
        DbSession s = db->session();
        self = meta::read(s, meta::kLibraryUuid).value_or("");
        named = PeersStore(s, utcNowText).withUuid(*uuid);
    }
    // Several records may name the same UUID, so each connected one that has a key is tried until
    // one verifies.
    for (const PeerRecord& p : named) {
        if (p.status != kPeerAccepted || !p.ed25519PublicKey) continue;
        if (peerSignatureHolds(req, self, *uuid, *p.ed25519PublicKey)) return p;
    }
    return std::nullopt;
}

// Returns the stored secret as long as it opens, so repeated calls give the same one until
// takeInviteSecret uses it up. Without an identity there is no key to seal with, hence the early
// return.
std::optional<std::string> currentInviteSecret(DbSession& s, const std::filesystem::path& dbPath) {
    const auto keys = identity::publicKeys(s);
    if (!keys) return std::nullopt;
    if (const auto sealed = meta::read(s, kMetaInviteSecret); sealed && !sealed->empty()) {
        try {
            return identity::open(s, dbPath, *sealed);
        } catch (const std::runtime_error&) {
            // Sealed for an identity since replaced: a new secret below.
        }
    }
    const std::string secret = crypto::randomHex(16);
    meta::write(s, kMetaInviteSecret, identity::seal(keys->x25519, secret));
    return secret;
}

bool takeInviteSecret(DbSession& s, const std::filesystem::path& dbPath, const std::string& given) {
    const auto sealed = meta::read(s, kMetaInviteSecret);
    if (given.empty() || !sealed || sealed->empty()) return false;
    std::string secret;
    try {
        secret = identity::open(s, dbPath, *sealed);
    } catch (const std::runtime_error&) {
        return false;
    }
    // sodium_memcmp needs equal lengths and compares in constant time, so the sizes are tested
    // first. A wrong secret returns here, before the write, and leaves the stored one usable.
    if (secret.size() != given.size() || sodium_memcmp(secret.data(), given.data(), given.size()) != 0) return false;
    meta::write(s, kMetaInviteSecret, "");
    return true;
}

bool pairedInDirectory(Runtime& rt, const std::string& uuid, const std::optional<std::string>& x25519Key) {
    if (uuid.empty() || !x25519Key || x25519Key->empty()) return false;
    std::string hubUrl;
    // The URL and registration are copied out so that the database is not held during the network
    // calls below.
    std::optional<HubRegistration> registration;
    {
        auto db = rt.database();
        DbSession s = db->session();
        hubUrl = meta::read(s, "hub_url").value_or("");
        registration = HubStore(s, utcNowText).registration();
    }
    if (hubUrl.empty() || !registration || registration->writeToken.empty()) return false;
    try {
        net::HubClient hub(hubUrl);
        bool followed = false;
        const nlohmann::json following = hub.get("/directory/v1/follows/following", registration->writeToken);
        for (const nlohmann::json& f : following.value("follows", nlohmann::json::array())) {
            if (activeFollow(f) && followText(f, "followed_node_id") == uuid) followed = true;
        }
        // Both directions are required; without this library's own follow the second request is
        // not made.
        if (!followed) return false;
        const nlohmann::json followers = hub.get("/directory/v1/follows/followers", registration->writeToken);
        for (const nlohmann::json& f : followers.value("follows", nlohmann::json::array())) {
            // The key must stand in the same entry as the UUID, so a known UUID presented with
            // another key is not paired.
            if (activeFollow(f) && followText(f, "follower_node_id") == uuid &&
                followText(f, "follower_x25519_public_key") == *x25519Key) {
                return true;
            }
        }
    } catch (const std::exception&) {
    }
    // Also the answer when a hub call or reading its reply throws: failure counts as not paired.
    return false;
}

}  // namespace core::http
