#pragma once

// The games' rules as pure functions over the game's pieces, so each can be tested from a table:
// hangman guesses, hints and the end of a game; memory flips and pairs; puzzle slides, the solved
// test and solvability; the rank of a new score; the layout figures of the boards.

#include <optional>
#include <vector>

#include <QSet>
#include <QString>

#include "state/game_records.h"

namespace game_rules {

// ---- Hangman
struct GuessResult {
    bool ignored = false;  // not a new guess: nothing changed
    bool hit = false;
    bool won = false;   // every character revealed (wins before a loss)
    bool lost = false;  // errors reached the limit
};
// One guess of `c` (lower-cased) against the answer.
GuessResult guess(std::vector<HangmanChar>& chars, QSet<QString>& guessedLetters, int& errors, int maxErrors,
                  const QString& c);

struct HintState {
    int hintsUsed = 0;
    int maxHints = 0;
    bool textHintShown = false;
    bool coverHintShown = false;
    bool hasCover = false;  // an empty cover link counts as present
};
bool hintAvailable(const HintState& s);
// The text hint first, then the cover; nothing when none is left.
void takeHint(HintState& s);

// The key's state on the on-screen keyboard: not guessed, guessed and in the answer, or missed.
enum class KeyState { open, correct, wrong };
KeyState keyState(const QString& key, const QSet<QString>& guessedLetters, const std::vector<HangmanChar>& chars);
// The typed character to guess, or none: one character of a-z or 0-9 after lower-casing.
std::optional<QString> typedGuess(const QString& text);
// Key width clamp((W - 48) / 11, 28, 44) and height clamp(1.2 × width, 36, 48).
double keyWidth(double availableWidth);
double keyHeight(double keyWidth);

// ---- Memory
enum class FlipResult { ignored, first, second };
FlipResult flip(std::vector<MemoryCard>& cards, std::optional<int>& firstIndex, std::optional<int>& secondIndex, int index);
enum class MatchResult { none, matched, mismatched };
// Compares the two cards turned; matched ones stay up, others turn back. Clears neither index.
MatchResult checkMatch(std::vector<MemoryCard>& cards, const std::optional<int>& firstIndex,
                       const std::optional<int>& secondIndex);
// The board's column count for n cards at width W.
int memoryColumns(int cardCount, double width);
// The fastest time of `difficulty` among the scores ("1:05"), or none.
std::optional<QString> bestTimeFor(const std::vector<GameScore>& scores, const QString& difficulty);

// ---- Sliding puzzle
bool isAdjacent(int index, int emptyIndex, int gridSize);
// Slides the tile at `index` into the empty cell when it lies beside it.
bool slide(std::vector<int>& tiles, int& emptyIndex, int gridSize, int index);
bool solved(const std::vector<int>& tiles);
bool solvable(const std::vector<int>& tiles, int gridSize);
enum class Direction { left, right, up, down };
// The cell whose tile an arrow key moves: the tile on the opposite side of the empty cell slides
// in the arrow's direction. None at the edge.
std::optional<int> arrowTarget(Direction d, int emptyIndex, int gridSize);
// Tile side for a board of side `side`: 3 px gaps, no outer margin.
double tileSize(double side, int gridSize);

// ---- Scores
// Position from 1 of a new score among the top list (kept best first by the core): by its id
// when found, else one more than the leading run of strictly greater scores.
std::optional<int> rank(const std::optional<GameScore>& last, const std::vector<GameScore>& top);

}  // namespace game_rules
