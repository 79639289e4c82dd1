/*
 * Runs the shelf screens' repository calls and turns their outcome into something a screen can
 * show. Loading and subtree deletion return failures inside their result, while updateShelf lets
 * them escape. The two reported operations wrap a change in reportShelfChange, which catches the
 * failure and shows the snack bar.
 */
#include "screens/shelves/shelf_actions.h"

#include <QPointer>
#include <QWidget>

#include "data/repositories/tag_repository.h"
#include "widgets/messages/readable_error.h"
#include "widgets/messages/app_snack_bar.h"
#include "screens/shelves/shelf_rules.h"

namespace shelf_actions {

QCoro::Task<LoadedTags> loadTags(TagRepository& repository, TranslateFn translate) {
    LoadedTags loaded;
    std::exception_ptr failure;
    try {
        loaded.tags = co_await repository.getTags();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) loaded.error = readable_error::sentence(failure, translate);
    co_return loaded;
}

QCoro::Task<DeleteOutcome> deleteTree(TagRepository& repository, Tag tag, QList<Tag> tags) {
    // The order is fixed before the first call, from the caller's copy of the tree; the repository
    // isn't read again between deletions.
    const QList<Tag> order = shelf_rules::deletionOrder(tag, tags);
    DeleteOutcome outcome;
    outcome.total = static_cast<int>(order.size());
    for (const Tag& shelf : order) {
        try {
            co_await repository.deleteShelf(shelf);
        } catch (...) {
            // The refused shelf is not counted: if the second of three fails, deleted is 1 and
            // total is 3.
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
    // An id that isn't in the list gets a shelf carrying the new name, so if it has to be created,
    // the names match and no rename follows.
    if (!shelf) shelf = Tag(Tag::Fields{.id = id, .name = name});
    if (shelf->isPersisted()) {
        co_await repository.updateTag(id, name, parentId);
        co_return;
    }
    const QString currentName = shelf->name();
    const Tag stored = co_await repository.createTag(currentName, parentId);
    // The rename must use the id that the creation returned, since the shelf was not stored under
    // the id passed in.
    if (currentName != name) co_await repository.updateTag(stored.id(), name, parentId);
}

namespace {

// Runs `change`; a failure is said on the screen, a success with the text of `doneKey`.
QCoro::Task<bool> reportShelfChange(QWidget* screen, TranslateFn translate, QCoro::Task<> change, QString doneKey) {
    // The screen can be destroyed while the change is awaited. The change still runs to its end,
    // but nothing is shown and the answer is false, even if it was stored.
    QPointer<QWidget> alive(screen);
    try {
        co_await std::move(change);
    } catch (...) {
        if (alive) AppSnackBar::error(screen, readable_error::sentence(std::current_exception(), translate));
        co_return false;
    }
    if (!alive) co_return false;
    AppSnackBar::success(screen, translate ? translate(doneKey) : doneKey);
    co_return true;
}

// Drops the created tag so that a creation fits the Task<> that reportShelfChange takes; a failure
// still passes through.
QCoro::Task<> storedTag(QCoro::Task<Tag> creation) { co_await std::move(creation); }

}  // namespace

QCoro::Task<bool> createReported(QWidget* screen, TagRepository& repository, TranslateFn translate, QString name,
                                 std::optional<QString> parentId) {
    QCoro::Task<Tag> creation = repository.createTag(name, parentId);
    QCoro::Task<> change = storedTag(std::move(creation));
    const QString key = QStringLiteral("shelf_created");
    QCoro::Task<bool> reported = reportShelfChange(screen, std::move(translate), std::move(change), key);
    co_return co_await std::move(reported);
}

QCoro::Task<bool> updateReported(QWidget* screen, TagRepository& repository, TranslateFn translate, QList<Tag> tags,
                                 QString id, QString name, std::optional<QString> parentId) {
    // A QCoro task starts at the call, so the update is already under way here. Its exception
    // stays in the task until reportShelfChange awaits it inside its try block.
    QCoro::Task<> change = updateShelf(repository, std::move(tags), std::move(id), std::move(name), std::move(parentId));
    const QString key = QStringLiteral("shelf_updated");
    QCoro::Task<bool> reported = reportShelfChange(screen, std::move(translate), std::move(change), key);
    co_return co_await std::move(reported);
}

}  // namespace shelf_actions
