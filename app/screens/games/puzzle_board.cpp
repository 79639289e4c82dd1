/*
 * Paints the sliding puzzle from the provider's tile list and turns mouse and arrow input into
 * moves on the provider. A move is not drawn directly: the provider's changed signal runs sync(),
 * which compares the new cells with the remembered ones and starts a slide if a single tile moved.
 * paintEvent reads the tiles afresh and replaces only the sliding tile's position with an
 * interpolated one. Geometry comes from the widget's size on each call, so painting and hit
 * testing agree.
 */
#include "screens/games/puzzle_board.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "screens/games/games_look.h"
#include "state/game_providers.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/controls/material_icon.h"

PuzzleBoardWidget::PuzzleBoardWidget(SlidingPuzzleProvider& provider, QWidget* parent) : QWidget(parent), _provider(provider) {
    setObjectName(QStringLiteral("puzzleBoard"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAccessibleName(QStringLiteral("puzzle"));
    _slide = new QVariantAnimation(this);
    _slide->setDuration(150);
    _slide->setEasingCurve(QEasingCurve(QEasingCurve::OutCubic));
    _slide->setStartValue(0.0);
    _slide->setEndValue(1.0);
    connect(_slide, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(_slide, &QVariantAnimation::finished, this, [this] {
        // Zero marks the empty cell in the tile list, so as the moving tile it means none.
        _movingTile = 0;
        update();
    });
    connect(&_provider, &GameHolder::changed, this, &PuzzleBoardWidget::sync);
    connect(&CoverImageStore::instance(), &CoverImageStore::coverLoaded, this, qOverload<>(&QWidget::update));
    // The first call finds no remembered cells, so it records the starting layout without a slide.
    sync();
}

// A few pixels stay free around the board for its focus ring.
double PuzzleBoardWidget::side() const { return std::clamp<double>(std::min(width(), height()) - 8, 0, 500); }
double PuzzleBoardWidget::tileSide() const { return game_rules::tileSize(side(), _provider.gridSize()); }
bool PuzzleBoardWidget::animating() const { return _slide->state() == QAbstractAnimation::Running; }

// Centres the square board. A widget of 600 by 400 has a side of 392, which puts the origin at
// (104, 4).
QPointF PuzzleBoardWidget::origin() const { return {(width() - side()) / 2, (height() - side()) / 2}; }

// Cells count row by row from the top left, with 3 px between tiles. With 4 columns and tiles of
// 90, index 6 is column 2, row 1, at (186, 93) from the origin.
QPointF PuzzleBoardWidget::cellPos(int index) const {
    const int g = _provider.gridSize();
    const double s = tileSide();
    return origin() + QPointF((index % g) * (s + 3), (index / g) * (s + 3));
}

QPointF PuzzleBoardWidget::cellCentre(int index) const {
    const double s = tileSide();
    return cellPos(index) + QPointF(s / 2, s / 2);
}

void PuzzleBoardWidget::sync() {
    const std::vector<int>& tiles = _provider.tiles();
    QHash<int, int> now;
    for (int i = 0; i < static_cast<int>(tiles.size()); ++i)
        if (tiles[static_cast<size_t>(i)]) now.insert(tiles[static_cast<size_t>(i)], i);
    // Only the tile whose cell changed slides; a new deal shows at once.
    int moved = 0, from = 0;
    // The empty cell is not in the map, so a simple move counts as one change although two cells
    // of the list differ. Two or more changes mean no new slide.
    int changes = 0;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto before = _cells.constFind(it.key());
        if (before != _cells.cend() && *before != it.value()) {
            ++changes;
            moved = it.key();
            from = *before;
        }
    }
    if (changes == 1 && _cells.size() == now.size()) {
        _movingTile = moved;
        // Stored relative to the origin, which paintEvent adds again, so a slide stays with the
        // board if the board's centre shifts meanwhile.
        _moveFrom = cellPos(from) - origin();
        _moveTo = cellPos(now.value(moved)) - origin();
        // start() does nothing on a running animation, so a quick second move needs the stop first
        // to begin from 0. Stopping midway does not emit finished, which leaves _movingTile as
        // just set.
        _slide->stop();
        _slide->start();
    }
    _cells = now;
    update();
}

void PuzzleBoardWidget::paintEvent(QPaintEvent*) {
    using namespace games_look;
    const std::vector<int>& tiles = _provider.tiles();
    if (tiles.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int g = _provider.gridSize();
    const double s = tileSide();
    const QString cover = _provider.board() ? _provider.board()->coverUrl : QString();
    // The picture measures g * s, without the gaps, so neighbouring tiles carry adjoining pieces
    // and nothing of it is lost between them.
    const CoverSpec spec{.coverUrl = cover, .size = QSizeF(g * s, g * s)};
    const CoverImageStore::Lookup image = CoverImageStore::instance().lookup(spec, devicePixelRatioF());
    const int label = s >= 60 ? 10 : 8;
    for (int i = 0; i < static_cast<int>(tiles.size()); ++i) {
        const int t = tiles[static_cast<size_t>(i)];
        if (t == 0) continue;
        QPointF pos = cellPos(i);
        if (t == _movingTile && animating()) {
            const double k = _slide->currentValue().toDouble();
            pos = origin() + _moveFrom + (_moveTo - _moveFrom) * k;
        }
        const QRectF box(pos, QSizeF(s, s));
        QPainterPath shape;
        shape.addRoundedRect(box, 4, 4);
        p.fillPath(shape.translated(1, 1), faded(Qt::black, 0.2));
        p.save();
        p.setClipPath(shape);
        // The piece of picture follows from the tile's number and not from where it lies now: tile
        // 1 belongs in cell 0.
        const int home = t - 1;
        if (image.state == CoverImageStore::State::Ready && !image.pixmap.isNull()) {
            const QPixmap& px = image.pixmap;
            const double dpr = px.devicePixelRatio();
            const QSizeF full = QSizeF(px.size()) / dpr;
            // The square the cover fills, cropped from its centre.
            const double scale = std::max(g * s / full.width(), g * s / full.height());
            const QSizeF scaled = full * scale;
            const QPointF crop((scaled.width() - g * s) / 2, (scaled.height() - g * s) / 2);
            // Maps the tile's piece back to pixels of the pixmap, hence the division by scale and
            // the factor dpr. With g 3, s 100 and a cover of 200 by 300 at dpr 1, scale is 1.5 and
            // crop is (0, 75). Tile 5 has home 4, column 1, row 1, so its source starts at (66.7,
            // 116.7) and is 66.7 wide.
            const QRectF source((crop.x() + (home % g) * s) / scale * dpr, (crop.y() + (home / g) * s) / scale * dpr, s / scale * dpr,
                                s / scale * dpr);
            p.drawPixmap(box, px, source);
        } else {
            p.fillRect(box, surfaceContainerHighest());
            material_icon::paint(p, box, QStringLiteral("image"), onSurfaceVariant(), 32);
        }
        p.restore();
        QFont f = font();
        f.setPixelSize(label);
        f.setWeight(QFont::DemiBold);
        p.setFont(f);
        const QString number = QString::number(t);
        const QFontMetricsF fm(f);
        const QRectF tag(box.left() + 2, box.top() + 2, fm.horizontalAdvance(number) + 8, fm.height() + 2);
        QPainterPath tagPath;
        tagPath.addRoundedRect(tag, 3, 3);
        p.fillPath(tagPath, faded(Qt::black, 0.5));
        p.setPen(faded(Qt::white, 0.9));
        p.drawText(tag, Qt::AlignCenter, number);
    }
    if (hasFocus()) {
        p.setPen(QPen(primary(), 2));
        p.setBrush(Qt::NoBrush);
        // Three pixels out plus half of the 2 px pen make 4, just the margin that side() leaves
        // around the board.
        p.drawRoundedRect(QRectF(origin(), QSizeF(side(), side())).adjusted(-3, -3, 3, 3), 6, 6);
    }
}

void PuzzleBoardWidget::mousePressEvent(QMouseEvent* event) {
    if (_provider.phase() != GamePhase::playing) return;
    const int g = _provider.gridSize();
    const double s = tileSide();
    const QPointF at = event->position() - origin();
    // Tested before the conversion to int, which rounds towards zero and would put a click
    // slightly left of or above the board into the first column or row.
    if (at.x() < 0 || at.y() < 0 || s <= 0) return;
    // The reverse of cellPos. The gap counts with the tile before it: with s 90, x 91 is still
    // column 0 and x 93 is column 1.
    const int c = int(at.x() / (s + 3)), r = int(at.y() / (s + 3));
    if (c >= g || r >= g) return;
    _provider.moveTile(r * g + c);
}

void PuzzleBoardWidget::keyPressEvent(QKeyEvent* event) {
    std::optional<game_rules::Direction> d;
    switch (event->key()) {
    case Qt::Key_Left: d = game_rules::Direction::left; break;
    case Qt::Key_Right: d = game_rules::Direction::right; break;
    case Qt::Key_Up: d = game_rules::Direction::up; break;
    case Qt::Key_Down: d = game_rules::Direction::down; break;
    default: break;
    }
    // Other keys, and arrows outside of play, go to the base class, which leaves them unaccepted
    // so that a parent can handle them.
    if (!d || _provider.phase() != GamePhase::playing) {
        QWidget::keyPressEvent(event);
        return;
    }
    _provider.moveByArrow(*d);
    event->accept();
}

// The ring in paintEvent depends on the focus, so gaining it and losing it both ask for a repaint.
void PuzzleBoardWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void PuzzleBoardWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}
