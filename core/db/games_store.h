#pragma once

// The three games dealt from the library's own books, their scores and leaderboards.
//   hangman: answers are book titles (easy: 3 to 12 letters, medium: up to 20, hard: any title or
//     the author's name); the first hint is the author (the title when the author is the
//     answer), the second the cover. Each difficulty needs three possible answers.
//   memory: one pair per book, covered books first; easy 6 pairs, medium 8, hard 10, expert 12,
//     master 15, each offered once the library holds that many titled books.
//   puzzle: a cover cut into 3 × 3, 4 × 4 or 5 × 5 tiles, shuffled by random legal moves from the
//     solved board (so always solvable); offered once a book has a cover.
// Scores never drop below 0 and grow with speed and accuracy.

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "corewire/records/core_games.h"

namespace core {

class DbSession;

class GamesStore final {
public:
    using Clock = std::function<std::string()>;

    // Deals with a random generator of the calling thread.
    GamesStore(DbSession& session, Clock now);
    GamesStore(DbSession& session, Clock now, std::mt19937& random);

    // Hangman's form of a text: one element per character; `normalized` is lower case with the
    // accents of Latin letters folded; only a-z and 0-9 take part in guessing, everything else
    // comes revealed.
    static std::vector<corewire::CoreHangmanChar> hangmanChars(const std::string& text);
    // Whether a sliding board (row by row, 0 the empty slot) can be brought to the solved order.
    static bool puzzleSolvable(const std::vector<uint8_t>& tiles, int gridSize);

    std::vector<std::string> hangmanDifficulties();
    // An answer not among `playedWordIds`, else the one played longest ago.
    corewire::CoreHangmanSetup hangmanSetup(const std::string& difficulty, const std::vector<std::string>& playedWordIds);
    corewire::CoreHangmanScore hangmanFinish(const std::string& wordId, const std::string& difficulty,
                                             double elapsedSeconds, int32_t errors, int32_t hintsUsed, bool won);
    std::vector<corewire::CoreHangmanScore> hangmanTopScores();

    std::vector<std::string> memoryDifficulties();
    // Both cards of every pair, shuffled.
    std::vector<corewire::CoreMemoryCard> memorySetup(const std::string& difficulty);
    corewire::CoreMemoryScore memoryFinish(const std::string& difficulty, double elapsedSeconds, int32_t errors,
                                           int32_t pairs);
    std::vector<corewire::CoreMemoryScore> memoryTopScores();

    std::vector<std::string> puzzleDifficulties();
    corewire::CorePuzzleBoard puzzleSetup(const std::string& difficulty);
    corewire::CorePuzzleScore puzzleFinish(const std::string& difficulty, int gridSize, double elapsedSeconds,
                                           int32_t moves, int32_t parMoves);
    std::vector<corewire::CorePuzzleScore> puzzleTopScores();

    // game: "hangman", "memory" or "puzzle". This library's best line and the other libraries'
    // lines as last collected, best first.
    std::vector<corewire::CoreGameLeaderboardLine> leaderboard(const std::string& game);
    void resetScores(const std::string& game);

    // This library's best line of the game, or none before its first score.
    std::optional<corewire::CoreGameLeaderboardLine> bestLine(const std::string& game);
    // What a connected library reported as its best line of the game (none: no score); whether
    // the stored leaderboard changed.
    bool storePeerLine(const std::string& game, int64_t peerId, const std::optional<corewire::CoreGameLeaderboardLine>& line);
    // Whether the library shares its game scores with the libraries it is connected to (the
    // user's "share_gamification_stats" module).
    bool sharesScores();

private:
    struct ScoreRow;
    // Stores a finished game; its id.
    int64_t insertScore(const ScoreRow& row);
    std::vector<std::string> unlock(const std::vector<std::string>& ids, const std::string& now);

    DbSession& _session;
    Clock _now;
    std::mt19937& _random;
};

}  // namespace core
