/*
 * Saves the entries of a batch one after another and counts the results. commitBatch awaits
 * commitScanEntry for each entry and turns whatever it throws into a logged failure, so the loop
 * goes on to the last entry. Nothing is rolled back: the steps an entry finished before it failed
 * stay done.
 */
#include "screens/scanner/scan_commit.h"

#include <QDebug>

#include "backends/book_changes.h"
#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "models/book.h"
#include "models/copy.h"
#include "utils/errors.h"

namespace scan_commit {

namespace {

QCoro::Task<> addToScanCollection(CollectionsBackend& collections, const scan_rules::Destination& destination,
                                  QString bookId) {
    // Errors end in this function, so a failed collection step cannot turn a saved book into a
    // failed entry.
    if (!destination.hasCollection()) co_return;
    std::optional<QString> failed;
    try {
        co_await collections.addBookToCollection(*destination.collectionId, bookId);
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    if (failed) qWarning().noquote() << QStringLiteral("Error adding to collection: ") + *failed;
}

QCoro::Task<> commitScanEntry(const scan_rules::BatchedBook& entry, const scan_rules::Destination& destination,
                              CatalogueBackend& catalogue, CollectionsBackend& collections) {
    if (entry.newBook) {
        // The shelf needs no step here: scan_rules::newBookData has already put it into the map as
        // a subject.
        BookChanges changes = BookChanges::fromFormMap(*entry.newBook);
        const Book created = co_await catalogue.createBook(std::move(changes));
        if (created.id()) co_await addToScanCollection(collections, destination, *created.id());
        co_return;
    }
    if (!entry.existing || !entry.existing->id()) throw std::runtime_error("no book to save");
    const Book& book = *entry.existing;
    const QString id = *book.id();
    if (destination.hasShelf()) {
        QStringList subjects = book.subjects().value_or(QStringList());
        // The whole subject list is sent. A book with subject A and shelf B is updated to A, B;
        // when B is already there, no update is made.
        if (!subjects.contains(*destination.shelfId)) {
            subjects << *destination.shelfId;
            BookChanges changes;
            changes.subjects = std::optional<QStringList>(subjects);
            co_await catalogue.updateBook(id, std::move(changes));
        }
    }
    co_await addToScanCollection(collections, destination, id);
    // The copy comes last, so if createCopy throws, the shelf and collection changes remain while
    // the entry counts as failed.
    if (book.owned()) {
        CopyChanges copy;
        copy.bookId = id;
        copy.status = QStringLiteral("available");
        co_await catalogue.createCopy(std::move(copy));
    }
}

}  // namespace

// The list, destination and callback are held by value in the coroutine frame, which keeps the
// references passed down valid across each await. The backends are plain references and must
// outlive the task.
QCoro::Task<Outcome> commitBatch(QList<scan_rules::BatchedBook> entries, scan_rules::Destination destination,
                                 CatalogueBackend& catalogue, CollectionsBackend& collections,
                                 std::function<void(int done, int total)> progress) {
    Outcome outcome;
    const int total = static_cast<int>(entries.size());
    for (int i = 0; i < total; ++i) {
        const scan_rules::BatchedBook& entry = entries.at(i);
        std::optional<QString> failed;
        try {
            co_await commitScanEntry(entry, destination, catalogue, collections);
        } catch (...) {
            failed = errorText(std::current_exception());
        }
        if (failed) {
            qWarning().noquote() << QStringLiteral("Error committing book \"") + entry.title + QStringLiteral("\": ") +
                                        *failed;
            ++outcome.failed;
        } else {
            ++outcome.succeeded;
        }
        if (progress) progress(i + 1, total);
    }
    co_return outcome;
}

}  // namespace scan_commit
