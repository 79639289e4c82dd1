/*
 * Forwards each call to the hub provider, either directly or through its publishing(), follows()
 * or listing() part. It keeps no copy of the answers, so a read after a load gives whatever the
 * provider holds at that moment.
 */
#include "screens/network/my_network/hub_network_directory.h"

#include "state/hub_directory_provider.h"

QCoro::Task<> HubNetworkDirectory::loadConfig() { co_await _hub.loadConfig(); }
bool HubNetworkDirectory::registered() const { return _hub.isRegistered(); }
QCoro::Task<> HubNetworkDirectory::ensureRegistered() { co_await _hub.ensureRegistered(); }
// The name comes in by value, so the coroutine owns its text even if the caller's string is gone
// by the time this resumes; the move then hands it on.
QCoro::Task<> HubNetworkDirectory::ensureKeysPublished(QString libraryName) {
    co_await _hub.publishing().ensureKeysPublished(std::move(libraryName));
}
QCoro::Task<> HubNetworkDirectory::syncCatalogIfDirty() { co_await _hub.syncCatalogIfDirty(); }
QCoro::Task<> HubNetworkDirectory::loadFollowing() { co_await _hub.follows().loadFollowing(); }
QList<HubFollow> HubNetworkDirectory::following() const { return _hub.following(); }
QCoro::Task<> HubNetworkDirectory::loadPendingRequests() { co_await _hub.follows().loadPendingRequests(); }
std::optional<AvatarConfig> HubNetworkDirectory::avatarConfigFor(const QString& nodeId) const {
    return _hub.avatarConfigFor(nodeId);
}
std::optional<QString> HubNetworkDirectory::displayNameFor(const QString& nodeId) const { return _hub.displayNameFor(nodeId); }
std::optional<QString> HubNetworkDirectory::customFollowName(const QString& nodeId) const {
    return _hub.customFollowName(nodeId);
}
void HubNetworkDirectory::invalidateNameCache() { _hub.listing().invalidateNameCache(); }
