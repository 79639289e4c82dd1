#pragma once

// One search across the connected libraries: asks every connected library for its catalogue at
// once, each within its own time limit, and keeps the books whose title or author holds the
// query, library by library in the order the peer list gives them.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "screens/network/search/network_search_rules.h"

class PeersBackend;
class PeerCatalogueBackend;
struct Peer;

class NetworkSearch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkSearch)

public:
    // Calls `strike` once the library's time is up (the default: after 5 seconds); a strike
    // after the library answered changes nothing.
    using ArmDeadline = std::function<void(const QString& peerName, QObject* context, std::function<void()> strike)>;

    NetworkSearch(PeersBackend& peers, PeerCatalogueBackend& catalogues, ArmDeadline armDeadline = {}, QObject* parent = nullptr);
    ~NetworkSearch() override;

    static constexpr std::chrono::seconds kPeerTimeout{5};

    // A library that fails, or takes longer than its time, contributes nothing (its failure is
    // logged); a peer list that cannot be read fails the search.
    QCoro::Task<QList<NetworkSearchResult>> search(QString query);

    // Catalogue reads still running, those past their time included.
    int runningReads() const { return *_running; }

private:
    QCoro::Task<QList<Book>> askPeer(Peer peer);

    PeersBackend& _peers;
    PeerCatalogueBackend& _catalogues;
    ArmDeadline _armDeadline;
    std::shared_ptr<int> _running = std::make_shared<int>(0);
};
