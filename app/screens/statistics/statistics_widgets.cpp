/*
 * Builds the tiles, cards and row list of the statistics views and paints their charts by hand.
 * The tiles are made of child labels from the two label helpers, while frames, rows and charts are
 * drawn in paint events. The bar chart and the timeline take their data once, at construction, and
 * share one hover path: a mouse move maps the x position to an index, a changed index asks for a
 * repaint, and the paint event draws the tooltip last, over the rest. Drawing and hit-testing
 * start from the same plot area, so a change of margins there moves both. Painted parts read theme
 * colours at each paint, labels only when they are built.
 */
#include "screens/statistics/statistics_widgets.h"

#include <algorithm>
#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace statistics_widgets {

QColor muted() { return ThemeData::current().colors.onSurfaceVariant; }

// Works on a copy, so a theme colour passed in stays as it is. The alpha runs from 0 to 255: 77 is
// about 30 percent.
QColor withAlpha(QColor c, int alpha) {
    c.setAlpha(alpha);
    return c;
}

QLabel* textLabel(const QString& text, QWidget* parent, int pixelSize, int weight, const QColor& colour) {
    auto* label = new QLabel(text, parent);
    // Without this Qt guesses the format, and a text that looks like HTML would be rendered as
    // markup.
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    f.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(f);
    // An invalid colour, which is the default argument, leaves the label with the palette it
    // inherits.
    if (colour.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    }
    return label;
}

QLabel* iconLabel(const QString& icon, const QColor& colour, int pixelSize, QWidget* parent, bool tintedBox) {
    auto* label = new QLabel(parent);
    // Rendered once, at the pixel ratio the label has now, so that the icon is sharp on a
    // high-density screen.
    label->setPixmap(material_icon::pixmap(icon, colour, pixelSize, label->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    if (tintedBox) {
        // Leaves 8 px around the icon on each side: a 22 px icon sits in a 38 px box.
        const int box = pixelSize + 16;
        label->setFixedSize(box, box);
        // Only red, green and blue are taken from the colour; the fill has its own fixed alpha,
        // whatever alpha the colour carries.
        label->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,40); border-radius: 10px;")
                                 .arg(colour.red())
                                 .arg(colour.green())
                                 .arg(colour.blue()));
    }
    return label;
}

// Draws a bubble of one or two lines centred above the anchor, then shifts it to stay inside the
// bounds. It leaves its own pen and font on the painter, so the charts call it as their last step.
void paintTooltip(QPainter& p, const QRectF& bounds, QPointF anchor, const QString& first, const QString& second,
                  const QFont& base) {
    QFont bold = base;
    bold.setBold(true);
    bold.setPixelSize(12);
    QFont small = base;
    small.setPixelSize(11);
    const QFontMetrics fb(bold), fs(small);
    // The 16 px are the padding of 8 on both sides: text cut at 104 px always fits the 120 px
    // limit of the box.
    const QString line1 = fb.elidedText(first, Qt::ElideRight, 120 - 16);
    const QString line2 = second.isEmpty() ? QString() : fs.elidedText(second, Qt::ElideRight, 120 - 16);
    const qreal w = std::min<qreal>(120, std::max(fb.horizontalAdvance(line1), line2.isEmpty() ? 0 : fs.horizontalAdvance(line2)) + 16);
    const qreal h = 8 + fb.height() + (line2.isEmpty() ? 0 : fs.height()) + 8;
    // The lower edge ends 6 px above the anchor, before the shifts below.
    QRectF box(anchor.x() - w / 2, anchor.y() - h - 6, w, h);
    // The right edge is checked after the left one and wins if the bounds are narrower than the
    // box. Near the top the box moves down and may cover the anchor: with a height of 40 and an
    // anchor at y 10 it would start at -36 and is moved to 0.
    if (box.left() < bounds.left()) box.moveLeft(bounds.left());
    if (box.right() > bounds.right()) box.moveRight(bounds.right());
    if (box.top() < bounds.top()) box.moveTop(bounds.top());
    QPainterPath path;
    path.addRoundedRect(box, 8, 8);
    p.fillPath(path, QColor::fromRgba(0xFF1E293B));
    p.setPen(Qt::white);
    p.setFont(bold);
    p.drawText(QRectF(box.left() + 8, box.top() + 8, w - 16, fb.height()), Qt::AlignCenter, line1);
    if (!line2.isEmpty()) {
        p.setFont(small);
        p.setPen(QColor(255, 255, 255, 200));
        p.drawText(QRectF(box.left() + 8, box.top() + 8 + fb.height(), w - 16, fs.height()), Qt::AlignCenter, line2);
    }
}

}  // namespace statistics_widgets

using namespace statistics_widgets;

StatsCard::StatsCard(QWidget* parent) : QWidget(parent), _content(new QVBoxLayout(this)) {
    // The outer 8 px are the ring the shadow is painted in, the inner 16 px the padding of the
    // card. The first number has to match the inset in paintEvent.
    _content->setContentsMargins(8 + 16, 8 + 16, 8 + 16, 8 + 16);
    _content->setSpacing(8);
}

void StatsCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A widget cannot paint outside its own rectangle, so the card is drawn smaller and the shadow
    // gets the margin. The shadow goes first because the card has to cover its middle.
    const QRectF box = QRectF(rect()).adjusted(8, 8, -8, -8);
    AppDesign::paintShadows(p, box, 16, AppDesign::cardShadow());
    QPainterPath path;
    path.addRoundedRect(box, 16, 16);
    // A theme without a card colour of its own falls back to the surface colour.
    p.fillPath(path, ThemeData::current().card.color.isValid() ? ThemeData::current().card.color
                                                               : ThemeData::current().colors.surface);
}

MiniStat::MiniStat(const QString& label, const QString& value, const QString& icon, const QColor& accent, bool large,
                   QWidget* parent)
    : QWidget(parent), _value(value) {
    setObjectName(QStringLiteral("miniStat"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, large ? 10 : 6, 4, large ? 10 : 6);
    column->setSpacing(large ? 6 : 4);
    column->addWidget(iconLabel(icon, accent, large ? 26 : 20, this, true), 0, Qt::AlignHCenter);
    auto* v = textLabel(value, this, large ? 24 : 20, 700, accent);
    v->setAlignment(Qt::AlignCenter);
    // With an ignored width hint a long value cannot widen the tile, so the layout around it
    // decides the width.
    v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(v);
    auto* l = textLabel(label, this, large ? 13 : 11, 400, muted());
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Room for two lines of text and 2 px to spare; a longer label is cut off instead of making
    // the tile taller.
    l->setMaximumHeight(l->fontMetrics().lineSpacing() * 2 + 2);
    column->addWidget(l);
    setAccessibleName(label + QStringLiteral(": ") + value);
}

// An accent with alpha 0 stands for the theme's primary colour. The body must therefore use the
// member, not the parameter, for icon and value.
StatCard::StatCard(const QString& title, const QString& value, const QString& icon, const QColor& accent,
                   QWidget* parent)
    : QWidget(parent), _value(value), _accent(accent.alpha() == 0 ? ThemeData::current().colors.primary : accent) {
    setObjectName(QStringLiteral("statCard"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    row->addWidget(iconLabel(icon, _accent, 22, this, true), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* v = textLabel(value, this, 22, 800, _accent);
    v->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(v);
    auto* t = textLabel(title, this, 12, 400, ThemeData::current().colors.onSurfaceVariant);
    t->setWordWrap(true);
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    t->setMaximumHeight(t->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(t);
    row->addLayout(texts, 1);
    setAccessibleName(title + QStringLiteral(": ") + value);
    setMinimumHeight(72);
}

void StatCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset of 1 px keeps the border line, which is stroked half outside the path, within the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 16, 16);
    p.fillPath(path, ThemeData::current().colors.surface);
    // The tint is translucent, about 10 percent, and needs the opaque surface under it; otherwise
    // the background of the page would show through.
    p.fillPath(path, withAlpha(_accent, 26));
    p.setPen(QPen(withAlpha(_accent, 60), 1));
    p.drawPath(path);
}

// The grid becomes the parent of the cards and deletes them with itself. No card may be null, and
// columnsFor must hold a function, since the constructor already calls it.
StatGrid::StatGrid(QList<QWidget*> cards, std::function<int(int)> columnsFor, QWidget* parent)
    : QWidget(parent), _cards(std::move(cards)), _columnsFor(std::move(columnsFor)), _grid(new QGridLayout(this)) {
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setSpacing(10);
    for (QWidget* c : _cards) c->setParent(this);
    // A first layout on a provisional width, so that rows() and columns() have an answer before
    // the first resize event corrects it.
    relayout(width() > 0 ? width() : 800);
}

// Division rounded up: 7 cards in 3 columns give (7 + 2) / 3 = 3 rows. No cards give 0.
int StatGrid::rows() const { return _columns > 0 ? static_cast<int>((_cards.size() + _columns - 1) / _columns) : 0; }

// Rebuilds the grid only when the column count changes, so a resize within the same count costs
// one call of columnsFor. A result below 1 is raised to 1, which also keeps the divisions by n
// valid.
void StatGrid::relayout(int width) {
    const int n = std::max(1, _columnsFor(width));
    if (n == _columns) return;
    // This takes the cards out of the layout only; they stay children of the grid and are placed
    // again below. The fillers are deleted, as their number depends on the column count.
    for (QWidget* c : _cards) _grid->removeWidget(c);
    qDeleteAll(_fillers);
    _fillers.clear();
    // A QGridLayout never gives columns back. After a change from 4 columns to 2, the stretch left
    // on the last two would still claim half of the width.
    for (int i = 0; i < _grid->columnCount(); ++i) _grid->setColumnStretch(i, 0);
    _columns = n;
    for (int i = 0; i < _cards.size(); ++i) _grid->addWidget(_cards[i], i / n, i % n);
    // Empty cells complete the last row so that its cards keep the width of the others.
    for (int i = static_cast<int>(_cards.size()); i % n != 0; ++i) {
        // With 7 cards and 3 columns i takes the values 7 and 8 and stops at 9, which makes two
        // fillers. A full last row, or no cards at all, makes none.
        auto* filler = new QWidget(this);
        _fillers.append(filler);
        _grid->addWidget(filler, i / n, i % n);
    }
    // Equal stretch on the columns in use shares the width evenly among them.
    for (int i = 0; i < n; ++i) _grid->setColumnStretch(i, 1);
}

void StatGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout(width());
}

// Shows one of two states, fixed at construction: the value with its unit in the accent colour, or
// the noData text in grey italics. The title appears in both.
InsightCard::InsightCard(const QString& icon, const std::optional<QString>& value, const QString& title,
                         const QString& unit, const QColor& accent, const std::optional<QString>& description,
                         const QString& noData, QWidget* parent)
    : QWidget(parent), _value(value), _accent(accent) {
    setObjectName(QStringLiteral("insightCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    const QColor grey = muted();
    column->addWidget(iconLabel(icon, value ? accent : grey, 22, this), 0, Qt::AlignLeft);
    if (!value) {
        auto* none = textLabel(noData, this, 13, 400, grey);
        QFont f = none->font();
        f.setItalic(true);
        none->setFont(f);
        column->addWidget(none);
    } else {
        auto* row = new QHBoxLayout;
        row->setSpacing(4);
        // Both labels sit on one baseline, so the small unit lines up with the foot of the larger
        // digits.
        row->addWidget(textLabel(*value, this, 26, 700, accent), 0, Qt::AlignBaseline);
        row->addWidget(textLabel(unit, this, 13, 500, withAlpha(accent, 178)), 0, Qt::AlignBaseline);
        row->addStretch(1);
        column->addLayout(row);
    }
    auto* t = textLabel(title, this, 12, 600, ThemeData::current().colors.onSurface);
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    column->addWidget(t);
    // A description is shown only beside a value; without one it is dropped even if it was passed
    // in.
    if (value && description) {
        auto* d = textLabel(*description, this, 11, 400, grey);
        d->setWordWrap(true);
        d->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        d->setMaximumHeight(d->fontMetrics().lineSpacing() * 2 + 2);
        column->addWidget(d);
    }
    // Takes up spare height, so that the content stays at the top when a row of cards is taller
    // than this one needs.
    column->addStretch(1);
    setAccessibleName(title + QStringLiteral(": ") + (value ? *value + QLatin1Char(' ') + unit : noData));
}

void InsightCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    // Only a faint tint is painted, with no surface under it, so the parent shows through. The
    // tint is halved when there is no value.
    p.fillPath(path, withAlpha(_accent, _value ? 20 : 10));
}

namespace statistics_widgets {

// Hands the painting of a row to a plain function, which gets the rectangle and the row number.
// The base class paint is not called, so the model's text never appears on screen unless that
// function draws it.
class RowDelegate final : public QStyledItemDelegate {
public:
    RowDelegate(int height, PaintedRowList::Paint paint, QObject* parent)
        : QStyledItemDelegate(parent), _height(height), _paint(std::move(paint)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The view uses one painter for its rows; saving and restoring keeps a pen, font or clip
        // set for one row from reaching the next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        _paint(*painter, option.rect, index.row());
        painter->restore();
    }
    // Only the height matters here: the list stretches its rows to the width of the viewport.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {100, _height}; }

private:
    int _height;
    PaintedRowList::Paint _paint;
};

}  // namespace statistics_widgets

PaintedRowList::PaintedRowList(QStringList accessibleTexts, int rowHeight, Paint paint, QWidget* parent)
    : QListView(parent), _rowHeight(rowHeight) {
    // The model holds one string per row. It sets the number of rows and gives screen readers
    // something to read, while the visible content comes from the paint function.
    setModel(new QStringListModel(accessibleTexts, this));
    setItemDelegate(new RowDelegate(rowHeight, std::move(paint), this));
    // The rows share one height, so the view can measure a single row instead of asking for each,
    // which counts in long lists.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    // The widget is as tall as its rows, so there is nothing left to scroll inside it.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Together with the transparent style below this lets the card behind the list show through.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Has to come after setModel, because sizeHint counts the rows of the model. 50 rows of 40 px
    // fix the height at 2000 px.
    setFixedHeight(sizeHint().height());
}

QSize PaintedRowList::sizeHint() const { return {200, _rowHeight * model()->rowCount()}; }

// ---- Monthly bars

MonthlyBarChart::MonthlyBarChart(QList<statistics_rules::MonthBucket> buckets, QString booksWord, QWidget* parent)
    : QWidget(parent), _buckets(std::move(buckets)), _booksWord(std::move(booksWord)) {
    setObjectName(QStringLiteral("monthlyBarChart"));
    // Starts from 0, so an empty list or months without books leave the maximum at 0.
    for (const auto& b : _buckets) _max = std::max(_max, b.count);
    setFixedHeight(190);
    // Without tracking Qt sends move events only while a button is held, and hovering would show
    // no tooltip.
    setMouseTracking(true);
}

// The 30 px on the left hold the value labels, the 22 px below hold the month names.
QRectF MonthlyBarChart::plotArea() const { return QRectF(rect()).adjusted(30, 8, -4, -22); }

// Each bucket gets an equal slot with a 16 px bar in its middle, on a scale that ends at the
// maximum plus one. That keeps the tallest bar below the upper edge and avoids a division by zero.
// In a widget of 394 by 190 the area is 360 by 160: 12 buckets get slots of 30, bar 2 starts at 30
// + 60 + 7 = 97, and a count of 3 with a maximum of 7 is 60 px high. The index must be valid.
QRectF MonthlyBarChart::barRect(int index) const {
    const QRectF area = plotArea();
    const qreal slot = area.width() / std::max<qsizetype>(1, _buckets.size());
    const qreal top = static_cast<qreal>(_max + 1);
    const qreal h = area.height() * static_cast<qreal>(_buckets[index].count) / top;
    return QRectF(area.left() + slot * index + (slot - 16) / 2, area.bottom() - h, 16, h);
}

// Only x counts: the whole slot answers, above and beside the bar too, so that short and empty
// months can be hit.
QString MonthlyBarChart::tooltipAt(const QPoint& point) const {
    const QRectF area = plotArea();
    const qreal slot = area.width() / std::max<qsizetype>(1, _buckets.size());
    const int i = static_cast<int>((point.x() - area.left()) / slot);
    // The cast rounds towards zero, so a point just left of the area would give index 0; hence the
    // separate test against the left edge.
    if (point.x() < area.left() || i < 0 || i >= _buckets.size()) return {};
    return _buckets[i].label + QStringLiteral(": ") + QString::number(_buckets[i].count) + QLatin1Char(' ') + _booksWord;
}

void MonthlyBarChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plotArea();
    // Has to be the same scale as in barRect, or the bars would no longer match the grid lines.
    const qint64 top = _max + 1;
    const int interval = statistics_rules::labelInterval(_max);
    QFont small = font();
    small.setPixelSize(10);
    p.setFont(small);
    // The interval must be above zero for this loop to end.
    for (qint64 v = 0; v <= top; v += interval) {
        const qreal y = area.bottom() - area.height() * static_cast<qreal>(v) / static_cast<qreal>(top);
        p.setPen(QPen(withAlpha(ThemeData::current().dividerColor, 77), 1));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        p.setPen(muted());
        p.drawText(QRectF(0, y - 7, area.left() - 6, 14), Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
    }
    const int step = statistics_rules::monthLabelStep(width());
    for (int i = 0; i < _buckets.size(); ++i) {
        const QRectF bar = barRect(i);
        // A month with a count of 0 gets its label but no bar.
        if (bar.height() > 0) {
            QLinearGradient g(bar.topLeft(), bar.bottomLeft());
            // The last bucket counts as the current month, so the list has to run from oldest to
            // newest.
            const bool current = i == _buckets.size() - 1;
            g.setColorAt(0, QColor::fromRgba(current ? 0xFFEC4899 : 0xFF6366F1));
            g.setColorAt(1, QColor::fromRgba(current ? 0xFFDB2777 : 0xFF8B5CF6));
            QPainterPath path;
            // The radius shrinks with a low bar: at a height of 4 it is 4, so the rounded corners
            // never reach below the baseline.
            const qreal r = std::min<qreal>(6, bar.height());
            path.moveTo(bar.bottomLeft());
            path.lineTo(bar.left(), bar.top() + r);
            path.quadTo(bar.topLeft(), QPointF(bar.left() + r, bar.top()));
            path.lineTo(bar.right() - r, bar.top());
            path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + r));
            path.lineTo(bar.bottomRight());
            path.closeSubpath();
            p.fillPath(path, g);
        }
        if (i % step == 0) {
            p.setPen(muted());
            // Needs no guard against an empty list, as the loop then does not run. The label may
            // reach 8 px into the slots on both sides.
            const qreal slot = area.width() / _buckets.size();
            p.drawText(QRectF(area.left() + slot * i - 8, area.bottom() + 4, slot + 16, 16), Qt::AlignCenter,
                       _buckets[i].label);
        }
    }
    if (_hover >= 0 && _hover < _buckets.size()) {
        const QRectF bar = barRect(_hover);
        // The centre of the bar is also the centre of its slot, so tooltipAt finds the same bucket
        // again and the text is put together in one place.
        paintTooltip(p, QRectF(rect()), QPointF(bar.center().x(), bar.top()), tooltipAt(bar.center().toPoint()),
                     QString(), font());
    }
}

void MonthlyBarChart::mouseMoveEvent(QMouseEvent* event) {
    const QRectF area = plotArea();
    const qreal slot = area.width() / std::max<qsizetype>(1, _buckets.size());
    const int i = event->position().x() < area.left() ? -1 : static_cast<int>((event->position().x() - area.left()) / slot);
    const int hover = i >= 0 && i < _buckets.size() ? i : -1;
    // Repaints only when the pointer enters another slot, not on each pixel of movement.
    if (hover != _hover) {
        _hover = hover;
        update();
    }
}

void MonthlyBarChart::leaveEvent(QEvent*) {
    // No move event arrives once the pointer is outside, so the tooltip would stay without this.
    _hover = -1;
    update();
}

// ---- Status ring

StatusRing::StatusRing(QList<statistics_rules::StatusSlice> slices, QWidget* parent)
    : QWidget(parent), _slices(std::move(slices)) {
    setObjectName(QStringLiteral("statusRing"));
    setFixedHeight(200);
}

void StatusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(rect()).center();
    qint64 total = 0;
    for (const auto& s : _slices) total += s.count;
    // With nothing to share out the ring stays blank, and the division by the total below is never
    // reached with 0.
    if (total <= 0) return;
    const QRectF outer(c.x() - 70, c.y() - 70, 140, 140);
    const QRectF inner(c.x() - 50, c.y() - 50, 100, 100);
    // Qt measures angles anticlockwise from three o'clock: 90 is the top, and the negative spans
    // go clockwise. A slice with 1 of 4 books runs from 90 to 0, the upper right quarter.
    qreal angle = 90;
    QFont bold = font();
    bold.setBold(true);
    bold.setPixelSize(11);
    for (const auto& s : _slices) {
        const qreal span = -360.0 * static_cast<qreal>(s.count) / static_cast<qreal>(total);
        QPainterPath path;
        path.arcMoveTo(outer, angle);
        path.arcTo(outer, angle, span);
        // Runs back along the inner circle, from the end angle to the start. arcTo joins the two
        // arcs with a straight line, and closing the path adds the other side of the band.
        path.arcTo(inner, angle + span, -span);
        path.closeSubpath();
        p.fillPath(path, s.colour);
        // The gaps between sections, in the card's colour.
        if (_slices.size() > 1) {
            // A single slice fills the whole ring and is left without a seam.
            p.setPen(QPen(ThemeData::current().colors.surface, 3));
            p.drawPath(path);
        }
        if (s.showsText) {
            const qreal mid = qDegreesToRadians(angle + span / 2);
            // Radius 60 is the middle of the band between 50 and 70. The sine is subtracted
            // because y grows downwards on screen.
            const QPointF at(c.x() + 60 * std::cos(mid), c.y() - 60 * std::sin(mid));
            p.setPen(Qt::white);
            p.setFont(bold);
            p.drawText(QRectF(at.x() - 20, at.y() - 8, 40, 16), Qt::AlignCenter, QString::number(s.roundedShare) + "%");
        }
        angle += span;
    }
}

// ---- Timeline

TimelineChart::TimelineChart(QList<statistics_rules::DecadeCount> decades, QString booksWord, QWidget* parent)
    : QWidget(parent), _decades(std::move(decades)), _booksWord(std::move(booksWord)) {
    setObjectName(QStringLiteral("timelineChart"));
    for (const auto& d : _decades) _max = std::max(_max, d.count);
    setFixedHeight(280);
    setMouseTracking(true);
}

QRectF TimelineChart::plotArea() const { return QRectF(rect()).adjusted(20, 16, -20, -24); }

// Spaces the points evenly by position in the list, not by year, so a missing decade leaves no
// gap. In a widget 340 px wide four points lie at x 20, 120, 220 and 320; a count of 3 with a
// maximum of 6 sits at half height, y 136. A single point goes to the centre.
QPointF TimelineChart::pointAt(int index) const {
    const QRectF area = plotArea();
    const qsizetype n = _decades.size();
    const qreal x = n <= 1 ? area.center().x() : area.left() + area.width() * index / static_cast<qreal>(n - 1);
    const qreal top = static_cast<qreal>(std::max<qint64>(1, _max));
    return {x, area.bottom() - area.height() * static_cast<qreal>(_decades[index].count) / top};
}

// Compares horizontal distance only and gives -1 beyond 24 px or for an empty list. At equal
// distance the earlier point wins, since only a smaller one replaces it.
int TimelineChart::_nearest(const QPoint& point) const {
    int best = -1;
    qreal distance = 1e9;
    for (int i = 0; i < _decades.size(); ++i) {
        const qreal d = std::abs(pointAt(i).x() - point.x());
        if (d < distance) distance = d, best = i;
    }
    return distance <= 24 ? best : -1;
}

QString TimelineChart::tooltipAt(const QPoint& point) const {
    const int i = _nearest(point);
    if (i < 0) return {};
    return QString::number(_decades[i].decade) + QStringLiteral("s\n") + QString::number(_decades[i].count) +
           QLatin1Char(' ') + _booksWord;
}

void TimelineChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = plotArea();
    const qint64 top = std::max<qint64>(1, _max);
    // Whole-number division keeps the grid at 16 lines or fewer: a maximum of 15 gives steps of 1,
    // a maximum of 20 steps of 2. The lower limit of 1 lets the loop end.
    const qint64 gridStep = std::max<qint64>(1, top / 8);
    for (qint64 v = 0; v <= top; v += gridStep) {
        const qreal y = area.bottom() - area.height() * static_cast<qreal>(v) / static_cast<qreal>(top);
        p.setPen(QPen(withAlpha(ThemeData::current().dividerColor, 77), 1));
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    // The grid is drawn even without data, but pointAt(0) below needs at least one entry.
    if (_decades.isEmpty()) return;
    // A curve through the points: control points a fraction 0.35 of the way to the neighbours.
    QPainterPath line;
    line.moveTo(pointAt(0));
    for (int i = 1; i < _decades.size(); ++i) {
        // At both ends the missing neighbour is replaced by the end point itself, which halves the
        // pull there.
        const QPointF p0 = pointAt(std::max(0, i - 2)), p1 = pointAt(i - 1), p2 = pointAt(i),
                      p3 = pointAt(std::min<int>(static_cast<int>(_decades.size()) - 1, i + 1));
        // The tangent at a point follows the line between its two neighbours. With points 100 px
        // apart the control point lies 200 * 0.175 = 35 px further on, or 17.5 px at the start of
        // the curve.
        const QPointF c1 = p1 + (p2 - p0) * (0.35 / 2);
        const QPointF c2 = p2 - (p3 - p1) * (0.35 / 2);
        // Keeps the control points, and with them the whole curve, inside the plot area; a steep
        // fall to zero would otherwise dip below the baseline.
        line.cubicTo(QPointF(c1.x(), std::clamp(c1.y(), area.top(), area.bottom())),
                     QPointF(c2.x(), std::clamp(c2.y(), area.top(), area.bottom())), p2);
    }
    // A copy is closed along the baseline, so that the stroke drawn later follows the curve alone.
    QPainterPath fill = line;
    fill.lineTo(pointAt(static_cast<int>(_decades.size()) - 1).x(), area.bottom());
    fill.lineTo(pointAt(0).x(), area.bottom());
    fill.closeSubpath();
    QLinearGradient under(area.topLeft(), area.bottomLeft());
    under.setColorAt(0, QColor(0x0E, 0xA5, 0xE9, 77));
    under.setColorAt(1, QColor(0x0E, 0xA5, 0xE9, 0));
    p.fillPath(fill, under);
    QLinearGradient stroke(area.topLeft(), area.topRight());
    stroke.setColorAt(0, QColor::fromRgba(0xFF0EA5E9));
    stroke.setColorAt(1, QColor::fromRgba(0xFF0284C7));
    p.setPen(QPen(QBrush(stroke), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(line);
    QFont small = font();
    small.setPixelSize(10);
    p.setFont(small);
    for (int i = 0; i < _decades.size(); ++i) {
        const QPointF at = pointAt(i);
        p.setPen(QPen(Qt::white, 2));
        // Set only after the curve has been drawn, because drawPath would fill the open curve with
        // a brush that is already active.
        p.setBrush(QColor::fromRgba(0xFF0EA5E9));
        p.drawEllipse(at, 5, 5);
        p.setPen(muted());
        p.drawText(QRectF(at.x() - 24, area.bottom() + 6, 48, 16), Qt::AlignCenter, QString::number(_decades[i].decade));
    }
    // The lower bound is enough: _nearest gives -1 or a valid index, and the list does not change
    // after construction.
    if (_hover >= 0) {
        const QPointF at = pointAt(_hover);
        paintTooltip(p, QRectF(rect()), at, QString::number(_decades[_hover].decade) + QLatin1Char('s'),
                     QString::number(_decades[_hover].count) + QLatin1Char(' ') + _booksWord, font());
    }
}

void TimelineChart::mouseMoveEvent(QMouseEvent* event) {
    const int hover = _nearest(event->position().toPoint());
    if (hover != _hover) {
        _hover = hover;
        update();
    }
}

void TimelineChart::leaveEvent(QEvent*) {
    _hover = -1;
    update();
}
