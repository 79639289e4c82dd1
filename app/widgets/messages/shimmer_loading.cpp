/*
 * Draws grey placeholder shapes and fades them in and out while content loads. ShimmerLoading
 * wraps one child widget, puts an opacity effect on it and drives that effect from an endless
 * animation; the painted widgets stay static and know nothing of the pulse. The skeletons build
 * their content first and hand it to a ShimmerLoading, which adopts it through its layout. Search
 * results pulse one wrapper per card, while the network list and the bookshelf share a single
 * wrapper. Colours are read from the current theme at each paint.
 */
#include "widgets/messages/shimmer_loading.h"

#include <algorithm>

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "theme/app_design.h"
#include "theme/material_palette.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"

namespace shimmer {

// Maps 0 to 0.3, 0.5 to 0.55 and 1 to 0.8. The clamp keeps the opacity in that range even if the
// curve overshoots.
qreal opacityAt(qreal curvedValue) { return 0.3 + 0.5 * std::clamp(curvedValue, 0.0, 1.0); }

qreal easeInOut(qreal t) {
    // Built once on the first call and shared by every pulse after that, as this runs on each
    // animation tick.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve.valueForProgress(std::clamp(t, 0.0, 1.0));
}

// Sizes depend on the index alone, so layout and painting can ask again and get the same answer.
// Widths cycle through 60, 66, 72 and heights through 220, 232, 244, 256; index 5 gives 72 by 232.
QSize spineSize(int index) { return {60 + (index % 3) * 6, 220 + (index % 4) * 12}; }

}  // namespace shimmer

namespace {

QColor onSurface(qreal alpha) { return withAlpha(ThemeData::current().colors.onSurface, alpha); }

// Leaves its pen and brush set on the painter, so callers set their own before drawing anything
// else.
void paintBone(QPainter& p, const QRectF& box, qreal radius) {
    p.setPen(Qt::NoPen);
    p.setBrush(onSurface(0.12));
    p.drawRoundedRect(box, radius, radius);
}

// The painted search result card: cover block and text bones.
class SearchResultCard final : public QWidget {
public:
    explicit SearchResultCard(QWidget* parent) : QWidget(parent) { setFixedHeight(160); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The fixed height of 160 less 8 above and below leaves a card 144 high; the margin also
        // gives the shadow room inside the widget.
        const QRectF card = QRectF(rect()).adjusted(16, 8, -16, -8);
        AppDesign::paintShadows(p, card, 16, AppDesign::subtleShadow());
        QPainterPath shape;
        shape.addRoundedRect(card, 16, 16);
        p.fillPath(shape, ThemeData::current().colors.surface);
        // Cover block: rounded on the left, square on the right.
        const QRectF cover(card.left(), card.top(), 110, card.height());
        p.save();
        // Clipping to the card outline rounds the cover's left corners; its right edge lies inside
        // the card and stays straight. The restore lifts the clip again before the icon and bones.
        p.setClipPath(shape);
        p.fillRect(cover, onSurface(0.08));
        p.restore();
        material_icon::paint(p, cover, QStringLiteral("auto_stories"), onSurface(0.15), 32);
        const qreal x = cover.right() + 12;
        qreal y = card.top() + 12;
        paintBone(p, QRectF(x, y, 180, 16), 8);
        y += 16 + 8;
        paintBone(p, QRectF(x, y, 120, 12), 8);
        y += 12 + 12;
        paintBone(p, QRectF(x, y, 90, 10), 8);
        y += 10 + 6;
        paintBone(p, QRectF(x, y, 70, 10), 8);
        // A radius of half the side turns this bone into a disc, 12 in from the card's lower right
        // corner.
        paintBone(p, QRectF(card.right() - 12 - 36, card.bottom() - 12 - 36, 36, 36), 18);
    }
};

// Book spines in rows, aligned on their bottom edges, 20 between rows.
class SpineWall final : public QWidget {
public:
    SpineWall(int count, QWidget* parent) : QWidget(parent), _count(count) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(onSurface(0.08));
        const int areaWidth = width() - 32;
        int i = 0;
        qreal top = 16;
        // Each pass measures one row first, because the tallest spine must be known before any of
        // them can be placed. A count of 0 or less paints nothing.
        while (i < _count) {
            // One row: as many spines (plus their 1 px margins) as fit.
            int end = i;
            int rowWidth = 0;
            int rowHeight = 0;
            while (end < _count) {
                const QSize s = shimmer::spineSize(end);
                // The first spine of a row is taken even if it is too wide; without that check a
                // narrow widget would never advance i and the loop would not end. With 200
                // available, spines 0 and 1 take 62 + 68 = 130, and spine 2 would make 204, so it
                // starts the next row.
                if (end > i && rowWidth + s.width() + 2 > areaWidth) break;
                rowWidth += s.width() + 2;
                rowHeight = std::max(rowHeight, s.height());
                ++end;
            }
            qreal x = 16;
            for (int k = i; k < end; ++k) {
                const QSize s = shimmer::spineSize(k);
                // Shorter spines start lower so that the bottoms line up: in a first row 232 high,
                // spine 0 (220) starts at 28 and spine 1 (232) at 16, and both end at 248.
                const QRectF spine(x + 1, top + rowHeight - s.height(), s.width(), s.height());
                QPainterPath path;
                path.addRoundedRect(spine, 4, 4);
                // Square off the lower corners to radius 2.
                path.addRoundedRect(QRectF(spine.left(), spine.bottom() - 8, spine.width(), 8), 2, 2);
                p.drawPath(path.simplified());
                x += s.width() + 2;
            }
            top += rowHeight + 20;
            i = end;
        }
    }

private:
    int _count;
};

}  // namespace

// The layout makes the child a child of this widget, and the child then owns the effect. Setting
// another graphics effect on the child would delete this one while _effect still points at it.
ShimmerLoading::ShimmerLoading(QWidget* child, QWidget* parent)
    : QWidget(parent), _child(child), _effect(new QGraphicsOpacityEffect(this)), _controller(new QVariantAnimation(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    _effect->setOpacity(shimmer::opacityAt(0));
    child->setGraphicsEffect(_effect);
    // Forward 1.5 s and back 1.5 s: a triangle over 3 s, eased each way.
    _controller->setDuration(3000);
    _controller->setStartValue(0.0);
    // The animation value rises to 1 at the halfway point and falls back, so the loop restarts at
    // the value it ended on, without a jump.
    _controller->setKeyValueAt(0.5, 1.0);
    _controller->setEndValue(0.0);
    _controller->setLoopCount(-1);
    // Easing is applied to the value and not set on the animation, where one curve would stretch
    // over the full 3 s. At 750 ms the value is 0.5, which eases to 0.5 and gives opacity 0.55.
    connect(_controller, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _effect->setOpacity(shimmer::opacityAt(shimmer::easeInOut(value.toReal())));
    });
    _controller->start();
}

// Stops the ticks before the base destructor deletes the child and, with it, the effect they write
// to.
ShimmerLoading::~ShimmerLoading() { _controller->stop(); }

qreal ShimmerLoading::currentOpacity() const { return _effect->opacity(); }

// The size is rounded to whole pixels, while the radius is kept as given.
ShimmerBone::ShimmerBone(qreal width, qreal height, qreal radius, QWidget* parent) : QWidget(parent), _radius(radius) {
    setFixedSize(qRound(width), qRound(height));
}

void ShimmerBone::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintBone(p, rect(), _radius);
}

SearchResultSkeleton::SearchResultSkeleton(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The card needs no parent here, since the ShimmerLoading layout adopts it.
    layout->addWidget(new ShimmerLoading(new SearchResultCard(nullptr), this));
}

SearchLoadingSkeleton::SearchLoadingSkeleton(int itemCount, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 20);
    layout->setSpacing(0);
    for (int i = 0; i < itemCount; ++i) layout->addWidget(new SearchResultSkeleton(this));
    // The stretch takes the spare height, so the cards stay together at the top.
    layout->addStretch(1);
}

// Gives 60. Painting takes off 3 for the margin and 6 for the padding on each side, which leaves
// 42 for the 36 high disc.
NetworkCardSkeleton::NetworkCardSkeleton(QWidget* parent) : QWidget(parent) { setFixedHeight(36 + 12 + 6 + 6); }

void NetworkCardSkeleton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData& theme = ThemeData::current();
    const QRectF card = QRectF(rect()).adjusted(12, 3, -12, -3);
    // A fully transparent theme border means no outline at all.
    p.setPen(theme.card.border.alpha() ? QPen(theme.card.border, 1) : Qt::NoPen);
    p.setBrush(theme.card.color);
    p.drawRoundedRect(card, theme.card.radius, theme.card.radius);
    const QRectF inner = card.adjusted(10, 6, -10, -6);
    const qreal cy = inner.center().y();
    paintBone(p, QRectF(inner.left(), cy - 18, 36, 36), 18);
    const qreal x = inner.left() + 36 + 10;
    // The two text bones form a block centred on cy: 14 high, a gap of 6, then 10 high, from cy -
    // 15 to cy + 15.
    paintBone(p, QRectF(x, cy - 15, 120, 14), 8);
    paintBone(p, QRectF(x, cy + 5, 80, 10), 8);
    paintBone(p, QRectF(inner.right() - 20, cy - 10, 20, 20), 10);
}

NetworkLoadingSkeleton::NetworkLoadingSkeleton(int itemCount, QWidget* parent) : QWidget(parent) {
    auto* list = new QWidget;
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    for (int i = 0; i < itemCount; ++i) listLayout->addWidget(new NetworkCardSkeleton(list));
    listLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The list has its layout by now, as QScrollArea requires; the scroll area takes ownership of
    // it.
    scroll->setWidget(list);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ShimmerLoading(scroll, this));
}

BookshelfSkeleton::BookshelfSkeleton(int itemCount, const QString& message, QWidget* parent) : QWidget(parent) {
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(0, 0, 0, 0);
    columnLayout->setSpacing(0);
    auto* label = new QLabel(column);
    label->setObjectName(QStringLiteral("bookshelfSkeletonMessage"));
    // Plain text keeps any markup in the message from being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(message);
    label->setAlignment(Qt::AlignHCenter);
    label->setContentsMargins(0, 16, 0, 8);
    label->setStyleSheet(style_sheets::sizedInk(material_palette::kBlue600.name(), 14));
    columnLayout->addWidget(label);
    // The wall has no size hint of its own, so the stretch factor gives it the height the label
    // leaves. Rows below its bottom edge are cut off.
    columnLayout->addWidget(new SpineWall(itemCount, column), 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ShimmerLoading(column, this));
}
