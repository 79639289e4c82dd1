/*
 * Makes ready-set labels for text, dialog titles and icons. The text makers share setFont for size
 * and weight, and wrapped, tinted and dialogTitle build on plain. A label belongs to the parent
 * passed in.
 */
#include "widgets/controls/text_labels.h"

#include <QLabel>

#include "theme/app_design.h"
#include "theme/font_scale.h"
#include "theme/style_sheets.h"
#include "widgets/controls/material_icon.h"

namespace text_labels {

void setFont(QLabel* label, const Font& font) {
    // With nothing asked for, the label's font is not set, so it goes on following its parent's.
    if (font.pixelSize <= 0 && font.scale <= 0 && !font.weight) return;
    QFont f = label->font();
    if (font.pixelSize > 0) f.setPixelSize(font.pixelSize);
    // The scale comes after the pixel size and so works on the new size.
    if (font.scale > 0) scaleFont(f, font.scale);
    if (font.weight) f.setWeight(*font.weight);
    label->setFont(f);
}

QLabel* plain(const QString& text, QWidget* parent, const Font& font) {
    auto* label = new QLabel(text, parent);
    // Otherwise QLabel would guess from the text whether it is rich text.
    label->setTextFormat(Qt::PlainText);
    setFont(label, font);
    return label;
}

QLabel* wrapped(const QString& text, QWidget* parent, const Font& font) {
    QLabel* label = plain(text, parent, font);
    label->setWordWrap(true);
    return label;
}

QLabel* selectable(const QString& text, QWidget* parent, const Font& font) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFont(label, font);
    return label;
}

QLabel* tinted(const QString& text, QWidget* parent, const QColor& color, const char* objectName) {
    QLabel* label = wrapped(text, parent);
    // The name is optional; null leaves the label unnamed.
    if (objectName) label->setObjectName(QLatin1String(objectName));
    label->setStyleSheet(style_sheets::inkOnClear(color));
    return label;
}

QLabel* dialogTitle(const QString& text, QWidget* parent) {
    QLabel* label = plain(text, parent, {.pixelSize = 20, .weight = QFont::DemiBold});
    label->setObjectName(QStringLiteral("dialogTitle"));
    return label;
}

QLabel* icon(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The pixel ratio is read once, here, and is 1 without a parent.
    label->setPixmap(material_icon::pixmap(name, color, size, parent ? parent->devicePixelRatioF() : 1.0));
    label->setFixedSize(size, size);
    return label;
}

}  // namespace text_labels
