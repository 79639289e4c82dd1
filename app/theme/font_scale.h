#pragma once

#include <QFont>
#include <QtGlobal>

// The themes size fonts in pixels, where QFont::pointSizeF() is -1: scale whichever size is set.
inline void scaleFont(QFont& font, qreal factor) {
    if (font.pixelSize() > 0) {
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    } else if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    }
}
