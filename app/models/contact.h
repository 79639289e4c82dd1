/*
 * Holds a contact as a value that is read through accessors and replaced as a whole. Its fields
 * are gathered in a plain struct, by the JSON reader or by a caller, then moved into the object.
 * To change a contact, copy the struct from fields(), edit the copy and construct a new one.
 */
#pragma once

// One entry of the address book: a borrower or another library.

#include <optional>
#include <stdexcept>

#include <QString>

class QJsonObject;

// A contact JSON value of the wrong type, or a required key missing; nothing is built.
class ContactJsonTypeError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Contact final {
public:
    struct Fields {
        std::optional<QString> id;
        // The same default as the JSON reader's, so a contact built in code and one read without a
        // type agree; keep the two in step.
        QString type = QStringLiteral("borrower");
        QString name;
        std::optional<QString> firstName;
        std::optional<QString> email;
        std::optional<QString> phone;
        std::optional<QString> address;
        std::optional<QString> streetAddress;
        std::optional<QString> postalCode;
        std::optional<QString> city;
        std::optional<QString> country;
        std::optional<double> latitude;
        std::optional<double> longitude;
        std::optional<QString> notes;
        std::optional<int> userId;
        std::optional<int> libraryOwnerId;
        // Also the reader's default for a missing key.
        bool isActive = true;
        // Three states: nothing means the source did not say, which toJson() keeps by omitting the
        // key.
        std::optional<bool> hasBook;
    };

    explicit Contact(Fields fields) : _f(std::move(fields)) {}

    // Throws ContactJsonTypeError.
    static Contact fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    const std::optional<QString>& id() const { return _f.id; }
    const QString& type() const { return _f.type; }
    const QString& name() const { return _f.name; }
    const std::optional<QString>& firstName() const { return _f.firstName; }
    const std::optional<QString>& email() const { return _f.email; }
    const std::optional<QString>& phone() const { return _f.phone; }
    const std::optional<QString>& address() const { return _f.address; }
    const std::optional<QString>& streetAddress() const { return _f.streetAddress; }
    const std::optional<QString>& postalCode() const { return _f.postalCode; }
    const std::optional<QString>& city() const { return _f.city; }
    const std::optional<QString>& country() const { return _f.country; }
    std::optional<double> latitude() const { return _f.latitude; }
    std::optional<double> longitude() const { return _f.longitude; }
    const std::optional<QString>& notes() const { return _f.notes; }
    std::optional<int> userId() const { return _f.userId; }
    std::optional<int> libraryOwnerId() const { return _f.libraryOwnerId; }
    bool isActive() const { return _f.isActive; }
    std::optional<bool> hasBook() const { return _f.hasBook; }
    // Refers into this contact; copy it if it must outlive the object.
    const Fields& fields() const { return _f; }

    // First name, a space and the name when both are filled, otherwise the name.
    QString fullName() const;
    // The first name alone when it is filled, else the name.
    QString displayName() const;
    // The separate address parts joined by commas, else the single address text, else an empty
    // string.
    QString formattedAddress() const;

private:
    Fields _f;
};
