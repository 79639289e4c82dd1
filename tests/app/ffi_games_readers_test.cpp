// FfiService's game and household methods against the real stand-in core on a temporary
// database: records decoded, arguments in the core's order, and each method's failure rule.

#include <gtest/gtest.h>

#include "corewire/records/core_book.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "support/test_core.h"

namespace {

using test_support::LogCapture;

// These tests play the three games and manage household readers through FfiService, then read the
// outcome back from scores, leaderboards and the log. Games draw on the library, so addBook has to
// run before a setup call. A round goes from setup to finish to the score lists, with values from
// the setup result fed into the finish call where the game needs them. Refused calls are checked
// twice, by the exception and by the logged line.
class FfiGamesReadersTest : public test_support::RealCoreDatabaseTest {
protected:
    // The cover is just a name made from the title, such as "Dune.jpg"; nothing in these tests
    // loads it.
    void addBook(const std::string& title, bool cover) {
        corewire::CoreBook book = corewire::makeCoreBook(title, true, false);
        if (cover) book.coverUrl = title + ".jpg";
        test_support::waitFor(_ffi.createBook(book));
    }

    FfiService& _ffi = test_support::core();
};

// Too few books means an empty list of difficulties, not a failure.
TEST_F(FfiGamesReadersTest, AnEmptyLibraryOffersNoGame) {
    EXPECT_TRUE(test_support::waitFor(_ffi.getHangmanDifficulties()).isEmpty());
    EXPECT_TRUE(test_support::waitFor(_ffi.getMemoryDifficulties()).isEmpty());
    EXPECT_TRUE(test_support::waitFor(_ffi.getPuzzleDifficulties()).isEmpty());
}

TEST_F(FfiGamesReadersTest, GamesAreDealtFinishedRankedAndReset) {
    // Six books are enough for the easy memory game and no harder one: six pairs make the 12 cards
    // expected below.
    for (const char* t : {"Dune", "Emma", "Ubik", "Solaris", "Kindred", "Piranesi"}) addBook(t, true);
    EXPECT_EQ(test_support::waitFor(_ffi.getMemoryDifficulties()), QStringList{QStringLiteral("easy")});

    const auto setup = test_support::waitFor(_ffi.setupHangman(QStringLiteral("easy"), {}));
    // The test doesn't fix which book is dealt, so it checks just that there is an answer.
    EXPECT_FALSE(setup.answer.empty());
    // wordId ties the result to the round that was dealt. The error count and the time differ, so
    // arguments passed in the wrong order would show in the record.
    const auto hangman = test_support::waitFor(_ffi.finishHangman(QString::fromStdString(setup.wordId), QStringLiteral("easy"), 1, 0,
                                                    true, 12.5));
    EXPECT_EQ(hangman.errors, 1);
    EXPECT_EQ(hangman.elapsedSeconds, 12.5);
    EXPECT_TRUE(hangman.won);

    const auto cards = test_support::waitFor(_ffi.setupMemoryGame(QStringLiteral("easy")));
    EXPECT_EQ(cards.size(), 12u);
    const auto memory = test_support::waitFor(_ffi.finishMemoryGame(QStringLiteral("easy"), 2, 6, 30.0));
    EXPECT_EQ(memory.errors, 2);
    // The 6 passed as third argument comes back as extraNumber, apart from the 2 errors.
    EXPECT_EQ(memory.extraNumber, 6);

    const auto board = test_support::waitFor(_ffi.setupPuzzle(QStringLiteral("medium")));
    EXPECT_EQ(board.gridSize, 4);
    // Grid size and par come from the dealt board, so the stored score describes the same puzzle
    // that setup returned.
    const auto puzzle = test_support::waitFor(_ffi.finishPuzzle(QStringLiteral("medium"), board.gridSize, 90,
                                                  static_cast<int>(board.parMoves), 60.0));
    EXPECT_EQ(puzzle.moves, 90);
    EXPECT_EQ(puzzle.parMoves, static_cast<int32_t>(board.parMoves));

    // The size is asserted first because front() on an empty vector is undefined. The matching id
    // below shows that finishPuzzle returns the record it stored.
    ASSERT_EQ(test_support::waitFor(_ffi.getPuzzleTopScores()).size(), 1u);
    EXPECT_EQ(test_support::waitFor(_ffi.getPuzzleTopScores()).front().id, puzzle.id);
    // With no other library involved, the refreshed board holds one line, the library's own
    // hangman score.
    const auto lines = test_support::waitFor(_ffi.refreshHangmanLeaderboard());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines.front().isSelf);
    // A reset clears the hangman scores and its leaderboard but must not touch the other games;
    // the memory score is still there at the end.
    test_support::waitFor(_ffi.resetHangmanScores());
    EXPECT_TRUE(test_support::waitFor(_ffi.getHangmanTopScores()).empty());
    EXPECT_TRUE(test_support::waitFor(_ffi.getHangmanLeaderboard()).empty());
    EXPECT_EQ(test_support::waitFor(_ffi.getMemoryTopScores()).size(), 1u);
}

TEST_F(FfiGamesReadersTest, SetupAndFinishFailuresAreLoggedAndRaised) {
    LogCapture log;
    const QString unknown = QStringLiteral("nightmare");
    EXPECT_THROW(test_support::waitFor(_ffi.setupMemoryGame(unknown)), std::exception);
    EXPECT_THROW(test_support::waitFor(_ffi.setupHangman(unknown, {})), std::exception);
    EXPECT_THROW(test_support::waitFor(_ffi.finishPuzzle(unknown, 3, 1, 1, 1.0)), std::exception);
    // The labels put the game first, so setupMemoryGame is logged as memoryGameSetup; searching
    // the log for the method name would find nothing.
    EXPECT_TRUE(log.has(QStringLiteral("FFI memoryGameSetup error: Unknown difficulty: nightmare")));
    EXPECT_TRUE(log.has(QStringLiteral("FFI hangmanSetup error: Unknown difficulty: nightmare")));
    EXPECT_TRUE(log.has(QStringLiteral("FFI puzzleFinish error: Unknown difficulty: nightmare")));
}

TEST_F(FfiGamesReadersTest, HouseholdReaders) {
    EXPECT_FALSE(test_support::waitFor(_ffi.getCurrentHouseholdReader()));
    const auto ann = test_support::waitFor(_ffi.createHouseholdReader(QStringLiteral("Ann")));
    test_support::waitFor(_ffi.setCurrentHouseholdReader(QString::fromStdString(ann.id)));
    EXPECT_EQ(test_support::waitFor(_ffi.getCurrentHouseholdReader()), ann);
    // Renaming goes by id, which stays the same, so the later delete can still use the id from
    // creation.
    test_support::waitFor(_ffi.renameHouseholdReader(QString::fromStdString(ann.id), QStringLiteral("Anna")));
    EXPECT_EQ(test_support::waitFor(_ffi.listHouseholdReaders()).front().name, "Anna");

    addBook("Dune", false);
    // Each entry takes a different path: Dune matches the book already there, Emma is unknown and
    // gets created, and the bare 1 is not an object and is skipped.
    const auto report = test_support::waitFor(_ffi.importHouseholdReadings(
        QStringLiteral(R"([{"title": "Dune", "reading_status": "read"}, {"title": "Emma"}, 1])")));
    EXPECT_EQ(report.matched, 1u);
    EXPECT_EQ(report.created, 1u);
    EXPECT_EQ(report.skipped, 1u);

    LogCapture log;
    // Names are compared without regard to case, so "anna" collides with "Anna".
    EXPECT_THROW(test_support::waitFor(_ffi.createHouseholdReader(QStringLiteral("anna"))), std::exception);
    EXPECT_TRUE(log.has(QStringLiteral("FFI createHouseholdReader error: A reader named anna already exists")));

    test_support::waitFor(_ffi.clearCurrentHouseholdReader());
    EXPECT_FALSE(test_support::waitFor(_ffi.getCurrentHouseholdReader()));
    test_support::waitFor(_ffi.deleteHouseholdReader(QString::fromStdString(ann.id)));
    EXPECT_TRUE(test_support::waitFor(_ffi.listHouseholdReaders()).empty());
    // Deleting the reader leaves the books: Dune and the imported Emma.
    EXPECT_EQ(test_support::waitFor(_ffi.countBooks()), 2);
}

}  // namespace
