/*
 * Draws the badge through one static function, which the widget's paintEvent calls and which
 * delegates can call without a widget. The same text helper serves the drawing and the accessible
 * name, so the two agree. A tap callback is optional and decides whether the badge behaves as a
 * control.
 */
#include "widgets/book_views/volume_badge.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/theme_data.h"

VolumeBadge::VolumeBadge(std::optional<int> volume, std::function<void()> onTap, const TranslateFn& translate,
                         QWidget* parent)
    : QWidget(parent), _volume(volume), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("volumeBadge"));
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a translate function the keys themselves are shown.
    auto tr = [&](const char* key) { return translate ? translate(QLatin1String(key)) : QString::fromLatin1(key); };
    // The test is for presence, not value, so volume 0 counts as numbered and shows "0".
    setToolTip(volume ? tr("series_volume_number") + QLatin1Char(' ') + QString::number(*volume) : tr("series_unnumbered"));
    setAccessibleName(tr("series_edit_volume") + QStringLiteral(": ") + shownText(volume));
    // A badge without a callback takes no focus and passes clicks to the base class, so they can
    // reach the widget beneath.
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }
}

QString VolumeBadge::shownText(std::optional<int> volume) {
    return volume ? QString::number(*volume) : QString(QChar(0x2013));
}

void VolumeBadge::paint(QPainter& painter, const QPointF& topLeft, std::optional<int> volume, const ThemeData& theme) {
    const ColorSchemeSpec& c = theme.colors;
    const QColor fill = volume ? c.primary : c.surface;
    const QColor text = volume ? c.onPrimary : c.onSurfaceVariant;
    const QRectF circle(topLeft, QSizeF(kSize, kSize));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow: black at 25 %, one pixel down, softened by two rings.
    painter.setPen(Qt::NoPen);
    // Runs from the largest and faintest ring inwards: alpha 21 grown by 1 pixel, 32 by half a
    // pixel, then 64 at full size. The layers add up, so the shadow is darkest under the badge and
    // fades at its edge.
    for (int i = 2; i >= 0; --i) {
        painter.setBrush(QColor(0, 0, 0, 64 / (i + 1)));
        painter.drawEllipse(circle.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5));
    }
    painter.setBrush(fill);
    painter.setPen(QPen(c.surface, 1.5));
    // Inset by half the pen's 1.5 pixels, which keeps the rim inside the box.
    painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    QFont font = theme.text.labelMedium.font(theme.fontFamily);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(text);
    painter.drawText(circle, Qt::AlignCenter, shownText(volume));
    painter.restore();
}

void VolumeBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QPointF(0, 0), _volume, ThemeData::current());
}

void VolumeBadge::mouseReleaseEvent(QMouseEvent* event) {
    if (_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
