/*
 * Supplies hosts that do nothing: both coroutine defaults finish at once, and neutral() fills all
 * four slots, so readers of its result meet no null pointer.
 */
#include "state/flash_hosts.h"

QCoro::Task<> HubDirectoryFlashHost::syncDisplayName(QString) { co_return; }

QCoro::Task<> MetadataFillFlashHost::loadImportSignals() { co_return; }

std::unique_ptr<FlashHosts> FlashHosts::neutral() {
    auto hosts = std::make_unique<FlashHosts>();
    hosts->hub = std::make_unique<HubDirectoryFlashHost>();
    hosts->household = std::make_unique<HouseholdFlashHost>();
    hosts->metadataFill = std::make_unique<MetadataFillFlashHost>();
    hosts->pendingPeers = std::make_unique<PendingPeersFlashHost>();
    return hosts;
}
