#pragma once

// The sheet a stack of the grouped book list opens: the group's name and counts, a strip of the
// covers of all its books, the list of its books (each opens its book) and, for a real
// collection, a button to the collection's page. It shows what it is given and stores nothing.

#include <functional>

#include <QListView>
#include <QWidget>

#include "utils/translation_lookup.h"
#include "widgets/book_views/collection_stack_widget.h"

class ModalBottomSheet;
class QLabel;
class QPushButton;

namespace collection_group_sheet {

// The sheet's texts for a group.
QString titleOf(const CollectionGroup& group, const TranslateFn& translate);
// "collection_owned_count" with the owned count, "  -  " and "1 book" or "N books".
QString countsLineOf(const CollectionGroup& group, const TranslateFn& translate);
// The title, ", " and the author (nothing without one).
QString bookLabelOf(const Book& book);

}  // namespace collection_group_sheet

// A list of the group's books that reports the book chosen by a click or Enter.
class CollectionSheetBookList final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectionSheetBookList)

public:
    explicit CollectionSheetBookList(QWidget* parent = nullptr) : QListView(parent) {}

signals:
    void chosen(int row);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class CollectionGroupSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectionGroupSheet)

public:
    struct Actions {
        // Opens a book that has an id.
        std::function<void(const Book&)> openBook;
        // Opens the collection's page.
        std::function<void(const Collection&)> openCollection;
    };

    // Opens the sheet over the window of `context`.
    static CollectionGroupSheet* open(QWidget* context, CollectionGroup group, TranslateFn translate, Actions actions);

    CollectionGroupSheet(CollectionGroup group, TranslateFn translate, Actions actions, QWidget* parent = nullptr);

    const CollectionGroup& group() const { return _group; }
    QLabel* title() const { return _title; }
    QLabel* countsLine() const { return _counts; }
    // Null for a group without a collection.
    QPushButton* viewAllButton() const { return _viewAll; }
    QListView* coverStrip() const { return _strip; }
    CollectionSheetBookList* bookList() const { return _list; }
    // The share of the window's height the sheet takes: 0.58 at first, dragged within 0.38 .. 0.92.
    qreal heightShare() const { return _share; }
    void setHeightShare(qreal share);

    // Closes the sheet, then opens the book (when it has an id) / the collection's page.
    void chooseBook(int row);
    void viewAll();

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _closeSheet();

    CollectionGroup _group;
    TranslateFn _translate;
    Actions _actions;
    qreal _share = 0.58;
    std::optional<qreal> _dragFrom;
    qreal _shareAtPress = 0.58;
    QLabel* _title = nullptr;
    QLabel* _counts = nullptr;
    QPushButton* _viewAll = nullptr;
    QListView* _strip = nullptr;
    CollectionSheetBookList* _list = nullptr;
};
