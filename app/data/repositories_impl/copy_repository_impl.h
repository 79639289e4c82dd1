#pragma once

#include "data/repositories/copy_repository.h"

class ApiService;

class CopyRepositoryImpl final : public CopyRepository {
public:
    explicit CopyRepositoryImpl(ApiService& api) : _api(api) {}

    QCoro::Task<QList<Copy>> getBookCopies(QString bookId) override;
    QCoro::Task<Copy> createCopy(QJsonObject data) override;
    QCoro::Task<Copy> updateCopy(QString id, QJsonObject data) override;
    QCoro::Task<> deleteCopy(QString id) override;

private:
    ApiService& _api;
};
