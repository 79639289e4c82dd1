/*
 * Holds what is known of another library as a value filled in by its constructor and without
 * setters. The two "with" methods return a changed copy, and the name, caption and browsing
 * answers are worked out on each call from the optional parts.
 */
#pragma once

// One other library seen from this one: its peer entry and its directory follow, either or
// both. Immutable.

#include <optional>

#include <QString>

#include "avatar_config.h"
#include "hub_follow.h"
#include "network_member.h"

class LibraryRelation final {
public:
    // Only the node id is required. With nothing else, name() falls back to the id and
    // canBrowseCatalog() is false.
    explicit LibraryRelation(QString nodeId, std::optional<QString> displayName = std::nullopt,
                             std::optional<NetworkMember> member = std::nullopt,
                             std::optional<HubFollow> follow = std::nullopt,
                             std::optional<AvatarConfig> hubAvatarConfig = std::nullopt)
        : _nodeId(std::move(nodeId)),
          _displayName(std::move(displayName)),
          _member(std::move(member)),
          _follow(std::move(follow)),
          _hubAvatarConfig(std::move(hubAvatarConfig)) {}

    // The name shown: the explicit one, the member's, else the node id's last 8 characters.
    QString name() const;
    // Passing nullopt clears the field in the copy, so name() falls back to the member or the id.
    LibraryRelation withDisplayName(std::optional<QString> name) const;
    LibraryRelation withHubAvatarConfig(std::optional<AvatarConfig> config) const;

    // Empty without a member; hasCaption() also counts an empty text as none.
    std::optional<QString> caption() const;
    bool hasCaption() const;
    bool canBrowseCatalog() const;
    bool followPending() const;

    // The accessors return references into this object, which must outlive their use.
    const QString& nodeId() const { return _nodeId; }
    const std::optional<QString>& displayName() const { return _displayName; }
    const std::optional<NetworkMember>& member() const { return _member; }
    const std::optional<HubFollow>& follow() const { return _follow; }
    const std::optional<AvatarConfig>& hubAvatarConfig() const { return _hubAvatarConfig; }

private:
    QString _nodeId;
    std::optional<QString> _displayName;
    std::optional<NetworkMember> _member;
    std::optional<HubFollow> _follow;
    std::optional<AvatarConfig> _hubAvatarConfig;
};
