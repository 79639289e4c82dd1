#pragma once

// This library's registration at the directory hub, as the directory state holder keeps it.

#include <QString>

namespace corewire {
struct CoreDirectoryConfig;
}

struct DirectoryConfig final {
    QString nodeId;
    bool isListed = false;
    bool requiresApproval = false;
    QString acceptFrom;
    bool allowBorrowing = false;

    static DirectoryConfig fromCore(const corewire::CoreDirectoryConfig& config);
    bool operator==(const DirectoryConfig&) const = default;
};
