#pragma once

// The peers' profiles through the core in this process.

#include "backends/peer_profiles_backend.h"

class NativePeerProfilesBackend final : public PeerProfilesBackend {
public:
    PEER_PROFILES_BACKEND_OVERRIDES
};
