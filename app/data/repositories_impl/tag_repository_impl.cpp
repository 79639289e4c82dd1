/*
 * Passes shelf operations to the catalogue backend; only deleting a shelf takes a decision of its
 * own.
 */
#include "tag_repository_impl.h"

#include "models/tag.h"
#include "backends/catalogue_backend.h"

QCoro::Task<QList<Tag>> TagRepositoryImpl::getTags() { co_return co_await _backend.getTags(); }

QCoro::Task<Tag> TagRepositoryImpl::createTag(QString name, std::optional<QString> parentId) {
    co_return co_await _backend.createTag(name, parentId);
}

QCoro::Task<Tag> TagRepositoryImpl::updateTag(QString id, QString name, std::optional<QString> parentId) {
    co_return co_await _backend.updateTag(id, name, parentId);
}

QCoro::Task<> TagRepositoryImpl::deleteShelf(Tag tag) {
    // A stored shelf is deleted by its id. Any other is known by its name alone, so that text is
    // what gets removed.
    if (tag.isPersisted()) {
        co_await _backend.deleteTag(tag.id());
    } else {
        co_await _backend.removeSubject(tag.name());
    }
}
