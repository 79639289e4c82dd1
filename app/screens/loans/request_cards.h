#pragma once

// The cards of the requests tab: a borrow request (exchanged with a peer or through the hub)
// and a library asking to connect. A request card opens its action sheet by click, Enter or
// Space, except while busy; it can be swiped towards the start side (or Delete pressed) to
// remove it, which the owner confirms before the card goes.

#include <functional>
#include <optional>

#include <QColor>
#include <QFrame>
#include <QString>

class QLabel;
class QToolButton;

class RequestCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RequestCard)

public:
    struct Content {
        // "request_<id>" or "hub_request_<id>".
        QString key;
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
    };
    struct Handlers {
        std::function<void()> onTap;
        std::function<void()> onSubtitle;
        // Swiped away (or Delete): the owner asks, then removes the card or calls springBack().
        std::function<void()> onSwiped;
    };

    RequestCard(Content content, Handlers handlers, QWidget* parent = nullptr);

    void setHandlers(Handlers handlers) { _handlers = std::move(handlers); }
    const Content& content() const { return _content; }
    QLabel* subtitle() const { return _subtitle; }
    bool swipedAway() const { return _offset != 0; }
    void tap();
    // The gesture or Delete, as if the card had been dragged past its threshold.
    void swipe();
    void springBack();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setOffset(int offset);

    Content _content;
    Handlers _handlers;
    QWidget* _face = nullptr;
    QLabel* _subtitle = nullptr;
    int _offset = 0;
    std::optional<int> _pressX;
    bool _dragging = false;
};

// A library asking to connect: its name, its address and the accept and reject buttons.
class ConnectionRequestCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionRequestCard)

public:
    ConnectionRequestCard(const QString& name, const QString& url, const QString& acceptTip, const QString& rejectTip,
                          std::function<void()> onAccept, std::function<void()> onReject, QWidget* parent = nullptr);
    QToolButton* acceptButton() const { return _accept; }
    QToolButton* rejectButton() const { return _reject; }

private:
    QToolButton* _accept = nullptr;
    QToolButton* _reject = nullptr;
};

// The chip of a status: its translated label in white on the status colour.
QLabel* requestStatusChip(const QString& label, const QColor& color, QWidget* parent);
