/*
 * Turns JSON replies about a catalogue into Book, PeerPage and PeerManifest values, keeping no
 * state between calls. The page and manifest readers turn away a body that is no object, then look
 * fields up by key and send their book rows through one shared reader. A missing key yields an
 * undefined value, which the conversions turn into an empty list, an empty string, zero or
 * nothing.
 */
#include "backends/peer_catalogue_records.h"

#include <exception>

#include <QDebug>
#include <QJsonObject>

namespace peer_catalogue_records {

namespace {

// Counts and cursors are JSON numbers; any other type says nothing.
std::optional<int64_t> wholeNumber(const QJsonValue& v) {
    // The cast drops a fraction towards zero: 12.9 reads as 12.
    if (v.isDouble()) return static_cast<int64_t>(v.toDouble());
    return std::nullopt;
}

QList<Book> relayBooks(const QJsonValue& rows) {
    return booksOfRows(rows.toArray(), QStringLiteral("A peer's book was left out: "));
}

}  // namespace

QList<Book> booksOfRows(const QJsonArray& rows, const QString& leftOut) {
    QList<Book> books;
    books.reserve(rows.size());
    for (const QJsonValue& v : rows) {
        if (!v.isObject()) continue;
        try {
            books.append(Book::fromJson(v.toObject()));
        } catch (const std::exception& e) {
            // Only a std::exception costs just its own row; anything else thrown ends the whole
            // read.
            qWarning().noquote() << leftOut + QString::fromUtf8(e.what());
        }
    }
    return books;
}

std::optional<PeerPage> relayPageOf(const QJsonValue& body) {
    if (!body.isObject()) return std::nullopt;
    const QJsonObject page = body.toObject();
    return PeerPage{relayBooks(page.value(QStringLiteral("books"))), wholeNumber(page.value(QStringLiteral("total"))).value_or(0),
                    wholeNumber(page.value(QStringLiteral("next_cursor")))};
}

std::optional<PeerManifest> relayManifestOf(const QJsonValue& body) {
    if (!body.isObject()) return std::nullopt;
    const QJsonObject m = body.toObject();
    PeerManifest manifest;
    manifest.libraryUuid = m.value(QStringLiteral("library_uuid")).toString();
    manifest.name = m.value(QStringLiteral("name")).toString();
    manifest.total = wholeNumber(m.value(QStringLiteral("total"))).value_or(0);
    manifest.latestCursor = wholeNumber(m.value(QStringLiteral("latest_cursor")));
    manifest.pageSize = m.value(QStringLiteral("page_size")).toInt();
    // Read after "total" so that it wins: total 10 with total_books 12 gives 12.
    if (const std::optional<int64_t> total = wholeNumber(m.value(QStringLiteral("total_books")))) manifest.total = *total;
    const QJsonValue hash = m.value(QStringLiteral("catalog_hash"));
    if (hash.isString() && !hash.toString().isEmpty()) {
        manifest.catalogHash = hash.toString();
    } else if (manifest.latestCursor) {
        // A latest_cursor of 42 gives "cursor:42"; the prefix marks it as a cursor, not a digest.
        manifest.catalogHash = QStringLiteral("cursor:%1").arg(*manifest.latestCursor);
    }
    manifest.previewBooks = relayBooks(m.value(QStringLiteral("preview_books")));
    return manifest;
}

}  // namespace peer_catalogue_records
