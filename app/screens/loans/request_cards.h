#pragma once

// The cards of the requests tab, one row of a model per card painted by a delegate in a list
// view: a borrow request (exchanged with a peer or through the hub) and a library asking to
// connect. A request card opens its action sheet by click, Enter or Space, except while busy; it
// can be swiped towards the start side (or Delete pressed) to remove it, which the owner confirms
// before the card goes. A connection card has its accept and reject buttons. Tab reaches the
// list, then the parts of the current card (the request's peer link, the connection's buttons).

#include <functional>
#include <optional>

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QPersistentModelIndex>
#include <QString>
#include <QStyledItemDelegate>

class QTimer;

struct RequestCardContent {
    enum class Kind { Request, Connection };
    Kind kind = Kind::Request;
    // "request_<id>", "hub_request_<id>" or "connection_<id>".
    QString key;
    // The book's title; a connection: the library's name.
    QString title;
    QString status;
    QString statusLabel;
    QColor statusColor;
    bool busy = false;
    // A hub request: a round avatar and the cloud mark with this tooltip.
    bool viaHub = false;
    QString viaHubTooltip;
    // A peer request's cover; none: the status box.
    std::optional<QString> cover;
    // "Request from: " and the other library's name, a link when it opens its catalogue.
    QString subtitlePrefix;
    QString subtitleName;
    bool subtitleLinks = false;
    // A connection: the library's address and the buttons' names.
    QString url;
    QString acceptTip;
    QString rejectTip;

    bool operator==(const RequestCardContent&) const = default;
};

// One card: what it shows and what it does.
struct RequestCardRow {
    RequestCardContent content;
    std::function<void()> onTap;
    std::function<void()> onSubtitle;
    // Swiped away (or Delete): the owner asks, then hides the card or springs it back. None: the
    // card stays put.
    std::function<void()> onSwiped;
    std::function<void()> onAccept;
    std::function<void()> onReject;
};

class RequestCardModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RequestCardModel)

public:
    enum Role {
        ContentRole = Qt::UserRole + 1,  // the card's RequestCardContent
        KeyRole,
        StatusRole,
        BusyRole,
    };

    explicit RequestCardModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Replaces the cards: rows that stay keep their place and change in place, the rest come as
    // one removal and one insertion, so the view keeps its scroll and its current card.
    void setRows(QList<RequestCardRow> rows);
    const RequestCardRow& row(int row) const { return _rows.at(row); }
    const QList<RequestCardRow>& rows() const { return _rows; }
    // The row of a key; -1 when none has it.
    int rowOf(const QString& key) const;
    // The card leaves the list at once (until the next fill says otherwise).
    void hide(const QString& key);

    void tap(int row) const;
    void openSubtitle(int row) const;
    bool canSwipe(int row) const;
    void swiped(int row) const;
    void accept(int row) const;
    void reject(int row) const;

private:
    QList<RequestCardRow> _rows;
};

// What the delegate paints that the rows do not hold: the card swiped aside, the focused part,
// the spinner's turn.
struct RequestCardPaintState {
    QString swipedKey;
    int swipeOffset = 0;
    int partRow = -1;
    int part = 0;
    int spinnerAngle = 0;
};

class RequestCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RequestCardDelegate)

public:
    // Where the parts of one card lie.
    struct Parts {
        QRect card;
        QRect link;
        QRect cloud;
        QRect accept;
        QRect reject;
    };

    RequestCardDelegate(const RequestCardPaintState& state, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    Parts parts(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    const RequestCardPaintState& _state;
};

class RequestCardListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RequestCardListView)

public:
    enum class Part { Card, Link, Accept, Reject };

    explicit RequestCardListView(QWidget* parent = nullptr);

    void setCardModel(RequestCardModel* model);
    RequestCardModel* cardModel() const { return _model; }
    Part focusedPart() const { return Part(_state.part); }
    // The parts of a row in viewport coordinates; empty off the view.
    RequestCardDelegate::Parts partsOf(int row) const;

    // The gesture or Delete, as if the card had been dragged past its threshold.
    void swipe(int row);
    void springBack();
    bool swipedAway(int row) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    QList<Part> partsFor(const QModelIndex& index) const;
    void setPart(Part part);
    void activate(int row, Part part);
    void setOffset(const QString& key, int offset);
    void updateSpinner();

    RequestCardModel* _model = nullptr;
    RequestCardDelegate* _delegate = nullptr;
    RequestCardPaintState _state;
    QTimer* _spin = nullptr;
    QPersistentModelIndex _pressed;
    std::optional<int> _pressX;
    bool _dragging = false;
};

Q_DECLARE_METATYPE(RequestCardContent)
