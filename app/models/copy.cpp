/*
 * Turns the core's JSON object for a copy into a Copy and back. Reading gathers the values in a
 * Fields and builds the Copy last, so a value of the wrong type throws CopyJsonTypeError before
 * any Copy exists. Writing leaves out the id, so an object written here and read back gives a copy
 * without one.
 */
#include "copy.h"

#include <limits>

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QVariant>

#include "models/book.h"
#include "models/json_fields.h"

namespace {

[[noreturn]] void failCopyJson(const QString& message) { throw CopyJsonTypeError(message.toStdString()); }

const JsonFields kCopyFields("Copy", failCopyJson);

}  // namespace

Copy Copy::fromJson(const QJsonObject& json) {
    static const QString kBookId = QStringLiteral("book_id");
    static const QString kLibraryId = QStringLiteral("library_id");
    Fields f;
    f.id = kCopyFields.readTextForm(json, QStringLiteral("id"));
    auto bookId = kCopyFields.readTextForm(json, kBookId);
    // Only book_id and library_id are required. typeError must not return, because the next line
    // dereferences the optional; failCopyJson keeps that rule by throwing.
    if (!bookId) kCopyFields.typeError(kBookId, "present");
    f.bookId = *bookId;
    auto libraryId = kCopyFields.readInteger(json, kLibraryId);
    if (!libraryId) kCopyFields.typeError(kLibraryId, "an integer");
    f.libraryId = *libraryId;
    f.acquisitionDate = kCopyFields.readText(json, QStringLiteral("acquisition_date"));
    f.notes = kCopyFields.readText(json, QStringLiteral("notes"));
    // A missing status reads as "available" and a missing is_temporary as false; the other
    // optional keys stay empty, so callers can still see that they were absent.
    f.status = kCopyFields.readText(json, QStringLiteral("status")).value_or(QStringLiteral("available"));
    f.isTemporary = kCopyFields.readBool(json, QStringLiteral("is_temporary")).value_or(false);
    f.price = kCopyFields.readNumber(json, QStringLiteral("price"));
    f.lenderDisplayName = kCopyFields.readText(json, QStringLiteral("lender_display_name"));
    f.lenderPeerId = kCopyFields.readInteger(json, QStringLiteral("lender_peer_id"));
    f.borrowDueDate = kCopyFields.readText(json, QStringLiteral("borrow_due_date"));
    f.borrowSource = kCopyFields.readText(json, QStringLiteral("borrow_source"));
    return Copy(std::move(f));
}

QJsonObject Copy::toJson(const QDateTime& now) const {
    // Formatted once so that both stamps are identical, with milliseconds padded to three digits,
    // as in 14:07:09.020. The text carries no offset, so a reader must know the writer's time
    // zone.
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
