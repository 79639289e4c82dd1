// The game and household records survive the wire field by field, in the order the core sends.

#include <gtest/gtest.h>

#include "corewire/records/core_games.h"
#include "corewire/records/core_household.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

using namespace corewire;

// Encodes a value, decodes the bytes and returns the result for the caller to compare with the
// original. This shows that encoder and decoder agree with each other; it does not fix the layout,
// since the same swap in both would cancel out.
template <typename T, typename Encode, typename Decode>
T roundTrip(const T& value, Encode encode, Decode decode) {
    WireWriter w;
    encode(value, w);
    const std::vector<uint8_t> bytes = w.bytes();
    WireReader r(bytes);
    T out = decode(r);
    // Equality alone would not notice a decoder that leaves trailing bytes unread.
    EXPECT_EQ(r.remaining(), 0u);
    return out;
}

TEST(GameRecords, RoundTrip) {
    // The characters cover differing flag combinations and a two-byte letter, and the absent
    // coverUrl is matched by a present one in the puzzle board below.
    const CoreHangmanSetup setup{.wordId = "b1:title", .answer = "Père",
                                 .chars = {{"P", "p", false, true}, {"è", "e", false, true}, {" ", " ", true, false}},
                                 .hint = "Balzac", .coverUrl = std::nullopt, .maxErrors = 8, .maxHints = 1,
                                 .extraText = "b1"};
    EXPECT_EQ(roundTrip(setup, sse_encode_core_hangman_setup, sse_decode_core_hangman_setup), setup);
    const CoreHangmanScore hangman{.id = 3, .difficulty = "easy", .elapsedSeconds = 1.5, .errors = 2, .hintsUsed = 1,
                                   .won = true, .score = 800, .playedAt = "t", .newAchievements = {"hangman_first_win"}};
    EXPECT_EQ(roundTrip(hangman, sse_encode_core_hangman_score, sse_decode_core_hangman_score), hangman);
    // The id is absent here but set in the other scores, so both states of the optional are
    // exercised.
    const CoreMemoryScore memory{.id = std::nullopt, .difficulty = "master", .extraNumber = 15, .elapsedSeconds = 9,
                                 .errors = 4, .score = 10, .playedAt = "t"};
    EXPECT_EQ(roundTrip(memory, sse_encode_core_memory_score, sse_decode_core_memory_score), memory);
    // Nine tiles for a grid of size 3, with the 0 at index 7 to match emptyIndex.
    const CorePuzzleBoard board{.extraText = "b", .title = "Dune", .coverUrl = "d.jpg", .gridSize = 3,
                                .tiles = {1, 2, 3, 4, 5, 6, 7, 0, 8}, .emptyIndex = 7, .parMoves = 30};
    EXPECT_EQ(roundTrip(board, sse_encode_core_puzzle_board, sse_decode_core_puzzle_board), board);
    const CorePuzzleScore puzzle{.id = 1, .difficulty = "hard", .extraNumber = 5, .elapsedSeconds = 2, .moves = 40,
                                 .parMoves = 30, .score = 5, .playedAt = "t"};
    EXPECT_EQ(roundTrip(puzzle, sse_encode_core_puzzle_score, sse_decode_core_puzzle_score), puzzle);

    CorePuzzleLeaderboardEntry line;
    line.extraNumber = 1;
    line.libraryName = "Home";
    line.score = 99;
    line.difficulty = "easy";
    line.isSelf = true;
    // The encoder is called inside a generic lambda, where the record type is already known. A
    // bare function name could not be deduced as a template argument if it named a template or an
    // overload set.
    EXPECT_EQ(roundTrip(line, [](const auto& v, WireWriter& w) { sse_encode_core_game_leaderboard_line(v, w); },
                        sse_decode_core_puzzle_leaderboard_entry),
              line);
}

TEST(HouseholdRecords, RoundTripAndLayout) {
    const CoreReader reader{"id-1", "Ann"};
    EXPECT_EQ(roundTrip(reader, sse_encode_core_reader, sse_decode_core_reader), reader);
    const CoreReadingImportReport report{.matched = 3, .created = 1, .ambiguous = 1, .ambiguousItems = {"Emma"}, .skipped = 2};
    EXPECT_EQ(roundTrip(report, sse_encode_core_reading_import_report, sse_decode_core_reading_import_report), report);
    // Encoded a second time because roundTrip keeps its bytes to itself. The expected total is 28
    // bytes, so a count written in eight bytes instead of four would be caught.
    WireWriter w;
    sse_encode_core_reading_import_report(report, w);
    // Three 4-byte counts, the list (count + one string of 4 + 4 bytes), then the last count.
    EXPECT_EQ(w.size(), 12 + 4 + 8 + 4);
}

}  // namespace
