/*
 * Reads a book from JSON, holds it in a compact form and writes it back. Book::fromJson gathers
 * the keys into a Fields value, which a constructor spreads over the members; fields() rebuilds
 * that value, and both JSON writers go through it and writerEntries. Author, publisher, status and
 * subjects are reached by pointer, into a block owned by one book or into the store of a TextPool
 * shared by a list of books, so whatever owns that storage must stay held while the pointers are
 * used. Rarely set values sit in a separate Extras block, and the summary is either a text there
 * or raw UTF-8 bytes decoded on demand.
 */
#include "book.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QMetaType>
#include <QVariant>

#include "models/json_fields.h"
#include "utils/cover_url_resolver.h"
#include "utils/local_cover_resolver.h"

namespace {

// The handler given to kBookFields for its failures. The readers below go straight on after
// typeError, so they count on a throw to stop them.
[[noreturn]] void failBookJson(const QString& message) { throw BookJsonTypeError(message.toStdString()); }

const JsonFields kBookFields("Book", failBookJson);

// QJsonValue reports whole and fractional numbers alike as Double; only the variant's type tells
// which ones are stored as 64-bit integers.
bool isJsonInteger(const QJsonValue& v) { return v.toVariant().typeId() == QMetaType::LongLong; }

// The range is checked before the cast because converting a double that does not fit an int is
// undefined behaviour. NaN and infinity give none as well.
std::optional<int> fitInt(double v) {
    if (!std::isfinite(v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(v);
}

// The lenient reader: a number or a numeric text is taken, anything else gives none instead of
// throwing. So 12.9 gives 12, " 42 " gives 42, while "12.5", true and 3000000000 give none.
std::optional<int> readInteger(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (v.isDouble()) {
        if (isJsonInteger(v)) {
            const qint64 n = v.toInteger();
            if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
            return static_cast<int>(n);
        }
        // Truncating before the range check lets 2147483647.5 through as 2147483647; checked the
        // other way round it would be refused. Negative values go toward zero, so -3.7 gives -3.
        return fitInt(std::trunc(v.toDouble()));
    }
    if (v.isString()) {
        const QString t = v.toString().trimmed();
        bool ok = false;
        const qint64 n = t.toLongLong(&ok, 10);
        // Decimal digits with an optional sign only; a decimal point or blank inside is no integer.
        if (!ok || t.isEmpty() || t.contains(QLatin1Char(' '))) return std::nullopt;
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(n);
    }
    return std::nullopt;
}

// Never throws, so that fromJson can tell "not given or not readable" from a plain false and fall
// back on the old status. Every number but 0 counts as true, yet among texts only "true", "1",
// "false" and "0" are understood, in either case and with blanks around them; "2" or "yes" gives
// none.
std::optional<bool> readFlag(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (v.isBool()) return v.toBool();
    if (v.isDouble()) return v.toDouble() != 0;
    if (v.isString()) {
        const QString t = v.toString().trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1")) return true;
        if (t == QLatin1String("false") || t == QLatin1String("0")) return false;
    }
    return std::nullopt;
}

// Unlike readFlag this refuses 1 and "true" with an error; the fallback serves only a value that
// is absent.
bool readStrictBool(const QJsonObject& json, const QString& key, bool fallback) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return fallback;
    if (!v.isBool()) kBookFields.typeError(key, "a boolean");
    return v.toBool();
}

// A value of the wrong type throws, but a text that cannot be read as a date quietly becomes none,
// as parseDateTime decides.
std::optional<QDateTime> readDate(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isString()) kBookFields.typeError(key, "a date-time string");
    return Book::parseDateTime(v.toString());
}

// One element that is not a text fails the whole list. An empty array stays an empty list,
// distinct from none, and is written back as [] and not as null.
std::optional<QStringList> readStringList(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isArray()) kBookFields.typeError(key, "a list of strings");
    QStringList out;
    const QJsonArray a = v.toArray();
    out.reserve(a.size());
    for (const QJsonValue& e : a) {
        if (!e.isString()) kBookFields.typeError(key, "a list of strings");
        out.append(e.toString());
    }
    return out;
}

// Like a UTC date's ISO text ("…Z"); a local one is written without a zone designator.
QString isoText(const QDateTime& d) {
    static const QString kFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
    // Only a date in plain local time keeps its clock reading. One with an offset is converted
    // first: 2024-01-02T03:04:05+02:00 is written as 2024-01-02T01:04:05.000Z.
    if (d.timeSpec() == Qt::LocalTime) return d.toString(kFormat);
    return d.toUTC().toString(kFormat) + QLatin1Char('Z');
}

using ::optJson;  // the shared overloads for texts and numbers
// Declaring these overloads here would hide the global ones inside this namespace, which is why
// the using declaration above is needed.
QJsonValue optJson(const std::optional<QDateTime>& v) {
    return v ? QJsonValue(isoText(*v)) : QJsonValue(QJsonValue::Null);
}
QJsonValue optJson(const std::optional<QStringList>& v) {
    return v ? QJsonValue(QJsonArray::fromStringList(*v)) : QJsonValue(QJsonValue::Null);
}

using Entries = std::vector<std::pair<QString, QJsonValue>>;

// The one place that fixes the written keys and their order, hence a vector and not a QJsonObject.
// Unset values are written as null, except "wanted", which is left out. The borrowed and lent
// flags and the wished-by names are not written, so a book read back from this output lacks them.
Entries writerEntries(const Book::Fields& f, const QDateTime& now) {
    // One stamp serves both created_at and updated_at, in local time without a zone designator.
    const QString stamp = now.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    Entries e;
    e.reserve(25);
    e.emplace_back(QStringLiteral("id"), optJson(f.id));
    e.emplace_back(QStringLiteral("title"), f.title);
    e.emplace_back(QStringLiteral("isbn"), optJson(f.isbn));
    e.emplace_back(QStringLiteral("summary"), optJson(f.summary));
    e.emplace_back(QStringLiteral("publisher"), optJson(f.publisher));
    e.emplace_back(QStringLiteral("publication_year"), optJson(f.publicationYear));
    e.emplace_back(QStringLiteral("reading_status"), optJson(f.readingStatus));
    e.emplace_back(QStringLiteral("finished_reading_at"), optJson(f.finishedReadingAt));
    e.emplace_back(QStringLiteral("started_reading_at"), optJson(f.startedReadingAt));
    e.emplace_back(QStringLiteral("author"), optJson(f.author));
    e.emplace_back(QStringLiteral("subjects"), optJson(f.subjects));
    e.emplace_back(QStringLiteral("cover_url"), optJson(f.coverUrl));
    e.emplace_back(QStringLiteral("user_rating"), optJson(f.userRating));
    e.emplace_back(QStringLiteral("owned"), f.owned);
    e.emplace_back(QStringLiteral("price"), optJson(f.price));
    e.emplace_back(QStringLiteral("digital_formats"), optJson(f.digitalFormats));
    e.emplace_back(QStringLiteral("language"), optJson(f.language));
    e.emplace_back(QStringLiteral("available_copies"), optJson(f.availableCopies));
    e.emplace_back(QStringLiteral("private"), f.isPrivate);
    e.emplace_back(QStringLiteral("page_count"), optJson(f.pageCount));
    e.emplace_back(QStringLiteral("added_at"), optJson(f.addedAt));
    e.emplace_back(QStringLiteral("hub_cover_upload_failed_at"), optJson(f.hubCoverUploadFailedAt));
    if (f.wanted) e.emplace_back(QStringLiteral("wanted"), *f.wanted);
    e.emplace_back(QStringLiteral("created_at"), stamp);
    e.emplace_back(QStringLiteral("updated_at"), stamp);
    return e;
}

// A single JSON value's compact text.
QByteArray valueBytes(const QJsonValue& v) {
    // QJsonDocument takes only an array or an object at the top, so the value is wrapped in an
    // array and the two brackets are cut off again: ["a"] becomes "a" with its quotes and escapes
    // intact.
    const QByteArray wrapped = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

}  // namespace

std::optional<QDateTime> Book::parseDateTime(const QString& text) {
    QString t = text.trimmed();
    // "2024-01-02 03:04:05" is as good an ISO text as the one with a T.
    if (t.size() > 10 && t[10] == QLatin1Char(' ')) t[10] = QLatin1Char('T');
    // A text without a zone yields a local date, which isoText later writes without the Z; one
    // that ends in Z yields a UTC date.
    QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!d.isValid()) return std::nullopt;
    return d;
}

namespace {

// "YYYY-MM-DDTHH:MM:SS.mmmZ", the form the core writes, as a UTC date; nothing for any other
// text (the general reader then decides).
std::optional<QDateTime> coreStamp(QByteArrayView t) {
    // Each d stands for one digit and every other character must match exactly. The size test
    // leaves out the literal's closing NUL, which makes 24 characters.
    static constexpr char kShape[] = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (t.size() != qsizetype(sizeof kShape - 1)) return std::nullopt;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char want = kShape[i];
        if (want == 'd' ? (t[i] < '0' || t[i] > '9') : t[i] != want) return std::nullopt;
    }
    // May subtract '0' without a check because the loop above has already proved that these
    // positions hold digits.
    auto num = [&t](qsizetype at, int digits) {
        int v = 0;
        for (int k = 0; k < digits; ++k) v = v * 10 + (t[at + k] - '0');
        return v;
    };
    // In 2024-01-02T03:04:05.678Z the month starts at 5, the day at 8, the hour at 11 and the
    // milliseconds at 20.
    const QDate date(num(0, 4), num(5, 2), num(8, 2));
    const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
    // The right shape can still spell month 13 or hour 24. Such a text is left to the general
    // reader, not rejected here.
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second, num(20, 3)), Qt::UTC);
}

}  // namespace

// The exact stamp is read straight from the bytes; only other forms pay for the conversion to a
// QString.
std::optional<QDateTime> Book::parseDateTime(QByteArrayView utf8) {
    if (std::optional<QDateTime> stamp = coreStamp(utf8)) return stamp;
    return parseDateTime(QString::fromUtf8(utf8));
}

// Gives any JSON value a text form, so that ids, statuses and names need not be strings: 7 becomes
// "7", true becomes "true" and null becomes "null". Callers that want none for a missing value
// must test for it first, as fromJson does.
QString Book::jsonText(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::String: return value.toString();
        case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Double: {
            if (isJsonInteger(value)) return QString::number(value.toInteger());
            const double d = value.toDouble();
            // Whole numbers not stored as integers keep a ".0", so 1e20 gives
            // "100000000000000000000.0". From 1e21 on, the shortest exponent form is used.
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e21) return QString::number(d, 'f', 1);
            return QString::number(d, 'g', QLocale::FloatingPointShortest);
        }
        case QJsonValue::Null:
        case QJsonValue::Undefined: return QStringLiteral("null");
        case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        case QJsonValue::Object:
            return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    return {};
}

// Only the title is required. Text, date, list, price and strict boolean fields throw on a wrong
// type, whereas the integers and the lenient flags turn into none.
Book Book::fromJson(const QJsonObject& json) {
    static const QString kStatus = QStringLiteral("reading_status");
    std::optional<QString> rawStatus;
    if (const QJsonValue s = json.value(kStatus); !isAbsent(s)) {
        // Statuses are brought to one spelling, so "To Read" becomes "to_read". "wanted" becomes
        // "wanting", the word isWished compares with.
        QString t = jsonText(s).toLower().replace(QLatin1Char(' '), QLatin1Char('_'));
        if (t == QLatin1String("wanted")) t = QStringLiteral("wanting");
        rawStatus = t;
    }

    Fields f;
    QJsonValue idValue = json.value(QStringLiteral("uuid"));
    // The uuid wins over the id when both are present. A numeric id such as 12 is kept as the text
    // "12".
    if (isAbsent(idValue)) idValue = json.value(QStringLiteral("id"));
    if (!isAbsent(idValue)) f.id = jsonText(idValue);

    const QJsonValue title = json.value(QStringLiteral("title"));
    if (!title.isString()) kBookFields.typeError(QStringLiteral("title"), "a string");
    f.title = title.toString();

    f.isbn = kBookFields.readText(json, QStringLiteral("isbn"));
    f.summary = kBookFields.readText(json, QStringLiteral("summary"));
    f.publisher = kBookFields.readText(json, QStringLiteral("publisher"));
    f.author = kBookFields.readText(json, QStringLiteral("author"));
    f.language = kBookFields.readText(json, QStringLiteral("language"));

    f.publicationYear = readInteger(json, QStringLiteral("publication_year"));
    f.userRating = readInteger(json, QStringLiteral("user_rating"));
    f.availableCopies = readInteger(json, QStringLiteral("available_copies"));
    f.pageCount = readInteger(json, QStringLiteral("page_count"));

    // "borrowed" and "lent" are moved from the status to the flags, leaving the status unset. An
    // explicit flag has priority: a status of "borrowed" with is_borrowed false ends as not
    // borrowed, since only a flag of none is filled in.
    const bool legacyBorrowed = rawStatus == QLatin1String("borrowed");
    const bool legacyLent = rawStatus == QLatin1String("lent");
    f.readingStatus = (legacyBorrowed || legacyLent) ? std::nullopt : rawStatus;
    f.isBorrowed = readFlag(json, QStringLiteral("is_borrowed"));
    if (!f.isBorrowed && legacyBorrowed) f.isBorrowed = true;
    f.isLent = readFlag(json, QStringLiteral("is_lent"));
    if (!f.isLent && legacyLent) f.isLent = true;
    f.wanted = readFlag(json, QStringLiteral("wanted"));

    const QJsonValue wishedBy = json.value(QStringLiteral("wished_by"));
    if (!isAbsent(wishedBy)) {
        if (!wishedBy.isArray()) kBookFields.typeError(QStringLiteral("wished_by"), "a list");
        QStringList names;
        // Elements of any type are accepted here and turned into text, unlike those of subjects
        // and digital_formats.
        for (const QJsonValue& e : wishedBy.toArray()) names.append(jsonText(e));
        f.wishedBy = std::move(names);
    }

    f.finishedReadingAt = readDate(json, QStringLiteral("finished_reading_at"));
    f.startedReadingAt = readDate(json, QStringLiteral("started_reading_at"));
    f.addedAt = readDate(json, QStringLiteral("added_at"));
    f.hubCoverUploadFailedAt = readDate(json, QStringLiteral("hub_cover_upload_failed_at"));

    // A blank cover counts as no cover, which keeps hasPersistedCover false for it. Any other text
    // is stored untrimmed.
    if (auto cover = kBookFields.readText(json, QStringLiteral("cover_url")); cover && !cover->trimmed().isEmpty()) {
        f.coverUrl = std::move(cover);
    }

    f.subjects = readStringList(json, QStringLiteral("subjects"));
    f.digitalFormats = readStringList(json, QStringLiteral("digital_formats"));

    f.owned = readStrictBool(json, QStringLiteral("owned"), true);
    f.isPrivate = readStrictBool(json, QStringLiteral("private"), false);

    const QJsonValue price = json.value(QStringLiteral("price"));
    if (!isAbsent(price)) {
        if (!price.isDouble()) kBookFields.typeError(QStringLiteral("price"), "a number");
        f.price = price.toDouble();
    }
    return Book(std::move(f));
}

// The pool hands out the addresses of these for absent values, so a book's pointer leads to an
// empty optional and not to nullptr.
const std::optional<QString> Book::kNoText;
const std::optional<QStringList> Book::kNoList;
const std::optional<QDateTime> Book::kNoDate;

// A single book's own author, publisher, status and shelves.
struct Book::OwnTexts final : SharedTexts {
    std::optional<QString> author;
    std::optional<QString> publisher;
    std::optional<QString> readingStatus;
    std::optional<QStringList> subjects;
};

// A pool's texts; a deque never moves what it holds, so the books may point into it as it grows.
struct Book::PoolStore final : SharedTexts {
    std::deque<std::optional<QString>> texts;
    std::deque<std::optional<QStringList>> lists;
};

Book::TextPool::TextPool() : _store(new PoolStore) {}
// Defined here because PoolStore is a complete type only in this place, and deleting it needs
// that.
Book::TextPool::~TextPool() = default;

// Equal texts get the same address: the first book by an author stores the name, and later ones
// with that name point to the same entry. An absent text takes no room in the store.
const std::optional<QString>* Book::TextPool::text(std::optional<QString>&& t) {
    if (!t) return &kNoText;
    // An empty text is not looked up: a hash takes the null and the empty text for one.
    if (t->isEmpty()) return &_store->texts.emplace_back(std::move(t));
    auto it = _texts.constFind(*t);
    if (it != _texts.constEnd()) return *it;
    const std::optional<QString>* kept = &_store->texts.emplace_back(std::move(t));
    // The key is read from the stored entry because t has been moved from by now. It shares the
    // characters with that entry, so no second copy is made.
    _texts.insert(**kept, kept);
    return kept;
}

const std::optional<QStringList>* Book::TextPool::list(std::optional<QStringList>&& l) {
    if (!l) return &kNoList;
    // A list with an empty element skips the lookup for the same reason as an empty text: it could
    // be swapped for one whose element is null.
    if (std::any_of(l->cbegin(), l->cend(), [](const QString& e) { return e.isEmpty(); })) {
        return &_store->lists.emplace_back(std::move(l));
    }
    // Lists match only with the same elements in the same order; "a, b" and "b, a" are stored as
    // two.
    auto it = _lists.constFind(*l);
    if (it != _lists.constEnd()) return *it;
    const std::optional<QStringList>* kept = &_store->lists.emplace_back(std::move(l));
    _lists.insert(**kept, kept);
    return kept;
}

namespace {

// A list book's own texts in one block, one allocation instead of one each: every text is a
// QString over its part of the block and holds on to the whole of it; a change to any of them
// copies it out as for any shared text. Each part ends in a NUL, as a QString's data does.
// Absent texts are nullptr. The UTF-8 summary, when there is one, takes the block's last part
// as a QByteArray (an array block is freed alike whatever its element type); it is only read.
void packTexts(std::initializer_list<QString*> texts, std::optional<QByteArrayView> summary, QByteArray& summaryOut) {
    qsizetype units = 0;
    int parts = 0;
    for (const QString* t : texts) {
        if (!t || t->isEmpty()) continue;
        // Counted in 16-bit units, with one more for each closing NUL.
        units += t->size() + 1;
        ++parts;
    }
    const bool packSummary = summary && !summary->isEmpty();
    const auto summaryApart = [&] {
        if (summary) summaryOut = summary->toByteArray();
    };
    // With fewer than two parts a shared block would save no allocation, so the texts stay as they
    // are and the summary gets an array of its own.
    if (parts + (packSummary ? 1 : 0) < 2) return summaryApart();
    // Room for the bytes and their NUL, rounded up to 16-bit units: 4 bytes need 3 units, and so
    // do 5.
    const qsizetype summaryUnits = packSummary ? (summary->size() + 2) / 2 : 0;
    auto [header, data] = QTypedArrayData<char16_t>::allocate(units + summaryUnits);
    // If the block cannot be had, the texts have not been touched yet and remain valid where they
    // are.
    if (!header) return summaryApart();
    char16_t* at = data;
    bool first = true;
    for (QString* t : texts) {
        if (!t || t->isEmpty()) continue;
        const qsizetype n = t->size();
        // The copy has to come before the assignment to *t below, which lets go of the storage
        // being read here. The block's count must end equal to its number of parts, since each
        // part drops one reference when it dies.
        std::memcpy(at, t->constData(), size_t(n) * sizeof(char16_t));
        at[n] = u'\0';
        // The block starts with one reference, the first part's.
        if (!std::exchange(first, false)) header->ref();
        *t = QString(QString::DataPointer(header, at, n));
        at += n + 1;
    }
    if (packSummary) {
        // Here at points just behind the last text's NUL, where the units reserved for the summary
        // begin.
        auto* bytes = reinterpret_cast<char*>(at);
        const qsizetype n = summary->size();
        std::memcpy(bytes, summary->data(), size_t(n));
        bytes[n] = '\0';
        if (!std::exchange(first, false)) header->ref();
        summaryOut = QByteArray(QByteArray::DataPointer(static_cast<QTypedArrayData<char>*>(static_cast<QArrayData*>(header)), bytes, n));
    } else {
        // An empty summary needs no room in the block; an absent one leaves summaryOut as it was.
        summaryApart();
    }
}

// Lets packTexts rewrite the text inside the optional in place, or skip it when there is none.
QString* engaged(std::optional<QString>& t) { return t ? &*t : nullptr; }

}  // namespace

// A number is split into a presence bit and a value, so that a rating of 0 (bit set, value 0)
// stays distinct from no rating (bit clear, value 0). The three optional flags need three states
// each and go through flagBits.
void Book::setFields(Fields&& f) {
    _id = std::move(f.id);
    _title = std::move(f.title);
    _isbn = std::move(f.isbn);
    _coverUrl = std::move(f.coverUrl);
    _finishedReadingAt = f.finishedReadingAt;
    _startedReadingAt = f.startedReadingAt;
    _addedAt = f.addedAt;
    _hasYear = f.publicationYear.has_value();
    _publicationYear = f.publicationYear.value_or(0);
    _hasRating = f.userRating.has_value();
    _userRating = f.userRating.value_or(0);
    _hasPages = f.pageCount.has_value();
    _pageCount = f.pageCount.value_or(0);
    _hasPrice = f.price.has_value();
    _price = f.price.value_or(0);
    _owned = f.owned;
    _isPrivate = f.isPrivate;
    _isBorrowed = flagBits(f.isBorrowed);
    _isLent = flagBits(f.isLent);
    _wanted = flagBits(f.wanted);
}

// A book without any of these values gets no Extras block at all, so readers must allow for a null
// _extras. textSummary is none when the summary is held as UTF-8 instead.
void Book::setExtras(Fields& f, std::optional<QString> textSummary) {
    if (!f.digitalFormats && !f.language && !f.availableCopies && !f.hubCoverUploadFailedAt && !f.wishedBy &&
        !textSummary) {
        return;
    }
    auto* x = new Extras;
    x->digitalFormats = std::move(f.digitalFormats);
    x->language = std::move(f.language);
    x->availableCopies = f.availableCopies;
    x->hubCoverUploadFailedAt = f.hubCoverUploadFailedAt;
    x->wishedBy = std::move(f.wishedBy);
    x->summary = std::move(textSummary);
    _extras.reset(x);
}

// With none of the four set, nothing is allocated and the pointers keep their initial values.
void Book::setOwnTexts(Fields& f) {
    if (!f.author && !f.publisher && !f.readingStatus && !f.subjects) return;
    auto* own = new OwnTexts;
    own->author = std::move(f.author);
    own->publisher = std::move(f.publisher);
    own->readingStatus = std::move(f.readingStatus);
    own->subjects = std::move(f.subjects);
    // The pointers below lead into this object, so _texts must hold it for as long as they are in
    // use.
    _texts.d.reset(own);
    _author = &own->author;
    _publisher = &own->publisher;
    _readingStatus = &own->readingStatus;
    _subjects = &own->subjects;
}

Book::Book(Fields fields) {
    setOwnTexts(fields);
    setExtras(fields, std::move(fields.summary));
    setFields(std::move(fields));
}

// The bytes are the summary, even when empty, and fields.summary is ignored. Decoding waits until
// summary() is called.
Book::Book(Fields fields, QByteArray summaryUtf8) : _summaryUtf8(std::move(summaryUtf8)), _hasSummaryUtf8(1) {
    setOwnTexts(fields);
    setExtras(fields, std::nullopt);
    setFields(std::move(fields));
}

// For books of a list: repeated texts come from the pool and the book's own are packed into one
// block. _texts takes the pool's store because the four pointers set below lead into it.
Book::Book(Fields fields, std::optional<QByteArrayView> summaryUtf8, TextPool& pool) : _texts(pool._store.data()) {
    _author = pool.text(std::move(fields.author));
    _publisher = pool.text(std::move(fields.publisher));
    _readingStatus = pool.text(std::move(fields.readingStatus));
    _subjects = pool.list(std::move(fields.subjects));
    // Must run before setFields, which moves these texts into the members; packed afterwards, the
    // members would not share the block.
    packTexts({engaged(fields.id), &fields.title, engaged(fields.isbn), engaged(fields.coverUrl)}, summaryUtf8,
              _summaryUtf8);
    // The bit is set even for an empty summary, so summary() gives an empty text and not none.
    if (summaryUtf8) {
        _hasSummaryUtf8 = 1;
        setExtras(fields, std::nullopt);
    } else {
        setExtras(fields, std::move(fields.summary));
    }
    setFields(std::move(fields));
}

// The UTF-8 form has priority and is decoded anew on each call, so a caller that needs the text
// repeatedly should keep the result.
std::optional<QString> Book::summary() const {
    if (_hasSummaryUtf8) return QString::fromUtf8(_summaryUtf8);
    return _extras ? _extras->summary : std::nullopt;
}

Book::Fields Book::fields() const {
    // Designated initialisers must follow the order in which Fields declares its members; a new
    // field goes at the matching place.
    return Fields{
        .id = _id,
        .title = _title,
        .isbn = _isbn,
        .summary = summary(),
        .publisher = publisher(),
        .publicationYear = publicationYear(),
        .readingStatus = readingStatus(),
        .finishedReadingAt = _finishedReadingAt,
        .startedReadingAt = _startedReadingAt,
        .author = author(),
        .subjects = subjects(),
        .coverUrl = _coverUrl,
        .userRating = userRating(),
        .owned = owned(),
        .price = price(),
        .digitalFormats = digitalFormats(),
        .language = language(),
        .availableCopies = availableCopies(),
        .isPrivate = isPrivate(),
        .pageCount = pageCount(),
        .addedAt = _addedAt,
        .hubCoverUploadFailedAt = hubCoverUploadFailedAt(),
        .isBorrowed = isBorrowed(),
        .isLent = isLent(),
        .wanted = wanted(),
        .wishedBy = wishedBy(),
    };
}

QJsonObject Book::toJson(const QDateTime& now) const {
    QJsonObject out;
    // QJsonObject sorts its keys, so the order of writerEntries is lost here; toJsonBytes keeps
    // it.
    for (auto& [key, value] : writerEntries(fields(), now)) out.insert(key, value);
    return out;
}

QByteArray Book::toJsonBytes(const QDateTime& now) const {
    QByteArray out = "{";
    bool first = true;
    for (const auto& [key, value] : writerEntries(fields(), now)) {
        if (!first) out += ',';
        first = false;
        // Keys pass through valueBytes too, which adds their quotes and escapes.
        out += valueBytes(key);
        out += ':';
        out += valueBytes(value);
    }
    out += '}';
    return out;
}

Book Book::copyWithCoverUrl(std::optional<QString> coverUrl) const {
    Book b = *this;
    // None clears the cover; it does not mean "keep the old one". A blank text is stored as given,
    // without the filter fromJson applies.
    b._coverUrl = std::move(coverUrl);
    return b;
}

Book Book::copyWithRating(std::optional<int> rating) const {
    Book b = *this;
    // None removes the rating, while 0 is kept as a rating of 0.
    b._hasRating = rating.has_value();
    b._userRating = rating.value_or(0);
    return b;
}

Book Book::copyWithoutReadingStatus() const {
    Book b = *this;
    // The pointer is turned to the shared empty value and the old text left alone, because other
    // books from the same pool may point to it.
    b._readingStatus = &kNoText;
    // The reading dates go along with the status, so none is left behind on a book without one.
    b._startedReadingAt.reset();
    b._finishedReadingAt.reset();
    return b;
}

// Either sign is enough: a "wanting" status counts even when the wanted flag is false, and an
// unset flag counts as no.
bool Book::isWished() const { return readingStatus() == QLatin1String("wanting") || wanted() == true; }

bool Book::hasPersistedCover() const { return _coverUrl && !_coverUrl->isEmpty(); }

bool Book::isNew(const QDateTime& now) const {
    // A book without a known date of addition is not new.
    if (!_addedAt) return false;
    // Whole days, truncated toward zero.
    const qint64 days = _addedAt->msecsTo(now) / (24LL * 60 * 60 * 1000);
    // 6 days and 23 hours count as 6 and are still new; exactly 7 days are not. A date later than
    // now gives zero or a negative count and so passes as new.
    return days < 7;
}

std::optional<QString> Book::_rebaseLocal(const std::optional<QString>& path) const {
    // Rebasing needs the book's id, so without one the path is returned unchanged.
    if (!path || !_id) return path;
    return LocalCoverResolver::resolve(*path, _id);
}

std::optional<QString> Book::displayCoverUrl() const {
    // Two steps in a fixed order: the address is first chosen from the stored cover and the ISBN,
    // and only that result is rebased.
    return _rebaseLocal(CoverUrlResolver::resolveForLocal(_coverUrl, _isbn));
}

std::optional<QString> Book::largeCoverUrl() const {
    return _rebaseLocal(CoverUrlResolver::resolveForLocal(_coverUrl, _isbn, /*large=*/true));
}
