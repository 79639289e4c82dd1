#pragma once

// One loan of a copy to a contact; dates stay the texts the API sends.

#include <optional>
#include <stdexcept>

#include <QString>

class QJsonObject;

// A loan JSON value of the wrong type, or a required key missing; nothing is built.
class LoanJsonTypeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Loan final {
public:
    struct Fields {
        std::optional<QString> id;
        QString copyId;
        QString contactId;
        int libraryId = 0;
        QString loanDate;
        QString dueDate;
        std::optional<QString> returnDate;
        QString status;
        std::optional<QString> notes;
        QString contactName;
        QString bookTitle;
        std::optional<QString> bookId;
        std::optional<QString> coverUrl;
        std::optional<QString> isbn;
    };

    explicit Loan(Fields fields) : _f(std::move(fields)) {}

    // Throws LoanJsonTypeError.
    static Loan fromJson(const QJsonObject& json);
    // Without the cover and the ISBN.
    QJsonObject toJson() const;

    const std::optional<QString>& id() const { return _f.id; }
    const QString& copyId() const { return _f.copyId; }
    const QString& contactId() const { return _f.contactId; }
    int libraryId() const { return _f.libraryId; }
    const QString& loanDate() const { return _f.loanDate; }
    const QString& dueDate() const { return _f.dueDate; }
    const std::optional<QString>& returnDate() const { return _f.returnDate; }
    const QString& status() const { return _f.status; }
    const std::optional<QString>& notes() const { return _f.notes; }
    const QString& contactName() const { return _f.contactName; }
    const QString& bookTitle() const { return _f.bookTitle; }
    const std::optional<QString>& bookId() const { return _f.bookId; }
    const std::optional<QString>& coverUrl() const { return _f.coverUrl; }
    const std::optional<QString>& isbn() const { return _f.isbn; }
    const Fields& fields() const { return _f; }

    bool isReturned() const;
    std::optional<QString> resolvedCoverUrl() const;

private:
    Fields _f;
};
