#pragma once

// The hangman (/hangman): the setup (drawing style, difficulty, start), the game (drawing, error
// dots, hints, the word, the keyboard; letters and digits typed on the physical keyboard guess
// too) and the result with the answer and the core's score.

#include <QPointer>
#include <QWidget>

#include "screens/games/game_screen_frame.h"

class HangmanKeyboard;
class HangmanPainterWidget;
class HangmanProvider;
class HangmanWordDisplay;
class QLabel;
class QPushButton;
class QToolButton;

class HangmanScreen final : public GameScreenFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HangmanScreen)

public:
    explicit HangmanScreen(AppContext& context, QWidget* parent = nullptr);

    HangmanProvider& provider() { return _provider; }
    HangmanKeyboard* keyboard() const { return _keyboard; }
    HangmanWordDisplay* word() const { return _word; }

protected:
    QWidget* buildView(View view) override;
    QString shapeKey() const override;
    void updateView() override;
    QWidget* buildLeaderboardSheet() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildSetup();
    QWidget* buildPlaying();
    QWidget* buildComplete();

    HangmanProvider& _provider;
    QPointer<HangmanPainterWidget> _drawing;
    QPointer<HangmanWordDisplay> _word;
    QPointer<HangmanKeyboard> _keyboard;
    QPointer<QWidget> _dots;
    QPointer<QToolButton> _hint;
};
