/*
 * Draws a rounded strip of covers from the end of the favourites collection and passes that
 * collection to a callback on a click or key press. Showing the widget connects it to the
 * favourites provider and starts a load; hiding it cuts the connection and makes running loads
 * stale. A load fills the collection, the books and the seen ids together, then _apply() brings
 * the accessible name, focus policy and size in line with them. Painting works from those fields
 * and the shared cover store, so it never waits for data.
 */
#include "widgets/book_views/favorites_showcase.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "data/repositories/collection_repository.h"
#include "state/favorites_provider.h"
#include "theme/material_palette.h"
#include "theme/theme_data.h"
#include "utils/collection_display.h"
#include "utils/guarded_zone.h"
#include "widgets/book_views/book_view_support.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

namespace {
// With four books the two constants give a size hint of 2 * 12 + 4 * 80 + 3 * 8 = 368 by 2 * 12 +
// 120 + 24 = 168.
constexpr int kPadding = 12;
constexpr int kFooter = 24;
}  // namespace

FavoritesShowcase::FavoritesShowcase(FavoritesProvider& favorites, CollectionRepository& collections,
                                     TranslateFn translate, std::function<void(const Collection&)> onOpen, QWidget* parent)
    : QWidget(parent), _favorites(favorites), _collections(collections), _translate(std::move(translate)),
      _onOpen(std::move(onOpen)) {
    setObjectName(QStringLiteral("favoritesShowcase"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // paintEvent() asks the store for each cover anew, so a plain repaint is enough to pick up one
    // that has just arrived.
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, this, qOverload<>(&QWidget::update));
    // Nothing is loaded yet, so this replaces the focus policy set above with NoFocus until a load
    // brings books.
    _apply();
}

void FavoritesShowcase::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The connection handle doubles as the flag: it tests true while connected, and hideEvent()
    // resets it.
    if (_listening) return;
    // After the first frame.
    QTimer::singleShot(0, this, [this] {
        // The widget may be hidden again before the timer fires, and a quick show, hide, show
        // queues two timers. The second one finds the connection made and stops, so no signal is
        // handled twice.
        if (!isVisible() || _listening) return;
        _listening = connect(&_favorites, &FavoritesProvider::changed, this, &FavoritesShowcase::_onProviderChanged);
        // The provider goes in as a parameter because parameters are copied into the coroutine
        // frame. A capture would live in the temporary lambda, which is gone by the time the
        // coroutine resumes. A failure here is swallowed and does not hold back the load below.
        zone::spawn([](FavoritesProvider* p) -> QCoro::Task<> {
            try {
                co_await p->ensureLoaded();
            } catch (...) {
            }
        }(&_favorites));
        // This does not wait for ensureLoaded(). If the provider's ids differ from the seen ones
        // when it later signals a change, _onProviderChanged() loads again.
        zone::spawn(_load());
    });
}

// Changes made while hidden are not followed; the next showEvent() loads afresh instead.
void FavoritesShowcase::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    disconnect(_listening);
    _listening = {};
    ++_generation;  // answers for the screen just left change nothing
}

void FavoritesShowcase::_onProviderChanged() {
    // The seen ids are stored by a load that succeeds, so after a failed one the next change with
    // other ids tries again.
    if (_favorites.favoriteIds() == _seenIds) return;
    zone::spawn(_load());
}

QCoro::Task<> FavoritesShowcase::_load() {
    // The widget can be destroyed during either await. The pointer has to be tested before
    // _generation is read, since that read goes through this.
    QPointer<FavoritesShowcase> self(this);
    // Each load takes a new number, so with two running, say 3 and 4, the answer to 3 is dropped
    // whichever arrives first.
    const int generation = ++_generation;
    ++_loads;
    try {
        const QList<Collection> all = co_await _collections.getCollections();
        if (!self || generation != _generation) co_return;
        std::optional<Collection> found;
        for (const Collection& c : all) {
            if (c.isFavorites()) {
                found = c;
                break;
            }
        }
        QList<CollectionBook> shown;
        if (found) {
            const QString id = found->id();
            const QList<CollectionBook> books = co_await _collections.getCollectionBooks(id);
            if (!self || generation != _generation) co_return;
            // Walks back from the end: of six books it takes indices 5, 4, 3 and 2; of two it
            // takes 1 and 0.
            for (qsizetype i = books.size() - 1; i >= 0 && shown.size() < kShown; --i) shown.append(books[i]);
        }
        // No await separates these assignments, so a paint cannot see the new collection with the
        // old books. Without a favourites collection both end up empty and the strip disappears.
        _collection = found;
        _books = shown;
        _seenIds = _favorites.favoriteIds();
        _apply();
    } catch (...) {
        // The showcase stays as it was.
    }
}

// Counts the whole collection, so the number can be larger than the covers drawn.
QString FavoritesShowcase::_countText() const {
    return _collection ? collection_display::bookCountText(_translate, _collection->totalBooks()) : QString();
}

void FavoritesShowcase::_apply() {
    if (_collection) {
        const QString name = collection_display::collectionDisplayName(_translate, _collection->source(), _collection->name());
        setAccessibleName(name + QStringLiteral(", ") + _countText() + QStringLiteral(". ") +
                          _translate(QStringLiteral("collection_group_tap_hint")));
    } else {
        setAccessibleName(QString());
    }
    // An empty strip draws nothing, so it must not be a stop in the tab order either.
    setFocusPolicy(isEmptyShowcase() ? Qt::NoFocus : Qt::StrongFocus);
    // The size hint depends on the number of books, so the parent layout has to ask for it again.
    updateGeometry();
    update();
}

QSize FavoritesShowcase::sizeHint() const {
    if (isEmptyShowcase()) return {0, 0};
    const int n = int(_books.size());
    return {2 * kPadding + n * kCover.width() + (n - 1) * kGap, 2 * kPadding + kCover.height() + kFooter};
}

void FavoritesShowcase::paintEvent(QPaintEvent*) {
    if (isEmptyShowcase()) return;
    const ThemeData& theme = ThemeData::current();
    const ColorSchemeSpec& c = theme.colors;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF block(rect());
    QPainterPath shape;
    shape.addRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, theme.card.color.isValid() ? theme.card.color : c.surface);
    if (hasFocus()) painter.strokePath(shape, QPen(c.primary, 2));

    // The row shrinks as a whole to fit the width, aligned left.
    const int n = int(_books.size());
    const qreal rowWidth = n * kCover.width() + (n - 1) * kGap;
    // Shrinks but never enlarges. Four covers need 344, so at a width of 196 the scale is (196 -
    // 24) / 344 = 0.5. The early return for an empty strip keeps the divisor above zero.
    const qreal scale = std::min<qreal>(1.0, (width() - 2 * kPadding) / rowWidth);
    painter.save();
    painter.translate(kPadding, kPadding);
    painter.scale(scale, scale);
    for (int i = 0; i < n; ++i) {
        const QRectF box(i * (kCover.width() + kGap), 0, kCover.width(), kCover.height());
        const QString url = _books[i].coverUrl().value_or(QString());
        if (!url.isEmpty()) {
            const CoverSpec spec{.coverUrl = url, .size = box.size(), .borderRadius = 6};
            // The row's scale is part of the pixel ratio, so the lookup asks for the resolution
            // that really reaches the screen.
            const CoverImageStore::Lookup found = CoverImageStore::instance().lookup(spec, devicePixelRatioF() * scale);
            if (found.state == CoverImageStore::State::Ready) {
                QPainterPath clip;
                clip.addRoundedRect(box, 6, 6);
                painter.save();
                painter.setClipPath(clip);
                painter.drawPixmap(box, found.pixmap, QRectF(found.pixmap.rect()));
                painter.restore();
                continue;
            }
            if (found.state == CoverImageStore::State::Failed) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor(0xEE, 0xEE, 0xEE));
                painter.drawRoundedRect(box, 6, 6);
                material_icon::paint(painter, box, QStringLiteral("book_outlined"), material_palette::kGrey, 24);
                continue;
            }
            continue;  // loading: the empty placeholder
        }
        // Reached by books without a cover address; they get theme colours, while a failed
        // download gets the fixed greys above.
        painter.setPen(Qt::NoPen);
        painter.setBrush(c.surface);
        painter.drawRoundedRect(box, 6, 6);
        material_icon::paint(painter, box, QStringLiteral("book_outlined"), c.onSurfaceVariant, 24);
    }
    painter.restore();

    // The painter is unscaled again here, so the shrunk cover height is worked out by hand: at
    // scale 0.5 the footer starts at 12 + 60 = 72. The 20 taken off the width is the chevron's
    // place.
    const QRectF footer(kPadding, kPadding + kCover.height() * scale, width() - 2 * kPadding - 20, kFooter);
    painter.setPen(c.onSurfaceVariant);
    painter.setFont(book_view::fontOf(theme.text.bodyMedium.size, 500));
    painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter, _countText());
    material_icon::paint(painter, QRectF(footer.right(), footer.top(), 20, kFooter), QStringLiteral("chevron_right"),
                         c.onSurfaceVariant, 20);
}

// Acts on release inside the widget, so dragging off before letting go cancels the click.
void FavoritesShowcase::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _collection && _onOpen)
        _onOpen(*_collection);
}

void FavoritesShowcase::keyPressEvent(QKeyEvent* event) {
    // The callback is tested because calling an empty std::function throws. Keys not used here go
    // on to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        _collection && _onOpen) {
        _onOpen(*_collection);
        return;
    }
    QWidget::keyPressEvent(event);
}
