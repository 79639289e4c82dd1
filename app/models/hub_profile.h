#pragma once

// A library as the directory hub lists it.

#include <cstdint>
#include <optional>

#include <QString>

namespace corewire {
struct CoreHubProfile;
}

struct HubProfile final {
    QString nodeId;
    QString displayName;
    std::optional<QString> description;
    int bookCount = 0;
    std::optional<QString> locationCountry;
    std::optional<int64_t> locationCityId;
    bool requiresApproval = false;
    // Absent when the hub did not say.
    std::optional<bool> allowBorrowing;
    std::optional<QString> website;
    std::optional<QString> avatarConfig;

    // The last-seen time, public key and device fields are not carried over.
    static HubProfile fromCore(const corewire::CoreHubProfile& profile);
    bool operator==(const HubProfile&) const = default;
};
