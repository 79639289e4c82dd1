#pragma once

// Draws a text as a QR code, black on white, for another device's camera to read (pairing
// codes, invitations). One renderer for every screen that shows a code.

#include <QImage>
#include <QString>

namespace qr_encode {

// The code of `text` (its UTF-8 bytes, medium error correction) with its quiet zone of four
// modules, drawn with whole pixels per module and centred in a white square `size` pixels wide;
// a code with more modules than `size` gets one pixel per module and is larger. A null image
// when the text does not fit in a QR code.
QImage render(const QString& text, int size);

enum class ErrorCorrection { Low, Medium };
// The same with a chosen error correction and a white margin of `margin` pixels on each side
// instead of the quiet zone in modules; the modules fill what is left, in whole pixels, centred.
QImage render(const QString& text, int size, ErrorCorrection level, int margin);

}  // namespace qr_encode
