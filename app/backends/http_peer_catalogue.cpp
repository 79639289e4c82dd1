// Another library's catalogue over HTTP: whole with an entity tag and change cursors kept per
// catalogue URL, page by page, through the core's proxy or the relay, or as the copy the core
// keeps per peer. Replies from peers are capped in size, and the delta road gives up on a peer
// that never finishes: it then reads in full. Relay replies can carry mailbox write tokens:
// only what is left without them reaches the log.

#include <algorithm>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "backends/http_peer_catalogue_backend.h"
#include "backends/peer_catalogue_records.h"
#include "platform/http_client.h"
#include "utils/errors.h"

using namespace std::chrono_literals;

namespace {

// Shared by the code that adds the cursor and the code that strips it, so a delta address and its
// cache key differ by this parameter alone.
const QString kCatalogueSince = QStringLiteral("since");
// Sent as the limit of direct and proxied pages and used again to work out whether more pages
// follow: the arithmetic holds only while both use the same number.
constexpr int kPeerCataloguePageSize = 20;

// Takes off one trailing slash, so that "host/" and "host" lead to the same catalogue address and
// therefore the same cache entry.
QString catalogueBase(QString url) {
    if (url.endsWith(QLatin1Char('/'))) url.chop(1);
    return url;
}

// A missing or non-numeric header gives no cursor rather than zero: zero would count as a real
// position and open the delta road.
std::optional<qint64> catalogueCursorHeader(const HttpResponse& reply) {
    const std::optional<QString> v = reply.header(QStringLiteral("x-catalog-cursor"));
    if (!v) return std::nullopt;
    bool ok = false;
    const qint64 n = v->trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Cursors are taken as JSON numbers or as numeric strings, so 17 and "17" both give 17. Anything
// else gives nothing, and the caller then keeps the cursor it had.
std::optional<qint64> catalogueCursorValue(const QJsonValue& v) {
    if (v.isDouble()) return static_cast<qint64>(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

QString catalogueIdKey(const QJsonValue& id) {
    if (id.isString()) return id.toString();
    if (id.isDouble()) {
        const double d = id.toDouble();
        const qint64 n = static_cast<qint64>(d);
        return static_cast<double>(n) == d ? QString::number(n) : QString::number(d);
    }
    if (id.isBool()) return id.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact));
}

// Tells a page from a whole catalogue. Deltas describe changes to the whole, so they must not be
// applied to one page's list.
bool catalogueHasPageParam(const QString& url) { return QUrlQuery(QUrl(url)).hasQueryItem(QStringLiteral("page")); }

// Direct reads from a peer, delta and full alike, are built here so that they all carry the size
// cap.
HttpRequest catalogueGet(const QString& url) {
    HttpRequest r;
    r.path = url;
    r.maxBodyBytes = HttpPeerCatalogueBackend::kMaxPeerReplyBytes;
    return r;
}

// The books of a catalogue body ({"books": […]} or the list itself).
QList<Book> catalogueBooks(const QJsonValue& body) {
    return peer_catalogue_records::booksOfRows(HttpPeerCatalogueBackend::_extractBookList(body).value_or(QJsonArray()),
                       QStringLiteral("P2P: a book of the peer's catalogue was left out: "));
}

// A bare list is its own total. In an object the total may be a number or a numeric string, and "
// 42 " reads as 42. Nothing means unknown, which getPeerBooksPage must not confuse with zero.
std::optional<int64_t> catalogueTotal(const QJsonValue& body, qsizetype listLength) {
    if (body.isArray()) return listLength;
    if (!body.isObject()) return std::nullopt;
    const QJsonValue v = body.toObject().value(QStringLiteral("total"));
    if (v.isDouble()) return static_cast<int64_t>(v.toDouble());
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok) return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

PeerCatalogue catalogueOf(const QJsonValue& body, PeerCatalogueSource source) {
    PeerCatalogue out{catalogueBooks(body), source};
    // Counts the raw rows, not the converted books, so the total of a bare list still includes
    // rows that were left out of the conversion.
    const qsizetype rows = HttpPeerCatalogueBackend::_extractBookList(body).value_or(QJsonArray()).size();
    out.total = catalogueTotal(body, rows);
    if (body.isObject()) out.hasMore = body.toObject().value(QStringLiteral("has_more")).toBool(false);
    return out;
}

// A request straight to a peer, its failure typed.
QCoro::Task<HttpResponse> askPeerCatalogue(HttpClient& client, HttpRequest r) {
    std::optional<QString> failure;
    int status = 0;
    try {
        // Awaited inside the try block: handing the task on unawaited would let its failure pass
        // this handler by.
        co_return co_await client.send(std::move(r));
    } catch (const HttpError& e) {
        // Zero stands for no reply at all. A 404 becomes NotFound; a 503 and a lost connection
        // both become Unavailable, told apart by the status 503 or 0 carried along.
        status = e.response() ? e.response()->statusCode : 0;
        failure = e.cause().isEmpty() ? QString::fromUtf8(e.what()) : e.cause();
    }
    throw BackendError(status == 404 ? BackendError::Kind::NotFound : BackendError::Kind::Unavailable, *failure, status);
}

// Every key naming a token is dropped, at any depth.
QJsonValue relayWithoutTokens(const QJsonValue& v) {
    // Works on a copy and leaves the reply untouched. The match is on part of the key and ignores
    // case, so "writeToken" and "token_id" both go, together with everything nested under them.
    if (v.isObject()) {
        QJsonObject out;
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!it.key().contains(QLatin1String("token"), Qt::CaseInsensitive)) out.insert(it.key(), relayWithoutTokens(it.value()));
        }
        return out;
    }
    if (v.isArray()) {
        QJsonArray out;
        for (const QJsonValue& e : v.toArray()) out.append(relayWithoutTokens(e));
        return out;
    }
    return v;
}

// The text form of a relay reply for the log; log lines should use this rather than the raw body,
// as the tokens are removed here. Plain values take the QVariant way because QJsonDocument holds
// only objects and arrays.
QString relayReplyText(const std::optional<HttpResponse>& reply) {
    if (!reply || !reply->body) return QStringLiteral("null");
    const QJsonValue b = relayWithoutTokens(*reply->body);
    if (b.isObject()) return QString::fromUtf8(QJsonDocument(b.toObject()).toJson(QJsonDocument::Compact));
    if (b.isArray()) return QString::fromUtf8(QJsonDocument(b.toArray()).toJson(QJsonDocument::Compact));
    return b.toVariant().toString();
}

// The noreturn mark lets subscribeCatalogChanges, which is no coroutine, end without a return
// statement.
[[noreturn]] void onlyWithLocalCore(const char* what) {
    throw BackendError(BackendError::Kind::Unsupported,
                       QStringLiteral("%1 is the local core's, which HTTP mode does not load").arg(QLatin1String(what)));
}

}  // namespace

// Adds to the transport a description of the work for http_backend::send to use. Methods that need
// the transport's own HttpError, such as the relay ones, call _transport directly instead.
QCoro::Task<HttpResponse> HttpPeerCatalogueBackend::_send(HttpRequest r, QString what) {
    co_return co_await http_backend::send(_transport, std::move(r), std::move(what));
}

// Arguments left out keep the old values, so a cursor can be replaced but not cleared. The entity
// tag is carried over unchanged.
HttpPeerCatalogueBackend::PeerCatalogCacheEntry HttpPeerCatalogueBackend::PeerCatalogCacheEntry::copyWith(
    std::optional<qint64> cursor, std::optional<QJsonValue> newBody, std::optional<QJsonArray> newBookList) const {
    PeerCatalogCacheEntry e = *this;
    if (cursor) e.latestCursor = cursor;
    if (newBody) e.body = *newBody;
    if (newBookList) e.bookList = *newBookList;
    return e;
}

// Replays changes in order over a list while keeping its order. With books 1, 2, 3 and the
// operations delete 2, upsert 3, upsert 4, the result is 1, the new 3, then 4. An upsert replaces
// a known book in place and appends an unknown one; a book deleted and then upserted moves to the
// end.
QJsonArray HttpPeerCatalogueBackend::_applyBookDeltas(const QJsonArray& bookList, const QJsonArray& ops) {
    QStringList order;
    QHash<QString, QJsonObject> byId;
    const auto put = [&](const QJsonObject& book) {
        const QString key = catalogueIdKey(book.value(QStringLiteral("id")));
        // The key joins the order only on first sight. A repeated id thus keeps its first place
        // and takes the last content, and the result holds one book per id.
        if (!byId.contains(key)) order.append(key);
        byId.insert(key, book);
    };
    for (const QJsonValue& v : bookList) {
        if (!v.isObject()) continue;
        const QJsonValue id = v.toObject().value(QStringLiteral("id"));
        // Books without an id are dropped: no later operation could address them, and they would
        // all share one key.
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
            const QString key = catalogueIdKey(id);
            // Both containers must lose the key together: a key left in the order alone would come
            // out below as an empty object. Deleting an unknown id changes nothing.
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

// Nothing means that the body has no list at all, which is different from an empty list: an empty
// catalogue can still be brought up to date by deltas, a missing one cannot.
std::optional<QJsonArray> HttpPeerCatalogueBackend::_extractBookList(const QJsonValue& body) {
    if (body.isObject() && body.toObject().value(QStringLiteral("books")).isArray()) {
        return body.toObject().value(QStringLiteral("books")).toArray();
    }
    if (body.isArray()) return body.toArray();
    return std::nullopt;
}

// Replaces any cursor already present, so repeated rounds never pile up parameters:
// "?owned_only=true" with 17 becomes "?owned_only=true&since=17".
QString HttpPeerCatalogueBackend::_appendQueryParam(const QString& url, const QString& value) {
    QUrl u(url);
    QUrlQuery query(u);
    query.removeAllQueryItems(kCatalogueSince);
    query.addQueryItem(kCatalogueSince, value);
    u.setQuery(query);
    return u.toString();
}

QString HttpPeerCatalogueBackend::_stripSinceParam(const QString& url) {
    QUrl u(url);
    QUrlQuery query(u);
    // Returned untouched when there is nothing to strip, so parsing and writing out again cannot
    // change the spelling of the key.
    if (!query.hasQueryItem(kCatalogueSince)) return url;
    query.removeAllQueryItems(kCatalogueSince);
    if (query.isEmpty()) {
        // A null query removes the question mark as well, leaving the same key as an address that
        // never had a query.
        u.setQuery(QString());
    } else {
        u.setQuery(query);
    }
    return u.toString();
}

// Tries the cheapest road first. With a kept list and a cursor it asks for changes, round after
// round, until the peer reports no more. Otherwise, or when that road breaks off, it goes on to
// _fullPeerCatalogRead, which sends the kept entity tag if an entry is still at hand.
QCoro::Task<PeerCatalogue> HttpPeerCatalogueBackend::_fetchPeerCatalogWithEtag(QString url) {
    HttpClient client(HttpClient::Options{QString(), 5s, 10s});
    const QString key = _stripSinceParam(url);
    const auto found = _peerCatalogCache.constFind(key);
    std::optional<PeerCatalogCacheEntry> entry;
    // Copied out of the cache, because other calls may change the hash while this coroutine is
    // suspended, and an iterator would not survive that.
    if (found != _peerCatalogCache.constEnd()) entry = *found;

    // Page addresses keep their own entries, one per page, but are only ever revalidated or read
    // in full. An entry without a cursor or without a list has nothing that deltas could start
    // from.
    if (!catalogueHasPageParam(url) && entry && entry->latestCursor && entry->bookList) {
        bool abandoned = false;
        for (int round = 0;; ++round) {
            if (round == kMaxPeerDeltaRounds) {
                qWarning().noquote() << QStringLiteral("P2P delta: %1 rounds without an end from %2, reading in full")
                                            .arg(kMaxPeerDeltaRounds)
                                            .arg(key);
                abandoned = true;
                break;
            }
            HttpRequest delta = catalogueGet(_appendQueryParam(key, QString::number(*entry->latestCursor)));
            // A 410 has to arrive as a reply, since it is handled below as an expired cursor.
            // Other statuses from 400 up are not accepted and end the whole call, without a full
            // read.
            delta.acceptStatus = [](int status) { return status < 400 || status == 410; };
            const HttpResponse reply = co_await askPeerCatalogue(client, std::move(delta));
            if (reply.statusCode == 410) {
                // The cache forgets the entry, but the local copy stays: the full read still
                // offers its entity tag, and a 304 would put the entry back.
                _peerCatalogCache.remove(key);
                break;
            }
            // An answer that is not a delta leads to the full read, with the entry kept for
            // revalidation.
            if (reply.statusCode != 200 || !reply.body || !reply.body->isObject()) break;
            const QJsonObject d = reply.body->toObject();
            const QJsonArray ops = d.value(QStringLiteral("operations")).toArray();
            const qint64 before = *entry->latestCursor;
            // A missing or unreadable cursor counts as one that did not move. That is fine in the
            // last round, but together with has_more it ends the delta road below.
            const qint64 cursor = catalogueCursorValue(d.value(QStringLiteral("latest_cursor"))).value_or(before);
            const bool more = d.value(QStringLiteral("has_more")).toBool(false);
            const QJsonArray books = _applyBookDeltas(*entry->bookList, ops);
            QJsonValue newBody = books;
            if (entry->body.isObject()) {
                QJsonObject b = entry->body.toObject();
                b.insert(QStringLiteral("books"), books);
                // The total has to follow the list: a stored total of 40 after one deletion
                // becomes 39, or paging and counts would disagree with the books. Other fields of
                // the body stay as the peer sent them.
                b.insert(QStringLiteral("total"), books.size());
                newBody = b;
            }
            const PeerCatalogCacheEntry updated = entry->copyWith(cursor, newBody, books);
            // Stored after each round, list and cursor together, so that if a later round throws,
            // the next call resumes from here and does not replay changes already applied.
            _peerCatalogCache.insert(key, updated);
            // More to come with a cursor that stands still would repeat the same question: at
            // cursor 17, a reply of 17 with has_more asks for 17 again. An unmoved cursor without
            // has_more is the normal "nothing new".
            if (more && cursor <= before) {
                qWarning().noquote() << QStringLiteral("P2P delta: the cursor of %1 does not advance, reading in full").arg(key);
                abandoned = true;
                break;
            }
            entry = updated;
            if (more) continue;
            co_return catalogueOf(newBody, PeerCatalogueSource::Delta);
        }
        if (abandoned) {
            // What the endless road left behind is not a catalogue anyone sent: start afresh.
            _peerCatalogCache.remove(key);
            // Without the entry no entity tag is sent, so the peer cannot answer 304 and have the
            // discarded list restored.
            entry.reset();
        }
    }
    co_return co_await _fullPeerCatalogRead(url, key, entry);
}

// Reads the address as given and files the result under the key without the cursor. An entry makes
// the read conditional; none makes it plain.
QCoro::Task<PeerCatalogue> HttpPeerCatalogueBackend::_fullPeerCatalogRead(QString url, QString key,
                                                                    std::optional<PeerCatalogCacheEntry> entry) {
    HttpClient client(HttpClient::Options{QString(), 5s, 10s});
    HttpRequest full = catalogueGet(url);
    if (entry) full.setHeader("If-None-Match", entry->ifNoneMatch.toUtf8());
    // Lets a 304 through as a reply, since it is the expected answer when the tag still matches.
    full.acceptStatus = [](int status) { return status < 400; };
    const HttpResponse reply = co_await askPeerCatalogue(client, std::move(full));
    const std::optional<qint64> cursor = catalogueCursorHeader(reply);
    if (reply.statusCode != 304 || !entry) {
        const std::optional<QString> etag = reply.header(QStringLiteral("etag"));
        const QJsonValue body = reply.body.value_or(QJsonValue());
        // Kept only with an entity tag, which the next read needs for revalidation. A peer that
        // sends a cursor but no tag gets no new entry here, so its catalogue cannot start on the
        // delta road.
        if (reply.statusCode == 200 && etag) {
            _peerCatalogCache.insert(key, PeerCatalogCacheEntry{*etag, body, _extractBookList(body), cursor});
        }
        co_return catalogueOf(body, PeerCatalogueSource::Full);
    }
    // The books come from the kept body, as a 304 brings none. A cursor in its headers replaces
    // the old one; without it the old one remains, so the delta road stays open.
    const PeerCatalogCacheEntry restored = entry->copyWith(cursor ? cursor : entry->latestCursor);
    _peerCatalogCache.insert(key, restored);
    co_return catalogueOf(restored.body, PeerCatalogueSource::Revalidated);
}

QCoro::Task<PeerCatalogue> HttpPeerCatalogueBackend::getPeerBooksByUrl(QString url) {
    const QString catalogUrl = catalogueBase(url) + QStringLiteral("/api/books?owned_only=true");
    qInfo().noquote() << QStringLiteral("P2P: Fetching books from ") + catalogUrl;
    try {
        // The await must stay inside the try block, or the failure would reach the caller without
        // being logged here.
        co_return co_await _fetchPeerCatalogWithEtag(catalogUrl);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("P2P: Error fetching books from %1 - %2").arg(url, errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<PeerCatalogue> HttpPeerCatalogueBackend::getPeerBooksPage(QString url, int page) {
    const QString pageUrl = catalogueBase(url) +
                            QStringLiteral("/api/books?owned_only=true&page=%1&limit=%2").arg(page).arg(kPeerCataloguePageSize);
    try {
        PeerCatalogue out = co_await _fetchPeerCatalogWithEtag(pageUrl);
        // A peer that does not say whether more follows: its total tells. Peers count pages from
        // 1 and read page 0 as the first.
        if (!out.hasMore && out.total) {
            // With 45 books and 20 a page, page 2 gives 20 + 20 = 40 < 45, so more follows; page 3
            // gives 40 + 5 = 45, so it is the last. An empty page ends the listing whatever the
            // total says, which keeps a caller from paging forever.
            const int64_t before = static_cast<int64_t>(std::max(page, 1) - 1) * kPeerCataloguePageSize;
            out.hasMore = !out.books.isEmpty() && before + out.books.size() < *out.total;
        }
        co_return out;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("P2P paginated: Error fetching books from %1 - %2")
                                    .arg(url, errorText(std::current_exception()));
        throw;
    }
}

// Takes the same road and the same cache entry as getPeerBooksByUrl, but leaves the logging of
// failures to the caller.
QCoro::Task<PeerCatalogue> HttpPeerCatalogueBackend::getPeerBooksDelta(QString url) {
    const QString catalogUrl = catalogueBase(url) + QStringLiteral("/api/books?owned_only=true");
    qInfo().noquote() << QStringLiteral("P2P delta: fetching catalog from ") + catalogUrl;
    co_return co_await _fetchPeerCatalogWithEtag(catalogUrl);
}

// Lets the core do the asking. Without a page, both page and limit are left out of the body.
// Nothing here touches the catalogue cache, so each call is a fresh read.
QCoro::Task<PeerCatalogue> HttpPeerCatalogueBackend::proxiedPeerBooks(QString url, std::optional<int> page) {
    QJsonObject body{{QStringLiteral("peer_url"), url}, {QStringLiteral("query"), QString()}};
    if (page) {
        body.insert(QStringLiteral("page"), *page);
        body.insert(QStringLiteral("limit"), kPeerCataloguePageSize);
    } else {
        qInfo().noquote() << QString::fromUtf8("📡 Fetching peer books via local backend for ") + url;
    }
    HttpRequest r = http_backend::request("POST", QStringLiteral("/api/peers/proxy_search"), body);
    r.connectTimeout = 5s;
    r.receiveTimeout = 15s;
    try {
        HttpRequest call = std::move(r);
        const QString what = QStringLiteral("Reading the peer's books");
        const HttpResponse reply = co_await _send(std::move(call), what);
        PeerCatalogue out = catalogueOf(reply.body.value_or(QJsonValue()), PeerCatalogueSource::Proxy);
        if (!page) qInfo().noquote() << QString::fromUtf8("📡 Peer books result: %1 books").arg(out.books.size());
        co_return out;
    } catch (...) {
        const QString text = errorText(std::current_exception());
        if (page) {
            qWarning().noquote() << QStringLiteral("Paginated peer books via backend failed: ") + text;
        } else {
            qWarning().noquote() << QString::fromUtf8("📡 Peer books via backend failed: ") + text;
        }
        throw;
    }
}

// Never fails towards its caller: an error and any status other than 200 both give nothing,
// meaning that no finished read can be reported. A value says how the core brought its copy up to
// date.
QCoro::Task<std::optional<PeerCatalogueSource>> HttpPeerCatalogueBackend::syncKeptCopy(QString url) {
    HttpRequest r = http_backend::request("POST", QStringLiteral("/api/peers/sync_by_url"), QJsonObject{{QStringLiteral("url"), url}});
    // The core answers once its read ended, within its own wait.
    r.connectTimeout = 5s;
    r.receiveTimeout = 110s;
    QString mode;
    try {
        const HttpResponse reply = co_await _transport(std::move(r));
        if (reply.statusCode != 200) {
            qInfo().noquote() << QStringLiteral("P2P: the core's read of %1 goes on (%2)").arg(url).arg(reply.statusCode);
            co_return std::nullopt;
        }
        mode = http_backend::objectOf(reply).value(QStringLiteral("mode")).toString();
    } catch (...) {
        qInfo().noquote() << QStringLiteral("P2P: the core did not read %1 into its copy: %2").arg(url, errorText(std::current_exception()));
        co_return std::nullopt;
    }
    // A mode that is missing or unknown counts as a full read.
    co_return mode == QLatin1String("delta")          ? PeerCatalogueSource::Delta
              : mode == QLatin1String("not_modified") ? PeerCatalogueSource::Revalidated
                                                      : PeerCatalogueSource::Full;
}

QCoro::Task<PeerCatalogue> HttpPeerCatalogueBackend::getCachedPeerBooks(QString url) {
    HttpRequest r = http_backend::request("POST", QStringLiteral("/api/peers/cached_books_by_url"), QJsonObject{{QStringLiteral("url"), url}});
    r.connectTimeout = 5s;
    r.receiveTimeout = 5s;
    try {
        HttpRequest call = std::move(r);
        const QString what = QStringLiteral("Reading the stored copy of the peer's books");
        const HttpResponse reply = co_await _send(std::move(call), what);
        PeerCatalogue out = catalogueOf(reply.body.value_or(QJsonValue()), PeerCatalogueSource::Stored);
        if (reply.body && reply.body->isObject()) {
            const QJsonValue synced = reply.body->toObject().value(QStringLiteral("last_synced"));
            // Set only from a non-empty string, so that an unset lastSynced can be told from a
            // real time.
            if (synced.isString() && !synced.toString().isEmpty()) out.lastSynced = synced.toString();
        }
        co_return out;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error fetching cached peer books: ") + errorText(std::current_exception());
        throw;
    }
}

QCoro::Task<> HttpPeerCatalogueBackend::cleanupStalePeerBooksCache() {
    try {
        HttpRequest r = http_backend::request("POST", QStringLiteral("/api/peers/cleanup_stale_cache"));
        r.connectTimeout = 10s;
        co_await _transport(std::move(r));
    } catch (...) {
        // Best effort: the next start tries again.
    }
}

// Sends the books in their own JSON form, with the flag that tells the core whether the list is
// the whole catalogue. A failure is logged and passed on, unlike in cleanupStalePeerBooksCache.
QCoro::Task<> HttpPeerCatalogueBackend::cachePeerBooks(int peerId, QList<Book> books, bool isFullSnapshot) {
    QJsonArray list;
    for (const Book& book : books) list.append(book.toJson());
    const QJsonObject body{{QStringLiteral("books"), list}, {QStringLiteral("is_full_snapshot"), isFullSnapshot}};
    HttpRequest r = http_backend::request("POST", QStringLiteral("/api/peers/%1/cache_books").arg(peerId), body);
    r.connectTimeout = 10s;
    r.receiveTimeout = 30s;
    try {
        HttpRequest call = std::move(r);
        const QString what = QStringLiteral("Storing the peer's books");
        co_await _send(std::move(call), what);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error caching peer books: ") + errorText(std::current_exception());
        throw;
    }
}

// ---- What only the core in this process does ----------------------------------------------------

QCoro::Task<PeerDeltaOutcome> HttpPeerCatalogueBackend::tryPeerCatalogDelta(int) {
    // Throws inside a coroutine, so the caller meets the error on awaiting; the co_return below is
    // never reached but makes the body one.
    onlyWithLocalCore("tryPeerCatalogDelta");
    co_return PeerDeltaOutcome::unchanged();
}
QCoro::Task<> HttpPeerCatalogueBackend::setPeerDeltaCursor(int, int64_t) {
    onlyWithLocalCore("setPeerDeltaCursor");
    co_return;
}
std::unique_ptr<PeerCatalogueChangeSubscription> HttpPeerCatalogueBackend::subscribeCatalogChanges(std::function<void(PeerCatalogueChange)>,
                                                                                             std::function<void(QString)>) {
    // No coroutine here: the error leaves at the call itself, and neither callback is kept or
    // called.
    onlyWithLocalCore("subscribeCatalogChanges");
}

// ---- The relay ---------------------------------------------------------------------------------

QCoro::Task<HttpResponse> HttpPeerCatalogueBackend::relayLibraryRequest(int peerId, QString type, std::optional<int64_t> cursor,
                                                                   std::optional<int> limit) {
    QJsonObject body{{QStringLiteral("peer_id"), peerId}, {QStringLiteral("request_type"), type}};
    // Cursor and limit are added only when given: a page request carries both, a manifest request
    // neither.
    if (cursor) body.insert(QStringLiteral("cursor"), static_cast<qint64>(*cursor));
    if (limit) body.insert(QStringLiteral("limit"), *limit);
    HttpRequest r = http_backend::request("POST", QStringLiteral("/api/peers/relay/library_request"), body);
    r.connectTimeout = 5s;
    r.receiveTimeout = 110s;
    // Uses the transport directly, so its HttpError arrives with the reply attached;
    // requestPeerManifest needs that to recognise a 502.
    co_return co_await _transport(std::move(r));
}

namespace {

// The reply's record, read at once; nothing unless the route answered with one.
template <typename Record>
std::optional<Record> relayRecordOf(const HttpResponse& reply, std::optional<Record> (*read)(const QJsonValue&)) {
    // Even another success status, such as 202, gives nothing: only a 200 with a body is handed to
    // the reader.
    if (reply.statusCode != 200 || !reply.body) return std::nullopt;
    return read(*reply.body);
}

}  // namespace

// Asks for up to 50 entries from the cursor on. Every failure ends as nothing, without a log line,
// so the caller cannot tell an error from a reply without a record.
QCoro::Task<std::optional<PeerPage>> HttpPeerCatalogueBackend::requestPeerPage(int peerId, int64_t cursor) {
    try {
        const QString type = QStringLiteral("page");
        const std::optional<int64_t> at = cursor;
        const std::optional<int> limit = 50;
        const HttpResponse reply = co_await relayLibraryRequest(peerId, type, at, limit);
        co_return relayRecordOf(reply, &peer_catalogue_records::relayPageOf);
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<PeerManifest>> HttpPeerCatalogueBackend::requestPeerManifest(int peerId) {
    try {
        const QString type = QStringLiteral("manifest");
        const std::optional<int64_t> noCursor;
        const std::optional<int> noLimit;
        const HttpResponse reply = co_await relayLibraryRequest(peerId, type, noCursor, noLimit);
        co_return relayRecordOf(reply, &peer_catalogue_records::relayManifestOf);
    } catch (const HttpError& e) {
        const std::optional<HttpResponse>& reply = e.response();
        // Here a 502 means that the peer could not be reached. It comes back as a manifest with
        // only that flag set, so callers must check the flag before reading the rest; other
        // failures give nothing.
        if (reply && reply->statusCode == 502) {
            qWarning().noquote() << QStringLiteral("requestPeerManifest: peer=%1 502 peer_unreachable - %2").arg(peerId).arg(relayReplyText(reply));
            PeerManifest unreachable;
            unreachable.peerUnreachable = true;
            co_return unreachable;
        }
        qWarning().noquote() << QStringLiteral("requestPeerManifest error: peer=%1 HTTP %2 - %3")
                                    .arg(peerId)
                                    .arg(reply ? QString::number(reply->statusCode) : QStringLiteral("null"))
                                    .arg(relayReplyText(reply));
        co_return std::nullopt;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("requestPeerManifest error: peer=%1 %2").arg(peerId).arg(errorText(std::current_exception()));
        co_return std::nullopt;
    }
}
