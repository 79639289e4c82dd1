#include "tag_repository_impl.h"

#include "models/tag.h"
#include "services/api_service.h"

QCoro::Task<QList<Tag>> TagRepositoryImpl::getTags() { co_return co_await _api.getTags(); }

QCoro::Task<Tag> TagRepositoryImpl::createTag(QString name, std::optional<QString> parentId) {
    co_return co_await _api.createTag(name, parentId);
}

QCoro::Task<Tag> TagRepositoryImpl::updateTag(QString id, QString name, std::optional<QString> parentId) {
    co_return co_await _api.updateTag(id, name, parentId);
}

QCoro::Task<> TagRepositoryImpl::deleteShelf(Tag tag) {
    if (tag.isPersisted()) {
        co_await _api.deleteTag(tag.id());
    } else {
        co_await _api.removeSubject(tag.name());
    }
}
