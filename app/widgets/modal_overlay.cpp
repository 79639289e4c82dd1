/*
 * Covers a host window with a scrim and a panel, and closes on a press outside the panel or on
 * Escape. The layer is a child of the host and watches it through an event filter, so that both
 * scrim and panel follow its size. A sheet is made through ModalBottomSheet::open, which fills the
 * panel, places it and only then shows the layer. Closing hides the layer at once, tells listeners
 * and leaves the deletion to the event loop.
 */
#include "widgets/modal_overlay.h"

#include <algorithm>

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

// The host must not be null. The panel is not placed here: placePanel is pure virtual in this
// class, so the first call comes from open once the content is in.
ModalOverlay::ModalOverlay(QWidget* host)
    : QWidget(host), _panel(new RoundedPanel(this)), _panelLayout(new QVBoxLayout(_panel)), _scrim(0, 0, 0, 0x8A) {
    _panelLayout->setContentsMargins(0, 0, 0, 0);
    _panelLayout->setSpacing(0);
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::StrongFocus);
    host->installEventFilter(this);
    setGeometry(host->rect());
}

void ModalOverlay::setScrimColor(const QColor& color) {
    _scrim = color;
    update();
}

void ModalOverlay::close() {
    // A slot on closed() may call close() again; the flag keeps the signal from being sent twice.
    if (_closing) return;
    _closing = true;
    // Hidden before the signal, so that openOn no longer finds this sheet when a listener asks.
    hide();
    emit closed();
    deleteLater();
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    // The host has its new size by the time this event arrives. The event is passed on, so the
    // host still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), _scrim);
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    // Both sides are in the layer's coordinates. Presses that the panel's content leaves unhandled
    // also arrive here and are swallowed without closing.
    if (!_panel->geometry().contains(event->position().toPoint())) close();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

ModalBottomSheet::ModalBottomSheet(QWidget* host) : ModalOverlay(host) {
    setObjectName(QStringLiteral("modalBottomSheet"));
}

ModalBottomSheet* ModalBottomSheet::open(QWidget* context, QWidget* content, const QColor& background, int topRadius) {
    QWidget* host = context ? context->window() : nullptr;
    // Without a window nothing is built, and the content stays with the caller.
    if (!host) return nullptr;
    // Keeps one sheet per window; the old one sends closed() before the new one exists.
    if (ModalBottomSheet* previous = openOn(context)) previous->close();
    auto* sheet = new ModalBottomSheet(host);
    auto* panel = static_cast<RoundedPanel*>(sheet->panel());
    panel->setBackground(background);
    panel->setRadii(topRadius, 0);
    sheet->panelLayout()->addWidget(content);
    // Must follow addWidget, as the height comes from the panel's size hint.
    sheet->placePanel();
    sheet->show();
    sheet->raise();
    sheet->setFocus();
    return sheet;
}

ModalBottomSheet* ModalBottomSheet::openOn(QWidget* context) {
    QWidget* host = context ? context->window() : nullptr;
    if (!host) return nullptr;
    for (ModalBottomSheet* sheet : host->findChildren<ModalBottomSheet*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Skips sheets that are closed but not yet deleted.
        if (sheet->isVisible()) return sheet;
    }
    return nullptr;
}

// Width is capped at 640 and height at nine tenths of the host. In an area of 1000 by 600, content
// wanting 700 gets 540, placed at x 180 and y 60.
void ModalBottomSheet::placePanel() {
    const QRect area = rect();
    const int width = std::min(area.width(), 640);
    const int wanted = panel()->sizeHint().height();
    const int height = std::min(wanted, area.height() * 9 / 10);
    panel()->setGeometry((area.width() - width) / 2, area.height() - height, width, height);
}

RoundedPanel::RoundedPanel(QWidget* parent) : QWidget(parent) {}

void RoundedPanel::setBackground(const QColor& color) {
    _background = color;
    update();
}

void RoundedPanel::setRadii(qreal top, qreal bottom) {
    _top = top;
    _bottom = bottom;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QPainterPath path;
    // Runs clockwise from the lower left. Each corner is a quadratic curve with the corner itself
    // as control point, so a radius of 0 collapses to a square corner.
    path.moveTo(r.left(), r.bottom() - _bottom);
    path.lineTo(r.left(), r.top() + _top);
    path.quadTo(r.topLeft(), QPointF(r.left() + _top, r.top()));
    path.lineTo(r.right() - _top, r.top());
    path.quadTo(r.topRight(), QPointF(r.right(), r.top() + _top));
    path.lineTo(r.right(), r.bottom() - _bottom);
    path.quadTo(r.bottomRight(), QPointF(r.right() - _bottom, r.bottom()));
    path.lineTo(r.left() + _bottom, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - _bottom));
    p.fillPath(path, _background);
}
