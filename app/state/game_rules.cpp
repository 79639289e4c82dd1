/*
 * Applies the moves of the three games to state the caller owns: cards, tiles, letters and
 * counters come in by reference, and nothing is kept between calls. A memory turn is two accepted
 * calls to flip, then checkMatch, after which the caller must reset both indices, because flip
 * refuses cards while the second is set. In the puzzle, arrowTarget yields an index that slide
 * accepts, and solved tests the tiles afterwards. For hangman, guess records the lower-cased
 * letters that keyState later looks up.
 */
#include "state/game_rules.h"

#include <algorithm>
#include <cmath>

#include <QRegularExpression>

namespace game_rules {

GuessResult guess(std::vector<HangmanChar>& chars, QSet<QString>& guessedLetters, int& errors, int maxErrors,
                  const QString& c) {
    GuessResult r;
    const QString g = c.toLower();
    // Returning before anything is counted means that repeating a wrong letter costs no second
    // error.
    if (g.isEmpty() || guessedLetters.contains(g)) {
        r.ignored = true;
        return r;
    }
    guessedLetters.insert(g);
    // No break here: one guess reveals every place of the letter, so "a" opens both ends of
    // "anna".
    for (HangmanChar& ch : chars) {
        if (ch.isLetter && !ch.revealed && ch.normalized == g) {
            ch.revealed = true;
            r.hit = true;
        }
    }
    if (!r.hit) ++errors;
    // Counts spaces and punctuation too; one that arrived unrevealed would block the win for good,
    // as the loop above skips non-letters.
    r.won = std::all_of(chars.begin(), chars.end(), [](const HangmanChar& ch) { return ch.revealed; });
    // With maxErrors 6 the sixth miss loses.
    r.lost = !r.won && errors >= maxErrors;
    return r;
}

// True exactly when takeHint would change something, so the two conditions must be edited
// together. With maxHints 1 the cover is not offered after the text hint.
bool hintAvailable(const HintState& s) {
    return s.hintsUsed < s.maxHints && (!s.textHintShown || (s.hasCover && !s.coverHintShown));
}

void takeHint(HintState& s) {
    if (s.hintsUsed >= s.maxHints) return;
    if (!s.textHintShown) {
        s.textHintShown = true;
        ++s.hintsUsed;
    } else if (s.hasCover && !s.coverHintShown) {
        s.coverHintShown = true;
        ++s.hintsUsed;
    }
}

KeyState keyState(const QString& key, const QSet<QString>& guessedLetters, const std::vector<HangmanChar>& chars) {
    const QString k = key.toLower();
    if (!guessedLetters.contains(k)) return KeyState::open;
    const bool inAnswer =
        std::any_of(chars.begin(), chars.end(), [&](const HangmanChar& c) { return c.isLetter && c.normalized == k; });
    return inAnswer ? KeyState::correct : KeyState::wrong;
}

std::optional<QString> typedGuess(const QString& text) {
    // Counts UTF-16 units, so a character stored as a surrogate pair is refused here.
    if (text.size() != 1) return std::nullopt;
    const QString lower = text.toLower();
    static const QRegularExpression allowed(QStringLiteral("^[a-z0-9]$"));
    if (!allowed.match(lower).hasMatch()) return std::nullopt;
    return lower;
}

// A width of 400 gives (400 - 48) / 11 = 32, and keyHeight then gives 38.4.
double keyWidth(double availableWidth) { return std::clamp((availableWidth - 48) / 11, 28.0, 44.0); }
double keyHeight(double width) { return std::clamp(1.2 * width, 36.0, 48.0); }

FlipResult flip(std::vector<MemoryCard>& cards, std::optional<int>& firstIndex, std::optional<int>& secondIndex, int index) {
    if (index < 0 || index >= static_cast<int>(cards.size())) return FlipResult::ignored;
    MemoryCard& card = cards[static_cast<size_t>(index)];
    // A first card is already flipped, so it cannot be paired with itself; a set second index
    // holds back a third card until the pair is settled.
    if (card.flipped || card.matched || secondIndex) return FlipResult::ignored;
    card.flipped = true;
    if (!firstIndex) {
        firstIndex = index;
        return FlipResult::first;
    }
    secondIndex = index;
    return FlipResult::second;
}

MatchResult checkMatch(std::vector<MemoryCard>& cards, const std::optional<int>& firstIndex,
                       const std::optional<int>& secondIndex) {
    const int n = static_cast<int>(cards.size());
    if (!firstIndex || !secondIndex || *firstIndex >= n || *secondIndex >= n) return MatchResult::none;
    MemoryCard& a = cards[static_cast<size_t>(*firstIndex)];
    MemoryCard& b = cards[static_cast<size_t>(*secondIndex)];
    if (a.pairId == b.pairId) {
        // flipped stays true as well, and either flag makes flip refuse the card from now on.
        a.matched = b.matched = true;
        return MatchResult::matched;
    }
    a.flipped = b.flipped = false;
    return MatchResult::mismatched;
}

// Looks for the widest column count that fills every row, between the minimum m and what the width
// holds. For 12 cards at width 600, c is 5 and m is 3; 5 leaves a remainder, so 4 is returned.
int memoryColumns(int n, double width) {
    const int m = n <= 12 ? 3 : n <= 16 ? 4 : 5;
    const int c = std::clamp(static_cast<int>(std::floor(width / 110)), m, 10);
    for (int i = c; i >= m; --i)
        if (n % i == 0) return i;
    // No count divides n: 14 cards at width 600 get 5 columns and a short last row.
    return c;
}

std::optional<QString> bestTimeFor(const std::vector<GameScore>& scores, const QString& difficulty) {
    std::optional<double> best;
    for (const GameScore& s : scores)
        if (s.difficulty == difficulty && (!best || s.elapsedSeconds < *best)) best = s.elapsedSeconds;
    if (!best) return std::nullopt;
    return game_records::shortTime(*best);
}

bool isAdjacent(int index, int emptyIndex, int g) {
    if (g <= 0) return false;
    // Rows and columns are compared apart because neighbouring indices can wrap: in a grid of 3,
    // cells 2 and 3 differ by one but lie in different rows.
    const int r = index / g, c = index % g, er = emptyIndex / g, ec = emptyIndex % g;
    return (r == er && std::abs(c - ec) == 1) || (c == ec && std::abs(r - er) == 1);
}

// Precondition: emptyIndex names the cell that holds 0. Tile, zero and index change together, so
// this still holds for the next slide.
bool slide(std::vector<int>& tiles, int& emptyIndex, int gridSize, int index) {
    if (index < 0 || index >= static_cast<int>(tiles.size()) || !isAdjacent(index, emptyIndex, gridSize)) return false;
    tiles[static_cast<size_t>(emptyIndex)] = tiles[static_cast<size_t>(index)];
    tiles[static_cast<size_t>(index)] = 0;
    emptyIndex = index;
    return true;
}

// On a 3 by 3 board this accepts 1 to 8 in order, then 0.
bool solved(const std::vector<int>& tiles) {
    if (tiles.empty()) return false;
    for (size_t k = 0; k + 1 < tiles.size(); ++k)
        if (tiles[k] != static_cast<int>(k + 1)) return false;
    return tiles.back() == 0;
}

bool solvable(const std::vector<int>& tiles, int g) {
    const int n = g * g;
    if (g < 1 || static_cast<int>(tiles.size()) != n) return false;
    std::vector<bool> seen(static_cast<size_t>(n), false);
    int emptyRow = 0;
    for (int i = 0; i < n; ++i) {
        const int t = tiles[static_cast<size_t>(i)];
        // Rejects anything but a permutation of 0 to n - 1; the parity test below means nothing
        // with duplicates or gaps.
        if (t < 0 || t >= n || seen[static_cast<size_t>(t)]) return false;
        seen[static_cast<size_t>(t)] = true;
        if (t == 0) emptyRow = i / g;
    }
    int inversions = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (tiles[i] && tiles[j] && tiles[i] > tiles[j]) ++inversions;
    // On an odd width a vertical slide passes an even number of tiles and a horizontal one passes
    // none, so parity never changes: 1 to 6, 8, 7, 0 has one inversion and cannot be solved. On
    // width 4 the solved board has 0 inversions and its empty row counts as 1, an odd sum.
    if (g % 2 == 1) return inversions % 2 == 0;
    // Even width: the empty row counted from the bottom (1-based) and the inversions differ in parity.
    return (inversions + (g - emptyRow)) % 2 == 1;
}

std::optional<int> arrowTarget(Direction d, int emptyIndex, int g) {
    if (g <= 0) return std::nullopt;
    const int r = emptyIndex / g, c = emptyIndex % g;
    switch (d) {
    // With the empty cell at 4 in a grid of 3, left picks cell 5, whose tile then slides left.
    case Direction::left: return c + 1 < g ? std::optional<int>(emptyIndex + 1) : std::nullopt;
    case Direction::right: return c > 0 ? std::optional<int>(emptyIndex - 1) : std::nullopt;
    case Direction::up: return r + 1 < g ? std::optional<int>(emptyIndex + g) : std::nullopt;
    case Direction::down: return r > 0 ? std::optional<int>(emptyIndex - g) : std::nullopt;
    }
    return std::nullopt;
}

double tileSize(double side, int gridSize) {
    if (gridSize <= 0) return 0;
    // A side of 306 with 3 tiles loses two gaps, 6 px, and gives 100.
    return (side - (gridSize - 1) * 3.0) / gridSize;
}

std::optional<int> rank(const std::optional<GameScore>& last, const std::vector<GameScore>& top) {
    if (!last || top.empty()) return std::nullopt;
    // A score without an id, or whose id is not in the list, is placed by its value below.
    if (last->id) {
        for (size_t i = 0; i < top.size(); ++i)
            if (top[i].id == last->id) return static_cast<int>(i + 1);
    }
    int greater = 0;
    for (const GameScore& s : top) {
        // Stopping at the first score that is not greater relies on the best-first order. Against
        // 90, 80, 80, 70 a new 80 ranks 2, so ties share the better place.
        if (!(s.score > last->score)) break;
        ++greater;
    }
    return greater + 1;
}

}  // namespace game_rules
