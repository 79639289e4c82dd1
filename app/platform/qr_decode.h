#pragma once

// Reads the codes in a picture: a camera frame or an image file. One reader for every screen
// that scans codes, so they all accept the same pictures: QR codes for invitations and pairing,
// EAN-13 barcodes (the ISBN on a book's back cover) for the scan screen.

#include <QImage>
#include <QString>
#include <QStringList>

namespace qr_decode {

// The texts of the QR codes found in the picture, in the reader's order; empty when there are
// none or the picture is null. Codes without text are left out.
QStringList decodeQrCodes(const QImage& image);
// The same for an image file; empty when the file cannot be read as a picture.
QStringList decodeQrCodesInFile(const QString& path);

// The 13 digits of each EAN-13 barcode found in the picture, in the reader's order (an add-on
// such as a price code is left out). Whether the digits are an ISBN is the caller's to decide.
QStringList decodeEan13Codes(const QImage& image);
QStringList decodeEan13CodesInFile(const QString& path);

}  // namespace qr_decode
