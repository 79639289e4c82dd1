#pragma once

// The favourite books of the whole application: the ids of the core's built-in favourites
// collection, loaded once, shared by every caller while a load runs, and reloaded after every
// book change.

#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

class BookRefreshNotifier;
class Collection;
class CollectionRepository;
class PreferencesStore;

class FavoritesProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FavoritesProvider)

public:
    static constexpr const char* kAdoptionDeclinedKey = "favorites_adoption_declined";

    // `prefs` null: the application's store.
    FavoritesProvider(CollectionRepository& collections, BookRefreshNotifier& bookRefresh,
                      PreferencesStore* prefs = nullptr, QObject* parent = nullptr);
    ~FavoritesProvider() override;

    const QSet<QString>& favoriteIds() const { return _favoriteIds; }
    bool isFavorite(const QString& bookId) const { return _favoriteIds.contains(bookId); }
    bool isStale() const { return _stale; }
    bool isLoading() const { return _loading; }
    // Core calls made for the set so far (tests).
    int loadsStarted() const { return _loadsStarted; }

    // The running load, started now when the set is stale and none runs; done at once otherwise.
    // A failed load reaches its awaiters and leaves the set stale and unchanged.
    QCoro::Task<> ensureLoaded();
    // What the core answers wins: the id is added when the book is now a favourite, else removed.
    QCoro::Task<bool> toggle(QString bookId);
    // Nothing once the user declined; else the core's proposal.
    QCoro::Task<std::optional<Collection>> adoptionCandidate();
    QCoro::Task<> adopt(Collection collection);
    QCoro::Task<> declineAdoption();
    // Stops following book changes.
    void dispose();

signals:
    void changed();
    // A load finished, well or not.
    void loadSettled();

private:
    // Its waiters resume directly when it settles: a call queued to this object would be
    // dropped with it, or delivered twice into a frame that has ended.
    struct Pending {
        bool done = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        void settle();
    };
    struct PendingAwaiter {
        std::shared_ptr<Pending> pending;
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> waiter) { pending->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    std::shared_ptr<Pending> _startLoad();
    QCoro::Task<> _load(std::shared_ptr<Pending> pending);
    PreferencesStore& _prefs() const;

    CollectionRepository& _collections;
    PreferencesStore* _prefsStore;
    QMetaObject::Connection _refreshConnection;
    QSet<QString> _favoriteIds;
    bool _stale = true;
    bool _loading = false;
    std::shared_ptr<Pending> _pending;
    int _loadsStarted = 0;
};
