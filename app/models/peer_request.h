#pragma once

// A borrow request exchanged with a peer, as the core keeps it: one it received ("incoming") or
// one this library sent ("outgoing"). Every field is optional text: ids and the like may come as
// text or as numbers and read alike (7 becomes "7"); a value of any other type reads as absent,
// so one odd row never spoils a list.

#include <optional>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

struct PeerRequest final {
    std::optional<QString> id;
    std::optional<QString> peerId;
    std::optional<QString> peerName;
    std::optional<QString> peerUrl;
    std::optional<QString> libraryUuid;
    std::optional<QString> bookId;
    std::optional<QString> copyId;
    std::optional<QString> bookIsbn;
    std::optional<QString> bookTitle;
    std::optional<QString> coverUrl;
    // "pending", "accepted", "returned", …
    std::optional<QString> status;
    std::optional<QString> message;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    // "incoming" or "outgoing".
    std::optional<QString> direction;

    bool operator==(const PeerRequest&) const = default;

    static PeerRequest fromJson(const QJsonObject& json);
    // The row under the core's keys; an absent field has no key. A whole-number peer id is
    // written as a number, as the core sends it.
    QJsonObject toJson() const;
};

namespace peer_requests {

// The maps of a list; any other row is skipped.
QList<PeerRequest> fromJson(const QJsonArray& rows);
// The rows for the readers of the core's list.
QJsonArray toJson(const QList<PeerRequest>& requests);

}  // namespace peer_requests
