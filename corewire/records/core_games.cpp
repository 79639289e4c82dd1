/*
 * Generates the wire functions of the game records. The leaderboard functions are written out by
 * hand because the shared line is decoded into an existing object and the three entry types only
 * need decoding by value.
 */
#include "core_games.h"

#include "../record_codec.h"

namespace corewire {

COREWIRE_CODEC(core_hangman_char, CoreHangmanChar)
COREWIRE_CODEC(core_hangman_setup, CoreHangmanSetup)
COREWIRE_CODEC(core_hangman_score, CoreHangmanScore)
COREWIRE_CODEC(core_memory_card, CoreMemoryCard)
COREWIRE_CODEC(core_memory_score, CoreMemoryScore)
COREWIRE_CODEC(core_puzzle_board, CorePuzzleBoard)
COREWIRE_CODEC(core_puzzle_score, CorePuzzleScore)
void sse_encode_core_game_leaderboard_line(const CoreGameLeaderboardLine& v, WireWriter& w) { codec::encode(w, v); }
// Fills the caller's object instead of returning one, so out may also be the base part of a game's
// own entry.
void sse_decode_core_game_leaderboard_line(WireReader& r, CoreGameLeaderboardLine& out) { codec::decodeInto(r, out); }
// Names the derived type so that the caller gets this game's entry, not the bare shared line.
CoreHangmanLeaderboardEntry sse_decode_core_hangman_leaderboard_entry(WireReader& r) {
    return codec::decode<CoreHangmanLeaderboardEntry>(r);
}
CoreMemoryLeaderboardEntry sse_decode_core_memory_leaderboard_entry(WireReader& r) {
    return codec::decode<CoreMemoryLeaderboardEntry>(r);
}
CorePuzzleLeaderboardEntry sse_decode_core_puzzle_leaderboard_entry(WireReader& r) {
    return codec::decode<CorePuzzleLeaderboardEntry>(r);
}

}  // namespace corewire
