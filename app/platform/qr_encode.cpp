#include "platform/qr_encode.h"

#include <memory>

#include <qrencode.h>

#include <QPainter>

namespace qr_encode {

namespace {

constexpr int kQuietModules = 4;

struct QrCodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

QImage render(const QString& text, int size) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) return {};
    const std::unique_ptr<QRcode, QrCodeFree> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M));
    if (!code) return {};
    const int modules = code->width + 2 * kQuietModules;
    const int modulePixels = std::max(1, size / modules);
    const int side = std::max(size, modules * modulePixels);
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    const int origin = (side - modules * modulePixels) / 2 + kQuietModules * modulePixels;
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The low bit of each byte is the module's colour.
            if (code->data[y * code->width + x] & 1) {
                painter.drawRect(origin + x * modulePixels, origin + y * modulePixels, modulePixels, modulePixels);
            }
        }
    }
    return image;
}

}  // namespace qr_encode
