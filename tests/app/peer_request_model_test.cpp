// The borrow request rows: what the core sends reads back whole, ids read as text whatever their
// JSON type, and a row that is not a map leaves the rest of the list alone.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "models/peer_request.h"

namespace {

// Feeds literal JSON through PeerRequest::fromJson and checks both the parsed fields and what
// toJson writes back, so each direction of the conversion is pinned against the other. Single rows
// come first, then the list helpers in peer_requests. The tests share no state.
TEST(PeerRequestModelTest, TheCoresRowReadsBackAsItCame) {
    const QJsonObject row{{"id", "r-1"},
                          {"peer_id", 4},
                          {"peer_name", "Ada"},
                          {"peer_url", "http://127.0.0.1:8123"},
                          {"book_id", QJsonValue::Null},
                          {"book_isbn", "9782070360024"},
                          {"book_title", "L'Étranger"},
                          {"status", "pending"},
                          {"message", QJsonValue::Null},
                          {"created_at", "2026-12-01T10:00:00Z"},
                          {"updated_at", "2026-12-02T10:00:00Z"},
                          {"direction", "incoming"}};
    const PeerRequest r = PeerRequest::fromJson(row);
    EXPECT_EQ(r.id, QStringLiteral("r-1"));
    EXPECT_EQ(r.peerId, QStringLiteral("4"));
    EXPECT_FALSE(r.bookId.has_value());
    EXPECT_EQ(r.status, QStringLiteral("pending"));
    // toJson leaves out a field without a value instead of writing null, so the two null keys must
    // go before the comparison. peer_id stays the number 4 although the request holds it as the
    // text "4".
    QJsonObject expected = row;
    expected.remove(QStringLiteral("book_id"));
    expected.remove(QStringLiteral("message"));
    EXPECT_EQ(r.toJson(), expected);
    // A missing key and a null one parse to equal requests, so dropping the nulls costs nothing on
    // a second reading.
    EXPECT_EQ(PeerRequest::fromJson(r.toJson()), r);
}

TEST(PeerRequestModelTest, IdsReadAsTextOrNumbersAndOddValuesAsAbsent) {
    const PeerRequest r = PeerRequest::fromJson(QJsonObject{{"id", 12},
                                                            {"peer_id", "7"},
                                                            {"book_id", 3},
                                                            {"copy_id", "c-9"},
                                                            {"cover_url", "/api/covers/x.jpg"},
                                                            {"library_uuid", "u-1"},
                                                            {"status", true},
                                                            {"book_title", QJsonArray{"no"}}});
    EXPECT_EQ(r.id, QStringLiteral("12"));
    EXPECT_EQ(r.peerId, QStringLiteral("7"));
    EXPECT_EQ(r.bookId, QStringLiteral("3"));
    EXPECT_EQ(r.copyId, QStringLiteral("c-9"));
    EXPECT_EQ(r.coverUrl, QStringLiteral("/api/covers/x.jpg"));
    EXPECT_EQ(r.libraryUuid, QStringLiteral("u-1"));
    EXPECT_FALSE(r.status.has_value());
    EXPECT_FALSE(r.bookTitle.has_value());
    // A whole-number peer id goes back as the number the core sends.
    EXPECT_EQ(r.toJson().value(QStringLiteral("peer_id")), QJsonValue(7));
    // The boolean gave no status on reading, so the key is missing here rather than written as
    // true or null.
    EXPECT_FALSE(r.toJson().contains(QStringLiteral("status")));
}

TEST(PeerRequestModelTest, ARowThatIsNotAMapIsSkipped) {
    // The number, the string and the null drop out and the two objects keep their order, so "b"
    // moves from array index 4 to list index 1.
    const QJsonArray rows{QJsonObject{{"id", "a"}}, 5, "text", QJsonValue::Null, QJsonObject{{"id", "b"}}};
    const QList<PeerRequest> list = peer_requests::fromJson(rows);
    // Stops the test here, since the indexing below would run past the end of a shorter list.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, QStringLiteral("a"));
    EXPECT_EQ(list[1].id, QStringLiteral("b"));
    // Each object comes back with its single key, so unset fields add nothing. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(peer_requests::toJson(list), (QJsonArray{QJsonObject{{"id", "a"}}, QJsonObject{{"id", "b"}}}));
}

}  // namespace
