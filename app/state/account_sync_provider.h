#pragma once

// The one holder of the multi-device account: its status, its devices and a busy flag, and
// every account operation the screens and the background sync run. The core answers with JSON
// texts; this holder reads them strictly (a wrong-typed key is a decoding error) into the small
// records below. With no core in this process every call fails with the backend's error.

#include <optional>
#include <stdexcept>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class AccountBackend;
class QJsonObject;

struct AccountStatus {
    bool signedIn = false;
    QString email;
    QString accountId;
    QString deviceId;
    // When this device last synced with the account; none before its first sync.
    std::optional<QDateTime> lastSyncAt;

    // Throws std::runtime_error for a text key of another JSON type.
    static AccountStatus fromJson(const QJsonObject& json);
    bool operator==(const AccountStatus&) const = default;
};

struct AccountDevice {
    QString deviceId;
    QString name;
    bool isSelf = false;

    static AccountDevice fromJson(const QJsonObject& json);
    bool operator==(const AccountDevice&) const = default;
};

struct PassphraseStrength {
    int score = 0;  // 0 … 4
    int length = 0;
    bool acceptable = false;
    // Translation keys.
    std::optional<QString> warning;
    QStringList suggestions;

    // The strength of the empty passphrase.
    static PassphraseStrength empty() { return {}; }
    static PassphraseStrength fromJson(const QJsonObject& json);
    bool operator==(const PassphraseStrength&) const = default;
};

struct AccountSignupResult {
    QString recoveryPhrase;
    bool restartRequired = false;
};

// The account exists already (`accountExists`), or the passphrase is too weak.
class AccountSignupException final : public std::runtime_error {
public:
    AccountSignupException(bool accountExists, const QString& message)
        : std::runtime_error(message.toStdString()), accountExists(accountExists), message(message) {}
    bool accountExists;
    QString message;
};

class AccountSyncProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AccountSyncProvider)

public:
    // `backend` outlives the holder.
    explicit AccountSyncProvider(AccountBackend& backend, QObject* parent = nullptr);

    const AccountStatus& status() const { return _status; }
    std::optional<QDateTime> lastSyncAt() const { return _status.lastSyncAt; }
    QList<AccountDevice> devices() const { return _devices; }
    bool busy() const { return _busy; }
    bool autoSyncInFlight() const { return _autoSyncInFlight; }

    // Log and keep the previous state on failure.
    QCoro::Task<> refreshStatus();
    QCoro::Task<> refreshDevices();
    // Throws AccountSignupException for an existing account or a weak passphrase.
    QCoro::Task<AccountSignupResult> signup(QString email, QString passphrase, QString deviceName);
    // Whether the application must be restarted.
    QCoro::Task<bool> joinWithPassphrase(QString email, QString passphrase, QString deviceName);
    QCoro::Task<QString> getDevicePairingQr(QString deviceName);
    // The sealed answer to show to the new device.
    QCoro::Task<QString> authorizeDevice(QString scanned);
    QCoro::Task<bool> enrollFromSealed(QString sealed);
    // Throws AccountSignupException (not `accountExists`) for a weak passphrase.
    QCoro::Task<> changePassphrase(QString newPassphrase);
    QCoro::Task<PassphraseStrength> checkPassphrase(QString passphrase);
    QCoro::Task<> removeDevice(QString deviceId);
    // The sync reply's text.
    QCoro::Task<QString> syncNow();
    // The translation key of the message a manual sync ends with; never fails.
    QCoro::Task<QString> syncNowMessageKey();
    QCoro::Task<> logout();
    QCoro::Task<bool> accountSyncCapable();
    // One background sync: true when it ran and succeeded. Never fails, never notifies.
    QCoro::Task<bool> autoSyncTick();

    // The lanes a sync reply says did not merge; 0 for anything unreadable.
    static int failedLaneCount(const QString& replyText);

signals:
    void changed();
    // This device joined an account (sign-up, passphrase or pairing) and may sync at once.
    void enrolled();
    // A sync ran, manual or in the background: lastSyncAt() moved. A background sync notifies
    // no `changed()` listener; this is how the screens learn of it.
    void synced();
    // A sync brought the library's name as another device of the account gave it.
    void libraryNameArrived(const QString& name);
    // A sync brought the account's directory registration, which this device now uses.
    void directoryAdopted();

private:
    void setBusy(bool busy);
    // What a sync's report tells beyond its counts; never fails.
    void takeSyncReport(const QString& replyText);

    AccountBackend& _backend;
    AccountStatus _status;
    QList<AccountDevice> _devices;
    bool _busy = false;
    bool _autoSyncInFlight = false;
};
