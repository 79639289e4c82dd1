/*
 * Shows and edits a rating kept as an integer from 0 to 10, two units to a star, as five painted
 * icons. Mouse, keyboard and assistive tools all end in one callback; the widget does not change
 * its own rating on input, so the owner has to call setRating for the new value to appear. A row
 * widget sets the stars beside a page count and stacks the two when space is short. An accessible
 * slider, whose factory the first star widget registers, reads and steps that same widget.
 */
#include "screens/book_details/star_rating_widget.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include "screens/book_details/rating_format.h"
#include "theme/accessible_colors.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/text_labels.h"

namespace {

using material_palette::kAmber;
const QColor kGrey(0x9E, 0x9E, 0x9E);

// Matters for odd ratings, where a step of two overshoots: 9 + 2 becomes 10 and 1 - 2 becomes 0.
int clampRating(int value) { return std::clamp(value, 0, 10); }

// The icon font has no rounded stars; its plain ones stand in.
QString glyphName(const QString& icon) {
    if (icon == QLatin1String("star_rounded")) return QStringLiteral("star");
    if (icon == QLatin1String("star_half_rounded")) return QStringLiteral("star_half");
    return QStringLiteral("star_outline");
}

}  // namespace

StarRatingWidget::StarRatingWidget(TranslateFn translate, QString localeTag, QWidget* parent)
    : QWidget(parent), _translate(std::move(translate)), _localeTag(std::move(localeTag)) {
    setObjectName(QStringLiteral("starRating"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The factory must be in place before anything asks for this widget's accessible interface,
    // and setting the name below can already cause that.
    star_rating_accessible::install();
    setAccessibleName(accessibleLabel());
}

// Does not call the rating callback, so an owner can answer the callback by calling this without
// starting a loop. No rating and a rating of 0 count as different here although they look the
// same.
void StarRatingWidget::setRating(std::optional<int> rating) {
    if (rating == _rating) return;
    _rating = rating;
    setAccessibleName(accessibleLabel());
    update();
    // Sent after the new rating is stored, since valueText reads it.
    QAccessibleValueChangeEvent event(this, valueText());
    QAccessible::updateAccessibility(&event);
}

// Tapping star 4 asks for 8, and tapping it again at 8 asks for no rating at all. From 7, where
// star 4 is half filled, the tap gives 8 and does not clear.
std::optional<int> StarRatingWidget::ratingForTap(std::optional<int> current, int star) {
    const int value = 2 * star;
    if (current == value) return std::nullopt;
    return value;
}

// A rating of 7 is 3.5 stars: stars 1 to 3 are full, star 4 is half because 3.5 reaches 4 - 0.5,
// and star 5 is an outline.
QString StarRatingWidget::starIcon(std::optional<int> rating, int star) {
    const double v = rating.value_or(0) / 2.0;
    if (v >= star) return QStringLiteral("star_rounded");
    if (v >= star - 0.5) return QStringLiteral("star_half_rounded");
    return QStringLiteral("star_outline_rounded");
}

QString StarRatingWidget::formatStars(int rating) const { return formatStarRating(_localeTag, rating / 2.0); }

QString StarRatingWidget::valueText() const { return formatStars(_rating.value_or(0)); }

// The text is empty without a translate function; otherwise the current number of stars replaces
// the placeholder in the translation.
QString StarRatingWidget::accessibleLabel() const {
    QString label = _translate ? _translate(QStringLiteral("rating_semantic_label")) : QString();
    return label.replace(QStringLiteral("{rating}"), valueText());
}

// An empty result means that no step is possible, not that the rating is to be cleared. An unrated
// book counts as 0 and goes to 2, while 7 goes to 9, keeping its half star.
std::optional<int> StarRatingWidget::increased() const {
    const int rating = _rating.value_or(0);
    if (rating >= 10) return std::nullopt;
    return clampRating(rating + 2);
}

// Stepping down ends at a rating of 0, not at no rating; only a repeated tap asks for the latter.
std::optional<int> StarRatingWidget::decreased() const {
    const int rating = _rating.value_or(0);
    if (rating <= 0) return std::nullopt;
    return clampRating(rating - 2);
}

// The test is essential: passing the empty result on to emitRating would ask the owner to clear a
// full rating.
void StarRatingWidget::increase() {
    if (const std::optional<int> next = increased()) emitRating(next);
}

void StarRatingWidget::decrease() {
    if (const std::optional<int> next = decreased()) emitRating(next);
}

void StarRatingWidget::emitRating(std::optional<int> rating) {
    if (_onRating) _onRating(rating);
}

QSize StarRatingWidget::sizeHint() const { return {5 * kTarget, kTarget}; }

QSize StarRatingWidget::minimumSizeHint() const { return {5 * kTarget / 2, kTarget / 2}; }

// At most 1, so the stars shrink in a narrow widget but do not grow in a wide one. Painting and
// hit testing both use it, which keeps clicks on the star that is seen.
qreal StarRatingWidget::scale() const { return std::min<qreal>(1.0, qreal(width()) / (5 * kTarget)); }

void StarRatingWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = scale();
    const qreal target = kTarget * s;
    const int size = std::max(1, qRound(kStarSize * s));
    // Centres the row of stars when the widget is taller than a star's target.
    const qreal top = (height() - target) / 2.0;
    const QColor surface = palette().color(QPalette::Window);
    const QColor filled = accessible_colors::readableOn(surface, kAmber, 1.8);
    QColor empty = kGrey;
    empty.setAlphaF(0.4);
    for (int i = 1; i <= 5; ++i) {
        const QString icon = starIcon(_rating, i);
        const QRectF box((i - 1) * target, top, target, target);
        material_icon::paint(painter, box, glyphName(icon), icon == QLatin1String("star_outline_rounded") ? empty : filled, size);
    }
    if (hasFocus()) {
        QPen pen(ThemeData::current().colors.primary, 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by one pixel so that the two-pixel pen stays inside the outer edge.
        painter.drawRoundedRect(QRectF(1, top + 1, 5 * target - 2, target - 2), 8, 8);
    }
}

void StarRatingWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const qreal target = kTarget * scale();
    // With a target 40 wide, x = 85 gives 2.125, cut to 2, so star 3. A release to the right of
    // the fifth star gives 6 or more and is dropped below.
    const int star = int(event->position().x() / target) + 1;
    if (star < 1 || star > 5) return;
    emitRating(ratingForTap(_rating, star));
}

void StarRatingWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        increase();
        return;
    case Qt::Key_Left:
    case Qt::Key_Down:
        decrease();
        return;
    default:
        // The base class ignores other keys, which lets them travel on to the parent.
        QWidget::keyPressEvent(event);
    }
}

void StarRatingWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The focus ring is painted by paintEvent, so gaining or losing focus needs a repaint.
    update();
}

void StarRatingWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

namespace book_metadata_caption {

QString styleSheet() {
    return QStringLiteral("color: %1; font-size: 12px; font-weight: 700; letter-spacing: 1px; background: transparent;")
        .arg(material_palette::kGrey600.name());
}

QLabel* make(const QString& text, QWidget* parent) {
    QLabel* label = text_labels::plain(text.toUpper(), parent);
    label->setObjectName(QStringLiteral("metadataCaption"));
    label->setStyleSheet(styleSheet());
    return label;
}

}  // namespace book_metadata_caption

namespace {

// Adding the child to the layout makes the column its parent, whatever parent it was created with.
QWidget* labelledColumn(const QString& label, QWidget* child, QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(book_metadata_caption::make(label, column));
    layout->addWidget(child, 0, Qt::AlignLeft);
    return column;
}

}  // namespace

// The translate function is called here without a test, so it must be set, although the star
// widget itself accepts an empty one.
BookRatingRow::BookRatingRow(TranslateFn translate, QString localeTag, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("bookRatingRow"));
    _stars = new StarRatingWidget(translate, std::move(localeTag), this);
    _ratingBlock = labelledColumn(translate(QStringLiteral("rating_label")), _stars, this);
    // Removes the left alignment given by labelledColumn, so the stars get the full column width
    // and can scale to it.
    _ratingBlock->layout()->setAlignment(_stars, Qt::Alignment());
    _pages = new QLabel(this);
    _pages->setObjectName(QStringLiteral("pageCountValue"));
    _pages->setTextFormat(Qt::PlainText);
    _pagesBlock = labelledColumn(translate(QStringLiteral("page_count_label")), _pages, this);
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(_ratingBlock, 3, Qt::AlignTop);
    layout->addWidget(_pagesBlock, 2, Qt::AlignTop);
    _pagesBlock->hide();
}

// The flag is set before relayout reads it: without a page count the block is hidden and the row
// is not stacked.
void BookRatingRow::setValues(std::optional<int> rating, std::optional<int> pageCount) {
    _stars->setRating(rating);
    _hasPages = pageCount.has_value();
    _pages->setText(pageCount ? QString::number(*pageCount) : QString());
    _pagesBlock->setVisible(_hasPages);
    relayout();
}

void BookRatingRow::setOnRating(StarRatingWidget::OnRating onRating) { _stars->setOnRating(std::move(onRating)); }

void BookRatingRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Stacks only when a page count is shown and the width is strictly below the limit. The direction
// is set only on a change, because this also runs from resizeEvent and setting it triggers a new
// layout. The cast relies on the constructor having installed a box layout.
void BookRatingRow::relayout() {
    const bool stack = _hasPages && width() < kStackBelow;
    _stacked = stack;
    auto* box = static_cast<QBoxLayout*>(layout());
    const QBoxLayout::Direction want = stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (box->direction() != want) box->setDirection(want);
}

namespace star_rating_accessible {

namespace {

// One slider for the five stars: its value is the number of stars, its actions step by one star.
class StarRatingAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit StarRatingAccessible(StarRatingWidget* stars) : QAccessibleWidget(stars, QAccessible::Slider) {}

    // The cast holds because the factory creates this object for a StarRatingWidget only.
    StarRatingWidget* stars() const { return static_cast<StarRatingWidget*>(widget()); }

    // Assistive tools find the value methods through this; without the branch the slider would
    // expose no value.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return stars()->accessibleLabel();
        if (t == QAccessible::Value) return stars()->valueText();
        return QAccessibleWidget::text(t);
    }

    // The stars are painted, not widgets, so there is nothing below the slider to visit.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }

    QVariant currentValue() const override { return stars()->rating().value_or(0) / 2.0; }
    // The requested value only decides the direction: at a rating of 4, a request for 4.5 stars
    // becomes 9, which is higher, so one step asks for 6.
    void setCurrentValue(const QVariant& value) override {
        const int rating = std::clamp(qRound(value.toDouble() * 2.0), 0, 10);
        if (rating > stars()->rating().value_or(0)) {
            stars()->increase();
        } else if (rating < stars()->rating().value_or(0)) {
            stars()->decrease();
        }
    }
    QVariant maximumValue() const override { return 5.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 1.0; }

    // A step is offered only where it is possible: at 10 only the decrease, at 0 only the
    // increase.
    QStringList actionNames() const override {
        QStringList names;
        if (stars()->increased()) names << increaseAction();
        if (stars()->decreased()) names << decreaseAction();
        return names + QAccessibleWidget::actionNames();
    }

    // Describes a step by the value it leads to, so at 6 the increase reads as 4 stars.
    QString localizedActionDescription(const QString& name) const override {
        if (name == increaseAction()) {
            if (const std::optional<int> next = stars()->increased()) return stars()->formatStars(*next);
        }
        if (name == decreaseAction()) {
            if (const std::optional<int> next = stars()->decreased()) return stars()->formatStars(*next);
        }
        return QAccessibleWidget::localizedActionDescription(name);
    }

    void doAction(const QString& name) override {
        if (name == increaseAction()) return stars()->increase();
        if (name == decreaseAction()) return stars()->decrease();
        QAccessibleWidget::doAction(name);
    }
};

// Returning null for other classes lets Qt go on to other factories.
QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (className != QLatin1String("StarRatingWidget")) return nullptr;
    auto* stars = qobject_cast<StarRatingWidget*>(object);
    return stars ? new StarRatingAccessible(stars) : nullptr;
}

}  // namespace

void install() {
    // A local static is initialised once, so the factory is registered a single time although
    // every star widget's constructor calls this.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

}  // namespace star_rating_accessible
