#pragma once

// The cover grid: the books of the model as cover tiles in a virtualised, uniformly sized
// QListView (only the cells in sight are painted), with the favourite ribbons, availability
// badges, new-book bands and the selection look of selection mode.

#include <optional>

#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>

#include "widgets/book_views/book_cover_card.h"

class Book;

// True when at least one book is not new: a library of nothing but new books (a fresh import)
// shows no new-book bands.
bool newBadgeIsInformative(const QList<Book>& books);

class BookCoverCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookCoverCardDelegate)

public:
    explicit BookCoverCardDelegate(BookViewDeps deps, QObject* parent = nullptr);

    // The tile's size; each cell adds the room above (for the ribbon) and to the right.
    void setTileSize(const QSizeF& size);
    QSizeF tileSize() const { return _tile; }
    static constexpr int kGap = 16;
    // The tile inside a cell.
    QRectF tileRect(const QRect& cell) const;

    void setFavoriteIds(QSet<QString> ids) { _favorites = std::move(ids); }
    void setAvailabilityLabels(QHash<QString, QString> labels) { _labels = std::move(labels); }
    void setShowNewBadge(bool show) { _showNew = show; }
    // Another library's covers: loaded into the peer cover cache.
    void setUsePeerCache(bool on) { _peerCache = on; }
    // Present exactly while the list is in selection mode.
    void setSelectedIds(std::optional<QSet<QString>> ids) { _selected = std::move(ids); }
    const std::optional<QSet<QString>>& selectedIds() const { return _selected; }
    const BookViewDeps& deps() const { return _deps; }

    BookCoverCard::Options optionsFor(const Book& book) const;
    std::optional<bool> selectedState(const Book& book) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    BookViewDeps _deps;
    QSizeF _tile{100, 100 / 0.65};
    QSet<QString> _favorites;
    QHash<QString, QString> _labels;
    bool _showNew = false;
    bool _peerCache = false;
    std::optional<QSet<QString>> _selected;
};

class BookCoverGrid final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookCoverGrid)

public:
    static constexpr int kPadding = 16;
    static constexpr qreal kMaxCellWidth = 150;
    static constexpr qreal kAspect = 0.65;  // width / height
    static constexpr int kLongPressMs = 500;

    // The columns and the tile size for a grid `width` wide (padding included).
    struct Metrics {
        int columns = 1;
        QSizeF tile;
    };
    static Metrics metricsFor(int width);

    // `model` is the book list model (or a proxy of it); it outlives the grid.
    BookCoverGrid(QAbstractItemModel* model, BookViewDeps deps, QWidget* parent = nullptr);

    void setFavoriteIds(QSet<QString> ids);
    void setAvailabilityLabels(QHash<QString, QString> labels);
    void setShowNewBadge(bool show);
    void setSelectedIds(std::optional<QSet<QString>> ids);

    BookCoverCardDelegate* cardDelegate() const { return _delegate; }
    Metrics metrics() const { return _metrics; }
    // The tile of a row in viewport coordinates.
    QRectF tileRect(const QModelIndex& index) const;

signals:
    // A tap on a tile (in selection mode: the host toggles the book).
    void bookTapped(const QModelIndex& index);
    // A tap on the status indicator outside selection mode: the host opens the status picker.
    void statusRequested(const QModelIndex& index);
    // A long press outside selection mode.
    void enterSelectionRequested(const QModelIndex& index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _applyMetrics();
    void _followFavorites();

    BookCoverCardDelegate* _delegate;
    Metrics _metrics;
    QPersistentModelIndex _pressed;
    QPoint _pressPos;
    QTimer _longPress;
    bool _longPressFired = false;
};
