#include "copy.h"

#include <limits>

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QVariant>

#include "models/book.h"

namespace {

[[maybe_unused]] bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

[[maybe_unused]] [[noreturn]] void typeError(const QString& key, const char* expected) {
    throw CopyJsonTypeError(QStringLiteral("Copy JSON: \"%1\" must be %2").arg(key, QLatin1String(expected)).toStdString());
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

}  // namespace

Copy Copy::fromJson(const QJsonObject& json) {
    static const QString kBookId = QStringLiteral("book_id");
    static const QString kLibraryId = QStringLiteral("library_id");
    Fields f;
    f.id = readTextForm(json, QStringLiteral("id"));
    auto bookId = readTextForm(json, kBookId);
    if (!bookId) typeError(kBookId, "present");
    f.bookId = *bookId;
    auto libraryId = readInteger(json, kLibraryId);
    if (!libraryId) typeError(kLibraryId, "an integer");
    f.libraryId = *libraryId;
    f.acquisitionDate = readText(json, QStringLiteral("acquisition_date"));
    f.notes = readText(json, QStringLiteral("notes"));
    f.status = readText(json, QStringLiteral("status")).value_or(QStringLiteral("available"));
    f.isTemporary = readBool(json, QStringLiteral("is_temporary")).value_or(false);
    f.price = readNumber(json, QStringLiteral("price"));
    f.lenderDisplayName = readText(json, QStringLiteral("lender_display_name"));
    f.lenderPeerId = readInteger(json, QStringLiteral("lender_peer_id"));
    f.borrowDueDate = readText(json, QStringLiteral("borrow_due_date"));
    f.borrowSource = readText(json, QStringLiteral("borrow_source"));
    return Copy(std::move(f));
}

QJsonObject Copy::toJson(const QDateTime& now) const {
    const QString stamp = now.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    QJsonObject o;
    o.insert(QStringLiteral("book_id"), _f.bookId);
    o.insert(QStringLiteral("library_id"), _f.libraryId);
    o.insert(QStringLiteral("acquisition_date"), optJson(_f.acquisitionDate));
    o.insert(QStringLiteral("notes"), optJson(_f.notes));
    o.insert(QStringLiteral("status"), _f.status);
    o.insert(QStringLiteral("is_temporary"), _f.isTemporary);
    o.insert(QStringLiteral("price"), optJson(_f.price));
    o.insert(QStringLiteral("lender_display_name"), optJson(_f.lenderDisplayName));
    o.insert(QStringLiteral("lender_peer_id"), optJson(_f.lenderPeerId));
    o.insert(QStringLiteral("borrow_due_date"), optJson(_f.borrowDueDate));
    o.insert(QStringLiteral("borrow_source"), optJson(_f.borrowSource));
    o.insert(QStringLiteral("created_at"), stamp);
    o.insert(QStringLiteral("updated_at"), stamp);
    return o;
}
