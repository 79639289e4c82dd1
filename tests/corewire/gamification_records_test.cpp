// The gamification records in wire order: fixed bytes for the small ones, and every record back
// from its own bytes unchanged.

#include <gtest/gtest.h>

#include "corewire/records/core_gamification.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "encoded_record.h"
#include "hex.h"

namespace {

using namespace corewire;

using test_wire::encoded;

// Compares against written-out bytes, which pins field order and width in a way that a round trip
// cannot.
TEST(GamificationRecords, SmallRecordsAreTheirFieldsInOrder) {
    struct Case {
        const char* name;
        // Filled while the table is built, so records of different types, each with its own
        // encoder, can share one loop.
        std::vector<uint8_t> bytes;
        const char* hex;
    };
    // Widths belong to the field and not to its name: current takes eight bytes in the track but
    // four in the streak. The 0.5 is a four-byte float, 00 00 00 3F, and the last 00 of the entry
    // marks its peerId as absent.
    const Case cases[] = {
        {"track", encoded(CoreTrackProgress{.level = 2, .progress = 0.5f, .current = 7, .nextThreshold = 10},
                          sse_encode_core_track_progress),
         "02 00 00 00 | 00 00 00 3F | 07 00 00 00 00 00 00 00 | 0A 00 00 00"},
        {"streak", encoded(CoreStreakInfo{.current = 1, .longest = 3}, sse_encode_core_streak_info), "01 00 00 00 03 00 00 00"},
        {"entry without peer",
         encoded(CoreLeaderboardEntry{.libraryName = "L", .level = 1, .current = 2, .isSelf = true},
                 sse_encode_core_leaderboard_entry),
         "01 00 00 00 4C | 01 00 00 00 | 02 00 00 00 00 00 00 00 | 01 | 00"},
        {"empty board", encoded(CoreLeaderboardResponse{}, sse_encode_core_leaderboard_response),
         "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) EXPECT_EQ(test_hex::text(c.bytes), test_hex::norm(c.hex)) << c.name;
}

TEST(GamificationRecords, DecodeWhatWasEncoded) {
    // The fractions 0.25, 0.75 and 0 are exact in binary, so comparing the decoded floats for
    // equality is reliable.
    CoreGamificationStatus status;
    status.collector = {.level = 3, .progress = 0.25f, .current = 12, .nextThreshold = 25};
    status.lender = {.level = 1, .progress = 0.0f, .current = 1, .nextThreshold = 5};
    status.streak = {.current = 2, .longest = 9};
    status.recentAchievements = {"first_book", "streak_7"};
    status.config = {.achievementsStyle = "minimal", .readingGoalYearly = 0, .readingGoalProgress = 4, .totalBooksRead = 40};
    status.level = "Reader";
    status.loansCount = 1;
    status.editsCount = 5;
    status.nextLevelProgress = 0.75f;
    status.badgeUrl = "";
    // Stored in a local so that the bytes stay alive while the reader works through them.
    const auto statusBytes = encoded(status, sse_encode_core_gamification_status);
    WireReader sr(statusBytes);
    EXPECT_EQ(sse_decode_core_gamification_status(sr), status);
    EXPECT_EQ(sr.remaining(), 0u);

    CoreLeaderboardResponse board;
    // The first row has no peerId and the second has 7. Rows follow each other without padding, so
    // misreading the first row's presence byte would throw off the second.
    board.reader = {{.libraryName = "Me", .level = 2, .current = 6, .isSelf = true},
                    {.libraryName = "Peer", .level = 4, .current = 30, .isSelf = false, .peerId = 7}};
    board.lastRefreshed = "2026-01-01T00:00:00.000Z";
    const auto boardBytes = encoded(board, sse_encode_core_leaderboard_response);
    WireReader br(boardBytes);
    EXPECT_EQ(sse_decode_core_leaderboard_response(br), board);
    // Confirms that the decoder consumed the whole board, including the fields left at their
    // defaults.
    EXPECT_EQ(br.remaining(), 0u);
}

}  // namespace
