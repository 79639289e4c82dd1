#include "loan.h"

#include <limits>

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QVariant>

#include "models/book.h"
#include "services/cover_url_resolver.h"
#include "services/local_cover_resolver.h"

namespace {

[[maybe_unused]] bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

[[maybe_unused]] [[noreturn]] void typeError(const QString& key, const char* expected) {
    throw LoanJsonTypeError(QStringLiteral("Loan JSON: \"%1\" must be %2").arg(key, QLatin1String(expected)).toStdString());
}

[[maybe_unused]] std::optional<QString> readText(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isString()) typeError(key, "a string");
    return v.toString();
}

[[maybe_unused]] QString requireText(const QJsonObject& json, const QString& key) {
    auto t = readText(json, key);
    if (!t) typeError(key, "a string");
    return *t;
}

[[maybe_unused]] std::optional<int> readInteger(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    // A JSON number written without a fraction or exponent; 7.0 is a double, not an integer.
    if (!v.isDouble() || v.toVariant().typeId() != QMetaType::LongLong) typeError(key, "an integer");
    const qint64 n = v.toInteger();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()) typeError(key, "an integer");
    return static_cast<int>(n);
}

[[maybe_unused]] std::optional<bool> readBool(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isBool()) typeError(key, "a boolean");
    return v.toBool();
}

[[maybe_unused]] std::optional<double> readNumber(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    if (!v.isDouble()) typeError(key, "a number");
    return v.toDouble();
}

// Any non-null value as its text (7 becomes "7").
[[maybe_unused]] std::optional<QString> readTextForm(const QJsonObject& json, const QString& key) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) return std::nullopt;
    return Book::jsonText(v);
}

[[maybe_unused]] QJsonValue optJson(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
[[maybe_unused]] QJsonValue optJson(const std::optional<int>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }
[[maybe_unused]] QJsonValue optJson(const std::optional<double>& v) { return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null); }

QString requireTextForm(const QJsonObject& json, const QString& key) {
    auto t = readTextForm(json, key);
    if (!t) typeError(key, "present");
    return *t;
}

}  // namespace

Loan Loan::fromJson(const QJsonObject& json) {
    static const QString kLibraryId = QStringLiteral("library_id");
    Fields f;
    f.id = readTextForm(json, QStringLiteral("uuid"));
    if (!f.id) f.id = readTextForm(json, QStringLiteral("id"));
    f.copyId = requireTextForm(json, QStringLiteral("copy_id"));
    f.contactId = requireTextForm(json, QStringLiteral("contact_id"));
    auto libraryId = readInteger(json, kLibraryId);
    if (!libraryId) typeError(kLibraryId, "an integer");
    f.libraryId = *libraryId;
    f.loanDate = requireText(json, QStringLiteral("loan_date"));
    f.dueDate = requireText(json, QStringLiteral("due_date"));
    f.status = requireText(json, QStringLiteral("status"));
    f.returnDate = readText(json, QStringLiteral("return_date"));
    f.notes = readText(json, QStringLiteral("notes"));
    f.coverUrl = readText(json, QStringLiteral("cover_url"));
    f.isbn = readText(json, QStringLiteral("isbn"));
    f.contactName = readText(json, QStringLiteral("contact_name")).value_or(QString());
    f.bookTitle = readText(json, QStringLiteral("book_title")).value_or(QString());
    f.bookId = readTextForm(json, QStringLiteral("book_id"));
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

bool Loan::isReturned() const { return _f.returnDate.has_value() || _f.status == QLatin1String("returned"); }

std::optional<QString> Loan::resolvedCoverUrl() const {
    const auto url = CoverUrlResolver::resolveForLocal(_f.coverUrl, _f.isbn);
    if (url && _f.bookId) return LocalCoverResolver::resolve(*url, _f.bookId);
    return url;
}
