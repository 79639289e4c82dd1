#pragma once

// The value records of the three games (hangman, memory cards, sliding cover puzzle): the phases
// of a game, the pieces of a dealt game, a finished game's score and a network leaderboard row.
// The holders build them from the core's records; the rules, screens and leaderboard sheet read
// them.

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "corewire/records/core_games.h"

// One enumeration for the three games; only the memory game passes through matchCheck (two
// cards face up while the pair is being checked).
enum class GamePhase { setup, playing, matchCheck, complete };
using HangmanPhase = GamePhase;
using PuzzlePhase = GamePhase;

enum class HangmanVisualMode { classic, books };

struct HangmanChar {
    QString ch;          // as displayed
    QString normalized;  // a guess matches when the lower-cased guessed character equals it
    bool revealed = false;
    bool isLetter = false;  // to be guessed; everything else must arrive revealed
};

struct MemoryCard {
    QString pairId;
    QString title;
    QString coverUrl;
    bool flipped = false;
    bool matched = false;
};

struct PuzzleBoard {
    QString title;
    QString coverUrl;
    int gridSize = 3;
    std::vector<int> tiles;  // row by row; tile t belongs at index t - 1; 0 is the empty cell
    int emptyIndex = 0;
    int parMoves = 0;
};

// A finished game as the core scored it. The counts a game does not have stay 0. Scores read
// from the top-score list have no newAchievements; only the one a finish returns carries them.
struct GameScore {
    std::optional<int> id;
    QString difficulty;
    double elapsedSeconds = 0;
    int errors = 0;     // hangman: wrong guesses; memory: mismatched pairs
    int hintsUsed = 0;  // hangman
    bool won = false;   // hangman
    int moves = 0;      // puzzle
    int parMoves = 0;   // puzzle
    double score = 0;
    QString playedAt;
    QStringList newAchievements;

    QString formattedScore() const;
    QString formattedTime() const;

    static GameScore fromCore(const corewire::CoreHangmanScore& s);
    static GameScore fromCore(const corewire::CoreMemoryScore& s);
    static GameScore fromCore(const corewire::CorePuzzleScore& s);
};
using HangmanGameScore = GameScore;
using MemoryGameScore = GameScore;
using PuzzleScore = GameScore;

// One library's row in a game's network leaderboard.
struct GameLeaderboardEntry {
    QString libraryName;
    double score = 0;
    QString difficulty;
    bool isSelf = false;

    QString formattedScore() const;
    static GameLeaderboardEntry fromCore(const corewire::CoreGameLeaderboardLine& line);
};

namespace game_records {

// Minutes (past 59 too) and seconds, each at least two digits: 75.4 gives "01:15".
QString formattedTime(double elapsedSeconds);
// To the nearest integer, halves away from zero: 12.5 gives "13".
QString formattedScore(double score);
// The memory tiers' best time: minutes without a leading zero, "1:05" for 65.3 s.
QString shortTime(double elapsedSeconds);

}  // namespace game_records
