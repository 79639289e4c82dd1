#pragma once

// The decisions of the peer catalogue's loading, each a function of what it was given with a
// typed result, so the engine only fetches, asks one of these and applies the answer. None of
// them reaches a backend or the clock.

#include <cstdint>
#include <optional>
#include <vector>

#include <QList>
#include <QString>

#include "backends/peer_catalogue_backend.h"
#include "backends/peers_backend.h"
#include "corewire/records/core_hub.h"
#include "models/book.h"
#include "state/peer_catalogue_engine.h"

namespace peer_catalogue_steps {

void log(const QString& line);
// `v`, or "null".
QString orNull(const std::optional<QString>& v);
QString orNull(const std::optional<int64_t>& v);

bool isRelayAddress(const QString& url);
// A directory node id that names a library (not empty, not a placeholder).
bool usableNodeId(const std::optional<QString>& id);

// ---- The local network

// The address of the library seen on the local network that may be the peer: the one announcing
// the peer's node id, else the first announcing its name. Only for a peer reached through the
// relay, and only hosts given as address literals with a valid port.
std::optional<QString> lanCandidate(const QList<LanSighting>& seen, const PeerCatalogueInputs& in);

// The signing key stored for the peer, when one is.
std::optional<QString> storedSigningKey(const QList<Peer>& peers, int peerId);

// The library UUID a candidate proved by its configuration: it must match the UUID known before
// it spoke and the stored signing key, and at least one of them must be known. None when it is
// not confirmed.
std::optional<QString> confirmedLanUuid(const std::optional<PeerIdentity>& identity, const std::optional<QString>& expectedUuid,
                                        const std::optional<QString>& storedKey);

// An address known to be the peer's, to ask its UUID at: a confirmed local-network address, else
// the stored one unless that is a relay address.
std::optional<QString> knownPeerAddress(const PeerCatalogueInputs& in, const PeerCatalogueState& s);

// ---- The opening sequence

// Where the opening ends when no live read showed the catalogue.
enum class OpeningEnd {
    Done,       // what is shown stays
    DeltaSync,  // books are shown and the relay may carry changes: the core's delta follows
    RelaySync,  // nothing shown, but the relay may reach the peer
};
OpeningEnd openingEnd(bool anyShown, const PeerCatalogueInputs& in);

// The shown copy against the peer's first page: read in full again unless the count agrees and
// the copy shown is not the offline one.
bool needsFullRefresh(int64_t shownCount, int64_t liveTotal, bool cacheShown);

// ---- The directory

// A directory row as a book: only what the row gives.
Book snapshotBook(const corewire::CoreCatalogEntry& row);

struct DirectorySnapshot {
    QList<Book> books;
    std::optional<QString> error;
    // Where the directory read it; none when it gave no answer.
    std::optional<QString> source;
};
DirectorySnapshot directorySnapshotOf(const std::optional<corewire::CoreHubCatalogResult>& result);

// The shown books enriched by the directory's rows: a row matched by ISBN (or, without one, by
// title) corrects the title and author of its book, an unmatched row is added.
struct DirectoryMerge {
    QList<Book> books;
    bool changed = false;
};
DirectoryMerge mergeDirectoryRows(const QList<Book>& shown, const std::vector<corewire::CoreCatalogEntry>& rows);

// ---- The core's copy and its changes

// What follows the core's attempt to bring its copy of the peer up to date.
struct DeltaFollowUp {
    enum class Next {
        ReloadStored,  // changes were stored: show the copy again
        LegacySync,    // read the peer again the ordinary way
        Skip,          // nothing now (a background trigger; the peer may be offline)
    };
    Next next = Next::Skip;
    // The cursor to store once a full read is kept.
    std::optional<int64_t> pendingCursor;
};
DeltaFollowUp deltaFollowUp(const PeerDeltaOutcome& outcome, bool fallbackOnFailure);

// The stored copy read again after a delta.
enum class StoredReload {
    Show,
    Unreadable,  // no copy came back
    KeepShown,   // an empty copy would wipe the books shown
};
StoredReload storedReload(const std::optional<PeerCatalogue>& copy, qsizetype shownCount);

// The core's word that some peer's catalogue changed, for this peer.
enum class ChangeVerdict {
    NotThisPeer,
    Busy,  // a sync is already under way and will bring it
    DeltaSync,
};
ChangeVerdict changeVerdict(const PeerCatalogueInputs& in, const std::optional<QString>& ownNodeId,
                            const PeerCatalogueChange& change, bool syncInFlight);

// ---- The relay

// The manifest names another library UUID than the one known.
bool manifestRenamesPeer(const PeerManifest& manifest, const std::optional<QString>& ownNodeId);
// The manifest's digest equals the one kept after the last whole read, and books are shown.
bool manifestUnchanged(const PeerManifest& manifest, bool anyShown, const std::optional<QString>& keptHash);

// A relay page added to what was collected.
struct RelayPageStep {
    // All of the catalogue has come.
    bool complete = false;
    // Where the next page starts; none to stop.
    std::optional<int64_t> nextCursor;
};
RelayPageStep relayPageStep(qsizetype collected, int64_t total, const PeerPage& page);

}  // namespace peer_catalogue_steps
