#pragma once

// Process-wide values that start-up sets and later parts of the run read.

#include <optional>

#include <QString>

// Sub-shelves on or off for the run; start-up reads it from "enableHierarchicalTags".
inline bool hierarchicalTagsEnabled = true;

// The library's UUID when decrypting the identity keys failed at start-up; read and cleared once
// after the first frame so the recovery prompt shows at most once per run.
inline std::optional<QString> pendingIdentityRecoveryUuid;
