#pragma once

// One physical copy of a book, as the core's HTTP API and the loan answers describe it.

#include <optional>
#include <stdexcept>

#include <QDateTime>
#include <QString>

class QJsonObject;

// A copy JSON value of the wrong type, or a required key missing; nothing is built.
class CopyJsonTypeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Copy final {
public:
    struct Fields {
        std::optional<QString> id;
        QString bookId;
        int libraryId = 0;
        std::optional<QString> acquisitionDate;
        std::optional<QString> notes;
        QString status = QStringLiteral("available");
        bool isTemporary = false;
        std::optional<double> price;
        std::optional<QString> lenderDisplayName;
        std::optional<int> lenderPeerId;
        std::optional<QString> borrowDueDate;
        std::optional<QString> borrowSource;
    };

    explicit Copy(Fields fields) : _f(std::move(fields)) {}

    // Throws CopyJsonTypeError.
    static Copy fromJson(const QJsonObject& json);
    // Without "id"; "created_at" and "updated_at" both carry `now` (local time, no zone designator).
    QJsonObject toJson(const QDateTime& now = QDateTime::currentDateTime()) const;

    const std::optional<QString>& id() const { return _f.id; }
    const QString& bookId() const { return _f.bookId; }
    int libraryId() const { return _f.libraryId; }
    const std::optional<QString>& acquisitionDate() const { return _f.acquisitionDate; }
    const std::optional<QString>& notes() const { return _f.notes; }
    const QString& status() const { return _f.status; }
    bool isTemporary() const { return _f.isTemporary; }
    std::optional<double> price() const { return _f.price; }
    const std::optional<QString>& lenderDisplayName() const { return _f.lenderDisplayName; }
    std::optional<int> lenderPeerId() const { return _f.lenderPeerId; }
    const std::optional<QString>& borrowDueDate() const { return _f.borrowDueDate; }
    const std::optional<QString>& borrowSource() const { return _f.borrowSource; }
    const Fields& fields() const { return _f; }

private:
    Fields _f;
};
