#pragma once

// The household's readers (who in the household read what) and the import of their readings,
// typed; see CatalogueBackend for the pattern. The readers are the core's own plain records.
// Also the multi-device account and its sync: the core answers those with JSON texts of its own,
// handed on as they came (the account holder reads them).

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_household.h"

class AccountBackend {
public:
    virtual ~AccountBackend() = default;

    // Every call fails with the core's error, or BackendError (Unsupported) where the mode keeps
    // no household.
    virtual QCoro::Task<std::vector<corewire::CoreReader>> listHouseholdReaders() = 0;
    // Nothing when no reader is current.
    virtual QCoro::Task<std::optional<corewire::CoreReader>> getCurrentHouseholdReader() = 0;
    virtual QCoro::Task<> setCurrentHouseholdReader(QString id) = 0;
    virtual QCoro::Task<> clearCurrentHouseholdReader() = 0;
    virtual QCoro::Task<corewire::CoreReader> createHouseholdReader(QString name) = 0;
    virtual QCoro::Task<> renameHouseholdReader(QString id, QString name) = 0;
    virtual QCoro::Task<> deleteHouseholdReader(QString id) = 0;
    // `catalogueJson`: a reading list exported by another library, as the core reads it.
    virtual QCoro::Task<corewire::CoreReadingImportReport> importHouseholdReadings(QString catalogueJson) = 0;

    // The account: the core's answer text, or its error unchanged; BackendError (Unsupported)
    // where the mode has no account. Passphrases and pairing codes are never logged.
    virtual QCoro::Task<QString> accountStatus() = 0;
    virtual QCoro::Task<QString> accountRefreshDevices() = 0;
    virtual QCoro::Task<QString> accountSignup(QString email, QString passphrase, QString deviceName) = 0;
    virtual QCoro::Task<QString> accountEnrollPassphrase(QString email, QString passphrase, QString deviceName) = 0;
    virtual QCoro::Task<QString> accountGetDevicePairingQr(QString deviceName) = 0;
    virtual QCoro::Task<QString> accountAuthorizeDevice(QString pairingCode) = 0;
    virtual QCoro::Task<QString> accountEnrollFromSealed(QString sealedAuthorization) = 0;
    virtual QCoro::Task<QString> accountChangePassphrase(QString newPassphrase) = 0;
    virtual QCoro::Task<QString> accountCheckPassphrase(QString passphrase) = 0;
    virtual QCoro::Task<QString> accountRemoveDevice(QString deviceId) = 0;
    virtual QCoro::Task<QString> accountSyncNow() = 0;
    virtual QCoro::Task<QString> accountLogout() = 0;
    virtual QCoro::Task<bool> accountSyncCapable() = 0;
    // The books of this library, which joining an account merges with the account's.
    virtual QCoro::Task<int64_t> countLocalBooks() = 0;
};
