#pragma once

#include "data/repositories/contact_repository.h"

class ApiService;

class ContactRepositoryImpl final : public ContactRepository {
public:
    explicit ContactRepositoryImpl(ApiService& api) : _api(api) {}

    QCoro::Task<QList<Contact>> getContacts(std::optional<QString> type = std::nullopt,
                                            std::optional<int> libraryId = std::nullopt,
                                            std::optional<QString> bookIsbn = std::nullopt) override;
    QCoro::Task<Contact> getContact(QString id) override;
    QCoro::Task<Contact> createContact(QJsonObject data) override;
    QCoro::Task<Contact> updateContact(QString id, QJsonObject data) override;
    QCoro::Task<> deleteContact(QString id) override;

private:
    ApiService& _api;
};
