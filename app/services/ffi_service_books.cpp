#include <stdexcept>

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include "core_bridge/api/books_api.h"
#include "ffi_failure_rules.h"
#include "ffi_service.h"
#include "models/book.h"

namespace {

std::optional<QString> text(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return QString::fromStdString(*s);
}

std::optional<QDateTime> dateTime(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return Book::parseDateTime(QString::fromStdString(*s));
}

std::optional<QStringList> textList(const std::optional<std::vector<std::string>>& list) {
    if (!list) return std::nullopt;
    QStringList out;
    out.reserve(static_cast<qsizetype>(list->size()));
    for (const std::string& s : *list) out.append(QString::fromStdString(s));
    return out;
}

QJsonObject emptyViewStats() {
    return QJsonObject{{QStringLiteral("total_peer"), 0},
                       {QStringLiteral("total_follower"), 0},
                       {QStringLiteral("total"), 0},
                       {QStringLiteral("daily"), QJsonArray()}};
}

}  // namespace

Book FfiService::_coreBookToBook(const corewire::CoreBook& b) {
    return Book({
        .id = text(b.id),
        .title = QString::fromStdString(b.title),
        .isbn = text(b.isbn),
        .summary = text(b.summary),
        .publisher = text(b.publisher),
        .publicationYear = b.publicationYear,
        .readingStatus = b.readingStatus ? QString::fromStdString(*b.readingStatus) : QStringLiteral("to_read"),
        .finishedReadingAt = dateTime(b.finishedReadingAt),
        .startedReadingAt = dateTime(b.startedReadingAt),
        .author = text(b.author),
        .subjects = b.subjects ? _parseSubjects(QString::fromStdString(*b.subjects)) : std::nullopt,
        .coverUrl = text(b.coverUrl),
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
    });
}

std::optional<QStringList> FfiService::_parseSubjects(const QString& subjects) {
    if (subjects.isEmpty()) return std::nullopt;
    // Wrapped in a list so that any JSON value, not only arrays and objects, decodes; a text
    // that is one JSON value decodes to exactly one element.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + subjects.toUtf8() + ']', &error);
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

QJsonObject FfiService::_decodeViewStats(const QString& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw std::runtime_error("view statistics are not JSON: " + error.errorString().toStdString());
    }
    if (!doc.isObject()) throw std::runtime_error("view statistics are not a JSON object");
    return doc.object();
}

QCoro::Task<QList<Book>> FfiService::getBooks(std::optional<QString> title, std::optional<QString> tag) {
    co_return co_await ffi_rules::rethrow("getBooks", [&]() -> QCoro::Task<QList<Book>> {
        QList<Book> books;
        co_await core_api::getAllBooksEach(
            title, tag, [&books](corewire::CoreBook&& r) { books.append(_coreBookToBook(r)); });
        co_return books;
    });
}

QCoro::Task<int64_t> FfiService::countBooks() {
    co_return co_await ffi_rules::orDefault("countBooks", [&] { return core_api::countBooks(); }, int64_t{0});
}

QCoro::Task<Book> FfiService::getBook(QString uuid) {
    co_return co_await ffi_rules::rethrow("getBook", [&]() -> QCoro::Task<Book> {
        co_return _coreBookToBook(co_await core_api::getBookByUuid(uuid));
    });
}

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
