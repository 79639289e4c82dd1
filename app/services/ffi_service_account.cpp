/*
 * Passes each account operation to its core_api counterpart and awaits the answer. Arguments go
 * over unchanged, and the core's text comes back unparsed, so its meaning is left to the caller.
 * These methods keep no state and impose no order of calls between them; an exception from the
 * core reaches whoever awaits the task.
 */
#include "core_bridge/api/account_api.h"
#include "ffi_service.h"

// No failure rule: the account holder decides per operation what is logged and what is raised.

QCoro::Task<QString> FfiService::accountStatus() { co_return co_await core_api::accountStatusFfi(); }

QCoro::Task<QString> FfiService::accountRefreshDevices() { co_return co_await core_api::accountRefreshDevicesFfi(); }

// All three parameters are QString, so swapped arguments still compile; keep the order email,
// passphrase, device name here and in the core call.
QCoro::Task<QString> FfiService::accountSignup(QString email, QString passphrase, QString deviceName) {
    co_return co_await core_api::accountSignupFfi(email, passphrase, deviceName);
}

QCoro::Task<QString> FfiService::accountEnrollPassphrase(QString email, QString passphrase, QString deviceName) {
    co_return co_await core_api::accountEnrollPassphraseFfi(email, passphrase, deviceName);
}

QCoro::Task<QString> FfiService::accountGetDevicePairingQr(QString deviceName) {
    co_return co_await core_api::accountGetDevicePairingQrFfi(deviceName);
}

QCoro::Task<QString> FfiService::accountAuthorizeDevice(QString pairingCode) {
    co_return co_await core_api::accountAuthorizeDeviceFfi(pairingCode);
}

QCoro::Task<QString> FfiService::accountEnrollFromSealed(QString sealedAuthorization) {
    co_return co_await core_api::accountEnrollFromSealedFfi(sealedAuthorization);
}

QCoro::Task<QString> FfiService::accountChangePassphrase(QString newPassphrase) {
    co_return co_await core_api::accountChangePassphraseFfi(newPassphrase);
}

// The outcome is text, not a bool: a caller has to read the string, since a task that completes
// does not by itself mean the passphrase matched.
QCoro::Task<QString> FfiService::accountCheckPassphrase(QString passphrase) {
    co_return co_await core_api::accountCheckPassphraseFfi(passphrase);
}

QCoro::Task<QString> FfiService::accountRemoveDevice(QString deviceId) {
    co_return co_await core_api::accountRemoveDeviceFfi(deviceId);
}

QCoro::Task<QString> FfiService::accountSyncNow() { co_return co_await core_api::accountSyncNowFfi(); }

QCoro::Task<QString> FfiService::accountLogout() { co_return co_await core_api::accountLogoutFfi(); }

QCoro::Task<bool> FfiService::accountSyncCapable() { co_return co_await core_api::accountSyncCapableFfi(); }
