/*
 * Helpers that turn book data into what painters need: a model index into its book, a status value
 * into label, icon and colour, a text into measured lines. Text goes through layoutLines for
 * measuring and drawLines for painting, and paintLines joins the two, so measured and painted
 * heights agree. fontOf keeps a bounded list of fonts between calls. Services come in through
 * BookViewDeps, and a missing theme or translator has a fallback.
 */
#include "widgets/book_views/book_view_support.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QAbstractProxyModel>

#include "models/book.h"
#include "state/theme_provider.h"
#include "widgets/book_views/book_list_model.h"
#include "widgets/book_views/book_status.h"
#include "theme/theme_data.h"

namespace book_view {

const Book* bookOf(const QModelIndex& index) {
    QModelIndex at = index;
    // Each pass peels off one proxy, so stacked proxy models work to any depth; the row means
    // something to bookAt only once the index belongs to the BookListModel itself. A proxy that
    // maps to nothing gives an invalid index, which ends the loop with null.
    while (at.isValid()) {
        if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(at.model())) {
            at = proxy->mapToSource(at);
            continue;
        }
        if (const auto* model = qobject_cast<const BookListModel*>(at.model())) return model->bookAt(at.row());
        return nullptr;
    }
    return nullptr;
}

QColor treated(const QColor& color, OwnershipMark mark) {
    if (mark == OwnershipMark::none || !color.isValid()) return color;
    static const std::array<double, 20> m = saturationMatrix();
    const double r = color.redF(), g = color.greenF(), b = color.blueF();
    // Each matrix row has five entries: factors for red, green, blue and alpha, then an offset.
    // Green, with i = 1, reads m[5], m[6], m[7] and m[9]. The alpha factor is left out, and the
    // clamp keeps sums within the 0 to 1 that fromRgbF is given.
    auto row = [&](int i) { return std::clamp(m[i * 5] * r + m[i * 5 + 1] * g + m[i * 5 + 2] * b + m[i * 5 + 4], 0.0, 1.0); };
    return QColor::fromRgbF(float(row(0)), float(row(1)), float(row(2)), color.alphaF());
}

bool inventoryStatuses(const BookViewDeps& deps) { return deps.theme && deps.theme->inventoryStatusesEnabled(); }

bool darkStyle(const BookViewDeps& deps) {
    if (deps.theme) return deps.theme->themeStyle() == QLatin1String("dark");
    return ThemeData::current().colors.dark;
}

StatusLook statusLook(const BookViewDeps& deps, const QString& status, const QColor& fallback) {
    const TranslateFn translate = deps.translate ? deps.translate : TranslateFn([](const QString& k) { return k; });
    StatusLook look;
    // The label and the table entry come from separate lookups: "lent" gets its translated label
    // but no entry, so it takes the fallback colour and the menu_book icon, with known left false.
    look.label = book_status::readingStatusLabel(translate, status);
    // A book's reading status is read from the reading statuses in every setup.
    if (const auto entry = book_status::findStatus(translate, status)) {
        look.color = entry->color();
        look.icon = entry->icon();
        look.known = true;
    } else {
        look.color = fallback;
        look.icon = QStringLiteral("menu_book");
    }
    return look;
}

QString readingStatusOf(const Book& book) { return book.readingStatus().value_or(QString()); }

}  // namespace book_view

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include "theme/theme_data.h"

namespace book_view {

TextLines layoutLines(qreal width, const QString& text, const QFont& font, int maxLines) {
    TextLines out;
    if (text.isEmpty() || maxLines <= 0 || width <= 0) return out;
    const QFontMetricsF metrics(font);
    out.lineHeight = metrics.height();
    out.ascent = metrics.ascent();
    QTextLayout layout(text, font);
    QTextOption option;
    // Words stay whole: a word wider than the line is elided rather than split ("Dispos/sessed").
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    while (out.lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const bool last = out.lines.size() == maxLines - 1;
        // The last allowed line takes all the remaining text, not just what fits, so that the
        // elision mark shows that something was cut. simplified() also turns line breaks in that
        // rest into spaces.
        QString part = text.mid(line.textStart(), last ? -1 : line.textLength());
        part = last ? part.simplified() : part.trimmed();
        if (last || metrics.horizontalAdvance(part) > width) part = metrics.elidedText(part, Qt::ElideRight, width);
        out.lines.append({part, metrics.horizontalAdvance(part)});
    }
    layout.endLayout();
    return out;
}

void drawLines(QPainter& painter, const QPointF& topLeft, qreal width, const TextLines& lines, const QFont& font,
               Qt::Alignment align) {
    painter.setFont(font);
    qreal y = topLeft.y();
    for (const TextLines::Line& line : lines.lines) {
        qreal x = topLeft.x();
        if (align & Qt::AlignHCenter) x += (width - line.width) / 2;
        else if (align & Qt::AlignRight) x += width - line.width;
        // drawText with a point places the baseline there, hence the ascent added to the line's
        // top.
        painter.drawText(QPointF(x, y + lines.ascent), line.text);
        y += lines.lineHeight;
    }
}

qreal paintLines(QPainter* painter, const QPointF& topLeft, qreal width, const QString& text, const QFont& font,
                 int maxLines, Qt::Alignment align) {
    const TextLines lines = layoutLines(width, text, font, maxLines);
    if (painter && !lines.lines.isEmpty()) drawLines(*painter, topLeft, width, lines, font, align);
    return lines.height();
}

// True for 1 and 2, false for 1.25 and for 0.5.
bool wholePixelRatio(qreal devicePixelRatio) { return devicePixelRatio >= 1 && devicePixelRatio == std::floor(devicePixelRatio); }

void paintInRowBands(QPainter& painter, const QRectF& bounds, int rows, const std::function<void()>& paint) {
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (rows <= 0 || !wholePixelRatio(dpr) || !painter.deviceTransform().isAffine()) {
        paint();
        return;
    }
    // A pixel around for antialiasing.
    const QRect device = painter.deviceTransform().mapRect(bounds).toAlignedRect().adjusted(-1, -1, 1, 1);
    const QTransform world = painter.worldTransform();
    // QRect::bottom() is the last row itself, hence <=. With 130 device rows and rows = 64, paint
    // runs three times, so it must draw the same thing on every call.
    for (int top = device.top(); top <= device.bottom(); top += rows) {
        painter.save();
        // The clip is given in device pixels: with no world transform a logical unit is dpr pixels.
        painter.setWorldTransform(QTransform());
        painter.setClipRect(QRectF(device.left() / dpr, top / dpr, device.width() / dpr, rows / dpr), Qt::IntersectClip);
        painter.setWorldTransform(world);
        paint();
        painter.restore();
    }
}

QFont fontOf(qreal pixelSize, int weight, bool italic) {
    const QString& themed = ThemeData::current().fontFamily;
    const QString family = themed.isEmpty() ? QApplication::font().family() : themed;
    // lround gives 11 for 10.5; the floor of 1 is there because Qt rejects pixel sizes of zero or
    // less.
    const int pixels = std::max(1, int(std::lround(pixelSize)));
    // Kept: a font made afresh looks its engine up again on first use, which costs more than
    // laying out a title. Copies share the engine.
    struct Kept {
        QString family;
        int pixels;
        int weight;
        bool italic;
        QFont font;
    };
    // Never destroyed: fonts must not outlive the application object at exit.
    static auto* kept = new QList<Kept>;
    for (const Kept& k : *kept) {
        if (k.pixels == pixels && k.weight == weight && k.italic == italic && k.family == family) return k.font;
    }
    QFont font(family);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    constexpr qsizetype kMaxKept = 32;  // families come and go with themes
    // Fonts handed out earlier stay valid when the list is emptied, since QFont copies share their
    // data by reference count.
    if (kept->size() >= kMaxKept) kept->clear();
    kept->append({family, pixels, weight, italic, font});
    return font;
}

QFont pillFont() { return fontOf(10, 700); }

}  // namespace book_view
