/*
 * Builds small pieces of Qt style sheet text around colours that Color has already turned into
 * strings. Some functions return bare declarations, which act on the widget they are set on and on
 * its children; others return whole rules with a selector. Qt cannot parse a sheet that mixes the
 * two forms, so join rules only to rules and declarations only to declarations.
 */
#include "theme/style_sheets.h"

#include "theme/app_design.h"

namespace style_sheets {

Color::Color(const QColor& color) : _text(cssColor(color)) {}
// Goes through QColor so that Qt::white is written as #ffffffff, the notation a QColor gets.
Color::Color(Qt::GlobalColor color) : _text(cssColor(QColor(color))) {}
Color::Color(const QString& text) : _text(text) {}

QString ink(const Color& color) { return QStringLiteral("color: %1;").arg(color.text()); }

QString inkOnClear(const Color& color) {
    return QStringLiteral("color: %1; background: transparent;").arg(color.text());
}

QString inkOnClearBorderless(const Color& color) {
    return QStringLiteral("color: %1; background: transparent; border: none;").arg(color.text());
}

QString inkBorderless(const Color& color) { return QStringLiteral("color: %1; border: none;").arg(color.text()); }

QString smallInk(const Color& color) { return sizedInk(color, 12); }

QString sizedInk(const Color& color, int pixels) {
    return QStringLiteral("color: %1; font-size: %2px;").arg(color.text()).arg(pixels);
}

QString semiboldInk(const Color& color) { return QStringLiteral("color: %1; font-weight: 600;").arg(color.text()); }

QString boldInk(const Color& color) { return QStringLiteral("color: %1; font-weight: bold;").arg(color.text()); }

// The selector keeps the colour on labels; a bare declaration would reach child widgets of other
// types too.
QString labelInk(const Color& color) { return QStringLiteral("QLabel { color: %1; }").arg(color.text()); }

QString labelSmallInk(const Color& color) {
    return QStringLiteral("QLabel { color: %1; font-size: 12px; }").arg(color.text());
}

QString fill(const Color& color) { return QStringLiteral("background: %1;").arg(color.text()); }

QString flatFill(const Color& color) { return QStringLiteral("background: %1; border: none;").arg(color.text()); }

QString roundedFill(const Color& color, int radius) {
    return QStringLiteral("background: %1; border-radius: %2px;").arg(color.text()).arg(radius);
}

QString filledButton(const Color& fill, const Color& ink, const ButtonShape& shape) {
    // This form of arg() fills its markers in one pass and takes strings only, hence
    // QString::number for the radius.
    QString rule = QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: %3px;")
                       .arg(fill.text(), ink.text(), QString::number(shape.radius));
    if (shape.paddingV >= 0) {
        // With radius 8, paddingV 0, paddingH 12 and weight 600 the rule ends in border-radius:
        // 8px; padding: 0 12px; font-weight: 600;
        const QString vertical = shape.paddingV == 0 ? QStringLiteral("0") : QStringLiteral("%1px").arg(shape.paddingV);
        rule += QStringLiteral(" padding: %1 %2px;").arg(vertical).arg(shape.paddingH);
    }
    if (shape.weight > 0) rule += QStringLiteral(" font-weight: %1;").arg(shape.weight);
    return rule + QStringLiteral(" }");
}

// The leading space lets this be appended to filledButton's text, and :disabled makes it more
// specific than the plain rule.
QString disabledFill(const Color& fill) {
    return QStringLiteral(" QPushButton:disabled { background: %1; }").arg(fill.text());
}

QString disabledFill(const Color& fill, const Color& ink) {
    return QStringLiteral(" QPushButton:disabled { background: %1; color: %2; }").arg(fill.text(), ink.text());
}

QString focusRing(const Color& color) {
    return QStringLiteral(" QPushButton:focus { border: 2px solid %1; }").arg(color.text());
}

QString clearBorderless() { return QStringLiteral("background: transparent; border: none;"); }

QString clearScrollArea() {
    // The viewport is the area's child and the content widget its grandchild; widgets deeper
    // inside are not matched.
    return QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
}

QString clearScrollAreaFrame() { return QStringLiteral("QScrollArea { background: transparent; }"); }

QString clearListView() { return QStringLiteral("QListView { background: transparent; }"); }

QString noMenuIndicator() { return QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"); }

}  // namespace style_sheets
