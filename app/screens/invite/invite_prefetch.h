#pragma once

// After a library accepted an invitation with relay credentials: the new peer's catalogue is
// fetched through the relay in the background and kept by the core, so the peer's page opens
// with books. It belongs to no screen (the acceptance page is gone by then); any failure ends
// it silently.

#include <chrono>

#include <QObject>
#include <QSet>
#include <qcoro/qcorotask.h>

class RelayBackend;
class PeerCatalogueBackend;

class InvitePrefetcher final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InvitePrefetcher)

public:
    InvitePrefetcher(RelayBackend& relay, PeerCatalogueBackend& catalogues,
                     std::chrono::milliseconds retryDelay = std::chrono::seconds(5), QObject* parent = nullptr);
    ~InvitePrefetcher() override;

    // Starts the fetch and returns at once.
    void start(int peerId);
    bool isRunning(int peerId) const { return _running.contains(peerId); }

signals:
    // The fetch ended: the number of books handed to the core (0 when nothing came).
    void finished(int peerId, int cachedBooks);

private:
    QCoro::Task<> firstAttempt(int peerId);
    QCoro::Task<> secondAttempt(int peerId);
    QCoro::Task<int> fetchPages(int peerId, int64_t total);
    void end(int peerId, int cached);

    RelayBackend& _relay;
    PeerCatalogueBackend& _catalogues;
    std::chrono::milliseconds _retryDelay;
    QSet<int> _running;
};
