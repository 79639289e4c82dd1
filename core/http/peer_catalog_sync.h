#pragma once

// Keeps this library's copy of a peer's catalogue up to date: a delta from the stored cursor
// when there is one, else (or when the delta road fails) a full read revalidated with the
// stored etag. The network work holds no database connection. What a faulty or hostile peer
// can cost is bounded: the bytes of each reply, the JSON values held at once (a full read is
// parsed one book at a time, so only its text and one book are in memory), the books kept and
// the time of the whole sync.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/db/peers_store.h"

namespace core {
class Runtime;
}

namespace core::http {

// Sized for a catalogue of 50,000 books: a book with a summary of a few hundred characters is
// about 1 KiB of JSON, so its full read is some 50 MB and fits maxFullBytes with room for longer
// summaries; its delta road is 100 pages of 500 changes; and the whole sync fits syncDeadline on
// a link of a few hundred KB/s. Twice that many books are kept at most.
struct CatalogSyncLimits {
    // A faulty or hostile peer could announce "has_more" for ever.
    int maxDeltaRounds = 100;
    size_t maxFullBytes = 64 * 1024 * 1024;
    size_t maxDeltaBytes = 8 * 1024 * 1024;
    // JSON values of one delta page or wish list (500 ordinary books hold some 20,000), and of
    // one book of a full read: tiny values take many times their bytes once parsed.
    size_t maxPageValues = 250'000;
    size_t maxBookValues = 10'000;
    int64_t maxBooks = 100'000;  // kept of one peer
    std::chrono::milliseconds peerDeadline{20000};       // each delta page or wish list exchange, whole
    std::chrono::milliseconds fullReadDeadline{120000};  // the full read's exchange, whole
    std::chrono::milliseconds syncDeadline{180000};      // everything the sync does
    const std::atomic<bool>* cancel = nullptr;           // ends the sync soon after it turns true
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

// The peer's changes since the stored cursor applied to the copy, and nothing more: never a full
// read. Stricter than the sync about what it applies: a page with an operation it cannot read is
// refused whole.
struct CatalogDelta {
    enum class End { Applied, Unchanged, ResetRequired, Failed };
    End end = End::Failed;
    int applied = 0;                     // operations applied
    std::optional<int64_t> resetCursor;  // ResetRequired: the peer's cursor now, when it gave one past the start
    std::string error;                   // Failed: "no_address", "unreachable", "status_N", "bad_reply" or the limit passed
};

CatalogDelta applyPeerCatalogDelta(Runtime& rt, const PeerRecord& peer, const CatalogSyncLimits& limits = {});

}  // namespace core::http
