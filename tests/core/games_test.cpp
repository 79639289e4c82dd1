// The three games dealt from a small real library: deals per game and difficulty, solvable
// puzzle boards, scores ordered and reset, and the refusal of a library too small.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/games_store.h"
#include "core/db/schema.h"
#include "core_test_support.h"

namespace {

using core::GamesStore;
using corewire::CoreBook;

// Every test gets its own migrated database in a temporary folder. Books go in through addBook,
// and the games are then dealt from that database through store().
class GamesStoreTest : public ::testing::Test {
protected:
    void SetUp() override { core::applyMigrations(_s, core::schemaSteps()); }

    // The clock is fixed and the generator starts from a constant seed, so a run can be repeated.
    GamesStore store() {
        return GamesStore(_s, [] { return std::string("2026-06-15T10:00:00.000Z"); }, _random);
    }

    // Title, author and cover decide what a game can use, so the optional ones stay absent unless
    // a test asks for them.
    void addBook(const std::string& title, std::optional<std::string> author = std::nullopt,
                 std::optional<std::string> cover = std::nullopt) {
        CoreBook b{.title = title, .author = author, .coverUrl = cover, .owned = true};
        core::BooksStore(_s).create(b);
    }

    // Twelve books: short and long titles, some covers.
    void addSmallLibrary() {
        const char* titles[] = {"Dune", "Emma", "Ubik", "Le Père Goriot", "The Left Hand of Darkness",
                                "Neuromancer", "Solaris", "Hyperion", "Foundation and Empire", "Kindred",
                                "Piranesi", "Middlemarch"};
        int i = 0;
        for (const char* t : titles) {
            // Even positions get a cover, which makes six of the twelve. The counter also keeps
            // the authors distinct.
            addBook(t, "Author " + std::to_string(i), i % 2 == 0 ? std::optional<std::string>("c" + std::to_string(i) + ".jpg")
                                                                : std::nullopt);
            ++i;
        }
    }

    // The order of these members matters: they are destroyed in reverse, so the session ends
    // before the database and the database before its folder.
    core_test::TempDir _dir;
    core::Database _db{_dir.path() / "library.db"};
    core::DbSession _s = _db.session();
    std::mt19937 _random{7};
};

TEST(HangmanChars, LettersFoldAndOthersComeRevealed) {
    // Eleven characters, of which è and ë take two bytes each in UTF-8, so the split has to go by
    // character. Only the hyphen at index 4 and the space at index 9 come revealed. The digit at
    // index 10 stays hidden and so counts as a letter.
    const auto chars = GamesStore::hangmanChars("Père-Noël 2");
    std::string normalized;
    std::string revealed;
    for (const auto& c : chars) {
        normalized += c.normalized;
        revealed += c.revealed ? '1' : '0';
        EXPECT_EQ(c.revealed, !c.isLetter) << c.character;
    }
    EXPECT_EQ(normalized, "pere-noel 2");
    EXPECT_EQ(revealed, "00001000010");
    EXPECT_EQ(chars[1].character, "è");
}

TEST_F(GamesStoreTest, ALibraryTooSmallOffersNoDifficulty) {
    addBook("Dune");
    addBook("Emma");
    auto s = store();
    EXPECT_TRUE(s.hangmanDifficulties().empty());
    EXPECT_TRUE(s.memoryDifficulties().empty());
    EXPECT_TRUE(s.puzzleDifficulties().empty());
    // The setup calls must refuse by themselves and not rely on the caller having looked at the
    // list of difficulties.
    EXPECT_THROW(s.puzzleSetup("easy"), std::runtime_error);
    EXPECT_THROW(s.hangmanSetup("easy", {}), std::runtime_error);
}

TEST_F(GamesStoreTest, DealsFollowEachGameAndDifficulty) {
    addSmallLibrary();
    auto s = store();
    EXPECT_EQ(s.hangmanDifficulties(), (std::vector<std::string>{"easy", "medium", "hard"}));
    EXPECT_EQ(s.memoryDifficulties(), (std::vector<std::string>{"easy", "medium", "hard", "expert"}));
    EXPECT_EQ(s.puzzleDifficulties(), (std::vector<std::string>{"easy", "medium", "hard"}));

    struct HangmanCase {
        const char* difficulty;
        size_t maxLetters;
        uint8_t maxErrors;
    };
    // The limits are upper bounds on letters. Le Père Goriot has 12 and still fits easy, while The
    // Left Hand of Darkness has 21 and would exceed the 20 of medium. The 1000 for hard is beyond
    // every title here.
    for (const HangmanCase& c : {HangmanCase{"easy", 12, 8}, {"medium", 20, 7}, {"hard", 1000, 6}}) {
        // Deals are random, so one round could miss a title that breaks the limit.
        for (int round = 0; round < 20; ++round) {
            const auto setup = s.hangmanSetup(c.difficulty, {});
            // Spaces and hyphens are in chars too, so only the entries marked as letters are
            // counted.
            const auto letters = std::count_if(setup.chars.begin(), setup.chars.end(), [](auto& ch) { return ch.isLetter; });
            EXPECT_LE(static_cast<size_t>(letters), c.maxLetters) << setup.answer;
            EXPECT_EQ(setup.maxErrors, c.maxErrors);
            // A book with a cover may offer one hint more than a book without.
            EXPECT_LE(setup.maxHints, setup.coverUrl ? 2 : 1);
            EXPECT_FALSE(setup.hint.empty());
        }
    }
    // Answers not yet played come first.
    std::vector<std::string> played;
    // Each call receives the ids dealt so far, and its own id is appended only after it returns.
    // Three different ids therefore mean that none was repeated.
    for (int i = 0; i < 3; ++i) played.push_back(s.hangmanSetup("easy", played).wordId);
    EXPECT_EQ(std::set<std::string>(played.begin(), played.end()).size(), 3u);

    struct MemoryCase {
        const char* difficulty;
        size_t pairs;
    };
    // Twelve pairs on expert is as many as there are books in the library.
    for (const MemoryCase& c : {MemoryCase{"easy", 6}, {"medium", 8}, {"hard", 10}, {"expert", 12}}) {
        const auto cards = s.memorySetup(c.difficulty);
        ASSERT_EQ(cards.size(), c.pairs * 2) << c.difficulty;
        std::multiset<std::string> ids;
        for (const auto& card : cards) ids.insert(card.pairId);
        // With every id present exactly twice and the card total already checked, the number of
        // different pairs is right as well.
        for (const auto& id : ids) EXPECT_EQ(ids.count(id), 2u);
    }
    // Neither name is in the list memoryDifficulties returned above.
    EXPECT_THROW(s.memorySetup("master"), std::runtime_error);
    EXPECT_THROW(s.memorySetup("nightmare"), std::runtime_error);

    for (const auto& [difficulty, grid] : {std::pair{"easy", 3}, {"medium", 4}, {"hard", 5}}) {
        const auto board = s.puzzleSetup(difficulty);
        EXPECT_EQ(board.gridSize, grid);
        ASSERT_EQ(board.tiles.size(), static_cast<size_t>(grid * grid));
        // Tile 0 is the gap. There must be one only, and emptyIndex must point at it.
        EXPECT_EQ(std::count(board.tiles.begin(), board.tiles.end(), 0), 1);
        EXPECT_EQ(board.tiles[board.emptyIndex], 0);
        EXPECT_FALSE(board.coverUrl.empty());
        EXPECT_GT(board.parMoves, 0u);
    }
}

TEST(PuzzleParity, KnownBoards) {
    // On an odd width a board is solvable when its number of inversions is even. The solved board
    // has none; swapping 1 and 2 gives one inversion, which no slide can undo.
    EXPECT_TRUE(GamesStore::puzzleSolvable({1, 2, 3, 4, 5, 6, 7, 8, 0}, 3));
    EXPECT_FALSE(GamesStore::puzzleSolvable({2, 1, 3, 4, 5, 6, 7, 8, 0}, 3));
    // On an even width the row of the gap counts too. Here the gap is one slide left of its final
    // place, in the same row and with no inversions. The next board has its gap in the corner but
    // 14 and 15 swapped, so one inversion remains.
    EXPECT_TRUE(GamesStore::puzzleSolvable({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 15}, 4));
    EXPECT_FALSE(GamesStore::puzzleSolvable({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 14, 0}, 4));
}

TEST_F(GamesStoreTest, EveryPuzzleDealIsSolvable) {
    // One book with a cover is enough for all three puzzle sizes.
    addBook("Dune", "Herbert", "dune.jpg");
    auto s = store();
    for (int i = 0; i < 1000; ++i) {
        const char* difficulty = i % 3 == 0 ? "easy" : i % 3 == 1 ? "medium" : "hard";
        const auto board = s.puzzleSetup(difficulty);
        ASSERT_TRUE(GamesStore::puzzleSolvable(board.tiles, board.gridSize)) << i;
        std::vector<uint8_t> solved(board.tiles.size());
        // The loop stops one short of the end and leaves the last tile at its initial 0, the gap.
        // For a 3 by 3 board this gives 1 to 8, then 0.
        for (size_t k = 0; k + 1 < solved.size(); ++k) solved[k] = static_cast<uint8_t>(k + 1);
        ASSERT_NE(board.tiles, solved) << "dealt solved";
    }
}

TEST_F(GamesStoreTest, ScoresAreOrderedAndReset) {
    auto s = store();
    // The games are finished in an order that differs from their ranking, so a list in order of
    // entry would not pass below.
    const auto slow = s.hangmanFinish("a:title", "easy", 200, 5, 2, true);
    const auto quick = s.hangmanFinish("b:title", "hard", 10, 0, 0, true);
    const auto lost = s.hangmanFinish("c:title", "medium", 30, 7, 0, false);
    EXPECT_EQ(slow.newAchievements, std::vector<std::string>{"hangman_first_win"});
    // The second win earns nothing new, as the first already unlocked the achievement.
    EXPECT_TRUE(quick.newAchievements.empty());
    EXPECT_EQ(lost.score, 0.0);
    EXPECT_GT(quick.score, slow.score);
    const auto top = s.hangmanTopScores();
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].id, quick.id);
    EXPECT_EQ(top[1].id, slow.id);
    // A lost game scores 0 but still appears in the list, at its end.
    EXPECT_EQ(top[2].id, lost.id);

    // One score in each of the other games, to show later that a reset of hangman leaves them
    // alone.
    s.memoryFinish("easy", 40, 3, 6);
    s.puzzleFinish("easy", 3, 50, 40, 30);
    const auto board = s.leaderboard("hangman");
    // Three games were played, yet the library has a single row, which carries its best score.
    ASSERT_EQ(board.size(), 1u);
    EXPECT_TRUE(board[0].isSelf);
    EXPECT_EQ(board[0].score, quick.score);
    EXPECT_EQ(board[0].difficulty, "hard");

    s.resetScores("hangman");
    EXPECT_TRUE(s.hangmanTopScores().empty());
    EXPECT_TRUE(s.leaderboard("hangman").empty());
    EXPECT_EQ(s.memoryTopScores().size(), 1u);
    EXPECT_EQ(s.puzzleTopScores().size(), 1u);
    // The grid size 3 passed to puzzleFinish comes back as extraNumber.
    EXPECT_EQ(s.puzzleTopScores()[0].extraNumber, 3);
    EXPECT_THROW(s.memoryFinish("easy", -1, 0, 6), std::runtime_error);
}

}  // namespace
