/*
 * Starts one coroutine for each library that is not skipped and settles it through a shared state
 * that two rivals race to fill: the catalogue read and the deadline. Whichever comes first sets
 * done and emits settled, which wakes askPeer; the other sees done and leaves the outcome alone.
 * search starts every askPeer before it awaits the first, then hands the collected parts to merge.
 * The state has shared ownership, so a late read can finish after askPeer and the search object
 * are gone.
 */
#include "screens/network/search/network_search.h"

#include <vector>

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>

#include "backends/peers_backend.h"
#include "backends/peer_catalogue_backend.h"
#include "models/peer.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

namespace {

using network_search_rules::PeerRoad;

// Emitted once per state. The object is also the context given to the deadline, so it has to live
// inside the state and not in askPeer's frame.
class NetworkSearchPartSettled final : public QObject {
    Q_OBJECT

signals:
    void settled();
};

// What one library gave, or why it gave nothing; settled once, by its answer or its deadline.
struct NetworkSearchPartState {
    bool done = false;
    QList<Book> books;
    std::optional<QString> failure;
    NetworkSearchPartSettled signal;
};

// Runs on after the search stopped waiting for it; it holds nothing of the search.
QCoro::Task<> readNetworkSearchPart(PeerCatalogueBackend& network, Peer peer, std::shared_ptr<NetworkSearchPartState> state, std::shared_ptr<int> running) {
    ++*running;
    std::optional<QList<Book>> books;
    std::optional<QString> failure;
    try {
        if (network_search_rules::roadOf(peer) == PeerRoad::stored) {
            PeerCatalogue stored = co_await network.getCachedPeerBooks(peer.url);
            books = std::move(stored.books);
        } else {
            PeerCatalogue live = co_await network.getPeerBooksByUrl(peer.url);
            books = std::move(live.books);
        }
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    // Counted down before the done check, so a read that lost to its deadline leaves the count as
    // well.
    --*running;
    if (state->done) co_return;
    state->done = true;
    if (books) {
        state->books = std::move(*books);
    } else {
        state->failure = failure;
    }
    emit state->signal.settled();
}

void armNetworkSearchTimer(const QString&, QObject* context, std::function<void()> strike) {
    QTimer::singleShot(NetworkSearch::kPeerTimeout, context, std::move(strike));
}

}  // namespace

NetworkSearch::NetworkSearch(PeersBackend& peers, PeerCatalogueBackend& catalogues, ArmDeadline armDeadline, QObject* parent)
    : QObject(parent), _peers(peers), _catalogues(catalogues), _armDeadline(armDeadline ? std::move(armDeadline) : ArmDeadline(armNetworkSearchTimer)) {}

NetworkSearch::~NetworkSearch() = default;

QCoro::Task<QList<Book>> NetworkSearch::askPeer(Peer peer) {
    const QString name = peer.name;
    auto state = std::make_shared<NetworkSearchPartState>();
    zone::spawn(readNetworkSearchPart(_catalogues, peer, state, _running));
    // A read that finished without suspending has already emitted settled with nobody listening;
    // awaiting the signal then would never end.
    if (!state->done) {
        _armDeadline(name, &state->signal, [state, name] {
            if (state->done) return;
            state->done = true;
            state->failure = QStringLiteral("Peer ") + name + QStringLiteral(" timed out");
            emit state->signal.settled();
        });
        co_await qCoro(&state->signal, &NetworkSearchPartSettled::settled);
    }
    if (state->failure) {
        qWarning().noquote() << QStringLiteral("Error fetching books from peer ") + name + QStringLiteral(": ") + *state->failure;
        co_return QList<Book>();
    }
    co_return QList<Book>(state->books);
}

QCoro::Task<QList<NetworkSearchResult>> NetworkSearch::search(QString query) {
    // The screen that owns this search may close while the peers are listed.
    QPointer<NetworkSearch> self(this);
    QCoro::Task<QList<Peer>> listing = _peers.getPeers();
    const QList<Peer> peers = co_await listing;
    if (!self) co_return QList<NetworkSearchResult>();
    // Every library is asked at once; the parts are then joined in the list's order.
    std::vector<QCoro::Task<QList<Book>>> asked;
    // Leads from a task back to its peer, since skipped peers get no task: for accepted, pending,
    // accepted with addresses it holds 0 and 2.
    std::vector<qsizetype> askedIndex;
    for (qsizetype i = 0; i < peers.size(); ++i) {
        if (network_search_rules::roadOf(peers.at(i)) == PeerRoad::skip) continue;
        asked.push_back(askPeer(peers.at(i)));
        askedIndex.push_back(i);
    }
    QList<NetworkSearchPart> parts;
    for (size_t k = 0; k < asked.size(); ++k) {
        const Peer& peer = peers.at(askedIndex[k]);
        // Awaiting in turn does not add the times up, as the reads already run side by side:
        // answers after 1, 4 and 2 seconds are joined after about 4. Only locals are used from
        // here on, so the search object may be gone.
        QList<Book> books = co_await asked[k];
        parts.append({peer.name, peer.id, peer.url, std::move(books)});
    }
    co_return network_search_rules::merge(parts, query);
}

#include "network_search.moc"
