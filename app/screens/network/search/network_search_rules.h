#pragma once

// The rules of the search across the connected libraries, as pure functions: which libraries
// are asked and how, what a found book keeps of its library, and which books a query keeps.

#include <QList>
#include <QString>

#include "models/book.h"

struct Peer;

// A book found at a connected library, with the library that holds it.
struct NetworkSearchResult {
    Book book;
    QString peerName;
    int peerId = 0;
    QString peerUrl;
};

// One library's part of a search, in the order it sent its books.
struct NetworkSearchPart {
    QString peerName;
    int peerId = 0;
    QString peerUrl;
    QList<Book> books;
};

namespace network_search_rules {

enum class PeerRoad {
    skip,    // not connected, or no address: never asked
    direct,  // asked for its catalogue at its address
    stored,  // reached only through the relay: the copy of its catalogue this library keeps
};

PeerRoad roadOf(const Peer& peer);

// The title or the author, lower-cased, holds the query lower-cased; the query is not trimmed.
bool matches(const Book& book, const QString& query);

// The parts joined in their order, each in its own, keeping the matching books. A book held by
// two libraries is found twice.
QList<NetworkSearchResult> merge(const QList<NetworkSearchPart>& parts, const QString& query);

}  // namespace network_search_rules
