#pragma once

// The one view of a book cover: a cover file from disk, or a network image through the own or
// the peer cover cache, decoded at the displayed size on a worker thread; a grey box with a book
// icon without a cover.
//
// Two ways in: the CachedBookCover widget, and CoverImageStore::paint for item delegates and
// other painters, which need no widget per book:
//
//   void Delegate::paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const {
//       CoverSpec spec{.coverUrl = i.data(CoverRole).toString(), .size = {120, 180}};
//       CoverImageStore::instance().paint(*p, coverRect, spec, p->device()->devicePixelRatioF());
//   }
//   // once: connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, view->viewport(),
//   //               qOverload<>(&QWidget::update));

#include <functional>
#include <memory>

#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "utils/ownership_mark.h"

class QThreadPool;
struct CoverBake;
class QVariantAnimation;

struct CoverSpec {
    QString coverUrl;                                     // stored or resolved cover value
    QSizeF size;                                          // the box; an empty side counts as not given
    Qt::AspectRatioMode fit = Qt::KeepAspectRatioByExpanding;  // cover the box; KeepAspectRatio: contain
    qreal borderRadius = 0;
    bool usePeerCache = false;
    OwnershipMark mark = OwnershipMark::none;             // not owned: drawn almost without colour
};

class CoverImageStore final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoverImageStore)

public:
    enum class State { NoCover, Loading, Ready, Failed };
    struct Lookup {
        State state = State::NoCover;
        QPixmap pixmap;
    };

    static CoverImageStore& instance();

    // What the cover shows now; on a miss the load starts (once per key) and coverLoaded follows.
    Lookup lookup(const CoverSpec& spec, qreal devicePixelRatio);
    // Paints the image, the placeholder or the fallback into `box`.
    void paint(QPainter& painter, const QRectF& box, const CoverSpec& spec, qreal devicePixelRatio);
    static void paintFallback(QPainter& painter, const QRectF& box, const CoverSpec& spec);
    static void paintPlaceholder(QPainter& painter, const QRectF& box);
    // The book icon's size in the fallback: 0.4 x the smaller side, 32 without a size.
    static qreal fallbackIconSize(const QSizeF& size);
    // round((width, or 300) x the device pixel ratio).
    static int decodeWidth(const CoverSpec& spec, qreal devicePixelRatio);

    // The URL loaded for a network cover value: "/api" values are prefixed with the API base
    // URL without its trailing "/"; anything not "http" or "/api" is a file (empty result).
    QString networkUrlFor(const QString& coverUrl) const;
    void setApiBaseUrl(std::function<QString()> baseUrl);

    // Decoded pixmaps are kept up to a byte cap, least recently used first out.
    qint64 memoryBytes() const;
    qint64 memoryCap() const;
    // Covers asked for whose image has not settled yet.
    int loadsInFlight() const { return int(_loading.size()); }
    void setMemoryCap(qint64 bytes);
    // Forgets decoded images and failures of `coverUrl` (a changed cover), or of all.
    void invalidate(const QString& coverUrl);
    void clearMemory();

signals:
    // A load of `coverUrl` settled (ready or failed).
    void coverLoaded(const QString& coverUrl);

private:
    CoverImageStore();
    void startLoad(const QString& key, const CoverSpec& spec, int width, qreal dpr);
    void decode(const QString& key, const QString& coverUrl, const QString& path, int width, bool desaturate,
                const QString& evictUrl, bool peer, const CoverBake& bake, qreal dpr);

    QCache<QString, QPixmap> _pixmaps;  // cost in KiB
    QSet<QString> _loading;
    QHash<QString, QString> _failed;  // key -> cover URL
    std::function<QString()> _apiBaseUrl;
    QThreadPool* _pool = nullptr;
};

// Applies the not-owned colour matrix to every pixel.
void applySaturationMatrix(QImage& image);

class CachedBookCover final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CachedBookCover)

public:
    explicit CachedBookCover(QWidget* parent = nullptr);
    ~CachedBookCover() override;

    void setCoverUrl(const QString& coverUrl);
    // Either side may be left out (0).
    void setCoverSize(qreal width, qreal height);
    void setFit(Qt::AspectRatioMode fit);
    void setBorderRadius(qreal radius);
    // Shown while a network image loads / when the image fails; the cover takes them over.
    void setPlaceholder(QWidget* placeholder);
    void setErrorView(QWidget* errorView);
    // The accessibility label; without one the view is left out of the accessibility tree.
    void setTitle(const QString& title);
    // Taps on the fallback box.
    void setOnTap(std::function<void()> onTap);
    void setUsePeerCache(bool usePeerCache);

    const CoverSpec& spec() const { return _spec; }
    CoverImageStore::State state() const { return _state; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void placeChildren();

    CoverSpec _spec;
    CoverImageStore::State _state = CoverImageStore::State::NoCover;
    QPixmap _pixmap;
    QPointer<QWidget> _placeholder;
    QPointer<QWidget> _errorView;
    std::function<void()> _onTap;
    QVariantAnimation* _fade = nullptr;
    qreal _opacity = 1.0;
};

// A small fixed-shape cover for dense lists: width x 1.5 width, cover fit, corner radius 4.
class CompactBookCover final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CompactBookCover)

public:
    CompactBookCover(const QString& coverUrl, qreal width, const QString& title, QWidget* parent = nullptr);
    CachedBookCover* cover() const { return _cover; }

private:
    CachedBookCover* _cover;
};
