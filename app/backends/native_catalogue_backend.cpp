/*
 * Maps the catalogue onto calls of the core in this process and sends copies, the outside search
 * and the ISBN lookup to the core's local HTTP server. Book writes go through applied, which lays
 * a sparse set of changes over a whole core record: a blank one in createBook, the stored one in
 * updateBook. createBook joins both routes, storing the book through the core, adding a copy
 * through the server and then marking the book owned, and it removes the book again if a later
 * step fails. Some reads turn a failure into an empty or default result, while plain forwards let
 * the exception through.
 */
#include "backends/native_catalogue_backend.h"

#include <QDebug>

#include "backends/backend_error.h"
#include "backends/http_catalogue_backend.h"
#include "corewire/records/core_book.h"
#include "corewire/records/core_cover_metadata.h"
#include "corewire/records/core_library_isbn_status.h"
#include "corewire/records/core_read_record.h"
#include "corewire/records/core_tag.h"
#include "models/book.h"
#include "models/book_metadata.h"
#include "models/copy.h"
#include "models/cover_search_result.h"
#include "models/discovery_lookup_inputs.h"
#include "models/external_search_result.h"
#include "models/recommendation.h"
#include "models/tag.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "utils/cover_url_resolver.h"
#include "utils/errors.h"

namespace {

// An absent text stays absent and an empty one stays a present, empty text, so clearing a field
// and blanking it remain different. The result is UTF-8.
std::optional<std::string> nativeText(const std::optional<QString>& s) {
    if (!s) return std::nullopt;
    return s->toStdString();
}

// The core keeps a book's subjects as the text of a JSON array of texts.
std::string subjectsText(const QStringList& subjects) {
    // An empty list gives the text [] and not an absent value. Two subjects, Art and Say "hi",
    // give ["Art","Say \"hi\""].
    std::string out = "[";
    for (qsizetype i = 0; i < subjects.size(); ++i) {
        if (i) out += ',';
        out += '"';
        // Works on the bytes of the UTF-8 form. The bytes of a character outside ASCII are 0x80 or
        // above and are copied as they are, which JSON allows.
        for (const char c : subjects[i].toStdString()) {
            // Plain char may be signed, and then a byte from 0x80 up would be negative and pass
            // the test for control characters below.
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (u < 0x20) {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[u >> 4];
                out += hex[u & 0xF];
            } else {
                out += c;
            }
        }
        out += '"';
    }
    out += ']';
    return out;
}

// As with nativeText, absent stays absent, while an empty list becomes a present, empty vector.
std::optional<std::vector<std::string>> nativeList(const std::optional<QStringList>& list) {
    if (!list) return std::nullopt;
    std::vector<std::string> out;
    for (const QString& s : *list) out.push_back(s.toStdString());
    return out;
}

// A change has two levels: the outer one tells whether the field was touched, the inner one holds
// the new value or nothing. Untouched leaves the field alone, touched with a value replaces it,
// and touched without a value clears it. For publicationYear, a change holding 1998 sets 1998, and
// a change holding nothing empties the year.
template <typename T, typename To, typename Convert>
void layOver(const FieldChange<T>& change, std::optional<To>& field, Convert convert) {
    if (change) field = convert(*change);
}

// The converter for fields whose type is alike on both sides, so that numbers can go through
// layOver as the texts do.
template <typename T>
std::optional<T> same(const std::optional<T>& v) {
    return v;
}

}  // namespace

// Takes ownership of the local server's backend. Copies, search, lookup and createBook use it
// without a null check, so it must be given.
NativeCatalogueBackend::NativeCatalogueBackend(FfiService& core, std::unique_ptr<HttpCatalogueBackend> localServer)
    : _core(core), _localServer(std::move(localServer)) {}

// Defaulted here because the header only forward-declares HttpCatalogueBackend, and destroying the
// unique_ptr needs the complete type.
NativeCatalogueBackend::~NativeCatalogueBackend() = default;

// The record is taken by value and returned, so fields that are not named here pass through with
// the values they came with. Title and owned have a single level of change: they can be replaced
// but not cleared. A field newly added to BookChanges has no effect on book writes until it gets a
// line here.
corewire::CoreBook NativeCatalogueBackend::applied(const BookChanges& c, corewire::CoreBook b) {
    if (c.title) b.title = c.title->toStdString();
    layOver(c.author, b.author, nativeText);
    layOver(c.isbn, b.isbn, nativeText);
    layOver(c.publisher, b.publisher, nativeText);
    layOver(c.coverUrl, b.coverUrl, nativeText);
    layOver(c.readingStatus, b.readingStatus, nativeText);
    layOver(c.summary, b.summary, nativeText);
    layOver(c.publicationYear, b.publicationYear, same<int>);
    // Written out because the list becomes one text in the core's record. Untouched keeps the
    // stored text, a change without a value clears it, and an empty list stores the text [].
    if (c.subjects) b.subjects = *c.subjects ? std::optional<std::string>(subjectsText(**c.subjects)) : std::nullopt;
    layOver(c.userRating, b.userRating, same<int>);
    if (c.owned) b.owned = *c.owned;
    if (c.isPrivate) b.isPrivate = *c.isPrivate;
    layOver(c.price, b.price, same<double>);
    layOver(c.pageCount, b.pageCount, same<int>);
    if (c.digitalFormats) b.digitalFormats = nativeList(*c.digitalFormats);
    layOver(c.finishedReadingAt, b.finishedReadingAt, nativeText);
    layOver(c.startedReadingAt, b.startedReadingAt, nativeText);
    layOver(c.addedAt, b.addedAt, nativeText);
    layOver(c.hubCoverUploadFailedAt, b.hubCoverUploadFailedAt, nativeText);
    return b;
}

// --- Books -----------------------------------------------------------------------------------

QCoro::Task<QList<Book>> NativeCatalogueBackend::getBooks(std::optional<QString> title, std::optional<QString> tag) {
    co_return co_await _core.getBooks(title, tag);
}

QCoro::Task<Book> NativeCatalogueBackend::getBook(QString id) { co_return co_await _core.getBook(id); }

// Works in steps: store the book as not owned, add its first copy, then mark it owned through
// updateBook, whose result is returned.
QCoro::Task<Book> NativeCatalogueBackend::createBook(BookChanges book) {
    corewire::CoreBook record;
    // Stays only if the changes carry no title; a title given as an empty text replaces it.
    record.title = "Untitled";
    record = applied(book, std::move(record));
    // The book is owned once its first copy exists.
    record.owned = false;
    const corewire::CoreBook created = co_await _core.createBook(record);
    // Only an explicit false ends here. When owned is not given, the book counts as owned and gets
    // a copy.
    if (book.owned && !*book.owned) co_return FfiService::_coreBookToBook(created);
    // The copy and the update below both need the id.
    if (!created.id) throw BackendError(BackendError::Kind::Unavailable, QStringLiteral("Native createBook returned null id"));
    const QString id = QString::fromStdString(*created.id);
    // C++ does not allow co_await inside a catch handler, so the handler only notes the message
    // and the removal runs after it.
    std::optional<QString> failed;
    try {
        CopyChanges copy;
        copy.bookId = id;
        copy.isTemporary = false;
        copy.status = QStringLiteral("available");
        co_await _localServer->createCopy(copy);
        // Only owned is set, so updateBook reads the stored book again and keeps its other fields,
        // apart from the cover, which it resolves itself.
        BookChanges owned;
        owned.owned = true;
        // Awaited inside the try, so that a failing update also leads to the removal of the book.
        // The copy exists by then.
        co_return co_await updateBook(id, owned);
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    // Reached only after a failure, as the try block returns on success, so the message is set.
    qWarning().noquote() << QStringLiteral("FFI createBook error: ") + *failed;
    // A book without its copy is taken back, so that a retry does not make a second one.
    try {
        co_await _core.deleteBook(id);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ Failed to remove the book left without a copy: ") +
                                    errorText(std::current_exception());
    }
    // The caller gets the message of the first failure, even when the removal failed too; that
    // second error goes only to the log. Whatever was thrown before, the kind is now Unavailable.
    throw BackendError(BackendError::Kind::Unavailable, *failed);
}

// The core is given a whole record, so the stored one is read first and the changes are laid over
// it; sending the changes alone would lose the untouched fields.
QCoro::Task<Book> NativeCatalogueBackend::updateBook(QString id, BookChanges changes) {
    corewire::CoreBook stored = co_await _core.getBookRecord(id);
    // A change that clears the cover counts as set, though it holds no value, so it skips this
    // step and the cover is emptied. Otherwise the resolved cover becomes part of the changes and
    // is written even when the caller touched only other fields.
    if (!changes.coverUrl) {
        // The cover the page showed is the one kept: the stored one, or the one its ISBN names.
        changes.coverUrl = CoverUrlResolver::resolveForLocal(
            stored.coverUrl ? std::optional<QString>(QString::fromStdString(*stored.coverUrl)) : std::nullopt,
            stored.isbn ? std::optional<QString>(QString::fromStdString(*stored.isbn)) : std::nullopt);
    }
    const corewire::CoreBook record = applied(changes, std::move(stored));
    const corewire::CoreBook updated = co_await _core.updateBook(id, record);
    co_return FfiService::_coreBookToBook(updated);
}

QCoro::Task<> NativeCatalogueBackend::deleteBook(QString id) { co_await _core.deleteBook(id); }

QCoro::Task<> NativeCatalogueBackend::reorderBooks(QStringList bookIds) {
    co_await _core.reorderBooks(bookIds);
}

// --- Shelves ---------------------------------------------------------------------------------

QCoro::Task<QList<Tag>> NativeCatalogueBackend::getTags() { co_return co_await _core.getTags(); }

QCoro::Task<Tag> NativeCatalogueBackend::createTag(QString name, std::optional<QString> parentId) {
    co_return co_await _core.createTag(name, parentId);
}

QCoro::Task<Tag> NativeCatalogueBackend::updateTag(QString id, QString name, std::optional<QString> parentId) {
    co_return co_await _core.updateTag(id, name, parentId);
}

QCoro::Task<> NativeCatalogueBackend::deleteTag(QString id) { co_await _core.deleteTag(id); }

QCoro::Task<> NativeCatalogueBackend::removeSubject(QString name) { co_await _core.removeSubject(name); }

// --- Copies, through the local server --------------------------------------------------------

QCoro::Task<QList<Copy>> NativeCatalogueBackend::getBookCopies(QString bookId) {
    // A failed read is logged and answered with an empty list, so the caller sees the same result
    // as for a book without copies.
    std::optional<QString> failed;
    try {
        co_return co_await _localServer->getBookCopies(bookId);
    } catch (...) {
        failed = errorText(std::current_exception());
    }
    qWarning().noquote() << QStringLiteral("❌ getBookCopies error: ") + *failed;
    co_return QList<Copy>();
}

// Unlike getBookCopies, the calls that write copies let the local server's error reach the caller.
QCoro::Task<Copy> NativeCatalogueBackend::createCopy(CopyChanges copy) { co_return co_await _localServer->createCopy(copy); }

QCoro::Task<Copy> NativeCatalogueBackend::updateCopy(QString copyId, CopyChanges changes) {
    co_return co_await _localServer->updateCopy(copyId, changes);
}

QCoro::Task<> NativeCatalogueBackend::deleteCopy(QString copyId) { co_await _localServer->deleteCopy(copyId); }

// --- Notes -----------------------------------------------------------------------------------

QCoro::Task<std::vector<corewire::CoreBookNote>> NativeCatalogueBackend::getBookNotes(QString bookId) {
    co_return co_await _core.getBookNotes(bookId);
}

QCoro::Task<corewire::CoreBookNote> NativeCatalogueBackend::createBookNote(QString bookId, QString content,
                                                                           std::optional<int32_t> page) {
    co_return co_await _core.createBookNote(bookId, content, page);
}

QCoro::Task<corewire::CoreBookNote> NativeCatalogueBackend::updateBookNote(int32_t id, QString content,
                                                                           std::optional<int32_t> page) {
    co_return co_await _core.updateBookNote(id, content, page);
}

QCoro::Task<> NativeCatalogueBackend::deleteBookNote(int32_t id) { co_await _core.deleteBookNote(id); }

// --- Search and lookup, through the local server ---------------------------------------------

QCoro::Task<ExternalSearchResult> NativeCatalogueBackend::searchBooksWithNotices(ExternalSearchQuery query) {
    // The search needs the embedded server, so it is checked first. If it cannot be had, the
    // result is empty; an error from the search itself is not caught here and reaches the caller.
    if (!co_await ApiService::ensureServerRunning()) {
        qWarning().noquote() << QStringLiteral("❌ Search failed: embedded HTTP server not available");
        co_return ExternalSearchResult::empty();
    }
    // The call's task is named: GCC 12 mishandles an aggregate handed to a call inside co_await.
    QCoro::Task<ExternalSearchResult> search = _localServer->searchBooksWithNotices(std::move(query));
    ExternalSearchResult found = co_await std::move(search);
    co_return found;
}

QCoro::Task<SearchSourceSettings> NativeCatalogueBackend::getSearchSources() {
    SearchSourceSettings out;
    // The only await comes before the first entry is filled in, so if the core's read fails, the
    // settings go back with their defaults.
    try {
        const corewire::CoreSearchSettings settings = co_await _core.getSearchSettings();
        for (const auto& [source, on] : settings.fallbackPreferences) out.enabled.insert(QString::fromStdString(source), on);
        for (const auto& [source, key] : settings.apiKeys) {
            // Only the presence of the key is reported, not the key itself. An entry with an empty
            // key counts as no key.
            if (source == "google_books" && !key.empty()) out.googleBooksKeyPresent = true;
        }
    } catch (...) {
        qWarning().noquote() << QStringLiteral("FFI getSearchSettings failed (using defaults): ") +
                                    errorText(std::current_exception());
    }
    co_return out;
}

QCoro::Task<IsbnLookup> NativeCatalogueBackend::lookupBook(QString isbn, QString lang) {
    if (!co_await ApiService::ensureServerRunning()) {
        qWarning().noquote() << QStringLiteral("❌ Lookup failed: embedded HTTP server not available");
        // Here a missing server is told through the outcome and its text, not by an exception or
        // an empty result, so the caller can tell a failed lookup from a book that was not found.
        IsbnLookup failed;
        failed.outcome = IsbnLookup::Outcome::Failed;
        failed.error = QStringLiteral("embedded HTTP server not available");
        co_return failed;
    }
    co_return co_await _localServer->lookupBook(isbn, lang);
}

// --- Covers, metadata and recommendations ----------------------------------------------------

QCoro::Task<std::optional<BookMetadata>> NativeCatalogueBackend::lookupBookMetadata(QString isbn, QString lang) {
    // The core takes an optional language; this one is present even when lang is an empty text.
    const std::optional<QString> language = lang;
    const std::optional<FfiService::BookMetadataMap> metadata = co_await _core.lookupBookMetadata(isbn, language);
    // No metadata is passed on as an absent value, without building a BookMetadata with empty
    // fields.
    if (!metadata) co_return std::nullopt;
    co_return BookMetadata::fromFields(*metadata);
}

QCoro::Task<CoverSearchResult> NativeCatalogueBackend::searchAllCoversByTitle(QString title, std::optional<QString> author,
                                                                              std::optional<bool> googleBooksEnabled) {
    co_return co_await _core.searchAllCoversByTitle(title, author, googleBooksEnabled);
}

QCoro::Task<CoverSearchResult> NativeCatalogueBackend::searchAllCoversForBook(QString isbn) {
    co_return co_await _core.searchAllCoversForBook(isbn);
}

QCoro::Task<QList<Recommendation>> NativeCatalogueBackend::getBookRecommendations(QString bookId) {
    co_return co_await _core.getBookRecommendations(bookId);
}

QCoro::Task<std::optional<DiscoveryLookupInputs>> NativeCatalogueBackend::getDiscoveryLookupInputs() {
    co_return co_await _core.getDiscoveryLookupInputs();
}

QCoro::Task<std::optional<PersonalRecommendations>> NativeCatalogueBackend::getPersonalRecommendations() {
    co_return co_await _core.getPersonalRecommendations();
}

QCoro::Task<int64_t> NativeCatalogueBackend::countBooks() { co_return co_await _core.countBooks(); }

QCoro::Task<Book> NativeCatalogueBackend::removeBookFromWishlist(QString bookId) {
    co_return co_await _core.removeBookFromWishlist(bookId);
}

// Asked of the core on each call and not remembered here, so the answer follows the core's state.
// recordReadBook and getLibraryIsbnStatus make no such check themselves.
bool NativeCatalogueBackend::ownLibraryMarksAvailable() const { return _core.initialized(); }

QCoro::Task<std::optional<corewire::CoreReadRecord>> NativeCatalogueBackend::recordReadBook(corewire::CoreBook book) {
    co_return co_await _core.recordReadBook(std::move(book));
}

QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> NativeCatalogueBackend::getLibraryIsbnStatus(QStringList isbns) {
    co_return co_await _core.getLibraryIsbnStatus(std::move(isbns));
}
