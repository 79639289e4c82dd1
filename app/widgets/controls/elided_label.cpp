/*
 * Elides the text afresh at each paint to fit the current width, working from the full copy taken
 * in the constructor.
 */
#include "widgets/controls/elided_label.h"

#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent), _full(text) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setAccessibleName(text);
    // With the Ignored policy the layout disregards the text's width, so a long text cannot force
    // its container wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    // The minimum width is three ellipses, whatever the text's length.
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3, hint.height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(_full, Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, int(alignment() | Qt::AlignVCenter), palette(), isEnabled(), shown, foregroundRole());
}
