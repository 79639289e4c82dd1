/*
 * Declares one concrete GameHolder for each game, plus a struct that owns all three. Callers
 * select a difficulty and start a game through the base class, then make moves through the public
 * methods here and read the state back through getters, prompted by the base's changed() signal.
 * The protected overrides are the other half: the base calls them to deal, score, fetch, refresh
 * and reset at the right point of a game. Counters and pieces live in the subclasses, while phase,
 * clock and token stay in the base.
 */
#pragma once

// The holders of the three games, each over the shared frame (game_holder.h), with the game's
// pieces and its rules: hangman guesses and hints, memory flips and pair checks, puzzle slides.
// The application root makes them once; they live for the whole run.

#include <optional>
#include <vector>

#include <QSet>
#include <QString>
#include <QStringList>

#include "state/game_holder.h"
#include "state/game_rules.h"

// A forward declaration is enough, as the header only passes and stores references to it.
class PreferencesStore;

// Hangman over the shared frame. It alone also needs the preferences, where the visual mode is
// kept between runs.
class HangmanProvider final : public GameHolder {
    Q_OBJECT

public:
    explicit HangmanProvider(GamesBackend& games, PreferencesStore& prefs, QObject* parent = nullptr);
    const char* logName() const override { return "HangmanProvider"; }

    HangmanVisualMode visualMode() const { return _visualMode; }
    // Words dealt so far by this holder, in order; they outlast a return to setup.
    const QStringList& playedWordIds() const { return _playedWordIds; }
    const QString& wordId() const { return _wordId; }
    const QString& answer() const { return _answer; }
    const QString& hint() const { return _hint; }
    // Empty when the core sent no cover for the word; the hint state's hasCover is derived from
    // it.
    const std::optional<QString>& coverUrl() const { return _coverUrl; }
    const std::vector<HangmanChar>& chars() const { return _chars; }
    const QSet<QString>& guessedLetters() const { return _guessedLetters; }
    int errors() const { return _errors; }
    int maxErrors() const { return _maxErrors; }
    int hintsUsed() const { return _hints.hintsUsed; }
    int maxHints() const { return _hints.maxHints; }
    bool textHintShown() const { return _hints.textHintShown; }
    bool coverHintShown() const { return _hints.coverHintShown; }
    // Means something only once the game is complete; it is false during play and after clearing.
    bool won() const { return _won; }
    // Both must hold: the game is being played and the rule still grants a hint. In setup or after
    // the end it is false whatever hints are left.
    bool hintAvailable() const { return phase() == GamePhase::playing && game_rules::hintAvailable(_hints); }

    void guessChar(const QString& character);
    void useHint();
    void setVisualMode(HangmanVisualMode mode);
    // The stored mode: "books" gives books, anything else or nothing classic.
    static HangmanVisualMode readVisualMode(const std::optional<QString>& stored);

protected:
    QCoro::Task<QStringList> fetchDifficulties() override;
    void afterDifficultiesLoaded() override;
    QCoro::Task<> dealGame(QString difficulty, quint64 token) override;
    QCoro::Task<GameScore> finishOnCore(QString difficulty) override;
    QCoro::Task<std::vector<GameScore>> fetchTopScores() override;
    QCoro::Task<std::vector<GameLeaderboardEntry>> fetchLeaderboard() override;
    QCoro::Task<std::vector<GameLeaderboardEntry>> refreshOnCore() override;
    QCoro::Task<> resetOnCore() override;
    void clearGame(bool again) override;

private:
    // Not owned; it must outlive the holder, which reads it after loading difficulties and writes
    // it on a mode change.
    PreferencesStore& _prefs;
    HangmanVisualMode _visualMode = HangmanVisualMode::classic;
    QStringList _playedWordIds;
    QString _wordId, _answer, _hint;
    std::optional<QString> _coverUrl;
    std::vector<HangmanChar> _chars;
    QSet<QString> _guessedLetters;
    int _errors = 0;
    // A starting value only: each deal replaces it with the core's limit.
    int _maxErrors = 6;
    game_rules::HintState _hints;
    bool _won = false;
};

// Memory over the shared frame. The second flip moves the game to the matchCheck phase, and a
// delayed check moves it on.
class MemoryGameProvider final : public GameHolder {
    Q_OBJECT

public:
    explicit MemoryGameProvider(GamesBackend& games, QObject* parent = nullptr);
    const char* logName() const override { return "MemoryGameProvider"; }

    const std::vector<MemoryCard>& cards() const { return _cards; }
    // Set together with secondIndex only while a pair waits for its check; with one card turned,
    // only this one has a value.
    std::optional<int> firstIndex() const { return _firstIndex; }
    std::optional<int> secondIndex() const { return _secondIndex; }
    int matchedPairs() const { return _matchedPairs; }
    int totalPairs() const { return _totalPairs; }
    int errors() const { return _errors; }

    void flipCard(int index);
    // Searches the loaded top list, so it reflects the last loadTopScores and knows nothing before
    // that.
    std::optional<QString> bestTimeFor(const QString& difficulty) const {
        return game_rules::bestTimeFor(topScores(), difficulty);
    }
    // How long two turned cards stay up before they are compared.
    void setMatchDelayMs(int ms) { _matchDelayMs = ms; }

protected:
    QCoro::Task<QStringList> fetchDifficulties() override;
    QCoro::Task<> dealGame(QString difficulty, quint64 token) override;
    QCoro::Task<GameScore> finishOnCore(QString difficulty) override;
    QCoro::Task<std::vector<GameScore>> fetchTopScores() override;
    QCoro::Task<std::vector<GameLeaderboardEntry>> fetchLeaderboard() override;
    QCoro::Task<std::vector<GameLeaderboardEntry>> refreshOnCore() override;
    QCoro::Task<> resetOnCore() override;
    void clearGame(bool again) override;
    void onFinishStarted() override;

private:
    // Called by the timer that flipCard starts; the token tells whether the game is still the one
    // the flip belonged to.
    void checkMatch(quint64 token);

    std::vector<MemoryCard> _cards;
    // Positions in _cards. They must be cleared whenever the cards are replaced, or they would
    // point into the wrong deal.
    std::optional<int> _firstIndex, _secondIndex;
    int _matchedPairs = 0;
    int _totalPairs = 0;
    int _errors = 0;
    // Milliseconds. A change applies from the next second flip, since a running timer keeps the
    // delay it was started with.
    int _matchDelayMs = 800;
};

// Sliding puzzle over the shared frame, with the dealt board and the tiles in play kept apart.
class SlidingPuzzleProvider final : public GameHolder {
    Q_OBJECT

public:
    explicit SlidingPuzzleProvider(GamesBackend& games, QObject* parent = nullptr);
    const char* logName() const override { return "SlidingPuzzleProvider"; }

    // Empty before the first deal and after clearing. Its tiles show the deal; tiles() shows the
    // current position.
    const std::optional<PuzzleBoard>& board() const { return _board; }
    const std::vector<int>& tiles() const { return _tiles; }
    int emptyIndex() const { return _emptyIndex; }
    int moves() const { return _moves; }
    int gridSize() const { return _gridSize; }
    int parMoves() const { return _parMoves; }

    bool isAdjacentToEmpty(int index) const { return game_rules::isAdjacent(index, _emptyIndex, _gridSize); }
    // True if a tile moved, including the slide that solves the puzzle.
    bool moveTile(int index);
    // The arrow key's slide (the tile beside the empty cell moves in the arrow's direction).
    bool moveByArrow(game_rules::Direction d);

protected:
    QCoro::Task<QStringList> fetchDifficulties() override;
    QCoro::Task<> dealGame(QString difficulty, quint64 token) override;
    QCoro::Task<GameScore> finishOnCore(QString difficulty) override;
    QCoro::Task<std::vector<GameScore>> fetchTopScores() override;
    QCoro::Task<std::vector<GameLeaderboardEntry>> fetchLeaderboard() override;
    QCoro::Task<std::vector<GameLeaderboardEntry>> refreshOnCore() override;
    QCoro::Task<> resetOnCore() override;
    void clearGame(bool again) override;

private:
    std::optional<PuzzleBoard> _board;
    std::vector<int> _tiles;
    int _emptyIndex = 0;
    int _moves = 0;
    // Grid size and par here serve only until the first deal brings the core's own.
    int _gridSize = 3;
    int _parMoves = 120;
};

// The three, made together by the root.
struct GameHolders {
    // The holders keep these references, so the backend and the preferences must outlive this
    // struct.
    GameHolders(GamesBackend& games, PreferencesStore& prefs) : hangman(games, prefs), memory(games), puzzle(games) {}
    // Held by value and made without a parent, so the struct alone owns them. GameHolder can't be
    // copied or moved, and so neither can this.
    HangmanProvider hangman;
    MemoryGameProvider memory;
    SlidingPuzzleProvider puzzle;
};
