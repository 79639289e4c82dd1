#pragma once

// The few design tokens that screens use directly: page and header gradients, shadows, the
// translucent "glass" decoration and the style of icon buttons on coloured headers. Every call
// builds new values.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

class QLinearGradient;
class QPainter;
class QRectF;

// A linear gradient in unit coordinates of the box it fills ((0,0) top left, (1,1) bottom right).
struct GradientSpec {
    QPointF begin;
    QPointF end;
    QList<QColor> colors;
    QList<qreal> stops;  // empty: evenly spread

    QLinearGradient toGradient(const QRectF& box) const;
    // A qlineargradient(...) value for a style sheet.
    QString toStyleSheet() const;
    bool operator==(const GradientSpec&) const = default;
};

struct ShadowSpec {
    QColor color;
    QPointF offset;
    qreal blurRadius = 0;
    qreal spreadRadius = 0;
    bool operator==(const ShadowSpec&) const = default;
};

struct GlassDecoration {
    QColor fill;
    qreal radius = 0;
    QColor borderColor;
    qreal borderWidth = 0;
};

// What is drawn on the header gradient: white text, a dimmer white for what is not chosen (the
// tabs not shown, a field's hint), and the translucent whites laid under text where the pointer
// rests, in a field, and under the control that has the keyboard. Every header gradient is deep
// enough for both inks on each of them.
struct HeaderInk {
    QColor text;
    QColor muted;
    QColor hoverFill;
    QColor fieldFill;
    QColor focusFill;
};

struct HeaderIconButtonStyle {
    QColor background;
    qreal radius = 0;
    bool standardDensity = true;
    bool paddedTapTarget = true;
};

class AppDesign final {
public:
    AppDesign() = delete;

    static GradientSpec pageGradientForTheme(const QString& themeId);
    static GradientSpec appBarGradientForTheme(const QString& themeStyle);
    static QList<ShadowSpec> subtleShadow();
    static QList<ShadowSpec> cardShadow();
    static QList<ShadowSpec> elevatedShadow();
    static QList<ShadowSpec> glowShadow(const QColor& color);
    static GlassDecoration glassDecoration();
    // The gradient with each stop darkened (in its hue) just enough for `ink` to reach `minimum`
    // on it, also where `overlay` (a translucent chip or highlight) lies over it.
    static GradientSpec deepenedFor(const GradientSpec& gradient, const QColor& ink, double minimum,
                                    const QColor& overlay = Qt::transparent);
    static HeaderIconButtonStyle headerIconButtonStyle();
    static HeaderInk headerInk();

    // Paints soft shadows around a rounded box (before the box itself is painted).
    static void paintShadows(QPainter& painter, const QRectF& box, qreal radius,
                             const QList<ShadowSpec>& shadows);
};

// A colour at an opacity between 0 and 1.
QColor withAlpha(const QColor& color, qreal opacity);

// A colour as a style sheet value: "#AARRGGBB", or "#RRGGBB" with its alpha dropped.
QString cssColor(const QColor& color);
QString cssRgbColor(const QColor& color);
