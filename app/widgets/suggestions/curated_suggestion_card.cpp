/*
 * Paints suggestion cards for curated lists and turns clicks, long presses and context menu
 * requests into the two callbacks each card is given. The card's constructor runs one of three
 * builders, and each makes a CoverFan and ClampedText labels that let the mouse through, so
 * presses land on the card button itself. The fan works out its layers from its current size at
 * each paint. Press, release, click and hold timer share _heldOut, which keeps one press from both
 * dismissing and opening. Sizes and label colours are set once, while building.
 */
#include "widgets/suggestions/curated_suggestion_card.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "theme/accessible_colors.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/suggestions/suggestion_views.h"

namespace curated_suggestion_card {

// Ordered back to front. The last entry belongs to the front card and must stay all zero, because
// badgeRect places the badge as if that card were upright and centred.
constexpr FanPose kPoses[] = {{-5, -7, -3}, {6, 8, -1}, {0, 0, 0}};

QColor accent() { return ThemeData::current().colors.secondary; }

QFont sizedFont(int pixels, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(8, qRound(pixels * suggestion_views::textScale())));
    font.setWeight(weight);
    return font;
}

// Text of up to `maxLines` lines, cut with an ellipsis, laid out by its width.
class ClampedText final : public QWidget {
public:
    ClampedText(QString text, QFont font, QColor color, int maxLines, bool centred, const char* name, QWidget* parent)
        : QWidget(parent), _text(std::move(text)), _font(std::move(font)), _color(std::move(color)), _maxLines(maxLines),
          _centred(centred) {
        setObjectName(QLatin1String(name));
        setAccessibleName(_text);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    const QString& text() const { return _text; }
    QStringList lines(qreal width) const { return suggestion_views::wrapLines(_text, _font, std::max<qreal>(1, width), _maxLines); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Empty text still takes one line. With a line height of 15.5, three lines need 46.5
        // pixels, rounded up to 47 so that the last one is not cut.
        return qCeil(std::max<qsizetype>(1, lines(width).size()) * QFontMetricsF(_font).height());
    }
    QSize sizeHint() const override {
        const int w = std::min(qCeil(QFontMetricsF(_font).horizontalAdvance(_text)) + 2, 200);
        return {w, heightForWidth(w)};
    }
    QSize minimumSizeHint() const override { return {20, heightForWidth(20)}; }

protected:
    // Pins the height to what the new width needs. setFixedHeight can cause another resize, but
    // the width is then unchanged, so the second pass asks for the same height and the cycle ends.
    void resizeEvent(QResizeEvent*) override { setFixedHeight(heightForWidth(width())); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(_font);
        p.setPen(_color);
        const qreal lineHeight = QFontMetricsF(_font).height();
        qreal y = 0;
        for (const QString& line : lines(width())) {
            p.drawText(QRectF(0, y, width(), lineHeight), (_centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }

private:
    QString _text;
    QFont _font;
    QColor _color;
    int _maxLines;
    bool _centred;
};

// Each outline adds alpha / steps, so the shadow is darkest where all of them overlap and thins
// out towards its edge. For the front card six outlines reach out by 7.2 down to 1.2 pixels; for
// the others three reach out by 2, 1 and 0, because spread is -1. The painter is already turned,
// so the offset turns with the card.
void paintShadow(QPainter& p, const QRectF& card, bool front) {
    // A soft shadow from a few widening translucent outlines.
    const qreal alpha = front ? 0.28 : 0.14;
    const QPointF offset = front ? QPointF(2, 5) : QPointF(1, 2);
    const int steps = front ? 6 : 3;
    const qreal spread = front ? 0 : -1;
    p.setPen(Qt::NoPen);
    for (int i = steps; i >= 1; --i) {
        const qreal grow = spread + i * (front ? 1.2 : 1.0);
        p.setBrush(withAlpha(QColor(Qt::black), alpha / steps));
        p.drawRoundedRect(card.translated(offset).adjusted(-grow, -grow, grow, grow), 6 + grow, 6 + grow);
    }
}

}  // namespace curated_suggestion_card

using namespace curated_suggestion_card;

// --- CoverFan ---

CoverFan::CoverFan(QStringList covers, qreal scale, bool showBadge, const TranslateFn& translate, QWidget* parent)
    : QWidget(parent), _covers(covers.mid(0, 3)), _scale(scale), _showBadge(showBadge),
      _badge(translate(QStringLiteral("suggestion_badge_editorial")).toUpper()) {
    setObjectName(QStringLiteral("curatedCoverFan"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A cover may finish loading after the first paint. Any loaded cover repaints the fan, whether
    // or not it is one of its own.
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, this, qOverload<>(&QWidget::update));
}

// Gives all layers the same size and centres them before their pose moves them. In a space of 100
// by 130 with three covers at scale 1, w is 82 and h is min(122.2, 122.4) = 122.2. The back card
// then starts at x = 9 - 7 = 2 and y = 3.9 - 3 = 0.9, the front card at 9 and 3.9.
QList<FanLayerPlacement> CoverFan::layersFor(const QStringList& covers, qreal scale, const QSizeF& space) {
    // Without covers there is still one layer, so the result is never empty and badgeRect can take
    // last().
    const int count = std::clamp(int(covers.size()), 1, 3);
    const qreal w = (count == 1 ? 0.94 : 0.82) * space.width();
    const qreal h = std::min(0.94 * space.height(), w / 0.67);
    QList<FanLayerPlacement> layers;
    for (int i = 0; i < count; ++i) {
        FanLayerPlacement layer;
        // An empty URL keeps its place in the fan but leaves coverUrl unset, and paintEvent then
        // draws the placeholder icon.
        if (i < covers.size() && !covers[i].isEmpty()) layer.coverUrl = covers[i];
        // Counts from the end of the table: two covers use entries 1 and 2, a single cover just
        // entry 2.
        layer.pose = kPoses[3 - count + i];
        layer.isFront = i == count - 1;
        layer.rect = QRectF((space.width() - w) / 2 + layer.pose.dx * scale, (space.height() - h) / 2 + layer.pose.dy * scale, w, h);
        layers.append(layer);
    }
    return layers;
}

// Measures from the front card's margins, which are equal left and right since its pose has no
// offset. With three covers at a width of 100 that card ends at 91; right is 9 + 4 = 13, so the
// badge ends at 87, 4 pixels inside the card.
QRectF CoverFan::badgeRect() const {
    if (!_showBadge) return {};
    const QList<FanLayerPlacement> all = layers();
    const QRectF front = all.last().rect;
    // Must match the font paintEvent sets for the badge, or the text would no longer fit the box
    // measured here.
    QFont font = sizedFont(8, QFont::Bold);
    const QFontMetricsF fm(font);
    const qreal bw = fm.horizontalAdvance(_badge) + 10;
    const qreal bh = fm.height() + 4;
    const qreal top = (height() - front.height()) / 2 + 4;
    const qreal right = (width() - front.width()) / 2 + 4;
    return {width() - right - bw, top, bw, bh};
}

void CoverFan::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const ThemeData& theme = ThemeData::current();
    for (const FanLayerPlacement& layer : layers()) {
        p.save();
        const QPointF centre = layer.rect.center();
        // Moving the origin to the layer's centre first makes the turn go round the card's own
        // middle, which is why card is centred on 0, 0. The save and restore pair keeps this turn
        // out of the next layer.
        p.translate(centre);
        p.rotate(layer.pose.angle);
        const QRectF card(-layer.rect.width() / 2, -layer.rect.height() / 2, layer.rect.width(), layer.rect.height());
        paintShadow(p, card, layer.isFront);
        QPainterPath clip;
        clip.addRoundedRect(card, 6, 6);
        p.fillPath(clip, theme.colors.dark ? theme.colors.surface.lighter(150) : theme.colors.surface);
        if (layer.coverUrl) {
            p.setClipPath(clip);
            CoverImageStore::instance().paint(p, card, CoverSpec{.coverUrl = *layer.coverUrl, .size = card.size(), .borderRadius = 6},
                                              devicePixelRatioF());
            p.setClipping(false);
        } else {
            material_icon::paint(p, card, QStringLiteral("collections_bookmark_outlined"), theme.colors.secondary,
                                 std::max(8, qRound(0.34 * card.width())));
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(withAlpha(theme.colors.outline, 0.3), 1));
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.restore();
    }
    // Drawn after the loop, when no turn is in force, so the badge lies straight over the front
    // card.
    if (_showBadge) {
        const QRectF badge = badgeRect();
        const QColor ground = accent();
        p.setPen(Qt::NoPen);
        p.setBrush(ground);
        p.drawRoundedRect(badge, 4, 4);
        p.setFont(sizedFont(8, QFont::Bold));
        p.setPen(accessible_colors::readableOn(ground, theme.colors.onSecondary, 4.5));
        p.drawText(badge, Qt::AlignCenter, _badge);
    }
}

// --- CuratedListSuggestionCard ---

QString CuratedListSuggestionCard::reasonLabel(const TranslateFn& translate, const CuratedAffinity& affinity) {
    // With nothing liked, the label uses a phrase of its own instead of filling in a zero. With 4
    // matches and 2 liked, {owned} becomes 4 and {liked} becomes 2.
    if (affinity.likedCount < 1) {
        return translate(QStringLiteral("curated_affinity_reason"))
            .replace(QStringLiteral("{owned}"), QString::number(affinity.matchedCount));
    }
    return translate(QStringLiteral("curated_affinity_reason_liked"))
        .replace(QStringLiteral("{owned}"), QString::number(affinity.matchedCount))
        .replace(QStringLiteral("{liked}"), QString::number(affinity.likedCount));
}

QString CuratedListSuggestionCard::semanticsLabel(const TranslateFn& translate, const CuratedAffinity& affinity,
                                                  const QString& title) {
    return QStringList{title, reasonLabel(translate, affinity), translate(QStringLiteral("suggestion_badge_editorial"))}
        .join(QStringLiteral(", "));
}

// These sizes derive from the compact card: if that is 100 wide, a fan card is 200 wide with art
// 260 high, and a strip card is 208 wide.
qreal CuratedListSuggestionCard::fanCardWidth(const QWidget* context) { return 2.0 * CompactSuggestionCard::cardWidth(context); }
qreal CuratedListSuggestionCard::fanArtHeight(const QWidget* context) { return 1.3 * fanCardWidth(context); }
qreal CuratedListSuggestionCard::cardWidth(const QWidget* context) { return 2.0 * CompactSuggestionCard::cardWidth(context) + 8; }
qreal CuratedListSuggestionCard::stripArtWidth(const QWidget* context) { return 0.56 * CompactSuggestionCard::stripHeight(context); }

CuratedListSuggestionCard::CuratedListSuggestionCard(CuratedAffinity affinity, std::function<void()> onTap,
                                                     std::function<void()> onDismiss, std::optional<QString> dismissTooltip,
                                                     CuratedCardLayout layout, TranslateFn translate, QString language,
                                                     QWidget* parent)
    : QAbstractButton(parent), _affinity(std::move(affinity)), _onTap(std::move(onTap)), _onDismiss(std::move(onDismiss)),
      _dismissTooltip(std::move(dismissTooltip)), _layout(layout), _translate(std::move(translate)) {
    setObjectName(QStringLiteral("curatedListSuggestionCard"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    const QString title = _affinity.title(language);
    const QString reason = reasonLabel(_translate, _affinity);
    setAccessibleName(semanticsLabel(_translate, _affinity, title));
    connect(this, &QAbstractButton::clicked, this, [this] {
        // A press that has already dismissed the card must not open it too. Releasing the button
        // with setDown(false) is not enough: moving the mouse over the card while still holding
        // presses it again, and letting go would then click.
        if (_heldOut) return;
        if (_onTap) _onTap();
    });
    switch (_layout) {
    case CuratedCardLayout::row: _buildRow(title, reason); break;
    case CuratedCardLayout::strip: _buildStrip(title, reason); break;
    case CuratedCardLayout::fan: _buildFan(title, reason); break;
    }
    // The row has a close button instead and leaves _hold null, which the mouse handlers check
    // for. The other layouts show no dismiss control, so the accessible description names the
    // action.
    if (hasLongPress()) {
        setAccessibleDescription(_translate(QStringLiteral("recommendation_not_interested")));
        _hold = new QTimer(this);
        _hold->setSingleShot(true);
        _hold->setInterval(kLongPressMs);
        connect(_hold, &QTimer::timeout, this, [this] {
            // The flag and the button state are settled before the callback runs, and nothing here
            // touches the card after it.
            _heldOut = true;
            setDown(false);
            _dismissNow();
        });
    }
}

void CuratedListSuggestionCard::_buildFan(const QString& title, const QString& reason) {
    const ThemeData& theme = ThemeData::current();
    const qreal width = fanCardWidth(parentWidget());
    setFixedWidth(qRound(width));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 4);
    column->setSpacing(4);
    _fan = new CoverFan(_affinity.sampleCovers, 1.0, true, _translate, this);
    _fan->setFixedSize(qRound(width), qRound(fanArtHeight(parentWidget())));
    column->addWidget(_fan);
    column->addSpacing(4);
    column->addWidget(new ClampedText(title, sizedFont(13, QFont::DemiBold), theme.colors.onSurface, 2, true, "curatedTitle", this));
    column->addWidget(new ClampedText(reason, sizedFont(11, QFont::Normal), theme.colors.onSurfaceVariant, 2, true, "curatedReason", this));
    column->addStretch(1);
}

void CuratedListSuggestionCard::_buildStrip(const QString& title, const QString& reason) {
    const ThemeData& theme = ThemeData::current();
    // Has to come before the fan is sized: height() below is the strip height, which setFixedSize
    // applies at once.
    setFixedSize(qRound(cardWidth(parentWidget())), CompactSuggestionCard::stripHeight(parentWidget()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(6);
    const qreal art = stripArtWidth(parentWidget());
    // Shrinks the pose offsets along with the art. Art 112 wide against a fan card of 200 gives a
    // scale of 0.56, so an offset of -7 becomes -3.92; the angles stay as they are. The mark in
    // the text column stands in for the badge.
    _fan = new CoverFan(_affinity.sampleCovers, art / fanCardWidth(parentWidget()), false, _translate, this);
    _fan->setFixedSize(qRound(art), height());
    row->addWidget(_fan);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->addStretch(1);
    auto* mark = new QWidget(this);
    mark->setObjectName(QStringLiteral("curatedEditorialMark"));
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* markRow = new QHBoxLayout(mark);
    markRow->setContentsMargins(0, 0, 0, 0);
    markRow->setSpacing(3);
    const QColor ink = accessible_colors::readableOn(theme.colors.surface, accent(), 4.5);
    auto* icon = new QLabel(mark);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("auto_stories"), ink, 11, devicePixelRatioF()));
    markRow->addWidget(icon);
    markRow->addWidget(new ClampedText(_translate(QStringLiteral("suggestion_badge_editorial")), sizedFont(9, QFont::Bold), ink, 1,
                                       false, "curatedEditorial", mark),
                       1);
    column->addWidget(mark);
    column->addWidget(new ClampedText(title, sizedFont(12, QFont::Bold), theme.colors.onSurface, 2, false, "curatedTitle", this));
    column->addWidget(new ClampedText(reason, sizedFont(10, QFont::Normal), theme.colors.onSurfaceVariant, 2, false, "curatedReason", this));
    column->addStretch(1);
    row->addLayout(column, 1);
}

void CuratedListSuggestionCard::_buildRow(const QString& title, const QString& reason) {
    const ThemeData& theme = ThemeData::current();
    auto* row = new QHBoxLayout(this);
    // The extra 28 on the right makes room for the dismiss button, which is not in the layout. In
    // a row 300 wide the texts end at 262, and the button, placed by resizeEvent, covers 266 to
    // 298.
    row->setContentsMargins(10, 8, 10 + 28, 8);
    row->setSpacing(12);
    _fan = new CoverFan(_affinity.sampleCovers, 44.0 / fanCardWidth(parentWidget()), false, _translate, this);
    _fan->setFixedSize(44, 66);
    row->addWidget(_fan, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(new ClampedText(title, sizedFont(14, QFont::Bold), theme.colors.onSurface, 2, false, "curatedTitle", this));
    column->addWidget(new ClampedText(reason, sizedFont(12, QFont::Normal), theme.colors.onSurfaceVariant, 2, false, "curatedReason", this));
    column->addSpacing(2);
    column->addWidget(new SuggestionSourceBadge(_translate(QStringLiteral("suggestion_badge_editorial")), this), 0, Qt::AlignLeft);
    column->addStretch(1);
    row->addLayout(column, 1);
    _dismiss = new QToolButton(this);
    _dismiss->setObjectName(QStringLiteral("curatedDismiss"));
    _dismiss->setIcon(material_icon::icon(QStringLiteral("close"), theme.colors.onSurfaceVariant, 16));
    _dismiss->setIconSize(QSize(16, 16));
    _dismiss->setFixedSize(32, 32);
    _dismiss->setAutoRaise(true);
    _dismiss->setCursor(Qt::PointingHandCursor);
    if (_dismissTooltip) {
        _dismiss->setToolTip(suggestion_views::plainTooltip(*_dismissTooltip));
        _dismiss->setAccessibleName(*_dismissTooltip);
    }
    connect(_dismiss, &QToolButton::clicked, this, [this] { _dismissNow(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumHeight(66 + 16);
}

void CuratedListSuggestionCard::_dismissNow() {
    if (_onDismiss) _onDismiss();
}

void CuratedListSuggestionCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeData& theme = ThemeData::current();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A strip card keeps its panel at all times and so shows no hover or press tint; the other
    // layouts are bare until then.
    if (_layout == CuratedCardLayout::strip) {
        p.setPen(QPen(withAlpha(theme.colors.outline, 0.35), 1));
        p.setBrush(accessible_colors::composite(withAlpha(theme.colors.onSurface, 0.035), theme.colors.surface));
        p.drawRoundedRect(box, 8, 8);
    } else if (isDown() || underMouse()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(theme.colors.onSurface, isDown() ? 0.08 : 0.04));
        p.drawRoundedRect(box, 10, 10);
    }
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(theme.colors.primary, 2));
        // The line runs 1 pixel inside the widget in total, so the 2 pixel pen, centred on it, is
        // not cut at the edge.
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
}

void CuratedListSuggestionCard::mousePressEvent(QMouseEvent* event) {
    _heldOut = false;
    // Only the left button starts the hold. A right click dismisses through contextMenuEvent, and
    // a timer running as well could dismiss a second time.
    if (_hold && event->button() == Qt::LeftButton) _hold->start();
    QAbstractButton::mousePressEvent(event);
}

void CuratedListSuggestionCard::mouseReleaseEvent(QMouseEvent* event) {
    if (_hold) _hold->stop();
    QAbstractButton::mouseReleaseEvent(event);
    // Cleared only after the base handler, because that is where clicked is emitted, and the click
    // handler reads the flag.
    _heldOut = false;
}

void CuratedListSuggestionCard::contextMenuEvent(QContextMenuEvent* event) {
    // The desktop's long press: a right click (or the menu key) asks to stop suggesting the list.
    if (!hasLongPress()) return QAbstractButton::contextMenuEvent(event);
    event->accept();
    _dismissNow();
}

void CuratedListSuggestionCard::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    if (_dismiss) _dismiss->move(width() - 32 - 2, 2);
}
