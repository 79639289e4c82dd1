#pragma once

// The rows of the notifications screen, one row of a model per notification painted by a
// delegate in a list view: the event's icon on its category colour, the display text (semi-bold
// while unread), the relative time and a close button. Dragging a row towards its start edge past
// a third of its width dismisses it; Enter taps it, Delete dismisses it; Tab reaches the list,
// then the current row's close button.

#include <QAbstractListModel>
#include <QColor>
#include <QList>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include "corewire/records/core_notification.h"

struct NotificationRow {
    corewire::CoreNotification notification;
    QString text;
    QString time;
    QColor categoryColor;

    bool isUnread() const { return !notification.readAt.has_value(); }
};

class NotificationListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationListModel)

public:
    enum Role { IdRole = Qt::UserRole + 1, TimeRole, UnreadRole };

    explicit NotificationListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Rows that stay (by id) keep their place and change in place, so a reload keeps the scroll
    // and the current row.
    void setRows(QList<NotificationRow> rows);
    const NotificationRow& row(int row) const { return _rows.at(row); }
    const QList<NotificationRow>& rows() const { return _rows; }

private:
    QList<NotificationRow> _rows;
};

class NotificationListView;

class NotificationDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationDelegate)

public:
    explicit NotificationDelegate(const NotificationListView& view, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // The close button of the row in `option.rect`, where it is drawn.
    QRect closeRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;

private:
    const NotificationListView& _view;
};

class NotificationListView final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationListView)

public:
    enum class Part { Row, Close };

    explicit NotificationListView(QWidget* parent = nullptr);

    void setRowModel(NotificationListModel* model);
    NotificationListModel* rowModel() const { return _model; }
    Part focusedPart() const { return _part; }
    // The close button of a row in viewport coordinates; empty off the view.
    QRect closeRect(int row) const;
    // The close button's tooltip and accessible name.
    void setCloseLabel(const QString& label) { _closeLabel = label; }
    const QString& closeLabel() const { return _closeLabel; }
    // How far a row is dragged towards its start edge.
    int swipeOffset(int row) const { return row == _swipeRow ? _swipe : 0; }
    int partRow() const { return _part == Part::Close ? currentIndex().row() : -1; }

signals:
    void tapped(int row);
    void dismissed(int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void setPart(Part part);

    NotificationListModel* _model = nullptr;
    NotificationDelegate* _delegate = nullptr;
    Part _part = Part::Row;
    QString _closeLabel;
    QPersistentModelIndex _pressed;
    bool _onClose = false;
    int _pressX = -1;
    int _swipeRow = -1;
    int _swipe = 0;
    bool _dragged = false;
};
