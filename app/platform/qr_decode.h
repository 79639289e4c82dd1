#pragma once

// Reads the QR codes in a picture: a camera frame or an image file. One reader for every screen
// that scans codes (invitations, pairing), so they all accept the same pictures.

#include <QImage>
#include <QString>
#include <QStringList>

namespace qr_decode {

// The texts of the QR codes found in the picture, in the reader's order; empty when there are
// none or the picture is null. Codes without text are left out.
QStringList decodeQrCodes(const QImage& image);
// The same for an image file; empty when the file cannot be read as a picture.
QStringList decodeQrCodesInFile(const QString& path);

}  // namespace qr_decode
