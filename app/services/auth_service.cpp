/*
 * Keeps single values under fixed keys in one process-wide store, created on first use unless a
 * caller sets another. The short methods go straight through store() to a read, write or delete,
 * and an exception from the store reaches their caller. The library UUID takes a longer path:
 * getOrCreateLibraryUuid answers from a cache, else joins a read already in flight, else starts
 * one and hands its outcome to those who waited. Cache and pending read live in State, which all
 * AuthService objects share. The methods that set or clear the UUID in both places also update
 * that cache, and log failures instead of raising them.
 */
#include "auth_service.h"

#include <coroutine>
#include <exception>
#include <utility>
#include <vector>

#include <QDebug>
#include <QTimer>
#include <QUuid>

#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "utils/errors.h"

namespace {

const QString kAuthToken = QStringLiteral("auth_token");
const QString kUsername = QStringLiteral("username");
const QString kUserId = QStringLiteral("user_id");
const QString kStoredLibraryId = QStringLiteral("library_id");
const QString kLibraryUuid = QStringLiteral("library_uuid");
const QString kHubWriteToken = QStringLiteral("hub_write_token");
const QString kHubRecoveryCode = QStringLiteral("hub_recovery_code");
const QString kAutoBackupPassphrase = QStringLiteral("auto_backup_passphrase");
const QString kLocalPasswordHash = QStringLiteral("local_password_hash");
const QString kFallbackLibraryUuidPref = QStringLiteral("auth_fallback_library_uuid");

// The one library-UUID read in flight; every caller that arrives meanwhile waits on it.
struct PendingRead {
    bool settled = false;
    QString value;
    std::exception_ptr error;
    // Suspended callers, each resumed once: settle() empties the list before it schedules them.
    std::vector<std::coroutine_handle<>> waiters;

    // Set value or error before calling this: a waiter reads them as soon as it resumes, and a
    // caller that finds settled true does not suspend at all.
    void settle() {
        settled = true;
        // Resumed from the event loop, not from inside the settling caller's frame.
        for (auto handle : std::exchange(waiters, {})) QTimer::singleShot(0, [handle] { handle.resume(); });
    }
};

struct PendingAwaiter {
    std::shared_ptr<PendingRead> pending;
    bool await_ready() const noexcept { return pending->settled; }
    void await_suspend(std::coroutine_handle<> handle) { pending->waiters.push_back(handle); }
    QString await_resume() const {
        // Waiters see the same exception as the caller that did the read, so a failed read never
        // looks like an empty UUID.
        if (pending->error) std::rethrow_exception(pending->error);
        return pending->value;
    }
};

struct State {
    std::shared_ptr<SecureStorageInterface> storage;
    std::optional<QString> cachedLibraryUuid;
    // Set only while a read is in flight; the coroutine doing the read holds its own reference, so
    // resetting this does not strand its waiters.
    std::shared_ptr<PendingRead> pendingLibraryUuid;
};

State& state() {
    static State s;
    return s;
}

// Held by each call for its whole run, so swapping the store cannot pull it from under a call.
std::shared_ptr<SecureStorageInterface> store() {
    // Called for its side effect: it creates the store when none is set, so the pointer copied on
    // the next line is not null.
    AuthService::storage();
    return state().storage;
}

}  // namespace

SecureStorageInterface& AuthService::storage() {
    auto& s = state();
    if (!s.storage) s.storage = std::make_shared<RealSecureStorage>();
    return *s.storage;
}

// Cache and pending read belong to the old store and go with it. A read still running is not
// cancelled; it finds itself no longer registered and leaves the new state alone.
void AuthService::setStorage(std::shared_ptr<SecureStorageInterface> storage) {
    auto& s = state();
    s.storage = std::move(storage);
    s.cachedLibraryUuid.reset();
    s.pendingLibraryUuid.reset();
}

// The pointer returned by store() is a temporary that lives to the end of the full expression, and
// so across the suspension. The other one-line methods rely on the same rule.
QCoro::Task<std::optional<QString>> AuthService::getToken() { co_return co_await store()->read(kAuthToken); }

QCoro::Task<> AuthService::saveToken(QString token) { co_await store()->write(kAuthToken, token); }

QCoro::Task<> AuthService::saveUsername(QString name) { co_await store()->write(kUsername, name); }

QCoro::Task<std::optional<QString>> AuthService::getUsername() { co_return co_await store()->read(kUsername); }

QCoro::Task<bool> AuthService::isLoggedIn() { co_return (co_await getToken()).has_value(); }

QCoro::Task<> AuthService::logout() {
    // The library UUID, the hub values and the backup passphrase stay, so they outlast a change of
    // user.
    for (const QString& key : {kAuthToken, kUsername, kUserId, kStoredLibraryId}) co_await store()->deleteKey(key);
}

QCoro::Task<> AuthService::clearAll() {
    for (const QString& key :
         {kAuthToken, kUsername, kUserId, kStoredLibraryId, kLibraryUuid, kHubWriteToken, kLocalPasswordHash}) {
        co_await store()->deleteKey(key);
    }
}

QCoro::Task<> AuthService::purgeLegacyLocalPassword() { co_await store()->deleteKey(kLocalPasswordHash); }

// Stored as decimal text, since the store holds strings.
QCoro::Task<> AuthService::saveUserId(int id) { co_await store()->write(kUserId, QString::number(id)); }

QCoro::Task<std::optional<int>> AuthService::getLibraryId() {
    const auto text = co_await store()->read(kStoredLibraryId);
    if (!text) co_return std::nullopt;
    bool ok = false;
    // The whole text must be a number that fits an int: "42" gives 42, while "", "0x2A" and "42a"
    // leave ok false and count as absent.
    const int id = text->toInt(&ok, 10);
    if (!ok) co_return std::nullopt;
    co_return id;
}

QCoro::Task<> AuthService::saveLibraryId(int id) { co_await store()->write(kStoredLibraryId, QString::number(id)); }

QCoro::Task<> AuthService::clearLibraryId() { co_await store()->deleteKey(kStoredLibraryId); }

QCoro::Task<> AuthService::saveHubWriteToken(QString token) { co_await store()->write(kHubWriteToken, token); }

QCoro::Task<std::optional<QString>> AuthService::getHubWriteToken() {
    co_return co_await store()->read(kHubWriteToken);
}

QCoro::Task<> AuthService::deleteHubWriteToken() { co_await store()->deleteKey(kHubWriteToken); }

QCoro::Task<> AuthService::saveHubRecoveryCode(QString code) { co_await store()->write(kHubRecoveryCode, code); }

QCoro::Task<std::optional<QString>> AuthService::getHubRecoveryCode() {
    co_return co_await store()->read(kHubRecoveryCode);
}

QCoro::Task<> AuthService::saveAutoBackupPassphrase(QString passphrase) {
    co_await store()->write(kAutoBackupPassphrase, passphrase);
}

QCoro::Task<std::optional<QString>> AuthService::getAutoBackupPassphrase() {
    co_return co_await store()->read(kAutoBackupPassphrase);
}

QCoro::Task<QString> AuthService::getOrCreateLibraryUuid() {
    auto& s = state();
    // Copies: QCoro's co_return moves from a non-const lvalue, which would empty the cache.
    if (s.cachedLibraryUuid) co_return QString(*s.cachedLibraryUuid);
    // This check and the registration further down run without a suspension between them, so two
    // first callers cannot both start a read.
    if (s.pendingLibraryUuid) {
        // A named awaiter: GCC 12 destroys an aggregate temporary in an awaited expression twice.
        PendingAwaiter awaiter{s.pendingLibraryUuid};
        co_return co_await awaiter;
    }

    auto pending = std::make_shared<PendingRead>();
    // Registered before the first co_await; otherwise a caller arriving during the read would
    // start its own and might store a second UUID.
    s.pendingLibraryUuid = pending;
    // The exception is kept rather than left to escape, because the pending read must be
    // unregistered and its waiters woken on failure too.
    std::exception_ptr failure;
    QString value;
    try {
        auto stored = co_await store()->read(kLibraryUuid);
        if (stored) {
            value = *stored;
        } else {
            // The new UUID is written before anyone receives it. If the write throws, the whole
            // call fails and no caller goes on with an identifier that was not stored.
            value = QUuid::createUuid().toString(QUuid::WithoutBraces);
            co_await store()->write(kLibraryUuid, value);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The store may have been swapped meanwhile (tests); only the read still registered settles
    // the shared state.
    const bool current = state().pendingLibraryUuid == pending;
    // Unregistered before settling, so after a failure the next call starts a fresh read instead
    // of joining the failed one.
    if (current) state().pendingLibraryUuid.reset();
    if (failure) {
        pending->error = failure;
        pending->settle();
        std::rethrow_exception(failure);
    }
    // After a store swap the value still goes to this caller and its waiters, but not into the
    // cache, which now serves another store.
    if (current) state().cachedLibraryUuid = value;
    // Copied before the co_return below, which may move from the local value.
    pending->value = value;
    pending->settle();
    co_return value;
}

// Neither joins a pending read nor fills the cache, so a look-up leaves the shared state as it
// was.
QCoro::Task<std::optional<QString>> AuthService::peekLibraryUuid() {
    if (state().cachedLibraryUuid) co_return std::optional<QString>(state().cachedLibraryUuid);
    std::optional<QString> stored;
    try {
        stored = co_await store()->read(kLibraryUuid);
    } catch (...) {
        qWarning().noquote() << "peekLibraryUuid: read failed: " + errorText(std::current_exception());
        co_return std::nullopt;
    }
    // An empty stored text counts as no UUID.
    if (!stored || stored->isEmpty()) co_return std::nullopt;
    co_return stored;
}

QCoro::Task<> AuthService::setLibraryUuidDualWrite(QString uuid) {
    try {
        co_await store()->write(kLibraryUuid, uuid);
    } catch (...) {
        qWarning().noquote() << "setLibraryUuidDualWrite: secure store write failed: " +
                                    errorText(std::current_exception());
    }
    // A separate try block, so a failed secure store write does not keep the preference copy from
    // being written.
    try {
        PreferencesStore::instance().setString(kFallbackLibraryUuidPref, uuid);
    } catch (...) {
        qWarning().noquote() << "setLibraryUuidDualWrite: prefs write failed: " + errorText(std::current_exception());
    }
    // Set last, after both attempts, so until then other callers can still get the former cached
    // value.
    state().cachedLibraryUuid = uuid;
}

QCoro::Task<> AuthService::clearLibraryUuidBothStores() {
    try {
        co_await store()->deleteKey(kLibraryUuid);
    } catch (...) {
        qWarning().noquote() << "clearLibraryUuidBothStores: secure store delete failed: " +
                                    errorText(std::current_exception());
    }
    try {
        PreferencesStore::instance().remove(kFallbackLibraryUuidPref);
    } catch (...) {
        qWarning().noquote() << "clearLibraryUuidBothStores: prefs delete failed: " +
                                    errorText(std::current_exception());
    }
    // The next getOrCreateLibraryUuid goes back to the store. If the delete above failed, it finds
    // the old UUID there again rather than creating one.
    state().cachedLibraryUuid.reset();
}
