#pragma once

// Other libraries this one knows (peers), their cached catalogues, this library's relay mailbox
// and the log of its own catalogue changes that peers read deltas from. Statuses of a peer:
// "pending" (it asked to connect and waits for the user), "accepted".

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace core {

class DbSession;

inline constexpr const char* kPeerPending = "pending";
inline constexpr const char* kPeerAccepted = "accepted";

struct PeerRecord {
    int64_t id = 0;
    std::string name;
    std::string url;  // "" for a peer reached through the relay only
    std::optional<std::string> libraryUuid;
    std::string status = kPeerPending;
    bool autoApprove = false;
    std::optional<std::string> ed25519PublicKey;
    std::optional<std::string> x25519PublicKey;
    std::optional<std::string> relayUrl;
    std::optional<std::string> mailboxId;
    std::optional<std::string> relayWriteToken;  // a credential
    std::optional<std::string> relayWriteTokenInvalidAt;
    std::optional<std::string> displayName;
    std::optional<std::string> avatarConfig;  // JSON text
    std::optional<int64_t> deltaCursor;
    std::optional<std::string> catalogEtag;
    std::optional<std::string> lastSeen;
    std::optional<std::string> lastSyncedAt;
    std::string createdAt;
    std::string updatedAt;
};

// What a library tells about itself when it connects; every field but the name optional.
struct PeerIdentity {
    std::string name;
    std::string url;
    std::optional<std::string> libraryUuid;
    std::optional<std::string> ed25519PublicKey;
    std::optional<std::string> x25519PublicKey;
    std::optional<std::string> relayUrl;
    std::optional<std::string> mailboxId;
    std::optional<std::string> relayWriteToken;
};

struct RelayConfigRow {
    std::string relayUrl;
    std::string mailboxId;
    std::string writeToken;  // a credential
};

// One operation of a catalogue delta, as a peer sends it.
struct CatalogOperation {
    bool remove = false;
    std::string bookId;
    const nlohmann::json* book = nullptr;  // the book map of an upsert
};

// Inside the caller's session; writes belong in the caller's transaction.
class PeersStore final {
public:
    using Clock = std::function<std::string()>;
    explicit PeersStore(DbSession& session, Clock now);

    DbSession& session() { return _s; }

    std::vector<PeerRecord> list();
    std::optional<PeerRecord> find(int64_t id);
    // Throws "peer not found: <id>".
    PeerRecord require(int64_t id);

    // The peer with this library UUID, else with this (non-empty) URL, is updated with the
    // given fields (those absent keep their values); otherwise a new peer is stored with
    // `status`. The stored peer is returned; `created` tells which happened.
    PeerRecord upsert(const PeerIdentity& identity, const std::string& status, bool autoApprove, bool* created = nullptr);
    // A new peer, whatever else is stored under its UUID or URL.
    PeerRecord insert(const PeerIdentity& identity, const std::string& status, bool autoApprove);
    // Every field of the identity replaces the stored one (those absent are cleared), but an
    // empty URL keeps the stored URL.
    void replaceIdentity(int64_t id, const PeerIdentity& identity);
    // Applies what the peer itself told (its signature verified): name, URL when not empty, and
    // the relay fields given. The keys never change here.
    void updateAddress(int64_t id, const PeerIdentity& identity);
    // The peers stored under `libraryUuid`, the accepted one first.
    std::vector<PeerRecord> withUuid(const std::string& libraryUuid);
    void setStatus(int64_t id, const std::string& status);
    // Accepts the peer. A pending peer that asked with other keys under the UUID of an accepted
    // one takes its place: its keys, address and relay fields go to that record (which keeps
    // the requests and loans made with it) and it is removed. The accepted id.
    int64_t accept(int64_t id);
    // Accepts every pending peer (as accept() does); the accepted ids.
    std::vector<int64_t> approveAllPending();
    void remove(int64_t id);
    void setUrl(int64_t id, const std::string& url, const std::optional<std::string>& libraryUuid);
    void setDisplayName(int64_t id, const std::optional<std::string>& name);
    void setDeltaCursor(int64_t id, int64_t cursor);
    // Whether the stored UUID changed.
    bool setLibraryUuid(int64_t id, const std::string& libraryUuid);
    // Whether the stored avatar changed.
    bool setAvatarConfig(int64_t id, const std::optional<std::string>& avatarConfig);
    void markSeen(int64_t id);

    std::optional<PeerRecord> findByUrl(const std::string& url);

    // The cached catalogue of a peer (its wishes stay).
    void replaceBooks(int64_t peerId, const nlohmann::json& books, const std::optional<int64_t>& cursor,
                      const std::optional<std::string>& etag);
    // The same, book by book, for a catalogue read as it is parsed: clearBooks (its time, for
    // the others), addBook for each book, finishFullRead, in one transaction.
    std::string clearBooks(int64_t peerId);
    void addBook(int64_t peerId, const nlohmann::json& book, const std::string& at);
    void finishFullRead(int64_t peerId, const std::optional<int64_t>& cursor, const std::optional<std::string>& etag,
                        const std::string& at);
    // Applies the operations; how many were applied.
    int applyOperations(int64_t peerId, const std::vector<CatalogOperation>& operations);
    int64_t bookCount(int64_t peerId);
    // What the peer wants, as (ISBN, title) pairs, in place of what it wanted before; kept
    // apart from its catalogue, which never lists them. Whether they changed.
    bool replaceWishes(int64_t peerId, const std::vector<std::pair<std::string, std::string>>& wishes);

    std::optional<RelayConfigRow> relayConfig();
    void setRelayConfig(const RelayConfigRow& config);
    void clearRelayConfig();

    // The newest catalogue change of this library; 0 when none.
    int64_t latestChange();
    // The books changed after `cursor`, each once, oldest change first, at most `limit`; with
    // the sequence number of each one's latest change.
    std::vector<std::pair<std::string, int64_t>> changedSince(int64_t cursor, int limit);

private:
    void upsertBook(int64_t peerId, const nlohmann::json& book, const std::string& at);

    DbSession& _s;
    Clock _now;
};

}  // namespace core
