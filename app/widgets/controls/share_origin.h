#pragma once

// Where a share sheet anchors its popover: the rectangle of the control that opened it, in its
// window's logical pixels, always non-empty and inside the window.

#include <optional>

#include <QRectF>
#include <QSizeF>

class QWidget;

// The visible part of `view` in its window; a 1 x 1 rectangle at the window's centre when the
// view is not laid out, has no size or lies outside. Without a view the window counts as 400 x 800.
QRectF shareOrigin(const QWidget* view);

// The same rule on plain geometry: the window's size (if known) and the view's box in window
// coordinates (if laid out).
QRectF shareOriginFor(std::optional<QSizeF> windowSize, std::optional<QRectF> box);
