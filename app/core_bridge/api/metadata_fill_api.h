#pragma once

// Core operations: metadata-fill runs, their journal and the completeness of the catalogue.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_metadata_fill.h"

namespace core_api {

QCoro::Task<int64_t> metadataFillBooksWithoutAuthor();
QCoro::Task<> metadataFillCancel();
QCoro::Task<int64_t> metadataFillCoversSourcesHaveNot();
// The optional argument before the scope is always sent absent.
QCoro::Task<std::vector<corewire::CoreIncompleteBookDetail>> metadataFillIncomplete(const std::optional<QString>& scopeField,
                                                                                    bool withoutIsbn);
QCoro::Task<int64_t> metadataFillProcessable(const std::optional<QString>& scopeField);
QCoro::Task<std::optional<corewire::CoreFillProgress>> metadataFillProgress();
QCoro::Task<std::vector<corewire::CoreFilledBook>> metadataFillRecent(uint32_t limit = 50);
QCoro::Task<QString> metadataFillStart(const std::optional<QString>& languages, std::optional<uint32_t> limit,
                                       const std::optional<QString>& scopeField);
QCoro::Task<corewire::CoreCompletenessStats> metadataFillStats();
QCoro::Task<uint32_t> metadataFillUndoBook(const QString& batchId, const QString& bookId);
// "reverted", "superseded" or "not_found".
QCoro::Task<QString> metadataFillUndoField(int64_t journalId);
QCoro::Task<uint32_t> metadataFillUndoRun(const QString& batchId);

}  // namespace core_api
