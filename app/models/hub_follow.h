#pragma once

// A follow relation at the directory hub, as the network screens read it. Immutable.

#include <cstdint>
#include <optional>

#include <QString>

namespace corewire {
struct CoreHubFollow;
}

struct HubFollow final {
    int64_t id = 0;
    QString followerNodeId;
    QString followedNodeId;
    QString status;  // "active", "pending", ...
    std::optional<QString> followerDisplayName;
    std::optional<QString> encryptedContact;  // the sealed card last sent to this follower
    std::optional<QString> followerX25519PublicKey;

    bool isPending() const { return status == QLatin1String("pending"); }
    // The creation and decision times are not carried over.
    static HubFollow fromCore(const corewire::CoreHubFollow& follow);
};
