/*
 * Converts the core's follow record into a HubFollow; the values are matched by position, so they
 * must follow the struct's field order.
 */
#include "hub_follow.h"

#include "corewire/records/core_hub.h"
#include "utils/core_text.h"

HubFollow HubFollow::fromCore(const corewire::CoreHubFollow& f) {
    return {f.id,
            QString::fromStdString(f.followerNodeId),
            QString::fromStdString(f.followedNodeId),
            QString::fromStdString(f.status),
            coreText(f.followerDisplayName),
            coreText(f.encryptedContact),
            coreText(f.followerX25519PublicKey)};
}
