#pragma once

// A disk cache of cover images by URL: files in a folder of their own, a JSON index beside it,
// a stale period, a cap on the number of objects (least recently used go first), validity from
// the HTTP caching headers and a limit on simultaneous fetches. Runs on the UI thread; the only
// blocking work is small index and file-system steps.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class CoverFileCache final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoverFileCache)

public:
    struct Config {
        QString key;         // the folder's and the index's name
        QString parentDir;   // the folder lives in it, the index "<key>.json" beside it
        std::chrono::seconds stalePeriod{604800};
        int maxObjects = 2000;
        int maxConcurrentFetches = 10;
        // The validity end of a fresh response: given the URL and what its headers say.
        std::function<QDateTime(const QString& url, const QDateTime& validTill)> validity;
        std::function<QDateTime()> now;  // the clock; current UTC time when empty
    };

    struct Entry {
        QString url;
        QString fileName;  // inside folder()
        QDateTime validTill;
        QDateTime touched;
        qint64 length = 0;
        QString eTag;
        quint64 useOrder = 0;  // later use, higher; orders uses within one clock tick
    };

    explicit CoverFileCache(Config config, QObject* parent = nullptr);
    ~CoverFileCache() override;

    const Config& config() const { return _config; }
    QString folder() const;
    QString indexPath() const;
    int objectCount() const { return int(_entries.size()); }
    std::optional<Entry> entry(const QString& url) const;

    // The cached file of `url` when its file is there (marking it used), without fetching.
    std::optional<QString> cachedFile(const QString& url);
    // Whether `url` is being fetched.
    bool isFetching(const QString& url) const { return _waiters.contains(url); }
    // The cached file, else the fetched one. A cached file past its validity is returned at once
    // and fetched anew behind it. Fails with std::runtime_error.
    QCoro::Task<QString> getFile(QString url);
    // Callback form of getFile for painters: `done` runs on the UI thread with the path or
    // nothing, unless `context` is gone by then.
    void fetch(const QString& url, QObject* context, std::function<void(std::optional<QString> path)> done);

    void removeFile(const QString& url);
    void emptyCache();
    // The file names that the index holds.
    QSet<QString> trackedFileNames() const;
    // Drops stale entries, then the least recently used beyond the cap.
    void cleanup();
    // Writes the index now (it is otherwise written shortly after a change, and on destruction).
    void saveIndex();

private:
    using Waiter = std::function<void(std::optional<QString> path, QString error)>;
    QDateTime now() const;
    void loadIndex();
    void scheduleSave();
    void request(const QString& url, Waiter waiter);
    void pump();
    void start(const QString& url);
    void finished(const QString& url, QNetworkReply* reply);
    void settle(const QString& url, std::optional<QString> path, const QString& error);
    void dropEntry(const QString& url);

    Config _config;
    QHash<QString, Entry> _entries;
    QHash<QString, QList<Waiter>> _waiters;
    QList<QString> _queue;
    int _active = 0;
    quint64 _useCounter = 0;
    bool _dirty = false;
    bool _closing = false;
    QNetworkAccessManager* _network = nullptr;
    QTimer* _saveTimer = nullptr;
};

// The validity end that a response's caching headers give: max-age, else Expires, else seven
// days; no-cache and no-store give `now`.
QDateTime validityFromHeaders(const QByteArray& cacheControl, const QByteArray& expires, const QDateTime& now);
