/*
 * Derives a whole theme from a colour scheme and installs it in the application. fromScheme
 * spreads the scheme's colours over the specs of the single components; palette(), baseFont() and
 * styleSheet() then translate those specs into what Qt understands, the sheet being assembled from
 * text helpers such as hex, px, border and buttonRule. The theme in use lives in one shared slot:
 * applyThemeData replaces it and then sets style, palette, font and sheet in that order, while
 * current() reads it and fills it with the default theme if nothing was applied before.
 */
#include "theme/theme_data.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyleFactory>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "themes/default/default_theme.h"

namespace {

// An opaque colour becomes #rrggbb; any other is written with its alpha as a fraction, so black at
// 0.38 gives rgba(0, 0, 0, 0.380).
QString hex(const QColor& c) {
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : QStringLiteral("rgba(%1, %2, %3, %4)")
                                                            .arg(c.red()).arg(c.green()).arg(c.blue())
                                                            .arg(c.alphaF(), 0, 'f', 3);
}

// Whole numbers lose their decimals and others keep one: 24 gives 24px, 1.5 gives 1.5px.
QString px(qreal value) { return QString::number(value, 'f', value == int(value) ? 0 : 1) + QStringLiteral("px"); }

// A border without width or with a fully transparent colour is written as none, so that it takes
// up no room.
QString border(qreal width, const QColor& color) {
    if (width <= 0 || color.alpha() == 0) return QStringLiteral("none");
    return QStringLiteral("%1 solid %2").arg(px(width), hex(color));
}

// The primary colour as text on the page and on input fields: a pale primary is a fill, not an ink.
QColor primaryInk(const ThemeData& t) {
    namespace ac = accessible_colors;
    const QColor page = t.scaffoldBackground;
    const QColor onPage = ac::readableOn(page, t.colors.primary);
    // Starts from the ink already fitted to the page, so a colour that reads on the field as well
    // is kept. The fill is blended over the page first because it may be translucent, and a
    // contrast ratio needs opaque colours.
    return ac::readableOn(ac::composite(t.input.fill, page), onPage);
}

// A style sheet takes the mark of a ticked box only as an image file: one per colour, drawn once
// (large, the indicator scales it down) and replaced whole, so that another process reading it
// never sees half a file. Empty when it cannot be written: the box is then only filled.
QString checkMarkFile(const QColor& color) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/theme");
    // The name holds nothing but the colour, its leading # cut off: white gives
    // check-ffffffff.png. After a change to the drawing below, files already in the cache would
    // still be used unless the name changes too.
    const QString path = dir + QStringLiteral("/check-%1.png").arg(color.name(QColor::HexArgb).mid(1));
    if (QFileInfo::exists(path)) return path;
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF{QPointF(10, 25), QPointF(20, 35), QPointF(38, 14)});
    // The painter has to let go of the image before it is saved.
    painter.end();
    QSaveFile file(path);
    // The order matters: QSaveFile writes a temporary file beside the target, so the directory
    // must exist before open(), and only commit() puts the finished file under its real name. A
    // failure at any step stops the chain and leaves no partial file at `path`.
    if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) return {};
    return path;
}

// Writes four rules for one kind of button: its normal look, then hover, disabled and focus. The
// state rules repeat only what changes, and the rest comes from the first rule. `selector` must be
// a single selector, because the states are appended to its end.
QString buttonRule(const QString& selector, const ButtonSpec& b, const QColor& ring) {
    QString out = selector + QStringLiteral(" { background: %1; color: %2; border: %3; border-radius: %4; "
                                            "padding: %5 %6; %7")
                                 .arg(hex(b.background), hex(b.foreground), border(b.borderWidth, b.borderColor),
                                      px(b.radius), px(b.paddingV), px(b.paddingH), b.text.css());
    // In a Qt style sheet min-height measures the content without its padding, so both paddings
    // come off: a minHeight of 40 with a paddingV of 10 is written as 20px.
    if (b.minHeight > 0) out += QStringLiteral(" min-height: %1;").arg(px(b.minHeight - 2 * b.paddingV));
    out += QStringLiteral(" }\n");
    // Lightening a fully transparent background would leave it invisible, so such a button gets a
    // faint veil of its label colour instead.
    const QColor hover = b.background.alpha() == 0 ? withAlpha(b.foreground, 0.08) : b.background.lighter(108);
    out += selector + QStringLiteral(":hover { background: %1; }\n").arg(hex(hover));
    out += selector + QStringLiteral(":disabled { color: %1; }\n").arg(hex(withAlpha(b.foreground, 0.38)));
    // The keyboard's place: a 2-pixel ring, the padding giving up what the border takes so that
    // the button keeps its size.
    const qreal shrink = std::max<qreal>(0, 2 - b.borderWidth);
    out += selector + QStringLiteral(":focus { border: %1; padding: %2 %3; }\n")
                          .arg(border(2, ring), px(std::max<qreal>(0, b.paddingV - shrink)),
                               px(std::max<qreal>(0, b.paddingH - shrink)));
    return out;
}

}  // namespace

QFont TextStyleSpec::font(const QString& family) const {
    // An empty family means the application's current font.
    QFont f(family.isEmpty() ? QApplication::font().family() : family);
    f.setPixelSize(qRound(size));
    // The number is cast as it stands, so it must be on QFont's own scale, where 400 is normal and
    // 700 bold.
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

// Carries size and weight only; buttonRule takes the label colour from the button's foreground,
// not from its text style.
QString TextStyleSpec::css() const {
    return QStringLiteral("font-size: %1; font-weight: %2;").arg(px(size)).arg(weight);
}

// Fills every component from the scheme, so a theme can take the result and change only what
// differs. The specs are filled by position: adding or moving a field in one of those structs
// means going through the matching line here, since neighbouring numbers or colours would swap
// without a compile error.
ThemeData ThemeData::fromScheme(const QString& id, const ColorSchemeSpec& s) {
    ThemeData t;
    t.themeId = id;
    t.colors = s;
    t.scaffoldBackground = s.background;
    t.primaryColor = s.primary;
    const QColor onSurfaceMuted = s.onSurfaceVariant;
    // An invalid colour, the default, stands for the scheme's onSurface.
    auto style = [&](qreal size, int weight, qreal ls = 0, qreal h = 0, QColor color = QColor()) {
        return TextStyleSpec{size, weight, ls, h, color.isValid() ? color : s.onSurface};
    };
    t.text = {style(57, 400), style(45, 400), style(36, 400), style(32, 400), style(28, 400), style(24, 400),
              style(22, 400), style(16, 500), style(14, 500), style(16, 400), style(14, 400),
              style(12, 400, 0, 0, onSurfaceMuted), style(14, 500), style(12, 500), style(11, 500)};
    t.appBar = {s.surface, s.onSurface, 0, 24, s.onSurface, false, style(22, 400)};
    t.navigationRail = {onSurfaceMuted, 12, 500, s.onSurface, 12, 600, 24, onSurfaceMuted, s.onSurface,
                        withAlpha(s.primary, 0.12)};
    t.bottomNav = {s.surface, s.primary, onSurfaceMuted, 8, 11, 500};
    // Each of the two falls back on its own, so a scheme should set both container colours or
    // neither; otherwise the icon colour may not belong to the fill beneath it.
    t.fab = {s.primaryContainer.value_or(s.primary), s.onPrimaryContainer.value_or(s.onPrimary), 6, 16};
    t.card = {s.surface, 1, 4, 12, Qt::transparent};
    t.elevatedButton = {s.primary, s.onPrimary, Qt::transparent, 0, 1, 24, 10, 40, 20, style(14, 500)};
    // This transparent background, like the text button's below, is what makes buttonRule choose
    // the veil for hover.
    t.outlinedButton = {Qt::transparent, s.primary, s.outline, 1, 0, 24, 10, 40, 20, style(14, 500)};
    t.textButton = {Qt::transparent, s.primary, Qt::transparent, 0, 0, 12, 8, 40, 20, style(14, 500)};
    t.input = {s.surface, 16, 12, 4, s.outline, 1, s.primary, 2, s.error, onSurfaceMuted, 14, 400, s.primary, 16,
               onSurfaceMuted};
    t.switches = {s.onPrimary, s.outline, s.primary, s.surface, Qt::transparent, s.outline};
    t.checkbox = {s.primary, Qt::transparent, s.onPrimary, 2, 2, onSurfaceMuted};
    t.chip = {s.surface, s.secondaryContainer.value_or(s.secondary), 8, 4, s.outline, 8, style(14, 500)};
    t.dialog = {s.surface, 6, 28, Qt::transparent, style(24, 400), style(14, 400, 0, 0, onSurfaceMuted)};
    t.bottomSheet = {s.surface, 1, 28, Qt::transparent};
    t.iconSize = 24;
    t.iconColor = s.onSurface;
    t.listTile = {false, onSurfaceMuted, s.onSurface, 16, 4, 40};
    t.dividerColor = s.outlineVariant;
    t.dividerThickness = 1;
    return t;
}

QPalette ThemeData::palette() const {
    const ColorSchemeSpec& s = colors;
    QPalette p;
    p.setColor(QPalette::Window, scaffoldBackground);
    p.setColor(QPalette::WindowText, s.onSurface);
    // Base is the ground of entry fields and lists, so it follows the input fill and not the
    // surface.
    p.setColor(QPalette::Base, input.fill);
    p.setColor(QPalette::AlternateBase, s.surface);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::Button, s.surface);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.error);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    // The plain primary may be too pale for text, so links use the ink that reads on both page and
    // fields.
    p.setColor(QPalette::Link, primaryInk(*this));
    p.setColor(QPalette::LinkVisited, primaryInk(*this).darker(120));
    p.setColor(QPalette::PlaceholderText, input.hint);
    // Tooltips stand apart from the page in both modes: a lightened surface in a dark theme, a
    // fixed dark grey with white text in a light one.
    p.setColor(QPalette::ToolTipBase, s.dark ? s.surface.lighter(130) : QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::ToolTipText, s.dark ? s.onSurface : QColor(Qt::white));
    p.setColor(QPalette::Light, s.surface.lighter(120));
    p.setColor(QPalette::Midlight, s.outlineVariant);
    p.setColor(QPalette::Mid, s.outline);
    p.setColor(QPalette::Dark, s.outline.darker(130));
    p.setColor(QPalette::Shadow, Qt::black);
    // The calls above set a role for all colour groups at once, so the disabled shades must come
    // after them or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, withAlpha(s.onSurface, 0.38));
    }
    return p;
}

QFont ThemeData::baseFont() const {
    QFont f(resolvedFontFamily(fontFamily));
    f.setPixelSize(qRound(text.bodyMedium.size));
    return f;
}

// Writes the sheet for the whole application. Where two rules are equally specific the later one
// wins, so the order of the blocks is part of the result. Property selectors such as
// [variant="text"] or [card="true"] match dynamic properties set on the widgets; Qt does not look
// at them again by itself, so a widget whose property changes after it was styled must be polished
// anew.
QString ThemeData::styleSheet() const {
    const ColorSchemeSpec& s = colors;
    QString q;
    q += QStringLiteral("QMainWindow, QDialog { background: %1; }\n").arg(hex(scaffoldBackground));
    // As specific as the rule above and later, so dialogs take the dialog colour and main windows
    // keep the page colour.
    q += QStringLiteral("QDialog { background: %1; border-radius: %2; }\n").arg(hex(dialog.background), px(dialog.radius));
    q += QStringLiteral("QLabel { color: %1; background: transparent; }\n").arg(hex(s.onSurface));
    // The ring of a filled button must stand out from the page around it (3:1) and, as far as
    // one can, from the fill it replaces at the edge: of a few candidates readable on the page,
    // the one farthest from the fill.
    const QColor page = scaffoldBackground;
    const QColor fill = accessible_colors::composite(elevatedButton.background, page);
    QColor filledRing = accessible_colors::readableOn(page, s.onSurface, 3.0);
    // A contrast ratio is at least 1, so the first candidate that passes the page test always
    // replaces the starting value; on a tie the earlier one stays. On a white page with a #2196F3
    // fill, white fails that test, and black, about 6.7:1 from the fill, beats #595959 at about
    // 2.2:1.
    double best = 0;
    for (const QColor& c : {s.onSurface, s.primary, s.onPrimary, QColor(Qt::black), QColor(Qt::white),
                            QColor(0x76, 0x76, 0x76), QColor(0x59, 0x59, 0x59)}) {
        if (accessible_colors::contrastRatio(c, page) < 3.0) continue;
        const double apart = accessible_colors::contrastRatio(c, fill);
        if (apart > best) {
            best = apart;
            filledRing = c;
        }
    }
    // Outlined and text buttons show the page through, so their ring has to stand out from the
    // page alone.
    const QColor lineRing = accessible_colors::readableOn(page, s.primary, 3.0);
    // The general rule must come first. Its :hover and :focus parts are exactly as specific as a
    // plain [variant] selector, so placed later they would override the variants' own look.
    q += buttonRule(QStringLiteral("QPushButton"), elevatedButton, filledRing);
    q += buttonRule(QStringLiteral("QPushButton[variant=\"outlined\"]"), outlinedButton, lineRing);
    q += buttonRule(QStringLiteral("QPushButton[variant=\"text\"]"), textButton, lineRing);
    // The button that deletes or discards: filled with the error colour, its label readable on it.
    ButtonSpec destructive = elevatedButton;
    destructive.background = s.error;
    destructive.foreground = accessible_colors::readableOn(s.error, s.onError, 4.5);
    destructive.borderColor = Qt::transparent;
    // With the width at 0 buttonRule takes the ring's full 2 pixels out of the padding.
    destructive.borderWidth = 0;
    q += buttonRule(QStringLiteral("QPushButton[variant=\"destructive\"]"), destructive,
                    accessible_colors::readableOn(page, s.error, 3.0));
    q += QStringLiteral("QToolButton:focus { background: %1; border-radius: 8px; }\n").arg(hex(withAlpha(s.primary, 0.18)));
    q += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QComboBox, QDateEdit "
                        "{ background: %1; color: %2; border: %3; border-radius: %4; padding: %5 %6; "
                        "selection-background-color: %7; selection-color: %8; }\n")
             .arg(hex(input.fill), hex(s.onSurface), border(input.borderWidth, input.border), px(input.radius),
                  px(input.paddingV), px(input.paddingH), hex(s.primary), hex(s.onPrimary));
    q += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QComboBox:focus "
                        "{ border: %1; }\n")
             .arg(border(input.focusedBorderWidth, input.focusedBorder));
    // Equal in weight to QLineEdit:focus above, so coming later keeps the error border visible
    // while the field has the keyboard.
    q += QStringLiteral("QLineEdit[error=\"true\"] { border: %1; }\n").arg(border(1, input.errorBorder));
    q += QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %3; }\n")
             .arg(hex(s.surface), hex(s.onSurface), hex(withAlpha(s.primary, 0.15)));
    q += QStringLiteral("QCheckBox, QRadioButton { color: %1; spacing: 8px; }\n").arg(hex(s.onSurface));
    q += QStringLiteral("QCheckBox::indicator { width: 16px; height: 16px; border: %1; border-radius: %2; background: %3; }\n")
             .arg(border(checkbox.borderWidth, checkbox.border), px(checkbox.radius), hex(checkbox.fillUnchecked));
    // One arg() call fills both places marked %1, so fill and border share the colour.
    q += QStringLiteral("QCheckBox::indicator:checked { background: %1; border-color: %1; }\n").arg(hex(checkbox.fillChecked));
    // Without a file the rule is left out, and the box shows its ticked state by the fill alone.
    if (const QString mark = checkMarkFile(checkbox.checkColor); !mark.isEmpty()) {
        q += QStringLiteral("QCheckBox::indicator:checked { image: url(\"%1\"); }\n").arg(mark);
    }
    q += QStringLiteral("QFrame[card=\"true\"] { background: %1; border: %2; border-radius: %3; }\n")
             .arg(hex(card.color), border(card.border.alpha() ? 1 : 0, card.border), px(card.radius));
    q += QStringLiteral("QFrame[chip=\"true\"] { background: %1; border: %2; border-radius: %3; padding: %4 %5; }\n")
             .arg(hex(chip.background), border(1, chip.border), px(chip.radius), px(chip.paddingV), px(chip.paddingH));
    q += QStringLiteral("QFrame[divider=\"true\"] { background: %1; border: none; }\n").arg(hex(dividerColor));
    q += QStringLiteral("QMenu { background: %1; color: %2; border: %3; border-radius: 8px; padding: 4px; }\n"
                        "QMenu::item { padding: 6px 16px; border-radius: 4px; }\n"
                        "QMenu::item:selected { background: %4; }\n")
             .arg(hex(s.surface), hex(s.onSurface), border(1, s.outlineVariant), hex(withAlpha(s.primary, 0.12)));
    // Read back from palette() so that the sheet and the palette cannot disagree on tooltips.
    q += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; border-radius: 4px; }\n")
             .arg(hex(palette().color(QPalette::ToolTipBase)), hex(palette().color(QPalette::ToolTipText)));
    // The zero-sized add-line and sub-line remove the arrow buttons, leaving a bare handle on a
    // clear track.
    q += QStringLiteral("QScrollArea { background: transparent; border: none; }\n"
                        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }\n"
                        "QScrollBar::handle:vertical { background: %1; border-radius: 4px; min-height: 24px; }\n"
                        "QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }\n"
                        "QScrollBar::handle:horizontal { background: %1; border-radius: 4px; min-width: 24px; }\n"
                        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
                        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(hex(withAlpha(s.onSurface, 0.25)));
    // The unselected tab has a transparent line as thick as the selected one's, so the label does
    // not move up or down when the tab is chosen.
    q += QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 10px 16px; border: none; "
                        "border-bottom: 2px solid transparent; }\n"
                        "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; font-weight: 600; }\n")
             .arg(hex(s.onSurfaceVariant), hex(primaryInk(*this)));
    q += QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 2px; height: 4px; }\n"
                        "QProgressBar::chunk { background: %2; border-radius: 2px; }\n")
             .arg(hex(withAlpha(s.primary, 0.2)), hex(s.primary));
    return q;
}

namespace {

// A static inside a function is created on first use, so the slot is ready even if it is asked for
// while other statics are still being built.
std::unique_ptr<ThemeData>& currentSlot() {
    static std::unique_ptr<ThemeData> slot;
    return slot;
}

}  // namespace

// The reference points into the slot and dies with the next applyThemeData, so read what is needed
// and do not store it. Nothing guards the slot with a lock; use it from the GUI thread.
const ThemeData& ThemeData::current() {
    std::unique_ptr<ThemeData>& slot = currentSlot();
    if (!slot) slot = std::make_unique<ThemeData>(DefaultTheme().buildTheme(QColor::fromRgba(0xFF2196F3)));
    return *slot;
}

// A family that is not installed gives way to the system's general font, so Qt does not pick a
// substitute by its own matching.
QString resolvedFontFamily(const QString& wanted) {
    if (!wanted.isEmpty() && QFontDatabase::hasFamily(wanted)) return wanted;
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

void applyThemeData(QApplication& app, const ThemeData& theme) {
    // The slot is filled first, so a widget that reacts to the changes below by calling current()
    // already gets the new theme. The assignment deletes the previous object, so `theme` must not
    // be the reference current() returned.
    currentSlot() = std::make_unique<ThemeData>(theme);
    // QApplication takes ownership of the style. It has to be set before the palette, because
    // changing the style can reset the palette. If Fusion is not available the present style
    // stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(theme.palette());
    QApplication::setFont(theme.baseFont());
    app.setStyleSheet(theme.styleSheet());
}
