#pragma once

// The ribbon that hangs on a favourite's cover and the star of the favourite button. Every size
// follows from the band width w (12 everywhere): drawing 1.53 w by 3.8 w, star outer radius
// 0.65 w, notch 0.57 w deep.

#include <QColor>
#include <QPainterPath>
#include <QWidget>

// Ten points from straight up, alternately at the outer and the inner radius.
QPainterPath starPath(qreal cx, qreal cy, qreal outerRadius, qreal innerRadius);

class FavoriteRibbonPainter final {
public:
    static constexpr qreal kBandWidth = 12;
    static const QColor kTeal;

    FavoriteRibbonPainter(qreal bandWidth, QColor starFill) : _w(bandWidth), _starFill(std::move(starFill)) {}

    QSizeF size() const { return {1.53 * _w, 3.8 * _w}; }
    // How far the ribbon's top rises above the card it hangs on (1.23 w).
    qreal overhang() const { return 1.23 * _w; }
    // Draws into the box of size() at `topLeft`.
    void paint(QPainter& painter, const QPointF& topLeft) const;
    // The closed band outline and the star, in drawing coordinates (tests).
    QPolygonF bandOutline() const;
    QPointF starCentre() const { return {size().width() / 2, 0.765 * _w}; }
    qreal outerRadius() const { return 0.65 * _w; }
    bool shouldRepaint(const FavoriteRibbonPainter& old) const { return old._starFill != _starFill; }

private:
    qreal _w;
    QColor _starFill;
};

class FavoriteStarIconPainter final {
public:
    explicit FavoriteStarIconPainter(QColor starFill) : _starFill(std::move(starFill)) {}
    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const FavoriteStarIconPainter& old) const { return old._starFill != _starFill; }

private:
    QColor _starFill;
};

// Hidden from accessibility: whoever places it labels it.
class FavoriteRibbon final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FavoriteRibbon)

public:
    explicit FavoriteRibbon(qreal width = FavoriteRibbonPainter::kBandWidth, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal _width;
};

class FavoriteRibbonIcon final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FavoriteRibbonIcon)

public:
    explicit FavoriteRibbonIcon(bool isFavorite, int size = 22, QWidget* parent = nullptr);
    void setFavorite(bool isFavorite);
    bool isFavorite() const { return _isFavorite; }
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _isFavorite;
    int _size;
};
