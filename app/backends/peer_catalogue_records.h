#pragma once

// What a peer or the core's relay route answers about a catalogue, read into records here at
// the edge of the backends, so nothing past them looks at a reply's JSON. A reply of the wrong
// shape reads as the least it says (an absent list is no books, a number of the wrong type none)
// rather than failing the whole catalogue.

#include <optional>

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "backends/peer_catalogue_backend.h"
#include "models/book.h"

namespace peer_catalogue_records {

// The books of rows a peer sent; a row that is no object is skipped, an unreadable book is left
// out with `leftOut` and the reason in the log, rather than the whole list.
QList<Book> booksOfRows(const QJsonArray& rows, const QString& leftOut);

// A relay page reply ({"books", "total", "next_cursor"}); nothing when the body is no object.
std::optional<PeerPage> relayPageOf(const QJsonValue& body);

// A relay manifest reply; nothing when the body is no object. A reply without a digest of the
// catalogue that gives its change cursor is compared by that cursor, which moves with every
// change just as well.
std::optional<PeerManifest> relayManifestOf(const QJsonValue& body);

}  // namespace peer_catalogue_records
