/*
 * Turns the field lists of the backup, import and duplicate records into compiled functions. The
 * codec templates are instantiated here, so users of the header need only its declarations to
 * encode, decode or print.
 */
#include "core_backup.h"

#include "../record_codec.h"

namespace corewire {

// The first argument is pasted into both function names, so it must match the header's
// declarations. Rollbacks and import rows have a pair only for whole lists.
COREWIRE_CODEC(core_backup_summary, CoreBackupSummary)
COREWIRE_CODEC(core_backup_manifest_preview, CoreBackupManifestPreview)
COREWIRE_CODEC(core_restore_summary, CoreRestoreSummary)
COREWIRE_CODEC(list_core_rollback_info, std::vector<CoreRollbackInfo>)
COREWIRE_CODEC(list_core_import_row, std::vector<CoreImportRow>)
COREWIRE_CODEC(core_import_completion_report, CoreImportCompletionReport)
COREWIRE_CODEC(opt_core_no_isbn_cluster, std::optional<CoreNoIsbnCluster>)
COREWIRE_CODEC(core_duplicate_scan, CoreDuplicateScan)
COREWIRE_CODEC(core_merge_report, CoreMergeReport)
std::string toString(const CoreBackupSummary& v) { return codec::text("CoreBackupSummary", v); }
std::string toString(const CoreBackupManifestPreview& v) { return codec::text("CoreBackupManifestPreview", v); }
std::string toString(const CoreRestoreSummary& v) { return codec::text("CoreRestoreSummary", v); }
std::string toString(const CoreRollbackInfo& v) { return codec::text("CoreRollbackInfo", v); }
std::string toString(const CoreImportRow& v) { return codec::text("CoreImportRow", v); }
// This record has no codec pair: it travels inside the import report, whose text calls this for
// each skipped row.
std::string toString(const CoreSkippedImportRow& v) { return codec::text("CoreSkippedImportRow", v); }
std::string toString(const CoreImportCompletionReport& v) { return codec::text("CoreImportCompletionReport", v); }
std::string toString(const CoreNoIsbnCluster& v) { return codec::text("CoreNoIsbnCluster", v); }

}  // namespace corewire
