/*
 * Draws the top of a book page: a framed cover over a blurred, darkened backdrop, with a toolbar
 * that stays pinned while the page scrolls. The backdrop comes from the loaded cover image or,
 * failing that, from a cover painted out of title, author and colour. It is blurred on a worker
 * thread and kept in a cache shared by all headers. Scrolling past a threshold starts a fade that
 * drives the toolbar's background and its title together. The toolbar belongs to the scroll area's
 * viewport and not to the header, so either may go first and accesses to it are checked.
 */
#include "screens/book_details/book_cover_header.h"

#include <algorithm>
#include <cmath>

#include <QCache>
#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

namespace {

constexpr int kHeaderFadeMs = 150;
// The backdrop is blurred at this size and stretched: the blur hides the lost detail.
constexpr int kBackdropWidth = 100;
constexpr int kBackdropHeight = 150;
// Sigma 20 at the header's size is about 3 to 4 at the backdrop's.
constexpr qreal kBackdropSigma = 4.0;
// Room around the frame in the shadow image. The blur of sigma 10 used there has box radii 9, 9
// and 10, so it spreads 28 pixels and fits inside the margin without being cut off.
constexpr int kShadowMargin = 36;

QCache<QString, QImage>& blurCache() {
    // Holds up to 48 images at the default cost of one each and drops the least recently used. The
    // cache owns the images, so a pointer from object() should be copied from at once. The worker
    // thread never touches it.
    static QCache<QString, QImage> cache(48);
    return cache;
}

// A three-pass box blur along one axis of a premultiplied ARGB image.
void boxPass(QImage& image, int radius, bool horizontal) {
    // Each call makes one pass along one axis; `blurred` calls it for both axes with each of the
    // three radii. A radius of 0 would average a pixel with itself, so nothing is done. The pixels
    // are read as QRgb, which requires the 32-bit format `blurred` converts to.
    if (radius < 1) return;
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    std::vector<QRgb> line(static_cast<std::size_t>(length));
    const int window = 2 * radius + 1;
    for (int l = 0; l < lines; ++l) {
        // Maps a position on the current line to a pixel, along the row for a horizontal pass and
        // down the column for a vertical one, so one loop serves both axes.
        auto at = [&](int i) -> QRgb& {
            return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i] : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
        };
        // The result is written back in place, while the window still needs original values behind
        // the current pixel. Hence the copy of the line.
        for (int i = 0; i < length; ++i) line[std::size_t(i)] = at(i);
        // Positions beyond the ends repeat the edge pixel, so the window always holds the same
        // number of samples and the borders don't fade towards transparent.
        auto px = [&](int i) { return line[std::size_t(std::clamp(i, 0, length - 1))]; };
        int a = 0, r = 0, g = 0, b = 0;
        for (int i = -radius; i <= radius; ++i) {
            const QRgb p = px(i);
            a += qAlpha(p), r += qRed(p), g += qGreen(p), b += qBlue(p);
        }
        for (int i = 0; i < length; ++i) {
            at(i) = qRgba(r / window, g / window, b / window, a / window);
            // Slides the window by one pixel instead of summing it afresh, so the cost doesn't
            // grow with the radius. With radius 3 the window at 0 covers -3 to 3; moving to 1
            // drops -3 and adds 4.
            const QRgb out = px(i - radius), in = px(i + radius + 1);
            a += qAlpha(in) - qAlpha(out), r += qRed(in) - qRed(out), g += qGreen(in) - qGreen(out), b += qBlue(in) - qBlue(out);
        }
    }
}

// Box radii whose three passes approximate a Gaussian of `sigma`.
std::array<int, 3> boxRadii(qreal sigma) {
    // The width three equal boxes would need. For sigma 4 it is the square root of 65, about 8.06,
    // which lies between the odd widths 7 and 9.
    const qreal ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
    int lower = int(std::floor(ideal));
    // Widths must be odd so that a box has a centre pixel and the image doesn't shift.
    if (lower % 2 == 0) --lower;
    const int upper = lower + 2;
    // How many of the three boxes take the smaller width to come closest to the wanted variance.
    // For sigma 4 it is -48 / -32 = 1.5, rounded to 2, so the widths are 7, 7 and 9 and the radii
    // 3, 3 and 4.
    const qreal m = (12.0 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9.0) / (-4.0 * lower - 4.0);
    const int lowerCount = int(std::lround(m));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i) radii[std::size_t(i)] = std::max(0, ((i < lowerCount ? lower : upper) - 1) / 2);
    return radii;
}

// The frame has a fixed size, so its shadow is blurred once, at the first paint, and shared by all
// headers afterwards.
const QImage& frameShadow() {
    static const QImage shadow = [] {
        QImage image(cover_header::kFrameWidth + 2 * kShadowMargin, cover_header::kFrameHeight + 2 * kShadowMargin,
                     QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 102));
        p.drawRoundedRect(QRectF(kShadowMargin, kShadowMargin, cover_header::kFrameWidth, cover_header::kFrameHeight), 8, 8);
        p.end();
        return cover_header::blurred(image, 10.0);
    }();
    return shadow;
}

// Scales the image until it covers the box and centres it, letting the excess hang over. A 100 by
// 150 image in a 400 by 300 box becomes 400 by 600 and starts 150 above the box. An empty size has
// no ratio to keep, so the box itself is returned.
QRectF fitted(const QSizeF& image, const QRectF& box) {
    if (image.isEmpty()) return box;
    const QSizeF s = image.scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    return {box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height()};
}

// At most `maxLines` lines of `text` wrapped at `width`, the last one elided when text is left.
QStringList wrapped(const QString& text, const QFont& font, qreal width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    int lastStart = 0;
    int consumed = 0;
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width has to be set before the line's length is read, because it decides where the
        // text breaks.
        line.setLineWidth(width);
        lastStart = line.textStart();
        consumed = line.textStart() + line.textLength();
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (consumed < text.size() && !lines.isEmpty()) {
        // Starts again from the beginning of the last line with all the remaining text, so the
        // ellipsis falls where the width runs out and not at the previous word break. simplified()
        // turns line breaks in the rest into spaces.
        lines.last() = QFontMetricsF(font).elidedText(text.mid(lastStart).simplified(), Qt::ElideRight, width);
    }
    return lines;
}

// The title on the pinned toolbar, painted with its fade.
class FadingTitle final : public QWidget {
public:
    FadingTitle(const QString& text, QWidget* parent) : QWidget(parent), _text(text) {
        setObjectName(QStringLiteral("collapsedTitle"));
        setAccessibleName(text);
        // Lets clicks through to whatever lies beneath the title.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        QFont f = font();
        f.setPixelSize(16);
        f.setWeight(QFont::Bold);
        setFont(f);
    }
    void setOpacity(qreal opacity) {
        _opacity = opacity;
        // Hides the widget entirely when it is practically transparent, so an expanded header has
        // no invisible title in place.
        setVisible(opacity > 0.001);
        update();
    }
    qreal opacity() const { return _opacity; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(_opacity);
        const ThemeData& theme = ThemeData::current();
        p.setPen(theme.text.titleLarge.color.isValid() ? theme.text.titleLarge.color : theme.colors.onSurface);
        p.setFont(font());
        // Shortened at each paint, so the text follows the width that placeToolbar gives it.
        const QString shown = fontMetrics().elidedText(_text, Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignBottom, shown);
    }

private:
    QString _text;
    qreal _opacity = 0;
};

// The bar pinned over the page: transparent over the expanded header, the surface colour once
// the header has collapsed.
class PinnedToolbar final : public QWidget {
public:
    explicit PinnedToolbar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("bookHeaderToolbar"));
        auto* row = new QHBoxLayout(this);
        // The row starts empty and is filled through toolbarLayout(). The title is a child of the
        // bar but not part of this layout; placeToolbar positions it by hand.
        row->setContentsMargins(6, 6, 8, 6);
        row->setSpacing(8);
    }
    void setProgress(qreal progress) {
        _progress = progress;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (_progress <= 0.001) return;
        QPainter p(this);
        const ThemeData& theme = ThemeData::current();
        QColor surface = theme.colors.surface;
        surface.setAlphaF(_progress);
        p.fillRect(rect(), surface);
        QColor line = theme.colors.outlineVariant.isValid() ? theme.colors.outlineVariant : theme.dividerColor;
        // Multiplies by the line's own alpha, so a translucent divider ends at its intended
        // strength and not fully opaque.
        line.setAlphaF(line.alphaF() * _progress);
        p.fillRect(QRect(0, height() - 1, width(), 1), line);
    }

private:
    qreal _progress = 0;
};

}  // namespace

namespace cover_header {

// Works on its own copy and touches no shared state, which lets startBlur run it on a worker
// thread. A null image or a sigma of 0 or less comes back only converted.
QImage blurred(const QImage& source, qreal sigma) {
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || sigma <= 0) return image;
    for (const int radius : boxRadii(sigma)) {
        boxPass(image, radius, true);
        boxPass(image, radius, false);
    }
    return image;
}

// Collapsed as soon as the visible height is down to 8 pixels above the toolbar's, slightly before
// the header is fully scrolled away.
bool isCollapsed(int scrolledBy) { return kExpandedHeight - scrolledBy <= kToolbarHeight + 8; }

// Measures title, author and icon first to centre them as one block, then draws downwards with a
// running `y`. The painter's state is saved and restored, so callers keep their font, pen and
// hints.
void paintGeneratedCover(QPainter& painter, const QRectF& box, const QString& title, const std::optional<QString>& author,
                         const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor faded = color;
    faded.setAlphaF(0.6);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, color);
    gradient.setColorAt(1, faded);
    painter.fillRect(box, gradient);
    const QRectF inner = box.adjusted(12, 12, -12, -12);
    QFont titleFont = painter.font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::Bold);
    QFont authorFont = painter.font();
    authorFont.setPixelSize(12);
    authorFont.setItalic(true);
    const QStringList lines = wrapped(title, titleFont, inner.width(), 3);
    const QFontMetricsF tm(titleFont), am(authorFont);
    const bool hasAuthor = author.has_value();
    qreal height = lines.size() * tm.height();
    if (hasAuthor) height += 4 + am.height();
    // The gap and size of the icon. The sums here must match the steps added to `y` below, or the
    // block is no longer centred.
    height += 8 + 32;
    qreal y = inner.center().y() - height / 2;
    painter.setFont(titleFont);
    for (const QString& line : lines) {
        const QRectF r(inner.left(), y, inner.width(), tm.height());
        // A dark copy one pixel lower goes first, keeping the white title readable on a light
        // cover colour.
        painter.setPen(QColor(0, 0, 0, 66));
        painter.drawText(r.translated(0, 1), Qt::AlignHCenter | Qt::AlignTop, line);
        painter.setPen(Qt::white);
        painter.drawText(r, Qt::AlignHCenter | Qt::AlignTop, line);
        y += tm.height();
    }
    if (hasAuthor) {
        y += 4;
        painter.setFont(authorFont);
        painter.setPen(QColor(255, 255, 255, 179));
        painter.drawText(QRectF(inner.left(), y, inner.width(), am.height()), Qt::AlignHCenter | Qt::AlignTop,
                         am.elidedText(*author, Qt::ElideRight, inner.width()));
        y += am.height();
    }
    y += 8;
    material_icon::paint(painter, QRectF(inner.center().x() - 16, y, 32, 32), QStringLiteral("book"),
                         QColor(255, 255, 255, 51), 32);
    painter.restore();
}

}  // namespace cover_header

// ---- GeneratedCover

GeneratedCover::GeneratedCover(QString title, std::optional<QString> author, QColor color, QWidget* parent)
    : QWidget(parent), _title(std::move(title)), _author(std::move(author)), _color(color) {
    setObjectName(QStringLiteral("generatedCover"));
    // Clicks go through to the frame, which is what reacts to them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GeneratedCover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The clip rounds the corners of everything painted afterwards, so it has to be set before the
    // cover is drawn.
    if (_radius > 0) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), _radius, _radius);
        p.setClipPath(clip);
    }
    cover_header::paintGeneratedCover(p, QRectF(rect()), _title, _author, _color);
}

// ---- BookCoverFrame

BookCoverFrame::BookCoverFrame(const Spec& spec, const TranslateFn& translate, QWidget* parent)
    : QWidget(parent),
      _generated(new GeneratedCover(spec.title, spec.author, spec.color, this)) {
    setObjectName(QStringLiteral("bookCoverFrame"));
    setFixedSize(cover_header::kFrameWidth, cover_header::kFrameHeight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(spec.accessibleName);
    _generated->setGeometry(rect());
    _generated->setRadius(8);
    // Created after the generated cover and so stacked above it. Without a URL there is no image
    // widget, and the generated cover stays visible.
    if (!spec.coverUrl.isEmpty()) {
        _cover = new CachedBookCover(this);
        _cover->setObjectName(QStringLiteral("hero_") + QString::number(spec.coverVersion));
        _cover->setCoverSize(cover_header::kFrameWidth, cover_header::kFrameHeight);
        _cover->setFit(Qt::KeepAspectRatioByExpanding);
        _cover->setBorderRadius(8);
        // Nothing over the generated cover while loading or when the image fails.
        _cover->setPlaceholder(new QWidget);
        _cover->setErrorView(new QWidget);
        _cover->setTitle(spec.title);
        _cover->setCoverUrl(spec.coverUrl);
        _cover->move(0, 0);
    }
    if (spec.uploadWarning) {
        auto* badge = new QLabel(this);
        badge->setObjectName(QStringLiteral("coverUploadWarningBadge"));
        // Without a translator the key itself is shown.
        const QString tip = translate ? translate(QStringLiteral("cover_upload_pending_tooltip"))
                                      : QStringLiteral("cover_upload_pending_tooltip");
        badge->setToolTip(tip);
        badge->setAccessibleName(tip);
        badge->setFixedSize(28, 28);
        badge->setAlignment(Qt::AlignCenter);
        badge->setPixmap(material_icon::pixmap(QStringLiteral("warning"), ThemeData::current().colors.error, 20, devicePixelRatioF()));
        // A radius of half the 28-pixel side makes the badge round. It is placed 8 pixels from the
        // top and right edges.
        badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(0, 0, 0, 138); border-radius: 14px; }"));
        badge->move(width() - 8 - badge->width(), 8);
        _badge = badge;
    }
}

void BookCoverFrame::paintEvent(QPaintEvent*) {
    // The children draw the cover; only the focus ring is the frame's.
    if (!hasFocus()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
}

void BookCoverFrame::mouseReleaseEvent(QMouseEvent* event) {
    // Counts only when the button is released inside the frame, so dragging off before letting go
    // cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit activated();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void BookCoverFrame::keyPressEvent(QKeyEvent* event) {
    // Gives the keyboard the same activation as a click; other keys go on to the base class.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit activated();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- BookCoverHeader

BookCoverHeader::BookCoverHeader(const BookCoverFrame::Spec& spec, QScrollArea* scroll, const TranslateFn& translate,
                                 QWidget* parent)
    : QWidget(parent),
      _spec(spec),
      _color(spec.color),
      _frame(new BookCoverFrame(spec, translate, this)),
      _scroll(scroll),
      _fade(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("bookHeader"));
    setFixedHeight(cover_header::kExpandedHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The backdrop is decoration: the frame alone speaks for the cover.
    setAccessibleName(QString());
    // As a child of the viewport the bar stays put while the page moves beneath it. Without a
    // scroll area it sits on the header itself.
    auto* bar = new PinnedToolbar(scroll ? scroll->viewport() : this);
    _toolbar = bar;
    auto* title = new FadingTitle(spec.title, bar);
    title->setOpacity(0);
    _title = title;
    _fade->setDuration(kHeaderFadeMs);
    // One animated value drives title and background, so they can't drift apart. The casts hold
    // because both pointers are set just above to these types; each is checked because the
    // viewport may have taken them with it.
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const qreal t = v.toReal();
        if (auto* t0 = static_cast<FadingTitle*>(_title.data())) t0->setOpacity(t);
        if (auto* b = static_cast<PinnedToolbar*>(_toolbar.data())) b->setProgress(t);
    });
    if (scroll) {
        scroll->viewport()->installEventFilter(this);
        connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &BookCoverHeader::onScrolled);
    }
    // The store announces every cover it loads, so others are filtered out by URL. This is what
    // resumes a requestBackdrop that returned while the image was loading.
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, this, [this](const QString& url) {
        if (url == _spec.coverUrl) requestBackdrop();
    });
    placeToolbar();
    bar->show();
    bar->raise();
    requestBackdrop();
    // Runs last, when title, bar and animation are connected, so a page that is already scrolled
    // gets its collapsed look at once.
    if (scroll) onScrolled(scroll->verticalScrollBar()->value());
}

BookCoverHeader::~BookCoverHeader() {
    // The toolbar lives on the scroll area's viewport, which may outlive the header.
    if (_toolbar) _toolbar->deleteLater();
}

QHBoxLayout* BookCoverHeader::toolbarLayout() const { return _toolbar ? static_cast<QHBoxLayout*>(_toolbar->layout()) : nullptr; }

qreal BookCoverHeader::titleOpacity() const { return _title ? static_cast<FadingTitle*>(_title.data())->opacity() : 0; }

QSize BookCoverHeader::sizeHint() const { return {cover_header::kFrameWidth + 32, cover_header::kExpandedHeight}; }

void BookCoverHeader::styleOverlayButton(QToolButton* button, const QString& iconName) {
    const bool dark = ThemeData::current().colors.dark;
    const QColor disc(0, 0, 0, dark ? 138 : 115);
    button->setIcon(material_icon::icon(iconName, Qt::white, 20));
    button->setIconSize(QSize(20, 20));
    // The transparent border reserves the space of the focus ring. Focus changes only its colour,
    // so the icon doesn't move.
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 2px solid transparent; border-radius: 22px; }"
                                         "QToolButton:hover { background: rgba(0, 0, 0, 170); }"
                                         "QToolButton:focus { border-color: white; }")
                              .arg(cssColor(disc)));
}

void BookCoverHeader::onScrolled(int value) {
    const bool collapsed = cover_header::isCollapsed(value);
    // Scrolling reports each step, but the fade starts only when the threshold is crossed.
    if (collapsed == _collapsed) return;
    _collapsed = collapsed;
    _fade->stop();
    // Starts from the opacity now on screen, so turning back halfway doesn't jump: reversed at
    // 0.4, the title fades from 0.4 to 0.
    const qreal from = titleOpacity();
    _fade->setStartValue(from);
    _fade->setEndValue(collapsed ? 1.0 : 0.0);
    _fade->start();
    // Sent when the fade begins, not when it ends.
    emit collapsedChanged(collapsed);
}

void BookCoverHeader::placeToolbar() {
    if (!_toolbar) return;
    QWidget* host = _toolbar->parentWidget();
    const int width = host == this ? this->width() : host->width();
    _toolbar->setGeometry(0, 0, width, cover_header::kToolbarHeight);
    // Above the page that the scroll area puts on the same viewport.
    _toolbar->raise();
    // Leaves 56 pixels on the left and 116 on the right for the buttons: a 400-pixel bar gives the
    // title 228. A very narrow bar gives 0 instead of a negative width. As the text is aligned to
    // the bottom, the shorter height lifts it 16 pixels off the bar's lower edge.
    if (_title) _title->setGeometry(56, 0, std::max(0, width - 56 - 116), cover_header::kToolbarHeight - 16);
}

bool BookCoverHeader::eventFilter(QObject* watched, QEvent* event) {
    if (_toolbar && watched == _toolbar->parentWidget()) {
        if (event->type() == QEvent::Resize) placeToolbar();
        if (event->type() == QEvent::ChildAdded) {
            QPointer<QWidget> bar = _toolbar;
            // Queued so that it runs after the new child has been fully added and stacked. The bar
            // may be gone by then, hence the guarded pointer.
            QMetaObject::invokeMethod(this, [bar] { if (bar) bar->raise(); }, Qt::QueuedConnection);
        }
    }
    // Events are only observed here and still reach the viewport.
    return QWidget::eventFilter(watched, event);
}

void BookCoverHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The frame isn't in a layout, so it is centred again at each resize.
    _frame->move((width() - _frame->width()) / 2, (height() - _frame->height()) / 2);
    placeToolbar();
}

void BookCoverHeader::requestBackdrop() {
    if (!_spec.coverUrl.isEmpty()) {
        CoverSpec spec;
        spec.coverUrl = _spec.coverUrl;
        spec.size = QSizeF(kBackdropWidth, kBackdropHeight);
        const CoverImageStore::Lookup found = CoverImageStore::instance().lookup(spec, 1.0);
        // Nothing is started yet; coverLoaded calls this method again. Until then paintEvent shows
        // the plain colour or the backdrop it already has. A state that is neither loading nor
        // ready falls through to the generated cover.
        if (found.state == CoverImageStore::State::Loading) return;
        if (found.state == CoverImageStore::State::Ready) {
            // The pixmap's cache key is part of the blur's key, so a new image under the same URL
            // is blurred afresh.
            startBlur(found.pixmap.toImage(), _spec.coverUrl + QLatin1Char('\n') + QString::number(found.pixmap.cacheKey()));
            return;
        }
    }
    // Contains what the generated cover is painted from, so books that agree in colour, title and
    // author share one blurred image.
    const QString key = QStringLiteral("generated\n") + _spec.color.name(QColor::HexArgb) + QLatin1Char('\n') + _spec.title +
                        QLatin1Char('\n') + _spec.author.value_or(QString());
    if (blurCache().contains(key)) {
        // The empty image is never used: startBlur finds the key in the cache before it looks at
        // the source. This saves painting the cover again.
        startBlur({}, key);
        return;
    }
    // Painted at twice the size and then halved. The fixed 16-pixel title has 176 pixels to wrap
    // in here, against 76 at the final size.
    QImage source(kBackdropWidth * 2, kBackdropHeight * 2, QImage::Format_ARGB32_Premultiplied);
    source.fill(Qt::transparent);
    QPainter p(&source);
    cover_header::paintGeneratedCover(p, QRectF(source.rect()), _spec.title, _spec.author, _color);
    p.end();
    startBlur(source.scaled(kBackdropWidth, kBackdropHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), key);
}

void BookCoverHeader::startBlur(const QImage& source, const QString& key) {
    // This backdrop is already showing, so repeated requests cost nothing.
    if (key == _backdropKey && !_backdrop.isNull()) return;
    if (const QImage* hit = blurCache().object(key)) {
        // The assignment shares the pixel data by reference count, so the backdrop survives the
        // cache dropping its entry.
        _backdrop = *hit;
        _backdropKey = key;
        // Makes a blur still running for another key count as outdated, so it can't replace this
        // image when it finishes.
        _pendingKey.clear();
        update();
        emit backdropReady();
        return;
    }
    // The same blur is already running and will deliver its result.
    if (key == _pendingKey) return;
    _pendingKey = key;
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture, so a blur that ends quickly isn't missed. The watcher is a child
    // of the header: if the header is destroyed first, this handler doesn't run.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        const QImage image = watcher->result();
        if (image.isNull()) return;
        // Cached even when another cover has been requested since, as the finished work may serve
        // a later header. Only the newest request goes on to change the backdrop.
        blurCache().insert(key, new QImage(image));
        if (key != _pendingKey) return;
        _pendingKey.clear();
        _backdrop = image;
        _backdropKey = key;
        update();
        emit backdropReady();
    });
    // The job holds its own copy of the image and nothing of the header, so it can finish after
    // the header is gone.
    watcher->setFuture(QtConcurrent::run([source] { return cover_header::blurred(source, kBackdropSigma); }));
}

void BookCoverHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), _color);
    if (!_backdrop.isNull()) p.drawImage(fitted(QSizeF(_backdrop.size()), QRectF(rect())), _backdrop);
    // Black at 102 of 255, or 40 percent, darkens the colour and the image alike so the frame
    // stands out.
    p.fillRect(rect(), QColor(0, 0, 0, 102));
    const QImage& shadow = frameShadow();
    // Taking off the margin puts the shadow's rectangle exactly under the frame; the extra 10
    // moves it down as if lit from above.
    p.drawImage(QPointF(_frame->x() - kShadowMargin, _frame->y() - kShadowMargin + 10), shadow);
}
