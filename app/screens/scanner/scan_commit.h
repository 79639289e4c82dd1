#pragma once

// Saves a reviewed batch: each entry on its own, in batch order, so one failure stops nothing.
// A new book is created (an owned one gets its first copy) and put into the collection; a book
// already in the library gets the shelf when it lacks it, the collection, and one more available
// copy when it is owned.

#include <functional>

#include <QList>
#include <qcoro/qcorotask.h>

#include "screens/scanner/scan_rules.h"

class CatalogueBackend;
class CollectionsBackend;

namespace scan_commit {

struct Outcome {
    // Not an aggregate: GCC 12 destroys an awaited aggregate result twice.
    Outcome() = default;
    int succeeded = 0;
    int failed = 0;
};

// `progress(done, total)` after each entry. A failed collection step is logged and the entry still
// counts as saved.
QCoro::Task<Outcome> commitBatch(QList<scan_rules::BatchedBook> entries, scan_rules::Destination destination,
                                 CatalogueBackend& catalogue, CollectionsBackend& collections,
                                 std::function<void(int done, int total)> progress);

}  // namespace scan_commit
