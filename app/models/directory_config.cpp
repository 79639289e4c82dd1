/*
 * Copies the core's record into Qt types by position, so the order must match DirectoryConfig's
 * members.
 */
#include "directory_config.h"

#include "corewire/records/core_hub.h"

DirectoryConfig DirectoryConfig::fromCore(const corewire::CoreDirectoryConfig& config) {
    return {QString::fromStdString(config.nodeId), config.isListed, config.requiresApproval,
            QString::fromStdString(config.acceptFrom), config.allowBorrowing};
}
