/*
 * Sets up and scores hangman, memory and a sliding puzzle from the books of the library, and keeps
 * the scores, achievements and peer leaderboard lines in SQLite. The setup methods draw books at
 * random and store nothing, so the caller carries values such as the word id or the par to the
 * matching finish method. Finish checks its figures, computes the score, inserts one row and then
 * unlocks achievements with the same time stamp. The leaderboard merges the best own score with
 * the lines saved by storePeerLine. No method opens a transaction, so the caller decides which
 * writes belong together.
 */
#include "games_store.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <stdexcept>

#include "core/text/plain_text.h"
#include "database.h"
#include "meta_values.h"

namespace core {

using corewire::CoreGameLeaderboardLine;
using corewire::CoreHangmanChar;

namespace {

constexpr size_t kTopScores = 20;
// Used both to offer a level and to start it, so the two agree as long as the books do not change
// in between.
constexpr size_t kMinHangmanAnswers = 3;

// Base letters of U+00C0..U+00FF and U+0100..U+017F; '?' marks a character with no single base.
constexpr const char kLatin1Fold[] = "aaaaaa?ceeeeiiiidnooooo?ouuuuy??aaaaaa?ceeeeiiiidnooooo?ouuuuy?y";
constexpr const char kLatinAFold[] =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii??jjkkkllllllllllnnnnnnnnnoooooo??rrrrrrsssssssstttttt"
    "uuuuuuuuuuuuwwyyyzzzzzzs";
// The tables are indexed by code point minus the start of their range, so one letter too few or
// too many would shift all that follow. The -1 leaves out the terminating NUL.
static_assert(sizeof kLatin1Fold - 1 == 64);
static_assert(sizeof kLatinAFold - 1 == 128);

// The next code point of `s` from `i` (advanced); an invalid byte stands alone.
char32_t nextCodePoint(const std::string& s, size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The leading bits give the UTF-8 length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so
    // three. A stray continuation byte matches none of the tests and counts as one.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the string is taken as a single byte, so the loop below
    // does not read past the end.
    if (i + len > s.size()) len = 1;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    // Each following byte adds six bits: for C3 A9 the lead gives 3, and (3 << 6) | 0x29 is 0xE9,
    // the code point of "é".
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

// The guessable key of a code point, or 0.
char foldKey(char32_t cp) {
    // Upper case, lower case and accented forms share one key: "E", "e" and "é" all give 'e'.
    // Digits are guessable too.
    if (cp >= 'A' && cp <= 'Z') return static_cast<char>(cp - 'A' + 'a');
    if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9')) return static_cast<char>(cp);
    if (cp >= 0xC0 && cp <= 0xFF) return kLatin1Fold[cp - 0xC0] == '?' ? 0 : kLatin1Fold[cp - 0xC0];
    if (cp >= 0x100 && cp <= 0x17F) return kLatinAFold[cp - 0x100] == '?' ? 0 : kLatinAFold[cp - 0x100];
    // Spaces, punctuation and letters outside the two Latin tables, such as Greek or Cyrillic,
    // have no key and are therefore shown from the start.
    return 0;
}

// Counts guessable characters, not bytes or code points: "L'Été 42" has six, since the apostrophe
// and the space do not count.
size_t letterCount(const std::string& text) {
    const auto chars = GamesStore::hangmanChars(text);
    return static_cast<size_t>(std::count_if(chars.begin(), chars.end(), [](const CoreHangmanChar& c) { return c.isLetter; }));
}

// An absent or blank author or cover is held as "", which the games test with empty().
struct GameBook {
    std::string id;
    std::string title;
    std::string author;
    std::string cover;
};

std::vector<GameBook> books(DbSession& s) {
    // The fixed order leaves the random generator as the only source of variation in the draws
    // below.
    Statement st(s, "SELECT id, title, COALESCE(author, ''), COALESCE(cover_url, '') FROM books ORDER BY added_at, id");
    std::vector<GameBook> out;
    while (st.step()) {
        GameBook b{st.columnText(0), trimmed(st.columnText(1)), trimmed(st.columnText(2)), trimmed(st.columnText(3))};
        // A book with a blank title cannot be shown or guessed, so it also does not count towards
        // the books a level needs.
        if (!b.title.empty()) out.push_back(std::move(b));
    }
    return out;
}

// maxHints is an upper limit that hangmanSetup may lower for a given answer; weight scales the
// 1000 points a win starts from.
struct HangmanLevel {
    const char* name;
    size_t maxLetters;  // 0: any
    bool authors;
    uint8_t maxErrors;
    uint8_t maxHints;
    double weight;
};
constexpr HangmanLevel kHangman[] = {
    {"easy", 12, false, 8, 2, 1.0}, {"medium", 20, false, 7, 1, 1.5}, {"hard", 0, true, 6, 1, 2.0}};

struct Answer {
    std::string wordId;
    std::string text;
    std::string hint;
    std::string cover;
    std::string bookId;
};

std::vector<Answer> hangmanAnswers(DbSession& s, const HangmanLevel& level) {
    std::vector<Answer> out;
    for (const GameBook& b : books(s)) {
        const size_t letters = letterCount(b.title);
        // Fewer than three guessable letters make no game. This also drops titles in a script
        // without keys, which count zero letters. On "hard", where maxLetters is 0, there is no
        // upper limit.
        if (letters >= 3 && (level.maxLetters == 0 || letters <= level.maxLetters))
            out.push_back({b.id + ":title", b.title, b.author, b.cover, b.id});
        // Here the title serves as the hint for the author. The ":title" and ":author" endings
        // keep the two answers of one book apart, so having played one does not mark the other as
        // played.
        if (level.authors && letterCount(b.author) >= 3) out.push_back({b.id + ":author", b.author, b.title, b.cover, b.id});
    }
    return out;
}

// The name must match exactly, including case. The returned reference points into a constant
// table, so it stays valid.
const HangmanLevel& hangmanLevel(const std::string& difficulty) {
    for (const HangmanLevel& l : kHangman)
        if (difficulty == l.name) return l;
    throw std::runtime_error("Unknown difficulty: " + difficulty);
}

// Each pair shows a different book, so pairs is also the number of books the level needs.
struct MemoryLevel {
    const char* name;
    int pairs;
};
constexpr MemoryLevel kMemory[] = {{"easy", 6}, {"medium", 8}, {"hard", 10}, {"expert", 12}, {"master", 15}};

const MemoryLevel& memoryLevel(const std::string& difficulty) {
    for (const MemoryLevel& l : kMemory)
        if (difficulty == l.name) return l;
    throw std::runtime_error("Unknown difficulty: " + difficulty);
}

// shuffleMoves is a minimum: the shuffle goes on if the board happens to be solved at that point.
struct PuzzleLevel {
    const char* name;
    int grid;
    int shuffleMoves;
};
constexpr PuzzleLevel kPuzzle[] = {{"easy", 3, 30}, {"medium", 4, 80}, {"hard", 5, 160}};

const PuzzleLevel& puzzleLevel(const std::string& difficulty) {
    for (const PuzzleLevel& l : kPuzzle)
        if (difficulty == l.name) return l;
    throw std::runtime_error("Unknown difficulty: " + difficulty);
}

void requireCounts(double elapsedSeconds, std::initializer_list<int32_t> counts) {
    // The finite test is needed for NaN, which compares false with everything and would pass the <
    // 0 test into the score.
    if (!std::isfinite(elapsedSeconds) || elapsedSeconds < 0) throw std::runtime_error("The elapsed time must not be negative");
    for (const int32_t c : counts)
        if (c < 0) throw std::runtime_error("A game count must not be negative");
}

// Rounds to whole points and then cuts off negatives: 634.6 becomes 635 and -3.2 becomes 0.
double floorAtZero(double v) { return std::max(0.0, std::round(v)); }

// One generator per thread, seeded on first use, so threads share no state and need no lock.
std::mt19937& threadRandom() {
    thread_local std::mt19937 random{std::random_device{}()};
    return random;
}

// Solved means 1, 2, 3 and so on with the blank, 0, in the last cell. The list must not be empty,
// because back() is read.
bool solved(const std::vector<uint8_t>& tiles) {
    for (size_t i = 0; i + 1 < tiles.size(); ++i)
        if (tiles[i] != i + 1) return false;
    return tiles.back() == 0;
}

}  // namespace

// One row shape for all three games: a game leaves the fields it does not use at their defaults,
// and insertScore writes those zeros as they are.
struct GamesStore::ScoreRow {
    std::string game;
    std::string difficulty;
    double elapsed = 0;
    int32_t errors = 0;
    int32_t hints = 0;
    bool won = false;
    int32_t moves = 0;
    int32_t par = 0;
    int32_t pairs = 0;
    int32_t grid = 0;
    std::string wordId;
    double score = 0;
    std::string playedAt;
};

GamesStore::GamesStore(DbSession& session, Clock now) : GamesStore(session, std::move(now), threadRandom()) {}

GamesStore::GamesStore(DbSession& session, Clock now, std::mt19937& random)
    : _session(session), _now(std::move(now)), _random(random) {}

std::vector<CoreHangmanChar> GamesStore::hangmanChars(const std::string& text) {
    std::vector<CoreHangmanChar> out;
    for (size_t i = 0; i < text.size();) {
        const size_t start = i;
        const char32_t cp = nextCodePoint(text, i);
        CoreHangmanChar c;
        // Takes the whole UTF-8 sequence, so an accented letter stays one character: "É" is
        // displayed as written while its normalized form is "e".
        c.character = text.substr(start, i - start);
        const char key = foldKey(cp);
        c.isLetter = key != 0;
        c.revealed = !c.isLetter;
        c.normalized = c.isLetter ? std::string(1, key) : c.character;
        out.push_back(std::move(c));
    }
    return out;
}

bool GamesStore::puzzleSolvable(const std::vector<uint8_t>& tiles, int gridSize) {
    const size_t n = static_cast<size_t>(gridSize) * gridSize;
    // From here on the board must have exactly gridSize squared cells; the divisions below rely on
    // a size that is not zero.
    if (gridSize < 2 || tiles.size() != n) return false;
    std::vector<bool> seen(n, false);
    for (const uint8_t t : tiles) {
        // Accepts each value from 0 to n - 1 exactly once. The range test comes first because t is
        // then used as an index into seen.
        if (t >= n || seen[t]) return false;
        seen[t] = true;
    }
    // An inversion is a larger tile standing before a smaller one, with the blank left out.
    // Sideways slides do not change the count.
    int inversions = 0;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            if (tiles[i] && tiles[j] && tiles[i] > tiles[j]) ++inversions;
    // With an odd width a vertical slide carries a tile past an even number of others, so the
    // parity never changes, and the solved board has 0 inversions.
    if (gridSize % 2 == 1) return inversions % 2 == 0;
    // With an even width a vertical slide flips the parity of the inversions and of the blank's
    // row, so their sum keeps its parity. Solved 4x4: the blank is at index 15, 15 / 4 is 3, row 4
    // - 3 = 1, sum 0 + 1, odd. Swapping 14 and 15 makes it 1 + 1, even, which no slides can solve.
    const int blankRowFromBottom =
        gridSize - static_cast<int>((std::find(tiles.begin(), tiles.end(), 0) - tiles.begin()) / gridSize);
    return (inversions + blankRowFromBottom) % 2 == 1;
}

std::vector<std::string> GamesStore::hangmanDifficulties() {
    std::vector<std::string> out;
    for (const HangmanLevel& l : kHangman)
        if (hangmanAnswers(_session, l).size() >= kMinHangmanAnswers) out.emplace_back(l.name);
    return out;
}

corewire::CoreHangmanSetup GamesStore::hangmanSetup(const std::string& difficulty,
                                                    const std::vector<std::string>& playedWordIds) {
    const HangmanLevel& level = hangmanLevel(difficulty);
    const std::vector<Answer> answers = hangmanAnswers(_session, level);
    if (answers.size() < kMinHangmanAnswers) throw std::runtime_error("Not enough books for this difficulty: " + difficulty);
    // Position of each answer's last play (-1: never played).
    std::vector<std::ptrdiff_t> lastPlayed(answers.size(), -1);
    // A later play overwrites an earlier one, so each answer ends with the position of its latest
    // play in the list.
    for (size_t a = 0; a < answers.size(); ++a)
        for (size_t p = 0; p < playedWordIds.size(); ++p)
            if (playedWordIds[p] == answers[a].wordId) lastPlayed[a] = static_cast<std::ptrdiff_t>(p);
    std::vector<size_t> fresh;
    for (size_t a = 0; a < answers.size(); ++a)
        if (lastPlayed[a] < 0) fresh.push_back(a);
    size_t pick;
    if (!fresh.empty()) {
        // Both bounds are inclusive, hence size() - 1; the branch guarantees that the list is not
        // empty.
        pick = fresh[std::uniform_int_distribution<size_t>(0, fresh.size() - 1)(_random)];
    } else {
        // All answers have been played, so the one whose last play lies furthest back is repeated.
        // With the plays A, B, C, A the positions are A 3, B 1, C 2, and B is chosen. The list is
        // read as oldest first.
        pick = static_cast<size_t>(std::min_element(lastPlayed.begin(), lastPlayed.end()) - lastPlayed.begin());
    }
    const Answer& a = answers[pick];
    corewire::CoreHangmanSetup out;
    out.wordId = a.wordId;
    out.answer = a.text;
    out.chars = hangmanChars(a.text);
    out.hint = a.hint;
    if (!a.cover.empty()) out.coverUrl = a.cover;
    out.maxErrors = level.maxErrors;
    // A hint needs its text; the second one needs the cover.
    uint8_t hints = a.hint.empty() ? 0 : level.maxHints;
    // On "easy", which allows two hints, an answer without a cover gets min(2, 1) = 1; one without
    // hint text has 0 already and keeps it.
    if (!out.coverUrl) hints = std::min<uint8_t>(hints, 1);
    out.maxHints = hints;
    out.extraText = a.bookId;
    return out;
}

corewire::CoreHangmanScore GamesStore::hangmanFinish(const std::string& wordId, const std::string& difficulty,
                                                     double elapsedSeconds, int32_t errors, int32_t hintsUsed, bool won) {
    // Looked up first, so an unknown difficulty throws before anything is stored.
    const HangmanLevel& level = hangmanLevel(difficulty);
    requireCounts(elapsedSeconds, {errors, hintsUsed});
    ScoreRow row{.game = "hangman", .difficulty = difficulty, .elapsed = elapsedSeconds, .errors = errors,
                 .hints = hintsUsed, .won = won, .wordId = wordId, .playedAt = _now()};
    // A win on "hard" with 1 error, 1 hint and 60 seconds gives 2000 - 80 - 120 - 120 = 1680. A
    // loss scores 0 but is still recorded.
    row.score = won ? floorAtZero(1000.0 * level.weight - 80.0 * errors - 120.0 * hintsUsed - 2.0 * elapsedSeconds) : 0.0;
    corewire::CoreHangmanScore s;
    s.id = static_cast<int32_t>(insertScore(row));
    s.difficulty = difficulty;
    s.elapsedSeconds = elapsedSeconds;
    s.errors = errors;
    s.hintsUsed = hintsUsed;
    s.won = won;
    s.score = row.score;
    s.playedAt = row.playedAt;
    s.newAchievements = won ? unlock({"hangman_first_win"}, row.playedAt) : std::vector<std::string>{};
    return s;
}

std::vector<corewire::CoreHangmanScore> GamesStore::hangmanTopScores() {
    // Equal scores are ordered by id, so the row with the lower id stays ahead.
    Statement st(_session,
                 "SELECT id, difficulty, elapsed_seconds, errors, hints_used, won, score, played_at FROM game_scores"
                 " WHERE game = 'hangman' ORDER BY score DESC, id LIMIT ?1");
    st.bindInt64(1, static_cast<int64_t>(kTopScores));
    std::vector<corewire::CoreHangmanScore> out;
    while (st.step()) {
        out.push_back({.id = st.columnInt(0), .difficulty = st.columnText(1), .elapsedSeconds = st.columnDouble(2),
                       .errors = st.columnInt(3), .hintsUsed = st.columnInt(4), .won = st.columnBool(5),
                       .score = st.columnDouble(6), .playedAt = st.columnText(7)});
    }
    return out;
}

std::vector<std::string> GamesStore::memoryDifficulties() {
    const size_t n = books(_session).size();
    std::vector<std::string> out;
    for (const MemoryLevel& l : kMemory)
        if (n >= static_cast<size_t>(l.pairs)) out.emplace_back(l.name);
    return out;
}

std::vector<corewire::CoreMemoryCard> GamesStore::memorySetup(const std::string& difficulty) {
    const MemoryLevel& level = memoryLevel(difficulty);
    std::vector<GameBook> all = books(_session);
    if (all.size() < static_cast<size_t>(level.pairs))
        throw std::runtime_error("Not enough books for this difficulty: " + difficulty);
    // Shuffling has to come before the partition: the stable partition keeps the random order
    // within the covered and uncovered books, so the choice varies while covers still come first.
    std::shuffle(all.begin(), all.end(), _random);
    // Covered books first: a cover is easier to tell apart than a title.
    std::stable_partition(all.begin(), all.end(), [](const GameBook& b) { return !b.cover.empty(); });
    std::vector<corewire::CoreMemoryCard> cards;
    for (int i = 0; i < level.pairs; ++i) {
        const corewire::CoreMemoryCard card{all[i].id, all[i].title, all[i].cover};
        cards.push_back(card);
        cards.push_back(card);
    }
    // The two cards of a pair were added side by side; this second shuffle separates them.
    std::shuffle(cards.begin(), cards.end(), _random);
    return cards;
}

corewire::CoreMemoryScore GamesStore::memoryFinish(const std::string& difficulty, double elapsedSeconds, int32_t errors,
                                                   int32_t pairs) {
    // Called only for its exception on an unknown difficulty; the level itself is not needed.
    memoryLevel(difficulty);
    requireCounts(elapsedSeconds, {errors, pairs});
    ScoreRow row{.game = "memory", .difficulty = difficulty, .elapsed = elapsedSeconds, .errors = errors,
                 .pairs = pairs, .playedAt = _now()};
    // 8 pairs, 3 errors and 90.4 seconds give 800 - 75 - 90.4 = 634.6, stored as 635.
    row.score = floorAtZero(100.0 * pairs - 25.0 * errors - elapsedSeconds);
    corewire::CoreMemoryScore s;
    s.id = static_cast<int32_t>(insertScore(row));
    s.difficulty = difficulty;
    s.extraNumber = pairs;
    s.elapsedSeconds = elapsedSeconds;
    s.errors = errors;
    s.score = row.score;
    s.playedAt = row.playedAt;
    // Finishing is enough, even with a score of 0. The list comes back empty when the achievement
    // was already held.
    s.newAchievements = unlock({"memory_first_game"}, row.playedAt);
    return s;
}

std::vector<corewire::CoreMemoryScore> GamesStore::memoryTopScores() {
    Statement st(_session,
                 "SELECT id, difficulty, pairs, elapsed_seconds, errors, score, played_at FROM game_scores"
                 " WHERE game = 'memory' ORDER BY score DESC, id LIMIT ?1");
    st.bindInt64(1, static_cast<int64_t>(kTopScores));
    std::vector<corewire::CoreMemoryScore> out;
    while (st.step()) {
        out.push_back({.id = st.columnInt(0), .difficulty = st.columnText(1), .extraNumber = st.columnInt(2),
                       .elapsedSeconds = st.columnDouble(3), .errors = st.columnInt(4), .score = st.columnDouble(5),
                       .playedAt = st.columnText(6)});
    }
    return out;
}

std::vector<std::string> GamesStore::puzzleDifficulties() {
    const auto all = books(_session);
    // The puzzle uses a single cover, so one covered book opens all levels and none closes them
    // all.
    const bool covered = std::any_of(all.begin(), all.end(), [](const GameBook& b) { return !b.cover.empty(); });
    std::vector<std::string> out;
    if (covered)
        for (const PuzzleLevel& l : kPuzzle) out.emplace_back(l.name);
    return out;
}

corewire::CorePuzzleBoard GamesStore::puzzleSetup(const std::string& difficulty) {
    const PuzzleLevel& level = puzzleLevel(difficulty);
    std::vector<GameBook> covered;
    // The loop keeps the returned temporary list alive, so its books can be moved out instead of
    // copied.
    for (GameBook& b : books(_session))
        if (!b.cover.empty()) covered.push_back(std::move(b));
    if (covered.empty()) throw std::runtime_error("Not enough books for this difficulty: " + difficulty);
    const GameBook& book = covered[std::uniform_int_distribution<size_t>(0, covered.size() - 1)(_random)];

    const int g = level.grid;
    // Starts from the solved board and makes only legal slides, so the result can be solved
    // without a check by puzzleSolvable.
    std::vector<uint8_t> tiles(static_cast<size_t>(g * g));
    for (size_t i = 0; i + 1 < tiles.size(); ++i) tiles[i] = static_cast<uint8_t>(i + 1);
    tiles.back() = 0;
    int empty = g * g - 1;
    // No cell has index -1, so the first move excludes nothing.
    int previous = -1;
    uint32_t moves = 0;
    // Legal slides only, never straight back, until the shuffle is done and the board unsolved.
    while (moves < static_cast<uint32_t>(level.shuffleMoves) || solved(tiles)) {
        std::vector<int> next;
        // Cells are numbered row by row: with g = 3, index 5 is row 1, column 2. The edge tests
        // below keep the blank from wrapping into the next row.
        const int row = empty / g;
        const int col = empty % g;
        if (row > 0) next.push_back(empty - g);
        if (row < g - 1) next.push_back(empty + g);
        if (col > 0) next.push_back(empty - 1);
        if (col < g - 1) next.push_back(empty + 1);
        // Even a corner has two neighbours, so at least one remains after the cell just left is
        // removed, and size() - 1 below cannot wrap.
        next.erase(std::remove(next.begin(), next.end(), previous), next.end());
        const int slot = next[std::uniform_int_distribution<size_t>(0, next.size() - 1)(_random)];
        std::swap(tiles[static_cast<size_t>(empty)], tiles[static_cast<size_t>(slot)]);
        previous = empty;
        empty = slot;
        ++moves;
    }
    corewire::CorePuzzleBoard out;
    out.extraText = book.id;
    out.title = book.title;
    out.coverUrl = book.cover;
    out.gridSize = static_cast<uint8_t>(g);
    out.tiles = std::move(tiles);
    out.emptyIndex = static_cast<uint32_t>(empty);
    // The slides actually made, which may exceed the level's minimum. Undoing them solves the
    // board, so a solution of at most this length exists.
    out.parMoves = moves;
    return out;
}

corewire::CorePuzzleScore GamesStore::puzzleFinish(const std::string& difficulty, int gridSize, double elapsedSeconds,
                                                   int32_t moves, int32_t parMoves) {
    puzzleLevel(difficulty);
    requireCounts(elapsedSeconds, {moves, parMoves});
    if (gridSize < 2) throw std::runtime_error("The grid size must be at least 2");
    ScoreRow row{.game = "puzzle", .difficulty = difficulty, .elapsed = elapsedSeconds, .moves = moves,
                 .par = parMoves, .grid = gridSize, .playedAt = _now()};
    // Staying within par keeps the full value; beyond it the value shrinks in proportion. A 4x4
    // board with par 80, solved in 100 moves and 120 seconds, gives 1600 * 0.8 - 120 = 1160.
    const double efficiency = moves <= parMoves || moves == 0 ? 1.0 : static_cast<double>(parMoves) / moves;
    row.score = floorAtZero(100.0 * gridSize * gridSize * efficiency - elapsedSeconds);
    corewire::CorePuzzleScore s;
    s.id = static_cast<int32_t>(insertScore(row));
    s.difficulty = difficulty;
    s.extraNumber = gridSize;
    s.elapsedSeconds = elapsedSeconds;
    s.moves = moves;
    s.parMoves = parMoves;
    s.score = row.score;
    s.playedAt = row.playedAt;
    s.newAchievements = unlock({"puzzle_first_solve"}, row.playedAt);
    return s;
}

std::vector<corewire::CorePuzzleScore> GamesStore::puzzleTopScores() {
    Statement st(_session,
                 "SELECT id, difficulty, grid_size, elapsed_seconds, moves, par_moves, score, played_at FROM game_scores"
                 " WHERE game = 'puzzle' ORDER BY score DESC, id LIMIT ?1");
    st.bindInt64(1, static_cast<int64_t>(kTopScores));
    std::vector<corewire::CorePuzzleScore> out;
    while (st.step()) {
        out.push_back({.id = st.columnInt(0), .difficulty = st.columnText(1), .extraNumber = st.columnInt(2),
                       .elapsedSeconds = st.columnDouble(3), .moves = st.columnInt(4), .parMoves = st.columnInt(5),
                       .score = st.columnDouble(6), .playedAt = st.columnText(7)});
    }
    return out;
}

std::optional<CoreGameLeaderboardLine> GamesStore::bestLine(const std::string& game) {
    Statement best(_session, "SELECT score, difficulty, played_at FROM game_scores WHERE game = ?1 ORDER BY score DESC, id LIMIT 1");
    best.bindText(1, game);
    // Without a recorded score there is no line at all, so the own library is left off the board
    // instead of appearing with 0.
    if (!best.step()) return std::nullopt;
    const auto stored = meta::read(_session, "library_name");
    return CoreGameLeaderboardLine{.libraryName = stored && !stored->empty() ? *stored : std::string(meta::kDefaultLibraryName),
                                   .score = best.columnDouble(0), .difficulty = best.columnText(1),
                                   .extraText = best.columnText(2), .isSelf = true};
}

// Saves, replaces or, when line is absent, deletes one peer's best score for a game. The result
// tells whether the displayed content changed, which is why the old row is read before the write.
bool GamesStore::storePeerLine(const std::string& game, int64_t peerId, const std::optional<CoreGameLeaderboardLine>& line) {
    std::optional<std::tuple<std::string, double, std::string, std::string>> before;
    {
        Statement old(_session,
                      "SELECT library_name, score, difficulty, COALESCE(played_at, '') FROM game_leaderboard WHERE game = ?1 AND peer_id = ?2");
        old.bindText(1, game).bindInt64(2, peerId);
        if (old.step()) before = std::make_tuple(old.columnText(0), old.columnDouble(1), old.columnText(2), old.columnText(3));
    }
    if (!line) {
        if (!before) return false;
        Statement drop(_session, "DELETE FROM game_leaderboard WHERE game = ?1 AND peer_id = ?2");
        drop.bindText(1, game).bindInt64(2, peerId);
        drop.run();
        return true;
    }
    const auto now = std::make_tuple(line->libraryName, line->score, line->difficulty, line->extraText);
    // One row per game and peer: a conflict on that pair overwrites the old line instead of adding
    // a second.
    Statement put(_session,
                  "INSERT INTO game_leaderboard (game, peer_id, library_name, score, difficulty, played_at, refreshed_at)"
                  " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(game, peer_id) DO UPDATE SET library_name = excluded.library_name,"
                  " score = excluded.score, difficulty = excluded.difficulty, played_at = excluded.played_at,"
                  " refreshed_at = excluded.refreshed_at");
    put.bindText(1, game).bindInt64(2, peerId).bindText(3, line->libraryName).bindDouble(4, line->score);
    put.bindText(5, line->difficulty).bindText(6, line->extraText).bindText(7, _now());
    put.run();
    // True for a new peer too, since an empty optional differs from any value. The refresh stamp
    // is not compared, so an identical line renews it and still returns false.
    return before != now;
}

bool GamesStore::sharesScores() {
    const auto text = meta::read(_session, "enabled_modules");
    // A search in the raw text, not a parse. The quotes are part of the pattern, so a longer name
    // that merely contains this one does not match. A missing setting means no sharing.
    return text && text->find("\"share_gamification_stats\"") != std::string::npos;
}

std::vector<CoreGameLeaderboardLine> GamesStore::leaderboard(const std::string& game) {
    std::vector<CoreGameLeaderboardLine> out;
    if (auto own = bestLine(game)) out.push_back(std::move(*own));
    Statement peers(_session,
                    "SELECT library_name, score, difficulty, COALESCE(played_at, '') FROM game_leaderboard WHERE game = ?1");
    peers.bindText(1, game);
    while (peers.step()) {
        out.push_back({.libraryName = peers.columnText(0), .score = peers.columnDouble(1),
                       .difficulty = peers.columnText(2), .extraText = peers.columnText(3), .isSelf = false});
    }
    // The own line was added first and the sort is stable, so it stays ahead of peers with the
    // same score.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    // Ranks follow the sorted position, and ties are not merged: 900, 900 and 700 become 1, 2 and
    // 3.
    for (size_t i = 0; i < out.size(); ++i) out[i].extraNumber = static_cast<int32_t>(i + 1);
    return out;
}

void GamesStore::resetScores(const std::string& game) {
    // Removes own scores only; peer lines and unlocked achievements remain.
    Statement st(_session, "DELETE FROM game_scores WHERE game = ?1");
    st.bindText(1, game);
    st.run();
}

int64_t GamesStore::insertScore(const ScoreRow& r) {
    Statement st(_session,
                 "INSERT INTO game_scores (game, difficulty, elapsed_seconds, errors, hints_used, won, moves, par_moves,"
                 " pairs, grid_size, word_id, score, played_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
    st.bindText(1, r.game).bindText(2, r.difficulty).bindDouble(3, r.elapsed).bindInt(4, r.errors).bindInt(5, r.hints);
    st.bindBool(6, r.won).bindInt(7, r.moves).bindInt(8, r.par).bindInt(9, r.pairs).bindInt(10, r.grid);
    // Memory and puzzle rows have no word, so the column holds NULL for them instead of an empty
    // string.
    if (r.wordId.empty()) {
        st.bindNull(11);
    } else {
        st.bindText(11, r.wordId);
    }
    st.bindDouble(12, r.score).bindText(13, r.playedAt);
    st.run();
    // Read straight after the insert, because the next insert on this connection, such as an
    // achievement, would replace it.
    return _session.lastInsertRowId();
}

std::vector<std::string> GamesStore::unlock(const std::vector<std::string>& ids, const std::string& now) {
    std::vector<std::string> unlocked;
    for (const std::string& id : ids) {
        // DO NOTHING keeps the date of the first unlock. An id already present changes 0 rows, so
        // the test below reports just the new ones.
        Statement st(_session, "INSERT INTO achievements (id, unlocked_at) VALUES (?1, ?2) ON CONFLICT(id) DO NOTHING");
        st.bindText(1, id).bindText(2, now);
        st.run();
        if (_session.changes() > 0) unlocked.push_back(id);
    }
    return unlocked;
}

}  // namespace core
