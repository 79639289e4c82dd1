#pragma once

// The address book: borrowers and other libraries.

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class Contact;
class QJsonObject;

class ContactRepository {
public:
    virtual ~ContactRepository() = default;

    // Empty for a refused or malformed answer.
    virtual QCoro::Task<QList<Contact>> getContacts(std::optional<QString> type = std::nullopt,
                                                    std::optional<int> libraryId = std::nullopt,
                                                    std::optional<QString> bookIsbn = std::nullopt) = 0;
    virtual QCoro::Task<Contact> getContact(QString id) = 0;
    // `data`: a snake_case contact map.
    virtual QCoro::Task<Contact> createContact(QJsonObject data) = 0;
    virtual QCoro::Task<Contact> updateContact(QString id, QJsonObject data) = 0;
    virtual QCoro::Task<> deleteContact(QString id) = 0;
};
