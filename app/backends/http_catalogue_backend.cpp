/*
 * Turns catalogue calls for books, shelves, copies, notes, searches and recommendations into HTTP
 * requests to the core's API, and the JSON replies back into the app's models. A call builds its
 * request, with helpers such as bookBody and copyBody writing the JSON, awaits _send, which passes
 * through the transport given at construction, and parses the reply. Book, shelf, copy and note
 * calls let a BackendError reach the caller, while searches, lookups and recommendations catch
 * failures and return an empty, default or failed result. createCopy has the longest path: it
 * settles a library id through AuthService and the hooks, and may post a second time after a
 * refusal. Calls that need the core in this process throw Unsupported or give back nothing.
 */
#include "backends/http_catalogue_backend.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "backends/backend_error.h"
#include "backends/http_backend_json.h"
#include "backends/http_catalogue_replies.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_library_isbn_status.h"
#include "corewire/records/core_read_record.h"
#include "corewire/records/core_tag.h"
#include "models/book.h"
#include "models/copy.h"
#include "models/cover_search_result.h"
#include "models/discovery_lookup_inputs.h"
#include "models/external_search_result.h"
#include "models/recommendation.h"
#include "models/tag.h"
#include "platform/preferences_store.h"
#include "services/auth_service.h"
#include "services/translation_service.h"
#include "utils/errors.h"
#include "utils/publication_year.h"

namespace {

using http_backend::objectOf;
using http_backend::request;
using http_backend::segment;

// Copies, notes and recommendations append their suffix to this path, so the id has to pass
// through segment() here, before anything is joined to it.
QString httpBookPath(const QString& id) { return QStringLiteral("/api/books/") + segment(id); }

// A default QJsonValue is JSON null, so an empty optional is written as an explicit null and not
// left out. Leaving a key out is decided one level up, in putChange.
template <typename T>
QJsonValue jsonOrNull(const std::optional<T>& v) {
    return v ? QJsonValue(*v) : QJsonValue();
}

// QJsonValue cannot be built from a QStringList, so lists need this overload. An empty list
// becomes [], which stays distinct from null for no list.
QJsonValue jsonOrNull(const std::optional<QStringList>& v) { return v ? QJsonValue(QJsonArray::fromStringList(*v)) : QJsonValue(); }

// A change has three states. Unset leaves the key out of the body, set to nothing writes null, and
// set to a value writes the value. For price that means no key at all, "price": null, or "price":
// 12.5. Merging the first two would make a partial update send nulls for fields the caller never
// touched.
template <typename T>
void putChange(QJsonObject& body, const char* key, const FieldChange<T>& change) {
    if (change) body.insert(QLatin1String(key), jsonOrNull(*change));
}

// QJsonObject::value gives Undefined for a missing key, which isNull() does not cover, so both
// have to be tested.
bool httpAbsentOrNull(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

// Folds a missing key into null, so code further on deals with one kind of nothing.
QJsonValue httpOrNull(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    return v.isUndefined() ? QJsonValue() : v;
}

// Compares the whole name, ignoring case and without trimming: "Unknown Author" matches, "Unknown
// Soldier" does not.
bool isUnknownAuthorName(const QString& name) {
    const QString lower = name.toLower();
    return lower == QLatin1String("unknown author") || lower == QLatin1String("unknown");
}

// Null means the reply had no authors; a text, even an empty one, means it had some. Entries may
// be plain texts or objects with a name, and placeholder names are dropped. ["Ann Lee", {"name":
// "Bo Ray"}, "Unknown"] gives "Ann Lee, Bo Ray", while ["unknown"] gives an empty text.
QJsonValue joinedAuthorNames(const QJsonValue& authors) {
    if (httpAbsentOrNull(authors)) return QJsonValue();
    QStringList names;
    // A single text or object is wrapped into a list of one, so the loop handles both shapes.
    const QJsonArray list = authors.isArray() ? authors.toArray() : QJsonArray{authors};
    for (const QJsonValue& a : list) {
        // toObject() on a number or a list gives an empty object, so such an entry has no name and
        // is skipped below.
        const QJsonValue name = a.isString() ? a : a.toObject().value(QStringLiteral("name"));
        if (httpAbsentOrNull(name)) continue;
        const QString text = Book::jsonText(name);
        if (isUnknownAuthorName(text)) continue;
        names.append(text);
    }
    return names.join(QStringLiteral(", "));
}

// Used by the unified search and the ISBN lookup, which set their own limits of 10 seconds to
// connect and 20 to receive. The method is left at HttpRequest's default.
HttpRequest searchRequestFor(QString path, QList<QPair<QString, QString>> query) {
    HttpRequest r;
    r.path = std::move(path);
    r.query = std::move(query);
    r.connectTimeout = std::chrono::seconds(10);
    r.receiveTimeout = std::chrono::seconds(20);
    return r;
}

// Accepts a copy wrapped as {"copy": {...}} as well as a bare copy object. Without an object under
// "copy", the whole body is read as the copy.
Copy copyOfReply(const HttpResponse& r) {
    const QJsonObject body = objectOf(r);
    const QJsonValue inner = body.value(QStringLiteral("copy"));
    return Copy::fromJson(inner.isObject() ? inner.toObject() : body);
}

// Missing fields do not fail: the id falls back to 0 and texts to empty.
corewire::CoreBookNote noteOf(const QJsonObject& o) {
    corewire::CoreBookNote n;
    n.id = o.value(QStringLiteral("id")).toInt();
    n.bookId = o.value(QStringLiteral("book_id")).toString().toStdString();
    n.content = o.value(QStringLiteral("content")).toString().toStdString();
    const QJsonValue page = o.value(QStringLiteral("page"));
    // The page is set from a JSON number and otherwise keeps its default, so a page sent as text
    // is ignored rather than read as 0.
    if (page.isDouble()) n.page = page.toInt();
    n.createdAt = o.value(QStringLiteral("created_at")).toString().toStdString();
    n.updatedAt = o.value(QStringLiteral("updated_at")).toString().toStdString();
    return n;
}

// The page key is written even when there is no page, as null, so an update states the whole note
// and not just the part that changed.
QJsonObject noteBody(const QString& content, const std::optional<int32_t>& page) {
    QJsonObject body;
    body.insert(QStringLiteral("content"), content);
    body.insert(QStringLiteral("page"), page ? QJsonValue(*page) : QJsonValue());
    return body;
}

// Both keys are written each time. A caller who only renames a shelf must pass its current parent
// id as well, because an empty one is sent as null, meaning no parent.
QJsonObject shelfBody(const QString& name, const std::optional<QString>& parentId) {
    QJsonObject body;
    body.insert(QStringLiteral("name"), name);
    body.insert(QStringLiteral("parent_id"), jsonOrNull(parentId));
    return body;
}

// Stricter than copyOfReply: without an object under "tag" it throws, so a caller never gets a
// blank shelf made from an unexpected reply.
Tag tagOfReply(const HttpResponse& r) {
    const QJsonValue tag = objectOf(r).value(QStringLiteral("tag"));
    if (!tag.isObject()) throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("the reply holds no tag"));
    return Tag::fromJson(tag.toObject());
}

bool replyMentions(const HttpResponse& r, const char* text) {
    return QString::fromUtf8(r.rawBody).contains(QLatin1String(text)) ||
           (r.body && QJsonDocument(r.body->toObject()).toJson().contains(text));
}

// Must stay equal to the key copyBody writes, since createCopy replaces that same entry in the
// body.
const QString kLibraryIdKey = QStringLiteral("library_id");

}  // namespace

namespace http_catalogue_replies {

// A text field: only a text is one.
std::optional<QString> replyText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// A number field: a number in decimal, or a text as the source wrote it.
std::optional<QString> replyNumberText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isDouble()) return Book::jsonText(v);
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

// Nothing is returned when authors is not a list, and an empty list when it is one but holds no
// objects. Plain text entries are skipped and placeholder names kept, unlike in joinedAuthorNames,
// so profiles cannot be matched to the joined names by position. Years are taken from texts; a
// numeric birth_year gives an empty text.
std::optional<QList<BookMetadata::AuthorProfile>> authorProfilesOf(const QJsonValue& authors) {
    if (!authors.isArray()) return std::nullopt;
    QList<BookMetadata::AuthorProfile> out;
    for (const QJsonValue& a : authors.toArray()) {
        if (!a.isObject()) continue;
        const QJsonObject o = a.toObject();
        out.append({.name = o.value(QStringLiteral("name")).toString(),
                    .birthYear = o.value(QStringLiteral("birth_year")).toString(),
                    .deathYear = o.value(QStringLiteral("death_year")).toString(),
                    .bio = o.value(QStringLiteral("bio")).toString(),
                    .imageUrl = o.value(QStringLiteral("image_url")).toString()});
    }
    return out;
}

// Reads the answer to an ISBN lookup. Unlike searchResult, it folds the authors into one text and
// runs the year through the parser, so the year is either a plain number or unset.
BookMetadata lookedUpEdition(const QJsonObject& b) {
    BookMetadata m;
    m.title = replyText(b, "title");
    const QJsonValue authors = httpOrNull(b, QStringLiteral("authors"));
    const QJsonValue joined = joinedAuthorNames(authors);
    // An empty text passes this test, so an edition whose authors are all placeholders gets an
    // empty author rather than an unset one.
    if (joined.isString()) m.author = joined.toString();
    m.authorProfiles = authorProfilesOf(authors);
    m.publisher = replyText(b, "publisher");
    const QJsonValue year = b.value(QStringLiteral("publication_year"));
    // The year may arrive as a number or a text. jsonText brings both to text for the parser, and
    // a year it cannot read leaves the field unset.
    const std::optional<int> parsed =
        httpAbsentOrNull(year) ? std::nullopt : publication_year::parsePublicationYear(Book::jsonText(year));
    if (parsed) m.publicationYear = QString::number(*parsed);
    m.coverUrl = replyText(b, "cover_url");
    m.summary = replyText(b, "summary");
    m.pageCount = replyNumberText(b, "page_count");
    m.isbn = replyText(b, "isbn");
    m.language = replyText(b, "language");
    m.source = replyText(b, "source");
    return m;
}

// Reads one hit of the unified search. Year and page count stay as the source wrote them, and
// "author" and "authors" are kept as two separate fields.
BookMetadata searchResult(const QJsonObject& o) {
    BookMetadata m;
    m.title = replyText(o, "title");
    m.author = replyText(o, "author");
    const QJsonValue authors = o.value(QStringLiteral("authors"));
    if (authors.isArray()) {
        QStringList names;
        for (const QJsonValue& a : authors.toArray()) {
            // Texts and numbers are taken as names; objects and nulls in the list are passed over.
            if (a.isString()) names.append(a.toString());
            else if (a.isDouble()) names.append(Book::jsonText(a));
        }
        m.authors = names;
    }
    m.publisher = replyText(o, "publisher");
    m.publicationYear = replyNumberText(o, "publication_year");
    m.coverUrl = replyText(o, "cover_url");
    m.summary = replyText(o, "summary");
    m.pageCount = replyNumberText(o, "page_count");
    m.isbn = replyText(o, "isbn");
    m.language = replyText(o, "language");
    m.source = replyText(o, "source");
    const QJsonValue score = o.value(QStringLiteral("relevance_score"));
    if (score.isDouble()) m.relevanceScore = score.toDouble();
    const QJsonValue record = o.value(QStringLiteral("source_data"));
    // The source's record is kept as text in both cases: a text unchanged, an object written out
    // as compact JSON. Any other type leaves the field unset.
    if (record.isString()) m.sourceData = record.toString();
    else if (record.isObject()) m.sourceData = QString::fromUtf8(QJsonDocument(record.toObject()).toJson(QJsonDocument::Compact));
    return m;
}

}  // namespace http_catalogue_replies

// The hooks may be empty: createCopy tests recoverLibraryId and setupLibrary before using them and
// goes on without the step if one is missing.
HttpCatalogueBackend::HttpCatalogueBackend(Backends::Send send, Hooks hooks)
    : _transport(std::move(send)), _hooks(std::move(hooks)) {}

// The request is taken by value so that it lives in the coroutine's frame while the call is
// suspended.
QCoro::Task<HttpResponse> HttpCatalogueBackend::_send(HttpRequest request) {
    // Has to be built before the request is moved away in the next statement. For a book list the
    // text reads "GET /api/books failed".
    const QString what = QStringLiteral("%1 %2 failed").arg(QString::fromLatin1(request.method), request.path);
    co_return co_await http_backend::send(_transport, std::move(request), what);
}

// Serves both create and update, so it writes just the fields that were set. Title, owned and
// private are plain optionals that can be set or left out but not sent as null; the fields going
// through putChange can also be cleared with null.
QJsonObject HttpCatalogueBackend::bookBody(const BookChanges& c) {
    QJsonObject body;
    if (c.title) body.insert(QStringLiteral("title"), *c.title);
    putChange(body, "author", c.author);
    putChange(body, "isbn", c.isbn);
    putChange(body, "publisher", c.publisher);
    putChange(body, "cover_url", c.coverUrl);
    putChange(body, "reading_status", c.readingStatus);
    putChange(body, "summary", c.summary);
    putChange(body, "publication_year", c.publicationYear);
    putChange(body, "subjects", c.subjects);
    putChange(body, "user_rating", c.userRating);
    if (c.owned) body.insert(QStringLiteral("owned"), *c.owned);
    if (c.isPrivate) body.insert(QStringLiteral("private"), *c.isPrivate);
    putChange(body, "price", c.price);
    putChange(body, "page_count", c.pageCount);
    putChange(body, "digital_formats", c.digitalFormats);
    putChange(body, "finished_reading_at", c.finishedReadingAt);
    putChange(body, "started_reading_at", c.startedReadingAt);
    putChange(body, "added_at", c.addedAt);
    putChange(body, "hub_cover_upload_failed_at", c.hubCoverUploadFailedAt);
    return body;
}

// Book id, status and the temporary flag can be set or left out but not cleared; the other fields
// can also be sent as null. createCopy adds to this body afterwards, while updateCopy sends it as
// it is.
QJsonObject HttpCatalogueBackend::copyBody(const CopyChanges& c) {
    QJsonObject body;
    if (c.bookId) body.insert(QStringLiteral("book_id"), *c.bookId);
    putChange(body, "library_id", c.libraryId);
    putChange(body, "acquisition_date", c.acquisitionDate);
    putChange(body, "notes", c.notes);
    if (c.status) body.insert(QStringLiteral("status"), *c.status);
    if (c.isTemporary) body.insert(QStringLiteral("is_temporary"), *c.isTemporary);
    putChange(body, "price", c.price);
    putChange(body, "lender_display_name", c.lenderDisplayName);
    putChange(body, "lender_peer_id", c.lenderPeerId);
    putChange(body, "borrow_due_date", c.borrowDueDate);
    putChange(body, "borrow_source", c.borrowSource);
    return body;
}

// --- Books -----------------------------------------------------------------------------------

QCoro::Task<QList<Book>> HttpCatalogueBackend::getBooks(std::optional<QString> title, std::optional<QString> tag) {
    HttpRequest r = request("GET", QStringLiteral("/api/books"));
    if (title) r.query.append({QStringLiteral("title"), *title});
    if (tag) r.query.append({QStringLiteral("tag"), *tag});
    const HttpResponse reply = co_await _send(std::move(r));
    QList<Book> books;
    // toArray() on a missing or non-list value is empty, so a reply object without "books" gives
    // an empty list and no error.
    const QJsonValue list = objectOf(reply).value(QStringLiteral("books"));
    for (const QJsonValue& e : list.toArray()) books.append(Book::fromJson(e.toObject()));
    co_return books;
}

QCoro::Task<Book> HttpCatalogueBackend::getBook(QString id) {
    HttpRequest r = request("GET", httpBookPath(id));
    const HttpResponse reply = co_await _send(std::move(r));
    co_return Book::fromJson(objectOf(reply));
}

QCoro::Task<Book> HttpCatalogueBackend::createBook(BookChanges book) {
    HttpRequest r = request("POST", QStringLiteral("/api/books"), bookBody(book));
    const HttpResponse reply = co_await _send(std::move(r));
    co_return Book::fromJson(objectOf(reply));
}

// Sends the set fields and returns the stored book, taken from the reply where possible and
// otherwise fetched with a second request.
QCoro::Task<Book> HttpCatalogueBackend::updateBook(QString id, BookChanges changes) {
    HttpRequest r = request("PUT", httpBookPath(id), bookBody(changes));
    // Only a 200 says the book was stored; any other answer is a refusal with its status, and a
    // server that could not be reached fails as it did.
    std::optional<HttpResponse> reply;
    int status = 0;
    // Used when a status other than 200 arrives without an exception, such as a 204 that _send
    // hands back normally. An exception brings its own kind and replaces this one.
    BackendError::Kind kind = BackendError::Kind::Unavailable;
    try {
        reply = co_await _send(std::move(r));
        status = reply->statusCode;
    } catch (const BackendError& e) {
        // Status 0 marks a failure without an HTTP answer. It is passed on unchanged because there
        // is no status to report.
        if (e.status() == 0) throw;
        status = e.status();
        kind = e.kind();
    }
    if (status != 200) {
        throw BackendError(kind, QStringLiteral("Failed to update book (status: %1)").arg(status), status);
    }
    const QJsonObject body = objectOf(*reply);
    // A title is taken as the sign that the reply holds the book itself. Otherwise the book is
    // read again, and by then the change is already stored: an error from getBook does not mean
    // that the update was refused.
    if (body.contains(QStringLiteral("title"))) co_return Book::fromJson(body);
    co_return co_await getBook(id);
}

QCoro::Task<> HttpCatalogueBackend::deleteBook(QString id) {
    HttpRequest r = request("DELETE", httpBookPath(id));
    co_await _send(std::move(r));
}

QCoro::Task<> HttpCatalogueBackend::reorderBooks(QStringList bookIds) {
    QJsonObject body;
    // The order of the array carries the new order, so the ids are sent exactly as given.
    body.insert(QStringLiteral("book_ids"), QJsonArray::fromStringList(bookIds));
    HttpRequest r = request("PATCH", QStringLiteral("/api/books/reorder"), body);
    co_await _send(std::move(r));
}

// --- Shelves ---------------------------------------------------------------------------------

QCoro::Task<QList<Tag>> HttpCatalogueBackend::getTags() {
    HttpRequest r = request("GET", QStringLiteral("/api/books/tags"));
    const HttpResponse reply = co_await _send(std::move(r));
    // This route answers with a bare list, not an object. Anything else throws, so that a
    // malformed reply is not taken for a library without shelves.
    if (!reply.body || !reply.body->isArray()) {
        throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("the tag list is not a JSON list"));
    }
    QList<Tag> tags;
    for (const QJsonValue& e : reply.body->toArray()) tags.append(Tag::fromJson(e.toObject()));
    co_return tags;
}

QCoro::Task<Tag> HttpCatalogueBackend::createTag(QString name, std::optional<QString> parentId) {
    HttpRequest r = request("POST", QStringLiteral("/api/tags"), shelfBody(name, parentId));
    co_return tagOfReply(co_await _send(std::move(r)));
}

QCoro::Task<Tag> HttpCatalogueBackend::updateTag(QString id, QString name, std::optional<QString> parentId) {
    HttpRequest r = request("PUT", QStringLiteral("/api/tags/") + segment(id), shelfBody(name, parentId));
    co_return tagOfReply(co_await _send(std::move(r)));
}

QCoro::Task<> HttpCatalogueBackend::deleteTag(QString id) {
    HttpRequest r = request("DELETE", QStringLiteral("/api/tags/") + segment(id));
    co_await _send(std::move(r));
}

QCoro::Task<> HttpCatalogueBackend::removeSubject(QString) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("removeSubject is only available over FFI"));
    // Never reached, but its presence makes the function a coroutine. The exception is therefore
    // held in the task and reaches the caller at co_await, as with the other calls, instead of
    // leaving the plain function call.
    co_return;
}

// --- Copies ----------------------------------------------------------------------------------

QCoro::Task<QList<Copy>> HttpCatalogueBackend::getBookCopies(QString bookId) {
    HttpRequest r = request("GET", httpBookPath(bookId) + QStringLiteral("/copies"));
    const HttpResponse reply = co_await _send(std::move(r));
    QList<Copy> out;
    // The list may come bare or under "copies" in an object. A reply without a body becomes null
    // here and ends as an empty list.
    QJsonValue list = reply.body.value_or(QJsonValue());
    if (list.isObject()) list = list.toObject().value(QStringLiteral("copies"));
    for (const QJsonValue& e : list.toArray()) out.append(Copy::fromJson(e.toObject()));
    co_return out;
}

// Makes a single attempt. The body is taken by value, so createCopy can change its own and post
// again.
QCoro::Task<Copy> HttpCatalogueBackend::_postCopy(QJsonObject body) {
    HttpRequest r = request("POST", QStringLiteral("/api/copies"), body);
    co_return copyOfReply(co_await _send(std::move(r)));
}

// The library id comes from the caller, else from AuthService, else from the recoverLibraryId
// hook, else it is sent as null. After a refusal there are two ways to recover, one for an id the
// server does not know and one for a database without a library. At most one of them runs, so a
// call posts at most twice.
QCoro::Task<Copy> HttpCatalogueBackend::createCopy(CopyChanges copy) {
    QJsonObject body = copyBody(copy);
    AuthService auth;
    // Tests whether the field was set at all. An explicit null from the caller counts as set: it
    // is already in the body and no id is looked up.
    if (!copy.libraryId) {
        std::optional<int> id;
        // A failure here is logged and not passed on, because the recovery hook or a null id can
        // still carry the call.
        try {
            id = co_await auth.getLibraryId();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("⚠️ Failed to get library_id from AuthService: ") +
                                        errorText(std::current_exception());
        }
        if (!id && _hooks.recoverLibraryId) {
            try {
                id = co_await _hooks.recoverLibraryId();
                // The id is assigned before it is saved, so if saving throws, the copy is still
                // posted with the recovered id.
                if (id) co_await auth.saveLibraryId(*id);
            } catch (...) {
                qWarning().noquote() << QStringLiteral("⚠️ Failed to recover library_id from contacts: ") +
                                            errorText(std::current_exception());
            }
        }
        // Writes null rather than leaving the key out, which also guarantees that the key exists
        // for the check below.
        body.insert(kLibraryIdKey, id ? QJsonValue(*id) : QJsonValue());
    }
    // Asks whether the flag was set, not whether it is true: a true or false from the caller is
    // already in the body, and an unset flag is sent as false.
    if (!copy.isTemporary) body.insert(QStringLiteral("is_temporary"), false);
    // The key is present on both paths by now, which this test needs: a missing key would be
    // Undefined, not null, and would count as an id.
    const bool hadLibraryId = !body.value(kLibraryIdKey).isNull();

    // C++ does not allow co_await inside a catch handler, so the error is stored here and the
    // recovery, which has to await, runs after the handler.
    std::optional<BackendError> refused;
    try {
        co_return co_await _postCopy(body);
    } catch (const BackendError& e) {
        refused = e;
    }
    const QString text = QString::fromUtf8(refused->what());
    // Example: id 7 is posted and the answer is a 400 saying that it does not exist. The cached id
    // is cleared, the key is set to null and the copy is posted again. An id passed in by the
    // caller takes the same path. Without an id in the first body the retry would send the same
    // thing, hence hadLibraryId.
    if (hadLibraryId && refused->status() == 400 && text.contains(QLatin1String("does not exist"))) {
        qInfo().noquote() << QStringLiteral("🛠️ Stale library_id %1 rejected; clearing cache and retrying with backend resolution")
                                 .arg(body.value(kLibraryIdKey).toInt());
        // The retry sends null and does not read the cache, so a failure to clear it is logged and
        // the retry goes ahead.
        try {
            co_await auth.clearLibraryId();
        } catch (...) {
            qWarning().noquote() << QStringLiteral("⚠️ Failed to clear stale library_id: ") + errorText(std::current_exception());
        }
        body.insert(kLibraryIdKey, QJsonValue());
        // This attempt is outside any try block, so its error reaches the caller directly.
        co_return co_await _postCopy(body);
    }
    // A foreign key error with status 500 is taken to mean that the library the copy points to has
    // not been created. Without a setupLibrary hook the original error is thrown at the end.
    if (refused->status() == 500 && text.contains(QLatin1String("FOREIGN KEY")) && _hooks.setupLibrary) {
        qWarning().noquote() << QStringLiteral("❌ Db Uninitialized Error: Missing Default Library (ID 1).");
        qInfo().noquote() << QStringLiteral("🛠️ Attempting Self-Healing: Running Auto-Setup...");
        try {
            const PreferencesStore& prefs = PreferencesStore::instance();
            // Takes the saved library name, else the default title in the saved language, else
            // that title in English.
            const QString name = prefs.getString(QStringLiteral("libraryName"))
                                     .value_or(TranslationService::translateByLocale(
                                         prefs.getString(QStringLiteral("languageCode")).value_or(QStringLiteral("en")),
                                         QStringLiteral("my_library_title")));
            co_await _hooks.setupLibrary(name);
            // The hook's own result is not used: the new id is read back through AuthService, so
            // setup has to leave it available there. Without an id nothing is posted again and the
            // call ends in BORROW_SETUP.
            const std::optional<int> id = co_await auth.getLibraryId();
            if (id) {
                qInfo().noquote() << QStringLiteral("✅ Auto-Setup Successful! Retrying createCopy with new Library ID: %1").arg(*id);
                body.insert(kLibraryIdKey, *id);
                // Being inside the try block, a refused retry is logged and also ends in
                // BORROW_SETUP, not in its own error.
                co_return co_await _postCopy(body);
            }
        } catch (...) {
            qWarning().noquote() << QStringLiteral("❌ Auto-Setup Failed: ") + errorText(std::current_exception());
        }
        // Reached when setup threw, gave no id, or the retry failed. It is a plain
        // std::runtime_error, so a handler for BackendError does not catch it, and the server's
        // first error is not carried along.
        throw std::runtime_error("BORROW_SETUP");
    }
    qWarning().noquote() << QStringLiteral("❌ createCopy error: ") + text;
    // Throws a copy of the stored error, so the caller still sees the kind and status of the first
    // refusal.
    throw *refused;
}

// Has none of createCopy's recovery: a refused library id goes straight to the caller as an error.
QCoro::Task<Copy> HttpCatalogueBackend::updateCopy(QString copyId, CopyChanges changes) {
    HttpRequest r = request("PUT", QStringLiteral("/api/copies/") + segment(copyId), copyBody(changes));
    co_return copyOfReply(co_await _send(std::move(r)));
}

QCoro::Task<> HttpCatalogueBackend::deleteCopy(QString copyId) {
    HttpRequest r = request("DELETE", QStringLiteral("/api/copies/") + segment(copyId));
    co_await _send(std::move(r));
}

// --- Notes -----------------------------------------------------------------------------------

QCoro::Task<std::vector<corewire::CoreBookNote>> HttpCatalogueBackend::getBookNotes(QString bookId) {
    HttpRequest r = request("GET", httpBookPath(bookId) + QStringLiteral("/notes"));
    const HttpResponse reply = co_await _send(std::move(r));
    std::vector<corewire::CoreBookNote> out;
    // A reply object without "notes" gives an empty list, as in getBooks.
    for (const QJsonValue& e : objectOf(reply).value(QStringLiteral("notes")).toArray()) out.push_back(noteOf(e.toObject()));
    co_return out;
}

QCoro::Task<corewire::CoreBookNote> HttpCatalogueBackend::createBookNote(QString bookId, QString content,
                                                                         std::optional<int32_t> page) {
    HttpRequest r = request("POST", httpBookPath(bookId) + QStringLiteral("/notes"), noteBody(content, page));
    // The saved note is expected under "note". A reply object without it does not fail but gives a
    // note with id 0 and empty texts.
    co_return noteOf(objectOf(co_await _send(std::move(r))).value(QStringLiteral("note")).toObject());
}

QCoro::Task<corewire::CoreBookNote> HttpCatalogueBackend::updateBookNote(int32_t id, QString content,
                                                                         std::optional<int32_t> page) {
    HttpRequest r = request("PUT", QStringLiteral("/api/notes/%1").arg(id), noteBody(content, page));
    co_return noteOf(objectOf(co_await _send(std::move(r))).value(QStringLiteral("note")).toObject());
}

QCoro::Task<> HttpCatalogueBackend::deleteBookNote(int32_t id) {
    HttpRequest r = request("DELETE", QStringLiteral("/api/notes/%1").arg(id));
    co_await _send(std::move(r));
}

// --- Search and lookup -----------------------------------------------------------------------

QCoro::Task<ExternalSearchResult> HttpCatalogueBackend::searchBooksWithNotices(ExternalSearchQuery q) {
    QList<QPair<QString, QString>> query;
    // An empty text is treated like an unset one, so a blank search field is not sent as an empty
    // filter.
    const auto add = [&query](const char* key, const std::optional<QString>& value) {
        if (value && !value->isEmpty()) query.append({QString::fromLatin1(key), *value});
    };
    add("q", q.query);
    add("title", q.title);
    add("author", q.author);
    add("subject", q.subject);
    add("lang", q.lang);
    add("source", q.source);
    if (q.autocomplete) query.append({QStringLiteral("autocomplete"), QStringLiteral("true")});
    std::optional<QString> failed;
    try {
        HttpRequest r = searchRequestFor(QStringLiteral("/api/integrations/search_unified"), query);
        const HttpResponse reply = co_await _send(std::move(r));
        ExternalSearchResult result;
        // An answer without a body counts as a search without hits and is not logged as an error.
        if (!reply.body) co_return result;
        for (const QJsonValue& e : reply.body->toArray()) result.results.append(http_catalogue_replies::searchResult(e.toObject()));
        // Notices travel in a header because the body is a bare list of hits. The header is split
        // at commas and blank parts are dropped: "a, ,b" gives the notices a and b.
        const QString header = reply.header(QStringLiteral("x-shelvio-notices")).value_or(QString());
        for (const QString& part : header.split(QLatin1Char(','))) {
            const QString code = part.trimmed();
            if (!code.isEmpty()) result.notices.append(code);
        }
        co_return result;
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("Search API Error: ") + *failed;
    // The error goes to the log and not to the caller, so a failed search does not throw.
    co_return ExternalSearchResult::empty();
}

// Starts from the defaults of SearchSourceSettings and fills in what the server states. A source
// it says nothing about stays out of the enabled map, which is not the same as being listed as
// false.
QCoro::Task<SearchSourceSettings> HttpCatalogueBackend::getSearchSources() {
    SearchSourceSettings out;
    std::optional<QString> failed;
    try {
        HttpRequest r = request("GET", QStringLiteral("/api/user/status"));
        const HttpResponse reply = co_await _send(std::move(r));
        // Any other status, or an answer without a body, leaves the defaults in place without a
        // log entry.
        if (reply.statusCode != 200 || !reply.body) co_return out;
        const QJsonObject config = objectOf(reply).value(QStringLiteral("config")).toObject();
        const QJsonObject preferences = config.value(QStringLiteral("fallback_preferences")).toObject();
        for (const char* source : {"inventaire", "openlibrary", "bnf", "google_books"}) {
            const QString name = QLatin1String(source);
            // Only a JSON true switches a source on. A text "true" or the number 1 is stored as
            // false.
            if (preferences.contains(name)) out.enabled.insert(name, preferences.value(name) == QJsonValue(true));
        }
        // An explicit preference for google_books wins, even when it is false; the module list is
        // consulted only without one. With preferences {"bnf": false} and modules
        // ["enable_google_books"], bnf is stored as false and google_books as true.
        if (!preferences.contains(QStringLiteral("google_books"))) {
            const QJsonValue modules = config.value(QStringLiteral("enabled_modules"));
            const QString flag = QStringLiteral("enable_google_books");
            // The modules may come as a list, where an entry has to match exactly, or as one text,
            // where the flag may stand anywhere in it.
            const bool listed = modules.isArray() ? modules.toArray().contains(QJsonValue(flag))
                                                  : modules.isString() && modules.toString().contains(flag);
            if (listed) out.enabled.insert(QStringLiteral("google_books"), true);
        }
        const QJsonValue keys = config.value(QStringLiteral("api_keys"));
        if (keys.isObject()) {
            const QJsonValue key = keys.toObject().value(QStringLiteral("google_books"));
            // Only the presence of a key is recorded; its text is not stored in the result. A
            // number also counts as a key.
            const QString text = key.isString() ? key.toString() : key.isDouble() ? QString::number(key.toDouble()) : QString();
            out.googleBooksKeyPresent = !text.isEmpty();
        }
        co_return out;
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("HTTP getUserStatus failed (using defaults): ") + *failed;
    co_return out;
}

// Does not throw for a failed request: the outcome tells a found edition, an unknown ISBN and a
// failed lookup apart, and the error text goes with the latter two when they came from an
// exception.
QCoro::Task<IsbnLookup> HttpCatalogueBackend::lookupBook(QString isbn, QString lang) {
    IsbnLookup out;
    try {
        QList<QPair<QString, QString>> query;
        query.append({QStringLiteral("lang"), lang});
        HttpRequest r = searchRequestFor(QStringLiteral("/api/lookup/") + segment(isbn), query);
        const HttpResponse reply = co_await _send(std::move(r));
        // An answer that arrived but holds no JSON object means that the ISBN is unknown, not that
        // the lookup failed.
        if (!reply.body || !reply.body->isObject()) {
            out.outcome = IsbnLookup::Outcome::NotFound;
            co_return out;
        }
        out.edition = http_catalogue_replies::lookedUpEdition(reply.body->toObject());
        out.outcome = IsbnLookup::Outcome::Found;
        co_return out;
    } catch (const BackendError& e) {
        // The NotFound kind is an ordinary answer to a lookup, so it is kept apart from failures
        // such as an unreachable server.
        out.outcome = e.kind() == BackendError::Kind::NotFound ? IsbnLookup::Outcome::NotFound : IsbnLookup::Outcome::Failed;
        out.error = QString::fromUtf8(e.what());
    } catch (...) {
        out.outcome = IsbnLookup::Outcome::Failed;
        out.error = errorText(std::current_exception());
    }
    if (out.failed()) qWarning().noquote() << QStringLiteral("Lookup API Error: ") + out.error;
    co_return out;
}

// Only the core in this process runs these.
QCoro::Task<std::optional<BookMetadata>> HttpCatalogueBackend::lookupBookMetadata(QString, QString) {
    co_return std::nullopt;
}

QCoro::Task<CoverSearchResult> HttpCatalogueBackend::searchAllCoversByTitle(QString, std::optional<QString>,
                                                                            std::optional<bool>) {
    co_return CoverSearchResult();
}

QCoro::Task<CoverSearchResult> HttpCatalogueBackend::searchAllCoversForBook(QString) { co_return CoverSearchResult(); }

// Recommendations: the core server's own scoring; a failure is logged and gives nothing, as the
// core in this process does.
namespace http_recommendations {

// Entries that are not texts are dropped, and a missing or non-list value gives an empty list.
QStringList textsOf(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& e : v.toArray()) {
        if (e.isString()) out.append(e.toString());
    }
    return out;
}

// An entry without a book object is dropped, since there would be nothing to show. Reasons are
// kept even when incomplete, with an empty text for a missing code or value.
QList<Recommendation> listOf(const QJsonValue& v) {
    QList<Recommendation> out;
    for (const QJsonValue& e : v.toArray()) {
        const QJsonObject o = e.toObject();
        if (!o.value(QStringLiteral("book")).isObject()) continue;
        QList<RecommendationReason> reasons;
        for (const QJsonValue& r : o.value(QStringLiteral("reasons")).toArray()) {
            const QJsonObject reason = r.toObject();
            reasons.append({reason.value(QStringLiteral("code")).toString(), reason.value(QStringLiteral("value")).toString(),
                            std::nullopt});
        }
        out.append(Recommendation({.book = Book::fromJson(o.value(QStringLiteral("book")).toObject()),
                                   .reasons = std::move(reasons),
                                   .source = QStringLiteral("library"),
                                   .key = std::nullopt,
                                   .seriesKey = std::nullopt}));
    }
    return out;
}

// Has to be called from inside a catch handler: elsewhere std::current_exception() is null and
// there is no error to describe.
void logFailure(const char* op) {
    qWarning().noquote() << QStringLiteral("HTTP %1 error: ").arg(QLatin1String(op)) + errorText(std::current_exception());
}

}  // namespace http_recommendations

QCoro::Task<QList<Recommendation>> HttpCatalogueBackend::getBookRecommendations(QString bookId) {
    QList<Recommendation> out;
    try {
        HttpRequest r = request("GET", httpBookPath(bookId) + QStringLiteral("/recommendations"));
        const HttpResponse reply = co_await _send(std::move(r));
        // The list is assigned only once it has been fully read, so a failure along the way
        // returns an empty list and not a partial one.
        out = http_recommendations::listOf(objectOf(reply).value(QStringLiteral("recommendations")));
    } catch (...) {
        http_recommendations::logFailure("getBookRecommendations");
    }
    co_return out;
}

// Nothing is returned on failure. An answer without suggestions gives a value with empty lists, so
// the two cases stay distinct.
QCoro::Task<std::optional<PersonalRecommendations>> HttpCatalogueBackend::getPersonalRecommendations() {
    std::optional<PersonalRecommendations> out;
    try {
        HttpRequest r = request("GET", QStringLiteral("/api/recommendations"));
        const HttpResponse reply = co_await _send(std::move(r));
        const QJsonObject body = objectOf(reply);
        PersonalRecommendations p;
        p.recommendations = http_recommendations::listOf(body.value(QStringLiteral("recommendations")));
        p.basisSubjects = http_recommendations::textsOf(body.value(QStringLiteral("top_subjects")));
        p.basisAuthors = http_recommendations::textsOf(body.value(QStringLiteral("top_authors")));
        p.basisBookCount = body.value(QStringLiteral("basis_book_count")).toInt();
        // Filled on the side and moved into the result last, so an exception while reading cannot
        // leave half-read recommendations in it.
        out = std::move(p);
    } catch (...) {
        http_recommendations::logFailure("getPersonalRecommendations");
    }
    co_return out;
}

// Follows the pattern of getPersonalRecommendations: nothing on failure, and otherwise a complete
// value in which missing lists are empty.
QCoro::Task<std::optional<DiscoveryLookupInputs>> HttpCatalogueBackend::getDiscoveryLookupInputs() {
    std::optional<DiscoveryLookupInputs> out;
    try {
        HttpRequest r = request("GET", QStringLiteral("/api/discovery/lookup-inputs"));
        const HttpResponse reply = co_await _send(std::move(r));
        const QJsonObject body = objectOf(reply);
        using http_recommendations::textsOf;
        DiscoveryLookupInputs in;
        for (const QJsonValue& e : body.value(QStringLiteral("series_lookups")).toArray()) {
            const QJsonObject s = e.toObject();
            // The values are matched to the fields by position, so their order has to follow the
            // declaration. The two sets at the end share a type, and swapping them would compile
            // without complaint.
            in.seriesLookups.append({s.value(QStringLiteral("collection_id")).toString(), s.value(QStringLiteral("name")).toString(),
                                     textsOf(s.value(QStringLiteral("isbns"))),
                                     toOrderedSet(textsOf(s.value(QStringLiteral("member_isbns")))),
                                     toOrderedSet(textsOf(s.value(QStringLiteral("member_keys"))))});
        }
        for (const QJsonValue& e : body.value(QStringLiteral("author_lookups")).toArray()) {
            const QJsonObject a = e.toObject();
            in.authorLookups.append({a.value(QStringLiteral("name")).toString(), textsOf(a.value(QStringLiteral("anchor_isbns")))});
        }
        // Owned and read books are each given twice, as ISBNs and as keys, and the four sets are
        // filled separately: a text listed under one is not copied to another.
        in.ownedIsbns = toOrderedSet(textsOf(body.value(QStringLiteral("owned_isbns"))));
        in.ownedTitleAuthorKeys = toOrderedSet(textsOf(body.value(QStringLiteral("owned_keys"))));
        in.readIsbns = toOrderedSet(textsOf(body.value(QStringLiteral("read_isbns"))));
        in.readTitleAuthorKeys = toOrderedSet(textsOf(body.value(QStringLiteral("read_keys"))));
        out = std::move(in);
    } catch (...) {
        http_recommendations::logFailure("getDiscoveryLookupInputs");
    }
    co_return out;
}

// A core server keeps no count of its own, no wish list and no marks of the own library.
QCoro::Task<int64_t> HttpCatalogueBackend::countBooks() {
    // Throws instead of returning 0, which a caller would read as an empty library.
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("countBooks is only available over FFI"));
    co_return 0;
}

QCoro::Task<Book> HttpCatalogueBackend::removeBookFromWishlist(QString) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("removeBookFromWishlist is only available over FFI"));
    co_return Book(Book::Fields{});
}

// Goes together with recordReadBook and getLibraryIsbnStatus, which throw Unsupported in this
// backend. The answer has to stay false for as long as they do.
bool HttpCatalogueBackend::ownLibraryMarksAvailable() const { return false; }

QCoro::Task<std::optional<corewire::CoreReadRecord>> HttpCatalogueBackend::recordReadBook(corewire::CoreBook) {
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("recordReadBook is only available over FFI"));
    co_return std::nullopt;
}

QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> HttpCatalogueBackend::getLibraryIsbnStatus(QStringList) {
    // An empty list would look like a valid answer saying that none of the ISBNs has a status, so
    // the call fails instead.
    throw BackendError(BackendError::Kind::Unsupported, QStringLiteral("getLibraryIsbnStatus is only available over FFI"));
    co_return std::vector<corewire::CoreLibraryIsbnStatus>{};
}
