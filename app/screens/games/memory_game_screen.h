#pragma once

// The memory game (/memory-game): the setup with the five tiers and their best times, the game
// with its live counts and the board, and the result with the core's score.

#include <random>

#include <QPointer>

#include "screens/games/game_screen_frame.h"
#include "state/game_records.h"

class MemoryGameBoard;
class MemoryGameProvider;
class QLabel;

class MemoryGameScreen final : public GameScreenFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MemoryGameScreen)

public:
    explicit MemoryGameScreen(AppContext& context, QWidget* parent = nullptr);
    // `seed` picks the result's congratulation text.
    MemoryGameScreen(AppContext& context, std::uint32_t seed, QWidget* parent = nullptr);

    MemoryGameProvider& provider() { return _provider; }
    MemoryGameBoard* board() const { return _board; }
    // The result title's key for a score (none: not arrived yet) and the view's drawn index.
    static QString congratsKey(const std::optional<GameScore>& score, int messageIndex);
    static QColor trophyColor(const std::optional<GameScore>& score);

protected:
    QWidget* buildView(View view) override;
    QString shapeKey() const override;
    void updateView() override;
    QWidget* buildLeaderboardSheet() override;
    QWidget* focusTarget() const override;

private:
    QWidget* buildSetup();
    QWidget* buildPlaying();
    QWidget* buildComplete();

    MemoryGameProvider& _provider;
    std::mt19937 _random;
    int _messageIndex = 0;
    QPointer<MemoryGameBoard> _board;
    QPointer<QLabel> _time, _pairs, _errors;
};
