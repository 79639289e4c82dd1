#include "screens/notifications/notification_tile.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolButton>

#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "screens/notifications/notification_rules.h"
#include "widgets/controls/material_icon.h"

namespace {

constexpr int kTileHeight = 72;
constexpr int kBadge = 40;
constexpr int kPadH = 16;
constexpr int kCloseSize = 28;

QFont tileFont(const QFont& base, int pixelSize, bool semiBold) {
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setWeight(semiBold ? QFont::DemiBold : QFont::Normal);
    return f;
}

}  // namespace

NotificationTile::NotificationTile(corewire::CoreNotification notification, QString text, QString time,
                                   QColor categoryColor, QWidget* parent)
    : QWidget(parent), _notification(std::move(notification)), _text(std::move(text)), _time(std::move(time)),
      _color(categoryColor) {
    setObjectName(QStringLiteral("notificationTile_%1").arg(_notification.id));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(_text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const ThemeData& theme = ThemeData::current();
    _close = new QToolButton(this);
    _close->setObjectName(QStringLiteral("notificationDismiss"));
    _close->setAutoRaise(true);
    _close->setIcon(material_icon::icon(QStringLiteral("close"), theme.colors.onSurfaceVariant, 18));
    _close->setFixedSize(kCloseSize, kCloseSize);
    _close->setCursor(Qt::ArrowCursor);
    connect(_close, &QToolButton::clicked, this, &NotificationTile::dismissed);
}

QSize NotificationTile::sizeHint() const { return {360, kTileHeight}; }

void NotificationTile::resizeEvent(QResizeEvent*) { placeClose(); }

void NotificationTile::placeClose() {
    _close->move(width() - kPadH - kCloseSize + 6 - _swipe, (height() - kCloseSize) / 2);
}

void NotificationTile::paintEvent(QPaintEvent*) {
    const ThemeData& theme = ThemeData::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_swipe > 0) {
        // What lies behind the row while it is dragged away.
        const QColor behind = theme.colors.errorContainer.value_or(withAlpha(theme.colors.error, 0.2));
        p.fillRect(rect(), behind);
        material_icon::paint(p, QRectF(width() - kPadH - 24, (height() - 24) / 2.0, 24, 24), QStringLiteral("delete"),
                             theme.colors.onErrorContainer.value_or(theme.colors.error), 24);
    }
    p.translate(-_swipe, 0);
    p.fillRect(rect(), theme.scaffoldBackground);
    if (isUnread()) p.fillRect(rect(), withAlpha(_color, 0.06));
    if (hasFocus()) {
        p.setPen(QPen(theme.colors.primary, 2));
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    const QRectF badge(kPadH, (height() - kBadge) / 2.0, kBadge, kBadge);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(_color, 0.15));
    p.drawEllipse(badge);
    material_icon::paint(p, badge.adjusted(9, 9, -9, -9), notification_rules::eventIcon(QString::fromStdString(_notification.eventType)), _color, 22);

    const int textLeft = kPadH + kBadge + 16;
    const QFont timeFont = tileFont(font(), 12, false);
    const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(_time);
    const int right = width() - kPadH - kCloseSize - 4;
    p.setFont(timeFont);
    p.setPen(theme.colors.onSurfaceVariant);
    p.drawText(QRect(right - timeWidth, 0, timeWidth, height()), Qt::AlignVCenter | Qt::AlignRight, _time);

    const QFont titleFont = tileFont(font(), 14, isUnread());
    const int textWidth = std::max(20, right - timeWidth - 8 - textLeft);
    const QFontMetrics fm(titleFont);
    QTextLayout layout(_text, titleFont);
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(textWidth);
        lines << _text.mid(line.textStart(), line.textLength()).trimmed();
        if (i == 1 && line.textStart() + line.textLength() < _text.size()) {
            lines.last() = fm.elidedText(_text.mid(line.textStart()), Qt::ElideRight, textWidth);
        }
    }
    layout.endLayout();
    p.setFont(titleFont);
    p.setPen(theme.colors.onSurface);
    const int lineHeight = fm.lineSpacing();
    int y = (height() - lineHeight * static_cast<int>(lines.size())) / 2;
    for (const QString& line : lines) {
        p.drawText(QRect(textLeft, y, textWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

void NotificationTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _pressX = qRound(event->position().x());
    _dragged = false;
}

void NotificationTile::mouseMoveEvent(QMouseEvent* event) {
    if (_pressX < 0) return;
    const int dx = _pressX - qRound(event->position().x());
    if (dx > 8) _dragged = true;
    _swipe = std::clamp(dx, 0, width());
    placeClose();
    update();
}

void NotificationTile::mouseReleaseEvent(QMouseEvent* event) {
    if (_pressX < 0 || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    _pressX = -1;
    const bool dismiss = _swipe > width() / 3;
    const bool tap = !_dragged && rect().contains(event->position().toPoint());
    _swipe = 0;
    placeClose();
    update();
    if (dismiss) emit dismissed();
    else if (tap) emit tapped();
}

void NotificationTile::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: emit tapped(); return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace: emit dismissed(); return;
    default: QWidget::keyPressEvent(event);
    }
}
