/*
 * Turns a text into a QR symbol with libqrencode and paints it module by module into a square
 * image. Both render overloads go through encode and draw, and differ in whether the white border
 * is counted in modules or in pixels.
 */
#include "platform/qr_encode.h"

#include <memory>

#include <qrencode.h>

#include <QPainter>

namespace qr_encode {

namespace {

constexpr int kQuietModules = 4;

// The library allocates the symbol, so it must go back through QRcode_free and not delete.
struct QrCodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

std::unique_ptr<QRcode, QrCodeFree> encode(const QString& text, QRecLevel level) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return nullptr;
    // Version 0 lets the library choose the smallest symbol that holds the bytes.
    return std::unique_ptr<QRcode, QrCodeFree>(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, level));
}

// The code with `quietModules` of white around it and `margin` pixels more, in a square at
// least `size` wide.
QImage draw(const QRcode& code, int size, int quietModules, int margin) {
    const int modules = code.width + 2 * quietModules;
    // For a code 25 wide with 4 quiet modules, modules is 33. Size 200 gives 6 pixels each, 198 in
    // use, and an origin of 1 + 24 = 25. Size 20 gives 0, raised to 1, and the side grows to 33.
    const int modulePixels = std::max(1, (size - 2 * margin) / modules);
    const int side = std::max(size, modules * modulePixels + 2 * margin);
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const int origin = (side - modules * modulePixels) / 2 + quietModules * modulePixels;
    for (int y = 0; y < code.width; ++y) {
        for (int x = 0; x < code.width; ++x) {
            // The low bit of each byte is the module's colour.
            if (code.data[y * code.width + x] & 1) {
                painter.drawRect(origin + x * modulePixels, origin + y * modulePixels, modulePixels, modulePixels);
            }
        }
    }
    return image;
}

}  // namespace

QImage render(const QString& text, int size) {
    const auto code = encode(text, QR_ECLEVEL_M);
    if (!code) return {};
    return draw(*code, size, kQuietModules, 0);
}

QImage render(const QString& text, int size, ErrorCorrection level, int margin) {
    const auto code = encode(text, level == ErrorCorrection::Low ? QR_ECLEVEL_L : QR_ECLEVEL_M);
    if (!code) return {};
    return draw(*code, size, 0, std::max(0, margin));
}

}  // namespace qr_encode
