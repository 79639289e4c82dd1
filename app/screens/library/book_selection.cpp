/*
 * Works out the list's selection and drop positions without touching a widget: each function takes
 * the current state and returns a new value. Books without an id cannot be selected, so the counts
 * and select-all pass over them.
 */
#include "screens/library/book_selection.h"

#include "models/book.h"
#include "models/tag.h"

namespace book_selection {

QStringList visibleSelectedIds(const QSet<QString>& selection, const QList<Book>& visible) {
    QStringList ids;
    for (const Book& book : visible) {
        if (book.id() && selection.contains(*book.id())) ids.append(*book.id());
    }
    return ids;
}

bool allVisibleSelected(const QSet<QString>& selection, const QList<Book>& visible) {
    if (visible.isEmpty()) return false;
    qsizetype withId = 0;
    for (const Book& book : visible) {
        if (book.id()) ++withId;
    }
    return visibleSelectedIds(selection, visible).size() == withId;
}

QSet<QString> toggledAll(const QSet<QString>& selection, const QList<Book>& visible) {
    if (allVisibleSelected(selection, visible)) return {};
    QSet<QString> all;
    for (const Book& book : visible) {
        if (book.id()) all.insert(*book.id());
    }
    return all;
}

// Taking the row out first moves the later rows up by one: from 1 to before 3 lands at 2, while
// from 3 to before 1 lands at 1.
int landingIndex(int from, int to) { return from < to ? to - 1 : to; }

std::optional<BulkShelvingSource> selectionSource(const QList<Tag>& tags, const std::optional<QString>& tagFilter) {
    if (!tagFilter) return std::nullopt;
    if (const std::optional<Tag> shelf = Tag::byName(tags, tagFilter)) {
        QStringList names{shelf->fullPath()};
        // A shelf whose full path is just its name is listed once.
        if (!names.contains(shelf->name())) names.append(shelf->name());
        return BulkShelvingSource{shelf->name(), names, std::nullopt};
    }
    return BulkShelvingSource{*tagFilter, {*tagFilter}, std::nullopt};
}

}  // namespace book_selection
