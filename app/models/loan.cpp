/*
 * Reads a loan from an API reply and writes it back to JSON. fromJson takes each key through
 * kLoanFields into a Fields value, and the Loan is made only after the last key has been read, so
 * a bad value throws before any loan exists. The remaining methods work out the returned state and
 * the cover address from those same fields.
 */
#include "loan.h"

#include <limits>

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QVariant>

#include "models/book.h"
#include "models/json_fields.h"
#include "utils/cover_url_resolver.h"
#include "utils/local_cover_resolver.h"

namespace {

[[noreturn]] void failLoanJson(const QString& message) { throw LoanJsonTypeError(message.toStdString()); }

const JsonFields kLoanFields("Loan", failLoanJson);

// The dereference relies on typeError leaving by exception when t is empty, so the handler given
// to kLoanFields has to keep throwing.
QString requireTextForm(const QJsonObject& json, const QString& key) {
    auto t = kLoanFields.readTextForm(json, key);
    if (!t) kLoanFields.typeError(key, "present");
    return *t;
}

}  // namespace

Loan Loan::fromJson(const QJsonObject& json) {
    static const QString kLibraryId = QStringLiteral("library_id");
    Fields f;
    f.id = kLoanFields.readTextForm(json, QStringLiteral("uuid"));
    // "uuid" wins over "id", which is read only when the first gave nothing. With neither key the
    // loan simply has no id.
    if (!f.id) f.id = kLoanFields.readTextForm(json, QStringLiteral("id"));
    f.copyId = requireTextForm(json, QStringLiteral("copy_id"));
    f.contactId = requireTextForm(json, QStringLiteral("contact_id"));
    auto libraryId = kLoanFields.readInteger(json, kLibraryId);
    if (!libraryId) kLoanFields.typeError(kLibraryId, "an integer");
    f.libraryId = *libraryId;
    f.loanDate = kLoanFields.requireText(json, QStringLiteral("loan_date"));
    f.dueDate = kLoanFields.requireText(json, QStringLiteral("due_date"));
    f.status = kLoanFields.requireText(json, QStringLiteral("status"));
    f.returnDate = kLoanFields.readText(json, QStringLiteral("return_date"));
    f.notes = kLoanFields.readText(json, QStringLiteral("notes"));
    f.coverUrl = kLoanFields.readText(json, QStringLiteral("cover_url"));
    f.isbn = kLoanFields.readText(json, QStringLiteral("isbn"));
    // A missing contact name or book title becomes an empty text, so toJson later writes "" for it
    // and not null.
    f.contactName = kLoanFields.readText(json, QStringLiteral("contact_name")).value_or(QString());
    f.bookTitle = kLoanFields.readText(json, QStringLiteral("book_title")).value_or(QString());
    f.bookId = kLoanFields.readTextForm(json, QStringLiteral("book_id"));
    return Loan(std::move(f));
}

QJsonObject Loan::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("id"), optJson(_f.id));
    o.insert(QStringLiteral("copy_id"), _f.copyId);
    o.insert(QStringLiteral("contact_id"), _f.contactId);
    o.insert(QStringLiteral("library_id"), _f.libraryId);
    o.insert(QStringLiteral("loan_date"), _f.loanDate);
    o.insert(QStringLiteral("due_date"), _f.dueDate);
    o.insert(QStringLiteral("return_date"), optJson(_f.returnDate));
    o.insert(QStringLiteral("status"), _f.status);
    o.insert(QStringLiteral("notes"), optJson(_f.notes));
    o.insert(QStringLiteral("contact_name"), _f.contactName);
    o.insert(QStringLiteral("book_title"), _f.bookTitle);
    o.insert(QStringLiteral("book_id"), optJson(_f.bookId));
    return o;
}

// Either sign is enough: a loan with a return date counts as returned whatever its status text
// says.
bool Loan::isReturned() const { return _f.returnDate.has_value() || _f.status == QLatin1String("returned"); }

std::optional<QString> Loan::resolvedCoverUrl() const {
    const auto url = CoverUrlResolver::resolveForLocal(_f.coverUrl, _f.isbn);
    // The second lookup needs both a URL and a book id. Without a book id the first result is
    // returned unchanged, and without a URL the answer is nullopt.
    if (url && _f.bookId) return LocalCoverResolver::resolve(*url, _f.bookId);
    return url;
}
