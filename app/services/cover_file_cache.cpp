/*
 * Downloads covers over HTTP, stores them as files in one folder and answers later requests from
 * there, with a JSON index recording each file's URL, validity, last use and ETag. A request is
 * answered from disk when the file exists; otherwise its waiter is filed under the URL, which goes
 * through the queue, pump(), start() and finished() to settle(), where the waiters are called. The
 * keys of _waiters double as the list of URLs queued or in flight, so one URL is not downloaded
 * twice at once. Index changes are written after a short delay, and at the latest by the
 * destructor.
 */
#include "cover_file_cache.h"

#include <algorithm>
#include <stdexcept>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcorosignal.h>

namespace {

constexpr int kTransferTimeoutMs = 20000;
constexpr int kSaveDelayMs = 1000;
// Larger downloads are aborted while they run, so the limit also holds when the server announces
// no length.
constexpr qint64 kMaxCoverBytes = 10 * 1024 * 1024;

// The server's content type wins over the URL's suffix. Without a known type, a path ending in
// "a.JPEG?s=1" gives "jpeg", as the query is not part of the path.
QString extensionFor(const QByteArray& contentType, const QString& url) {
    const QByteArray type = contentType.toLower();
    if (type.contains("png")) return QStringLiteral("png");
    if (type.contains("webp")) return QStringLiteral("webp");
    if (type.contains("gif")) return QStringLiteral("gif");
    if (type.contains("jpeg") || type.contains("jpg")) return QStringLiteral("jpg");
    const QString suffix = QFileInfo(QUrl(url).path()).suffix().toLower();
    static const QSet<QString> known{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                     QStringLiteral("webp"), QStringLiteral("gif")};
    // Only listed suffixes get through, so a URL cannot put arbitrary text into a file name.
    return known.contains(suffix) ? suffix : QStringLiteral("img");
}

// The hash gives a name of fixed length without path separators, whatever the URL contains. One
// URL keeps the same stem, so a renewed cover replaces its file unless the extension changes.
QString fileNameFor(const QString& url, const QString& extension) {
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex()) +
           QLatin1Char('.') + extension;
}

// Relays one fetch's outcome to an awaiting coroutine.
class FetchOutcome final : public QObject {
    Q_OBJECT

signals:
    void settled(std::optional<QString> path, QString error);
};

}  // namespace

// Cache-Control goes before Expires, and a week is the fallback. "public, max-age=86400" gives one
// day from now; a max-age that is negative or not a number is passed over. "no-cache" and
// "no-store" give the present moment: the cover is still stored, but counts as expired at the next
// request.
QDateTime validityFromHeaders(const QByteArray& cacheControl, const QByteArray& expires, const QDateTime& now) {
    const QByteArray cc = cacheControl.toLower();
    if (cc.contains("no-cache") || cc.contains("no-store")) return now;
    for (const QByteArray& raw : cc.split(',')) {
        const QByteArray part = raw.trimmed();
        if (part.startsWith("max-age=")) {
            bool ok = false;
            const qint64 seconds = part.mid(8).toLongLong(&ok);
            if (ok && seconds >= 0) return now.addSecs(seconds);
        }
    }
    if (!expires.isEmpty()) {
        // HTTP dates are always in GMT: "Wed, 21 Oct 2015 07:28:00 GMT".
        QDateTime at = QLocale::c().toDateTime(QString::fromLatin1(expires.trimmed()),
                                               QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        if (at.isValid()) {
            // The parsed time carries no zone, so it is only relabelled as UTC: 07:28 stays 07:28.
            // Converting it would shift it by the local offset.
            at.setTimeSpec(Qt::UTC);
            return at;
        }
    }
    return now.addDays(7);
}

CoverFileCache::CoverFileCache(Config config, QObject* parent) : QObject(parent), _config(std::move(config)) {
    _network = new QNetworkAccessManager(this);
    // The timer has to exist before cleanup(), which may drop entries and so schedule a save;
    // cleanup() in turn needs the loaded index.
    _saveTimer = new QTimer(this);
    _saveTimer->setSingleShot(true);
    _saveTimer->setInterval(kSaveDelayMs);
    connect(_saveTimer, &QTimer::timeout, this, &CoverFileCache::saveIndex);
    loadIndex();
    cleanup();
}

CoverFileCache::~CoverFileCache() {
    if (_dirty) saveIndex();
    // Replies still running finish while the network goes away: nothing of ours may run then.
    _closing = true;
    // Deleted by hand while the members that finished() reads still exist.
    delete _network;
    _network = nullptr;
    // Whoever waits hears of it, later and from the application: this cache is gone then.
    const auto waiters = std::exchange(_waiters, {});
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, [waiters] {
            for (const QList<Waiter>& list : waiters)
                for (const Waiter& w : list) w(std::nullopt, QStringLiteral("The cover cache was replaced"));
        }, Qt::QueuedConnection);
    }
}

QString CoverFileCache::folder() const { return QDir(_config.parentDir).filePath(_config.key); }

// The index lies beside the folder, not in it, so deleting the folder or sweeping unknown files
// leaves it alone.
QString CoverFileCache::indexPath() const { return QDir(_config.parentDir).filePath(_config.key + QStringLiteral(".json")); }

// The configured clock, if there is one, replaces the system's for validity, last use and
// staleness alike.
QDateTime CoverFileCache::now() const { return _config.now ? _config.now() : QDateTime::currentDateTimeUtc(); }

std::optional<CoverFileCache::Entry> CoverFileCache::entry(const QString& url) const {
    const auto it = _entries.constFind(url);
    if (it == _entries.cend()) return std::nullopt;
    return *it;
}

void CoverFileCache::loadIndex() {
    QFile file(indexPath());
    if (!file.open(QIODevice::ReadOnly)) return;
    // A damaged index parses to an empty array, so the cache then starts empty, as it does without
    // an index file.
    const QJsonArray items = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("objects")).toArray();
    for (const QJsonValue& v : items) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.url = o.value(QStringLiteral("url")).toString();
        e.fileName = o.value(QStringLiteral("file")).toString();
        // Only a plain name inside the folder: the index is a file on disk like any other.
        if (e.url.isEmpty() || e.fileName.isEmpty() || e.fileName.contains(QLatin1Char('/')) ||
            e.fileName.startsWith(QLatin1Char('.')))
            continue;
        e.validTill = QDateTime::fromString(o.value(QStringLiteral("valid_till")).toString(), Qt::ISODateWithMs);
        e.touched = QDateTime::fromString(o.value(QStringLiteral("touched")).toString(), Qt::ISODateWithMs);
        e.length = o.value(QStringLiteral("length")).toInteger();
        e.eTag = o.value(QStringLiteral("etag")).toString();
        _entries.insert(e.url, e);
    }
}

void CoverFileCache::saveIndex() {
    // This write covers whatever the pending timer would have saved.
    _saveTimer->stop();
    QJsonArray items;
    for (const Entry& e : std::as_const(_entries)) {
        items.append(QJsonObject{{QStringLiteral("url"), e.url},
                                 {QStringLiteral("file"), e.fileName},
                                 {QStringLiteral("valid_till"), e.validTill.toString(Qt::ISODateWithMs)},
                                 {QStringLiteral("touched"), e.touched.toString(Qt::ISODateWithMs)},
                                 {QStringLiteral("length"), e.length},
                                 {QStringLiteral("etag"), e.eTag}});
    }
    QDir().mkpath(_config.parentDir);
    // QSaveFile replaces the old index only on commit, so an interrupted write leaves the previous
    // one whole. After a failure _dirty keeps its value, and the destructor can try once more.
    QSaveFile out(indexPath());
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QJsonDocument(QJsonObject{{QStringLiteral("objects"), items}}).toJson(QJsonDocument::Compact));
        if (out.commit()) _dirty = false;
    }
}

void CoverFileCache::scheduleSave() {
    _dirty = true;
    // A running timer is not restarted: a burst of changes is written once, about a second after
    // the first, and steady use cannot keep putting the save off.
    if (!_saveTimer->isActive()) _saveTimer->start();
}

// Looking a cover up counts as using it, which moves it back in the order of removal. Validity is
// not checked here; request() does that.
std::optional<QString> CoverFileCache::cachedFile(const QString& url) {
    const auto it = _entries.find(url);
    if (it == _entries.end()) return std::nullopt;
    const QString path = QDir(folder()).filePath(it->fileName);
    if (!QFileInfo::exists(path)) {
        // Deleted behind the cache's back (the peer cache's trim): fetched again.
        dropEntry(url);
        return std::nullopt;
    }
    it->touched = now();
    // Separates uses that fall in the same millisecond, for the sort in cleanup().
    it->useOrder = ++_useCounter;
    scheduleSave();
    return path;
}

QCoro::Task<QString> CoverFileCache::getFile(QString url) {
    auto outcome = std::make_unique<FetchOutcome>();
    FetchOutcome* out = outcome.get();
    // The coroutine's frame owns the outcome object, so if the coroutine is destroyed while
    // waiting, the guard turns null and the late answer is dropped.
    QPointer<FetchOutcome> guard(out);
    request(url, [guard](std::optional<QString> path, QString error) {
        if (!guard) return;
        // Queued, so the coroutine resumes from the event loop and not in the middle of settle()'s
        // loop over the waiters.
        QMetaObject::invokeMethod(guard.data(), [guard, path, error] {
            if (guard) emit guard->settled(path, error);
        }, Qt::QueuedConnection);
    });
    const auto [path, error] = co_await qCoro(out, &FetchOutcome::settled);
    // A failed fetch reaches the awaiting caller as an exception carrying the error text.
    if (!path) throw std::runtime_error(error.toStdString());
    co_return *path;
}

void CoverFileCache::fetch(const QString& url, QObject* context, std::function<void(std::optional<QString>)> done) {
    QPointer<QObject> guard(context);
    request(url, [guard, done = std::move(done)](std::optional<QString> path, QString) {
        // `done` is skipped once the context object is gone; a null context counts as gone.
        // Failures arrive as nullopt, without their text.
        if (guard) done(path);
    });
}

void CoverFileCache::request(const QString& url, Waiter waiter) {
    if (const auto path = cachedFile(url)) {
        // An expired cover is still handed out at once, while a new download renews it in the
        // background for later requests.
        const bool expired = _entries.value(url).validTill < now();
        if (expired && !_waiters.contains(url)) {
            // The empty list marks the URL as being fetched, so a request arriving meanwhile does
            // not start a second download. Nobody is told how this refresh ends.
            _waiters.insert(url, {});
            _queue.append(url);
            pump();
        }
        // Queued so that the waiter does not run before request() has returned, just as when a
        // download is needed.
        QMetaObject::invokeMethod(this, [waiter, p = *path] { waiter(p, {}); }, Qt::QueuedConnection);
        return;
    }
    // Must be read before the next line, whose operator[] creates the key.
    const bool queued = _waiters.contains(url);
    _waiters[url].append(std::move(waiter));
    if (!queued) {
        _queue.append(url);
        pump();
    }
}

// Called whenever a URL is queued and whenever a download ends, which keeps the slots filled. A
// URL that start() turns down takes no slot, so the loop goes straight on to the next.
void CoverFileCache::pump() {
    if (_closing) return;
    while (_active < _config.maxConcurrentFetches && !_queue.isEmpty()) start(_queue.takeFirst());
}

void CoverFileCache::start(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))) {
        QMetaObject::invokeMethod(this, [this, url] { settle(url, std::nullopt, QStringLiteral("Not a web address")); },
                                  Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(parsed);
    request.setTransferTimeout(kTransferTimeoutMs);
    // Redirects are followed, except from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    const auto known = _entries.constFind(url);
    // With the stored ETag the server can answer 304 without a body, and the file on disk is kept.
    // A cover whose file was found missing has no entry any more, so it is fetched in full.
    if (known != _entries.cend() && !known->eTag.isEmpty()) request.setRawHeader("If-None-Match", known->eTag.toUtf8());
    ++_active;
    QNetworkReply* reply = _network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        // The abort ends the reply with an error, which finished() passes on to the waiters.
        if (received > kMaxCoverBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, url, reply] { finished(url, reply); });
}

void CoverFileCache::finished(const QString& url, QNetworkReply* reply) {
    // Deferred, since this runs inside the reply's own signal.
    reply->deleteLater();
    if (_closing) return;
    --_active;
    // Zero when no HTTP answer came at all, as with a failed connection; the error text then comes
    // from the network layer, not from the status.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QDateTime at = now();
    auto validTill = [&] {
        const QDateTime fromHeaders = validityFromHeaders(reply->rawHeader("Cache-Control"), reply->rawHeader("Expires"), at);
        return _config.validity ? _config.validity(url, fromHeaders) : fromHeaders;
    };
    // The entry may have been removed while the request ran. A 304 then has no file to refer to
    // and falls through to the error branch.
    if (status == 304 && _entries.contains(url)) {
        Entry& e = _entries[url];
        e.validTill = validTill();
        e.touched = at;
        scheduleSave();
        settle(url, QDir(folder()).filePath(e.fileName), {});
    } else if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        const QString error = status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString();
        settle(url, std::nullopt, error);
    } else {
        const QByteArray body = reply->readAll();
        const QString name = fileNameFor(url, extensionFor(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), url));
        // The folder may have been deleted since the last download.
        QDir().mkpath(folder());
        QSaveFile out(QDir(folder()).filePath(name));
        // The cover is written through a temporary file, so a failed write leaves the earlier file
        // and its entry as they were.
        if (!out.open(QIODevice::WriteOnly) || out.write(body) != body.size() || !out.commit()) {
            settle(url, std::nullopt, QStringLiteral("Could not store the cover: ") + out.errorString());
        } else {
            const auto old = _entries.constFind(url);
            // A changed content type changes the name, say from .jpg to .webp. The old file has to
            // go now, because the new entry no longer names it.
            if (old != _entries.cend() && old->fileName != name) QFile::remove(QDir(folder()).filePath(old->fileName));
            Entry e{url, name, validTill(), at, body.size(), QString::fromUtf8(reply->rawHeader("ETag")), ++_useCounter};
            _entries.insert(url, e);
            // The new entry has the latest use, so the trim by count reaches it last.
            cleanup();
            scheduleSave();
            // Settled only after the entry is in place, so a waiter that asks for the same URL
            // again finds it cached.
            settle(url, QDir(folder()).filePath(name), {});
        }
    }
    pump();
}

void CoverFileCache::settle(const QString& url, std::optional<QString> path, const QString& error) {
    // The list is taken out before the calls: a waiter that requests the same URL again opens a
    // new list instead of changing the one being walked.
    const QList<Waiter> waiters = _waiters.take(url);
    for (const Waiter& w : waiters) w(path, error);
}

void CoverFileCache::dropEntry(const QString& url) {
    const auto it = _entries.find(url);
    if (it == _entries.end()) return;
    QFile::remove(QDir(folder()).filePath(it->fileName));
    _entries.erase(it);
    scheduleSave();
}

void CoverFileCache::removeFile(const QString& url) { dropEntry(url); }

void CoverFileCache::emptyCache() {
    for (const Entry& e : std::as_const(_entries)) QFile::remove(QDir(folder()).filePath(e.fileName));
    _entries.clear();
    // Written at once, not after the delay, so a cache built right afterwards does not load the
    // removed entries.
    saveIndex();
}

QSet<QString> CoverFileCache::trackedFileNames() const {
    QSet<QString> names;
    for (const Entry& e : _entries) names.insert(e.fileName);
    return names;
}

// Drops entries unused for the stale period, then the least recently used ones beyond the limit.
// With 2003 entries left and a limit of 2000, the three used longest ago go, together with their
// files.
void CoverFileCache::cleanup() {
    const QDateTime staleBefore = now().addSecs(-_config.stalePeriod.count());
    // URLs are gathered first because dropEntry() erases from the container being walked.
    QList<QString> stale;
    for (const Entry& e : std::as_const(_entries))
        if (e.touched < staleBefore) stale.append(e.url);
    for (const QString& url : stale) dropEntry(url);
    if (_entries.size() <= _config.maxObjects) return;
    QList<const Entry*> byUse;
    byUse.reserve(_entries.size());
    for (const Entry& e : std::as_const(_entries)) byUse.append(&e);
    std::sort(byUse.begin(), byUse.end(), [](const Entry* a, const Entry* b) { return a->touched != b->touched ? a->touched < b->touched : a->useOrder < b->useOrder;
    });
    const qsizetype excess = _entries.size() - _config.maxObjects;
    // `byUse` points into _entries, and erasing may move what it points to, so the URLs are copied
    // out before the first drop.
    QList<QString> drop;
    for (qsizetype i = 0; i < excess; ++i) drop.append(byUse[i]->url);
    for (const QString& url : drop) dropEntry(url);
}

#include "cover_file_cache.moc"
