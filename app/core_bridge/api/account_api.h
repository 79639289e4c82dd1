#pragma once

// Core operations: the multi-device account and its sync. Every answer but the capability is a
// text (JSON, or an opaque pairing code). The passphrase, the pairing code and the sealed
// authorisation are the user's secrets: never logged.

#include <QString>
#include <qcoro/qcorotask.h>

namespace core_api {

QCoro::Task<QString> accountAuthorizeDeviceFfi(const QString& pairingCode);
QCoro::Task<QString> accountChangePassphraseFfi(const QString& newPassphrase);
QCoro::Task<QString> accountCheckPassphraseFfi(const QString& passphrase);
QCoro::Task<QString> accountEnrollFromSealedFfi(const QString& sealedAuthorization);
QCoro::Task<QString> accountEnrollPassphraseFfi(const QString& email, const QString& passphrase,
                                                const QString& deviceName);
QCoro::Task<QString> accountGetDevicePairingQrFfi(const QString& deviceName);
QCoro::Task<QString> accountLogoutFfi();
QCoro::Task<QString> accountRefreshDevicesFfi();
QCoro::Task<QString> accountRemoveDeviceFfi(const QString& deviceId);
QCoro::Task<QString> accountSignupFfi(const QString& email, const QString& passphrase, const QString& deviceName);
QCoro::Task<QString> accountStatusFfi();
// No error decoder: it fails only as every call can (bridge not ready, a panic).
QCoro::Task<bool> accountSyncCapableFfi();
QCoro::Task<QString> accountSyncNowFfi();

}  // namespace core_api
