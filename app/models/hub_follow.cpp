#include "hub_follow.h"

#include "corewire/records/core_hub.h"

namespace {

std::optional<QString> text(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return QString::fromStdString(*s);
}

}  // namespace

HubFollow HubFollow::fromCore(const corewire::CoreHubFollow& f) {
    return {static_cast<int>(f.id),
            QString::fromStdString(f.followerNodeId),
            QString::fromStdString(f.followedNodeId),
            QString::fromStdString(f.status),
            text(f.followerDisplayName),
            text(f.encryptedContact),
            text(f.followerX25519PublicKey)};
}
