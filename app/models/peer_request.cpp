/*
 * Converts borrow requests between the core's JSON rows and PeerRequest, singly and as lists.
 * Reading passes every field through textOf, which evens out texts and numbers, and writing passes
 * all but the peer id through put, which leaves out absent fields. A field that was absent on
 * reading therefore gets no key on writing.
 */
#include "models/peer_request.h"

#include <QJsonValue>

namespace peer_request {

// Texts as they are, whole numbers written out, other numbers in their short form.
std::optional<QString> textOf(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The round trip through qint64 drops any fraction, so equality means a whole number: 7.0
        // comes back as 7 and gives "7", while 2.5 comes back as 2, differs and gives "2.5".
        if (d == double(qint64(d))) return QString::number(qint64(d));
        return QString::number(d);
    }
    // Null, booleans, arrays, objects and a missing key all end here as absent.
    return std::nullopt;
}

void put(QJsonObject& out, const char* key, const std::optional<QString>& value) {
    if (value) out.insert(QLatin1String(key), *value);
}

}  // namespace peer_request

PeerRequest PeerRequest::fromJson(const QJsonObject& json) {
    using peer_request::textOf;
    PeerRequest r;
    r.id = textOf(json, "id");
    r.peerId = textOf(json, "peer_id");
    r.peerName = textOf(json, "peer_name");
    r.peerUrl = textOf(json, "peer_url");
    r.libraryUuid = textOf(json, "library_uuid");
    r.bookId = textOf(json, "book_id");
    r.copyId = textOf(json, "copy_id");
    r.bookIsbn = textOf(json, "book_isbn");
    r.bookTitle = textOf(json, "book_title");
    r.coverUrl = textOf(json, "cover_url");
    r.status = textOf(json, "status");
    r.message = textOf(json, "message");
    r.createdAt = textOf(json, "created_at");
    r.updatedAt = textOf(json, "updated_at");
    r.direction = textOf(json, "direction");
    return r;
}

QJsonObject PeerRequest::toJson() const {
    using peer_request::put;
    QJsonObject out;
    put(out, "id", id);
    if (peerId) {
        bool whole = false;
        // toLongLong reports through whole whether the entire text was a number: "7" is written as
        // the number 7, "abc" stays a text. textOf reads the 7 back as "7". The other ids are
        // written as texts even if they came as numbers.
        const qint64 n = peerId->toLongLong(&whole);
        out.insert(QStringLiteral("peer_id"), whole ? QJsonValue(n) : QJsonValue(*peerId));
    }
    put(out, "peer_name", peerName);
    put(out, "peer_url", peerUrl);
    put(out, "library_uuid", libraryUuid);
    put(out, "book_id", bookId);
    put(out, "copy_id", copyId);
    put(out, "book_isbn", bookIsbn);
    put(out, "book_title", bookTitle);
    put(out, "cover_url", coverUrl);
    put(out, "status", status);
    put(out, "message", message);
    put(out, "created_at", createdAt);
    put(out, "updated_at", updatedAt);
    put(out, "direction", direction);
    return out;
}

namespace peer_requests {

QList<PeerRequest> fromJson(const QJsonArray& rows) {
    QList<PeerRequest> out;
    // The row count is an upper limit, since rows that are no objects are skipped below. Positions
    // in the result can thus differ from those in the input.
    out.reserve(rows.size());
    for (const QJsonValue& row : rows) {
        if (row.isObject()) out.append(PeerRequest::fromJson(row.toObject()));
    }
    return out;
}

// Keeps the order and writes one row per request, even one without any field set, which becomes an
// empty object.
QJsonArray toJson(const QList<PeerRequest>& requests) {
    QJsonArray out;
    for (const PeerRequest& r : requests) out.append(r.toJson());
    return out;
}

}  // namespace peer_requests
