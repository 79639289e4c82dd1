#pragma once

// The directory side of the hub in SQLite: registered libraries (nodes), their published
// catalogues, follows between them and borrow requests. A node's write token and recovery code
// are kept only as hashes; the hub hands each one out once, when it makes it. A node also keeps
// the Ed25519 public key it proved when it registered (none for nodes registered before keys
// were asked).
// Records travel as JSON objects in the protocol's own field names (directory_routes.cpp).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/database.h"


namespace hub {

class DirectoryStore final {
public:
    // On the hub's one connection to its file (hub_sql.h), which outlives the store.
    explicit DirectoryStore(core::Database& db);
    ~DirectoryStore();
    DirectoryStore(const DirectoryStore&) = delete;
    DirectoryStore& operator=(const DirectoryStore&) = delete;

    struct Credentials {
        std::string writeToken;
        std::string recoveryCode;
    };

    // The node whose write token this is; nothing for an unknown token.
    std::optional<std::string> nodeForToken(const std::string& writeToken);
    bool exists(const std::string& nodeId);

    // Stores a new node with `fields` (validated by the caller) and the key it proved, and makes
    // its credentials.
    Credentials create(const std::string& nodeId, const nlohmann::json& fields, const std::string& ed25519PublicKey);
    void update(const std::string& nodeId, const nlohmann::json& fields);
    // The key the node proved; nothing for an unknown node or one that never proved one.
    std::optional<std::string> nodeKey(const std::string& nodeId);
    // Nothing forgets the key.
    void setNodeKey(const std::string& nodeId, const std::optional<std::string>& ed25519PublicKey);
    // A new write token for the node, the old one revoked (`recoveryCode` of the result is empty).
    Credentials reissueToken(const std::string& nodeId);
    // A new write token for the node when `recoveryCode` is its own; the old token stops
    // working and the key is forgotten, the code stays (`recoveryCode` of the result is empty).
    std::optional<Credentials> recover(const std::string& nodeId, const std::string& recoveryCode);

    nlohmann::json config(const std::string& nodeId);
    // Nothing unless the node is listed.
    std::optional<nlohmann::json> listedProfile(const std::string& nodeId);
    nlohmann::json list(int64_t limit, int64_t offset, const std::optional<std::string>& country,
                        const std::optional<std::string>& search, const std::optional<int64_t>& cityId);
    // Display names of the known nodes among `nodeIds` that `reader` may see: listed nodes for
    // everyone; an unlisted one for itself, its active followers and the nodes it follows or
    // asked to follow.
    nlohmann::json names(const std::vector<std::string>& nodeIds, const std::optional<std::string>& reader);

    int64_t replaceCatalog(const std::string& nodeId, const nlohmann::json& entries);
    // Listed nodes show their catalogue to everyone, others only to their active followers.
    std::optional<nlohmann::json> catalog(const std::string& nodeId, const std::optional<std::string>& reader);

    enum class FollowOutcome { Ok, UnknownNode, Refused };
    FollowOutcome follow(const std::string& follower, const std::string& followed, nlohmann::json* out);
    bool unfollow(const std::string& follower, const std::string& followed);
    enum class FollowList { Following, Followers, Pending };
    nlohmann::json follows(const std::string& nodeId, FollowList which);
    // Nothing when the follow is unknown or not addressed to `followed`.
    std::optional<nlohmann::json> resolveFollow(const std::string& followed, int64_t followId,
                                                const std::string& action,
                                                const std::optional<std::string>& encryptedContact);
    // Cards for followers of `followed`; an empty text withdraws the card. Counts the follows changed.
    int64_t syncContacts(const std::string& followed, const std::vector<std::pair<int64_t, std::string>>& cards);

    enum class BorrowOutcome { Ok, UnknownNode, Refused, NotFound, Conflict };
    BorrowOutcome createBorrow(const std::string& requester, const std::string& lender, const std::string& isbn,
                               const std::string& title, nlohmann::json* out);
    // Newest first, at most `limit`, of ids below `before` (all when 0); `hasMore` when older
    // ones are left.
    nlohmann::json borrows(const std::string& nodeId, bool incoming, int64_t before, int limit, bool* hasMore);
    BorrowOutcome resolveBorrow(const std::string& lender, int64_t id, const std::string& action, nlohmann::json* out);
    BorrowOutcome cancelBorrow(const std::string& requester, int64_t id);

private:
    nlohmann::json followRow(core::DbSession& s, int64_t id);
    nlohmann::json borrowRow(core::DbSession& s, int64_t id);
    void touch(core::DbSession& s, const std::string& nodeId);

    core::Database& _db;
};

}  // namespace hub
