#pragma once

// What both shelf screens do through the shelf repository: read every shelf, and the changes
// that take more than one call (deleting a whole subtree, storing a change to a shelf the
// catalogue knows only by name).

#include <exception>
#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/tag.h"
#include "utils/translation_lookup.h"

class QWidget;
class TagRepository;

namespace shelf_actions {

// Every shelf, or the sentence that says why they could not be read.
struct LoadedTags {
    QList<Tag> tags;
    std::optional<QString> error;
};
QCoro::Task<LoadedTags> loadTags(TagRepository& repository, TranslateFn translate);

struct DeleteOutcome {
    DeleteOutcome() = default;
    int deleted = 0;
    int total = 0;
    // The failure that stopped the deletion; the shelves before it stay deleted.
    std::exception_ptr error;

    bool complete() const { return !error && deleted == total; }
};

// Deletes `tag` and everything below it (as `tags` shows the tree when the deletion begins),
// children before their parent, one call at a time; stops at the first refusal.
QCoro::Task<DeleteOutcome> deleteTree(TagRepository& repository, Tag tag, QList<Tag> tags);

// Renames and moves a shelf in one call; a shelf known only by name is created under the parent
// first, then renamed when the name changed. Passes on the repository's failures.
QCoro::Task<> updateShelf(TagRepository& repository, QList<Tag> tags, QString id, QString name,
                          std::optional<QString> parentId);

// A create or an update from one of the screens, said on `screen` as a snack bar: true when it
// was stored and the screen is still there to show it.
QCoro::Task<bool> createReported(QWidget* screen, TagRepository& repository, TranslateFn translate, QString name,
                                 std::optional<QString> parentId);
QCoro::Task<bool> updateReported(QWidget* screen, TagRepository& repository, TranslateFn translate, QList<Tag> tags,
                                 QString id, QString name, std::optional<QString> parentId);

}  // namespace shelf_actions
