#pragma once

// The hangman's board: the on-screen keyboard (a digits row, then AZERTY letters), the word with
// its hidden letters, and the drawing that grows with each error (a gallows, or a shelf whose
// books fall one by one).

#include <functional>
#include <vector>

#include <QSet>
#include <QString>
#include <QWidget>

#include "state/game_records.h"

class QGridLayout;
class QPushButton;
class QVBoxLayout;

class HangmanKeyboard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HangmanKeyboard)

public:
    explicit HangmanKeyboard(std::function<void(const QString&)> onGuess, QWidget* parent = nullptr);
    void setState(const QSet<QString>& guessedLetters, const std::vector<HangmanChar>& chars);
    // The key of a character ("a", "1").
    QPushButton* key(const QString& character) const;
    static const char* const kRows[4];

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutKeys();
    std::function<void(const QString&)> _onGuess;
    std::vector<QPushButton*> _keys;
    QVBoxLayout* _rows = nullptr;
    QSet<QString> _guessed;
    std::vector<HangmanChar> _chars;
};

class HangmanWordDisplay final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HangmanWordDisplay)

public:
    explicit HangmanWordDisplay(QWidget* parent = nullptr);
    void setChars(const std::vector<HangmanChar>& chars);
    // The answer as shown: hidden letters as "_".
    QString shownText() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Item {
        QRectF box;
        int index;
    };
    std::vector<Item> layoutFor(int width) const;
    std::vector<HangmanChar> _chars;
};

class HangmanPainterWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HangmanPainterWidget)

public:
    explicit HangmanPainterWidget(QWidget* parent = nullptr);
    void setState(int errors, HangmanVisualMode mode);
    int errors() const { return _errors; }
    QSize sizeHint() const override { return {260, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintClassic(QPainter& p) const;
    void paintBooks(QPainter& p) const;
    int _errors = 0;
    HangmanVisualMode _mode = HangmanVisualMode::classic;
};
