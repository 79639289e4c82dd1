#pragma once

// The sliding cover puzzle (/sliding-puzzle): the setup with the difficulty cards, the game
// with its counters, the board and the cover to copy, and the result with the core's score.

#include <random>

#include <QPointer>

#include "screens/games/game_screen_frame.h"
#include "screens/games/puzzle_board.h"

class QLabel;
class SlidingPuzzleProvider;

class SlidingPuzzleScreen final : public GameScreenFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SlidingPuzzleScreen)

public:
    // `seed` picks the result's congratulation texts.
    explicit SlidingPuzzleScreen(AppContext& context, QWidget* parent = nullptr);
    SlidingPuzzleScreen(AppContext& context, std::uint32_t seed, QWidget* parent = nullptr);

    SlidingPuzzleProvider& provider() { return _provider; }
    PuzzleBoardWidget* board() const { return _board; }

protected:
    QWidget* buildView(View view) override;
    QString shapeKey() const override;
    void updateView() override;
    QWidget* buildLeaderboardSheet() override;
    void resizeEvent(QResizeEvent* event) override;
    QWidget* focusTarget() const override;

private:
    QWidget* buildSetup();
    QWidget* buildPlaying();
    QWidget* buildComplete();

    SlidingPuzzleProvider& _provider;
    std::mt19937 _random;
    QPointer<PuzzleBoardWidget> _board;
    QPointer<QLabel> _time, _moves;
    bool _wide = false;
};
