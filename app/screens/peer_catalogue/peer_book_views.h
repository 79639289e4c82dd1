#pragma once

// The books of a peer's catalogue in the three modes of its page: the cover grid and the spine
// shelf of the own library's views over one item model, and a list of rows with the library
// mark and a borrow button. Lazy: only the rows in sight are painted. Scrolling near the end
// asks for the next page.

#include <functional>

#include <QList>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include "models/book.h"
#include "screens/peer_catalogue/peer_catalogue_rules.h"
#include "widgets/book_views/book_view_support.h"

class BookCoverGrid;
class BookListModel;
class BookshelfView;
class PeerBookMarks;
class QLabel;
class QProgressBar;
class QStackedLayout;

class PeerBookRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerBookRowDelegate)

public:
    static constexpr int kRowHeight = 76;
    static constexpr QSize kCover{40, 60};

    PeerBookRowDelegate(const PeerBookMarks& marks, TranslateFn translate, QObject* parent = nullptr);
    void setShowBorrow(bool show) { _showBorrow = show; }
    bool showBorrow() const { return _showBorrow; }
    // The boxes of a row's parts.
    QRect borrowRect(const QRect& row, const Book& book) const;
    QRect markRect(const QRect& row, const Book& book) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

signals:
    void borrowClicked(const QModelIndex& index);
    void rowClicked(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    const PeerBookMarks& _marks;
    TranslateFn _translate;
    bool _showBorrow = true;
};

class PeerBookArea final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerBookArea)

public:
    static constexpr int kLoadMoreDistance = 200;

    PeerBookArea(const PeerBookMarks& marks, BookViewDeps deps, QWidget* parent = nullptr);
    ~PeerBookArea() override;

    // The books shown (their cover values already made loadable).
    void setBooks(const QList<Book>& books);
    void setMode(peer_catalogue_rules::PeerViewMode mode);
    peer_catalogue_rules::PeerViewMode mode() const { return _mode; }
    // The paging footer: a spinner while more pages follow; in the shelf, the count once idle.
    void setPaging(bool hasMore, bool isLoadingMore, int loaded, int64_t total);
    void setShowBorrow(bool show);
    // Repaints after a change of marks or covers.
    void refresh();

    BookListModel* model() const { return _model; }
    BookCoverGrid* grid() const { return _grid; }
    BookshelfView* shelf() const { return _shelf; }
    QListView* list() const { return _list; }
    PeerBookRowDelegate* rowDelegate() const { return _rows; }
    // The view of the current mode.
    QWidget* currentView() const;
    QString footerText() const;
    bool footerBusy() const;

signals:
    void openBook(const Book& book);
    void borrowBook(const Book& book);
    // A scroll of the current view came within 200 px of its end.
    void nearEnd();
    // The current view's vertical offset after a scroll.
    void scrolled(int offset);

private:
    void watchScroll(class QScrollBar* bar, QWidget* view);
    void openRow(const QModelIndex& index);

    BookViewDeps _deps;
    BookListModel* _model;
    QStackedLayout* _stack;
    BookCoverGrid* _grid;
    BookshelfView* _shelf;
    QListView* _list;
    PeerBookRowDelegate* _rows;
    QWidget* _footer;
    QProgressBar* _spinner;
    QLabel* _count;
    QLabel* _shelfFooter;
    peer_catalogue_rules::PeerViewMode _mode = peer_catalogue_rules::PeerViewMode::coverGrid;
    bool _hasMore = false;
    bool _loadingMore = false;
    int _loaded = 0;
    int64_t _total = 0;
};
