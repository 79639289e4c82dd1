#pragma once

// The book list's selection and manual order as plain rules: which selected books count (only
// the visible ones), select-all, where a dragged row lands, and the shelf the books are filed
// from.

#include <optional>

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include "widgets/book_views/bulk_shelving_flow.h"

class Book;
class Tag;


namespace book_selection {

// The ids of `visible`, in display order, that are in `selection`; ids of hidden books stay in
// the set but never count.
QStringList visibleSelectedIds(const QSet<QString>& selection, const QList<Book>& visible);
// False for an empty list; else whether every visible book with an id is selected.
bool allVisibleSelected(const QSet<QString>& selection, const QList<Book>& visible);
// Select-all: empty when all visible books are selected, else exactly the visible ids (which
// drops the selected ids of hidden books).
QSet<QString> toggledAll(const QSet<QString>& selection, const QList<Book>& visible);

// A row dragged from `from` and dropped before position `to` (0..count) ends at this index.
int landingIndex(int from, int to);
// `order` after such a drop.
template <typename T>
QList<T> moved(QList<T> order, int from, int to) {
    if (from < 0 || from >= order.size() || to < 0 || to > order.size()) return order;
    T item = order.takeAt(from);
    order.insert(landingIndex(from, to), std::move(item));
    return order;
}

// The shelf named by the tag filter: its name with its full path and name, else the tag filter
// alone; nothing without a tag filter.
std::optional<BulkShelvingSource> selectionSource(const QList<Tag>& tags, const std::optional<QString>& tagFilter);

}  // namespace book_selection
