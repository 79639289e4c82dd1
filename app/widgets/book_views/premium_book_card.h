#pragma once

// The large card of one own-library book, painted for item views: the hero layout (cover left,
// texts right) of every row of the list view, and the standard layout (a tall cover tile) of the
// dashboard's strips. The pointer's hover is a paint-time effect: the hero card's shadow deepens,
// the standard card grows to 1.05 and glows.

#include <optional>

#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QPersistentModelIndex>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>

#include "widgets/book_views/book_view_support.h"

class Book;

class PremiumBookCard final {
public:
    PremiumBookCard() = delete;

    static constexpr qreal kHeroCoverWidth = 120;
    static constexpr qreal kHeroCoverHeight = 180;
    static constexpr qreal kHeroRadius = 20;
    static constexpr qreal kHeroBottomMargin = 24;
    static constexpr qreal kHeroPadding = 16;
    static constexpr qreal kAccentBar = 4;
    static constexpr qreal kStandardRadius = 12;
    static constexpr qreal kStandardMargin = 16;  // right and below
    static constexpr qreal kHoverScale = 1.05;

    // The generated-cover colour of the book's colour seed, as every other view paints it.
    static QColor generatedColor(const Book& book);
    static qreal heroHeight() { return kAccentBar + 2 * kHeroPadding + kHeroCoverHeight + kHeroBottomMargin; }
    // The card's box in a row (the margin below left out).
    static QRectF heroCardRect(const QRectF& row);
    static QRectF heroCoverRect(const QRectF& row);
    // The status pill: the first line of the hero's text column / the standard cover's top right.
    static QRectF heroStatusRect(const QRectF& row, const Book& book, const BookViewDeps& deps);
    static QRectF standardStatusRect(const QRectF& cover, const Book& book, const BookViewDeps& deps);
    // The loan pill's key ("reading_status_borrowed" wins over lent), empty when neither.
    static QString loanKey(const Book& book);
    // The card's accessible label: the raw title, and ", " and the author when there is one.
    static QString accessibleLabel(const Book& book);

    // `hover` runs from 0 (at rest) to 1 (hovered).
    static void paintHero(QPainter& painter, const QRectF& row, const Book& book, const BookViewDeps& deps, qreal hover,
                          qreal devicePixelRatio);
    // `cell` holds the card and its margins.
    static void paintStandard(QPainter& painter, const QRectF& cell, qreal coverHeight, const Book& book,
                              const BookViewDeps& deps, qreal hover, qreal devicePixelRatio);
};

// Per-book hover progress that runs toward 1 while the pointer is over a card and back to 0
// after, on an ease-out-cubic curve; the view repaints while anything moves.
class CardHoverAnimator final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CardHoverAnimator)

public:
    CardHoverAnimator(QAbstractItemView* view, int durationMs);
    qreal progress(const QModelIndex& index) const;
    QPersistentModelIndex hovered() const { return _hovered; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _setHovered(const QModelIndex& index);
    void _tick();

    QAbstractItemView* _view;
    int _duration;
    QPersistentModelIndex _hovered;
    QHash<QPersistentModelIndex, qreal> _linear;  // 0..1 before the curve
    QTimer _timer;
    QElapsedTimer _clock;
};

class PremiumBookCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PremiumBookCardDelegate)

public:
    // Standard cards are `width` wide with a cover `height` tall.
    PremiumBookCardDelegate(BookViewDeps deps, bool isHero, QAbstractItemView* view, qreal width = 160,
                            qreal height = 240);

    bool isHero() const { return _hero; }
    // Where a tap on the status pill lies (view coordinates).
    QRectF statusRect(const QRect& cell, const QModelIndex& index) const;

    // Present exactly while the list is in selection mode.
    void setSelectedIds(std::optional<QSet<QString>> ids) { _selected = std::move(ids); }
    const std::optional<QSet<QString>>& selectedIds() const { return _selected; }
    // Absent outside selection mode.
    std::optional<bool> selectedState(const Book& book) const;
    // ISBN to the libraries that can provide a wished book.
    void setAvailabilityLabels(QHash<QString, QString> labels) { _labels = std::move(labels); }
    // Empty: no availability badge.
    QString availabilityLabel(const Book& book) const;
    // Where the availability badge lies on a row's card; empty without a label.
    QRectF availabilityRect(const QRect& cell, const Book& book) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The card's box in a cell, its margins left out.
    QRectF cardBox(const QRectF& cell) const;

    BookViewDeps _deps;
    bool _hero;
    qreal _width;
    qreal _height;
    CardHoverAnimator* _hover;
    std::optional<QSet<QString>> _selected;
    QHash<QString, QString> _labels;
};

// The list view's rows: one hero card per book, each a selectable tile in selection mode, with the
// availability badge of a wished book that a library can provide.
class BookCardListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookCardListView)

public:
    static constexpr int kLongPressMs = 500;

    BookCardListView(QAbstractItemModel* model, BookViewDeps deps, QWidget* parent = nullptr);
    PremiumBookCardDelegate* cardDelegate() const { return _delegate; }

    void setSelectedIds(std::optional<QSet<QString>> ids);
    void setAvailabilityLabels(QHash<QString, QString> labels);

signals:
    // A tap on a card (in selection mode: the host toggles the book).
    void bookTapped(const QModelIndex& index);
    // A tap on the status pill outside selection mode: the host opens the status picker and
    // stores a new value.
    void statusRequested(const QModelIndex& index);
    // A long press outside selection mode.
    void enterSelectionRequested(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PremiumBookCardDelegate* _delegate;
    QPersistentModelIndex _pressed;
    QPoint _pressPos;
    QTimer _longPress;
    bool _longPressFired = false;
};
