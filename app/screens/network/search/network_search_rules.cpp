/*
 * Decides from a peer's status and address how it is read, and filters the books that came back;
 * nothing here keeps state.
 */
#include "screens/network/search/network_search_rules.h"

#include "models/peer.h"

namespace network_search_rules {

PeerRoad roadOf(const Peer& peer) {
    if (peer.status != QStringLiteral("accepted") || peer.url.isEmpty()) return PeerRoad::skip;
    // A relay-only library has no address to be asked at within a search's time.
    if (peer.url.startsWith(QLatin1String("relay://"))) return PeerRoad::stored;
    return PeerRoad::direct;
}

// A missing author counts as empty text. An empty query matches every book, and "dune " with its
// trailing space does not match the title "Dune".
bool matches(const Book& book, const QString& query) {
    const QString needle = query.toLower();
    return book.title().toLower().contains(needle) || book.author().value_or(QString()).toLower().contains(needle);
}

QList<NetworkSearchResult> merge(const QList<NetworkSearchPart>& parts, const QString& query) {
    QList<NetworkSearchResult> out;
    for (const NetworkSearchPart& part : parts) {
        for (const Book& book : part.books) {
            if (matches(book, query)) out.append({book, part.peerName, part.peerId, part.peerUrl});
        }
    }
    return out;
}

}  // namespace network_search_rules
