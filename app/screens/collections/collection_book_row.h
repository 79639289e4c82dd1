#pragma once

// One book of a collection's page: (in series mode) the drag handle, the cover with its volume
// and ownership badges, title, author, publisher and year, the reading-status chip, the owned
// pill and the row's menu. Enter opens the book, Delete asks to remove it; with the handle
// focused, Up and Down move the volume.

#include <functional>
#include <optional>

#include <QFrame>

#include "models/collection_book.h"
#include "utils/translation_lookup.h"
#include "widgets/book_views/book_status.h"

class QLabel;
class QToolButton;

class CollectionBookRow final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectionBookRow)

public:
    struct Actions {
        std::function<void()> open, toggleOwned, remove, editVolume;
    };

    static constexpr int kCoverWidth = 48;
    static constexpr int kCoverHeight = 72;

    // `status`: the chip's option, none for no chip.
    CollectionBookRow(CollectionBook book, bool series, std::optional<BookStatus> status, Actions actions,
                      const TranslateFn& translate, QWidget* parent = nullptr);

    const CollectionBook& book() const { return _book; }
    // Null outside series mode.
    QToolButton* handle() const { return _handle; }
    QWidget* volumeBadge() const { return _volumeBadge; }
    QWidget* ownershipBadge() const { return _ownershipBadge; }
    QToolButton* ownedPill() const { return _pill; }
    QToolButton* menuButton() const { return _menu; }
    QLabel* publisherLabel() const { return _publisher; }
    QLabel* statusChip() const { return _chip; }

    // A drag from the end towards the start, as far as this, asks to remove the book.
    static constexpr double kSwipeShare = 0.35;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // How far the row is swiped towards the start (0: not swiped).
    int _swipe = 0;
    QPoint _pressAt;
    bool _pressed = false;

    CollectionBook _book;
    Actions _actions;
    QToolButton* _handle = nullptr;
    QWidget* _volumeBadge = nullptr;
    QWidget* _ownershipBadge = nullptr;
    QToolButton* _pill = nullptr;
    QToolButton* _menu = nullptr;
    QLabel* _publisher = nullptr;
    QLabel* _chip = nullptr;
};

// The rows in a column; in series mode a row is dragged by its handle (or moved with Up and
// Down while the handle has the focus) and the drop is reported as (from, to), `to` counted in
// the list before the row is taken out.
class CollectionBookList final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CollectionBookList)

public:
    explicit CollectionBookList(QWidget* parent = nullptr);

    void setRows(const QList<CollectionBookRow*>& rows, int bottomSpace);
    QList<CollectionBookRow*> rows() const { return _rows; }
    // The gap (0 to n) nearest to `y` in this widget's coordinates.
    int gapAt(int y) const;

signals:
    void moveRequested(int from, int to);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showGap(int gap);

    QList<CollectionBookRow*> _rows;
    QWidget* _dropMark = nullptr;
    CollectionBookRow* _dragged = nullptr;
    QPoint _pressAt;
    bool _dragging = false;
};
