/*
 * Turns icon names into glyphs of an icon font, or into plain text characters when the font or the
 * glyph is missing. iconFamily finds the font and caches the answer in a shared FontState, while
 * resolveCodePoint maps a name with its variant suffix to a code point. glyph and paint choose
 * between that result and standIn; pixmap draws through paint, and icon collects pixmaps.
 */
#include "widgets/controls/material_icon.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QRectF>

#include "widgets/controls/material_icon_codepoints.h"

namespace material_icon {
namespace {

const QString kFamily = QStringLiteral("Material Icons");
const QString kSystemPath =
    QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");

struct FontState {
    // True once the search has run, even when it found nothing, so a missing font is not searched
    // for at every call.
    bool resolved = false;
    QString family;  // empty: not available
    QString overridePath;
    bool overridden = false;
};

FontState& fontState() {
    static FontState s;
    return s;
}

const QString& iconFamily() {
    FontState& s = fontState();
    if (s.resolved) return s.family;
    s.resolved = true;
    s.family.clear();
    // An override skips the installed fonts; otherwise a path to a missing file would change
    // nothing on a machine that has the font.
    if (!s.overridden && QFontDatabase::hasFamily(kFamily)) {
        s.family = kFamily;
        return s.family;
    }
    const QString path = s.overridden ? s.overridePath : kSystemPath;
    if (!path.isEmpty() && QFile::exists(path)) {
        const int id = QFontDatabase::addApplicationFont(path);
        // A negative id means the file could not be loaded as a font. The family then stays empty,
        // which fontAvailable reports as no font.
        if (id >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) s.family = families.first();
        }
    }
    return s.family;
}

char16_t resolveCodePoint(const QString& name) {
    const QByteArray n = name.toLatin1();
    // The exact name wins, so the suffix fallbacks run only for names the font does not know.
    if (const char16_t cp = material_icons::codePointFor(n.constData())) return cp;
    static const char* const suffixes[] = {"_outlined", "_rounded", "_sharp"};
    for (const char* suffix : suffixes) {
        if (!n.endsWith(suffix)) continue;
        // For home_outlined the base is home, and home_outline, home_none and home are tried in
        // that order; the first known one is taken.
        const QByteArray base = n.left(n.size() - int(qstrlen(suffix)));
        // The regular font names its outlined glyphs "_outline" or "_none".
        for (const QByteArray& candidate : {base + "_outline", base + "_none", base}) {
            if (const char16_t cp = material_icons::codePointFor(candidate.constData())) return cp;
        }
        if (base.endsWith("_none")) {
            if (const char16_t cp = material_icons::codePointFor(base.constData())) return cp;
        }
    }
    return 0;
}

// Plain glyphs for the icons whose meaning a text character carries well enough.
QString standIn(const QString& name) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("menu"), QStringLiteral("\u2630")},       {QStringLiteral("arrow_back"), QStringLiteral("\u2190")},
        {QStringLiteral("add"), QStringLiteral("+")},             {QStringLiteral("close"), QStringLiteral("\u2715")},
        {QStringLiteral("check"), QStringLiteral("\u2713")},      {QStringLiteral("check_circle_outline"), QStringLiteral("\u2713")},
        {QStringLiteral("error_outline"), QStringLiteral("!")},   {QStringLiteral("info_outline"), QStringLiteral("i")},
        {QStringLiteral("settings"), QStringLiteral("\u2699")},   {QStringLiteral("help_outline"), QStringLiteral("?")},
        {QStringLiteral("edit"), QStringLiteral("\u270E")},       {QStringLiteral("favorite"), QStringLiteral("\u2665")},
        {QStringLiteral("keyboard_control"), QStringLiteral("\u2026")}, {QStringLiteral("more_horiz"), QStringLiteral("\u2026")},
        {QStringLiteral("bolt"), QStringLiteral("\u26A1")},       {QStringLiteral("replay"), QStringLiteral("\u21BA")},
        {QStringLiteral("swap_horiz"), QStringLiteral("\u21C4")}, {QStringLiteral("search"), QStringLiteral("\u2315")},
    };
    // The name as given is looked up first, then the name without its suffix: settings_outlined
    // finds the sign of settings, and an unknown name ends as a bullet.
    const QString key = QString(name).remove(QStringLiteral("_outlined")).remove(QStringLiteral("_rounded"));
    return table.value(name, table.value(key, QStringLiteral("\u2022")));
}

}  // namespace

bool fontAvailable() { return !iconFamily().isEmpty(); }

QFont font(int pixelSize) {
    QFont f = fontAvailable() ? QFont(iconFamily()) : QApplication::font();
    // Qt accepts only pixel sizes above zero, so zero or a negative size becomes 1.
    f.setPixelSize(std::max(1, pixelSize));
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

bool hasGlyph(const QString& name) { return resolveCodePoint(name) != 0; }

QString glyph(const QString& name) {
    if (fontAvailable()) {
        if (const char16_t cp = resolveCodePoint(name)) return QString(QChar(cp));
    }
    return standIn(name);
}

void paint(QPainter& painter, const QRectF& box, const QString& name, const QColor& color, int pixelSize) {
    // Font and pen are changed below; save and restore give the caller its painter back as it was.
    painter.save();
    const bool iconFont = fontAvailable() && resolveCodePoint(name) != 0;
    painter.setFont(iconFont ? font(pixelSize) : [&] {
        QFont f = QApplication::font();
        f.setPixelSize(std::max(1, int(pixelSize * 0.8)));
        f.setBold(true);
        return f;
    }());
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, iconFont ? QString(QChar(resolveCodePoint(name))) : standIn(name));
    painter.restore();
}

QPixmap pixmap(const QString& name, const QColor& color, int pixelSize, qreal devicePixelRatio) {
    // The buffer is sized in device pixels, and the ratio set on it lets the drawing use logical
    // ones: size 24 at ratio 2.0 makes 48 by 48 pixels, painted as a 24 by 24 box.
    QPixmap pm(QSize(pixelSize, pixelSize) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, so it is cleared before the glyph is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paint(p, QRectF(0, 0, pixelSize, pixelSize), name, color, pixelSize);
    return pm;
}

QIcon icon(const QString& name, const QColor& color, int pixelSize) {
    QIcon out;
    // One pixmap for ratio 1 and one for ratio 2, so that QIcon has a sharp one for either kind of
    // screen.
    out.addPixmap(pixmap(name, color, pixelSize, 1.0));
    out.addPixmap(pixmap(name, color, pixelSize, 2.0));
    return out;
}

void setFontPathForTesting(const QString& path) {
    FontState& s = fontState();
    s.overridden = !path.isEmpty();
    s.overridePath = path;
    // Drops the cached answer, so the next call searches again under the new setting.
    s.resolved = false;
}

}  // namespace material_icon
