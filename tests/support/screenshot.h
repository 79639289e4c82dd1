#pragma once

// Renders a widget offscreen to a PNG under the build folder (screenshots/<name>.png) so a
// reviewer can look at what a test drew.

#include <QImage>
#include <QString>

class QWidget;

namespace test_support {

// Lays the widget out at its current size (shown offscreen), renders it and writes the file.
// Returns the rendered image.
QImage saveScreenshot(QWidget& widget, const QString& name);
// The folder the screenshots go to.
QString screenshotDir();
// True when every pixel has one colour (nothing was drawn).
bool isBlank(const QImage& image);

}  // namespace test_support
