#include "backends/http_account_backend.h"
#include "backends/native_account_backend.h"

#include "backends/backend_error.h"
#include "core_bridge/api/account_api.h"
#include "services/ffi_service.h"

QCoro::Task<std::vector<corewire::CoreReader>> NativeAccountBackend::listHouseholdReaders() {
    co_return co_await _core.listHouseholdReaders();
}

QCoro::Task<std::optional<corewire::CoreReader>> NativeAccountBackend::getCurrentHouseholdReader() {
    co_return co_await _core.getCurrentHouseholdReader();
}

QCoro::Task<> NativeAccountBackend::setCurrentHouseholdReader(QString id) { co_await _core.setCurrentHouseholdReader(id); }

QCoro::Task<> NativeAccountBackend::clearCurrentHouseholdReader() { co_await _core.clearCurrentHouseholdReader(); }

QCoro::Task<corewire::CoreReader> NativeAccountBackend::createHouseholdReader(QString name) {
    co_return co_await _core.createHouseholdReader(name);
}

QCoro::Task<> NativeAccountBackend::renameHouseholdReader(QString id, QString name) {
    co_await _core.renameHouseholdReader(id, name);
}

QCoro::Task<> NativeAccountBackend::deleteHouseholdReader(QString id) { co_await _core.deleteHouseholdReader(id); }

QCoro::Task<corewire::CoreReadingImportReport> NativeAccountBackend::importHouseholdReadings(QString catalogueJson) {
    co_return co_await _core.importHouseholdReadings(catalogueJson);
}

QCoro::Task<QString> NativeAccountBackend::checkPassphrase(QString passphrase) {
    co_return co_await core_api::accountCheckPassphraseFfi(passphrase);
}

namespace {

[[noreturn]] void householdUnsupported(const char* what) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("%1 is only available over FFI").arg(QLatin1String(what)));
}

}  // namespace

QCoro::Task<std::vector<corewire::CoreReader>> HttpAccountBackend::listHouseholdReaders() {
    householdUnsupported("listHouseholdReaders");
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

QCoro::Task<QString> HttpAccountBackend::checkPassphrase(QString) {
    householdUnsupported("checkPassphrase");
    co_return {};
}
