// Another library's catalogue: page by page, whole with an entity tag and change cursors kept
// per catalogue URL, or as the copy the core stores per peer. Replies from peers are capped in
// size, and the delta road gives up on a peer that never finishes: it then reads in full.

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include "api_request_parts.h"
#include "api_service.h"
#include "models/book.h"
#include "platform/http_client.h"
#include "utils/errors.h"

using namespace api_parts;
using namespace std::chrono_literals;

namespace {

// Query parameter that carries the change cursor in delta requests. It is stripped from cache
// keys, so a catalogue has one entry whatever cursor it was last asked with.
const QString kSince = QStringLiteral("since");
constexpr int kPageSize = 20;

QString withoutTrailingSlash(QString url) {
    if (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

// Gives nullopt for a missing or non-numeric header. A catalogue stored without a cursor is read
// in full next time, since the delta road needs one.
std::optional<qint64> cursorHeader(const HttpResponse& reply) {
    const std::optional<QString> v = reply.header(QStringLiteral("x-catalog-cursor"));
    if (!v) return std::nullopt;
    bool ok = false;
    const qint64 n = v->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Accepts the cursor as a JSON number or as a decimal string: 12 and "12" both give 12, while
// "abc" or null gives nullopt.
std::optional<qint64> cursorValue(const QJsonValue& v) {
    if (v.isDouble()) return static_cast<qint64>(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

// Turns an id into a text key so that 7 and "7" name the same book, for instance when a delete
// operation writes the id differently from the catalogue. A fraction such as 7.5 keeps its
// decimals instead of being cut to 7.
QString idKey(const QJsonValue& id) {
    if (id.isString()) return id.toString();
    if (id.isDouble()) {
        const double d = id.toDouble();
        const qint64 n = static_cast<qint64>(d);
        return static_cast<double>(n) == d ? QString::number(n) : QString::number(d);
    }
    if (id.isBool()) return id.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
}

bool hasPageParam(const QString& url) { return QUrlQuery(QUrl(url)).hasQueryItem(QStringLiteral("page")); }

// Both the delta and the full read build their requests here, which is what puts the size cap on
// each of them.
HttpRequest peerGet(const QString& url) {
    HttpRequest r;
    r.path = url;
    r.maxBodyBytes = ApiService::kMaxPeerReplyBytes;
    return r;
}

}  // namespace

// Returns a changed copy; an argument left at nullopt keeps the old value, so this cannot clear a
// field. The entity tag has no parameter and is carried over.
ApiService::PeerCatalogCacheEntry ApiService::PeerCatalogCacheEntry::copyWith(std::optional<qint64> cursor,
                                                                             std::optional<QJsonValue> newBody,
                                                                             std::optional<QJsonArray> newBookList) const {
    PeerCatalogCacheEntry e = *this;
    if (cursor) e.latestCursor = cursor;
    if (newBody) e.body = *newBody;
    if (newBookList) e.bookList = *newBookList;
    return e;
}

// Replays the operations in order over the stored list. With books 1, 2, 3 and the operations
// delete 2, upsert 1, upsert 4, the result is the new 1, then 3, then 4: a replaced book keeps its
// place and a new one goes to the end. Entries without an id are dropped, and unknown operations
// are ignored.
QJsonArray ApiService::_applyBookDeltas(const QJsonArray& bookList, const QJsonArray& ops) {
    QStringList order;
    QHash<QString, QJsonObject> byId;
    const auto put = [&](const QJsonObject& book) {
        const QString key = idKey(book.value(QStringLiteral("id")));
        // Has to be asked before the insert below; afterwards the key would always be present and
        // new books would never enter the order.
        if (!byId.contains(key)) order.append(key);
        byId.insert(key, book);
    };
    for (const QJsonValue& v : bookList) {
        if (!v.isObject()) continue;
        const QJsonValue id = v.toObject().value(QStringLiteral("id"));
        if (id.isNull() || id.isUndefined()) continue;
        put(v.toObject());
    }
    for (const QJsonValue& v : ops) {
        if (!v.isObject()) continue;
        const QJsonObject op = v.toObject();
        const QString kind = op.value(QStringLiteral("op")).toString();
        if (kind == QLatin1String("delete")) {
            const QJsonValue id = op.value(QStringLiteral("book_id"));
            if (id.isNull() || id.isUndefined()) continue;
            const QString key = idKey(id);
            // The order list and the map must hold the same keys, or the final loop would emit
            // empty objects for deleted books.
            if (byId.remove(key) > 0) order.removeOne(key);
        } else if (kind == QLatin1String("upsert")) {
            const QJsonValue book = op.value(QStringLiteral("book"));
            if (!book.isObject()) continue;
            const QJsonValue id = book.toObject().value(QStringLiteral("id"));
            if (id.isNull() || id.isUndefined()) continue;
            put(book.toObject());
        }
    }
    QJsonArray out;
    for (const QString& key : order) out.append(byId.value(key));
    return out;
}

// Knows two shapes: an object with a books array, or a bare array. An empty array is still a list
// and can take deltas; nullopt means the body has no list to apply them to.
std::optional<QJsonArray> ApiService::_extractBookList(const QJsonValue& body) {
    if (body.isObject() && body.toObject().value(QStringLiteral("books")).isArray()) {
        return body.toObject().value(QStringLiteral("books")).toArray();
    }
    if (body.isArray()) return body.toArray();
    return std::nullopt;
}

// Sets the cursor parameter, replacing one already there, and leaves the others alone. With value
// 42, a query of owned_only=true becomes owned_only=true&since=42.
QString ApiService::_appendQueryParam(const QString& url, const QString& value) {
    QUrl u(url);
    QUrlQuery query(u);
    query.removeAllQueryItems(kSince);
    query.addQueryItem(kSince, value);
    u.setQuery(query);
    return u.toString();
}

QString ApiService::_stripSinceParam(const QString& url) {
    QUrl u(url);
    QUrlQuery query(u);
    // A URL without the parameter is returned as it came, not passed through QUrl and written out
    // again.
    if (!query.hasQueryItem(kSince)) return url;
    query.removeAllQueryItems(kSince);
    if (query.isEmpty()) {
        u.setQuery(QString());
    } else {
        u.setQuery(query);
    }
    return u.toString();
}

// Tries the cheap road first: with a stored list and cursor it asks only for changes and merges
// them round by round. Whatever stops that short of an exception ends in the full read below. The
// caller receives a whole catalogue either way, never a bare list of changes.
QCoro::Task<HttpResponse> ApiService::_fetchPeerCatalogWithEtag(QString url) {
    HttpClient client(HttpClient::Options{QString(), 5s, 10s});
    const QString key = _stripSinceParam(url);
    const auto found = _peerCatalogCache.constFind(key);
    std::optional<PeerCatalogCacheEntry> entry;
    // Copied out of the hash, because other calls may change the cache while this coroutine is
    // suspended and an iterator would not survive that.
    if (found != _peerCatalogCache.constEnd()) entry = *found;

    // Single pages skip the delta road, since changes to the whole catalogue cannot be merged into
    // one page. They still use the entity tag, each under its own URL.
    if (!hasPageParam(url) && entry && entry->latestCursor && entry->bookList) {
        bool abandoned = false;
        for (int round = 0;; ++round) {
            // Checked before sending, so at most kMaxPeerDeltaRounds delta requests go out in one
            // call.
            if (round == kMaxPeerDeltaRounds) {
                qWarning().noquote() << QStringLiteral("P2P delta: %1 rounds without an end from %2, reading in full")
                                            .arg(kMaxPeerDeltaRounds)
                                            .arg(key);
                abandoned = true;
                break;
            }
            HttpRequest delta = peerGet(_appendQueryParam(key, QString::number(*entry->latestCursor)));
            // 410 is let through as an ordinary reply so that the loop can drop the stored entry
            // and fall back to the full read.
            delta.acceptStatus = [](int status) { return status < 400 || status == 410; };
            const HttpResponse reply = co_await client.send(std::move(delta));
            if (reply.statusCode == 410) {
                _peerCatalogCache.remove(key);
                break;
            }
            // A reply that is not a delta leaves the entry in place, and the full read can still
            // offer its entity tag.
            if (reply.statusCode != 200 || !reply.body || !reply.body->isObject()) break;
            const QJsonObject d = reply.body->toObject();
            const QJsonArray ops = d.value(QStringLiteral("operations")).toArray();
            const qint64 before = *entry->latestCursor;
            // A missing or unreadable cursor counts as no progress: acceptable in the last round,
            // but grounds for giving up when more is promised.
            const qint64 cursor = cursorValue(d.value(QStringLiteral("latest_cursor"))).value_or(before);
            const bool more = d.value(QStringLiteral("has_more")).toBool(false);
            const QJsonArray books = _applyBookDeltas(*entry->bookList, ops);
            QJsonValue newBody = books;
            // Keeps the shape the peer first used: an object retains its other fields and gets new
            // books and total, while a bare array stays a bare array.
            if (entry->body.isObject()) {
                QJsonObject b = entry->body.toObject();
                b.insert(QStringLiteral("books"), books);
                b.insert(QStringLiteral("total"), books.size());
                newBody = b;
            }
            const PeerCatalogCacheEntry updated = entry->copyWith(cursor, newBody, books);
            // Stored after each round, so if a later request throws, the next call resumes from
            // this cursor instead of repeating the rounds already merged.
            _peerCatalogCache.insert(key, updated);
            // With before at 40, a reply of 40 and has_more would make the next round ask the same
            // question again.
            if (more && cursor <= before) {
                qWarning().noquote() << QStringLiteral("P2P delta: the cursor of %1 does not advance, reading in full").arg(key);
                abandoned = true;
                break;
            }
            entry = updated;
            if (more) continue;
            // The merged catalogue goes out as a 200 with the headers of the last delta reply, so
            // callers handle it like a full read.
            HttpResponse out = HttpResponse::made(200, reply.request.path, newBody);
            out.headers = reply.headers;
            out.request = reply.request;
            co_return out;
        }
        if (abandoned) {
            // What the endless road left behind is not a catalogue anyone sent: start afresh.
            _peerCatalogCache.remove(key);
            entry.reset();
        }
    }
    co_return co_await _fullPeerCatalogRead(client, url, key, entry);
}

// Sends the stored tag if there is one and turns a 304 back into a 200 with the stored body. The
// client is borrowed by reference and stays alive because the caller awaits this task.
QCoro::Task<HttpResponse> ApiService::_fullPeerCatalogRead(HttpClient& client, QString url, QString key,
                                                           std::optional<PeerCatalogCacheEntry> entry) {
    HttpRequest full = peerGet(url);
    if (entry) full.setHeader("If-None-Match", entry->ifNoneMatch.toUtf8());
    full.acceptStatus = [](int status) { return status < 400; };
    HttpResponse reply = co_await client.send(std::move(full));
    const std::optional<qint64> cursor = cursorHeader(reply);
    // Also covers a 304 with no entry behind it, which is returned as it is because there is no
    // body to restore.
    if (reply.statusCode != 304 || !entry) {
        const std::optional<QString> etag = reply.header(QStringLiteral("etag"));
        // Without a tag a reply is passed on but not stored, and an older entry under the key
        // stays untouched.
        if (reply.statusCode == 200 && etag) {
            const QJsonValue body = reply.body.value_or(QJsonValue());
            _peerCatalogCache.insert(key, PeerCatalogCacheEntry{*etag, body, _extractBookList(body), cursor});
        }
        co_return reply;
    }
    // A 304 may bring a newer cursor; without one the old cursor is kept, so the next call can
    // still use the delta road.
    const PeerCatalogCacheEntry restored = entry->copyWith(cursor ? cursor : entry->latestCursor);
    _peerCatalogCache.insert(key, restored);
    HttpResponse out = HttpResponse::made(200, reply.request.path, restored.body);
    out.headers = reply.headers;
    out.request = reply.request;
    co_return out;
}

// With _useFfi the local backend is asked to query the peer, and the entity tag cache here is not
// touched. Otherwise the catalogue URL goes through that cache. Failures on both roads are logged
// and then rethrown.
QCoro::Task<HttpResponse> ApiService::getPeerBooksByUrl(QString url) {
    if (_useFfi) {
        qInfo().noquote() << QString::fromUtf8("📡 Fetching peer books via local backend for ") + url;
        try {
            HttpClient local(HttpClient::Options{loopback(_httpPort), 5s, 15s});
            const QJsonObject body{{QStringLiteral("peer_url"), url}, {QStringLiteral("query"), QString()}};
            HttpRequest r = jsonRequest("POST", QStringLiteral("/api/peers/proxy_search"), body);
            HttpResponse reply = co_await local.send(std::move(r));
            qsizetype n = 0;
            if (reply.body && reply.body->isArray()) n = reply.body->toArray().size();
            if (reply.body && reply.body->isObject()) n = reply.body->toObject().size();
            qInfo().noquote() << QString::fromUtf8("📡 Peer books result: %1 books").arg(n);
            co_return reply;
        } catch (...) {
            qWarning().noquote() << QString::fromUtf8("📡 Peer books via backend failed: ") + errorText(std::current_exception());
            throw;
        }
    }
    const QString catalogUrl = withoutTrailingSlash(url) + QStringLiteral("/api/books?owned_only=true");
    qInfo().noquote() << QStringLiteral("P2P: Fetching books from ") + catalogUrl;
    try {
        co_return co_await _fetchPeerCatalogWithEtag(catalogUrl);
    } catch (...) {
        // Both values go into one arg call, so a percent sequence inside the URL is not taken for
        // a placeholder.
        qWarning().noquote() << QStringLiteral("P2P: Error fetching books from %1 - %2").arg(url, errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<HttpResponse> ApiService::getPeerBooksPage(QString url, int page) {
    if (_useFfi) {
        try {
            HttpClient local(HttpClient::Options{loopback(_httpPort), 5s, 15s});
            const QJsonObject body{{QStringLiteral("peer_url"), url},
                                   {QStringLiteral("query"), QString()},
                                   {QStringLiteral("page"), page},
                                   {QStringLiteral("limit"), kPageSize}};
            HttpRequest r = jsonRequest("POST", QStringLiteral("/api/peers/proxy_search"), body);
            co_return co_await local.send(std::move(r));
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Paginated peer books via backend failed: ") + errorText(std::current_exception());
            throw;
        }
    }
    // arg applies to the literal alone, before it is joined to the address; applied to the whole
    // string, an escape such as %20 in the address could be taken for a placeholder. Page 2 gives
    // page=2&limit=20.
    const QString pageUrl = withoutTrailingSlash(url) +
                            QStringLiteral("/api/books?owned_only=true&page=%1&limit=%2").arg(page).arg(kPageSize);
    try {
        co_return co_await _fetchPeerCatalogWithEtag(pageUrl);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("P2P paginated: Error fetching books from %1 - %2")
                                    .arg(url, errorText(std::current_exception()));
        throw;
    }
}

// Goes to the peer directly whatever _useFfi says. It builds the same URL as getPeerBooksByUrl and
// so shares that cache entry and its cursor.
QCoro::Task<HttpResponse> ApiService::getPeerBooksDelta(QString url) {
    const QString catalogUrl = withoutTrailingSlash(url) + QStringLiteral("/api/books?owned_only=true");
    qInfo().noquote() << QStringLiteral("P2P delta: fetching catalog from ") + catalogUrl;
    co_return co_await _fetchPeerCatalogWithEtag(catalogUrl);
}

// Asks the core for its stored copy; this call does not contact the peer itself and does not look
// at the in-memory cache.
QCoro::Task<HttpResponse> ApiService::getCachedPeerBooks(QString url) {
    try {
        HttpClient local(HttpClient::Options{QStringLiteral("http://localhost:%1").arg(_httpPort), 5s, 5s});
        HttpRequest r = jsonRequest("POST", QStringLiteral("/api/peers/cached_books_by_url"), QJsonObject{{QStringLiteral("url"), url}});
        co_return co_await local.send(std::move(r));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error fetching cached peer books: ") + errorText(std::current_exception());
        throw;
    }
}

QCoro::Task<> ApiService::cleanupStalePeerBooksCache() {
    try {
        HttpClient local(HttpClient::Options{QStringLiteral("http://localhost:%1").arg(_httpPort), 10s, std::nullopt});
        HttpRequest r = jsonRequest("POST", QStringLiteral("/api/peers/cleanup_stale_cache"));
        co_await local.send(std::move(r));
    } catch (...) {
        // Best effort: the next start tries again.
    }
}

// Hands the books to the core to store under the peer id. isFullSnapshot is passed through
// unchanged, so the caller must set it truthfully for a partial list such as one page. Unlike the
// cleanup above, a failure is logged and rethrown.
QCoro::Task<> ApiService::cachePeerBooks(int peerId, QList<Book> books, bool isFullSnapshot) {
    try {
        QJsonArray list;
        for (const Book& book : books) list.append(book.toJson());
        HttpClient local(HttpClient::Options{QStringLiteral("http://localhost:%1").arg(_httpPort), 10s, 30s});
        const QJsonObject body{{QStringLiteral("books"), list}, {QStringLiteral("is_full_snapshot"), isFullSnapshot}};
        HttpRequest r = jsonRequest("POST", QStringLiteral("/api/peers/%1/cache_books").arg(peerId), body);
        co_await local.send(std::move(r));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error caching peer books: ") + errorText(std::current_exception());
        throw;
    }
}
