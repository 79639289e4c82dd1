/*
 * Turns a form's JSON map into typed changes for a book or a copy. Small readers take one key
 * each, and those returning a FieldChange keep three cases apart: an absent key leaves the member
 * unset, a cleared value sets the outer optional around an empty inner one, a real value fills
 * both. For a value of the wrong type some readers throw, others clear or convert. The first throw
 * ends the whole conversion, so no partly filled result comes back.
 */
#include "backends/book_changes.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "models/book.h"
#include "utils/local_cover_resolver.h"
#include "utils/publication_year.h"

namespace {

// Being noreturn, it lets a reader use the checked value right after the call. For a numeric title
// the text is: "title" must be a text.
[[noreturn]] void changesWrongType(const QString& key, const char* expected) {
    throw std::invalid_argument(
        QStringLiteral("\"%1\" must be %2").arg(key, QString::fromLatin1(expected)).toStdString());
}

bool changesAbsentOrNull(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

// JSON has a single number type, so 3.0 counts as the integer 3, while 3.5, 3000000000 and the
// text "3" give nothing and leave the choice to the caller.
std::optional<int> changesInteger(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // The range is tested before the cast, since casting a double that int cannot hold is
    // undefined behaviour.
    if (std::floor(d) != d || d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(d);
}

// Each reader gives nothing for an absent key and the value (possibly none) for a present one.
FieldChange<QString> textChange(const QJsonObject& map, const QString& key) {
    if (!map.contains(key)) return std::nullopt;
    const QJsonValue v = map.value(key);
    if (v.isNull()) return std::optional<QString>();
    if (!v.isString()) changesWrongType(key, "a text or null");
    return std::optional<QString>(v.toString());
}

// Timestamps: anything but a text clears.
FieldChange<QString> timeChange(const QJsonObject& map, const QString& key) {
    if (!map.contains(key)) return std::nullopt;
    const QJsonValue v = map.value(key);
    if (!v.isString()) return std::optional<QString>();
    return std::optional<QString>(v.toString());
}

// There is no cleared state here: with nullKeeps a null counts as an absent key, without it a null
// throws.
std::optional<bool> boolChange(const QJsonObject& map, const QString& key, bool nullKeeps) {
    if (!map.contains(key)) return std::nullopt;
    const QJsonValue v = map.value(key);
    if (nullKeeps && v.isNull()) return std::nullopt;
    if (!v.isBool()) changesWrongType(key, "a bool");
    return v.toBool();
}

// Whole numbers are taken as they are; other values, such as a text or 1998.5, go to the year
// parser as text. The outer optional is set either way, so the field counts as changed.
FieldChange<int> yearChange(const QJsonObject& map, const QString& key) {
    if (!map.contains(key)) return std::nullopt;
    const QJsonValue v = map.value(key);
    if (changesAbsentOrNull(v)) return std::optional<int>();
    if (const auto n = changesInteger(v)) return std::optional<int>(*n);
    return std::optional<int>(publication_year::parsePublicationYear(Book::jsonText(v)));
}

FieldChange<int> pageCountChange(const QJsonObject& map, const QString& key) {
    if (!map.contains(key)) return std::nullopt;
    const QJsonValue v = map.value(key);
    if (changesAbsentOrNull(v)) return std::optional<int>();
    if (const auto n = changesInteger(v)) return std::optional<int>(*n);
    bool ok = false;
    // A text that toInt rejects, such as "320 p.", clears the stored count instead of throwing.
    const int n = Book::jsonText(v).toInt(&ok);
    return ok ? std::optional<int>(n) : std::optional<int>();
}

// Unlike for the page count, the text "4" or the number 4.5 throws here; only null clears.
FieldChange<int> strictIntegerChange(const QJsonObject& map, const QString& key) {
    if (!map.contains(key)) return std::nullopt;
    const QJsonValue v = map.value(key);
    if (changesAbsentOrNull(v)) return std::optional<int>();
    const auto n = changesInteger(v);
    if (!n) changesWrongType(key, "an integer or null");
    return std::optional<int>(*n);
}

FieldChange<double> numberChange(const QJsonObject& map, const QString& key) {
    if (!map.contains(key)) return std::nullopt;
    const QJsonValue v = map.value(key);
    if (!v.isDouble()) return std::optional<double>();
    return std::optional<double>(v.toDouble());
}

// An empty array gives a set but empty list, which differs from the cleared state that null or
// another non-array gives.
FieldChange<QStringList> listChange(const QJsonObject& map, const QString& key) {
    if (!map.contains(key)) return std::nullopt;
    const QJsonValue v = map.value(key);
    if (!v.isArray()) return std::optional<QStringList>();
    QStringList out;
    for (const QJsonValue& e : v.toArray()) out.append(Book::jsonText(e));
    return std::optional<QStringList>(out);
}

}  // namespace

BookChanges BookChanges::fromFormMap(const QJsonObject& map) {
    BookChanges c;
    const QString titleKey = QStringLiteral("title");
    const QJsonValue title = map.value(titleKey);
    // A title has no cleared state: null is treated like a missing key, yet an empty text is
    // passed on as a change.
    if (!changesAbsentOrNull(title)) {
        if (!title.isString()) changesWrongType(titleKey, "a text");
        c.title = title.toString();
    }
    c.author = textChange(map, QStringLiteral("author"));
    c.isbn = textChange(map, QStringLiteral("isbn"));
    c.publisher = textChange(map, QStringLiteral("publisher"));
    c.coverUrl = textChange(map, QStringLiteral("cover_url"));
    c.readingStatus = textChange(map, QStringLiteral("reading_status"));
    // "description" wins over "summary", as in the core.
    const QString description = QStringLiteral("description");
    // Presence decides, not content: a null description clears the summary even when the map also
    // holds a summary text.
    c.summary = map.contains(description) ? textChange(map, description) : textChange(map, QStringLiteral("summary"));
    c.publicationYear = yearChange(map, QStringLiteral("publication_year"));
    c.subjects = listChange(map, QStringLiteral("subjects"));
    c.userRating = strictIntegerChange(map, QStringLiteral("user_rating"));
    c.owned = boolChange(map, QStringLiteral("owned"), true);
    c.isPrivate = boolChange(map, QStringLiteral("private"), true);
    c.price = numberChange(map, QStringLiteral("price"));
    c.pageCount = pageCountChange(map, QStringLiteral("page_count"));
    c.digitalFormats = listChange(map, QStringLiteral("digital_formats"));
    c.finishedReadingAt = timeChange(map, QStringLiteral("finished_reading_at"));
    c.startedReadingAt = timeChange(map, QStringLiteral("started_reading_at"));
    c.addedAt = timeChange(map, QStringLiteral("added_at"));
    c.hubCoverUploadFailedAt = timeChange(map, QStringLiteral("hub_cover_upload_failed_at"));
    return c;
}

CopyChanges CopyChanges::fromFormMap(const QJsonObject& map) {
    CopyChanges c;
    // bookId has one level only, so both levels of the read value must be set: null leaves it
    // unset, while a number still throws.
    if (const FieldChange<QString> book = textChange(map, QStringLiteral("book_id")); book && *book) c.bookId = **book;
    c.libraryId = strictIntegerChange(map, QStringLiteral("library_id"));
    c.acquisitionDate = textChange(map, QStringLiteral("acquisition_date"));
    c.notes = textChange(map, QStringLiteral("notes"));
    if (const FieldChange<QString> status = textChange(map, QStringLiteral("status")); status && *status) c.status = **status;
    c.isTemporary = boolChange(map, QStringLiteral("is_temporary"), true);
    c.price = numberChange(map, QStringLiteral("price"));
    c.lenderDisplayName = textChange(map, QStringLiteral("lender_display_name"));
    c.lenderPeerId = strictIntegerChange(map, QStringLiteral("lender_peer_id"));
    c.borrowDueDate = textChange(map, QStringLiteral("borrow_due_date"));
    c.borrowSource = textChange(map, QStringLiteral("borrow_source"));
    return c;
}

BookChanges BookChanges::withStoredCover(const QString& id) const {
    BookChanges stored = *this;
    // Both levels are tested because an unset or cleared cover has no text to rewrite; those two
    // states pass through unchanged.
    if (stored.coverUrl && *stored.coverUrl) {
        *stored.coverUrl = LocalCoverResolver::normalizeForStorage(**stored.coverUrl, id);
    }
    return stored;
}
