#include "state/hub_directory_flash_host.h"

#include "state/hub_directory_provider.h"

HubDirectoryFlashAdapter::HubDirectoryFlashAdapter(HubDirectoryProvider& hub, QObject* parent)
    : HubDirectoryFlashHost(parent), _hub(&hub) {
    connect(&hub, &HubDirectoryProvider::changed, this, &HubDirectoryFlashHost::changed);
}

bool HubDirectoryFlashAdapter::shouldInviteContactCard() const { return _hub && _hub->shouldInviteContactCard(); }

QCoro::Task<> HubDirectoryFlashAdapter::syncDisplayName(QString name) {
    if (!_hub) co_return;
    // Pushed now when registered; otherwise kept by the holder for the next start-up.
    co_await _hub->location().syncDisplayName(std::move(name));
}
