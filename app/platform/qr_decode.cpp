#include "platform/qr_decode.h"

#define ZX_USE_UTF8 1
#include <ReadBarcode.h>

#include <QImageReader>

namespace qr_decode {

namespace {

// Larger pictures are scaled down first: the reader's time grows with the pixels, and a code
// that fills a part of a phone photo stays readable at this size.
constexpr int kMaxQrSide = 1600;

QStringList decode(const QImage& image, ZXing::BarcodeFormats formats) {
    if (image.isNull()) return {};
    QImage gray = image;
    if (gray.width() > kMaxQrSide || gray.height() > kMaxQrSide) {
        gray = gray.scaled(kMaxQrSide, kMaxQrSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    gray = gray.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(formats);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // The reader's own smaller copies find a barcode again on each, and this version of the
    // library aborts (an assertion) when it compares those finds. The picture was scaled above.
    if (formats.testFlags(ZXing::BarcodeFormat::LinearCodes)) hints.setTryDownscale(false);
    QStringList texts;
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) continue;
        const QString text = QString::fromStdString(result.text());
        if (!text.isEmpty()) texts << text;
    }
    return texts;
}

QImage readPicture(const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // A hostile file may claim any size: refuse what would take more memory than a photo.
    const QSize size = reader.size();
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > 64LL * 1024 * 1024) return {};
    return reader.read();
}

}  // namespace

QStringList decodeQrCodes(const QImage& image) { return decode(image, ZXing::BarcodeFormat::QRCode); }

QStringList decodeQrCodesInFile(const QString& path) { return decodeQrCodes(readPicture(path)); }

QStringList decodeEan13Codes(const QImage& image) { return decode(image, ZXing::BarcodeFormat::EAN13); }

QStringList decodeEan13CodesInFile(const QString& path) { return decodeEan13Codes(readPicture(path)); }

}  // namespace qr_decode
