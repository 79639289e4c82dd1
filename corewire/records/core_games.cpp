#include "core_games.h"

#include "../wire_reader.h"
#include "../wire_writer.h"

namespace corewire {

void sse_encode_core_hangman_char(const CoreHangmanChar& v, WireWriter& w) {
    w.writeString(v.character);
    w.writeString(v.normalized);
    w.writeBool(v.revealed);
    w.writeBool(v.isLetter);
}

CoreHangmanChar sse_decode_core_hangman_char(WireReader& r) {
    CoreHangmanChar c;
    c.character = r.readString();
    c.normalized = r.readString();
    c.revealed = r.readBool();
    c.isLetter = r.readBool();
    return c;
}

void sse_encode_core_hangman_setup(const CoreHangmanSetup& v, WireWriter& w) {
    w.writeString(v.wordId);
    w.writeString(v.answer);
    writeList(w, v.chars, [](WireWriter& ww, const CoreHangmanChar& c) { sse_encode_core_hangman_char(c, ww); });
    w.writeString(v.hint);
    writeOptString(w, v.coverUrl);
    w.writeU8(v.maxErrors);
    w.writeU8(v.maxHints);
    w.writeString(v.extraText);
}

CoreHangmanSetup sse_decode_core_hangman_setup(WireReader& r) {
    CoreHangmanSetup s;
    s.wordId = r.readString();
    s.answer = r.readString();
    s.chars = readList(r, sse_decode_core_hangman_char);
    s.hint = r.readString();
    s.coverUrl = readOptString(r);
    s.maxErrors = r.readU8();
    s.maxHints = r.readU8();
    s.extraText = r.readString();
    return s;
}

void sse_encode_core_hangman_score(const CoreHangmanScore& v, WireWriter& w) {
    writeOptI32(w, v.id);
    w.writeString(v.difficulty);
    w.writeF64(v.elapsedSeconds);
    w.writeI32(v.errors);
    w.writeI32(v.hintsUsed);
    w.writeBool(v.won);
    w.writeF64(v.score);
    w.writeString(v.playedAt);
    writeStringList(w, v.newAchievements);
}

CoreHangmanScore sse_decode_core_hangman_score(WireReader& r) {
    CoreHangmanScore s;
    s.id = readOptI32(r);
    s.difficulty = r.readString();
    s.elapsedSeconds = r.readF64();
    s.errors = r.readI32();
    s.hintsUsed = r.readI32();
    s.won = r.readBool();
    s.score = r.readF64();
    s.playedAt = r.readString();
    s.newAchievements = readStringList(r);
    return s;
}

void sse_encode_core_memory_card(const CoreMemoryCard& v, WireWriter& w) {
    w.writeString(v.pairId);
    w.writeString(v.title);
    w.writeString(v.coverUrl);
}

CoreMemoryCard sse_decode_core_memory_card(WireReader& r) {
    CoreMemoryCard c;
    c.pairId = r.readString();
    c.title = r.readString();
    c.coverUrl = r.readString();
    return c;
}

void sse_encode_core_memory_score(const CoreMemoryScore& v, WireWriter& w) {
    writeOptI32(w, v.id);
    w.writeString(v.difficulty);
    w.writeI32(v.extraNumber);
    w.writeF64(v.elapsedSeconds);
    w.writeI32(v.errors);
    w.writeF64(v.score);
    w.writeString(v.playedAt);
    writeStringList(w, v.newAchievements);
}

CoreMemoryScore sse_decode_core_memory_score(WireReader& r) {
    CoreMemoryScore s;
    s.id = readOptI32(r);
    s.difficulty = r.readString();
    s.extraNumber = r.readI32();
    s.elapsedSeconds = r.readF64();
    s.errors = r.readI32();
    s.score = r.readF64();
    s.playedAt = r.readString();
    s.newAchievements = readStringList(r);
    return s;
}

void sse_encode_core_puzzle_board(const CorePuzzleBoard& v, WireWriter& w) {
    w.writeString(v.extraText);
    w.writeString(v.title);
    w.writeString(v.coverUrl);
    w.writeU8(v.gridSize);
    w.writeBytes(v.tiles);
    w.writeU32(v.emptyIndex);
    w.writeU32(v.parMoves);
}

CorePuzzleBoard sse_decode_core_puzzle_board(WireReader& r) {
    CorePuzzleBoard b;
    b.extraText = r.readString();
    b.title = r.readString();
    b.coverUrl = r.readString();
    b.gridSize = r.readU8();
    b.tiles = r.readBytes();
    b.emptyIndex = r.readU32();
    b.parMoves = r.readU32();
    return b;
}

void sse_encode_core_puzzle_score(const CorePuzzleScore& v, WireWriter& w) {
    writeOptI32(w, v.id);
    w.writeString(v.difficulty);
    w.writeI32(v.extraNumber);
    w.writeF64(v.elapsedSeconds);
    w.writeI32(v.moves);
    w.writeI32(v.parMoves);
    w.writeF64(v.score);
    w.writeString(v.playedAt);
    writeStringList(w, v.newAchievements);
}

CorePuzzleScore sse_decode_core_puzzle_score(WireReader& r) {
    CorePuzzleScore s;
    s.id = readOptI32(r);
    s.difficulty = r.readString();
    s.extraNumber = r.readI32();
    s.elapsedSeconds = r.readF64();
    s.moves = r.readI32();
    s.parMoves = r.readI32();
    s.score = r.readF64();
    s.playedAt = r.readString();
    s.newAchievements = readStringList(r);
    return s;
}

void sse_encode_core_game_leaderboard_line(const CoreGameLeaderboardLine& v, WireWriter& w) {
    w.writeI32(v.extraNumber);
    w.writeString(v.libraryName);
    w.writeF64(v.score);
    w.writeString(v.difficulty);
    w.writeString(v.extraText);
    w.writeBool(v.isSelf);
}

void sse_decode_core_game_leaderboard_line(WireReader& r, CoreGameLeaderboardLine& out) {
    out.extraNumber = r.readI32();
    out.libraryName = r.readString();
    out.score = r.readF64();
    out.difficulty = r.readString();
    out.extraText = r.readString();
    out.isSelf = r.readBool();
}

CoreHangmanLeaderboardEntry sse_decode_core_hangman_leaderboard_entry(WireReader& r) {
    CoreHangmanLeaderboardEntry e;
    sse_decode_core_game_leaderboard_line(r, e);
    return e;
}

CoreMemoryLeaderboardEntry sse_decode_core_memory_leaderboard_entry(WireReader& r) {
    CoreMemoryLeaderboardEntry e;
    sse_decode_core_game_leaderboard_line(r, e);
    return e;
}

CorePuzzleLeaderboardEntry sse_decode_core_puzzle_leaderboard_entry(WireReader& r) {
    CorePuzzleLeaderboardEntry e;
    sse_decode_core_game_leaderboard_line(r, e);
    return e;
}

}  // namespace corewire
