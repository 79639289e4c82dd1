/*
 * Converts the core's profile record into a HubProfile; the values are matched by position and
 * must follow the struct's field order.
 */
#include "hub_profile.h"

#include "corewire/records/core_hub.h"
#include "utils/core_text.h"

HubProfile HubProfile::fromCore(const corewire::CoreHubProfile& p) {
    return {QString::fromStdString(p.nodeId), QString::fromStdString(p.displayName), coreText(p.description), p.bookCount,
            coreText(p.locationCountry), p.locationCityId, p.requiresApproval, p.allowBorrowing, coreText(p.website),
            coreText(p.avatarConfig)};
}
