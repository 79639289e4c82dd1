#pragma once

// The ISBN scan screen's rules, without widgets: what an entered text is, where a batch goes,
// the batch itself (entries, duplicates, the added count) and the texts the screen shows.

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include "models/book.h"
#include "models/book_metadata.h"
#include "utils/translation_lookup.h"

namespace scan_rules {

// The ISBN in the form every lookup and comparison uses: white space and "-" removed, a final
// "x" upper-cased. Outside text never reaches a lookup in any other form.
QString cleanIsbn(const QString& entered);

// What the manual entry does with the field's text.
enum class EntryAction { Nothing, Dispatch, Invalid };
struct EntryDecision {
    EntryAction action = EntryAction::Nothing;
    // The trimmed text as typed (hyphens kept), for Dispatch.
    QString isbn;
};
EntryDecision decideEntry(const QString& fieldText);

// Where a batch goes: a shelf (by its name, which the books' subjects carry) and/or a collection.
struct Destination {
    std::optional<QString> shelfId, shelfName, collectionId, collectionName;
    bool hasShelf() const { return shelfId && !shelfId->isEmpty(); }
    bool hasCollection() const { return collectionId && !collectionId->isEmpty(); }
    bool has() const { return hasShelf() || hasCollection(); }
    // The shelf name, else the collection name, else "".
    QString label() const;
};

// One book of the batch: looked up (new-book data, keys as the book form's map) or already in
// the library (the stored book). Exactly one of the two is set.
struct BatchedBook {
    QString isbn;   // as entered
    QString title;  // the stored or looked-up title, else the ISBN
    std::optional<QString> coverUrl;
    std::optional<QJsonObject> newBook;
    std::optional<Book> existing;
};

// The new-book data built from a looked-up edition; the ISBN is stored cleaned.
QJsonObject newBookData(const BookMetadata& edition, const QString& isbn, const Destination& destination);
BatchedBook lookedUpEntry(const QString& isbn, const BookMetadata& edition, const Destination& destination);
BatchedBook existingEntry(const QString& isbn, const Book& book);

// The batch in the order of entry. Two entries of one ISBN are one: 978-2-07-040850-4 and
// 9782070408504 are the same book.
class Batch {
public:
    const QList<BatchedBook>& entries() const { return _entries; }
    int size() const { return static_cast<int>(_entries.size()); }
    bool isEmpty() const { return _entries.isEmpty(); }
    bool contains(const QString& isbn) const;
    void add(BatchedBook entry);
    void remove(int index);
    void clear();
    BatchedBook& at(int index) { return _entries[index]; }
    const BatchedBook& at(int index) const { return _entries[index]; }
    // Added in this visit, and the title of the last one (nothing once the batch is empty).
    int addedCount() const { return _addedCount; }
    const std::optional<QString>& lastAddedTitle() const { return _lastTitle; }

private:
    QList<BatchedBook> _entries;
    QSet<QString> _keys;
    int _addedCount = 0;
    std::optional<QString> _lastTitle;
};

// The four fields of the edit sheet.
struct EditFields {
    QString title, author, publisher, year;
};
EditFields loadFields(const BatchedBook& entry);
// Writes the fields into a new book's data (an existing book is left alone). False when the
// trimmed title is empty: the old title is kept, the other fields are still written.
bool saveFields(BatchedBook& entry, const EditFields& fields);

// Texts.
QString saveButtonText(const TranslateFn& translate, int batchSize);
QString savingText(const TranslateFn& translate, double progress, int batchSize);
QString addedText(const TranslateFn& translate, int addedCount);
QString resultText(const TranslateFn& translate, int succeeded, int failed);
QString discardText(const TranslateFn& translate, int batchSize);

}  // namespace scan_rules
