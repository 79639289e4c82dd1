// The games' rules as tables: hangman guesses, hints and the keyboard's sizes; memory flips,
// pair checks, the board's columns and best times; puzzle moves, the solved test and
// solvability; the rank of a new score; the records' texts.

#include <gtest/gtest.h>

#include "screens/games/game_leaderboard_sheet.h"
#include "screens/games/memory_game_screen.h"
#include "state/game_providers.h"
#include "state/game_records.h"
#include "state/game_rules.h"
#include "theme/game_colors.h"

namespace {

using namespace game_rules;

// Letters and digits start hidden and anything else starts revealed: "Le Horla" gives eight
// entries with only the space at index 2 shown. ch holds the upper case form and normalized the
// lower case one.
std::vector<HangmanChar> charsOf(const QString& text) {
    std::vector<HangmanChar> out;
    for (const QChar c : text) {
        const bool letter = c.isLetterOrNumber();
        out.push_back({.ch = QString(c).toUpper(), .normalized = QString(c).toLower(), .revealed = !letter, .isLetter = letter});
    }
    return out;
}

TEST(HangmanRules, GuessesRevealMissAndEnd) {
    struct Case {
        const char* answer;
        QStringList guesses;
        int maxErrors;
        int errors;
        bool won, lost;
        int ignored;  // guesses that changed nothing
    };
    const Case cases[] = {
        {"Dune", {"A", "a"}, 6, 1, false, false, 1},                     // a repeat, whatever its case, is one guess
        {"Dune", {"d", "u", "n", "e"}, 6, 0, true, false, 0},
        {"Anna", {"a", "n"}, 6, 0, true, false, 0},                      // one guess reveals every occurrence
        {"Dune", {"x", "y", "z"}, 3, 3, false, true, 0},                 // lost at the limit
        {"Dune", {"x", "y", "d", "u", "n", "e"}, 3, 2, true, false, 0},  // the last letter wins at once
        {"Le Horla", {"l", "e", "h", "o", "r", "a"}, 6, 0, true, false, 0},  // the space comes revealed
    };
    for (const Case& c : cases) {
        // Letters, guessed set and error count are the state that guess() works on, so they are
        // made anew for each case; carried over, a letter of the case before would count as a
        // repeat.
        std::vector<HangmanChar> chars = charsOf(QString::fromUtf8(c.answer));
        QSet<QString> guessed;
        int errors = 0, ignored = 0;
        GuessResult last;
        for (const QString& g : c.guesses) {
            last = guess(chars, guessed, errors, c.maxErrors, g);
            if (last.ignored) ++ignored;
        }
        EXPECT_EQ(errors, c.errors) << c.answer;
        EXPECT_EQ(last.won, c.won) << c.answer;
        EXPECT_EQ(last.lost, c.lost) << c.answer;
        EXPECT_EQ(ignored, c.ignored) << c.answer;
    }
}

TEST(HangmanRules, HintsComeTextFirstThenCover) {
    struct Case {
        int maxHints;
        bool hasCover;
        int calls;
        int used;
        bool text, cover, availableAfter;
    };
    // With two hints and a cover, the first call shows the text, the second the cover, and a third
    // changes nothing: used stays 2. Without a cover the second call has nothing to show and is
    // not counted, so used stays at 1 of 2.
    const Case cases[] = {{0, true, 2, 0, false, false, false}, {1, true, 2, 1, true, false, false},
                          {2, false, 2, 1, true, false, false}, {2, true, 1, 1, true, false, true},
                          {2, true, 3, 2, true, true, false}};
    for (const Case& c : cases) {
        HintState s{.maxHints = c.maxHints, .hasCover = c.hasCover};
        for (int i = 0; i < c.calls; ++i) takeHint(s);
        EXPECT_EQ(s.hintsUsed, c.used);
        EXPECT_EQ(s.textHintShown, c.text);
        EXPECT_EQ(s.coverHintShown, c.cover);
        EXPECT_EQ(hintAvailable(s), c.availableAfter);
    }
}

TEST(HangmanRules, KeysAndTypedCharacters) {
    // The heights fit 1.2 times the key width, held between 36 and 48: 32 gives 38.4, 44 would
    // give 52.8 and is cut to 48, 28 would give 33.6 and is raised to 36.
    const struct { double width, key, height; } sizes[] = {{400, 32, 38.4}, {600, 44, 48}, {300, 28, 36}};
    for (const auto& s : sizes) {
        EXPECT_DOUBLE_EQ(keyWidth(s.width), s.key) << s.width;
        EXPECT_DOUBLE_EQ(keyHeight(keyWidth(s.width)), s.height) << s.width;
    }
    // A single plain letter or digit is a guess, given back in lower case; an accented letter, no
    // text, two characters or punctuation is none.
    const struct { const char* text; std::optional<QString> guess; } typed[] = {
        {"q", QStringLiteral("q")}, {"Q", QStringLiteral("q")}, {"7", QStringLiteral("7")},
        {"é", std::nullopt},        {"", std::nullopt},          {"ab", std::nullopt}, {"-", std::nullopt}};
    for (const auto& t : typed) EXPECT_EQ(typedGuess(QString::fromUtf8(t.text)), t.guess) << t.text;

    const std::vector<HangmanChar> chars = charsOf(QStringLiteral("Dune"));
    const QSet<QString> guessed{QStringLiteral("d"), QStringLiteral("x")};
    // The key is compared without regard to case: "D" finds the guessed "d". The "u" is in the
    // word but not guessed yet, so it has to look open, or the keyboard would give the answer
    // away.
    EXPECT_EQ(keyState(QStringLiteral("D"), guessed, chars), KeyState::correct);
    EXPECT_EQ(keyState(QStringLiteral("x"), guessed, chars), KeyState::wrong);
    EXPECT_EQ(keyState(QStringLiteral("u"), guessed, chars), KeyState::open);
    // Only the exact stored word selects books; other case, an unknown word or no value falls back
    // to classic.
    EXPECT_EQ(HangmanProvider::readVisualMode(QStringLiteral("books")), HangmanVisualMode::books);
    for (const auto& stored : {std::optional<QString>(QStringLiteral("BOOKS")), std::optional<QString>(QStringLiteral("x")),
                               std::optional<QString>()})
        EXPECT_EQ(HangmanProvider::readVisualMode(stored), HangmanVisualMode::classic);
}

std::vector<MemoryCard> deal(const QStringList& pairIds) {
    std::vector<MemoryCard> cards;
    for (const QString& id : pairIds) cards.push_back({.pairId = id, .title = id});
    return cards;
}

TEST(MemoryRules, FlipsAndPairs) {
    // Pairs lie at 0 and 2 and at 1 and 3, so flipping 0 and 1 is a mismatch and 0 and 2 a match.
    // flip() keeps the indices of the open cards in first and second.
    std::vector<MemoryCard> cards = deal({"a", "b", "a", "b"});
    std::optional<int> first, second;
    EXPECT_EQ(flip(cards, first, second, 0), FlipResult::first);
    EXPECT_EQ(flip(cards, first, second, 0), FlipResult::ignored);  // the face-up first card
    EXPECT_EQ(flip(cards, first, second, 9), FlipResult::ignored);
    EXPECT_EQ(flip(cards, first, second, 1), FlipResult::second);
    EXPECT_EQ(flip(cards, first, second, 2), FlipResult::ignored);  // a third card waits for the check
    EXPECT_EQ(checkMatch(cards, first, second), MatchResult::mismatched);
    EXPECT_FALSE(cards[0].flipped);
    EXPECT_FALSE(cards[1].flipped);
    // checkMatch also takes a plain std::nullopt, as in the last check, so it cannot clear the two
    // indices: the caller does. Left set, they would make the next flip count as a third card and
    // be ignored.
    first.reset();
    second.reset();
    flip(cards, first, second, 0);
    flip(cards, first, second, 2);
    EXPECT_EQ(checkMatch(cards, first, second), MatchResult::matched);
    EXPECT_TRUE(cards[0].matched && cards[2].matched);
    first.reset();
    second.reset();
    EXPECT_EQ(flip(cards, first, second, 2), FlipResult::ignored);  // matched
    EXPECT_EQ(checkMatch(cards, std::nullopt, std::nullopt), MatchResult::none);
}

TEST(MemoryRules, ColumnsAndBestTimes) {
    // For the counts other than 22 the rows come out full: 30 cards lie in 10, 6 or 5 columns,
    // depending on the width. For 22 at 800 the answer is 7, three full rows and one card in a
    // fourth.
    const struct { int n; double width; int columns; } cases[] = {{6, 400, 3},  {6, 800, 6},  {12, 500, 4}, {16, 800, 4}, {20, 800, 5},
                                                                  {30, 1200, 10}, {30, 800, 6}, {30, 300, 5}, {22, 800, 7}};
    for (const auto& c : cases) EXPECT_EQ(memoryColumns(c.n, c.width), c.columns) << c.n << " at " << c.width;
    std::vector<GameScore> scores(3);
    scores[0].difficulty = scores[1].difficulty = QStringLiteral("hard");
    scores[0].elapsedSeconds = 95.2;
    scores[1].elapsedSeconds = 61.9;
    scores[2].difficulty = QStringLiteral("easy");
    scores[2].elapsedSeconds = 720;
    // The best of the hard scores is the shortest, 61.9 seconds against 95.2, cut to 61 and shown
    // as 1:01. A difficulty without a score gives no text at all.
    EXPECT_EQ(bestTimeFor(scores, QStringLiteral("hard")), QStringLiteral("1:01"));
    EXPECT_EQ(bestTimeFor(scores, QStringLiteral("easy")), QStringLiteral("12:00"));
    EXPECT_EQ(bestTimeFor(scores, QStringLiteral("master")), std::nullopt);
}

TEST(MemoryRules, ResultTitleAndTrophy) {
    const auto score = [](int errors, const char* difficulty) {
        GameScore s;
        s.errors = errors;
        s.difficulty = QString::fromLatin1(difficulty);
        return std::optional<GameScore>(s);
    };
    // No errors comes before difficulty, so a faultless master game is "perfect". Master and
    // expert have texts of their own; the number enters the key for the medium game and for a
    // missing score.
    EXPECT_EQ(MemoryGameScreen::congratsKey(score(0, "master"), 3), "memory_congrats_perfect");
    EXPECT_EQ(MemoryGameScreen::congratsKey(score(2, "master"), 3), "memory_congrats_master");
    EXPECT_EQ(MemoryGameScreen::congratsKey(score(2, "expert"), 3), "memory_congrats_expert");
    EXPECT_EQ(MemoryGameScreen::congratsKey(score(5, "medium"), 7), "memory_congrats_7");
    EXPECT_EQ(MemoryGameScreen::congratsKey(std::nullopt, 4), "memory_congrats_4");
    EXPECT_EQ(MemoryGameScreen::trophyColor(score(0, "easy")), game_colors::kGold);
    EXPECT_EQ(MemoryGameScreen::trophyColor(score(2, "master")), game_colors::kTrophy);
    EXPECT_EQ(MemoryGameScreen::trophyColor(score(5, "medium")), game_colors::kAmberSoft);
    EXPECT_EQ(MemoryGameScreen::trophyColor(std::nullopt), game_colors::kAmberSoft);
}

TEST(PuzzleRules, AdjacencyAndMoves) {
    // Empty in the centre of 3 × 3: the four sides move, the corners do not.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(isAdjacent(i, 4, 3), i == 1 || i == 3 || i == 5 || i == 7) << i;
    EXPECT_FALSE(isAdjacent(2, 3, 3));  // consecutive indices on two rows
    std::vector<int> tiles{1, 2, 3, 4, 5, 6, 7, 0, 8};
    int empty = 7;
    // Index 2 is at row 0, column 2 and the gap at row 2, column 1, so the move is refused, as is
    // an index off the board. Sliding index 8 below puts the 8 at index 7 and the gap at 8, and
    // empty has to follow.
    EXPECT_FALSE(slide(tiles, empty, 3, 2));
    EXPECT_FALSE(slide(tiles, empty, 3, -1));
    EXPECT_FALSE(solved(tiles));
    EXPECT_TRUE(slide(tiles, empty, 3, 8));
    EXPECT_EQ(empty, 8);
    EXPECT_TRUE(solved(tiles));
    EXPECT_FALSE(solved({}));
    // Arrow keys move the tile on the far side of the gap towards it.
    EXPECT_EQ(arrowTarget(Direction::left, 4, 3), 5);
    EXPECT_EQ(arrowTarget(Direction::right, 4, 3), 3);
    EXPECT_EQ(arrowTarget(Direction::up, 4, 3), 7);
    EXPECT_EQ(arrowTarget(Direction::down, 4, 3), 1);
    // The gap is in the last column and the last row, so no tile lies to its right to go left, nor
    // below it to go up.
    EXPECT_EQ(arrowTarget(Direction::left, 8, 3), std::nullopt);
    EXPECT_EQ(arrowTarget(Direction::up, 8, 3), std::nullopt);
    // Both sizes fit (board - 12) / 5: 488 / 5 = 97.6 and 288 / 5 = 57.6.
    EXPECT_DOUBLE_EQ(tileSize(500, 5), 97.6);
    EXPECT_DOUBLE_EQ(tileSize(300, 5), 57.6);
}

TEST(PuzzleRules, Solvability) {
    // Parity decides for real permutations. On 3 × 3 an odd number of inversions cannot be solved,
    // and 8 before 7 is one. On 4 × 4 the gap's row counts as well: 13, 14 and 15 before 12 make
    // three inversions, but with the gap one row up the board is a single move from solved.
    const struct { std::vector<int> tiles; int grid; bool solvable; } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7, 8, 0}, 3, true},
        {{1, 2, 3, 4, 5, 6, 8, 7, 0}, 3, false},  // one swap
        {{1, 2, 3, 4, 5, 6, 7, 0, 8}, 3, true},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0}, 4, true},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 14, 0}, 4, false},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 13, 14, 15, 12}, 4, true},
        {{1, 2, 3, 4, 5, 6, 7, 8, 8}, 3, false},  // not a permutation
        {{1, 2, 3}, 3, false},
    };
    for (const auto& c : cases) EXPECT_EQ(solvable(c.tiles, c.grid), c.solvable);
}

TEST(GameScores, RankWalksTheCoreOrder) {
    const auto top = [](std::initializer_list<double> scores) {
        std::vector<GameScore> out;
        int id = 1;
        for (const double s : scores) {
            GameScore g;
            g.id = id++;
            g.score = s;
            out.push_back(g);
        }
        return out;
    };
    const auto last = [](double score, std::optional<int> id = std::nullopt) {
        GameScore g;
        g.score = score;
        g.id = id;
        return std::optional<GameScore>(g);
    };
    EXPECT_EQ(rank(last(10), {}), std::nullopt);
    EXPECT_EQ(rank(std::nullopt, top({5})), std::nullopt);
    EXPECT_EQ(rank(last(900, 1), top({900, 800})), 1);    // found by id
    // Without a match by id the rank is one more than the number of leading scores that are
    // greater: 800 passes 900 and stops at the equal 800, rank 2. Below, 700 passes both 900 and
    // 800 and gets rank 3, one past the list.
    EXPECT_EQ(rank(last(800), top({900, 800, 700})), 2);  // an equal score is not greater
    EXPECT_EQ(rank(last(700), top({500, 900})), 1);       // the walk stops at the first not greater
    EXPECT_EQ(rank(last(700, 99), top({900, 800})), 3);   // an id not in the list walks too
}

TEST(GameScores, FormattedTexts) {
    // Seconds are cut, not rounded (59.9 shows 59), and minutes run on past the hour: 3725 seconds
    // are 62 minutes and 5 seconds.
    const struct { double seconds; const char* time; } times[] = {{0, "00:00"}, {59.9, "00:59"}, {61, "01:01"}, {75.4, "01:15"},
                                                                   {3725, "62:05"}, {6000, "100:00"}};
    for (const auto& t : times) EXPECT_EQ(game_records::formattedTime(t.seconds), t.time) << t.seconds;
    // A half goes up: 12.5 gives 13, where rounding to even would give 12.
    const struct { double score; const char* text; } scores[] = {{41.6, "42"}, {12.5, "13"}, {41.5, "42"}, {0, "0"}, {12.4, "12"}};
    for (const auto& s : scores) EXPECT_EQ(game_records::formattedScore(s.score), s.text) << s.score;
    EXPECT_EQ(game_records::shortTime(65.3), "1:05");
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    using Sheet = GameLeaderboardSheet;
    // The locale is passed in, so the expected text does not depend on the machine. The puzzle
    // date keeps the ISO day, the hangman date follows the locale, and text that is no date comes
    // back as it is.
    EXPECT_EQ(Sheet::formatDate(QStringLiteral("2024-03-05T10:22:00"), Sheet::Game::puzzle, english), "2024-03-05");
    EXPECT_EQ(Sheet::formatDate(QStringLiteral("yesterday"), Sheet::Game::hangman, english), "yesterday");
    EXPECT_EQ(Sheet::formatDate(QStringLiteral("2024-03-05T10:22:00"), Sheet::Game::hangman, english), "Mar 5, 2024");
}

}  // namespace
