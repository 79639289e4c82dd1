/*
 * Holds the decisions of the ISBN scan as plain functions and data. A typed text passes through
 * decideEntry, a lookup or a stored book becomes a BatchedBook, and Batch keeps the entries
 * together with a set of cleaned ISBNs for finding duplicates. The edit functions read and write
 * the same JSON map that is later saved, so its keys must match in newBookData, loadFields and
 * saveFields.
 */
#include "screens/scanner/scan_rules.h"

#include <cmath>

#include <QJsonArray>

#include "utils/isbn_validator.h"

namespace scan_rules {

// Upper-casing makes 080442957x and 080442957X one key.
QString cleanIsbn(const QString& entered) { return IsbnValidator::clean(entered).toUpper(); }

EntryDecision decideEntry(const QString& fieldText) {
    const QString trimmed = fieldText.trimmed();
    // The default decision is Nothing, so Enter in a blank field raises no question.
    if (trimmed.isEmpty()) return {};
    if (IsbnValidator::isValid(trimmed)) return {EntryAction::Dispatch, trimmed};
    return {EntryAction::Invalid, QString()};
}

// An empty name counts as missing, so an empty shelf name still lets the collection name through.
QString Destination::label() const {
    if (shelfName && !shelfName->isEmpty()) return *shelfName;
    if (collectionName && !collectionName->isEmpty()) return *collectionName;
    return QString();
}

QJsonObject newBookData(const BookMetadata& edition, const QString& isbn, const Destination& destination) {
    QJsonObject data;
    const std::optional<QString>& title = edition.title;
    data.insert(QStringLiteral("title"), title && !title->isEmpty() ? *title : QStringLiteral("Unknown Title"));
    data.insert(QStringLiteral("author"), edition.author.value_or(QString()));
    data.insert(QStringLiteral("isbn"), cleanIsbn(isbn));
    // Only values of the form's types go on: a source's odd value must not fail the whole save.
    const auto copyText = [&](const std::optional<QString>& v, const char* to) {
        if (v && !v->isEmpty()) data.insert(QLatin1String(to), *v);
    };
    const auto copyNumber = [&](const std::optional<QString>& v, const char* to) {
        if (!v || v->isEmpty()) return;
        bool ok = false;
        // The whole text has to be a number: " 320 " gives 320, while "2004-05" fails and leaves
        // the key out.
        const int n = v->trimmed().toInt(&ok);
        if (ok) data.insert(QLatin1String(to), n);
    };
    copyText(edition.publisher, "publisher");
    copyNumber(edition.publicationYear, "publication_year");
    copyText(edition.coverUrl, "cover_url");
    copyText(edition.summary, "summary");
    copyNumber(edition.pageCount, "page_count");
    data.insert(QStringLiteral("reading_status"), QStringLiteral("to_read"));
    // A new book gets its shelf here, at creation. The collection is not part of the map, since it
    // needs the id of the saved book.
    if (destination.hasShelf()) data.insert(QStringLiteral("subjects"), QJsonArray{*destination.shelfId});
    return data;
}

BatchedBook lookedUpEntry(const QString& isbn, const BookMetadata& edition, const Destination& destination) {
    BatchedBook entry;
    entry.isbn = isbn;
    entry.newBook = newBookData(edition, isbn, destination);
    // Read back from the map so that the entry shows the same title that will be saved, including
    // the fallback.
    entry.title = entry.newBook->value(QStringLiteral("title")).toString();
    if (edition.coverUrl && !edition.coverUrl->isEmpty()) entry.coverUrl = edition.coverUrl;
    return entry;
}

BatchedBook existingEntry(const QString& isbn, const Book& book) {
    BatchedBook entry;
    entry.isbn = isbn;
    entry.title = book.title().isEmpty() ? isbn : book.title();
    entry.coverUrl = book.displayCoverUrl();
    // Setting existing and leaving newBook unset is what makes the commit and the edit functions
    // treat the entry as a stored book.
    entry.existing = book;
    return entry;
}

bool Batch::contains(const QString& isbn) const { return _keys.contains(cleanIsbn(isbn)); }

// Does not look for duplicates; ask contains() first. Two entries sharing one key would leave the
// set without that key as soon as either is removed.
void Batch::add(BatchedBook entry) {
    _keys.insert(cleanIsbn(entry.isbn));
    // Read before the entry is moved into the list.
    _lastTitle = entry.title.isEmpty() ? entry.isbn : entry.title;
    _entries.append(std::move(entry));
    ++_addedCount;
}

// An index out of range is ignored. The count falls back to the number of entries left and the
// last title to that of the last entry: removing the third of three gives 2 and the second title.
void Batch::remove(int index) {
    if (index < 0 || index >= _entries.size()) return;
    _keys.remove(cleanIsbn(_entries.at(index).isbn));
    _entries.removeAt(index);
    _addedCount = static_cast<int>(_entries.size());
    _lastTitle = _entries.isEmpty() ? std::nullopt : std::optional<QString>(_entries.last().title);
}

void Batch::clear() {
    _entries.clear();
    _keys.clear();
    _addedCount = 0;
    _lastTitle.reset();
}

// A stored book yields its own values, and absent ones become empty texts. In a new book's map the
// year counts only when it is a JSON number.
EditFields loadFields(const BatchedBook& entry) {
    EditFields f;
    if (entry.newBook) {
        const QJsonObject& d = *entry.newBook;
        f.title = d.value(QStringLiteral("title")).toString();
        f.author = d.value(QStringLiteral("author")).toString();
        f.publisher = d.value(QStringLiteral("publisher")).toString();
        const QJsonValue year = d.value(QStringLiteral("publication_year"));
        if (year.isDouble()) f.year = QString::number(year.toInt());
    } else if (entry.existing) {
        f.title = entry.title;
        f.author = entry.existing->author().value_or(QString());
        f.publisher = entry.existing->publisher().value_or(QString());
        if (const std::optional<int> year = entry.existing->publicationYear()) f.year = QString::number(*year);
    }
    return f;
}

bool saveFields(BatchedBook& entry, const EditFields& fields) {
    if (!entry.newBook) return true;
    QJsonObject& d = *entry.newBook;
    const QString title = fields.title.trimmed();
    const bool titleOk = !title.isEmpty();
    if (titleOk) {
        d.insert(QStringLiteral("title"), title);
        entry.title = title;
    }
    d.insert(QStringLiteral("author"), fields.author);
    // An empty publisher, or a year that is no whole number, removes its key instead of storing an
    // empty value. With a blank title and the year "1998", the year is written, the old title
    // stays and the result is false.
    if (fields.publisher.isEmpty()) d.remove(QStringLiteral("publisher"));
    else d.insert(QStringLiteral("publisher"), fields.publisher);
    bool ok = false;
    const int year = fields.year.trimmed().toInt(&ok);
    if (ok) d.insert(QStringLiteral("publication_year"), year);
    else d.remove(QStringLiteral("publication_year"));
    return titleOk;
}

QString saveButtonText(const TranslateFn& translate, int batchSize) {
    return translate(QStringLiteral("batch_scan_save")) + QStringLiteral(" (") + QString::number(batchSize) +
           QLatin1Char(')');
}

QString savingText(const TranslateFn& translate, double progress, int batchSize) {
    // A product of doubles can land just above the whole number, and ceil would then show one book
    // too many. 7 of 100 gives 0.07 * 100 = 7.000000000000001, which the small subtraction brings
    // back to 7.
    const int done = static_cast<int>(std::ceil(progress * batchSize - 1e-9));
    return translate(QStringLiteral("batch_scan_saving")) + QLatin1Char(' ') + QString::number(done) +
           QLatin1Char('/') + QString::number(batchSize);
}

QString addedText(const TranslateFn& translate, int addedCount) {
    return QString::number(addedCount) + QLatin1Char(' ') + translate(QStringLiteral("books_added"));
}

QString resultText(const TranslateFn& translate, int succeeded, int failed) {
    return translate(QStringLiteral("batch_scan_result")) + QStringLiteral(": ") + QString::number(succeeded) +
           QStringLiteral(" ✓, ") + QString::number(failed) + QStringLiteral(" ✗");
}

QString discardText(const TranslateFn& translate, int batchSize) {
    return QString::number(batchSize) + QLatin1Char(' ') + translate(QStringLiteral("batch_scan_discard_message"));
}

}  // namespace scan_rules
