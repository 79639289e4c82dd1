#include "hub_profile.h"

#include "corewire/records/core_hub.h"

namespace {

std::optional<QString> text(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return QString::fromStdString(*s);
}

}  // namespace

HubProfile HubProfile::fromCore(const corewire::CoreHubProfile& p) {
    return {QString::fromStdString(p.nodeId), QString::fromStdString(p.displayName), text(p.description), p.bookCount,
            text(p.locationCountry), p.locationCityId, p.requiresApproval, p.allowBorrowing, text(p.website),
            text(p.avatarConfig)};
}
