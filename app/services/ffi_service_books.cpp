#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "core_bridge/api/backup_api.h"
#include "core_bridge/api/books_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"
#include "models/book.h"
#include "utils/bounded_json.h"
#include "utils/errors.h"

namespace {

using Text = corewire::CoreBookView::Text;

QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

std::optional<QString> viewText(const Text& s) {
    if (!s) return std::nullopt;
    return qtext(*s);
}

std::optional<QDateTime> dateTime(const Text& s) {
    if (!s) return std::nullopt;
    return Book::parseDateTime(QByteArrayView(s->data(), qsizetype(s->size())));
}

std::optional<QStringList> textList(const corewire::CoreBookView::TextList& list) {
    if (!list) return std::nullopt;
    QStringList out;
    out.reserve(static_cast<qsizetype>(list->size()));
    for (std::string_view s : *list) out.append(qtext(s));
    return out;
}

QByteArray rawBytes(std::string_view s) { return QByteArray::fromRawData(s.data(), qsizetype(s.size())); }

// For a whole list: texts that many books share (a status word, a set of shelves) are converted
// once; the pool then keeps one copy of each repeated text for all the list's books.
class SharedTexts final {
public:
    QString status(std::string_view s) {
        auto it = _statuses.constFind(rawBytes(s));
        if (it == _statuses.constEnd()) it = _statuses.insert(QByteArray(s.data(), qsizetype(s.size())), qtext(s));
        return *it;
    }
    std::optional<QStringList> subjects(std::string_view s) {
        auto it = _subjects.constFind(rawBytes(s));
        if (it != _subjects.constEnd()) return *it;
        std::optional<QStringList> parsed = FfiService::_parseSubjectsUtf8(s);
        // Only lists are kept: a bad text is reported again for every book that has it.
        if (parsed) _subjects.insert(QByteArray(s.data(), qsizetype(s.size())), *parsed);
        return parsed;
    }
    Book::TextPool pool;

private:
    QHash<QByteArray, QString> _statuses;
    QHash<QByteArray, QStringList> _subjects;
};

Book bookOf(const corewire::CoreBookView& b, SharedTexts* shared) {
    Book::Fields f{
        .id = viewText(b.id),
        .title = qtext(b.title),
        .isbn = viewText(b.isbn),
        .summary = std::nullopt,
        .publisher = viewText(b.publisher),
        .publicationYear = b.publicationYear,
        .readingStatus = !b.readingStatus ? QStringLiteral("to_read")
                         : shared       ? shared->status(*b.readingStatus)
                                        : qtext(*b.readingStatus),
        .finishedReadingAt = dateTime(b.finishedReadingAt),
        .startedReadingAt = dateTime(b.startedReadingAt),
        .author = viewText(b.author),
        .subjects = !b.subjects ? std::nullopt
                    : shared    ? shared->subjects(*b.subjects)
                                : FfiService::_parseSubjectsUtf8(*b.subjects),
        .coverUrl = viewText(b.coverUrl),
        .userRating = b.userRating,
        .owned = b.owned,
        .price = b.price,
        .digitalFormats = textList(b.digitalFormats),
        .language = std::nullopt,
        .availableCopies = std::nullopt,
        .isPrivate = b.isPrivate,
        .pageCount = b.pageCount,
        .addedAt = dateTime(b.addedAt),
        .hubCoverUploadFailedAt = dateTime(b.hubCoverUploadFailedAt),
        .isBorrowed = b.isBorrowed,
        .isLent = b.isLent,
        .wanted = b.wanted,
        .wishedBy = textList(b.wishedBy),
    };
    if (shared) {
        std::optional<QByteArrayView> summary;
        if (b.summary) summary = QByteArrayView(b.summary->data(), qsizetype(b.summary->size()));
        return Book(std::move(f), summary, shared->pool);
    }
    if (!b.summary) return Book(std::move(f));
    return Book(std::move(f), QByteArray(b.summary->data(), qsizetype(b.summary->size())));
}

QJsonObject emptyViewStats() {
    return QJsonObject{{QStringLiteral("total_peer"), 0},
                       {QStringLiteral("total_follower"), 0},
                       {QStringLiteral("total"), 0},
                       {QStringLiteral("daily"), QJsonArray()}};
}

}  // namespace

Book FfiService::_coreBookToBook(const corewire::CoreBook& b) { return bookOf(corewire::viewOf(b), nullptr); }

std::optional<QStringList> FfiService::_parseSubjects(const QString& subjects) {
    if (subjects.isEmpty()) return std::nullopt;
    // Wrapped in a list so that any JSON value, not only arrays and objects, decodes; a text
    // that is one JSON value decodes to exactly one element.
    QJsonParseError error{};
    const QJsonDocument doc = parseBoundedJson(QByteArray("[") + subjects.toUtf8() + ']', &error);
    if (error.error != QJsonParseError::NoError || doc.array().size() != 1) {
        const QString why = error.error != QJsonParseError::NoError ? error.errorString()
                                                                     : QStringLiteral("not one JSON value");
        qWarning().noquote() << QStringLiteral("Error parsing subjects JSON: ") + why;
        return std::nullopt;
    }
    const QJsonValue value = doc.array().first();
    if (!value.isArray()) return std::nullopt;
    QStringList out;
    for (const QJsonValue& e : value.toArray()) out.append(Book::jsonText(e));
    return out;
}

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A JSON array of texts without escapes: the texts, else nothing (anything else is left to the
// JSON parser, with its messages).
std::optional<QStringList> plainTextArray(std::string_view s) {
    size_t i = 0;
    const size_t n = s.size();
    auto skipSpace = [&] {
        while (i < n && isJsonSpace(s[i])) ++i;
    };
    skipSpace();
    if (i >= n || s[i] != '[') return std::nullopt;
    ++i;
    skipSpace();
    QStringList out;
    if (i < n && s[i] == ']') {
        ++i;
    } else {
        while (true) {
            if (i >= n || s[i] != '"') return std::nullopt;
            const size_t start = ++i;
            while (i < n && s[i] != '"') {
                const auto c = static_cast<unsigned char>(s[i]);
                if (c == '\\' || c < 0x20) return std::nullopt;
                ++i;
            }
            if (i >= n) return std::nullopt;
            out.append(qtext(s.substr(start, i - start)));
            ++i;
            skipSpace();
            if (i < n && s[i] == ',') {
                ++i;
                skipSpace();
                continue;
            }
            if (i < n && s[i] == ']') {
                ++i;
                break;
            }
            return std::nullopt;
        }
    }
    skipSpace();
    if (i != n) return std::nullopt;
    return out;
}

}  // namespace

std::optional<QStringList> FfiService::_parseSubjectsUtf8(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (std::optional<QStringList> plain = plainTextArray(text)) return plain;
    return _parseSubjects(qtext(text));
}

QJsonObject FfiService::_decodeViewStats(const QString& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw std::runtime_error("view statistics are not JSON: " + error.errorString().toStdString());
    }
    if (!doc.isObject()) throw std::runtime_error("view statistics are not a JSON object");
    return doc.object();
}

namespace {

// The core sends the list 256 records to a message.
constexpr qsizetype kPieceRecordsHint = 256;

}  // namespace

struct FfiService::BooksAhead {
    QList<Book> books;
    // The library's change mark from before the read: the same one when the list is taken
    // means nothing of the library's own data changed since, whoever would have changed it.
    std::optional<QString> mark;
};

FfiService::FfiService() = default;
FfiService::~FfiService() = default;

QCoro::Task<QList<Book>> FfiService::getBooks(std::optional<QString> title, std::optional<QString> tag) {
    if (!title && !tag && _booksAhead) {
        const std::unique_ptr<QCoro::Task<std::optional<BooksAhead>>> ahead = std::move(_booksAhead);
        std::optional<BooksAhead> read = co_await std::move(*ahead);
        if (read) {
            QCoro::Task<bool> checking = _unchangedSince(read->mark);
            const bool unchanged = co_await std::move(checking);
            if (unchanged) co_return std::move(read->books);
        }
    }
    co_return co_await ffi_rules::rethrow("getBooks", [&] { return _readBooks(title, tag); });
}

QCoro::Task<bool> FfiService::_unchangedSince(std::optional<QString> mark) {
    try {
        const std::optional<QString> now = co_await core_api::latestUserDataChangeAtFfi();
        co_return now == mark;
    } catch (...) {
        // Not known: read again.
    }
    co_return false;
}

void FfiService::readBooksAhead() {
    auto read = []() -> QCoro::Task<std::optional<BooksAhead>> {
        try {
            // The mark first: a change after it, even one the read still saw, makes it differ.
            BooksAhead ahead;
            ahead.mark = co_await core_api::latestUserDataChangeAtFfi();
            ahead.books = co_await _readBooks(std::nullopt, std::nullopt);
            co_return ahead;
        } catch (...) {
            // The taker reads again, and meets the failure itself.
        }
        co_return std::nullopt;
    };
    _booksAhead = std::make_unique<QCoro::Task<std::optional<BooksAhead>>>(read());
}

void FfiService::dropBooksReadAhead() { _booksAhead.reset(); }

namespace ffi_service_books {

// Joins decoded pieces of a book list in their order, on whichever decoding thread finishes
// one: a piece joins as soon as every piece before it has, so the list is put together while
// the core still reads, not after.
class PieceJoin {
public:
    explicit PieceJoin(QList<Book>& books) : _books(books) {}

    void add(int piece, QList<Book> done) {
        std::lock_guard lock(_joining);
        if (piece != _next) {
            _waiting.emplace(piece, std::move(done));
            return;
        }
        _books.append(std::move(done));
        ++_next;
        for (auto next = _waiting.find(_next); next != _waiting.end(); next = _waiting.find(_next)) {
            _books.append(std::move(next->second));
            _waiting.erase(next);
            ++_next;
        }
    }

    // Every piece is decoded once the read ends, so every one must have joined.
    void finish(int pieces, const char* unjoined) {
        std::lock_guard lock(_joining);
        if (_next != pieces || !_waiting.empty()) throw StateError(unjoined);
    }

private:
    QList<Book>& _books;
    std::mutex _joining;
    std::map<int, QList<Book>> _waiting;  // decoded pieces whose turn has not come
    int _next = 0;
};

}  // namespace ffi_service_books

QCoro::Task<QList<Book>> FfiService::_readBooks(std::optional<QString> title, std::optional<QString> tag) {
    // Per decoding thread: its shared texts and the piece it decodes.
    struct Decoded {
        SharedTexts texts;
        QList<Book> piece;
    };
    std::vector<std::unique_ptr<Decoded>> decoded;
    QList<Book> books;
    ffi_service_books::PieceJoin join(books);
    core_api::BookListReceiver receiver{
        .start =
            [&](int threads) {
                for (int t = 0; t < threads; ++t) decoded.push_back(std::make_unique<Decoded>());
            },
        .take =
            [&](int thread, int, const corewire::CoreBookView& r) {
                Decoded& d = *decoded[size_t(thread)];
                // A piece is a few hundred records: its list is not regrown record by record.
                if (d.piece.isEmpty()) d.piece.reserve(kPieceRecordsHint);
                d.piece.append(bookOf(r, &d.texts));
            },
        .pieceDone = [&](int thread, int piece) { join.add(piece, std::exchange(decoded[size_t(thread)]->piece, QList<Book>())); },
        .finished = [&](int32_t, int pieces) { join.finish(pieces, "the book list's pieces did not all join"); },
    };
    co_await core_api::getAllBooksInBatches(title, tag, std::move(receiver));
    co_return books;
}

namespace {

// One stored book of a peer as the peer's catalogue reads it: a text that is no object is no
// book, and one that is not a book is left out with a word in the log.
std::optional<Book> peerBookOf(std::string_view text) {
    const QJsonDocument doc = parseBoundedJson(QByteArray::fromRawData(text.data(), qsizetype(text.size())));
    if (!doc.isObject()) return std::nullopt;
    try {
        return Book::fromJson(doc.object());
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("P2P: a book of the peer's catalogue was left out: ") + QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<QList<Book>> FfiService::getCachedPeerBooks(QString url) {
    // Parsed on the decoding threads while the core reads on; each piece joins the list once
    // every piece before it has, as the own list's do.
    std::vector<QList<Book>> decoding;
    QList<Book> books;
    ffi_service_books::PieceJoin join(books);
    core_api::BookListReceiver receiver{
        .start = [&](int threads) { decoding.resize(size_t(threads)); },
        .take = {},
        .takeText =
            [&](int thread, int, std::string_view text) {
                QList<Book>& piece = decoding[size_t(thread)];
                if (piece.isEmpty()) piece.reserve(kPieceRecordsHint);
                if (std::optional<Book> book = peerBookOf(text)) piece.append(std::move(*book));
            },
        .pieceDone = [&](int thread, int piece) { join.add(piece, std::exchange(decoding[size_t(thread)], QList<Book>())); },
        .finished = [&](int32_t, int pieces) { join.finish(pieces, "the peer's stored books did not all join"); },
    };
    const QString asked = url;
    co_await core_api::getCachedPeerBookTextsInBatches(asked, std::move(receiver));
    co_return books;
}

QCoro::Task<int64_t> FfiService::countBooks() {
    co_return co_await ffi_rules::orDefault("countBooks", [&] { return core_api::countBooks(); }, int64_t{0});
}

QCoro::Task<Book> FfiService::getBook(QString uuid) {
    co_return co_await ffi_rules::rethrow("getBook", [&]() -> QCoro::Task<Book> {
        co_return _coreBookToBook(co_await core_api::getBookByUuid(uuid));
    });
}

QCoro::Task<corewire::CoreBook> FfiService::getBookRecord(QString uuid) { co_return co_await core_api::getBookByUuid(uuid); }

QCoro::Task<corewire::CoreBook> FfiService::createBook(corewire::CoreBook book) {
    co_return co_await ffi_rules::rethrow("createBook", [&] { return core_api::createBook(book); });
}

QCoro::Task<corewire::CoreBook> FfiService::updateBook(QString uuid, corewire::CoreBook book) {
    co_return co_await ffi_rules::rethrow("updateBook", [&] { return core_api::updateBookByUuid(uuid, book); });
}

QCoro::Task<> FfiService::deleteBook(QString uuid) {
    co_await ffi_rules::rethrow("deleteBook", [&] { return core_api::deleteBookByUuid(uuid); });
}

QCoro::Task<> FfiService::reorderBooks(QStringList bookIds) {
    co_await ffi_rules::rethrow("reorderBooks", [&] { return core_api::reorderBooks(bookIds); });
}

QCoro::Task<std::optional<corewire::CoreReadRecord>> FfiService::recordReadBook(corewire::CoreBook book) {
    co_return co_await ffi_rules::orDefault(
        "recordReadBook",
        [&]() -> QCoro::Task<std::optional<corewire::CoreReadRecord>> {
            co_return co_await core_api::recordReadBook(book);
        },
        std::nullopt);
}

QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> FfiService::getLibraryIsbnStatus(QStringList isbns) {
    co_return co_await ffi_rules::orDefault(
        "getLibraryIsbnStatus", [&] { return core_api::getLibraryIsbnStatus(isbns); },
        std::vector<corewire::CoreLibraryIsbnStatus>{});
}

QCoro::Task<QJsonObject> FfiService::getLibraryViewStats() {
    co_return co_await ffi_rules::orDefault(
        "getLibraryViewStats",
        []() -> QCoro::Task<QJsonObject> { co_return _decodeViewStats(co_await core_api::getLibraryViewStats()); },
        emptyViewStats());
}
