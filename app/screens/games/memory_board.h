#pragma once

// The memory game's board: the cards in rows (as many columns as the width allows, preferring a
// count that fills every row), each card a button that flips over to its book's cover. Tab moves
// between the cards and Space or Enter turns one.

#include <functional>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "state/game_records.h"

class QGridLayout;
class QScrollArea;
class QVariantAnimation;

class MemoryCardWidget final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MemoryCardWidget)

public:
    explicit MemoryCardWidget(QWidget* parent = nullptr);
    void setCard(const MemoryCard& card);
    bool faceUp() const { return _faceUp; }
    bool matched() const { return _card.matched; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MemoryCard _card;
    bool _faceUp = false;
    bool _first = true;
    QVariantAnimation* _flip = nullptr;
};

class MemoryGameBoard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MemoryGameBoard)

public:
    explicit MemoryGameBoard(std::function<void(int)> onCardTap, QWidget* parent = nullptr);
    void setCards(const std::vector<MemoryCard>& cards);
    int columns() const { return _columns; }
    MemoryCardWidget* card(int index) const { return _cards.at(static_cast<size_t>(index)); }
    int count() const { return static_cast<int>(_cards.size()); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    std::function<void(int)> _onCardTap;
    QScrollArea* _scroll = nullptr;
    QWidget* _grid = nullptr;
    std::vector<MemoryCardWidget*> _cards;
    int _columns = 0;
};
