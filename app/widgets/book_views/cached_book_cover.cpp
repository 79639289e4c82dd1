/*
 * Loads, decodes, caches and paints book covers, for views that paint through CoverImageStore
 * directly and for the CachedBookCover widget. A lookup answers at once from memory or starts a
 * load: a local path goes straight to decoding, a network value first through a file cache, and
 * decodeFile then runs on a worker thread. The result is stored under a key made of the URL and
 * the way it was rendered, and coverLoaded tells views to look again. The sets of loading and
 * failed keys keep repaints from starting the same work twice. All store state is touched on the
 * store's own thread; workers get copies and return an image.
 */
#include "widgets/book_views/cached_book_cover.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>

#include "services/cover_cache_manager.h"
#include "widgets/book_views/cover_camera_helper.h"
#include "services/cover_file_cache.h"
#include "widgets/controls/material_icon.h"

// What a decoded image is ready for: the box in device pixels when both sides are known (the
// image then comes fitted and clipped, so painting it is a plain copy), else only the width.
struct CoverBake {
    // A default QSize is invalid, so an untouched CoverBake means no baking.
    QSize box;  // device pixels; invalid: not baked
    Qt::AspectRatioMode fit = Qt::KeepAspectRatioByExpanding;
    qreal radius = 0;  // device pixels
};

namespace {

// In bytes, while the pixmap cache counts in KiB: this becomes a maximum cost of 65536.
constexpr qint64 kDefaultMemoryCap = 64 * 1024 * 1024;
// In logical pixels, for covers whose width is not given.
constexpr int kDefaultDecodeWidth = 300;
constexpr int kFadeMs = 200;
const QColor kFallbackBox(0xEE, 0xEE, 0xEE);
const QColor kFallbackIcon(0x9E, 0x9E, 0x9E);
const QColor kPlaceholderRing(0x75, 0x75, 0x75);

// Any value without one of these prefixes is taken as the path of a local file.
bool isNetworkValue(const QString& v) { return v.startsWith(QLatin1String("http")) || v.startsWith(QLatin1String("/api")); }

// Scales box and radius to device pixels: 100 by 150 with radius 4 at a ratio of 1.5 becomes 150
// by 225 with radius 6. With either side missing there is no box to fit into, so the result is
// left unbaked.
CoverBake bakeFor(const CoverSpec& spec, qreal dpr) {
    if (spec.size.width() <= 0 || spec.size.height() <= 0) return {};
    return {QSize(int(std::lround(spec.size.width() * dpr)), int(std::lround(spec.size.height() * dpr))), spec.fit,
            spec.borderRadius * dpr};
}

// Holds whatever changes the pixels, so two renderings of one cover do not overwrite each other. A
// greyed a.jpg at width 200 for a 200 by 300 box gives the parts a.jpg, 200, d and 200x300/2/8,
// separated by newlines. invalidate relies on the URL coming first and ending in a newline.
QString keyFor(const QString& url, int width, bool desaturate, const CoverBake& bake) {
    QString key = url + QLatin1Char('\n') + QString::number(width) + (desaturate ? QLatin1String("\nd") : QLatin1String(""));
    if (bake.box.isValid())
        key += QStringLiteral("\n%1x%2/%3/%4").arg(bake.box.width()).arg(bake.box.height()).arg(int(bake.fit)).arg(bake.radius);
    return key;
}

QRectF fittedRect(const QSizeF& image, const QRectF& box, Qt::AspectRatioMode fit);

// Decoded at `width` (never enlarged), upright, desaturated when asked, and fitted and clipped
// into the box when there is one; a null image on failure. Runs on a worker thread.
QImage decodeFile(const QString& path, int width, bool desaturate, const CoverBake& bake) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // The reader reports the size as stored, before rotation. The flag is part of the quarter-turn
    // transformations in both directions, so after this the width is the upright one that the
    // limit applies to.
    if (size.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90)) size.transpose();
    if (size.isValid() && size.width() > width) {
        // A file stored as 4000 by 3000 with a quarter turn is 3000 by 4000 upright; for width 300
        // the target is 300 by 400, and the reader is given 400 by 300. The height is kept at 1 or
        // more for extremely flat images.
        const QSize scaled(width, std::max(1, int(std::lround(double(size.height()) * width / size.width()))));
        // The reader scales before rotating.
        reader.setScaledSize((reader.transformation() & QImageIOHandler::TransformationRotate90) ? scaled.transposed()
                                                                                                  : scaled);
    }
    QImage image = reader.read();
    if (image.isNull()) return image;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (desaturate) applySaturationMatrix(image);
    // Without a box the image stays whole, and paint fits and clips it each time.
    if (!bake.box.isValid()) return image;
    // Starts transparent, so the corners outside the rounded clip and any bands left by the fit
    // let the background through.
    QImage baked(bake.box, QImage::Format_ARGB32_Premultiplied);
    baked.fill(Qt::transparent);
    QPainter painter(&baked);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF box(QPointF(0, 0), QSizeF(bake.box));
    if (bake.radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, bake.radius, bake.radius);
        painter.setClipPath(clip);
    }
    painter.drawImage(fittedRect(QSizeF(image.size()), box, bake.fit), image);
    // The painter has to let go of the image before it is returned.
    painter.end();
    return baked;
}

// Centres the scaled image in the box. A 200 by 400 image in a 100 by 100 box becomes 100 by 200
// at (0, -50) when expanding, with the overflow left to the clip, and 50 by 100 at (25, 0) when
// kept inside. An empty image has no ratio to scale by and gets the box.
QRectF fittedRect(const QSizeF& image, const QRectF& box, Qt::AspectRatioMode fit) {
    if (image.isEmpty() || fit == Qt::IgnoreAspectRatio) return box;
    const QSizeF s = image.scaled(box.size(), fit);
    return {box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height()};
}

// Each missing side is taken from the box independently of the other.
QSizeF boxOr(const QSizeF& size, const QRectF& box) {
    return {size.width() > 0 ? size.width() : box.width(), size.height() > 0 ? size.height() : box.height()};
}

}  // namespace

void applySaturationMatrix(QImage& image) {
    // The loop below reads a line as an array of 32-bit pixels, so other formats are converted
    // first.
    if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_ARGB32 &&
        image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const std::array<double, 20> m = saturationMatrix();
    // Premultiplied pixels go through the colour rows unchanged: the rows carry no alpha or offset terms.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const double r = qRed(p), g = qGreen(p), b = qBlue(p);
            auto ch = [&](int row) {
                // The matrix is stored as rows of five, so row 1 starts at index 5. Results are
                // rounded and clamped because a weighted sum can leave the range of a byte.
                return std::clamp(int(std::lround(m[row * 5] * r + m[row * 5 + 1] * g + m[row * 5 + 2] * b)), 0, 255);
            };
            line[x] = qRgba(ch(0), ch(1), ch(2), qAlpha(p));
        }
    }
}

// Created at first use and not deleted, so its pixmaps are not torn down by a static destructor
// after the application object has gone.
CoverImageStore& CoverImageStore::instance() {
    static CoverImageStore* store = new CoverImageStore;
    return *store;
}

CoverImageStore::CoverImageStore() {
    _pixmaps.setMaxCost(int(kDefaultMemoryCap / 1024));
    _pool = new QThreadPool(this);
    // Decoding is short and bursty; a few threads keep the other pools free.
    _pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 4));
    // A cover file written anew keeps its name: what was decoded from it is stale.
    CoverCameraHelper::setCoverFileChangedHook([this](const QString& path) {
        // The old images have to go before the signal, because views answer it with a lookup that
        // would otherwise find them again.
        invalidate(path);
        emit coverLoaded(path);
    });
}

// A width of 100 at a ratio of 1.5 decodes at 150; with no width, a ratio of 2 gives 600.
int CoverImageStore::decodeWidth(const CoverSpec& spec, qreal dpr) {
    const qreal w = spec.size.width() > 0 ? spec.size.width() : kDefaultDecodeWidth;
    return std::max(1, int(std::lround(w * dpr)));
}

qreal CoverImageStore::fallbackIconSize(const QSizeF& size) {
    if (size.width() <= 0 || size.height() <= 0) return 32;
    // Follows the shorter side: a cover of 100 by 150 gets an icon of 40.
    return 0.4 * std::min(size.width(), size.height());
}

QString CoverImageStore::networkUrlFor(const QString& coverUrl) const {
    if (coverUrl.startsWith(QLatin1String("http"))) return coverUrl;
    if (!coverUrl.startsWith(QLatin1String("/api"))) return {};
    QString base = _apiBaseUrl ? _apiBaseUrl() : QString();
    // The value itself begins with a slash, so one at the end of the base would double it. Local
    // paths have already returned an empty string.
    if (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + coverUrl;
}

void CoverImageStore::setApiBaseUrl(std::function<QString()> baseUrl) { _apiBaseUrl = std::move(baseUrl); }

// Sums costs rounded to KiB, so this is an approximation of the pixel data held.
qint64 CoverImageStore::memoryBytes() const { return qint64(_pixmaps.totalCost()) * 1024; }

qint64 CoverImageStore::memoryCap() const { return qint64(_pixmaps.maxCost()) * 1024; }

// Less than 1 KiB is raised to a cost of 1. Lowering the cap drops entries right away.
void CoverImageStore::setMemoryCap(qint64 bytes) { _pixmaps.setMaxCost(int(std::max<qint64>(bytes / 1024, 1))); }

void CoverImageStore::invalidate(const QString& coverUrl) {
    // The newline ends the URL within the key, so clearing a.jpg leaves a.jpg2 alone while it
    // covers all sizes and fits of a.jpg.
    const QString prefix = coverUrl + QLatin1Char('\n');
    const QList<QString> keys = _pixmaps.keys();
    for (const QString& k : keys)
        if (k.startsWith(prefix)) _pixmaps.remove(k);
    // Failures are dropped too, so the cover is tried again at the next lookup.
    for (auto it = _failed.begin(); it != _failed.end();) it = it.value() == coverUrl ? _failed.erase(it) : std::next(it);
}

void CoverImageStore::clearMemory() {
    _pixmaps.clear();
    // Keys of running loads are kept on purpose by leaving _loading alone: their results are still
    // on the way, and a lookup must not start them again.
    _failed.clear();
}

// Cheap enough to call while painting, since it does not wait for a load. A failed key stays
// failed until invalidate or clearMemory, so a broken cover is not retried at each repaint.
CoverImageStore::Lookup CoverImageStore::lookup(const CoverSpec& spec, qreal dpr) {
    if (spec.coverUrl.isEmpty()) return {State::NoCover, {}};
    const int width = decodeWidth(spec, dpr);
    const CoverBake bake = bakeFor(spec, dpr);
    const QString key = keyFor(spec.coverUrl, width, spec.mark != OwnershipMark::none, bake);
    // Returns a copy that shares the pixel data, so the caller's pixmap survives an eviction from
    // the cache.
    if (const QPixmap* hit = _pixmaps.object(key)) return {State::Ready, *hit};
    if (_failed.contains(key)) return {State::Failed, {}};
    if (!_loading.contains(key)) startLoad(key, spec, width, dpr);
    return {State::Loading, {}};
}

void CoverImageStore::startLoad(const QString& key, const CoverSpec& spec, int width, qreal dpr) {
    // Entered before any work begins; the load is registered by the time its callback removes it.
    _loading.insert(key);
    const CoverBake bake = bakeFor(spec, dpr);
    const bool desaturate = spec.mark != OwnershipMark::none;
    const QString coverUrl = spec.coverUrl;
    if (!isNetworkValue(coverUrl)) {
        // A local file: no caching on disk, no eviction.
        decode(key, coverUrl, coverUrl, width, desaturate, {}, false, bake, dpr);
        return;
    }
    const QString url = networkUrlFor(coverUrl);
    const bool peer = spec.usePeerCache;
    const std::shared_ptr<CoverFileCache> cache =
        peer ? PeerBookCoverCacheManager::instance() : BookCoverCacheManager::instance();
    // A cached file is used while its validity lasts; an expired or absent one goes through fetch.
    if (const auto path = cache->cachedFile(url); path && cache->entry(url)->validTill >= QDateTime::currentDateTimeUtc()) {
        decode(key, coverUrl, *path, width, desaturate, url, peer, bake, dpr);
        return;
    }
    cache->fetch(url, this, [this, key, coverUrl, width, desaturate, url, peer, bake, dpr](std::optional<QString> path) {
        if (!path) {
            // Leaves the loading set and enters the failed one before the signal, so views that
            // look again find the failure.
            _loading.remove(key);
            _failed.insert(key, coverUrl);
            peer ? PeerBookCoverCacheManager::evictOnce(url) : BookCoverCacheManager::evictOnce(url);
            emit coverLoaded(coverUrl);
            return;
        }
        decode(key, coverUrl, *path, width, desaturate, url, peer, bake, dpr);
    });
}

void CoverImageStore::decode(const QString& key, const QString& coverUrl, const QString& path, int width,
                             bool desaturate, const QString& evictUrl, bool peer, const CoverBake& bake, qreal dpr) {
    // A watcher, not QFuture::then: its finished signal is delivered on this thread every time.
    auto* watcher = new QFutureWatcher<QImage>(this);
    // Connected before setFuture below, so that even a very short decode cannot finish unheard.
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, key, coverUrl, evictUrl, peer, bake, dpr] {
        watcher->deleteLater();
        const QImage image = watcher->result();
        // Has to come before coverLoaded: its receivers call lookup at once and would find the key
        // still loading.
        _loading.remove(key);
        if (image.isNull()) {
            _failed.insert(key, coverUrl);
            // A cached file that does not decode is fetched again on a later try.
            if (!evictUrl.isEmpty())
                peer ? PeerBookCoverCacheManager::evictOnce(evictUrl) : BookCoverCacheManager::evictOnce(evictUrl);
        } else {
            // The worker returns a QImage and the pixmap is made here, because pixmaps belong to
            // the GUI thread.
            auto* pixmap = new QPixmap(QPixmap::fromImage(image));
            // A baked image is the box itself, at the device pixel ratio.
            if (bake.box.isValid()) pixmap->setDevicePixelRatio(dpr);
            const qint64 bytes = qint64(image.sizeInBytes());
            // The cache takes ownership of the pixmap. A baked 150 by 225 image has 135000 bytes
            // and costs 131; anything under 1 KiB costs 1, so small images count as well.
            _pixmaps.insert(key, pixmap, int(std::max<qint64>(bytes / 1024, 1)));
        }
        emit coverLoaded(coverUrl);
    });
    watcher->setFuture(QtConcurrent::run(_pool, [path, width, desaturate, bake] { return decodeFile(path, width, desaturate, bake); }));
}

// The icon is sized from spec.size, not from the box, so a spec with an unknown side gets the
// fixed icon of 32.
void CoverImageStore::paintFallback(QPainter& painter, const QRectF& box, const CoverSpec& spec) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kFallbackBox);
    painter.drawRoundedRect(box, spec.borderRadius, spec.borderRadius);
    const int icon = int(std::lround(fallbackIconSize(spec.size)));
    material_icon::paint(painter, box, QStringLiteral("book"), kFallbackIcon, icon);
    painter.restore();
}

void CoverImageStore::paintPlaceholder(QPainter& painter, const QRectF& box) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(box, kFallbackBox);
    const QRectF ring(box.center().x() - 11, box.center().y() - 11, 22, 22);
    painter.setPen(QPen(kPlaceholderRing, 2));
    // Qt counts arc angles in sixteenths of a degree. The arc starts at twelve o'clock and runs
    // clockwise for three quarters, ending at nine o'clock.
    painter.drawArc(ring, 90 * 16, -270 * 16);
    painter.restore();
}

void CoverImageStore::paint(QPainter& painter, const QRectF& box, const CoverSpec& spec, qreal dpr) {
    const Lookup found = lookup(spec, dpr);
    switch (found.state) {
    case State::NoCover:
    case State::Failed: paintFallback(painter, box, spec); return;
    case State::Loading:
        // A local file that is still loading leaves the box unpainted, without the ring.
        if (isNetworkValue(spec.coverUrl)) paintPlaceholder(painter, box);
        return;
    case State::Ready: break;
    }
    if (bakeFor(spec, dpr).box.isValid()) {
        // The pixmap was made for this size and carries the device pixel ratio, so it is placed by
        // its corner; the box is expected to be as large as spec.size.
        painter.drawPixmap(box.topLeft(), found.pixmap);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (spec.borderRadius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(box, spec.borderRadius, spec.borderRadius);
        // Intersecting respects a clip the caller has already set, such as the visible part of a
        // list.
        painter.setClipPath(clip, Qt::IntersectClip);
    } else {
        painter.setClipRect(box, Qt::IntersectClip);
    }
    const QSizeF logical = QSizeF(found.pixmap.size()) / found.pixmap.devicePixelRatio();
    painter.drawPixmap(fittedRect(logical, box, spec.fit), found.pixmap, QRectF(found.pixmap.rect()));
    painter.restore();
}

CachedBookCover::CachedBookCover(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QString());
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, this, [this](const QString& url) {
        // The store announces every cover to all widgets, so each one picks out its own.
        if (url == _spec.coverUrl) refresh();
    });
    _fade = new QVariantAnimation(this);
    _fade->setDuration(kFadeMs);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _opacity = v.toReal();
        update();
    });
}

CachedBookCover::~CachedBookCover() = default;

void CachedBookCover::setCoverUrl(const QString& coverUrl) {
    // An unchanged URL is not looked up again unless the widget has no cover yet.
    if (_spec.coverUrl == coverUrl && _state != CoverImageStore::State::NoCover) return;
    _spec.coverUrl = coverUrl;
    refresh();
}

// Fixes the sides that are given and leaves a missing one to the layout. The size is part of the
// lookup, hence the refresh.
void CachedBookCover::setCoverSize(qreal width, qreal height) {
    _spec.size = QSizeF(width, height);
    if (width > 0 && height > 0) setFixedSize(QSizeF(width, height).toSize());
    else if (width > 0) setFixedWidth(int(std::lround(width)));
    else if (height > 0) setFixedHeight(int(std::lround(height)));
    updateGeometry();
    refresh();
}

void CachedBookCover::setFit(Qt::AspectRatioMode fit) {
    // When both sides are known the fit belongs to the key. The next paint of a ready cover then
    // looks up another image, and its coverLoaded brings the widget back to refresh.
    _spec.fit = fit;
    update();
}

void CachedBookCover::setBorderRadius(qreal radius) {
    _spec.borderRadius = radius;
    update();
}

void CachedBookCover::setPlaceholder(QWidget* placeholder) {
    if (_placeholder) _placeholder->deleteLater();
    _placeholder = placeholder;
    // The widget becomes a child of the cover and is deleted when replaced. Reparenting hides it;
    // refresh then decides whether it is shown.
    if (placeholder) placeholder->setParent(this);
    refresh();
}

void CachedBookCover::setErrorView(QWidget* errorView) {
    if (_errorView) _errorView->deleteLater();
    _errorView = errorView;
    if (errorView) errorView->setParent(this);
    refresh();
}

void CachedBookCover::setTitle(const QString& title) {
    setAccessibleName(title);
    setAccessibleDescription(QString());
}

void CachedBookCover::setOnTap(std::function<void()> onTap) {
    _onTap = std::move(onTap);
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void CachedBookCover::setUsePeerCache(bool usePeerCache) {
    _spec.usePeerCache = usePeerCache;
    refresh();
}

// Stands in with 120 by 180 for the sides that were not set.
QSize CachedBookCover::sizeHint() const {
    const QSizeF s(_spec.size.width() > 0 ? _spec.size.width() : 120, _spec.size.height() > 0 ? _spec.size.height() : 180);
    return s.toSize();
}

// Brings the widget in line with the store: state, pixmap, opacity and which child is visible. It
// runs after changes to the URL, the size or the children, and when the store reports this cover.
void CachedBookCover::refresh() {
    const CoverImageStore::Lookup found = CoverImageStore::instance().lookup(_spec, devicePixelRatioF());
    // The fade is for covers that had to be waited for. One found in memory appears at full
    // opacity at once.
    const bool becameReady = found.state == CoverImageStore::State::Ready && _state == CoverImageStore::State::Loading;
    _state = found.state;
    _pixmap = found.pixmap;
    if (becameReady) _fade->start();
    else if (_state != CoverImageStore::State::Loading) _opacity = 1.0;
    const bool network = isNetworkValue(_spec.coverUrl);
    if (_placeholder) _placeholder->setVisible(_state == CoverImageStore::State::Loading && network);
    // A missing cover shows the tappable fallback; a failed one the error view when given.
    if (_errorView) _errorView->setVisible(_state == CoverImageStore::State::Failed);
    placeChildren();
    update();
}

void CachedBookCover::placeChildren() {
    if (_placeholder) _placeholder->setGeometry(rect());
    if (_errorView) _errorView->setGeometry(rect());
}

void CachedBookCover::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void CachedBookCover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CoverSpec spec = _spec;
    // The fallback needs a complete size for its icon, so missing sides are filled from the
    // widget.
    spec.size = boxOr(_spec.size, QRectF(rect()));
    const QRectF box(QPointF(0, 0), spec.size);
    switch (_state) {
    case CoverImageStore::State::NoCover: CoverImageStore::paintFallback(painter, box, spec); break;
    case CoverImageStore::State::Failed:
        if (!_errorView) CoverImageStore::paintFallback(painter, box, spec);
        break;
    case CoverImageStore::State::Loading:
        if (!_placeholder && isNetworkValue(_spec.coverUrl)) CoverImageStore::paintPlaceholder(painter, box);
        break;
    case CoverImageStore::State::Ready:
        painter.setOpacity(_opacity);
        // Passes the original _spec, not the completed copy: the size is part of the key, and a
        // filled-in side would miss the image that refresh found and start another decode.
        CoverImageStore::instance().paint(painter, box, _spec, devicePixelRatioF());
        break;
    }
}

void CachedBookCover::mouseReleaseEvent(QMouseEvent* event) {
    // Taps count only while the fallback is painted. A ready cover, a loading one or a custom
    // error view hands the event to the base class.
    const bool fallback = _state == CoverImageStore::State::NoCover ||
                          (_state == CoverImageStore::State::Failed && !_errorView);
    if (_onTap && fallback && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        _onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

CompactBookCover::CompactBookCover(const QString& coverUrl, qreal width, const QString& title, QWidget* parent)
    : QWidget(parent), _cover(new CachedBookCover(this)) {
    // Covers are laid out at two to three: a width of 40 gives a height of 60.
    _cover->setCoverSize(width, width * 1.5);
    _cover->setFit(Qt::KeepAspectRatioByExpanding);
    _cover->setBorderRadius(4);
    _cover->setTitle(title);
    // Set last, when size, fit and radius are settled, so the cover is decoded once under its
    // final key.
    _cover->setCoverUrl(coverUrl);
    setFixedSize(_cover->size());
}
