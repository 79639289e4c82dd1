#pragma once

// The shelf view: every book of the model as a painted spine, flowing left to right and wrapping
// into shelves whose spines stand on a common bottom line. One item model, no widget per book:
// the layout keeps a few numbers per book and only the shelves in sight are painted.

#include <cstdint>
#include <optional>
#include <vector>

#include <QAbstractScrollArea>
#include <QPersistentModelIndex>
#include <QPointer>

#include "widgets/book_views/book_view_support.h"

class Book;
class QAbstractItemModel;

class BookshelfView final : public QAbstractScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookshelfView)

public:
    static constexpr int kPadding = 16;
    static constexpr int kShelfGap = 20;

    // `model` is the book list model (or a proxy of it); it outlives the view.
    BookshelfView(QAbstractItemModel* model, BookViewDeps deps, QWidget* parent = nullptr);
    ~BookshelfView() override;

    QAbstractItemModel* model() const { return _model; }
    // Shown under the shelves (a loading indicator); the view takes it over. Null removes it.
    void setFooter(QWidget* footer);
    QWidget* footer() const { return _footer; }

    // The layout, in content coordinates (the scroll offset left out); laid out on demand.
    int shelfCount() const;
    int shelfOf(int row) const;
    QRectF spineRect(int row) const;
    qreal contentHeight() const;
    // The row of the spine under a viewport point, -1 for none.
    int rowAt(const QPoint& viewportPos) const;
    int currentRow() const { return _current; }
    void setCurrentRow(int row);
    // Lays the whole model out again at the current width (benchmarks call it directly).
    void relayout();
    // Paints the spines in sight of a viewport rectangle (what a paint event does).
    void paintSpines(QPainter& painter, const QRect& viewportRect) const;

signals:
    void bookTapped(const QModelIndex& index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Shelf {
        int first = 0;  // first row on the shelf
        qreal top = 0;
        qreal height = 0;
    };
    // What the layout needs of a book, read once per model change rather than on every pass.
    struct RowFacts {
        enum class Added : uint8_t { none, instant, localClock };
        int32_t seed = 1;
        Added added = Added::none;
        // The instant (ms since the epoch), or for a local date its wall clock read as UTC.
        qint64 ms = 0;
    };
    void _readFacts(int first, int last);
    void _onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    bool _isNew(int row, qint64 boundary);
    void _scheduleLayout();
    void _ensureLayout() const;
    void _placeFooter();
    void _updateScrollBars();
    void _ensureVisible(int row);
    void _moveCurrent(int key);
    void _announceCurrent();
    int _shelfAtY(qreal y) const;

    QPointer<QAbstractItemModel> _model;
    BookViewDeps _deps;
    QPointer<QWidget> _footer;
    bool _dirty = true;
    bool _scheduled = false;
    int _layoutWidth = -1;
    std::vector<float> _x;  // per row: the spine's left edge
    std::vector<int32_t> _seed;
    std::vector<char> _new;
    std::vector<Shelf> _shelves;
    std::vector<RowFacts> _facts;  // per row, valid while _factsValid
    bool _factsValid = false;
    qreal _shelvesBottom = 0;
    int _current = -1;
    int _pressed = -1;
};
