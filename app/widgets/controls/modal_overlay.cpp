/*
 * Puts sheets and dimming layers over a window in two ways. ModalOverlay is a child widget that
 * covers its host, paints the scrim, holds a RoundedPanel and keeps Tab inside itself;
 * ModalBottomSheet docks that panel at the lower edge. WindowSheet is a popup dialog, a window of
 * its own, that dims the one beneath with a WindowScrim while it is shown. Both follow the window
 * through event filters, remember which widget had the focus, and give it back when they go.
 */
#include "widgets/controls/modal_overlay.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"

#include <algorithm>

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

ModalOverlay::ModalOverlay(QWidget* host)
    : QWidget(host), _panel(new RoundedPanel(this)), _panelLayout(new QVBoxLayout(_panel)), _scrim(0, 0, 0, 0x8A) {
    _panelLayout->setContentsMargins(0, 0, 0, 0);
    _panelLayout->setSpacing(0);
    setAttribute(Qt::WA_StyledBackground, false);
    setFocusPolicy(Qt::StrongFocus);
    host->installEventFilter(this);
    // A panel whose content grows or shrinks (suggestions under a field) is placed again.
    _panel->installEventFilter(this);
    setGeometry(host->rect());
}

void ModalOverlay::setScrimColor(const QColor& color) {
    _scrim = color;
    update();
}

void ModalOverlay::close() {
    // Later calls do nothing, so closed is sent once even when one of its slots calls close again.
    if (_closing) return;
    _closing = true;
    hide();
    // The focus goes back before closed is sent, so a slot can still move it elsewhere.
    if (_returnFocus) _returnFocus->setFocus(Qt::OtherFocusReason);
    emit closed();
    // Deletion is deferred because close is called from the layer's own mouse and key handlers,
    // which are still running.
    deleteLater();
}

void ModalOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QWidget* focused = window()->focusWidget();
    // Only a widget outside the layer is remembered, and one already recorded is kept when the
    // layer is shown again.
    if (!_returnFocus && focused && focused != this && !isAncestorOf(focused)) _returnFocus = focused;
    if (QWidget* current = QApplication::focusWidget(); current == this || isAncestorOf(current)) return;
    // The first control of the panel, else the layer itself.
    if (!focusStep(true)) setFocus(Qt::PopupFocusReason);
}

bool ModalOverlay::focusNextPrevChild(bool next) {
    // With no control to go to, the focus stays on the layer.
    focusStep(next);
    // True tells Qt that the step was handled, even when no control was found, so the focus does
    // not move on to the window beneath.
    return true;
}

bool ModalOverlay::focusStep(bool next) {
    // Tab and Backtab cycle inside the layer: the window beneath is out of reach while it is open.
    QWidget* start = window()->focusWidget();
    // When the focus is outside the layer or nowhere, the walk begins at the layer itself.
    if (!start || (start != this && !isAncestorOf(start))) start = this;
    QWidget* candidate = start;
    // The focus chain is a ring through the whole window, so the walk normally ends on coming back
    // to start; the count bounds it in any case.
    for (int guard = 0; guard < 10000; ++guard) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == start) break;
        // isVisibleTo asks about visibility relative to the layer, whether or not the layer itself
        // is on screen. Controls that take the focus by click only are passed over.
        if (candidate != this && isAncestorOf(candidate) && candidate->isVisibleTo(this) && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    if (watched == _panel && event->type() == QEvent::LayoutRequest) placePanel();
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), _scrim);
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    // A press that the panel and its children leave unhandled travels up to this layer too; the
    // position test keeps it from closing the sheet.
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
    // Without a window no sheet is made, and content is not given a new parent.
    if (!host) return nullptr;
    // The former sheet closes first, which returns its focus to the window, so the new sheet
    // records that widget and not one inside a sheet about to be deleted.
    if (ModalBottomSheet* previous = openOn(context)) previous->close();
    auto* sheet = new ModalBottomSheet(host);
    auto* panel = static_cast<RoundedPanel*>(sheet->panel());
    panel->setBackground(background);
    panel->setRadii(topRadius, 0);
    sheet->panelLayout()->addWidget(content);
    // Placed after the content is added, since the height comes from the panel's size hint.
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
        // A closed sheet is hidden at once but lives on until its deferred deletion, so visibility
        // tells whether it is open.
        if (sheet->isVisible()) return sheet;
    }
    return nullptr;
}

void ModalBottomSheet::placePanel() {
    const QRect area = rect();
    const int width = std::min(area.width(), 640);
    const int wanted = panel()->sizeHint().height();
    // In a host of 1000 by 700, a panel that wants 800 in height gets 640 by 630 and stands at
    // (180, 70), leaving a strip above it to click on.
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
    // Runs clockwise from just above the lower left corner. Each quadTo rounds one corner with the
    // corner point as its control point, and a radius of 0 leaves that corner square.
    QPainterPath path;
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

WindowScrim::WindowScrim(QWidget* window, const QColor& color) : QWidget(window), _color(color) {
    setObjectName(QStringLiteral("windowScrim"));
    // The scrim only dims: it takes neither mouse nor focus.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(window->rect());
    window->installEventFilter(this);
}

bool WindowScrim::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void WindowScrim::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), _color);
}

WindowSheet::WindowSheet(QWidget* parent, int maxSheetWidth)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint),
      _maxWidth(maxSheetWidth),
      _window(parent ? parent->window() : nullptr) {
    // The click that closes the sheet stays with it; the window beneath never sees it.
    setAttribute(Qt::WA_NoMouseReplay);
    if (_window) _window->installEventFilter(this);
}

QRect WindowSheet::windowArea(const QWidget* window) {
    if (!window) return {};
    // Global coordinates, because the sheet is a window of its own and not a child placed inside
    // this one.
    return {window->mapToGlobal(QPoint(0, 0)), window->size()};
}

QRect WindowSheet::bottomSheetRect(const QRect& area, const QSize& wanted, int maxWidth) {
    const int width = std::max(1, std::min(area.width(), maxWidth));
    const int height = std::max(1, std::min(wanted.height(), area.height() * 9 / 10));
    // QRect's bottom is the last row inside it, hence the + 1: an area of 1000 by 700 at the
    // origin has bottom 699, and a height of 300 gives a top of 400.
    return {area.left() + (area.width() - width) / 2, area.bottom() + 1 - height, width, height};
}

QRect WindowSheet::keptInside(const QRect& rect, const QRect& area) {
    QRect out = rect;
    // std::clamp needs a lower limit that is not above the upper one, so a rect wider than the
    // area keeps its position. In an area 1000 wide from 0, a rect 200 wide at 900 moves to 800.
    if (out.width() <= area.width()) out.moveLeft(std::clamp(out.left(), area.left(), area.right() + 1 - out.width()));
    if (out.height() <= area.height()) out.moveTop(std::clamp(out.top(), area.top(), area.bottom() + 1 - out.height()));
    return out;
}

void WindowSheet::addDragHandle(QBoxLayout* layout) {
    auto* handle = new QWidget(this);
    handle->setObjectName(QStringLiteral("sheetDragHandle"));
    handle->setFixedSize(40, 4);
    handle->setAttribute(Qt::WA_StyledBackground);
    handle->setStyleSheet(style_sheets::roundedFill(material_palette::kGrey400.name(), 2));
    layout->addWidget(handle, 0, Qt::AlignHCenter);
}

void WindowSheet::place() {
    if (!_window) return;
    const QRect target = bottomSheetRect(windowArea(_window), sizeHint(), _maxWidth);
    setGeometry(target);
    // Rounded top corners; the window system clips the shape, so no compositor is needed.
    constexpr int kRadius = 16;
    QPainterPath shape;
    // The shape is 16 taller than the sheet, so its lower round corners fall below the edge and
    // the intersection cuts them off.
    shape.addRoundedRect(QRectF(0, 0, target.width(), target.height() + kRadius), kRadius, kRadius);
    setMask(QRegion(shape.toFillPolygon().toPolygon()).intersected(QRect(QPoint(0, 0), target.size())));
}

bool WindowSheet::eventFilter(QObject* watched, QEvent* event) {
    // Moves count as well as resizes, since the sheet's global position does not follow the window
    // by itself.
    if (watched == _window && isVisible() && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        place();
    }
    return QDialog::eventFilter(watched, event);
}

void WindowSheet::showEvent(QShowEvent* event) {
    if (_window) {
        // Read before the sheet takes the focus, and used again in hideEvent.
        _returnFocus = _window->focusWidget();
        if (!_scrim) _scrim = new WindowScrim(_window, QColor(0, 0, 0, 0x8A));
        _scrim->show();
        _scrim->raise();
    }
    place();
    QDialog::showEvent(event);
    // Recorded before the popup opens, so that the popup hands the focus to it.
    QWidget* first = initialFocus();
    if (!first) first = this;
    first->setFocus(Qt::PopupFocusReason);
    // The popup takes the keyboard only once it is open: its focus mark is drawn after that.
    QTimer::singleShot(0, first, qOverload<>(&QWidget::update));
}

void WindowSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    // The pointer is cleared along with the deferred deletion, so a show that comes before it
    // builds a new scrim and does not reuse the dying one.
    if (_scrim) _scrim->deleteLater();
    _scrim = nullptr;
    if (_returnFocus) _returnFocus->setFocus(Qt::PopupFocusReason);
}
