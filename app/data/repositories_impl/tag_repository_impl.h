/*
 * Declares the shelf repository over a catalogue backend it does not own and that must outlive it.
 */
#pragma once

#include "data/repositories/tag_repository.h"

class CatalogueBackend;

class TagRepositoryImpl final : public TagRepository {
public:
    explicit TagRepositoryImpl(CatalogueBackend& backend) : _backend(backend) {}

    QCoro::Task<QList<Tag>> getTags() override;
    QCoro::Task<Tag> createTag(QString name, std::optional<QString> parentId = std::nullopt) override;
    /* parentId has no default, unlike in createTag, so a caller must state the parent each time. */
    QCoro::Task<Tag> updateTag(QString id, QString name, std::optional<QString> parentId) override;
    QCoro::Task<> deleteShelf(Tag tag) override;

private:
    CatalogueBackend& _backend;
};
