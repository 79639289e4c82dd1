/*
 * Defines the values exchanged for the three games: what a round starts from, the score it ends
 * with and the lines of a network leaderboard. Deals and scores are independent structs, each with
 * its own field list, while the leaderboard entries derive from one common line and add no
 * members. The wire functions take the bytes in the order the field lists give, without tags for
 * the record type, so a reader must decode the type that was written. Nothing here checks game
 * rules; the records only carry values.
 */
#pragma once

// The three games over the library's own books (hangman, memory, sliding puzzle): their deals,
// scores and network leaderboard lines, as the core sends them. Plain records: no text form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../record_fields.h"

namespace corewire {

class WireReader;
class WireWriter;

// One position of the answer. The original text and its normalized form travel together, so a
// guess can be compared with one while the other is displayed.
struct CoreHangmanChar {
    std::string character;  // `char` on the wire
    std::string normalized;
    bool revealed = false;
    // Kept apart from revealed, so that a position which is not a letter, such as a space, can be
    // told from a letter still hidden.
    bool isLetter = false;

    bool operator==(const CoreHangmanChar&) const = default;
};

struct CoreHangmanSetup {
    std::string wordId;
    // The full solution travels with the deal, so code that shows or logs a setup gives the word
    // away.
    std::string answer;
    // Nested records: each element is laid out by CoreHangmanChar's own field list.
    std::vector<CoreHangmanChar> chars;
    std::string hint;
    std::optional<std::string> coverUrl;
    // One byte each, so both limits range from 0 to 255, while the score counts errors and
    // hintsUsed in int32_t. Compare them as int: assigning a count of 256 to a uint8_t would wrap
    // to 0.
    uint8_t maxErrors = 0;
    uint8_t maxHints = 0;
    std::string extraText;

    bool operator==(const CoreHangmanSetup&) const = default;
};

struct CoreHangmanScore {
    // Empty until a caller or the decoder supplies one, which keeps a score without an id distinct
    // from one whose id is 0.
    std::optional<int32_t> id;
    std::string difficulty;
    // Equality compares this exactly, with no tolerance: 0.1 + 0.2 and 0.3 differ as doubles, so
    // two scores that print alike may still be unequal.
    double elapsedSeconds = 0.0;
    int32_t errors = 0;
    int32_t hintsUsed = 0;
    bool won = false;
    double score = 0.0;
    std::string playedAt;
    std::vector<std::string> newAchievements;

    bool operator==(const CoreHangmanScore&) const = default;
};

// Holds a pairId but no position or face-up state, so that part of a round has to be kept outside
// the record.
struct CoreMemoryCard {
    std::string pairId;
    std::string title;
    std::string coverUrl;

    bool operator==(const CoreMemoryCard&) const = default;
};

// Close to the hangman score but not interchangeable: extraNumber follows difficulty, and there is
// no hintsUsed or won. Bytes of one decoded as the other would shift from the third field on.
struct CoreMemoryScore {
    std::optional<int32_t> id;
    std::string difficulty;
    int32_t extraNumber = 0;
    double elapsedSeconds = 0.0;
    int32_t errors = 0;
    double score = 0.0;
    std::string playedAt;
    std::vector<std::string> newAchievements;

    bool operator==(const CoreMemoryScore&) const = default;
};

struct CorePuzzleBoard {
    std::string extraText;
    std::string title;
    std::string coverUrl;
    // One byte, like each element of tiles, so neither can exceed 255.
    uint8_t gridSize = 0;
    std::vector<uint8_t> tiles;
    // A wider type than the tiles it relates to. Check it against tiles.size() before indexing,
    // since the record does not enforce the bound and a default-built board has emptyIndex 0 with
    // no tiles at all.
    uint32_t emptyIndex = 0;
    // Unsigned here but int32_t in CorePuzzleScore, so copying it across converts the sign; values
    // up to 2147483647 survive unchanged.
    uint32_t parMoves = 0;

    bool operator==(const CorePuzzleBoard&) const = default;
};

// Keeps parMoves beside moves, so a stored score can be judged against its par without the board
// it came from.
struct CorePuzzleScore {
    std::optional<int32_t> id;
    std::string difficulty;
    int32_t extraNumber = 0;
    double elapsedSeconds = 0.0;
    int32_t moves = 0;
    int32_t parMoves = 0;
    double score = 0.0;
    std::string playedAt;
    std::vector<std::string> newAchievements;

    bool operator==(const CorePuzzleScore&) const = default;
};

// The layout the three games' leaderboard lines share; each game has its own record type.
struct CoreGameLeaderboardLine {
    // Members here reach all three entry types at once, so a change alters the leaderboard layout
    // of every game.
    int32_t extraNumber = 0;
    std::string libraryName;
    double score = 0.0;
    std::string difficulty;
    std::string extraText;
    bool isSelf = false;

    bool operator==(const CoreGameLeaderboardLine&) const = default;
};

// A distinct type for each game keeps one game's entries from being passed where another's are
// expected, though any of them converts to the shared line. A member added here would also need a
// place in a field list, or it would not travel.
struct CoreHangmanLeaderboardEntry : CoreGameLeaderboardLine {
    // The defaulted comparison includes the base part, so two entries are equal when all the
    // shared fields are.
    bool operator==(const CoreHangmanLeaderboardEntry&) const = default;
};
struct CoreMemoryLeaderboardEntry : CoreGameLeaderboardLine {
    bool operator==(const CoreMemoryLeaderboardEntry&) const = default;
};
struct CorePuzzleLeaderboardEntry : CoreGameLeaderboardLine {
    bool operator==(const CorePuzzleLeaderboardEntry&) const = default;
};

void sse_encode_core_hangman_char(const CoreHangmanChar& v, WireWriter& w);
CoreHangmanChar sse_decode_core_hangman_char(WireReader& r);
void sse_encode_core_hangman_setup(const CoreHangmanSetup& v, WireWriter& w);
CoreHangmanSetup sse_decode_core_hangman_setup(WireReader& r);
void sse_encode_core_hangman_score(const CoreHangmanScore& v, WireWriter& w);
CoreHangmanScore sse_decode_core_hangman_score(WireReader& r);
void sse_encode_core_memory_card(const CoreMemoryCard& v, WireWriter& w);
CoreMemoryCard sse_decode_core_memory_card(WireReader& r);
void sse_encode_core_memory_score(const CoreMemoryScore& v, WireWriter& w);
CoreMemoryScore sse_decode_core_memory_score(WireReader& r);
void sse_encode_core_puzzle_board(const CorePuzzleBoard& v, WireWriter& w);
CorePuzzleBoard sse_decode_core_puzzle_board(WireReader& r);
void sse_encode_core_puzzle_score(const CorePuzzleScore& v, WireWriter& w);
CorePuzzleScore sse_decode_core_puzzle_score(WireReader& r);
// Takes the base by reference, so an entry of any of the three games can be written through this
// one function.
void sse_encode_core_game_leaderboard_line(const CoreGameLeaderboardLine& v, WireWriter& w);
// Needs an existing object; for code that wants a complete entry, the three functions below return
// one by value.
void sse_decode_core_game_leaderboard_line(WireReader& r, CoreGameLeaderboardLine& out);
CoreHangmanLeaderboardEntry sse_decode_core_hangman_leaderboard_entry(WireReader& r);
CoreMemoryLeaderboardEntry sse_decode_core_memory_leaderboard_entry(WireReader& r);
CorePuzzleLeaderboardEntry sse_decode_core_puzzle_leaderboard_entry(WireReader& r);

// Wire order, and the names of the text form.
template <FieldsOf<CoreHangmanChar> R, class F>
void wireFields(R& v, F&& f) {
    // The wire name differs from the member because char is a C++ keyword and cannot name a
    // member.
    f("char", v.character);
    f("normalized", v.normalized);
    f("revealed", v.revealed);
    f("isLetter", v.isLetter);
}

template <FieldsOf<CoreHangmanSetup> R, class F>
void wireFields(R& v, F&& f) {
    f("wordId", v.wordId);
    f("answer", v.answer);
    // Sits between answer and hint; because the list varies in length, the position of every later
    // field depends on it being read in full.
    f("chars", v.chars);
    f("hint", v.hint);
    f("coverUrl", v.coverUrl);
    f("maxErrors", v.maxErrors);
    f("maxHints", v.maxHints);
    f("extraText", v.extraText);
}

template <FieldsOf<CoreHangmanScore> R, class F>
void wireFields(R& v, F&& f) {
    // The optional comes first, so a decoder must settle whether an id is present before it can
    // find difficulty.
    f("id", v.id);
    f("difficulty", v.difficulty);
    f("elapsedSeconds", v.elapsedSeconds);
    f("errors", v.errors);
    f("hintsUsed", v.hintsUsed);
    f("won", v.won);
    f("score", v.score);
    f("playedAt", v.playedAt);
    f("newAchievements", v.newAchievements);
}

template <FieldsOf<CoreMemoryCard> R, class F>
void wireFields(R& v, F&& f) {
    f("pairId", v.pairId);
    f("title", v.title);
    f("coverUrl", v.coverUrl);
}

template <FieldsOf<CoreMemoryScore> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("difficulty", v.difficulty);
    // This third place is what sets the layout apart from the hangman score, which goes straight
    // on to elapsedSeconds.
    f("extraNumber", v.extraNumber);
    f("elapsedSeconds", v.elapsedSeconds);
    f("errors", v.errors);
    f("score", v.score);
    f("playedAt", v.playedAt);
    f("newAchievements", v.newAchievements);
}

template <FieldsOf<CorePuzzleBoard> R, class F>
void wireFields(R& v, F&& f) {
    f("extraText", v.extraText);
    f("title", v.title);
    f("coverUrl", v.coverUrl);
    f("gridSize", v.gridSize);
    // Comes after gridSize, so the size is already known when the tiles are read.
    f("tiles", v.tiles);
    f("emptyIndex", v.emptyIndex);
    f("parMoves", v.parMoves);
}

template <FieldsOf<CorePuzzleScore> R, class F>
void wireFields(R& v, F&& f) {
    f("id", v.id);
    f("difficulty", v.difficulty);
    f("extraNumber", v.extraNumber);
    f("elapsedSeconds", v.elapsedSeconds);
    // moves and parMoves stand where the memory score has its single errors value.
    f("moves", v.moves);
    f("parMoves", v.parMoves);
    f("score", v.score);
    f("playedAt", v.playedAt);
    f("newAchievements", v.newAchievements);
}

template <FieldsOf<CoreGameLeaderboardLine> R, class F>
void wireFields(R& v, F&& f) {
    // Serves the shared line and, since the derived entries add nothing, describes their layout as
    // well.
    f("extraNumber", v.extraNumber);
    f("libraryName", v.libraryName);
    f("score", v.score);
    f("difficulty", v.difficulty);
    f("extraText", v.extraText);
    f("isSelf", v.isSelf);
}

}  // namespace corewire
