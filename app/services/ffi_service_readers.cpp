/*
 * Forwards the calls about household readers to the core, one core call for each method, and hands
 * the answer back unchanged. No reader is remembered here, so the current one is asked from the
 * core each time. As failures are passed on, a method that returns normally has had its core call
 * complete.
 */
#include "core_bridge/api/readers_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"

// Every household method rethrows, logged under its own name.

QCoro::Task<std::vector<corewire::CoreReader>> FfiService::listHouseholdReaders() {
    co_return co_await ffi_rules::rethrow("listHouseholdReaders", [] { return core_api::listHouseholdReaders(); });
}

// An empty optional is a real answer, that no reader is current; a failure arrives as an exception
// instead.
QCoro::Task<std::optional<corewire::CoreReader>> FfiService::getCurrentHouseholdReader() {
    co_return co_await ffi_rules::rethrow("getCurrentHouseholdReader",
                                          [] { return core_api::getCurrentHouseholdReader(); });
}

QCoro::Task<> FfiService::setCurrentHouseholdReader(QString id) {
    // The id is captured by reference and stays valid because this coroutine's frame lives until
    // the awaited call ends.
    co_await ffi_rules::rethrow("setCurrentHouseholdReader", [&] { return core_api::setCurrentHouseholdReader(id); });
}

QCoro::Task<> FfiService::clearCurrentHouseholdReader() {
    co_await ffi_rules::rethrow("clearCurrentHouseholdReader", [] { return core_api::clearCurrentHouseholdReader(); });
}

QCoro::Task<corewire::CoreReader> FfiService::createHouseholdReader(QString name) {
    co_return co_await ffi_rules::rethrow("createHouseholdReader", [&] { return core_api::createHouseholdReader(name); });
}

QCoro::Task<> FfiService::renameHouseholdReader(QString id, QString name) {
    co_await ffi_rules::rethrow("renameHouseholdReader", [&] { return core_api::renameHouseholdReader(id, name); });
}

QCoro::Task<> FfiService::deleteHouseholdReader(QString id) {
    co_await ffi_rules::rethrow("deleteHouseholdReader", [&] { return core_api::deleteHouseholdReader(id); });
}

// The catalogue goes to the core as raw text; nothing is parsed or checked here.
QCoro::Task<corewire::CoreReadingImportReport> FfiService::importHouseholdReadings(QString catalogueJson) {
    co_return co_await ffi_rules::rethrow("importHouseholdReadings",
                                          [&] { return core_api::importHouseholdReadings(catalogueJson); });
}
