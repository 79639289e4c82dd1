#pragma once

// The spreadsheet import where the core runs in this process: CSV and TXT files read piece by
// piece, XLSX workbooks through the XLSX reader, and every row read the same way into one book
// (with its note), handed to the target a batch at a time, so the core stores each batch in one
// transaction. The file is opened and its rows read on a worker thread, the next batch while the
// target stores the one before, so the UI thread only hands batches over and reports progress.
// A row whose ISBN the library holds completes that book instead of doubling it. The counts
// hold only what the target stored. Never throws: every failure is an answer.

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "backends/backup_backend.h"
#include "core_bridge/api/books_api.h"

struct SpreadsheetTarget {
    // Stores the books of one batch: for each, in order, what became of it. A throw stops the
    // import (the batches stored before it stay).
    std::function<QCoro::Task<std::vector<core_api::StoredSpreadsheetBook>>(std::vector<core_api::SpreadsheetBook>)>
        storeBatch;
    // The shelves of the library and a new one (a "shelf" column); without them no shelf is made.
    std::function<QCoro::Task<QStringList>()> shelfNames;
    std::function<QCoro::Task<>(QString)> createShelf;
};

namespace spreadsheet_importer {

// Rows per batch: one commit for this many rows keeps a 50,000-row import within seconds, and
// a batch is small enough that progress and a cancel come often.
inline constexpr int kBatchRows = 500;

QCoro::Task<SpreadsheetImportResult> run(SpreadsheetImport file, SpreadsheetTarget target, int batchRows = kBatchRows);

// The column the ISBNs are read from: the chosen one when it lies within the header, else the
// one the header names; -1 without any.
int resolveIsbnColumn(const QStringList& headers, std::optional<int> isbnColumnIndex);

// The answer to a file without an ISBN column: at most 30 trimmed non-empty headers (cut to 40
// characters and "..."), with their positions.
SpreadsheetImportResult isbnColumnMissing(const QStringList& headers);

}  // namespace spreadsheet_importer
