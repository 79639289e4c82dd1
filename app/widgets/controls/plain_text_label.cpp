/*
 * Builds the label and leaves its font alone unless a size or bold is asked for; a pixel size of 0
 * or less keeps the present size.
 */
#include "widgets/controls/plain_text_label.h"

#include <QLabel>

QLabel* plainTextLabel(const QString& text, const char* objectName, QWidget* parent, int pixelSize, bool bold) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (pixelSize > 0 || bold) {
        QFont f = label->font();
        if (pixelSize > 0) f.setPixelSize(pixelSize);
        f.setBold(bold);
        label->setFont(f);
    }
    return label;
}
