#pragma once

// The two cover caches: this library's own covers with the public cover services
// (BookCoverCacheManager), and other libraries' covers (PeerBookCoverCacheManager), each a
// CoverFileCache in a folder of its own under the cache root.

#include <functional>
#include <memory>

#include <QDateTime>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

class CoverFileCache;

namespace cover_cache {
// Where both caches keep their folders: the application's cache folder unless set.
QString root();
void setRoot(const QString& dir);
}  // namespace cover_cache

class BookCoverCacheManager final {
public:
    BookCoverCacheManager() = delete;

    static constexpr const char* kKey = "bookCoversCache";
    static constexpr int kMaxObjects = 2000;

    static std::shared_ptr<CoverFileCache> instance();
    // Removes the URL's entry and file at most once per run; returns at once.
    static void evictOnce(const QString& url);
    // Deletes files older than an hour that the index does not know; the bytes freed.
    static QCoro::Task<qint64> sweepOrphanFiles();
    // For the four immutable cover hosts, at least a year from now.
    static QDateTime effectiveValidTill(const QString& url, const QDateTime& validTill,
                                        const QDateTime& now = QDateTime::currentDateTimeUtc());
    static bool hasImmutableCoverUrl(const QString& url);

    // The replaceable file-system steps.
    static std::function<void(const QString& url)> removeFileImpl;
    static std::function<QSet<QString>()> trackedFileNamesImpl;
    static std::function<QString()> cacheDirectoryImpl;

    // Drops the instance and the evicted set, and restores the default steps.
    static void resetForTesting();
};

class PeerBookCoverCacheManager final {
public:
    PeerBookCoverCacheManager() = delete;

    static constexpr const char* kKey = "peerBookCoversCache";

    static std::shared_ptr<CoverFileCache> instance();
    static int capMb();
    static QCoro::Task<QString> cacheDirectory();
    // Sets the cap, replaces the cache with one of that size and trims the folder.
    static QCoro::Task<> configure(int megabytes);
    // Trims the folder, oldest files first, when it holds more than 1.1 x the cap.
    static QCoro::Task<> enforceCapFromDisk();
    static QCoro::Task<qint64> diskSizeBytes();
    static QCoro::Task<> clearAll();
    static void evictOnce(const QString& url);
    static int _fileCountCap(int megabytes);
    static std::shared_ptr<CoverFileCache> _build(int megabytes);

    static std::function<void(const QString& url)> removeFileImpl;

    static void resetForTesting();
};
