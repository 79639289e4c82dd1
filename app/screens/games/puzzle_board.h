#pragma once

// The sliding puzzle's board: the tiles of the holder's layout, each showing its home part of
// the book's cover with its number, the moved tile sliding into place. A click on a tile beside
// the empty cell, or an arrow key while the board has the focus, makes a move.

#include <QHash>
#include <QPointF>
#include <QWidget>

class QVariantAnimation;
class SlidingPuzzleProvider;

class PuzzleBoardWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PuzzleBoardWidget)

public:
    explicit PuzzleBoardWidget(SlidingPuzzleProvider& provider, QWidget* parent = nullptr);
    // Side of the board and of one tile at the current size.
    double side() const;
    double tileSide() const;
    // The centre of the cell, in the board's coordinates.
    QPointF cellCentre(int index) const;
    bool animating() const;
    QSize sizeHint() const override { return {360, 360}; }
    QSize minimumSizeHint() const override { return {150, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void sync();
    QPointF origin() const;
    QPointF cellPos(int index) const;

    SlidingPuzzleProvider& _provider;
    QHash<int, int> _cells;  // tile -> cell last shown
    int _movingTile = 0;
    QPointF _moveFrom, _moveTo;
    QVariantAnimation* _slide = nullptr;
};
