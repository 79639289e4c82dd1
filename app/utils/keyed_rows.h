#pragma once

// A list model's rows replaced by a new list, keyed: the rows kept at both ends stay where they are
// (so a view keeps its scroll position and current row) and only the span between them is removed
// and inserted.

#include <functional>

#include <QList>

namespace keyed_rows {

struct Span {
    qsizetype prefix = 0;    // rows kept at the top
    qsizetype suffix = 0;    // rows kept at the bottom
    qsizetype removed = 0;   // old rows between them
    qsizetype inserted = 0;  // new rows between them
    QList<int> changed;      // kept rows (new positions) whose content differs
};

template <class Row, class SameKey, class SameContent>
Span spanOf(const QList<Row>& old, const QList<Row>& next, SameKey sameKey, SameContent sameContent) {
    Span s;
    const qsizetype oldCount = old.size(), newCount = next.size();
    while (s.prefix < oldCount && s.prefix < newCount && sameKey(old[s.prefix], next[s.prefix])) ++s.prefix;
    while (s.suffix < oldCount - s.prefix && s.suffix < newCount - s.prefix &&
           sameKey(old[oldCount - 1 - s.suffix], next[newCount - 1 - s.suffix])) {
        ++s.suffix;
    }
    for (qsizetype i = 0; i < s.prefix; ++i)
        if (!sameContent(old[i], next[i])) s.changed << int(i);
    for (qsizetype i = 0; i < s.suffix; ++i) {
        if (!sameContent(old[oldCount - 1 - i], next[newCount - 1 - i])) s.changed << int(newCount - 1 - i);
    }
    s.removed = oldCount - s.prefix - s.suffix;
    s.inserted = newCount - s.prefix - s.suffix;
    return s;
}

// Moves `next` into `rows` by `span`; the model's begin/end calls wrap the removal and the insertion
// (they are protected, so the model hands them in). Kept rows take the new values too: they may
// close over newer data.
template <class Row>
void splice(QList<Row>& rows, QList<Row>& next, const Span& span,
            const std::function<void(int first, int last)>& beginRemove, const std::function<void()>& endRemove,
            const std::function<void(int first, int last)>& beginInsert, const std::function<void()>& endInsert) {
    if (span.removed > 0) {
        beginRemove(int(span.prefix), int(span.prefix + span.removed - 1));
        rows.remove(span.prefix, span.removed);
        endRemove();
    }
    if (span.inserted > 0) {
        beginInsert(int(span.prefix), int(span.prefix + span.inserted - 1));
        rows.insert(span.prefix, span.inserted, Row{});
        for (qsizetype i = 0; i < span.inserted; ++i) rows[span.prefix + i] = std::move(next[span.prefix + i]);
        endInsert();
    }
    const qsizetype newCount = next.size();
    for (qsizetype i = 0; i < span.prefix; ++i) rows[i] = std::move(next[i]);
    for (qsizetype i = 0; i < span.suffix; ++i) rows[newCount - 1 - i] = std::move(next[newCount - 1 - i]);
}

}  // namespace keyed_rows

// Inside a QAbstractListModel member: replaces `rows` by `next` through keyed_rows::splice.
#define KEYED_ROWS_SPLICE(rows, next, span)                                                            \
    keyed_rows::splice(                                                                                \
        rows, next, span, [this](int a, int b) { beginRemoveRows({}, a, b); }, [this] { endRemoveRows(); }, \
        [this](int a, int b) { beginInsertRows({}, a, b); }, [this] { endInsertRows(); })
