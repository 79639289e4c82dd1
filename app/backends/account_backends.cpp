/*
 * Implements the household and account-sync calls of AccountBackend for both modes. With the core
 * in this process, each call is handed to the core facade, awaited, and its result given back as
 * it came. Behind a core server the same calls throw a BackendError of kind Unsupported whose text
 * names the call. Only accountSyncCapable() answers there, with false, so a caller can ask it
 * first and avoid the failure of the other account calls. Nothing is cached, checked or logged on
 * the way, and no call here depends on an earlier one.
 */
#include "backends/http_account_backend.h"
#include "backends/native_account_backend.h"

#include "backends/backend_error.h"
#include "core_bridge/api/account_api.h"
#include "services/ffi_service.h"

// An exception of the core leaves through the co_await untouched, so callers see the core's own
// error and not a BackendError made here. This holds for the forwarding methods below too.
QCoro::Task<std::vector<corewire::CoreReader>> NativeAccountBackend::listHouseholdReaders() {
    co_return co_await _core.listHouseholdReaders();
}

// An empty optional is an answer and not a failure, and is passed on as such. The HTTP counterpart
// throws instead, so callers must handle both.
QCoro::Task<std::optional<corewire::CoreReader>> NativeAccountBackend::getCurrentHouseholdReader() {
    co_return co_await _core.getCurrentHouseholdReader();
}

// The id is taken by value and so lives in the coroutine's frame: it stays valid while the core
// works, even when the caller's string is gone. Turning such parameters into references would lose
// that.
QCoro::Task<> NativeAccountBackend::setCurrentHouseholdReader(QString id) { co_await _core.setCurrentHouseholdReader(id); }

QCoro::Task<> NativeAccountBackend::clearCurrentHouseholdReader() { co_await _core.clearCurrentHouseholdReader(); }

// The caller gets the record the core returns, not one put together here from the name.
QCoro::Task<corewire::CoreReader> NativeAccountBackend::createHouseholdReader(QString name) {
    co_return co_await _core.createHouseholdReader(name);
}

QCoro::Task<> NativeAccountBackend::renameHouseholdReader(QString id, QString name) {
    co_await _core.renameHouseholdReader(id, name);
}

QCoro::Task<> NativeAccountBackend::deleteHouseholdReader(QString id) { co_await _core.deleteHouseholdReader(id); }

// The text is not parsed on this side, so whatever is wrong with it can only show up in the core.
QCoro::Task<corewire::CoreReadingImportReport> NativeAccountBackend::importHouseholdReadings(QString catalogueJson) {
    co_return co_await _core.importHouseholdReadings(catalogueJson);
}

QCoro::Task<QString> NativeAccountBackend::accountStatus() { co_return co_await _core.accountStatus(); }

QCoro::Task<QString> NativeAccountBackend::accountRefreshDevices() { co_return co_await _core.accountRefreshDevices(); }

// The passphrase goes straight to the core and is not kept once the task ends. A log line of the
// arguments here would break the interface's promise about passphrases and pairing codes.
QCoro::Task<QString> NativeAccountBackend::accountSignup(QString email, QString passphrase, QString deviceName) { co_return co_await _core.accountSignup(email, passphrase, deviceName); }

QCoro::Task<QString> NativeAccountBackend::accountEnrollPassphrase(QString email, QString passphrase, QString deviceName) { co_return co_await _core.accountEnrollPassphrase(email, passphrase, deviceName); }

QCoro::Task<QString> NativeAccountBackend::accountGetDevicePairingQr(QString deviceName) { co_return co_await _core.accountGetDevicePairingQr(deviceName); }

QCoro::Task<QString> NativeAccountBackend::accountAuthorizeDevice(QString pairingCode) { co_return co_await _core.accountAuthorizeDevice(pairingCode); }

QCoro::Task<QString> NativeAccountBackend::accountEnrollFromSealed(QString sealedAuthorization) { co_return co_await _core.accountEnrollFromSealed(sealedAuthorization); }

QCoro::Task<QString> NativeAccountBackend::accountChangePassphrase(QString newPassphrase) { co_return co_await _core.accountChangePassphrase(newPassphrase); }

QCoro::Task<QString> NativeAccountBackend::accountCheckPassphrase(QString passphrase) { co_return co_await _core.accountCheckPassphrase(passphrase); }

QCoro::Task<QString> NativeAccountBackend::accountRemoveDevice(QString deviceId) { co_return co_await _core.accountRemoveDevice(deviceId); }

QCoro::Task<QString> NativeAccountBackend::accountSyncNow() { co_return co_await _core.accountSyncNow(); }

QCoro::Task<QString> NativeAccountBackend::accountLogout() { co_return co_await _core.accountLogout(); }

// The core is asked each time and may say no, so callers cannot take this mode alone as proof that
// sync works.
QCoro::Task<bool> NativeAccountBackend::accountSyncCapable() { co_return co_await _core.accountSyncCapable(); }

// The names differ here: the number is the core's countBooks(), with no filter applied on the way.
QCoro::Task<int64_t> NativeAccountBackend::countLocalBooks() { co_return co_await _core.countBooks(); }

namespace {

// For "listHouseholdReaders" the text becomes "listHouseholdReaders is only available over FFI".
// Callers decide on the kind, not the text; the status stays at its default 0 because no request
// was made.
[[noreturn]] void householdUnsupported(const char* what) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("%1 is only available over FFI").arg(QLatin1String(what)));
}

// Has the same kind as the household failure, so BackendError::isUnsupported() is true for both
// and only the text differs.
[[noreturn]] void accountUnsupported(const char* what) {
    throw BackendError(BackendError::Kind::Unsupported,
                       QStringLiteral("%1: account sync runs only with the core in this process").arg(QLatin1String(what)));
}

}  // namespace

QCoro::Task<std::vector<corewire::CoreReader>> HttpAccountBackend::listHouseholdReaders() {
    // The throw happens inside a coroutine, so the exception is kept in the task and raised where
    // the caller awaits it, not at the call itself.
    householdUnsupported("listHouseholdReaders");
    // Control does not get here, but the co_return is what makes this function a coroutine.
    // Without it the exception would leave the plain call before there was a task to await. The
    // throwing methods below end in the same way.
    co_return {};
}

QCoro::Task<std::optional<corewire::CoreReader>> HttpAccountBackend::getCurrentHouseholdReader() {
    householdUnsupported("getCurrentHouseholdReader");
    co_return {};
}

QCoro::Task<> HttpAccountBackend::setCurrentHouseholdReader(QString) {
    householdUnsupported("setCurrentHouseholdReader");
    co_return;
}

QCoro::Task<> HttpAccountBackend::clearCurrentHouseholdReader() {
    householdUnsupported("clearCurrentHouseholdReader");
    co_return;
}

QCoro::Task<corewire::CoreReader> HttpAccountBackend::createHouseholdReader(QString) {
    householdUnsupported("createHouseholdReader");
    co_return {};
}

QCoro::Task<> HttpAccountBackend::renameHouseholdReader(QString, QString) {
    householdUnsupported("renameHouseholdReader");
    co_return;
}

QCoro::Task<> HttpAccountBackend::deleteHouseholdReader(QString) {
    householdUnsupported("deleteHouseholdReader");
    co_return;
}

QCoro::Task<corewire::CoreReadingImportReport> HttpAccountBackend::importHouseholdReadings(QString) {
    householdUnsupported("importHouseholdReadings");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountStatus() {
    accountUnsupported("accountStatus");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountRefreshDevices() {
    accountUnsupported("accountRefreshDevices");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountSignup(QString, QString, QString) {
    accountUnsupported("accountSignup");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountEnrollPassphrase(QString, QString, QString) {
    accountUnsupported("accountEnrollPassphrase");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountGetDevicePairingQr(QString) {
    accountUnsupported("accountGetDevicePairingQr");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountAuthorizeDevice(QString) {
    accountUnsupported("accountAuthorizeDevice");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountEnrollFromSealed(QString) {
    accountUnsupported("accountEnrollFromSealed");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountChangePassphrase(QString) {
    accountUnsupported("accountChangePassphrase");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountCheckPassphrase(QString) {
    accountUnsupported("accountCheckPassphrase");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountRemoveDevice(QString) {
    accountUnsupported("accountRemoveDevice");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountSyncNow() {
    accountUnsupported("accountSyncNow");
    co_return {};
}

QCoro::Task<QString> HttpAccountBackend::accountLogout() {
    accountUnsupported("accountLogout");
    co_return {};
}

// The one account question with an answer here: no.
QCoro::Task<bool> HttpAccountBackend::accountSyncCapable() { co_return false; }

// Fails instead of answering 0, which a caller would take for an empty library.
QCoro::Task<int64_t> HttpAccountBackend::countLocalBooks() {
    accountUnsupported("countLocalBooks");
    co_return 0;
}
