// The book list's item model: every change of the visible list reaches the view as row signals
// that keep the model consistent, and only scattered changes fall back to a reset.

#include <gtest/gtest.h>

#include <memory>

#include "models/book.h"
#include "widgets/book_views/book_list_model.h"
#include "utils/book_filters.h"

// Defined where the test executable links Qt Test: the model then also runs under Qt's tester.
#ifdef SHELVIO_HAVE_QTTEST
#include <QAbstractItemModelTester>
#endif

namespace {

using book_filters::BookListIndex;
using Index = std::shared_ptr<const BookListIndex>;

// Position in the index is position in `ids`, and title and author derive from the id, so two
// indexes built from different lists still agree on each book.
Index indexOf(const QStringList& ids) {
    QList<Book> books;
    for (const QString& id : ids) books.append(Book({.id = id, .title = "Title " + id, .author = "Author " + id}));
    return std::make_shared<const BookListIndex>(books);
}

// Positions in `index` of the given ids, in that order.
std::vector<int> rowsOf(const Index& index, const QStringList& ids) {
    std::vector<int> rows;
    // Dereferenced without a check, so each id must be present in the index.
    for (const QString& id : ids) rows.push_back(*index->indexOfId(id));
    return rows;
}

// Ids in row order; a book without an id would appear as an empty string.
QStringList shownIds(const BookListModel& model) {
    QStringList ids;
    for (int r = 0; r < model.rowCount(); ++r) ids.append(model.index(r).data(BookListModel::BookIdRole).toString());
    return ids;
}

// Follows the model's signals the way a view does and checks that each one is consistent with
// the row count and with the rows outside the change.
class ConsistencyCheck final {
public:
    // The connections belong to the model but capture this object. Declare the check after the
    // model, and do not change the model once the check is gone.
    explicit ConsistencyCheck(BookListModel& model) : _model(model) {
        // Removing rows 1 to 2 of 5 gives a delta of -2, with rows 0 and 3 as the neighbours.
        // Afterwards the lower neighbour must have moved up to row 1, which is `first`.
        QObject::connect(
            &model, &QAbstractItemModel::rowsAboutToBeRemoved, &model,
            [this](const QModelIndex&, int first, int last) { _before(first, last, -(last - first + 1)); });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &model,
                         [this](const QModelIndex&, int first, int) { _after(first - 1, first); });
        // An insertion replaces no rows, so `first - 1` is passed as the last one and the lower
        // neighbour is the row now at `first`. Inserting two rows at 1 moves that neighbour from
        // row 1 to row 3, which is `last + 1`.
        QObject::connect(
            &model, &QAbstractItemModel::rowsAboutToBeInserted, &model,
            [this](const QModelIndex&, int first, int last) { _before(first, first - 1, last - first + 1); });
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model,
                         [this](const QModelIndex&, int first, int last) { _after(first - 1, last + 1); });
        QObject::connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, &model, [this] {
            ++layouts;
            _count = _model.rowCount();
        });
        QObject::connect(&model, &QAbstractItemModel::layoutChanged, &model,
                         [this] { EXPECT_EQ(_model.rowCount(), _count) << "a layout change keeps the count"; });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [this] { ++resets; });
    }

    int rowSignals = 0;
    int layouts = 0;
    int resets = 0;

private:
    // Has to run while the model still shows its old rows, as it notes the count and the ids on
    // both sides of the change. At either end of the list the missing neighbour becomes an invalid
    // QVariant, which makes `_after` skip that side.
    void _before(int first, int last, int delta) {
        ++rowSignals;
        _count = _model.rowCount();
        _delta = delta;
        _prev = first > 0 ? _model.index(first - 1).data(BookListModel::BookIdRole) : QVariant();
        _next = last + 1 < _count ? _model.index(last + 1).data(BookListModel::BookIdRole) : QVariant();
        EXPECT_GE(first, 0);
        EXPECT_LE(first, _count);
    }
    // By the second signal the model must already report the new count, with both neighbours at
    // their shifted rows.
    void _after(int prevRow, int nextRow) {
        EXPECT_EQ(_model.rowCount(), _count + _delta);
        if (_prev.isValid()) {
            EXPECT_EQ(_model.index(prevRow).data(BookListModel::BookIdRole), _prev);
        }
        if (_next.isValid()) {
            EXPECT_EQ(_model.index(nextRow).data(BookListModel::BookIdRole), _next);
        }
    }

    BookListModel& _model;
    int _count = 0;
    int _delta = 0;
    QVariant _prev;
    QVariant _next;
};

TEST(BookListModel, ChangesBecomeRowSignals) {
    const Index index = indexOf({"a", "b", "c", "d", "e", "f"});
    struct Step {
        QStringList shown;
        bool reorders;
    };
    // Narrowing and widening a search, a reorder, then a mix of all three.
    const Step steps[] = {
        {{"a", "b", "c", "d", "e", "f"}, false},
        {{"a", "c", "e"}, false},
        {{"c"}, false},
        {{}, false},
        {{"b", "d"}, false},
        {{"a", "b", "c", "d"}, false},
        {{"d", "c", "b", "a"}, true},
        {{"e", "b", "f", "d"}, true},
        {{"a", "b", "c", "d", "e", "f"}, true},
    };
    BookListModel model([](const QString& k) { return k; });
#ifdef SHELVIO_HAVE_QTTEST
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
#endif
    ConsistencyCheck check(model);
    for (const Step& step : steps) {
        const int layoutsBefore = check.layouts;
        // The index stays the same throughout, so only the choice and order of rows change. A
        // layout change is expected just where rows that stay swap their relative order: going
        // from b,d to a,b,c,d keeps b before d and needs none, while d,c,b,a to e,b,f,d turns d,b
        // into b,d and needs one.
        model.setRows(index, rowsOf(index, step.shown));
        EXPECT_EQ(shownIds(model), step.shown);
        EXPECT_EQ(check.layouts - layoutsBefore, step.reorders ? 1 : 0) << step.shown.join(",").toStdString();
    }
    EXPECT_EQ(check.resets, 0);
    // A lower bound only, which leaves the model free to join neighbouring rows in one signal.
    EXPECT_GT(check.rowSignals, 5);
}

TEST(BookListModel, ANewLoadCarriesRowsByIdAndAnnouncesTheirData) {
    BookListModel model([](const QString& k) { return k; });
    ConsistencyCheck check(model);
    const Index first = indexOf({"a", "b", "c"});
    model.setRows(first, rowsOf(first, {"a", "b", "c"}));
    std::vector<std::pair<int, int>> changed;
    QObject::connect(
        &model, &QAbstractItemModel::dataChanged, &model,
        [&changed](const QModelIndex& from, const QModelIndex& to) { changed.emplace_back(from.row(), to.row()); });
    // Stands on "c" at row 2; Qt keeps it valid only if the model announces its changes correctly.
    const QPersistentModelIndex c = model.index(2);

    // Reloaded: "b" is gone, "d" is new and the others come in another storage order.
    const Index second = indexOf({"d", "c", "a"});
    // In the new index d, c and a sit at 0, 1 and 2, so the rows passed are 2, 1, 0. Matching by
    // position would mix up the books; matching by id removes "b", keeps "a" and "c" and appends
    // "d".
    model.setRows(second, rowsOf(second, {"a", "c", "d"}));
    EXPECT_EQ(shownIds(model), (QStringList{"a", "c", "d"}));
    EXPECT_EQ(check.resets, 0);
    ASSERT_EQ(changed.size(), 1);
    // One signal covering rows 0 to 2, since kept books may have new data after a reload.
    EXPECT_EQ(changed[0], std::make_pair(0, 2));
    EXPECT_EQ(c.row(), 1) << "a persistent index follows its book";
    EXPECT_EQ(model.bookAt(1)->title(), "Title c");
    EXPECT_EQ(model.bookAt(3), nullptr);
}

TEST(BookListModel, ScatteredChangesResetOnce) {
    QStringList ids;
    for (int i = 0; i < 200; ++i) ids.append(QString::number(i));
    const Index index = indexOf(ids);
    BookListModel model([](const QString& k) { return k; });
    ConsistencyCheck check(model);
    model.setRows(index, rowsOf(index, ids));
    QStringList everyOther;
    for (int i = 0; i < 200; i += 2) everyOther.append(QString::number(i));
    // Drops 100 single rows that do not touch each other, which would take 100 separate removals.
    // The one reset counted below comes from here, so the first fill of 200 rows managed without.
    model.setRows(index, rowsOf(index, everyOther));
    EXPECT_EQ(check.resets, 1);
    EXPECT_EQ(shownIds(model), everyOther);
}

TEST(BookListModel, Roles) {
    const auto index = std::make_shared<const BookListIndex>(
        QList<Book>{Book({.id = "1", .title = "  ", .isbn = "978", .readingStatus = "read", .author = "Ann"}),
                    Book({.title = "", .subjects = QStringList{}})});
    // The prefix tells translated text apart from a raw key or a book's own data.
    BookListModel model([](const QString& k) { return "tr:" + k; });
    model.setRows(index, {0, 1});
    // A title of blanks counts as missing and the ISBN takes its place, for the accessible text as
    // well. The second book has neither, so it falls back to the translated untitled text.
    EXPECT_EQ(model.index(0).data().toString(), "978");
    EXPECT_EQ(model.index(0).data(Qt::AccessibleTextRole).toString(), "978, Ann");
    EXPECT_EQ(model.index(0).data(BookListModel::StatusRole).toString(), "read");
    EXPECT_EQ(model.index(0).data(BookListModel::AuthorRole).toString(), "Ann");
    EXPECT_EQ(model.index(1).data().toString(), "tr:book_untitled");
    EXPECT_FALSE(model.index(1).data(BookListModel::BookIdRole).isValid());
    EXPECT_EQ(model.index(1).data(BookListModel::StatusRole).toString(), "");
}

}  // namespace
