#pragma once

// EAN-13 barcodes drawn bar by bar from the standard's tables, as a back cover prints the ISBN:
// black bars on white paper with the quiet zones around them. Drawn here rather than by the
// reader's own library, so that the reader is checked against the symbology, not against itself.

#include <algorithm>

#include <QImage>
#include <QPainter>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "widgets/controls/image_file_picker.h"

namespace test_support {

// The 95 modules of the symbol (1 = bar) for 13 digits.
inline QString ean13Modules(const QString& digits) {
    static const char* const left[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                         "0110001", "0101111", "0111011", "0110111", "0001011"};
    // The first digit is not drawn: it is the pattern of odd (L) and even (G) codes on the left.
    static const char* const parity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                           "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
    auto rightCode = [](int d) {
        QString code = QString::fromLatin1(left[d]);
        for (QChar& c : code) c = c == u'1' ? u'0' : u'1';
        return code;
    };
    QString modules = QStringLiteral("101");
    const int first = digits.at(0).digitValue();
    for (int i = 1; i <= 6; ++i) {
        const int d = digits.at(i).digitValue();
        if (parity[first][i - 1] == 'L') {
            modules += QString::fromLatin1(left[d]);
        } else {
            QString g = rightCode(d);
            std::reverse(g.begin(), g.end());
            modules += g;
        }
    }
    modules += QStringLiteral("01010");
    for (int i = 7; i <= 12; ++i) modules += rightCode(digits.at(i).digitValue());
    modules += QStringLiteral("101");
    return modules;
}

// The barcode of `digits` (13 of them), `module` pixels a bar width, on white with a margin.
inline QImage ean13Picture(const QString& digits, int module = 3, int barHeight = 120,
                           QImage::Format format = QImage::Format_RGB32) {
    const QString modules = ean13Modules(digits);
    const int quiet = 12 * module;
    QImage image(int(modules.size()) * module + 2 * quiet, barHeight + 2 * quiet, format);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int i = 0; i < modules.size(); ++i) {
        if (modules.at(i) == u'1') p.fillRect(quiet + i * module, quiet, module, barHeight, Qt::black);
    }
    return image;
}

// A picture picker that answers `path` (nothing when unset) and counts how often it was asked.
class FixedImagePicker final : public ImageFilePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage(QWidget*) override {
        ++asked;
        co_return path;
    }
    std::optional<QString> path;
    int asked = 0;
};

}  // namespace test_support
