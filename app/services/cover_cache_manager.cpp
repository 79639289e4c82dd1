/*
 * Builds and looks after two on-disk cover caches, one for the library's own covers and one for
 * those of peers. Each is a CoverFileCache created on first use and held, with its set of evicted
 * URLs, in a function-local static. The own side lengthens the validity of covers from immutable
 * hosts and sweeps files its index does not know; the peer side turns a size in megabytes into a
 * file count and trims its folder. Walks over the folders run on a worker thread that gets copies
 * of what it needs, while the shared state is read and changed outside it.
 */
#include "cover_cache_manager.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "services/cover_file_cache.h"
#include "utils/cover_url_resolver.h"

namespace {

constexpr qint64 kYearSeconds = 31536000;
constexpr qint64 kOrphanAgeSeconds = 3600;
constexpr qint64 kMiB = 1048576;
// The assumed average size of a peer cover, 40 KiB, used to turn a size cap into a number of
// files.
constexpr qint64 kBytesPerPeerCover = 40960;

// A function-local static is built on first use, so it does not depend on the order in which
// static objects of different source files are initialised.
QString& rootSetting() {
    static QString dir;
    return dir;
}

struct OwnState {
    std::shared_ptr<CoverFileCache> cache;
    // URLs already evicted in this run; a second eviction of one of them does nothing.
    QSet<QString> evicted;
};

OwnState& own() {
    static OwnState s;
    return s;
}

struct PeerState {
    // The cap in force until configure() is called.
    int capMb = 100;
    std::shared_ptr<CoverFileCache> cache;
    QSet<QString> evicted;
};

PeerState& peer() {
    static PeerState s;
    return s;
}

QString peerFolder() { return cover_cache::root() + QLatin1Char('/') + QLatin1String(PeerBookCoverCacheManager::kKey); }

// Every file below `dir`, links not followed.
QList<QFileInfo> filesBelow(const QString& dir) {
    QList<QFileInfo> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (!info.isSymLink()) files.append(info);
    }
    return files;
}

qint64 sizeBelow(const QString& dir) {
    if (!QFileInfo(dir).isDir()) return 0;
    qint64 total = 0;
    for (const QFileInfo& f : filesBelow(dir)) total += f.size();
    return total;
}

void defaultOwnRemove(const QString& url) {
    if (own().cache) own().cache->removeFile(url);
    else BookCoverCacheManager::instance()->removeFile(url);
}

QSet<QString> defaultTracked() { return BookCoverCacheManager::instance()->trackedFileNames(); }

QString defaultOwnDirectory() { return cover_cache::root() + QLatin1Char('/') + QLatin1String(BookCoverCacheManager::kKey); }

void defaultPeerRemove(const QString& url) { PeerBookCoverCacheManager::instance()->removeFile(url); }

}  // namespace

namespace cover_cache {

QString root() {
    if (!rootSetting().isEmpty()) return rootSetting();
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

// A cache copies the root when it is built, so one that already exists stays in its old folder.
// Set the root before the first instance() call.
void setRoot(const QString& dir) { rootSetting() = dir; }

}  // namespace cover_cache

std::function<void(const QString&)> BookCoverCacheManager::removeFileImpl = defaultOwnRemove;
std::function<QSet<QString>()> BookCoverCacheManager::trackedFileNamesImpl = defaultTracked;
std::function<QString()> BookCoverCacheManager::cacheDirectoryImpl = defaultOwnDirectory;

std::shared_ptr<CoverFileCache> BookCoverCacheManager::instance() {
    if (!own().cache) {
        CoverFileCache::Config config;
        config.key = QLatin1String(kKey);
        config.parentDir = cover_cache::root();
        config.maxObjects = kMaxObjects;
        // Runs for each answer that stores or renews a cover; the default `now` argument is
        // evaluated anew on each call.
        config.validity = [](const QString& url, const QDateTime& validTill) { return effectiveValidTill(url, validTill); };
        own().cache = std::make_shared<CoverFileCache>(config);
    }
    return own().cache;
}

void BookCoverCacheManager::evictOnce(const QString& url) {
    if (own().evicted.contains(url)) return;
    // Marked before the removal runs, so a removal that throws or comes back here for the same URL
    // is not repeated.
    own().evicted.insert(url);
    if (removeFileImpl) removeFileImpl(url);
}

QCoro::Task<qint64> BookCoverCacheManager::sweepOrphanFiles() {
    const QString dir = cacheDirectoryImpl ? cacheDirectoryImpl() : defaultOwnDirectory();
    if (!QFileInfo(dir).isDir()) co_return 0;
    const QSet<QString> tracked = trackedFileNamesImpl ? trackedFileNamesImpl() : QSet<QString>();
    // An empty index may be one that could not be read: nothing can be told apart then.
    if (tracked.isEmpty()) co_return 0;
    // The hour's grace covers files written around the time the index was read: a cover stored
    // just after `tracked` was taken is missing from that set but still belongs to the cache.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-kOrphanAgeSeconds);
    QFuture<qint64> work = QtConcurrent::run([dir, tracked, cutoff]() -> qint64 {
        qint64 freed = 0;
        const QFileInfoList entries =
            QDir(dir).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& info : entries) {
            if (info.isSymLink() || !info.isFile() || tracked.contains(info.fileName())) continue;
            if (info.lastModified().toUTC() > cutoff) continue;
            const qint64 size = info.size();
            // Only files really deleted count towards the freed bytes.
            if (QFile::remove(info.filePath())) freed += size;
        }
        return freed;
    });
    const qint64 freed = co_await work;
    co_return freed;
}

// An invalid or shorter date is raised to the floor, a longer one kept: with headers allowing one
// day the result is now plus 365 days, with two years it stays two years. URLs of other hosts keep
// their date, even an invalid one.
QDateTime BookCoverCacheManager::effectiveValidTill(const QString& url, const QDateTime& validTill, const QDateTime& now) {
    if (!hasImmutableCoverUrl(url)) return validTill;
    const QDateTime floor = now.addSecs(kYearSeconds);
    return validTill.isValid() && validTill > floor ? validTill : floor;
}

bool BookCoverCacheManager::hasImmutableCoverUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    return CoverUrlResolver::immutableHostList().contains(parsed.host().toLower());
}

void BookCoverCacheManager::resetForTesting() {
    // Written now, since another holder of the shared pointer could put off the destructor.
    if (own().cache) own().cache->saveIndex();
    own() = {};
    removeFileImpl = defaultOwnRemove;
    trackedFileNamesImpl = defaultTracked;
    cacheDirectoryImpl = defaultOwnDirectory;
}

std::function<void(const QString&)> PeerBookCoverCacheManager::removeFileImpl = defaultPeerRemove;

std::shared_ptr<CoverFileCache> PeerBookCoverCacheManager::instance() {
    if (!peer().cache) peer().cache = _build(peer().capMb);
    return peer().cache;
}

int PeerBookCoverCacheManager::capMb() { return peer().capMb; }

QCoro::Task<QString> PeerBookCoverCacheManager::cacheDirectory() { co_return peerFolder(); }

QCoro::Task<> PeerBookCoverCacheManager::configure(int megabytes) {
    // The cap is stored first because enforceCapFromDisk() reads it from the shared state. A
    // failed trim is only logged, so the new cap and cache stay in place.
    peer().capMb = megabytes;
    peer().cache = _build(megabytes);
    try {
        co_await enforceCapFromDisk();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Peer cover cache trim failed: ") + QString::fromUtf8(e.what());
    }
}

QCoro::Task<> PeerBookCoverCacheManager::enforceCapFromDisk() {
    const QString dir = peerFolder();
    if (!QFileInfo(dir).isDir()) co_return;
    const qint64 cap = qint64(peer().capMb) * kMiB;
    QFuture<void> work = QtConcurrent::run([dir, cap] {
        qint64 size = sizeBelow(dir);
        // The tenth of slack avoids a trim for each small overshoot. With a cap of 100 the trim
        // starts above 115343360 bytes and then goes down to 104857600, the cap itself.
        if (double(size) <= 1.1 * double(cap)) return;
        QList<QFileInfo> files = filesBelow(dir);
        std::stable_sort(files.begin(), files.end(),
                         [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() < b.lastModified(); });
        for (const QFileInfo& f : files) {
            if (size <= cap) break;
            // Asks the disk again, as the listed QFileInfo may hold an older size. A file that
            // cannot be removed leaves the total unchanged, and the loop goes on to the next
            // oldest.
            const qint64 length = QFileInfo(f.filePath()).size();
            if (QFile::remove(f.filePath())) size -= length;
        }
    });
    co_await work;
}

QCoro::Task<qint64> PeerBookCoverCacheManager::diskSizeBytes() {
    const QString dir = peerFolder();
    QFuture<qint64> work = QtConcurrent::run([dir] { return sizeBelow(dir); });
    const qint64 size = co_await work;
    co_return size;
}

QCoro::Task<> PeerBookCoverCacheManager::clearAll() {
    // The order matters: emptying the cache first writes an index without entries, then the folder
    // goes with whatever the index did not know, and the cache built last starts from that empty
    // index.
    if (peer().cache) peer().cache->emptyCache();
    const QString dir = peerFolder();
    QFuture<void> work = QtConcurrent::run([dir] {
        if (QFileInfo(dir).isDir()) QDir(dir).removeRecursively();
    });
    co_await work;
    peer().cache = _build(peer().capMb);
    // Covers fetched from here on are new files, so their URLs may be evicted again.
    peer().evicted.clear();
}

void PeerBookCoverCacheManager::evictOnce(const QString& url) {
    if (peer().evicted.contains(url)) return;
    peer().evicted.insert(url);
    if (removeFileImpl) removeFileImpl(url);
}

int PeerBookCoverCacheManager::_fileCountCap(int megabytes) {
    // For example, 100 gives 104857600 / 40960 = 2560 files, and 1 gives 25.6, rounded to 26.
    return int(std::llround(double(megabytes) * double(kMiB) / double(kBytesPerPeerCover)));
}

std::shared_ptr<CoverFileCache> PeerBookCoverCacheManager::_build(int megabytes) {
    CoverFileCache::Config config;
    config.key = QLatin1String(kKey);
    config.parentDir = cover_cache::root();
    // The cache itself limits only the number of files; the size in bytes is held by
    // enforceCapFromDisk(). No validity hook is set, so the dates from the HTTP headers stand.
    config.maxObjects = _fileCountCap(megabytes);
    return std::make_shared<CoverFileCache>(config);
}

void PeerBookCoverCacheManager::resetForTesting() {
    if (peer().cache) peer().cache->saveIndex();
    peer() = {};
    removeFileImpl = defaultPeerRemove;
}
