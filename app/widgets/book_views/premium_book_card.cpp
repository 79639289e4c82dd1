/*
 * Paints books as cards in two forms, a wide hero row and a cover-sized standard card, and runs
 * the scrolling list of hero rows. The delegate picks the form, asks CardHoverAnimator how far the
 * hover effect has run for that index, then lays the availability badge, selection mark and focus
 * ring over the card. BookCardListView turns presses, long presses and keys into signals, testing
 * clicks against the same hero rectangles the painting uses. The delegate's optional set of
 * selected ids doubles as the mode switch: while it holds a set, even an empty one, long presses
 * and status taps are off.
 */
#include "widgets/book_views/premium_book_card.h"

#include <array>
#include <algorithm>
#include <cmath>

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include "models/book.h"
#include "widgets/book_views/book_status.h"
#include "theme/app_design.h"
#include "theme/status_colors.h"
#include "theme/theme_data.h"
#include "utils/book_color_seed.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"
#include "widgets/book_views/not_owned_treatment.h"
#include "widgets/book_views/selectable_book_tile.h"
#include "widgets/book_views/wishlist_availability_badge.h"

namespace {

const QColor kBlueAccent = QColor::fromRgba(0xFF448AFF);
constexpr qreal kPremiumPillHeight = 20;
constexpr qreal kPremiumPillPadding = 8;

// Both the pill's width and its drawn text come from this string; measuring anything else, such as
// the label before upper-casing, would give a box that doesn't fit.
QString pillText(const Book& book, const BookViewDeps& deps) {
    return book_status::readingStatusLabel(deps.translate, book_view::readingStatusOf(book)).toUpper();
}

// Width is the text's advance plus 8 of padding on each side and any icon space: a text 50 wide
// gives 66, or 81 with the loan pill's 15 for its icon.
QRectF pillAt(const QPointF& topLeft, const QString& text, qreal iconWidth = 0) {
    const qreal width = QFontMetricsF(book_view::pillFont()).horizontalAdvance(text) + 2 * kPremiumPillPadding + iconWidth;
    return {topLeft, QSizeF(width, kPremiumPillHeight)};
}

// The web image over the generated cover, treated like it; web addresses only.
void paintCover(QPainter& painter, const QRectF& box, qreal radius, const Book& book, const BookViewDeps& deps,
                qreal dpr) {
    const OwnershipMark mark = ownershipMarkOf(book);
    const QColor color = book_view::treated(PremiumBookCard::generatedColor(book), mark);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter.save();
    // Intersecting keeps the caller's clip in force, so a cover inside a card can't paint beyond
    // the card's rounded corners.
    painter.setClipPath(clip, Qt::IntersectClip);
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    fill.setColorAt(0, color);
    fill.setColorAt(1, withAlpha(color, 0.6));
    painter.fillRect(box, fill);
    const qreal pad = 10, width = box.width() - 2 * pad;
    const QFont title = book_view::fontOf(14, 700), author = book_view::fontOf(11, 400, true);
    const QString text = book.title();
    const QString by = book.author().value_or(QString());
    // Without a painter this call serves only to get the title's height, needed before the block
    // can be centred; the font, width and line limit must match the drawing call below.
    const qreal titleH = book_view::paintLines(nullptr, {}, width, text, title, 3, Qt::AlignHCenter);
    const qreal authorH = by.isEmpty() ? 0 : QFontMetricsF(author).height();
    const qreal iconSize = 22;
    // Centres title, author, a gap of 6 and the icon as one block. With a box 180 high, a title of
    // 40 and an author line of 14, the block starts (180 - 40 - 14 - 6 - 22) / 2 = 49 below the
    // top.
    const qreal top = box.top() + (box.height() - titleH - authorH - 6 - iconSize) / 2;
    painter.setPen(Qt::white);
    book_view::paintLines(&painter, QPointF(box.left() + pad, top), width, text, title, 3, Qt::AlignHCenter);
    if (!by.isEmpty()) {
        painter.setPen(withAlpha(Qt::white, 0.75));
        book_view::paintLines(&painter, QPointF(box.left() + pad, top + titleH), width, by, author, 1, Qt::AlignHCenter);
    }
    material_icon::paint(painter, QRectF(box.left(), top + titleH + authorH + 6, box.width(), iconSize),
                         QStringLiteral("menu_book"), withAlpha(Qt::white, 0.35), int(iconSize));
    const QString url = book.displayCoverUrl().value_or(QString());
    // The generated cover is already painted, so it stays visible when there is no web address or
    // the image isn't ready yet. The prefix test accepts both http and https.
    if (url.startsWith(QLatin1String("http"))) {
        const CoverSpec spec{.coverUrl = url, .size = box.size(), .borderRadius = radius, .mark = mark};
        const CoverImageStore::Lookup found = CoverImageStore::instance().lookup(spec, dpr);
        if (found.state == CoverImageStore::State::Ready) painter.drawPixmap(box.topLeft(), found.pixmap);
    }
    painter.restore();
    // Drawn after the restore, so the cover's rounded clip no longer applies, and last, so a
    // loaded image can't hide it. This mark is worked out separately from the one that tinted the
    // cover, as it also depends on whether the book has a reading status.
    const OwnershipMark badge = badgeMarkOf(book, book_status::hasReadingStatus(book.readingStatus()));
    if (badge != OwnershipMark::none)
        ownership_badge::paint(painter, box.topLeft() + QPointF(8, 8), badge, 13,
                               ownership_badge::colorsFor(ThemeData::current()));
    (void)deps;
}

// A loan pill: plain (no fill, muted ink, outline border) or over an image (dark, white).
void paintLoanPill(QPainter& painter, const QPointF& topLeft, const Book& book, const BookViewDeps& deps, bool onImage) {
    const QString key = PremiumBookCard::loanKey(book);
    if (key.isEmpty()) return;
    const ColorSchemeSpec& c = ThemeData::current().colors;
    const QString text = deps.translate(key).toUpper();
    // The extra 15 is the icon's 11 plus a gap of 4. The text offset further down repeats that
    // sum, so the two must change together.
    const QRectF box = pillAt(topLeft, text, 11 + 4);
    const QColor ink = onImage ? Qt::white : (c.onSurfaceVariant.isValid() ? c.onSurfaceVariant : c.onSurface);
    const QColor border = onImage ? withAlpha(Qt::white, 0.6) : (c.outline.isValid() ? c.outline : c.onBackground);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 1));
    painter.setBrush(onImage ? withAlpha(Qt::black, 0.65) : QColor(Qt::transparent));
    // Insetting by half a pixel keeps the 1 wide outline within the box: an 80 by 20 pill is
    // stroked along a 79 by 19 path.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), box.height() / 2, box.height() / 2);
    const bool borrowed = key == QLatin1String("reading_status_borrowed");
    material_icon::paint(painter, QRectF(box.left() + kPremiumPillPadding, box.top(), 11, box.height()),
                         borrowed ? QStringLiteral("call_received") : QStringLiteral("call_made"), ink, 11);
    painter.setPen(ink);
    painter.setFont(book_view::pillFont());
    painter.drawText(box.adjusted(kPremiumPillPadding + 15, 0, -kPremiumPillPadding, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
    painter.restore();
}

}  // namespace

QColor PremiumBookCard::generatedColor(const Book& book) {
    return QColor::fromRgba(generatedCoverArgb(bookColorSeed(book)));
}

// The row includes the gap below the card, so the space between cards belongs to an item but not
// to its card. The list's mouse handlers use this rectangle to ignore clicks there.
QRectF PremiumBookCard::heroCardRect(const QRectF& row) {
    return {row.left(), row.top(), row.width(), row.height() - kHeroBottomMargin};
}

QRectF PremiumBookCard::heroCoverRect(const QRectF& row) {
    const QRectF card = heroCardRect(row);
    return {card.left() + kHeroPadding, card.top() + kAccentBar + kHeroPadding, kHeroCoverWidth, kHeroCoverHeight};
}

// Returns an empty rectangle when the book has no reading status. Such a rectangle contains no
// point, so a click on that book falls through to a plain tap.
QRectF PremiumBookCard::heroStatusRect(const QRectF& row, const Book& book, const BookViewDeps& deps) {
    if (!book_status::hasReadingStatus(book.readingStatus())) return {};
    const QRectF cover = heroCoverRect(row);
    return pillAt(QPointF(cover.right() + kHeroPadding, cover.top()), pillText(book, deps));
}

// The pill is built at the origin just to learn its width, then moved so its right edge sits 8
// inside the cover: with the cover's right edge at 160 and a pill 70 wide, its left edge is 82.
QRectF PremiumBookCard::standardStatusRect(const QRectF& cover, const Book& book, const BookViewDeps& deps) {
    if (!book_status::hasReadingStatus(book.readingStatus())) return {};
    const QRectF pill = pillAt({}, pillText(book, deps));
    return pill.translated(cover.right() - 8 - pill.width(), cover.top() + 8);
}

// Borrowed wins when both flags are set, and an unset flag counts as false. The result is a
// translation key and is also compared by paintLoanPill to choose the icon, so a renamed key must
// change there too.
QString PremiumBookCard::loanKey(const Book& book) {
    if (book.isBorrowed().value_or(false)) return QStringLiteral("reading_status_borrowed");
    if (book.isLent().value_or(false)) return QStringLiteral("reading_status_lent");
    return {};
}

QString PremiumBookCard::accessibleLabel(const Book& book) {
    const QString author = book.author().value_or(QString());
    return author.isEmpty() ? book.title() : book.title() + QStringLiteral(", ") + author;
}

// Hover runs from 0 to 1 and affects only the shadow: halfway, its opacity is 0.225 and its
// vertical offset 6.
void PremiumBookCard::paintHero(QPainter& painter, const QRectF& row, const Book& book, const BookViewDeps& deps,
                                qreal hover, qreal dpr) {
    const ThemeData& theme = ThemeData::current();
    const ColorSchemeSpec& c = theme.colors;
    const QRectF card = heroCardRect(row);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const ShadowSpec shadow{withAlpha(c.primary, 0.15 + 0.15 * hover), QPointF(0, 4 + 4 * hover), 20 + 10 * hover, 0};
    // Must come before the clip is set, because the shadow lies outside the card and would be cut
    // away.
    AppDesign::paintShadows(painter, card, kHeroRadius, {shadow});
    QPainterPath clip;
    clip.addRoundedRect(card, kHeroRadius, kHeroRadius);
    painter.setClipPath(clip, Qt::IntersectClip);
    painter.fillRect(card, theme.card.color.isValid() ? theme.card.color : c.surface);
    QLinearGradient accent(card.topLeft(), card.topRight());
    accent.setColorAt(0, c.primary);
    accent.setColorAt(1, c.secondary);
    // A plain rectangle is enough, as the clip rounds its upper corners.
    painter.fillRect(QRectF(card.left(), card.top(), card.width(), kAccentBar), accent);

    const QRectF cover = heroCoverRect(row);
    AppDesign::paintShadows(painter, cover, 12, AppDesign::subtleShadow());
    paintCover(painter, cover, 12, book, deps, dpr);

    const qreal left = cover.right() + kHeroPadding;
    const qreal width = card.right() - kHeroPadding - left;
    // Runs down the text column. Each part that is present moves it on by its own height plus a
    // gap, so a missing status or loan pill leaves no hole above the title.
    qreal y = cover.top();
    if (book_status::hasReadingStatus(book.readingStatus())) {
        const QRectF pill = heroStatusRect(row, book, deps);
        QLinearGradient fill(pill.topLeft(), pill.topRight());
        fill.setColorAt(0, c.primary);
        fill.setColorAt(1, c.secondary);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setPen(Qt::white);
        painter.setFont(book_view::pillFont());
        painter.drawText(pill, Qt::AlignCenter, pillText(book, deps));
        y = pill.bottom() + 8;
    }
    if (!loanKey(book).isEmpty()) {
        paintLoanPill(painter, QPointF(left, y), book, deps, false);
        y += kPremiumPillHeight + 8;
    }
    const TextStyleSpec& headline = theme.text.headlineSmall;
    painter.setPen(headline.color.isValid() ? headline.color : c.onSurface);
    // The returned height covers the lines really used, at most two, so the author sits 4 below a
    // short title as well as a wrapped one.
    y += book_view::paintLines(&painter, QPointF(left, y), width, book.title(), book_view::fontOf(headline.size, 700), 2,
                               Qt::AlignLeft);
    if (const QString author = book.author().value_or(QString()); !author.isEmpty()) {
        const TextStyleSpec& body = theme.text.bodyLarge;
        painter.setPen(theme.text.bodySmall.color.isValid() ? theme.text.bodySmall.color : c.onSurfaceVariant);
        book_view::paintLines(&painter, QPointF(left, y + 4), width, author, book_view::fontOf(body.size, body.weight), 1,
                              Qt::AlignLeft);
    }
    const QFont tapFont = book_view::fontOf(theme.text.labelLarge.size, 500);
    const qreal tapHeight = QFontMetricsF(tapFont).height();
    // Anchored to the cover's lower edge instead of the running position, so the hint stays in
    // place whatever the title's length.
    const qreal tapTop = cover.bottom() - tapHeight;
    material_icon::paint(painter, QRectF(left, tapTop, 18, tapHeight), QStringLiteral("touch_app"), c.primary, 18);
    painter.setPen(c.primary);
    painter.setFont(tapFont);
    painter.drawText(QRectF(left + 24, tapTop, width - 24, tapHeight), Qt::AlignVCenter | Qt::AlignLeft,
                     deps.translate(QStringLiteral("tap_to_view")));
    painter.restore();
}

void PremiumBookCard::paintStandard(QPainter& painter, const QRectF& cell, qreal coverHeight, const Book& book,
                                    const BookViewDeps& deps, qreal hover, qreal dpr) {
    const ColorSchemeSpec& c = ThemeData::current().colors;
    const QRectF box(cell.left(), cell.top(), cell.width() - kStandardMargin, coverHeight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Scaled about the card's centre while hovered.
    const qreal scale = 1.0 + (kHoverScale - 1.0) * hover;
    // Moving the centre to the origin, scaling and moving back keeps the centre fixed; scaling
    // alone would also shift the card away from its cell. All later drawing, clip included, uses
    // these scaled coordinates.
    painter.translate(box.center());
    painter.scale(scale, scale);
    painter.translate(-box.center());
    // Painted before the clip for the same reason as in paintHero. The glow replaces the normal
    // shadow at the halfway point instead of blending in.
    AppDesign::paintShadows(painter, box, kStandardRadius,
                            hover > 0.5 ? AppDesign::glowShadow(c.primary) : AppDesign::cardShadow());
    QPainterPath clip;
    clip.addRoundedRect(box, kStandardRadius, kStandardRadius);
    painter.setClipPath(clip, Qt::IntersectClip);
    paintCover(painter, box, kStandardRadius, book, deps, dpr);
    // The tint goes over the cover but under the pills, which keep their own colours while
    // hovered.
    if (hover > 0) {
        QLinearGradient overlay(box.topLeft(), box.bottomLeft());
        overlay.setColorAt(0, Qt::transparent);
        overlay.setColorAt(1, withAlpha(c.primary, 0.5 * hover));
        painter.fillRect(box, overlay);
    }
    paintLoanPill(painter, box.topLeft() + QPointF(8, 8), book, deps, true);
    if (book_status::hasReadingStatus(book.readingStatus())) {
        const book_view::StatusLook look = book_view::statusLook(deps, book_view::readingStatusOf(book), kBlueAccent);
        const QRectF pill = standardStatusRect(box, book, deps);
        const status_colors::Badge badge = status_colors::onCover(look.color);
        painter.setPen(Qt::NoPen);
        painter.setBrush(badge.fill);
        painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        painter.setPen(badge.ink);
        painter.setFont(book_view::pillFont());
        painter.drawText(pill, Qt::AlignCenter, pillText(book, deps));
    }
    painter.restore();
}

// The filter sits on the viewport because that is the widget receiving an item view's mouse
// events, and tracking is needed to get moves with no button held. The view owns the animator as
// its parent.
CardHoverAnimator::CardHoverAnimator(QAbstractItemView* view, int durationMs)
    : QObject(view), _view(view), _duration(durationMs) {
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, &CardHoverAnimator::_tick);
}

// Progress is stored linearly and eased only when read, so reversing direction midway continues
// from the same point. A stored 0.5 reads as 1 - 0.5 cubed = 0.875; an index with no entry reads
// as 0.
qreal CardHoverAnimator::progress(const QModelIndex& index) const {
    const auto it = _linear.constFind(QPersistentModelIndex(index));
    if (it == _linear.constEnd()) return 0;
    return QEasingCurve(QEasingCurve::OutCubic).valueForProgress(*it);
}

// Returns false so the view still handles each event itself; the filter only observes.
bool CardHoverAnimator::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::MouseMove) _setHovered(_view->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
    else if (event->type() == QEvent::Leave) _setHovered({});
    return false;
}

// Entering a card adds it at 0, while one still fading out keeps its value and grows again from
// there. The card being left stays in the map, so several can animate at once. The clock is
// restarted only when the timer was idle, which keeps idle time out of the first step.
void CardHoverAnimator::_setHovered(const QModelIndex& index) {
    if (QPersistentModelIndex(index) == _hovered) return;
    _hovered = index;
    _view->viewport()->setCursor(index.isValid() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (index.isValid() && !_linear.contains(_hovered)) _linear.insert(_hovered, 0);
    if (!_timer.isActive()) {
        _clock.start();
        _timer.start();
    }
}

void CardHoverAnimator::_tick() {
    // Steps follow the time really elapsed, so late ticks don't slow the effect: 16 ms of a 200 ms
    // duration adds 0.08.
    const qreal step = qreal(_clock.restart()) / _duration;
    for (auto it = _linear.begin(); it != _linear.end();) {
        const bool toward = it.key() == _hovered;
        it.value() = std::clamp(it.value() + (toward ? step : -step), 0.0, 1.0);
        // Drops entries whose row has left the model and cards that have fully faded. Iteration
        // has to resume from what erase returns, since the erased iterator is no longer valid.
        if (!it.key().isValid() || (!toward && it.value() <= 0)) it = _linear.erase(it);
        else ++it;
    }
    bool moving = false;
    // Something is still moving while the hovered card is below 1 or another is above 0. The
    // repaint comes before the timer stops, so the final state is drawn too.
    for (auto it = _linear.cbegin(); it != _linear.cend(); ++it) moving |= it.key() == _hovered ? *it < 1 : *it > 0;
    _view->viewport()->update();
    if (!moving) _timer.stop();
}

PremiumBookCardDelegate::PremiumBookCardDelegate(BookViewDeps deps, bool isHero, QAbstractItemView* view, qreal width,
                                                 qreal height)
    : QStyledItemDelegate(view), _deps(std::move(deps)), _hero(isHero), _width(width), _height(height),
      _hover(new CardHoverAnimator(view, isHero ? 300 : 200)) {
    // With no translator the key itself is shown, which lets the painting code call translate
    // without checking it.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
}

QRectF PremiumBookCardDelegate::statusRect(const QRect& cell, const QModelIndex& index) const {
    const Book* book = book_view::bookOf(index);
    if (!book) return {};
    if (_hero) return PremiumBookCard::heroStatusRect(QRectF(cell), *book, _deps);
    return PremiumBookCard::standardStatusRect(QRectF(cell.left(), cell.top(), _width, _height), *book, _deps);
}

// Three outcomes: nothing outside selection mode, otherwise true or false. A book without an id
// counts as unselected.
std::optional<bool> PremiumBookCardDelegate::selectedState(const Book& book) const {
    if (!_selected) return std::nullopt;
    return book.id() && _selected->contains(*book.id());
}

// Labels are keyed by ISBN. A book without one, or with no entry, yields an empty string, which
// painting and measuring both take to mean no badge.
QString PremiumBookCardDelegate::availabilityLabel(const Book& book) const {
    return book.isbn() ? _labels.value(*book.isbn()) : QString();
}

// The position and maximum width passed here must equal those in paint, or the reported box won't
// match the visible badge. A card 300 wide allows the badge 284.
QRectF PremiumBookCardDelegate::availabilityRect(const QRect& cell, const Book& book) const {
    const QString label = availabilityLabel(book);
    if (label.isEmpty()) return {};
    const QRectF card = cardBox(QRectF(cell));
    // Measured on an image: the badge's painter gives the box it took.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    // A single pixel is enough, since only the returned box matters. The painter is declared after
    // the image so that it is destroyed first, as Qt requires of a paint device.
    QPainter painter(&scratch);
    return wishlist_availability_badge::paint(painter, card.bottomLeft() + QPointF(8, -8), card.width() - 16, label);
}

QRectF PremiumBookCardDelegate::cardBox(const QRectF& cell) const {
    return _hero ? PremiumBookCard::heroCardRect(cell) : QRectF(cell.left(), cell.top(), _width - 16, _height);
}

// An index without a book draws nothing. The overlays come after the card because both card
// painters restore the painter's clip and scale; the selection mark goes over the badge, and the
// focus ring over both.
void PremiumBookCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Book* book = book_view::bookOf(index);
    if (!book) return;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const qreal hover = _hover->progress(index);
    if (_hero) PremiumBookCard::paintHero(*painter, QRectF(option.rect), *book, _deps, hover, dpr);
    else PremiumBookCard::paintStandard(*painter, QRectF(option.rect), _height, *book, _deps, hover, dpr);
    const QRectF box = cardBox(QRectF(option.rect));
    // Laid over the card, 8 in from its left and bottom edges.
    if (const QString label = availabilityLabel(*book); !label.isEmpty())
        wishlist_availability_badge::paint(*painter, box.bottomLeft() + QPointF(8, -8), box.width() - 16, label);
    selectable_book_tile::paint(*painter, box, selectedState(*book), ThemeData::current(),
                                _hero ? PremiumBookCard::kHeroRadius : PremiumBookCard::kStandardRadius);
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(ThemeData::current().colors.primary, 2));
        // Inset by 1 so the ring's 2 wide stroke stays inside the card's box.
        painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 12, 12);
        painter->restore();
    }
}

// Fractions are rounded up so a cell is never smaller than its contents: 180.4 becomes 181. The
// hero size ignores the index, which the list's uniform item sizes rely on.
QSize PremiumBookCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    if (_hero) return {320, int(std::ceil(PremiumBookCard::heroHeight()))};
    return {int(std::ceil(_width)), int(std::ceil(_height + PremiumBookCard::kStandardMargin))};
}

BookCardListView::BookCardListView(QAbstractItemModel* model, BookViewDeps deps, QWidget* parent)
    : QListView(parent) {
    setObjectName(QStringLiteral("bookCardList"));
    // Parented to the view because setItemDelegate doesn't take ownership.
    _delegate = new PremiumBookCardDelegate(std::move(deps), true, this);
    setItemDelegate(_delegate);
    setUniformItemSizes(true);
    // Selection lives in the delegate's id set, so the view's own selection is switched off; the
    // current index still serves keyboard focus.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // No margin at the bottom, because each row already ends with its own gap.
    setViewportMargins(16, 16, 16, 0);
    verticalScrollBar()->setSingleStep(32);
    setModel(model);
    // A finished download repaints the whole viewport, and paintCover then finds the image ready.
    // The empty qOverload picks the update() without arguments.
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, viewport(), qOverload<>(&QWidget::update));
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    connect(&_longPress, &QTimer::timeout, this, [this] {
        // Checked again when the timer fires: the pressed row may have been removed, or selection
        // mode entered, while the button was held.
        if (!_pressed.isValid() || _delegate->selectedIds()) return;
        _longPressFired = true;
        emit enterSelectionRequested(_pressed);
    });
}

// Passing nothing leaves selection mode, while an empty set stays in it with no book selected.
void BookCardListView::setSelectedIds(std::optional<QSet<QString>> ids) {
    _delegate->setSelectedIds(std::move(ids));
    viewport()->update();
}

void BookCardListView::setAvailabilityLabels(QHash<QString, QString> labels) {
    _delegate->setAvailabilityLabels(std::move(labels));
    viewport()->update();
}

// Starts a new gesture and clears what the last one left. Other buttons and the gap below a card
// leave nothing pressed, so their release does nothing. QListView's own press handling is not
// called, hence the explicit current index.
void BookCardListView::mousePressEvent(QMouseEvent* event) {
    _longPressFired = false;
    _pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : QModelIndex();
    if (_pressed.isValid() && !PremiumBookCard::heroCardRect(QRectF(visualRect(_pressed))).contains(event->position()))
        _pressed = QPersistentModelIndex();
    if (_pressed.isValid()) {
        _pressPos = event->position().toPoint();
        setCurrentIndex(_pressed);
        if (!_delegate->selectedIds()) _longPress.start();
    }
    event->accept();
}

// Qt delivers the second press of a quick pair as a double click; treating it as a press lets its
// release count as another tap.
void BookCardListView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void BookCardListView::mouseMoveEvent(QMouseEvent* event) {
    // Small jitter is tolerated: a move of 6 and 6 sums to 12 and is still a tap, while 8 and 5
    // makes 13 and cancels both the tap and the long press.
    if (_pressed.isValid() && (event->position().toPoint() - _pressPos).manhattanLength() > 12) {
        _longPress.stop();
        _pressed = QPersistentModelIndex();
    }
    QListView::mouseMoveEvent(event);
}

void BookCardListView::mouseReleaseEvent(QMouseEvent* event) {
    _longPress.stop();
    // Copied before the member is cleared, so the early returns below can't leave a stale press
    // behind. A tap needs the left button, the same row for press and release, and no long press
    // already reported.
    const QModelIndex pressed = _pressed;
    _pressed = QPersistentModelIndex();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !pressed.isValid() || index != pressed || _longPressFired) return;
    if (!PremiumBookCard::heroCardRect(QRectF(visualRect(index))).contains(event->position())) return;
    // In selection mode the whole card is one tap target, the status pill included.
    if (!_delegate->selectedIds() && _delegate->statusRect(visualRect(index), index).contains(event->position()))
        emit statusRequested(index);
    else emit bookTapped(index);
}

// Return, Enter and Space act as a tap on the current card, and the Menu key stands in for the
// long press, doing nothing in selection mode. Other keys, such as the arrows, go to QListView.
void BookCardListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        current.isValid()) {
        emit bookTapped(current);
        return;
    }
    if (event->key() == Qt::Key_Menu) {
        if (current.isValid() && !_delegate->selectedIds()) emit enterSelectionRequested(current);
        return;
    }
    QListView::keyPressEvent(event);
}
