/*
 * Runs the account operations on a backend and keeps the resulting sign-in status and device list
 * for listeners. Each backend reply is JSON text that the helpers and fromJson functions decode
 * before any state is replaced, so a malformed reply leaves the old state. The operations are
 * coroutines, and the provider may be destroyed while one waits; a QPointer taken at the start
 * guards later use of its members. Most user actions bracket their work with setBusy, whose
 * changed signal also announces new state. Both sync paths hand their reply to takeSyncReport.
 */
#include "state/account_sync_provider.h"

#include <cmath>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "backends/account_backend.h"
#include "utils/errors.h"

namespace {

// Marks a reply of the wrong shape. It is not caught by type here, so it takes the same path as a
// backend error.
class AccountReplyError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QJsonObject accountReplyObject(const QString& text) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        throw AccountReplyError("The core's account reply is not a JSON object");
    return doc.object();
}

// Absent and null both give an empty text; any other type that is not a string is an error.
QString accountText(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return {};
    if (!v.isString()) throw AccountReplyError(std::string("The account reply's \"") + key + "\" is not a text");
    return v.toString();
}

// Only a JSON true counts; 1, "true" and an absent value all read as false, without an error.
bool accountFlag(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

// A number truncated to an integer; 0 when absent or null; a decoding error otherwise.
int accountCount(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return 0;
    if (!v.isDouble()) throw AccountReplyError(std::string("The account reply's \"") + key + "\" is not a number");
    // Truncation goes towards zero, so 2.9 gives 2.
    return static_cast<int>(std::trunc(v.toDouble()));
}

// An ISO 8601 time; none when absent or not one.
std::optional<QDateTime> accountTime(const QJsonObject& json, const char* key) {
    const QJsonValue v = json.value(QLatin1String(key));
    if (!v.isString()) return std::nullopt;
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

// No list means no devices, but one bad element throws, so the callers keep their previous list
// instead of a partial one.
QList<AccountDevice> accountDevicesOf(const QJsonObject& reply) {
    const QJsonValue list = reply.value(QLatin1String("devices"));
    QList<AccountDevice> out;
    if (list.isUndefined() || list.isNull()) return out;
    if (!list.isArray()) throw AccountReplyError("The account reply's \"devices\" is not a list");
    for (const QJsonValue& e : list.toArray()) {
        if (!e.isObject()) throw AccountReplyError("A device of the account reply is not an object");
        out.append(AccountDevice::fromJson(e.toObject()));
    }
    return out;
}

// Takes an exception_ptr so that it can also be called after the catch block has ended, as
// changePassphrase does.
void logAccountFailure(const char* operation, const std::exception_ptr& error) {
    qWarning().noquote() << QStringLiteral("AccountSyncProvider.%1 error: ").arg(QLatin1String(operation)) + errorText(error);
}

// Overwrites a secret's characters once this copy is the last one holding them.
void wipeAccountSecret(QString& secret) {
    // Filling a shared string would first make a private copy and blank only that, so here the
    // reference is just dropped.
    if (!secret.isDetached()) {
        secret = QString();
        return;
    }
    secret.fill(QChar(u'\0'));
    secret = QString();
}

}  // namespace

// Also reads the replies to sign-up and enrolment, which carry the status fields beside their own.
AccountStatus AccountStatus::fromJson(const QJsonObject& json) {
    AccountStatus s;
    s.signedIn = accountFlag(json, "signed_in");
    s.email = accountText(json, "email");
    s.accountId = accountText(json, "account_id");
    s.deviceId = accountText(json, "device_id");
    s.lastSyncAt = accountTime(json, "last_sync_at");
    return s;
}

AccountDevice AccountDevice::fromJson(const QJsonObject& json) {
    AccountDevice d;
    d.deviceId = accountText(json, "device_id");
    d.name = accountText(json, "name");
    d.isSelf = accountFlag(json, "is_self");
    return d;
}

PassphraseStrength PassphraseStrength::fromJson(const QJsonObject& json) {
    PassphraseStrength s;
    s.score = accountCount(json, "score");
    s.length = accountCount(json, "length");
    s.acceptable = accountFlag(json, "acceptable");
    const QString warning = accountText(json, "warning");
    // An empty warning stays unset, so listeners need to test only for presence.
    if (!warning.isEmpty()) s.warning = warning;
    const QJsonValue suggestions = json.value(QLatin1String("suggestions"));
    // Items that are not strings are converted, so a bare 5 becomes "5". A value that is neither a
    // list nor null is an error.
    if (suggestions.isArray()) {
        for (const QJsonValue& v : suggestions.toArray())
            s.suggestions.append(v.isString() ? v.toString() : v.toVariant().toString());
    } else if (!suggestions.isUndefined() && !suggestions.isNull()) {
        throw AccountReplyError("The strength reply's \"suggestions\" is not a list");
    }
    return s;
}

AccountSyncProvider::AccountSyncProvider(AccountBackend& backend, QObject* parent) : QObject(parent), _backend(backend) {}

// The signal goes out on every call, even when the flag is unchanged. Callers write _status and
// _devices before the closing setBusy(false), which is how listeners learn of them.
void AccountSyncProvider::setBusy(bool busy) {
    _busy = busy;
    emit changed();
}

// Shared by syncNow and autoSyncTick. A reply that is no JSON object is dropped without an error,
// and then none of the signals is sent.
void AccountSyncProvider::takeSyncReport(const QString& replyText) {
    const QJsonDocument doc = QJsonDocument::fromJson(replyText.toUtf8());
    if (!doc.isObject()) return;
    const QJsonObject report = doc.object();
    // A report without a valid time keeps the last known one.
    if (const std::optional<QDateTime> at = accountTime(report, "synced_at")) _status.lastSyncAt = at;
    const QJsonValue name = report.value(QLatin1String("library_name"));
    if (name.isString() && !name.toString().isEmpty()) emit libraryNameArrived(name.toString());
    if (accountFlag(report, "directory_adopted")) emit directoryAdopted();
    // Sent last, after the name and directory signals of the same report.
    emit synced();
}

// Failures are logged and not passed on; the status and devices known before stay in place.
QCoro::Task<> AccountSyncProvider::refreshStatus() {
    QPointer<AccountSyncProvider> self(this);
    setBusy(true);
    try {
        const QString reply = co_await _backend.accountStatus();
        // The provider is gone, so there is no busy flag left to clear.
        if (!self) co_return;
        _status = AccountStatus::fromJson(accountReplyObject(reply));
        // The device list belongs to a signed-in account and must not outlive it.
        if (!_status.signedIn) _devices.clear();
    } catch (...) {
        logAccountFailure("refreshStatus", std::current_exception());
    }
    if (self) setBusy(false);
}

// Does not throw on a backend or decoding error, so authorizeDevice and syncNow still succeed when
// only this refresh fails. The old list then remains.
QCoro::Task<> AccountSyncProvider::refreshDevices() {
    QPointer<AccountSyncProvider> self(this);
    setBusy(true);
    try {
        const QString reply = co_await _backend.accountRefreshDevices();
        if (!self) co_return;
        _devices = accountDevicesOf(accountReplyObject(reply));
    } catch (...) {
        logAccountFailure("refreshDevices", std::current_exception());
    }
    if (self) setBusy(false);
}

QCoro::Task<AccountSignupResult> AccountSyncProvider::signup(QString email, QString passphrase, QString deviceName) {
    QPointer<AccountSyncProvider> self(this);
    setBusy(true);
    // The error is kept, not rethrown at once, so that the passphrase is wiped and the busy flag
    // cleared on both paths.
    std::exception_ptr failure;
    AccountSignupResult result;
    try {
        QCoro::Task<QString> call = _backend.accountSignup(email, passphrase, deviceName);
        const QString reply = co_await std::move(call);
        // Decoded even when the provider is gone, because the caller still needs the recovery
        // phrase in the result.
        const QJsonObject json = accountReplyObject(reply);
        const AccountStatus status = AccountStatus::fromJson(json);
        result.recoveryPhrase = accountText(json, "recovery_phrase");
        result.restartRequired = accountFlag(json, "restart_required");
        if (self) _status = status;
    } catch (...) {
        failure = std::current_exception();
    }
    wipeAccountSecret(passphrase);
    if (self) setBusy(false);
    if (failure) {
        const QString text = errorText(failure);
        // The backend's error codes are looked for in the message text. The flag is true for an
        // account that exists and false for a weak passphrase; other errors go on unchanged.
        if (text.contains(QLatin1String("E_ACCOUNT_EXISTS"))) throw AccountSignupException(true, text);
        if (text.contains(QLatin1String("E_WEAK_PASSPHRASE"))) throw AccountSignupException(false, text);
        std::rethrow_exception(failure);
    }
    // Listeners hear of the enrolment at once only if no restart is needed; otherwise the caller
    // learns it from restartRequired.
    if (self && !result.restartRequired) emit enrolled();
    co_return result;
}

// Returns whether a restart is needed, and emits enrolled only when it is not. Unlike signup, it
// rethrows each failure as it came.
QCoro::Task<bool> AccountSyncProvider::joinWithPassphrase(QString email, QString passphrase, QString deviceName) {
    QPointer<AccountSyncProvider> self(this);
    setBusy(true);
    std::exception_ptr failure;
    bool restart = false;
    try {
        QCoro::Task<QString> call = _backend.accountEnrollPassphrase(email, passphrase, deviceName);
        const QString reply = co_await std::move(call);
        const QJsonObject json = accountReplyObject(reply);
        const AccountStatus status = AccountStatus::fromJson(json);
        restart = accountFlag(json, "restart_required");
        if (self) _status = status;
    } catch (...) {
        failure = std::current_exception();
    }
    wipeAccountSecret(passphrase);
    if (self) setBusy(false);
    if (failure) std::rethrow_exception(failure);
    if (self && !restart) emit enrolled();
    co_return restart;
}

// A plain pass-through: it leaves the busy flag alone and lets backend errors reach the caller.
QCoro::Task<QString> AccountSyncProvider::getDevicePairingQr(QString deviceName) {
    co_return co_await _backend.accountGetDevicePairingQr(deviceName);
}

QCoro::Task<QString> AccountSyncProvider::authorizeDevice(QString scanned) {
    QPointer<AccountSyncProvider> self(this);
    const QString sealed = co_await _backend.accountAuthorizeDevice(scanned);
    // The device list is read again after the authorization. An error in that refresh is only
    // logged, so the sealed text is still returned.
    if (self) co_await refreshDevices();
    co_return QString(sealed);
}

// Follows the same order as joinWithPassphrase: the status is stored, busy is cleared, then the
// failure is rethrown or enrolled is emitted.
QCoro::Task<bool> AccountSyncProvider::enrollFromSealed(QString sealed) {
    QPointer<AccountSyncProvider> self(this);
    setBusy(true);
    std::exception_ptr failure;
    bool restart = false;
    try {
        const QString reply = co_await _backend.accountEnrollFromSealed(sealed);
        const QJsonObject json = accountReplyObject(reply);
        const AccountStatus status = AccountStatus::fromJson(json);
        restart = accountFlag(json, "restart_required");
        if (self) _status = status;
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) setBusy(false);
    if (failure) std::rethrow_exception(failure);
    if (self && !restart) emit enrolled();
    co_return restart;
}

// The reply is not read, and the status stays as it was.
QCoro::Task<> AccountSyncProvider::changePassphrase(QString newPassphrase) {
    QPointer<AccountSyncProvider> self(this);
    setBusy(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> call = _backend.accountChangePassphrase(newPassphrase);
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    wipeAccountSecret(newPassphrase);
    if (self) setBusy(false);
    if (failure) {
        const QString text = errorText(failure);
        // A weak passphrase is an expected answer and is thrown without logging; other failures
        // are logged and rethrown.
        if (text.contains(QLatin1String("E_WEAK_PASSPHRASE"))) throw AccountSignupException(false, text);
        logAccountFailure("changePassphrase", failure);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<PassphraseStrength> AccountSyncProvider::checkPassphrase(QString passphrase) {
    // An empty input is answered without a call to the backend.
    if (passphrase.isEmpty()) co_return PassphraseStrength::empty();
    std::exception_ptr failure;
    PassphraseStrength strength;
    // This check sets no busy flag and writes no member, so listeners are not notified and no
    // QPointer is needed.
    try {
        QCoro::Task<QString> call = _backend.accountCheckPassphrase(passphrase);
        const QString reply = co_await std::move(call);
        strength = PassphraseStrength::fromJson(accountReplyObject(reply));
    } catch (...) {
        failure = std::current_exception();
    }
    wipeAccountSecret(passphrase);
    if (failure) std::rethrow_exception(failure);
    co_return strength;
}

QCoro::Task<> AccountSyncProvider::removeDevice(QString deviceId) {
    QPointer<AccountSyncProvider> self(this);
    setBusy(true);
    std::exception_ptr failure;
    try {
        const QString reply = co_await _backend.accountRemoveDevice(deviceId);
        // The reply carries the new device list, so no separate refresh follows. A reply that
        // cannot be decoded counts as a failure.
        const QList<AccountDevice> devices = accountDevicesOf(accountReplyObject(reply));
        if (self) _devices = devices;
    } catch (...) {
        failure = std::current_exception();
        logAccountFailure("removeDevice", failure);
    }
    if (self) setBusy(false);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<QString> AccountSyncProvider::syncNow() {
    QPointer<AccountSyncProvider> self(this);
    setBusy(true);
    std::exception_ptr failure;
    QString reply;
    try {
        reply = co_await _backend.accountSyncNow();
    } catch (...) {
        failure = std::current_exception();
        logAccountFailure("syncNow", failure);
    }
    if (!failure && self) takeSyncReport(reply);
    // Tested again because takeSyncReport emits signals, and a slot might have destroyed the
    // provider.
    if (!failure && self) co_await refreshDevices();
    if (self) setBusy(false);
    if (failure) std::rethrow_exception(failure);
    co_return QString(reply);
}

// Turns the outcome of syncNow into the key of a message. Errors from the sync or from decoding
// become keys too and are not thrown.
QCoro::Task<QString> AccountSyncProvider::syncNowMessageKey() {
    try {
        const QString reply = co_await syncNow();
        const QJsonObject json = accountReplyObject(reply);
        // Checked before the counts, so a required restart is not reported as a finished or an
        // up-to-date sync.
        if (json.value(QLatin1String("reason")).toString() == QLatin1String("restart_required"))
            co_return QStringLiteral("account_sync_restart_required_body");
        const int applied = accountCount(json, "applied");
        const int pushed = accountCount(json, "pushed");
        // Failed lanes take precedence: applied 3 with failed 1 gives the partial message. With
        // applied, pushed and failed all 0, the result is up to date.
        if (failedLaneCount(reply) > 0) co_return QStringLiteral("account_sync_synced_partial");
        co_return applied != 0 || pushed != 0 ? QStringLiteral("account_sync_synced_done")
                                              : QStringLiteral("account_sync_synced_uptodate");
    } catch (...) {
        const QString text = errorText(std::current_exception());
        // Both pieces must be present, so a 404 for another reason falls through to the general
        // failure key.
        if (text.contains(QLatin1String("404")) && text.contains(QLatin1String("Account not found")))
            co_return QStringLiteral("account_sync_account_gone");
    }
    co_return QStringLiteral("account_sync_sync_failed");
}

// The status and devices are cleared only after the backend succeeds. A failure is logged, and the
// provider still shows the account as signed in.
QCoro::Task<> AccountSyncProvider::logout() {
    QPointer<AccountSyncProvider> self(this);
    setBusy(true);
    try {
        co_await _backend.accountLogout();
        if (self) {
            _status = AccountStatus{};
            _devices.clear();
        }
    } catch (...) {
        logAccountFailure("logout", std::current_exception());
    }
    if (self) setBusy(false);
}

QCoro::Task<bool> AccountSyncProvider::accountSyncCapable() { co_return co_await _backend.accountSyncCapable(); }

QCoro::Task<bool> AccountSyncProvider::autoSyncTick() {
    // The flag is tested and set before the first co_await, so a tick that arrives while another
    // waits returns false without starting a second sync.
    if (_autoSyncInFlight || !_status.signedIn) co_return false;
    QPointer<AccountSyncProvider> self(this);
    _autoSyncInFlight = true;
    bool ok = false;
    try {
        const QString reply = co_await _backend.accountSyncNow();
        // Unlike syncNow, a tick does not touch the busy flag or refresh the devices; listeners
        // hear of it through the report's signals.
        if (self) takeSyncReport(reply);
        const int failed = failedLaneCount(reply);
        if (failed > 0)
            qInfo().noquote() << QStringLiteral("AccountSyncProvider.autoSyncTick: ") + QString::number(failed) +
                                     QStringLiteral(" lane(s) not merged on this device; they are retried on the next cycles, and "
                                                    "stay behind until they merge or their sender pushes them again");
        // Lanes that failed are only logged; the tick still counts as done, since the backend
        // answered.
        ok = true;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("AccountSyncProvider.autoSyncTick (silent) error: ") +
                                    errorText(std::current_exception());
    }
    // Reached after success and failure alike; a flag left set would make every later tick return
    // false.
    if (self) _autoSyncInFlight = false;
    co_return ok;
}

// Does not throw: a reply that is no object, or has no numeric "failed", counts as 0.
int AccountSyncProvider::failedLaneCount(const QString& replyText) {
    const QJsonDocument doc = QJsonDocument::fromJson(replyText.toUtf8());
    if (!doc.isObject()) return 0;
    const QJsonValue failed = doc.object().value(QLatin1String("failed"));
    return failed.isDouble() ? static_cast<int>(std::trunc(failed.toDouble())) : 0;
}
