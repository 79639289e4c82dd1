/*
 * Declares the contact repository over a lending backend it does not own, which must outlive it
 * and its running tasks.
 */
#pragma once

#include "data/repositories/contact_repository.h"

class LendingBackend;

class ContactRepositoryImpl final : public ContactRepository {
public:
    explicit ContactRepositoryImpl(LendingBackend& backend) : _backend(backend) {}

    /* The three defaults repeat the interface's, since a call picks defaults by the static type;
       they must stay equal. */
    QCoro::Task<QList<Contact>> getContacts(std::optional<QString> type = std::nullopt,
                                            std::optional<int> libraryId = std::nullopt,
                                            std::optional<QString> bookIsbn = std::nullopt) override;
    QCoro::Task<Contact> getContact(QString id) override;
    QCoro::Task<Contact> createContact(QJsonObject data) override;
    QCoro::Task<Contact> updateContact(QString id, QJsonObject data) override;
    QCoro::Task<> deleteContact(QString id) override;

private:
    LendingBackend& _backend;
};
