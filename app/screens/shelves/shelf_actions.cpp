#include "screens/shelves/shelf_actions.h"

#include "data/repositories/tag_repository.h"
#include "screens/shelves/shelf_rules.h"

namespace shelf_actions {

QCoro::Task<DeleteOutcome> deleteTree(TagRepository& repository, Tag tag, QList<Tag> tags) {
    const QList<Tag> order = shelf_rules::deletionOrder(tag, tags);
    DeleteOutcome outcome;
    outcome.total = static_cast<int>(order.size());
    for (const Tag& shelf : order) {
        try {
            co_await repository.deleteShelf(shelf);
        } catch (...) {
            outcome.error = std::current_exception();
            co_return outcome;
        }
        ++outcome.deleted;
    }
    co_return outcome;
}

QCoro::Task<> updateShelf(TagRepository& repository, QList<Tag> tags, QString id, QString name,
                          std::optional<QString> parentId) {
    std::optional<Tag> shelf;
    for (const Tag& t : tags) {
        if (t.id() == id) {
            shelf = t;
            break;
        }
    }
    if (!shelf) shelf = Tag(Tag::Fields{.id = id, .name = name});
    if (shelf->isPersisted()) {
        co_await repository.updateTag(id, name, parentId);
        co_return;
    }
    const QString currentName = shelf->name();
    const Tag stored = co_await repository.createTag(currentName, parentId);
    if (currentName != name) co_await repository.updateTag(stored.id(), name, parentId);
}

}  // namespace shelf_actions
