#pragma once

// The visible books of the book list as an item model. A new visible list becomes row removals,
// a reordering and row insertions against the rows shown, so typing in the search does not
// reset the view.

#include <memory>
#include <optional>
#include <vector>

#include <QAbstractListModel>

#include "utils/translation_lookup.h"

class Book;

namespace book_filters {
class BookListIndex;
}

class BookListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookListModel)

public:
    enum Role {
        BookIdRole = Qt::UserRole + 1,
        AuthorRole,
        StatusRole,  // the stored reading status, the empty text when missing
    };

    explicit BookListModel(TranslateFn translate, QObject* parent = nullptr);
    ~BookListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Shows `rows` (positions in `index`) in this order. Rows of another index are matched to
    // the new one by book id; their data is announced as changed.
    void setRows(std::shared_ptr<const book_filters::BookListIndex> index, std::vector<int> rows);

    const Book* bookAt(int row) const;

    // Manual order: rows move by drag within the view (only between rows, never onto one).
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count, const QModelIndex& destinationParent,
                  int destinationChild) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;

private:
    void _carryInto(const std::shared_ptr<const book_filters::BookListIndex>& index);
    void _removeRowsNotIn(const std::vector<int>& newPos);
    void _reorderLike(const std::vector<int>& newPos);
    void _insertMissing(const std::vector<int>& rows);

    TranslateFn _translate;
    std::shared_ptr<const book_filters::BookListIndex> _index;
    // Positions in _index; -1 for a row whose book the index no longer holds.
    std::vector<int> _rows;
};
