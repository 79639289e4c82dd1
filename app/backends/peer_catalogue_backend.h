#pragma once

// Other libraries' catalogues: read from the peer directly, page by page, through the relay,
// or as the copy the core keeps of each peer, and the core's word when one of those copies
// changed. Failures are BackendError unless a call says it never fails.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/book.h"

// Where a catalogue read came from.
enum class PeerCatalogueSource {
    Full,         // the peer's whole catalogue
    Revalidated,  // the peer said nothing changed: the copy last read
    Delta,        // the copy last read with the peer's changes since
    Proxy,        // read from the peer by the local core
    Stored,       // the copy the core keeps of that peer
};

struct PeerCatalogue {
    QList<Book> books;
    PeerCatalogueSource source = PeerCatalogueSource::Full;
    // The catalogue's size as the reply gave it (a bare list gives its length); none when the
    // reply did not say.
    std::optional<int64_t> total;
    // A page read: another page follows.
    bool hasMore = false;
    // The stored copy: when it was last brought up to date, when the core says.
    std::optional<QString> lastSynced;
    // The core read these books from the peer into its copy: nothing to store again.
    bool kept = false;
};

// What a relay-only peer says of its catalogue.
struct PeerManifest {
    // The relay could not reach the peer; nothing else is set.
    bool peerUnreachable = false;
    QString libraryUuid;
    QString name;
    int64_t total = 0;
    std::optional<int64_t> latestCursor;
    int pageSize = 0;
    // Equal values mean an unchanged catalogue; none when the peer gives nothing to compare.
    std::optional<QString> catalogHash;
    // The first books, to show before the pages arrive.
    QList<Book> previewBooks;
};

struct PeerPage {
    QList<Book> books;
    int64_t total = 0;
    // Where the next page starts; none after the last.
    std::optional<int64_t> nextCursor;
};

// The core's word that a peer's catalogue changed.
struct PeerCatalogueChange {
    QString peerLibraryUuid;
    int peerId = 0;
    bool deltaApplied = false;
};

// What the core did when asked to bring its copy of a peer up to date with the peer's changes.
struct PeerDeltaOutcome {
    enum class Kind {
        Applied,        // `applied` changes were stored
        Unchanged,      // the peer had nothing new
        ResetRequired,  // the peer no longer knows the stored cursor: a full read is needed
        Failed,         // nothing was applied; `failure` says why
    };
    Kind kind = Kind::Failed;
    int applied = 0;
    // ResetRequired: where the peer's changes start now, when it said (the cursor to store once
    // a full read is kept).
    std::optional<int64_t> cursor;
    QString failure;

    static PeerDeltaOutcome appliedChanges(int count) { return {Kind::Applied, count, std::nullopt, {}}; }
    static PeerDeltaOutcome unchanged() { return {Kind::Unchanged, 0, std::nullopt, {}}; }
    static PeerDeltaOutcome resetRequired(std::optional<int64_t> at) { return {Kind::ResetRequired, 0, at, {}}; }
    static PeerDeltaOutcome failed(QString why) { return {Kind::Failed, 0, std::nullopt, std::move(why)}; }
    // The core's word on it: "applied:N", "not_modified", "reset_required[:cursor]", or the
    // reason of a failure ("error:…").
    static PeerDeltaOutcome fromCoreText(const QString& text);
    QString coreText() const;

    bool operator==(const PeerDeltaOutcome&) const = default;
};

// Delivery of catalogue changes lasts as long as this handle.
class PeerCatalogueChangeSubscription {
public:
    virtual ~PeerCatalogueChangeSubscription() = default;
};

class PeerCatalogueBackend {
public:
    virtual ~PeerCatalogueBackend() = default;

    // ---- Read from the peer. `url` is the peer's base address. Behind a server the application
    // reads the peer itself (the server may not reach it); where the core runs in this process
    // the core reads it.
    virtual QCoro::Task<PeerCatalogue> getPeerBooksByUrl(QString url) = 0;
    // Page 0 is the first page, or the whole catalogue where the core reads it: a connected
    // peer's the core reads into the copy it keeps, and answers that copy (`kept`).
    virtual QCoro::Task<PeerCatalogue> getPeerBooksPage(QString url, int page) = 0;
    // The whole catalogue, taking only the peer's changes when it can; kept as page 0 is.
    virtual QCoro::Task<PeerCatalogue> getPeerBooksDelta(QString url) = 0;

    // ---- The copy the core keeps of each peer.
    virtual QCoro::Task<PeerCatalogue> getCachedPeerBooks(QString url) = 0;
    // Never fails.
    virtual QCoro::Task<> cleanupStalePeerBooksCache() = 0;
    virtual QCoro::Task<> cachePeerBooks(int peerId, QList<Book> books, bool isFullSnapshot) = 0;
    // Has the core bring its copy of the peer up to date with the peer's changes.
    virtual QCoro::Task<PeerDeltaOutcome> tryPeerCatalogDelta(int peerId) = 0;
    // Where the next delta of the peer's catalogue starts.
    virtual QCoro::Task<> setPeerDeltaCursor(int peerId, int64_t cursor) = 0;
    // `onChange` runs on the UI thread for each change the core announces; `onError` for a
    // failure of the stream. Throws BackendError (Unsupported) where the mode has no events.
    virtual std::unique_ptr<PeerCatalogueChangeSubscription> subscribeCatalogChanges(
        std::function<void(PeerCatalogueChange)> onChange, std::function<void(QString)> onError) = 0;

    // ---- Through the relay: a relay-only peer's manifest and pages; nothing on any other failure.
    virtual QCoro::Task<std::optional<PeerManifest>> requestPeerManifest(int peerId) = 0;
    virtual QCoro::Task<std::optional<PeerPage>> requestPeerPage(int peerId, int64_t cursor) = 0;
};

// The overrides of an implementation that answers every call, listed once.
#define PEER_CATALOGUE_BACKEND_OVERRIDES \
    QCoro::Task<PeerCatalogue> getPeerBooksByUrl(QString url) override; \
    QCoro::Task<PeerCatalogue> getPeerBooksPage(QString url, int page) override; \
    QCoro::Task<PeerCatalogue> getPeerBooksDelta(QString url) override; \
    QCoro::Task<PeerCatalogue> getCachedPeerBooks(QString url) override; \
    QCoro::Task<> cleanupStalePeerBooksCache() override; \
    QCoro::Task<> cachePeerBooks(int peerId, QList<Book> books, bool isFullSnapshot) override; \
    QCoro::Task<PeerDeltaOutcome> tryPeerCatalogDelta(int peerId) override; \
    QCoro::Task<> setPeerDeltaCursor(int peerId, int64_t cursor) override; \
    std::unique_ptr<PeerCatalogueChangeSubscription> subscribeCatalogChanges(std::function<void(PeerCatalogueChange)> onChange, std::function<void(QString)> onError) override; \
    QCoro::Task<std::optional<PeerManifest>> requestPeerManifest(int peerId) override; \
    QCoro::Task<std::optional<PeerPage>> requestPeerPage(int peerId, int64_t cursor) override;
