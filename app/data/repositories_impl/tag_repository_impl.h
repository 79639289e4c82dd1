#pragma once

#include "data/repositories/tag_repository.h"

class ApiService;

class TagRepositoryImpl final : public TagRepository {
public:
    explicit TagRepositoryImpl(ApiService& api) : _api(api) {}

    QCoro::Task<QList<Tag>> getTags() override;
    QCoro::Task<Tag> createTag(QString name, std::optional<QString> parentId = std::nullopt) override;
    QCoro::Task<Tag> updateTag(QString id, QString name, std::optional<QString> parentId) override;
    QCoro::Task<> deleteShelf(Tag tag) override;

private:
    ApiService& _api;
};
