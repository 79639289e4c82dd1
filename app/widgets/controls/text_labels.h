#pragma once

// The labels the screens build over and over: text shown as typed (never as markup), wrapped or
// not, at a size and weight of their own, in a colour, as a dialog's title, or an icon alone.

#include <optional>

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace text_labels {

// How a label's font differs from the one it inherits; what is left unset stays inherited.
struct Font {
    int pixelSize = 0;
    // A factor on the inherited size (see scaleFont); 0 leaves it.
    qreal scale = 0;
    std::optional<QFont::Weight> weight;
};

// The text as typed, on one line.
QLabel* plain(const QString& text, QWidget* parent, const Font& font = {});
// The text as typed, wrapped at the label's width.
QLabel* wrapped(const QString& text, QWidget* parent, const Font& font = {});
// Wrapped and selectable with the mouse, its text format left to the label (these show book
// details as the catalogue holds them).
QLabel* selectable(const QString& text, QWidget* parent, const Font& font = {});
// Wrapped, in `color` over a transparent background, named `objectName` when one is given.
QLabel* tinted(const QString& text, QWidget* parent, const QColor& color, const char* objectName = nullptr);
void setFont(QLabel* label, const Font& font);

// A dialog's heading: 20 px, semi-bold, named "dialogTitle".
QLabel* dialogTitle(const QString& text, QWidget* parent);

// A material icon alone, `size` square.
QLabel* icon(const QString& name, const QColor& color, int size, QWidget* parent);

}  // namespace text_labels
