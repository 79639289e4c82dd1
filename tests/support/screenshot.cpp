/*
 * Draws a widget into an image in memory, writes that image as a PNG and hands it back, so isBlank
 * can check it without reading the file.
 */
#include "screenshot.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

namespace test_support {

QString screenshotDir() {
    return QStringLiteral(SHELVIO_SCREENSHOT_DIR);
}

QImage saveScreenshot(QWidget& widget, const QString& name) {
    if (!widget.isVisible()) widget.show();
    QCoreApplication::processEvents();
    QImage image(widget.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels; without this fill, areas the widget leaves unpainted
    // could carry garbage.
    image.fill(Qt::transparent);
    widget.render(&image);
    QDir().mkpath(screenshotDir());
    image.save(QDir(screenshotDir()).filePath(name + QStringLiteral(".png")));
    return image;
}

bool isBlank(const QImage& image) {
    if (image.isNull()) return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first) return false;
        }
    }
    return true;
}

}  // namespace test_support
