/*
 * Adapts the hub provider to the NetworkDirectory interface, so that code written against the
 * interface needs no knowledge of the provider.
 */
#pragma once

// The directory as the tab's data reads it: the application's directory state holder.

#include "state/my_network_data.h"

class HubDirectoryProvider;

class HubNetworkDirectory final : public NetworkDirectory {
public:
    explicit HubNetworkDirectory(HubDirectoryProvider& hub) : _hub(hub) {}

    QCoro::Task<> loadConfig() override;
    bool registered() const override;
    QCoro::Task<> ensureRegistered() override;
    QCoro::Task<> ensureKeysPublished(QString libraryName) override;
    QCoro::Task<> syncCatalogIfDirty() override;
    QCoro::Task<> loadFollowing() override;
    QList<HubFollow> following() const override;
    QCoro::Task<> loadPendingRequests() override;
    std::optional<AvatarConfig> avatarConfigFor(const QString& nodeId) const override;
    std::optional<QString> displayNameFor(const QString& nodeId) const override;
    std::optional<QString> customFollowName(const QString& nodeId) const override;
    void invalidateNameCache() override;

private:
    // Not owned: the provider has to outlive this object and the tasks started through it, and a
    // reference cannot be pointed at another provider later.
    HubDirectoryProvider& _hub;
};
