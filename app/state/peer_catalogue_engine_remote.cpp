// The peer catalogue's roads that do not reach the peer itself: the directory's snapshot of it
// and the relay.

#include <QPointer>

#include "backends/hub_directory_backend.h"
#include "backends/peer_catalogue_backend.h"
#include "backends/peers_backend.h"
#include "backends/relay_backend.h"
#include "platform/preferences_store.h"
#include "state/peer_catalogue_engine.h"
#include "state/peer_catalogue_steps.h"
#include "utils/errors.h"

namespace pcs = peer_catalogue_steps;

// ---- The directory snapshot ---------------------------------------------------------------------

QCoro::Task<> PeerCatalogueEngine::directoryLookup() {
    // The choice rests on the list as it stands now; loadHubCatalog checks it again after its
    // request, since another road can fill it meanwhile.
    if (_s.books.isEmpty()) return loadHubCatalog();
    return refreshFromHubCatalog();
}

// Fills an empty catalogue from the directory. Without a usable node id it ends silently, and a
// thrown error is only logged, so the shown state stays as it was.
QCoro::Task<> PeerCatalogueEngine::loadHubCatalog() {
    // The engine may be destroyed while a request is awaited. After each await self is tested
    // before gone(), because gone() reads a member.
    QPointer<PeerCatalogueEngine> self(this);
    const std::optional<QString> nodeId = effectiveNodeId();
    if (!usableNodeId(nodeId)) co_return;
    try {
        pcs::log(QStringLiteral("Hub catalog: fetching for ") + *nodeId);
        const QString id = *nodeId;
        const std::optional<corewire::CoreHubCatalogResult> result = co_await _hub.hubDirectoryGetCatalogDetailed(id);
        if (!self || gone()) co_return;
        pcs::DirectorySnapshot snapshot = pcs::directorySnapshotOf(result);
        pcs::log(QStringLiteral("Hub catalog: got %1 entries (source=%2, error=%3)")
                     .arg(snapshot.books.size())
                     .arg(pcs::orNull(snapshot.source))
                     .arg(pcs::orNull(snapshot.error)));
        if (snapshot.books.isEmpty()) {
            // An empty answer is told to the view only when it brings an error that differs from
            // the one held, so repeating the same failure causes no further changed().
            if (snapshot.error && snapshot.error != _s.hubCatalogError) {
                _s.hubCatalogError = snapshot.error;
                commit();
            }
            co_return;
        }
        // Books may have arrived from the peer or the relay during the request; the snapshot must
        // not replace them.
        if (!_s.books.isEmpty()) {
            pcs::log(QStringLiteral("Hub catalog: skipped (live data already loaded: %1 books)").arg(_s.books.size()));
            co_return;
        }
        applyBooks(std::move(snapshot.books));
        _s.isHubSnapshot = true;
        _s.hubCatalogError.reset();
        _s.lastSynced = nowText();
        _s.isLoading = false;
        commit();
    } catch (...) {
        if (!self || gone()) co_return;
        pcs::log(QStringLiteral("Hub catalog fallback failed: ") + errorText(std::current_exception()));
    }
}

// Merges the directory's rows into the books already shown. When there are no rows or the merge
// changes nothing, it returns without a commit and lastSynced keeps its older time.
QCoro::Task<> PeerCatalogueEngine::refreshFromHubCatalog() {
    QPointer<PeerCatalogueEngine> self(this);
    const std::optional<QString> nodeId = effectiveNodeId();
    if (!usableNodeId(nodeId)) co_return;
    try {
        const QString id = *nodeId;
        const std::vector<corewire::CoreCatalogEntry> rows = co_await _hub.hubDirectoryGetCatalog(id);
        if (!self || gone()) co_return;
        pcs::log(QStringLiteral("[DEBUG-CATALOG] hub catalog fetched: %1 entries (local _books=%2)")
                     .arg(rows.size())
                     .arg(_s.books.size()));
        if (rows.empty()) co_return;
        // The merge starts from the list as it is after the await, so books loaded during the
        // request are kept in the comparison.
        pcs::DirectoryMerge merged = pcs::mergeDirectoryRows(_s.books, rows);
        if (!merged.changed) {
            pcs::log(QStringLiteral("Hub catalog: no changes (%1 entries, %2 books)").arg(rows.size()).arg(_s.books.size()));
            co_return;
        }
        pcs::log(QStringLiteral("Hub catalog: enriched to %1 books (was %2)").arg(merged.books.size()).arg(_s.books.size()));
        applyBooks(std::move(merged.books));
        _s.lastSynced = nowText();
        _s.isRefreshing = false;
        commit();
    } catch (...) {
        if (!self || gone()) co_return;
        pcs::log(QStringLiteral("Hub catalog refresh failed: ") + errorText(std::current_exception()));
    }
}

// ---- The relay ----------------------------------------------------------------------------------

void PeerCatalogueEngine::adoptRelayUuid(const QString& uuid, const char* prefix) {
    // Logged before the assignment, because effectiveNodeId() prefers the learned UUID and would
    // otherwise print the new value on both sides.
    pcs::log(QLatin1String(prefix) +
             QStringLiteral(" peer library_uuid updated: %1 -> %2").arg(pcs::orNull(effectiveNodeId()), uuid));
    // No commit here: the view hears of the new UUID with the next state change.
    _s.libraryUuid = uuid;
}

// A failed write is only logged. The UUID adopted in memory stays in force for this engine either
// way.
QCoro::Task<> PeerCatalogueEngine::persistRelayUuid(int peerId, QString uuid) {
    QPointer<PeerCatalogueEngine> self(this);
    try {
        const bool changedUuid = co_await _peers.updatePeerLibraryUuid(peerId, uuid);
        if (!self || gone()) co_return;
        pcs::log(QStringLiteral("[ADR-030] peer=%1 library_uuid persisted (changed=%2)")
                     .arg(peerId)
                     .arg(changedUuid ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        if (!self || gone()) co_return;
        pcs::log(QStringLiteral("[ADR-030] peer=%1 failed to persist library_uuid: %2")
                     .arg(peerId)
                     .arg(errorText(std::current_exception())));
    }
}

// Asks the peer for its manifest through the relay, then takes one of four ways: poll when none
// has come yet, stop when the peer is unreachable, finish at once when the catalogue is unchanged,
// or fetch the pages.
QCoro::Task<> PeerCatalogueEngine::tryRelaySync(bool isManualSync) {
    // The flag stays set through polling as well as page loading, so a second call during either
    // does nothing.
    if (_s.isRelayLoading) co_return;
    QPointer<PeerCatalogueEngine> self(this);
    setRelayLoading(true);
    try {
        co_await _relay.logRelayStatus();
        if (!self || gone()) co_return;
        const int peerId = _in.peerId;
        const std::optional<PeerManifest> manifest = co_await _catalogues.requestPeerManifest(peerId);
        if (!self || gone()) co_return;
        if (!manifest) {
            pcs::log(QStringLiteral("Relay: manifest pending, starting adaptive polling"));
            // Returns with isRelayLoading still true; from here pollTick has to clear it, by
            // timeout, by an unreachable peer or through fetchRelayPages.
            startAdaptivePolling(isManualSync);
            co_return;
        }
        if (manifest->peerUnreachable) {
            pcs::log(QStringLiteral("Relay: peer %1 unreachable (mailbox expired), stopping relay sync").arg(peerId));
            setRelayLoading(false);
            co_return;
        }
        if (pcs::manifestRenamesPeer(*manifest, effectiveNodeId())) {
            adoptRelayUuid(manifest->libraryUuid, "Relay:");
            if (peerId >= 1) {
                const QString uuid = manifest->libraryUuid;
                co_await persistRelayUuid(peerId, uuid);
                if (!self || gone()) co_return;
            }
            // Not awaited, so the directory lookup under the new id does not hold up the relay
            // pages.
            run(refreshFromHubCatalog());
        }
        const std::optional<QString> keptHash = preferences().getString(catalogHashKey(peerId));
        if (pcs::manifestUnchanged(*manifest, !_s.books.isEmpty(), keptHash)) {
            pcs::log(QStringLiteral("Relay: catalog unchanged (hash match), skipping re-fetch"));
            // Counts as synced although nothing was fetched, since the books shown already match
            // the manifest.
            setRelayLoading(false, true);
            co_return;
        }
        co_await fetchRelayPages(*manifest);
    } catch (...) {
        if (!self || gone()) co_return;
        pcs::log(QStringLiteral("Relay sync failed: ") + errorText(std::current_exception()));
        setRelayLoading(false);
    }
}

// Replaces any running poll and starts its count afresh. Started at 12:00:00, a manual sync polls
// until 12:03:00 and an automatic one until 12:01:00.
void PeerCatalogueEngine::startAdaptivePolling(bool isManualSync) {
    if (gone()) return;
    _pollingTimer.reset();
    _pollInFlight = false;
    _pollTicks = 0;
    _pollManual = isManualSync;
    _pollDeadline = _deps.now().addSecs(isManualSync ? kManualPollDeadline.count() : kAutomaticPollDeadline.count());
    QPointer<PeerCatalogueEngine> self(this);
    // Each tick starts a task without waiting for the previous one, so ticks can overlap;
    // _pollInFlight keeps them from asking twice at once.
    _pollingTimer = _deps.startTicker(kPollPeriod, [self] {
        if (self) self->run(self->pollTick());
    });
}

QCoro::Task<> PeerCatalogueEngine::pollTick() {
    QPointer<PeerCatalogueEngine> self(this);
    // Tested before the in-flight check, so a request that hangs cannot hold the loading state
    // past the deadline. A tick exactly on the deadline still polls: with exact 5 s ticks an
    // automatic run ends on the one at 65 s.
    if (gone() || _deps.now() > _pollDeadline) {
        _pollingTimer.reset();
        if (!gone()) {
            pcs::log(QStringLiteral("Relay: polling timed out after ~%1min (wall-clock)").arg(_pollManual ? 3 : 1));
            setRelayLoading(false);
        }
        co_return;
    }
    if (_pollInFlight) {
        pcs::log(QStringLiteral("Relay: skipping poll tick (previous request still in flight)"));
        co_return;
    }
    // Skipped ticks are not counted, so this numbers the requests made rather than the periods
    // elapsed.
    const int tick = ++_pollTicks;
    _pollInFlight = true;
    try {
        co_await _relay.pollRelayNow();
        if (!self) co_return;
        const int peerId = _in.peerId;
        const std::optional<PeerManifest> manifest = co_await _catalogues.requestPeerManifest(peerId);
        if (!self) co_return;
        // With no manifest, or after closing, control falls through to release _pollInFlight; if
        // the timer still runs, the next tick asks again.
        if (manifest && !gone()) {
            if (manifest->peerUnreachable) {
                pcs::log(
                    QStringLiteral("Relay: peer %1 unreachable, stopping adaptive polling at tick %2").arg(peerId).arg(tick));
                _pollingTimer.reset();
                _pollInFlight = false;
                setRelayLoading(false);
                co_return;
            }
            pcs::log(QStringLiteral("Relay: manifest received at poll tick %1").arg(tick));
            // Stopped before the pages are fetched: they can take longer than the polling period,
            // and a later tick could pass the deadline and end the loading state midway.
            _pollingTimer.reset();
            if (pcs::manifestRenamesPeer(*manifest, effectiveNodeId())) {
                adoptRelayUuid(manifest->libraryUuid, "Relay poll:");
                run(refreshFromHubCatalog());
            }
            co_await fetchRelayPages(*manifest);
            if (!self) co_return;
        }
    } catch (...) {
        // A failed poll is dropped without a message; while the timer runs, the next tick is the
        // retry.
        if (!self) co_return;
    }
    _pollInFlight = false;
}

// Shows the manifest's sample of books early. relayLoadedCount is left alone because the preview
// is not part of the collected pages.
void PeerCatalogueEngine::showRelayPreview(const QList<Book>& preview) {
    applyBooks(preview);
    _s.isLoading = false;
    _s.isHubSnapshot = false;
    _s.lastSynced = nowText();
    commit();
    pcs::log(QStringLiteral("Relay: showing %1 preview books from manifest").arg(preview.size()));
}

void PeerCatalogueEngine::showRelayCollected(const QList<Book>& collected, bool complete) {
    applyBooks(collected);
    _s.relayLoadedCount = static_cast<int>(collected.size());
    _s.isLoading = false;
    _s.isHubSnapshot = false;
    _s.lastSynced = nowText();
    // The last page ends the loading in the same commit that shows its books, so the view never
    // sees the full list still marked as loading.
    if (complete) {
        _s.isRelayLoading = false;
        _s.relaySynced = true;
    }
    commit();
}

// Makes up to three requests for the same cursor, with a relay poll between them, so at most two
// polls. No cursor means the start and is sent as 0.
QCoro::Task<std::optional<PeerPage>> PeerCatalogueEngine::relayPage(int peerId, std::optional<int64_t> cursor) {
    QPointer<PeerCatalogueEngine> self(this);
    std::optional<PeerPage> page;
    for (int attempt = 1; attempt <= kRelayPageAttempts; ++attempt) {
        const int64_t at = cursor.value_or(0);
        page = co_await _catalogues.requestPeerPage(peerId, at);
        if (!self) co_return std::nullopt;
        if (page || attempt == kRelayPageAttempts || gone()) break;
        pcs::log(QStringLiteral("Relay: page cursor=%1 timed out, retrying (%2/%3)")
                     .arg(pcs::orNull(cursor))
                     .arg(attempt)
                     .arg(kRelayPageAttempts - 1));
        // The poll only helps the answer arrive; if it throws, the page is still requested again.
        try {
            co_await _relay.pollRelayNow();
        } catch (...) {
        }
        if (!self) co_return std::nullopt;
    }
    if (!page) pcs::log(QStringLiteral("Relay: page cursor=%1 failed after retries, stopping").arg(pcs::orNull(cursor)));
    co_return page;
}

// False covers caching switched off, nothing collected and a failed write alike. No member is
// touched after the await, so no guard on the engine's lifetime is needed.
QCoro::Task<bool> PeerCatalogueEngine::keepRelayCopy(int peerId, QList<Book> collected, bool full) {
    if (!offlineCaching() || collected.isEmpty()) co_return false;
    try {
        co_await _catalogues.cachePeerBooks(peerId, std::move(collected), full);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

// The caller must have checked that a cursor is pending, as it is read here without a test.
QCoro::Task<> PeerCatalogueEngine::persistPendingDeltaCursor(int peerId) {
    QPointer<PeerCatalogueEngine> self(this);
    const int64_t pending = *_s.pendingDeltaCursor;
    try {
        co_await _catalogues.setPeerDeltaCursor(peerId, pending);
        if (!self) co_return;
        pcs::log(QStringLiteral("[DELTA-RESET] peer=%1 cursor persisted=%2 (reset loop broken, next sync will be a delta)")
                     .arg(peerId)
                     .arg(pending));
    } catch (...) {
        if (!self) co_return;
        pcs::log(QStringLiteral("[DELTA-RESET] peer=%1 failed to persist cursor %2: %3 (next visit will retry the reset cycle)")
                     .arg(peerId)
                     .arg(pending)
                     .arg(errorText(std::current_exception())));
    }
    // Cleared after a failed write too; the stored cursor is then unchanged.
    _s.pendingDeltaCursor.reset();
}

// Collects pages until the step gives no next cursor, a page fails or the engine closes, then
// stores what was gathered. The manifest is taken by value because it is read again after the
// awaits.
QCoro::Task<> PeerCatalogueEngine::fetchRelayPages(PeerManifest manifest) {
    QPointer<PeerCatalogueEngine> self(this);
    const int peerId = _in.peerId;
    const int64_t total = manifest.total;
    _s.relayTotalBooks = total;
    commit();
    // An empty catalogue ends the loading without marking it synced, and leaves the shown books
    // untouched.
    if (total == 0) {
        setRelayLoading(false);
        co_return;
    }
    // The preview is only for an empty view; it must not replace a longer list already shown.
    if (!manifest.previewBooks.isEmpty() && _s.books.isEmpty()) showRelayPreview(manifest.previewBooks);
    QList<Book> collected;
    std::optional<int64_t> cursor;
    while (!gone()) {
        const std::optional<int64_t> at = cursor;
        const std::optional<PeerPage> page = co_await relayPage(peerId, at);
        if (!self) co_return;
        // A page that keeps failing ends the loop but not the method: the books collected so far
        // are still stored and reported.
        if (!page) break;
        collected.append(page->books);
        const pcs::RelayPageStep step = pcs::relayPageStep(collected.size(), total, *page);
        if (!gone()) showRelayCollected(collected, step.complete);
        if (!step.nextCursor) break;
        cursor = step.nextCursor;
    }
    // With a total of 120 and 100 books collected, full is false: the copy is stored as partial
    // and the hash is not kept, so that hash cannot make the next visit skip the fetch.
    const bool full = collected.size() >= total;
    const bool cached = co_await keepRelayCopy(peerId, collected, full);
    if (!self) co_return;
    // The hash stands for the whole catalogue: kept only once all of it is stored here, or the
    // next visit would take a half-loaded (or never stored) copy for an unchanged one.
    if (manifest.catalogHash && full && cached) {
        preferences().setString(catalogHashKey(peerId), *manifest.catalogHash);
    }
    // Without a stored copy the cursor stays pending, since a delta starting from it would have no
    // books here to build on.
    if (_s.pendingDeltaCursor && cached && peerId >= 1) {
        co_await persistPendingDeltaCursor(peerId);
        if (!self) co_return;
    }
    if (!gone()) {
        // Also covers a loop that ended early, where no page was marked complete. One collected
        // book is enough to count as synced and to send the notice.
        setRelayLoading(false, !collected.isEmpty());
        if (!collected.isEmpty()) emit notice(QStringLiteral("library_synced"), false, QString());
    }
}
