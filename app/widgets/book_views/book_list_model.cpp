/*
 * Presents a list of positions in a shared book index as a flat item model. Reads go from a row
 * through _rows to a book in _index. setRows() turns a new list into the smallest steps the view
 * can follow: it carries the rows over to a new index, then removes, reorders and inserts, and
 * each step relies on the one before. Dragging changes _rows alone, so the next setRows() replaces
 * a manual order with the list it is given.
 */
#include "widgets/book_views/book_list_model.h"

#include <algorithm>

#include "models/book.h"
#include "utils/book_display.h"
#include "utils/book_filters.h"

namespace {

// Past this many separate runs of removed or inserted rows, one reset is cheaper for the view
// than a signal per run (a search over a large library thins it out everywhere at once).
constexpr int kMaxRowRuns = 32;

// Counts unbroken stretches of matching values, since each stretch costs one signal: {3, -1, -1,
// 5, -1} tested for negatives gives 2.
int runsWhere(const std::vector<int>& values, const auto& predicate) {
    int runs = 0;
    bool inRun = false;
    for (int v : values) {
        const bool hit = predicate(v);
        if (hit && !inRun) ++runs;
        inRun = hit;
    }
    return runs;
}

}  // namespace

BookListModel::BookListModel(TranslateFn translate, QObject* parent)
    : QAbstractListModel(parent), _translate(std::move(translate)) {}

BookListModel::~BookListModel() = default;

// A list has rows only under the root; a valid parent is an item, and items have no children.
int BookListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

// Null for a row out of range or one marked -1. The book belongs to _index, so don't keep the
// pointer across a setRows() that brings another index.
const Book* BookListModel::bookAt(int row) const {
    if (row < 0 || row >= int(_rows.size()) || _rows[size_t(row)] < 0) return nullptr;
    return &_index->books()[_rows[size_t(row)]];
}

QVariant BookListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const Book* book = bookAt(index.row());
    // Also covers a row marked -1, should a view read it between _carryInto() and its removal.
    if (!book) return {};
    switch (role) {
        case Qt::DisplayRole:
            return BookDisplay::titleOf(_translate, *book);
        case Qt::AccessibleTextRole:
            return BookDisplay::coverLabelOf(_translate, *book);
        case BookIdRole:
            return book->id() ? QVariant(*book->id()) : QVariant();
        case AuthorRole:
            return book->author().value_or(QString());
        case StatusRole:
            return book->readingStatus().value_or(QString());
        default:
            return {};
    }
}

QHash<int, QByteArray> BookListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(BookIdRole, "bookId");
    names.insert(AuthorRole, "author");
    names.insert(StatusRole, "readingStatus");
    return names;
}

// Each entry of `rows` must be a valid position in `index`, as it is used as a subscript
// unchecked; with a null index `rows` must be empty. Example with five books: going from {0, 1, 2,
// 3} to {3, 1, 4} removes rows 2 and 0, leaving {1, 3}, reorders that to {3, 1} and inserts 4 at
// the end.
void BookListModel::setRows(std::shared_ptr<const book_filters::BookListIndex> index, std::vector<int> rows) {
    const bool newIndex = index != _index;
    // Must come first: the tables below are subscripted by positions in the new index, while _rows
    // still holds positions in the old one.
    if (newIndex) _carryInto(index);

    const size_t size = size_t(_index ? _index->size() : 0);
    std::vector<int> newPos(size, -1);
    for (size_t j = 0; j < rows.size(); ++j) newPos[size_t(rows[j])] = int(j);
    std::vector<char> shown(size, 0);
    for (int r : _rows) {
        if (r >= 0) shown[size_t(r)] = 1;
    }

    // In the example above newPos is {-1, 1, -1, 0, 2}: books 0 and 2 leave as two runs and book 4
    // arrives as one, so 3 in total.
    const int runs = runsWhere(_rows, [&newPos](int r) { return r < 0 || newPos[size_t(r)] < 0; }) +
                     runsWhere(rows, [&shown](int r) { return !shown[size_t(r)]; });
    if (runs > kMaxRowRuns) {
        beginResetModel();
        _rows = std::move(rows);
        endResetModel();
        return;
    }
    _removeRowsNotIn(newPos);
    _reorderLike(newPos);
    _insertMissing(rows);
    // Kept rows now read from other book objects but had no signal of their own, so all rows are
    // announced.
    if (newIndex && !_rows.empty()) emit dataChanged(this->index(0), this->index(int(_rows.size()) - 1));
}

// Changes no row count and emits nothing; rows without a match become -1 for setRows() to drop. If
// two old rows match the same new position, the first keeps it, so no position is shown twice.
void BookListModel::_carryInto(const std::shared_ptr<const book_filters::BookListIndex>& index) {
    std::vector<char> taken(size_t(index ? index->size() : 0), 0);
    for (int& r : _rows) {
        const std::optional<int> moved = r >= 0 && _index && index ? index->positionOf(*_index, r) : std::nullopt;
        if (moved && !taken[size_t(*moved)]) {
            taken[size_t(*moved)] = 1;
            r = *moved;
        } else {
            r = -1;
        }
    }
    // Assigned last, because the loop still needs the old index to look up its rows.
    _index = index;
}

// Works from the end, so a removal never shifts the rows still to be checked. With rows 4 and 5 of
// six leaving, `last` is 5, `i` stops at 3, and one signal covers 4 to 5.
void BookListModel::_removeRowsNotIn(const std::vector<int>& newPos) {
    auto kept = [&](int i) { return _rows[size_t(i)] >= 0 && newPos[size_t(_rows[size_t(i)])] >= 0; };
    int i = int(_rows.size()) - 1;
    while (i >= 0) {
        if (kept(i)) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && !kept(i)) --i;
        beginRemoveRows(QModelIndex(), i + 1, last);
        _rows.erase(_rows.begin() + (i + 1), _rows.begin() + (last + 1));
        endRemoveRows();
    }
}

// Needs _removeRowsNotIn() to have run: each row left then has a place in newPos, and the row
// count stays the same.
void BookListModel::_reorderLike(const std::vector<int>& newPos) {
    const bool ordered = std::is_sorted(_rows.begin(), _rows.end(),
                                        [&newPos](int a, int b) { return newPos[size_t(a)] < newPos[size_t(b)]; });
    if (ordered) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> sorted = _rows;
    std::sort(sorted.begin(), sorted.end(), [&newPos](int a, int b) { return newPos[size_t(a)] < newPos[size_t(b)]; });
    std::vector<int> rowOf(newPos.size(), -1);
    for (size_t k = 0; k < sorted.size(); ++k) rowOf[size_t(sorted[k])] = int(k);
    // Views may create persistent indexes in answer to the signal above, so the list is fetched
    // only now. _rows must keep the old order until the loop ends, as it tells which book each old
    // row held.
    for (const QModelIndex& old : persistentIndexList()) {
        changePersistentIndex(old, index(rowOf[size_t(_rows[size_t(old.row())])]));
    }
    _rows = std::move(sorted);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void BookListModel::_insertMissing(const std::vector<int>& rows) {
    // _rows is now the books that stay, in the new order: every gap before one of them is a run
    // of new rows.
    size_t j = 0;
    while (j < rows.size()) {
        if (j < _rows.size() && _rows[j] == rows[j]) {
            ++j;
            continue;
        }
        // After the last kept row, -1 matches no entry, so the run reaches the end. For _rows {3,
        // 1} and rows {0, 3, 1, 4}, book 0 goes in before 3, then 4 after 1.
        const int next = j < _rows.size() ? _rows[j] : -1;
        size_t end = j;
        while (end < rows.size() && rows[end] != next) ++end;
        beginInsertRows(QModelIndex(), int(j), int(end) - 1);
        _rows.insert(_rows.begin() + qsizetype(j), rows.begin() + qsizetype(j), rows.begin() + qsizetype(end));
        endInsertRows();
        j = end;
    }
}

// ---- Manual order ----------------------------------------------------------------------------

bool BookListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                             const QModelIndex& destinationParent, int destinationChild) {
    const int size = int(_rows.size());
    if (sourceParent.isValid() || destinationParent.isValid() || count <= 0 || sourceRow < 0 ||
        sourceRow + count > size || destinationChild < 0 || destinationChild > size)
        return false;
    // Onto itself or right behind itself: nothing moves.
    if (destinationChild >= sourceRow && destinationChild <= sourceRow + count) return false;
    if (!beginMoveRows(QModelIndex(), sourceRow, sourceRow + count - 1, QModelIndex(), destinationChild)) return false;
    std::vector<int> moving(_rows.begin() + sourceRow, _rows.begin() + sourceRow + count);
    _rows.erase(_rows.begin() + sourceRow, _rows.begin() + sourceRow + count);
    // `destinationChild` counts rows before the removal. Moving row 0 of A B C D to 3 inserts at 2
    // and gives B C A D; moving row 3 up to 1 needs no correction and gives A D B C.
    const int at = destinationChild > sourceRow ? destinationChild - count : destinationChild;
    _rows.insert(_rows.begin() + at, moving.begin(), moving.end());
    endMoveRows();
    return true;
}

Qt::ItemFlags BookListModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the space between rows. Valid rows get no drop flag, which is
    // what keeps a drop from landing on a book.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
}

// The base class offers copying; a move is what makes a drag reorder the list.
Qt::DropActions BookListModel::supportedDropActions() const { return Qt::MoveAction; }
