#include "core_bridge/api/backup_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"

// Duplicate books. Backups, rollbacks and the import operations are called through core_api by
// the features themselves.

QCoro::Task<corewire::CoreDuplicateScan> FfiService::scanDuplicateBooks() {
    co_return co_await ffi_rules::rethrow("scanDuplicateBooks", [&] { return core_api::scanDuplicateBooks(); });
}

QCoro::Task<corewire::CoreMergeReport> FfiService::mergeDuplicateGroup(QString key) {
    co_return co_await ffi_rules::rethrow("mergeDuplicateGroup", [&] { return core_api::mergeDuplicateGroup(key); });
}

QCoro::Task<corewire::CoreMergeReport> FfiService::mergeDuplicateBooks() {
    co_return co_await ffi_rules::rethrow("mergeDuplicateBooks", [&] { return core_api::mergeDuplicateBooks(); });
}

QCoro::Task<int> FfiService::countDuplicateSurplus() {
    const uint32_t n =
        co_await ffi_rules::rethrow("countDuplicateSurplus", [&] { return core_api::countDuplicateSurplus(); });
    co_return static_cast<int>(n);
}
