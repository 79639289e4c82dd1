// The Book model's JSON reader and writer, copies and derived flags.

#include <gtest/gtest.h>

#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "models/book.h"
#include "utils/local_cover_resolver.h"

namespace {

QJsonObject parse(const char* json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return doc.object();
}

struct ReadCase {
    const char* json;
    std::function<void(const Book&)> check;
};

TEST(BookFromJson, ReadsLeniently) {
    using S = std::optional<QString>;
    const ReadCase cases[] = {
        {R"({"uuid": "a1", "id": 7, "title": "T"})", [](const Book& b) { EXPECT_EQ(b.id(), S("a1")); }},
        {R"({"uuid": null, "id": 7, "title": "T"})", [](const Book& b) { EXPECT_EQ(b.id(), S("7")); }},
        {R"({"title": "T"})",
         [](const Book& b) {
             EXPECT_EQ(b.id(), std::nullopt);
             EXPECT_TRUE(b.owned());
             EXPECT_FALSE(b.isPrivate());
             EXPECT_EQ(b.readingStatus(), std::nullopt);
             EXPECT_EQ(b.subjects(), std::nullopt);
             EXPECT_EQ(b.price(), std::nullopt);
         }},
        {R"({"title": "T", "reading_status": "WANTED"})",
         [](const Book& b) { EXPECT_EQ(b.readingStatus(), S("wanting")); }},
        {R"({"title": "T", "reading_status": "TO READ"})",
         [](const Book& b) { EXPECT_EQ(b.readingStatus(), S("to_read")); }},
        {R"({"title": "T", "reading_status": "borrowed"})",
         [](const Book& b) {
             EXPECT_EQ(b.readingStatus(), std::nullopt);
             EXPECT_EQ(b.isBorrowed(), true);
             EXPECT_EQ(b.isLent(), std::nullopt);
         }},
        {R"({"title": "T", "reading_status": "borrowed", "is_borrowed": "0"})",
         [](const Book& b) { EXPECT_EQ(b.isBorrowed(), false); }},
        {R"({"title": "T", "reading_status": "lent", "is_lent": "maybe"})",
         [](const Book& b) {
             EXPECT_EQ(b.isLent(), true);
             EXPECT_EQ(b.readingStatus(), std::nullopt);
         }},
        {R"({"title": "T", "is_borrowed": 2, "is_lent": 0.0, "wanted": "  TRUE  "})",
         [](const Book& b) {
             EXPECT_EQ(b.isBorrowed(), true);
             EXPECT_EQ(b.isLent(), false);
             EXPECT_EQ(b.wanted(), true);
         }},
        {R"({"title": "T", "wanted": "yes", "reading_status": "wanted"})",
         [](const Book& b) { EXPECT_EQ(b.wanted(), std::nullopt); }},
        {R"({"title": "T", "publication_year": " 1999 ", "user_rating": "8", "page_count": 1999.9,
             "available_copies": "1999a"})",
         [](const Book& b) {
             EXPECT_EQ(b.publicationYear(), 1999);
             EXPECT_EQ(b.userRating(), 8);
             EXPECT_EQ(b.pageCount(), 1999);
             EXPECT_EQ(b.availableCopies(), std::nullopt);
         }},
        {R"({"title": "T", "publication_year": "19.5", "page_count": -3.7, "user_rating": true})",
         [](const Book& b) {
             EXPECT_EQ(b.publicationYear(), std::nullopt);
             EXPECT_EQ(b.pageCount(), -3);
             EXPECT_EQ(b.userRating(), std::nullopt);
         }},
        {R"({"title": "T", "cover_url": "   "})", [](const Book& b) { EXPECT_EQ(b.coverUrl(), std::nullopt); }},
        {R"({"title": "T", "cover_url": " /x.jpg"})", [](const Book& b) { EXPECT_EQ(b.coverUrl(), S(" /x.jpg")); }},
        {R"({"title": "T", "wished_by": [3, "Ann"]})",
         [](const Book& b) { EXPECT_EQ(b.wishedBy(), QStringList({"3", "Ann"})); }},
        {R"({"title": "T", "price": 12, "subjects": ["A", "B"], "digital_formats": []})",
         [](const Book& b) {
             EXPECT_EQ(b.price(), 12.0);
             EXPECT_EQ(b.subjects(), QStringList({"A", "B"}));
             EXPECT_EQ(b.digitalFormats(), QStringList());
         }},
        {R"({"title": "T", "added_at": "2024-01-02T03:04:05.123Z", "started_reading_at": "not a date",
             "finished_reading_at": "2024-01-02 03:04:05"})",
         [](const Book& b) {
             ASSERT_TRUE(b.addedAt());
             EXPECT_EQ(b.addedAt()->toUTC(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 123), Qt::UTC));
             EXPECT_EQ(b.startedReadingAt(), std::nullopt);
             ASSERT_TRUE(b.finishedReadingAt());
             EXPECT_EQ(b.finishedReadingAt()->time(), QTime(3, 4, 5));
         }},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.json);
        c.check(Book::fromJson(parse(c.json)));
    }
}

TEST(BookFromJson, StrictFieldsOfTheWrongTypeFailTheRead) {
    const char* cases[] = {
        R"({})",
        R"({"title": null})",
        R"({"title": 5})",
        R"({"title": "T", "isbn": 9780441013593})",
        R"({"title": "T", "author": ["A"]})",
        R"({"title": "T", "cover_url": 1})",
        R"({"title": "T", "language": false})",
        R"({"title": "T", "added_at": 1700000000})",
        R"({"title": "T", "subjects": "Fiction"})",
        R"({"title": "T", "subjects": ["Fiction", 3]})",
        R"({"title": "T", "digital_formats": [null]})",
        R"({"title": "T", "wished_by": "Ann"})",
        R"({"title": "T", "owned": "true"})",
        R"({"title": "T", "private": 0})",
        R"({"title": "T", "price": "12.5"})",
    };
    for (const char* json : cases) EXPECT_THROW(Book::fromJson(parse(json)), BookJsonTypeError) << json;
}

TEST(BookToJson, WritesEveryKeyInOrderWithOneStamp) {
    const QDateTime now(QDate(2024, 3, 4), QTime(5, 6, 7, 8), Qt::LocalTime);
    const Book plain({.title = "T"});
    EXPECT_EQ(plain.toJsonBytes(now),
              QByteArray(R"({"id":null,"title":"T","isbn":null,"summary":null,"publisher":null,)"
                         R"("publication_year":null,"reading_status":null,"finished_reading_at":null,)"
                         R"("started_reading_at":null,"author":null,"subjects":null,"cover_url":null,)"
                         R"("user_rating":null,"owned":true,"price":null,"digital_formats":null,)"
                         R"("language":null,"available_copies":null,"private":false,"page_count":null,)"
                         R"("added_at":null,"hub_cover_upload_failed_at":null,)"
                         R"("created_at":"2024-03-04T05:06:07.008","updated_at":"2024-03-04T05:06:07.008"})"));

    const Book full({.id = "b1",
                     .title = "T",
                     .finishedReadingAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC),
                     .subjects = QStringList{"A"},
                     .price = 9.5,
                     .isBorrowed = true,
                     .isLent = true,
                     .wanted = false,
                     .wishedBy = QStringList{"Ann"}});
    const QJsonObject json = full.toJson(now);
    EXPECT_EQ(json.value("wanted"), QJsonValue(false));
    EXPECT_EQ(json.value("finished_reading_at"), QJsonValue("2024-01-02T03:04:05.000Z"));
    EXPECT_EQ(json.value("subjects"), QJsonValue(QJsonArray{"A"}));
    EXPECT_EQ(json.value("created_at"), json.value("updated_at"));
    for (const char* never : {"is_borrowed", "is_lent", "wished_by"}) EXPECT_FALSE(json.contains(never)) << never;
    EXPECT_FALSE(plain.toJson(now).contains("wanted"));
    // The writer's output reads back as the same book.
    const Book again = Book::fromJson(json);
    EXPECT_EQ(again.id(), full.id());
    EXPECT_EQ(again.finishedReadingAt(), full.finishedReadingAt());
    EXPECT_EQ(again.price(), full.price());
}

TEST(BookDerived, FlagsAndCopies) {
    struct WishCase {
        std::optional<QString> status;
        std::optional<bool> wanted;
        bool expected;
    };
    const WishCase wishes[] = {
        {"wanting", std::nullopt, true}, {"read", true, true}, {"read", false, false}, {std::nullopt, std::nullopt, false}};
    for (const WishCase& c : wishes) {
        EXPECT_EQ(Book({.title = "T", .readingStatus = c.status, .wanted = c.wanted}).isWished(), c.expected);
    }

    const Book source({.id = "b1", .title = "T", .subjects = QStringList{"A"}, .coverUrl = "c.jpg", .userRating = 4,
                       .price = 2.5, .wishedBy = QStringList{"Ann"}});
    const Book noCover = source.copyWithCoverUrl(std::nullopt);
    EXPECT_EQ(noCover.coverUrl(), std::nullopt);
    EXPECT_FALSE(noCover.hasPersistedCover());
    EXPECT_EQ(noCover.userRating(), 4);
    EXPECT_EQ(noCover.subjects(), source.subjects());
    EXPECT_EQ(noCover.wishedBy(), source.wishedBy());
    EXPECT_EQ(noCover.price(), 2.5);
    EXPECT_EQ(source.copyWithRating(std::nullopt).userRating(), std::nullopt);
    EXPECT_EQ(source.copyWithRating(std::nullopt).coverUrl(), std::optional<QString>("c.jpg"));

    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
    struct NewCase {
        std::optional<QDateTime> addedAt;
        bool expected;
    };
    const NewCase news[] = {{std::nullopt, false}, {now.addDays(-6).addSecs(-3600), true}, {now.addDays(-7), false}};
    for (const NewCase& c : news) EXPECT_EQ(Book({.title = "T", .addedAt = c.addedAt}).isNew(now), c.expected);
}

TEST(BookDerived, DisplayCoverComposesFallbackAndLocalRebase) {
    LocalCoverResolver::setCoversDir(QStringLiteral("/data/covers"));
    struct Case {
        Book book;
        std::optional<QString> display;
    };
    const Case cases[] = {
        {Book({.id = "42", .title = "T", .coverUrl = "/home/other/covers/42.jpg"}), "/data/covers/42.jpg"},
        {Book({.title = "T", .coverUrl = "42.jpg"}), "42.jpg"},  // no id: nothing to rebase on
        {Book({.id = "42", .title = "T", .isbn = "123"}),
         "https://covers.openlibrary.org/b/isbn/123-M.jpg?default=false"},
        {Book({.id = "42", .title = "T"}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.book.displayCoverUrl(), c.display);
    EXPECT_EQ(Book({.title = "T", .isbn = "123"}).largeCoverUrl(),
              std::optional<QString>("https://covers.openlibrary.org/b/isbn/123-L.jpg?default=false"));
    EXPECT_EQ(Book({.title = "T"})._rebaseLocal(QStringLiteral("42.jpg")), std::optional<QString>("42.jpg"));
    LocalCoverResolver::setCoversDir(std::nullopt);
}

}  // namespace
