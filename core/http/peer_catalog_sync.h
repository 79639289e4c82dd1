#pragma once

// Keeps this library's copy of a peer's catalogue up to date: a delta from the stored cursor
// when there is one, else (or when the delta road fails) a full read revalidated with the
// stored etag. The network work holds no database connection.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/db/peers_store.h"

namespace core {
class Runtime;
}

namespace core::http {

struct CatalogSyncLimits {
    // A faulty or hostile peer could announce "has_more" for ever.
    int maxDeltaRounds = 100;
    size_t maxFullBytes = 64 * 1024 * 1024;
    size_t maxDeltaBytes = 8 * 1024 * 1024;
    std::chrono::milliseconds peerDeadline{20000};  // each exchange with the peer, whole
};

struct CatalogSync {
    bool ok = false;
    int status = 200;
    int64_t books = 0;
    std::string error;
    std::string mode;       // "full", "not_modified" or "delta"
    size_t bytes = 0;       // reply bodies received
    int deltaRounds = 0;
};

CatalogSync syncPeerCatalog(Runtime& rt, const PeerRecord& peer, const CatalogSyncLimits& limits = {});

}  // namespace core::http
