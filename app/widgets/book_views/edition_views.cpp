/*
 * Draws and pages through editions with widgets that are composed from outside. A slide lays out
 * the texts that an edition has next to a cover box, which paints itself in layers and repaints
 * when its image arrives. The carousel holds the slides in a stacked widget; arrow buttons, keys
 * and wheel go through setCurrentPage(), which does the range check and announces the change. The
 * dots don't know the carousel, so the owner has to pass each new page on to setCurrent().
 */
#include "widgets/book_views/edition_views.h"

#include <random>

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "widgets/book_form/chip_flow_layout.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

namespace edition_views {

QColor sourceColor(edition_labels::SourceBadge badge) {
    switch (badge) {
        case edition_labels::SourceBadge::Inventaire:
            return material_palette::kGreen;
        case edition_labels::SourceBadge::Bnf:
            return material_palette::kOrange;
        case edition_labels::SourceBadge::Google:
            return material_palette::kRed;
        case edition_labels::SourceBadge::OpenLibrary:
            break;
    }
    // Reached by OpenLibrary, and by a value outside the enumerators.
    return material_palette::kBlue;
}

QColor coverColor(const QString& title) {
    if (title.isEmpty()) return material_palette::kGrey;
    // The explicit seed 0 keeps the hash independent of Qt's per-process hash seed, on which a
    // stable colour depends.
    std::mt19937 rng(static_cast<std::mt19937::result_type>(qHash(title, 0)));
    std::uniform_int_distribution<int> draw(0, 199);
    // Three separate statements fix the order of the draws; as arguments of one call their order
    // would be unspecified and the channels could swap.
    const int r = draw(rng);
    const int g = draw(rng);
    const int b = draw(rng);
    return QColor(r, g, b);
}

QWidget* chip(const QString& icon, const QString& text, QWidget* parent) {
    const ThemeData& theme = ThemeData::current();
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("editionChip"));
    box->setAttribute(Qt::WA_StyledBackground);
    QColor background = theme.colors.primary;
    background.setAlphaF(0.12);
    // HexArgb is needed to carry the alpha into the style sheet; the plain name() would drop it
    // and give a solid primary background.
    box->setStyleSheet(QStringLiteral("#editionChip { background: %1; border-radius: 8px; }")
                           .arg(background.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(6, 2, 8, 2);
    row->setSpacing(4);
    auto* mark = new QLabel(box);
    mark->setPixmap(material_icon::pixmap(icon, theme.colors.primary, 12, box->devicePixelRatioF()));
    row->addWidget(mark);
    auto* label = new QLabel(text, box);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(11);
    label->setFont(f);
    row->addWidget(label);
    return box;
}

}  // namespace edition_views

// ---- Cover box

EditionCoverBox::EditionCoverBox(const QString& workTitle, const QString& coverUrl, const QString& source, QWidget* parent)
    : QWidget(parent), _title(workTitle), _coverUrl(coverUrl), _source(source) {
    setFixedSize(100, 150);
    if (!_coverUrl.isEmpty()) {
        // The store's signal is shared by all covers, so each box compares the address and
        // repaints for its own image alone.
        connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, this, [this](const QString& url) {
            if (url == _coverUrl) update();
        });
    }
}

// Paints from back to front inside a rounded clip: gradient, initial, cover image, source badge.
// The initial is drawn every time and disappears under an opaque cover, so a box whose image is
// not ready needs no separate branch.
void EditionCoverBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QPainterPath clip;
    clip.addRoundedRect(box, 6, 6);
    p.setClipPath(clip);
    const QColor base = edition_views::coverColor(_title);
    QColor faded = base;
    faded.setAlphaF(0.7);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, base);
    gradient.setColorAt(1, faded);
    p.fillRect(box, gradient);
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(36);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, _title.left(1).toUpper());
    if (!_coverUrl.isEmpty()) {
        // Loading and failure draw nothing: the gradient shows through.
        const CoverSpec spec{.coverUrl = _coverUrl, .size = box.size()};
        const CoverImageStore::Lookup found = CoverImageStore::instance().lookup(spec, devicePixelRatioF());
        if (found.state == CoverImageStore::State::Ready) CoverImageStore::instance().paint(p, box, spec, devicePixelRatioF());
    }
    if (!_source.isEmpty()) {
        const edition_labels::SourceBadge badge = edition_labels::sourceBadge(_source);
        QFont small = font();
        small.setBold(true);
        small.setPixelSize(9);
        p.setFont(small);
        // In the fixed box of 100 by 150 the badge spans x 70 to 98 and y 134 to 148, which leaves
        // two pixels to the right and bottom edges.
        const QRectF tag(box.right() - 30, box.bottom() - 16, 28, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(edition_views::sourceColor(badge));
        p.drawRoundedRect(tag, 3, 3);
        p.setPen(Qt::white);
        p.drawText(tag, Qt::AlignCenter, edition_labels::sourceBadgeText(badge));
    }
}

// ---- Slide

EditionSlide::EditionSlide(const QString& workTitle, const BookMetadata& edition, const Look& look, QWidget* parent)
    : QWidget(parent) {
    using edition_labels::nonEmptyText;
    const ThemeData& theme = ThemeData::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(12);
    // The edition's own cover wins, then the fallback from the look; with neither, the box gets an
    // empty address and shows its gradient.
    const QString cover = nonEmptyText(edition.coverUrl).value_or(look.fallbackCover.value_or(QString()));
    _cover = new EditionCoverBox(workTitle, cover, nonEmptyText(edition.source).value_or(QString()), this);
    row->addWidget(_cover, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    if (const std::optional<QString> publisher = nonEmptyText(edition.publisher)) {
        auto* line = new QHBoxLayout();
        line->setSpacing(6);
        auto* mark = new QLabel(this);
        mark->setPixmap(material_icon::pixmap(QStringLiteral("business"), theme.colors.onSurfaceVariant, 16, devicePixelRatioF()));
        line->addWidget(mark, 0, Qt::AlignTop);
        auto* name = new QLabel(look.publisherPrefix + *publisher, this);
        name->setObjectName(QStringLiteral("editionPublisher"));
        name->setTextFormat(Qt::PlainText);
        name->setWordWrap(true);
        // Ignoring the label's width hint keeps a long publisher name from widening the slide; the
        // label takes the space left over and wraps, cut off after two lines by the maximum
        // height.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
        line->addWidget(name, 1);
        column->addLayout(line);
    }
    // The chips wrap, so a narrow window never scrolls sideways.
    auto* chipBox = new QWidget(this);
    auto* chips = new ChipFlowLayout(chipBox, 6);
    chips->setContentsMargins(0, 0, 0, 0);
    if (const std::optional<QString> year = nonEmptyText(edition.publicationYear))
        chips->addWidget(edition_views::chip(QStringLiteral("calendar_today"), *year, this));
    // A missing language is passed on as an empty string, so the label function decides what to
    // show for it. The chip is left out when the result is empty or no function is set.
    const QString language = look.languageLabel ? look.languageLabel(edition.language.value_or(QString())) : QString();
    if (!language.isEmpty()) chips->addWidget(edition_views::chip(QStringLiteral("language"), language, this));
    const std::optional<QString> isbn = nonEmptyText(edition.isbn);
    // The chip just tells that an ISBN exists; the number itself follows further down when
    // showIsbn is set.
    if (isbn) chips->addWidget(edition_views::chip(QStringLiteral("qr_code"), QStringLiteral("ISBN"), this));
    column->addWidget(chipBox);
    if (look.showSummary) {
        if (const std::optional<QString> summary = nonEmptyText(edition.summary)) {
            auto* text = new QLabel(edition_labels::truncateSummary(*summary), this);
            text->setObjectName(QStringLiteral("editionSummary"));
            text->setTextFormat(Qt::PlainText);
            text->setWordWrap(true);
            QFont f = text->font();
            f.setItalic(true);
            f.setPixelSize(12);
            text->setFont(f);
            // Measured after setFont(), so that the four lines are counted in the 12 pixel italic
            // font.
            text->setMaximumHeight(text->fontMetrics().lineSpacing() * 4 + 2);
            column->addWidget(text);
        }
    }
    if (look.showIsbn && isbn) {
        auto* text = new QLabel(*isbn, this);
        text->setObjectName(QStringLiteral("editionIsbn"));
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPixelSize(12);
        text->setFont(mono);
        column->addWidget(text);
    }
    column->addStretch(1);
    row->addLayout(column, 1);
}

// ---- Dots

EditionPageDots::EditionPageDots(int count, int maxDots, int selectedWidth, QWidget* parent)
    : QWidget(parent), _dots(std::min(count, maxDots)), _selectedWidth(selectedWidth), _animation(new QVariantAnimation(this)) {
    _animation->setDuration(200);
    _animation->setStartValue(0.0);
    _animation->setEndValue(1.0);
    // The animation runs _progress from 0 to 1, and each step repaints the row.
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toReal();
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Remembers the page being left so that paintEvent() can shrink its dot while the new one grows. A
// page past the last dot is accepted: the old dot shrinks and none takes its place.
void EditionPageDots::setCurrent(int page) {
    if (page == _current) return;
    _previous = _current;
    _current = page;
    _progress = 0;
    _animation->stop();
    _animation->start();
    update();
}

// Each dot counts 10 pixels, 6 for itself and 4 for the gap, plus the full selected width. Five
// dots at width 16 cover 56 pixels, and the hint is 66.
QSize EditionPageDots::sizeHint() const { return {_dots * 10 + _selectedWidth, 10}; }

void EditionPageDots::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor on = ThemeData::current().colors.primary;
    QColor off = ThemeData::current().colors.onSurfaceVariant;
    off.setAlphaF(0.35);
    qreal x = 0;
    for (int i = 0; i < _dots; ++i) {
        const qreal target = i == _current ? 1.0 : 0.0;
        const qreal from = i == _previous ? 1.0 : 0.0;
        // Moves each dot's share of the extra width from its old state to its new one. At width 16
        // and progress 0.25 the new dot is 8.5 wide and the old one 13.5; their sum stays 22, so
        // the dots outside the two don't shift. The colour changes at once.
        const qreal grow = from + (target - from) * _progress;
        const qreal w = 6 + (_selectedWidth - 6) * grow;
        p.setPen(Qt::NoPen);
        p.setBrush(i == _current ? on : off);
        p.drawRoundedRect(QRectF(x, 2, w, 6), 3, 3);
        x += w + 4;
    }
}

// ---- Carousel

EditionCarousel::EditionCarousel(const QList<QWidget*>& pages, int height, QWidget* parent)
    : QWidget(parent), _stack(new QStackedWidget(this)), _previous(new QToolButton(this)), _next(new QToolButton(this)) {
    setFixedHeight(height);
    setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QColor ink = ThemeData::current().colors.onSurfaceVariant;
    _previous->setObjectName(QStringLiteral("carouselPrevious"));
    _previous->setIcon(material_icon::icon(QStringLiteral("chevron_left"), ink, 22));
    _previous->setAutoRaise(true);
    _next->setObjectName(QStringLiteral("carouselNext"));
    _next->setIcon(material_icon::icon(QStringLiteral("chevron_right"), ink, 22));
    _next->setAutoRaise(true);
    // The arrows repeat the keys: the carousel itself keeps the focus on the Tab path.
    _previous->setFocusPolicy(Qt::NoFocus);
    _next->setFocusPolicy(Qt::NoFocus);
    // The stacked widget takes ownership of the pages and makes the first one current.
    for (QWidget* page : pages) _stack->addWidget(page);
    row->addWidget(_previous);
    row->addWidget(_stack, 1);
    row->addWidget(_next);
    connect(_previous, &QToolButton::clicked, this, [this] { setCurrentPage(currentPage() - 1); });
    connect(_next, &QToolButton::clicked, this, [this] { setCurrentPage(currentPage() + 1); });
    refreshArrows();
}

int EditionCarousel::currentPage() const { return _stack->currentIndex(); }
int EditionCarousel::pageCount() const { return _stack->count(); }
QWidget* EditionCarousel::page(int index) const { return _stack->widget(index); }

// Out-of-range pages and the current page are ignored without a signal, so the arrows, keys and
// wheel can pass current plus or minus one unchecked. Listeners hear of a change after the stack
// and the arrows are up to date.
void EditionCarousel::setCurrentPage(int page) {
    if (page < 0 || page >= _stack->count() || page == _stack->currentIndex()) return;
    _stack->setCurrentIndex(page);
    refreshArrows();
    emit pageChanged(page);
}

// An empty stack has current index -1, so both arrows end up hidden and disabled. With one page
// they are hidden as well; with more, the arrow at either end is disabled but keeps its place.
void EditionCarousel::refreshArrows() {
    const bool several = _stack->count() > 1;
    _previous->setVisible(several);
    _next->setVisible(several);
    _previous->setEnabled(currentPage() > 0);
    _next->setEnabled(currentPage() + 1 < _stack->count());
}

void EditionCarousel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        setCurrentPage(currentPage() + (event->key() == Qt::Key_Left ? -1 : 1));
        // Accepted even at the first or last page, so the key does not travel on to a parent
        // widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditionCarousel::wheelEvent(QWheelEvent* event) {
    // Sideways scrolling pages; vertical scrolling belongs to the list around the card.
    const int dx = event->angleDelta().x();
    if (dx == 0) {
        event->ignore();
        return;
    }
    // The sign alone counts: a negative horizontal delta goes one page forward, whatever its size.
    setCurrentPage(currentPage() + (dx < 0 ? 1 : -1));
    event->accept();
}
