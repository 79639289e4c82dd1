// ApiService: the own catalogue's books, copies and shelves, and the outside search and ISBN
// lookup through the core's local server.

#include <cmath>
#include <limits>
#include <stdexcept>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUrl>

#include "api_request_parts.h"
#include "api_service.h"
#include "auth_service.h"
#include "utils/cover_url_resolver.h"
#include "corewire/records/core_book.h"
#include "ffi_service.h"
#include "models/book.h"
#include "models/contact.h"
#include "models/external_search_result.h"
#include "models/tag.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "translation_service.h"
#include "utils/errors.h"
#include "utils/publication_year.h"

namespace {

using api_parts::loopback;
using api_parts::segment;

using corewire::CoreBook;



QString bookPath(const QString& id) { return QStringLiteral("/api/books/") + segment(id); }


// Returns the new exception instead of throwing it, so that callers write "throw failure(...)"
// inside their handler. The original type is lost: whoever awaits getBooks over HTTP catches a
// runtime_error, not an HttpError.
std::runtime_error failure(const char* prefix, const std::exception_ptr& error) {
    return std::runtime_error((QString::fromUtf8(prefix) + errorText(error)).toStdString());
}

// QJsonDocument takes an object or an array at the top level, hence the three cases; a scalar is
// wrapped in an array and loses the brackets again, so 5 goes through [5] back to 5.
QString compactJson(const QJsonValue& value) {
    if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray()) return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
}

// --- Book maps as core records ---------------------------------------------------------------

[[noreturn]] void wrongType(const QString& key, const char* expected) {
    // Being noreturn, it lets the readers below use the value right after their type check.
    // createBook and updateBook build their records inside a try, so in native mode this error
    // comes back as a 500 answer.
    throw std::invalid_argument(
        QStringLiteral("\"%1\" must be %2").arg(key, QString::fromLatin1(expected)).toStdString());
}

bool absentOrNull(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

std::optional<int32_t> integerOf(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    const double d = v.toDouble();
    // JSON numbers arrive as doubles. 12.0 gives 12, while 12.5 and 3000000000 give nothing; the
    // range test has to come before the cast, which is undefined for a double outside int32.
    if (std::floor(d) != d || d < std::numeric_limits<int32_t>::min() || d > std::numeric_limits<int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(d);
}

std::optional<std::string> textOrNull(const QJsonObject& data, const QString& key) {
    const QJsonValue v = data.value(key);
    // A missing key and an explicit null both give no value here; a caller to whom the difference
    // matters, such as recordForUpdate, must test for the key first.
    if (absentOrNull(v)) return std::nullopt;
    if (!v.isString()) wrongType(key, "a text or null");
    return v.toString().toStdString();
}

bool boolean(const QJsonObject& data, const QString& key) {
    const QJsonValue v = data.value(key);
    // A missing or null value throws as well, so callers check for the key before they ask.
    if (!v.isBool()) wrongType(key, "a bool");
    return v.toBool();
}

std::optional<int32_t> yearOf(const QJsonValue& v) {
    if (absentOrNull(v)) return std::nullopt;
    // A whole number is taken as the year without parsing; anything else, a fraction included,
    // goes through its text form to the year parser.
    if (const auto n = integerOf(v)) return n;
    return publication_year::parsePublicationYear(Book::jsonText(v));
}

std::optional<std::string> subjectsOf(const QJsonValue& v) {
    if (absentOrNull(v)) return std::nullopt;
    // The core record holds the subjects as one string of JSON text, so the list a, b is stored as
    // ["a","b"] and a single text keeps its quotes.
    return compactJson(v).toStdString();
}

std::optional<double> priceOf(const QJsonValue& v) {
    // A price given as text is dropped without an error, unlike a rating, which throws.
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

std::optional<int32_t> pageCountOf(const QJsonValue& v) {
    if (absentOrNull(v)) return std::nullopt;
    if (const auto n = integerOf(v)) return n;
    bool ok = false;
    // Anything but a whole number is read through its text form, and toInt accepts no trailing
    // words: "320 p." gives no page count instead of 320.
    const int n = Book::jsonText(v).toInt(&ok);
    return ok ? std::optional<int32_t>(n) : std::nullopt;
}

std::optional<std::vector<std::string>> formatsOf(const QJsonValue& v) {
    // An empty list yields an empty vector, which stays distinct from the "no value" given for
    // anything that is not a list.
    if (!v.isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (const QJsonValue& e : v.toArray()) out.push_back(Book::jsonText(e).toStdString());
    return out;
}

std::optional<int32_t> ratingOf(const QJsonObject& data, const QString& key) {
    const QJsonValue v = data.value(key);
    if (absentOrNull(v)) return std::nullopt;
    const auto n = integerOf(v);
    // Stricter than pageCountOf: a rating of "4" as text or 3.5 as a number is refused instead of
    // being converted or dropped.
    if (!n) wrongType(key, "an integer or null");
    return n;
}

std::optional<std::string> timeOf(const QJsonValue& v) {
    // The text is handed on as it came, without being parsed as a date; a value that is not text
    // counts as no time.
    if (!v.isString()) return std::nullopt;
    return v.toString().toStdString();
}

std::optional<std::string> std_(const std::optional<QString>& s) {
    if (!s) return std::nullopt;
    return s->toStdString();
}

std::optional<std::string> isoText(const std::optional<QDateTime>& t) {
    if (!t) return std::nullopt;
    // Stored times go back to the core as ISO text with milliseconds, for example
    // 2024-03-05T10:00:00.000Z for a time in UTC.
    return t->toString(Qt::ISODateWithMs).toStdString();
}

std::optional<std::vector<std::string>> stdList(const std::optional<QStringList>& list) {
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    for (const QString& s : *list) out.push_back(s.toStdString());
    return out;
}

// These spell the keys of the caller's maps, and some also name query parameters and lookup
// results, so changing one changes every use together.
const QString kTitle = QStringLiteral("title");
const QString kAuthor = QStringLiteral("author");
const QString kIsbn = QStringLiteral("isbn");
const QString kPublisher = QStringLiteral("publisher");
const QString kCoverUrl = QStringLiteral("cover_url");
const QString kReadingStatus = QStringLiteral("reading_status");
const QString kDescription = QStringLiteral("description");
const QString kSummary = QStringLiteral("summary");
const QString kYear = QStringLiteral("publication_year");
const QString kSubjects = QStringLiteral("subjects");
const QString kPrice = QStringLiteral("price");
const QString kPrivate = QStringLiteral("private");
const QString kPageCount = QStringLiteral("page_count");
const QString kFormats = QStringLiteral("digital_formats");
const QString kOwned = QStringLiteral("owned");
const QString kRating = QStringLiteral("user_rating");
const QString kFinished = QStringLiteral("finished_reading_at");
const QString kStarted = QStringLiteral("started_reading_at");
const QString kAdded = QStringLiteral("added_at");
const QString kUploadFailed = QStringLiteral("hub_cover_upload_failed_at");

// Builds the record for a new book from the caller's map. It throws on a wrongly typed text or
// bool, while an unusable price or page count simply becomes no value.
CoreBook recordForCreate(const QJsonObject& data) {
    CoreBook b;
    const QJsonValue title = data.value(kTitle);
    if (!absentOrNull(title) && !title.isString()) wrongType(kTitle, "a text");
    // Only a missing or null title becomes "Untitled"; an empty text is kept as it is.
    b.title = absentOrNull(title) ? std::string("Untitled") : title.toString().toStdString();
    b.author = textOrNull(data, kAuthor);
    b.isbn = textOrNull(data, kIsbn);
    b.publisher = textOrNull(data, kPublisher);
    b.coverUrl = textOrNull(data, kCoverUrl);
    b.readingStatus = textOrNull(data, kReadingStatus);
    // "description" wins when it holds a value, and a null one falls back to "summary". In
    // recordForUpdate the mere presence of the key decides.
    b.summary = !absentOrNull(data.value(kDescription)) ? textOrNull(data, kDescription) : textOrNull(data, kSummary);
    b.publicationYear = yearOf(data.value(kYear));
    b.subjects = subjectsOf(data.value(kSubjects));
    b.price = priceOf(data.value(kPrice));
    // A null counts as not private here, whereas recordForUpdate passes a present null to
    // boolean(), which throws.
    b.isPrivate = absentOrNull(data.value(kPrivate)) ? false : boolean(data, kPrivate);
    b.pageCount = pageCountOf(data.value(kPageCount));
    b.digitalFormats = formatsOf(data.value(kFormats));
    // Fixed whatever the map says: createBook evaluates "owned" itself and sets the mark in a
    // second step, once the copy exists.
    b.owned = false;
    return b;
}

// Keys left out keep the stored values; an untouched cover keeps the stored value as stored
// (a portable "<id>.jpg" must not become this machine's absolute path).
CoreBook recordForUpdate(const QJsonObject& data, const Book& stored) {
    // The test is for the key, not for a value: {"author": null} empties the author, while a map
    // without "author" keeps the stored one.
    const auto has = [&data](const QString& key) { return data.contains(key); };
    // The core gets a complete record, not a patch, so each field has to be filled from the map or
    // from the stored book. A field added to the record and forgotten here would go out without
    // its value on every update.
    CoreBook b;
    b.id = std_(stored.id());
    const QJsonValue title = data.value(kTitle);
    if (!absentOrNull(title) && !title.isString()) wrongType(kTitle, "a text");
    // The title is the exception to the key rule: a null title keeps the stored one, since the
    // record's title is not optional.
    b.title = absentOrNull(title) ? stored.title().toStdString() : title.toString().toStdString();
    b.author = has(kAuthor) ? textOrNull(data, kAuthor) : std_(stored.author());
    b.isbn = has(kIsbn) ? textOrNull(data, kIsbn) : std_(stored.isbn());
    b.publisher = has(kPublisher) ? textOrNull(data, kPublisher) : std_(stored.publisher());
    b.coverUrl = has(kCoverUrl) ? textOrNull(data, kCoverUrl)
                                : std_(CoverUrlResolver::resolveForLocal(stored.coverUrl(), stored.isbn()));
    b.readingStatus = has(kReadingStatus) ? textOrNull(data, kReadingStatus) : std_(stored.readingStatus());
    // The first key present decides, even with null: {"description": null, "summary": "x"} leaves
    // the summary empty.
    b.summary = has(kDescription) ? textOrNull(data, kDescription)
                : has(kSummary)   ? textOrNull(data, kSummary)
                                  : std_(stored.summary());
    b.publicationYear = has(kYear) ? yearOf(data.value(kYear)) : stored.publicationYear();
    if (has(kSubjects)) {
        b.subjects = subjectsOf(data.value(kSubjects));
    } else if (stored.subjects()) {
        // The stored list is encoded again in the same JSON text form that subjectsOf produces, so
        // both branches write the field alike. A book without subjects leaves the field unset.
        b.subjects = compactJson(QJsonArray::fromStringList(*stored.subjects())).toStdString();
    }
    b.userRating = has(kRating) ? ratingOf(data, kRating) : stored.userRating();
    // A present "owned" must be a real bool; null throws and thereby fails the whole update before
    // anything is written.
    b.owned = has(kOwned) ? boolean(data, kOwned) : stored.owned();
    b.isPrivate = has(kPrivate) ? boolean(data, kPrivate) : stored.isPrivate();
    b.price = has(kPrice) ? priceOf(data.value(kPrice)) : stored.price();
    b.pageCount = has(kPageCount) ? pageCountOf(data.value(kPageCount)) : stored.pageCount();
    b.digitalFormats = has(kFormats) ? formatsOf(data.value(kFormats)) : stdList(stored.digitalFormats());
    b.finishedReadingAt = has(kFinished) ? timeOf(data.value(kFinished)) : isoText(stored.finishedReadingAt());
    b.startedReadingAt = has(kStarted) ? timeOf(data.value(kStarted)) : isoText(stored.startedReadingAt());
    b.addedAt = has(kAdded) ? timeOf(data.value(kAdded)) : isoText(stored.addedAt());
    b.hubCoverUploadFailedAt =
        has(kUploadFailed) ? timeOf(data.value(kUploadFailed)) : isoText(stored.hubCoverUploadFailedAt());
    return b;
}

// The answer body native mode makes up in place of a server's. It carries the id under two keys,
// both null when the core gave none, and the title; it is not the full book, so callers must load
// that separately.
QJsonObject madeBookBody(const CoreBook& b) {
    const QString id = b.id ? QString::fromStdString(*b.id) : QString();
    QJsonObject body{{QStringLiteral("id"), b.id ? QJsonValue(id) : QJsonValue()},
                     {QStringLiteral("uuid"), b.id ? QJsonValue(id) : QJsonValue()},
                     {kTitle, QString::fromStdString(b.title)}};
    return body;
}

// --- ISBN matching ---------------------------------------------------------------------------

QString cleanIsbn(const QString& isbn) {
    QString out;
    for (const QChar c : isbn) {
        // Keeps ASCII digits and the capital X that can end an ISBN-10, so hyphens and blanks do
        // not matter: "978-0-306-40615-7" becomes "9780306406157" and "0-8044-2957-X" becomes
        // "080442957X".
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('X')) out.append(c);
    }
    return out;
}

// --- Searches --------------------------------------------------------------------------------

HttpRequest searchRequest(QString path, QList<QPair<QString, QString>> query) {
    HttpRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    // The limits are set on the request, not on a client, so they travel with it whichever client
    // _sendSearch chooses.
    request.connectTimeout = std::chrono::seconds(10);
    request.receiveTimeout = std::chrono::seconds(20);
    return request;
}

bool isUnknownAuthor(const QString& name) {
    const QString lower = name.toLower();
    // The whole name is compared, ignoring case: "UNKNOWN" is a placeholder, but a name that
    // merely begins with "Unknown" is kept.
    return lower == QLatin1String("unknown author") || lower == QLatin1String("unknown");
}

QJsonValue joinedAuthors(const QJsonValue& authors) {
    // Absent authors give null, but a list holding nothing except placeholders gives an empty
    // text, so a reader has to expect both.
    if (absentOrNull(authors)) return QJsonValue();
    QStringList names;
    // A single author outside a list is handled as a list of one.
    const QJsonArray list = authors.isArray() ? authors.toArray() : QJsonArray{authors};
    for (const QJsonValue& a : list) {
        // Entries may be plain texts or objects with a "name": [{"name":"Ann"}, "Unknown", "Ben"]
        // becomes "Ann, Ben". Any other kind turns into an empty object here, has no name and is
        // skipped.
        const QJsonValue name = a.isString() ? a : a.toObject().value(QStringLiteral("name"));
        if (absentOrNull(name)) continue;
        const QString text = Book::jsonText(name);
        if (isUnknownAuthor(text)) continue;
        names.append(text);
    }
    return names.join(QStringLiteral(", "));
}

QJsonValue orNull(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    // Inserting an undefined value into a QJsonObject removes the key, so it is turned into null
    // to keep the key in lookupBook's result.
    return v.isUndefined() ? QJsonValue() : v;
}

QString libraryIdText(const std::optional<int>& id) { return id ? QString::number(*id) : QStringLiteral("null"); }

bool bodyContains(const HttpResponse& r, const char* text) {
    // The text may be found in the raw bytes or in the parsed body written out again; one of the
    // two is enough. The comparison is case-sensitive.
    return QString::fromUtf8(r.rawBody).contains(QLatin1String(text)) ||
           (r.body && compactJson(*r.body).contains(QLatin1String(text)));
}

const QString kLibraryId = QStringLiteral("library_id");

}  // namespace

// --- Books -----------------------------------------------------------------------------------

QCoro::Task<QList<Book>> ApiService::getBooks(std::optional<QString> title, std::optional<QString> tag) {
    // Native mode returns before the try, so errors of the FFI service reach the caller unchanged;
    // only HTTP errors get the prefix below.
    if (_useFfi) co_return co_await FfiService::instance().getBooks(title, tag);
    try {
        QList<QPair<QString, QString>> query;
        if (title) query.append({kTitle, *title});
        if (tag) query.append({QStringLiteral("tag"), *tag});
        const QString path = QStringLiteral("/api/books");
        const HttpResponse r = co_await _client->get(path, query);
        if (r.statusCode != 200) {
            throw std::runtime_error(QStringLiteral("Failed to load books (Status: %1)").arg(r.statusCode).toStdString());
        }
        QList<Book> books;
        // A 200 answer without a body, or without a "books" list, counts as an empty catalogue and
        // not as an error; getTags is stricter about its list.
        const QJsonValue list = r.body && r.body->isObject() ? r.body->toObject().value(QStringLiteral("books")) : QJsonValue();
        if (list.isArray()) {
            for (const QJsonValue& e : list.toArray()) books.append(Book::fromJson(e.toObject()));
        }
        co_return books;
    } catch (...) {
        throw failure("Failed to load books: ", std::current_exception());
    }
}

QCoro::Task<Book> ApiService::getBook(QString id) {
    if (_useFfi) co_return co_await FfiService::instance().getBook(id);
    co_return co_await _getBookHttp(id);
}

QCoro::Task<Book> ApiService::_getBookHttp(QString id) {
    try {
        const HttpResponse r = co_await _client->get(bookPath(id));
        if (r.statusCode != 200) throw std::runtime_error("Failed to load book");
        // A missing body reaches Book::fromJson as an empty object, so what happens then is
        // decided there.
        co_return Book::fromJson(r.body ? r.body->toObject() : QJsonObject());
    } catch (...) {
        throw failure("Failed to load book: ", std::current_exception());
    }
}

// HTTP mode leaves everything to the server. Native mode does the steps itself: create the book,
// add a copy unless "owned" is false, then mark the book as owned. Failures of the native steps
// come back as a 500 answer, not as an exception, so callers must look at the status.
QCoro::Task<HttpResponse> ApiService::createBook(QJsonObject data) {
    const QString path = QStringLiteral("/api/books");
    if (!_useFfi) co_return co_await _client->post(path, data);

    // Both live outside the try because the clean-up needs them afterwards: C++ allows no co_await
    // inside a catch block, so the handler only notes the error and the deletion happens below it.
    std::optional<QString> failed;
    std::optional<QString> createdId;
    try {
        const CoreBook created = co_await FfiService::instance().createBook(recordForCreate(data));
        if (created.id) createdId = QString::fromStdString(*created.id);
        const QJsonValue ownedValue = data.value(kOwned);
        // Only an explicit false skips the copy; a missing key, null or any other value counts as
        // owned.
        if (!(ownedValue.isBool() && !ownedValue.toBool())) {
            // Without an id no copy can point at the book. The clean-up is skipped in this case,
            // since it has no id to delete either.
            if (!createdId) throw std::runtime_error("Native createBook returned null id");
            const QJsonObject copy{{QStringLiteral("book_id"), *createdId},
                                   {QStringLiteral("is_temporary"), false},
                                   {QStringLiteral("status"), QStringLiteral("available")}};
            // Has to come before the ownership update: when it throws, control goes to the handler
            // and the book is deleted again.
            co_await createCopy(copy);
            std::optional<QString> notOwned;
            try {
                const QJsonObject owned{{kOwned, true}};
                const HttpResponse u = co_await updateBook(*createdId, owned);
                // In native mode updateBook reports failure through its status and does not throw,
                // so the status needs its own check beside the handler.
                if (u.statusCode != 200) notOwned = u.statusMessage.value_or(QString::number(u.statusCode));
            } catch (...) {
                notOwned = errorText(std::current_exception());
            }
            // A failed ownership mark is only logged. The book and its copy both stay, and the
            // caller still gets 201.
            if (notOwned) {
                qWarning().noquote() << QStringLiteral("⚠️ Failed to update ownership status: ") + *notOwned;
            } else {
                qInfo().noquote() << QStringLiteral("✅ Ownership status updated to true for Book ") + *createdId;
            }
        }
        co_return HttpResponse::made(201, path, madeBookBody(created));
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("FFI createBook error: ") + *failed;
    // A book without its copy is taken back, so that a retry does not make a second one.
    if (createdId) {
        try {
            // A failure to delete is logged and goes no further, so the answer below still carries
            // the error that stopped the creation.
            co_await FfiService::instance().deleteBook(*createdId);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("⚠️ Failed to remove the book left without a copy: ") +
                                        errorText(std::current_exception());
        }
    }
    co_return HttpResponse::madeWithMessage(500, path, *failed);
}

// Native mode reads the stored book, lays the given keys over it and writes the complete record
// back; HTTP mode sends just the given keys and leaves the merging to the server.
QCoro::Task<HttpResponse> ApiService::updateBook(QString id, QJsonObject data) {
    const QString path = bookPath(id);
    if (!_useFfi) co_return co_await _client->put(path, data);
    std::optional<QString> failed;
    try {
        // The read has to come first, because recordForUpdate takes every key missing from the map
        // from this book. If it fails, nothing is written.
        const Book stored = co_await FfiService::instance().getBook(id);
        const CoreBook updated = co_await FfiService::instance().updateBook(id, recordForUpdate(data, stored));
        QJsonObject body = madeBookBody(updated);
        body.insert(QStringLiteral("message"), QStringLiteral("Book updated successfully"));
        co_return HttpResponse::made(200, path, body);
    } catch (...) {
        // This also catches type errors from recordForUpdate, so a wrongly typed key yields a 500
        // with its message.
        failed = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("FFI updateBook error: ") + *failed;
    co_return HttpResponse::madeWithMessage(500, path, *failed);
}

QCoro::Task<HttpResponse> ApiService::deleteBook(QString id) {
    const QString path = bookPath(id);
    if (!_useFfi) co_return co_await _client->del(path);
    std::optional<QString> failed;
    try {
        co_await FfiService::instance().deleteBook(id);
        // Shaped like a server's answer, so that callers can check the status in the same way in
        // both modes.
        co_return HttpResponse::made(200, path, QJsonObject{{QStringLiteral("message"), QStringLiteral("Book deleted successfully")}});
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("FFI deleteBook error: ") + *failed;
    co_return HttpResponse::madeWithMessage(500, path, *failed);
}

QCoro::Task<std::optional<Book>> ApiService::findBookByIsbn(QString isbn) {
    if (isbn.isEmpty()) co_return std::nullopt;
    const QString clean = cleanIsbn(isbn);
    // The length is tested after cleaning, so "12345" returns here without loading the catalogue.
    // The check digit is not verified.
    if (clean.size() != 10 && clean.size() != 13) co_return std::nullopt;
    try {
        const QList<Book> books = co_await getBooks();
        for (const Book& b : books) {
            // Loads all books through getBooks, in either mode, and returns the first match.
            // Stored ISBNs are cleaned the same way, but the 10 and 13 character forms are not
            // converted: 0306406152 does not match 9780306406157.
            if (b.isbn() && cleanIsbn(*b.isbn()) == clean) co_return b;
        }
    } catch (...) {
        // A catalogue that cannot be loaded looks to the caller like a book that was not found;
        // only the log tells them apart.
        qWarning().noquote() << QStringLiteral("findBookByIsbn error: ") + errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<QList<Tag>> ApiService::getTags() {
    if (_useFfi) co_return co_await FfiService::instance().getTags();
    try {
        const QString path = QStringLiteral("/api/books/tags");
        const HttpResponse r = co_await _client->get(path);
        if (r.statusCode != 200) throw std::runtime_error("Failed to load tags");
        // Unlike getBooks, this takes the list itself as the body and treats any other shape as an
        // error, not as an empty result.
        if (!r.body || !r.body->isArray()) throw std::runtime_error("the tag list is not a JSON list");
        QList<Tag> tags;
        for (const QJsonValue& e : r.body->toArray()) tags.append(Tag::fromJson(e.toObject()));
        co_return tags;
    } catch (...) {
        throw failure("Failed to load tags: ", std::current_exception());
    }
}

// --- Copies ----------------------------------------------------------------------------------

QCoro::Task<HttpResponse> ApiService::getBookCopies(QString bookId) {
    qInfo().noquote() << QStringLiteral("📦 getBookCopies: bookId=") + bookId;
    const QString path = bookPath(bookId) + QStringLiteral("/copies");
    if (!_useFfi) co_return co_await _client->get(path);
    std::optional<QString> failed;
    try {
        // The client is held in a local variable because it has to outlive the await; the
        // coroutine keeps it until the reply is there.
        const auto client = _plainLocalClient();
        co_return co_await client->get(path);
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("❌ getBookCopies error: ") + *failed;
    // In native mode a failed request is answered as 200 with no copies, so callers cannot tell it
    // from a book without copies. In HTTP mode the error reaches them.
    co_return HttpResponse::made(200, path, QJsonObject{{QStringLiteral("copies"), QJsonArray()}, {QStringLiteral("total"), 0}});
}

// Sends one attempt and lets errors through untouched, because createCopy needs the HttpError with
// its response to decide on a repair.
QCoro::Task<HttpResponse> ApiService::_postCopy(QJsonObject body) {
    const QString path = QStringLiteral("/api/copies");
    if (!_useFfi) co_return co_await _client->post(path, body);
    const auto client = _plainLocalClient();
    co_return co_await client->post(path, body);
}

// Fills in the library id, posts the copy and, on two known failures, repairs the cause and posts
// once more: a stale library id (400) and a missing library (500). Any other error is logged and
// thrown on with its original type.
QCoro::Task<HttpResponse> ApiService::createCopy(QJsonObject data) {
    QJsonObject body = data;
    AuthService auth;
    // A library_id given by the caller is respected, even null. Otherwise the id comes from
    // AuthService, then in native mode from the first contact, and failing both it is sent as
    // null.
    if (!body.contains(kLibraryId)) {
        std::optional<int> id;
        try {
            id = co_await auth.getLibraryId();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("⚠️ Failed to get library_id from AuthService: ") +
                                        errorText(std::current_exception());
        }
        if (!id && _useFfi) {
            try {
                const QList<Contact> contacts = co_await FfiService::instance().getContacts();
                if (!contacts.isEmpty()) {
                    id = contacts.first().libraryOwnerId();
                    qInfo().noquote() << QStringLiteral("🔍 Recovered library_id %1 from local contacts").arg(libraryIdText(id));
                    // Saved so that the next call finds it through AuthService. If the saving
                    // throws, the handler logs it and this call still uses the id, which is
                    // already set.
                    if (id) co_await auth.saveLibraryId(*id);
                }
            } catch (...) {
                qWarning().noquote() << QStringLiteral("⚠️ Failed to recover library_id from contacts: ") +
                                            errorText(std::current_exception());
            }
        }
        body.insert(kLibraryId, id ? QJsonValue(*id) : QJsonValue());
    }
    if (!body.contains(QStringLiteral("is_temporary"))) body.insert(QStringLiteral("is_temporary"), false);

    const QJsonValue given = body.value(kLibraryId);
    // Checked before anything is sent: 7 and 7.0 pass, "7" and 7.5 throw. This exception is not
    // caught here and goes straight to the caller.
    if (!given.isNull() && !integerOf(given)) throw std::invalid_argument("\"library_id\" must be an integer or null");
    const std::optional<int> firstId = integerOf(given);

    // The error is kept as an exception_ptr because the repairs below have to await, which a catch
    // block does not allow, and because the last line throws it again unchanged.
    std::exception_ptr error;
    std::optional<HttpResponse> reply;
    try {
        co_return co_await _postCopy(body);
    } catch (const HttpError& e) {
        error = std::current_exception();
        // Without a reply, as when the server cannot be reached, neither repair applies and the
        // error is thrown on at the end.
        reply = e.response();
    } catch (...) {
        error = std::current_exception();
    }

    // Asks for an id that was really sent, since the repair consists of sending null instead;
    // after a null the same answer would only repeat. Example: library_id 7 is refused as not
    // existing, the cached id is cleared and the copy is posted again with null.
    if (firstId && reply && reply->statusCode == 400 && bodyContains(*reply, "does not exist")) {
        qInfo().noquote() << QStringLiteral("🛠️ Stale library_id %1 rejected; clearing cache and retrying with backend resolution")
                                 .arg(*firstId);
        try {
            co_await auth.clearLibraryId();
        } catch (...) {
            // A failed clearing does not stop the retry, because the retry sends null and does not
            // read the cache.
            qWarning().noquote() << QStringLiteral("⚠️ Failed to clear stale library_id: ") + errorText(std::current_exception());
        }
        body.insert(kLibraryId, QJsonValue());
        // The second attempt is the last: its error goes directly to the caller, past the repair
        // below.
        co_return co_await _postCopy(body);
    }

    if (reply && reply->statusCode == 500 && bodyContains(*reply, "FOREIGN KEY")) {
        qWarning().noquote() << QStringLiteral("❌ Db Uninitialized Error: Missing Default Library (ID 1).");
        qInfo().noquote() << QStringLiteral("🛠️ Attempting Self-Healing: Running Auto-Setup...");
        try {
            const PreferencesStore& prefs = PreferencesStore::instance();
            // The library's name is the stored one, else the default title in the stored language,
            // else that title in English.
            const QString name = prefs.getString(QStringLiteral("libraryName"))
                                     .value_or(TranslationService::translateByLocale(
                                         prefs.getString(QStringLiteral("languageCode")).value_or(QStringLiteral("en")),
                                         QStringLiteral("my_library_title")));
            co_await setup(name);
            // The new id is read back from AuthService after the setup; when none is there,
            // control falls through to the BORROW_SETUP error.
            const std::optional<int> id = co_await auth.getLibraryId();
            if (id) {
                qInfo().noquote() << QStringLiteral("✅ Auto-Setup Successful! Retrying createCopy with new Library ID: %1").arg(*id);
                body.insert(kLibraryId, *id);
                // Awaited inside the try, so a second refusal is logged as a failed setup and also
                // ends in BORROW_SETUP.
                co_return co_await _postCopy(body);
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("❌ Auto-Setup Failed: ") + errorText(std::current_exception());
        }
        // Replaces the database error with one fixed text, whether the setup failed, gave no id or
        // the second post was refused.
        throw std::runtime_error("BORROW_SETUP");
    }

    if (reply && !reply->rawBody.isEmpty()) {
        qWarning().noquote() << QStringLiteral("❌ createCopy error details: ") + QString::fromUtf8(reply->rawBody);
    }
    qWarning().noquote() << QStringLiteral("❌ createCopy error: ") + errorText(error);
    // Rethrowing keeps the type, so a caller can still catch the HttpError and read its response.
    std::rethrow_exception(error);
}

QCoro::Task<HttpResponse> ApiService::updateCopy(QString copyId, QJsonObject data) {
    qInfo().noquote() << QStringLiteral("📦 updateCopy: copyId=") + copyId + QStringLiteral(", data=") + compactJson(data);
    const QString path = QStringLiteral("/api/copies/") + segment(copyId);
    if (!_useFfi) co_return co_await _client->put(path, data);
    try {
        const auto client = _plainLocalClient();
        co_return co_await client->put(path, data);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("❌ updateCopy error: ") + errorText(std::current_exception());
        // Logged and passed on, unlike in getBookCopies: a change that was not stored must not
        // look like a success.
        throw;
    }
}

QCoro::Task<HttpResponse> ApiService::deleteCopy(QString copyId) {
    const QString path = QStringLiteral("/api/copies/") + segment(copyId);
    if (!_useFfi) co_return co_await _client->del(path);
    // No handler here: a failure reaches the caller as an exception.
    const auto client = _plainLocalClient();
    co_return co_await client->del(path);
}

QCoro::Task<HttpResponse> ApiService::getBorrowedCopies() {
    const QString path = QStringLiteral("/api/copies/borrowed");
    if (!_useFfi) co_return co_await _client->get(path);
    const auto client = _plainLocalClient();
    co_return co_await client->get(path);
}

// --- Search and lookup -----------------------------------------------------------------------

// Native mode: the local server, without retries. HTTP mode: the main client, so that the
// request carries the login token that the server asks for.
QCoro::Task<HttpResponse> ApiService::_sendSearch(HttpRequest request) {
    if (!_useFfi) co_return co_await _client->send(std::move(request));
    // Lives in the coroutine until the reply has come. The port is read at each call, so a port
    // set later through setHttpPort applies to the next search.
    HttpClient client(HttpClient::Options{loopback(_httpPort)});
    co_return co_await client.send(std::move(request));
}

QCoro::Task<ExternalSearchResult> ApiService::searchBooksWithNotices(ExternalSearchQuery q) {
    // Native mode needs the local server for this, so it is checked, and restarted if need be,
    // before the request. HTTP mode skips the check, as its server is not started from here.
    if (_useFfi && !co_await ensureServerRunning()) {
        qWarning().noquote() << QStringLiteral("❌ Search failed: embedded HTTP server not available");
        co_return ExternalSearchResult::empty();
    }
    QList<QPair<QString, QString>> query;
    const auto add = [&query](const char* key, const std::optional<QString>& value) {
        // Empty fields are left out of the query instead of being sent as empty filters;
        // "autocomplete" likewise goes out only when it is set.
        if (value && !value->isEmpty()) query.append({QString::fromLatin1(key), *value});
    };
    add("q", q.query);
    add("title", q.title);
    add("author", q.author);
    add("subject", q.subject);
    add("lang", q.lang);
    add("source", q.source);
    if (q.autocomplete) query.append({QStringLiteral("autocomplete"), QStringLiteral("true")});

    std::optional<QString> logLine;
    try {
        HttpRequest request = searchRequest(QStringLiteral("/api/integrations/search_unified"), query);
        const HttpResponse r = co_await _sendSearch(std::move(request));
        // Another status or an empty body gives an empty result without a log line; exceptions are
        // logged below and give the same result. The caller never gets an error from the request
        // itself.
        if (r.statusCode != 200 || !r.body) co_return ExternalSearchResult::empty();
        ExternalSearchResult result;
        for (const QJsonValue& e : r.body->toArray()) result.results.append(e.toObject());
        const QString header = r.header(QStringLiteral("x-shelvio-notices")).value_or(QString());
        // The notices are a comma-separated header, with blanks and empty parts dropped: "a, ,b"
        // gives a and b. Without the header the list stays empty.
        for (const QString& part : header.split(QLatin1Char(','))) {
            const QString code = part.trimmed();
            if (!code.isEmpty()) result.notices.append(code);
        }
        co_return result;
    } catch (const HttpError& e) {
        // Only a connection that could not be made takes away the health mark; an error status or
        // a slow answer comes from a server that was reached.
        if (e.kind() == HttpErrorKind::ConnectionError || e.kind() == HttpErrorKind::ConnectionTimeout) {
            markServerUnhealthy();
        }
        logLine = QStringLiteral("Search API ") + httpErrorKindName(e.kind()) + QStringLiteral(" - ") + e.cause();
    } catch (...) {
        logLine = QStringLiteral("Search API Error: ") + errorText(std::current_exception());
    }
    qWarning().noquote() << *logLine;
    co_return ExternalSearchResult::empty();
}

QCoro::Task<QList<QJsonObject>> ApiService::searchBooks(QString query, std::optional<QString> lang) {
    // A named value: GCC 12 destroys an aggregate temporary of an awaited call twice.
    ExternalSearchQuery search{.query = query, .lang = lang, .autocomplete = true};
    const ExternalSearchResult r = co_await searchBooksWithNotices(std::move(search));
    // The notices are dropped here, and a failed search looks like one without hits; callers that
    // show notices need searchBooksWithNotices.
    co_return r.results;
}

QCoro::Task<std::optional<QJsonObject>> ApiService::lookupBook(QString isbn, std::optional<QStringList> languages,
                                                               std::optional<QLocale> locale) {
    if (_useFfi && !co_await ensureServerRunning()) {
        qWarning().noquote() << QStringLiteral("❌ Lookup failed: embedded HTTP server not available");
        co_return std::nullopt;
    }
    // An explicit language list comes first, then the locale, then English: fr and en give
    // "fr,en", an empty list with a French locale gives "fr".
    const QString lang = languages && !languages->isEmpty() ? languages->join(QLatin1Char(','))
                         : locale ? QLocale::languageToCode(locale->language())
                                  : QStringLiteral("en");
    std::optional<QString> failed;
    try {
        QList<QPair<QString, QString>> query;
        query.append({QStringLiteral("lang"), lang});
        HttpRequest request = searchRequest(QStringLiteral("/api/lookup/") + segment(isbn), query);
        const HttpResponse r = co_await _sendSearch(std::move(request));
        if (r.statusCode != 200 || !r.body) co_return std::nullopt;
        const QJsonObject b = r.body->toObject();
        const QJsonValue year = b.value(kYear);
        // An absent year is not given to the parser; one that cannot be parsed also ends as null
        // below.
        const std::optional<int> parsed =
            absentOrNull(year) ? std::nullopt : publication_year::parsePublicationYear(Book::jsonText(year));
        const QJsonValue authors = orNull(b, QStringLiteral("authors"));
        QJsonObject out;
        out.insert(kTitle, orNull(b, kTitle));
        // "author" is the readable text without placeholder names, while "authors_data" keeps the
        // authors as the server sent them, placeholders included.
        out.insert(kAuthor, joinedAuthors(authors));
        out.insert(QStringLiteral("authors_data"), authors);
        out.insert(kPublisher, orNull(b, kPublisher));
        // The year is read from "publication_year" but returned under "year", as a number or null.
        // Every key of the result is present even when the server left it out, so readers test for
        // null.
        out.insert(QStringLiteral("year"), parsed ? QJsonValue(*parsed) : QJsonValue());
        out.insert(kCoverUrl, orNull(b, kCoverUrl));
        out.insert(kSummary, orNull(b, kSummary));
        out.insert(kPageCount, orNull(b, kPageCount));
        co_return out;
    } catch (...) {
        // An error ends as "nothing found" for the caller, like a status other than 200; the
        // reason appears only in the log.
        failed = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("Lookup API Error: ") + *failed;
    co_return std::nullopt;
}
