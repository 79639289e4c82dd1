// The Book model's JSON reader and writer, copies and derived flags.

#include <gtest/gtest.h>

#include <functional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "models/book.h"
#include "support/json_text.h"
#include "utils/local_cover_resolver.h"
#include "support/loopback_hosts.h"

namespace {

using test_support::parsedJsonObject;

// One JSON text and the checks to run on the book read from it.
struct ReadCase {
    const char* json;
    std::function<void(const Book&)> check;
};

TEST(BookFromJson, ReadsLeniently) {
    using S = std::optional<QString>;
    // Each input is an object that must read without throwing. A value that cannot be converted
    // leaves its field absent or falls back to another source.
    const ReadCase cases[] = {
        {R"({"uuid": "a1", "id": 7, "title": "T"})", [](const Book& b) { EXPECT_EQ(b.id(), S("a1")); }},
        {R"({"uuid": null, "id": 7, "title": "T"})", [](const Book& b) { EXPECT_EQ(b.id(), S("7")); }},
        {R"({"title": "T"})",
         [](const Book& b) {
             // A title alone makes a valid book. Owned defaults to true and private to false,
             // while the other fields checked here stay absent instead of getting a default.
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
             // "borrowed" is not kept as a reading status: it turns into the borrowed flag. The
             // lent flag stays absent, not false.
             EXPECT_EQ(b.readingStatus(), std::nullopt);
             EXPECT_EQ(b.isBorrowed(), true);
             EXPECT_EQ(b.isLent(), std::nullopt);
         }},
        {R"({"title": "T", "reading_status": "borrowed", "is_borrowed": "0"})",
         [](const Book& b) { EXPECT_EQ(b.isBorrowed(), false); }},
        {R"({"title": "T", "reading_status": "lent", "is_lent": "maybe"})",
         [](const Book& b) {
             // "maybe" is no readable flag, so the status "lent" decides. In the case before, "0"
             // is readable and wins over the status "borrowed".
             EXPECT_EQ(b.isLent(), true);
             EXPECT_EQ(b.readingStatus(), std::nullopt);
         }},
        {R"({"title": "T", "is_borrowed": 2, "is_lent": 0.0, "wanted": "  TRUE  "})",
         [](const Book& b) {
             // Numbers count as flags by being zero or not: 2 is true, 0.0 is false. Texts are
             // trimmed and compared without regard to case.
             EXPECT_EQ(b.isBorrowed(), true);
             EXPECT_EQ(b.isLent(), false);
             EXPECT_EQ(b.wanted(), true);
         }},
        {R"({"title": "T", "wanted": "yes", "reading_status": "wanted"})",
         [](const Book& b) { EXPECT_EQ(b.wanted(), std::nullopt); }},
        {R"({"title": "T", "publication_year": " 1999 ", "user_rating": "8", "page_count": 1999.9,
             "available_copies": "1999a"})",
         [](const Book& b) {
             // Whole numbers may come as text with blanks around them, and a fractional number
             // loses its fraction: 1999.9 gives 1999. Trailing letters, as in "1999a", make the
             // text unreadable.
             EXPECT_EQ(b.publicationYear(), 1999);
             EXPECT_EQ(b.userRating(), 8);
             EXPECT_EQ(b.pageCount(), 1999);
             EXPECT_EQ(b.availableCopies(), std::nullopt);
         }},
        {R"({"title": "T", "publication_year": "19.5", "page_count": -3.7, "user_rating": true})",
         [](const Book& b) {
             // A fraction is accepted in a number but not in a text, so "19.5" is absent while
             // -3.7 gives -3, cut towards zero rather than rounded down to -4. A boolean does not
             // count as a number.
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
             // A price written without a decimal point still reads as a double, and an empty array
             // stays an empty list, distinct from an absent one.
             EXPECT_EQ(b.price(), 12.0);
             EXPECT_EQ(b.subjects(), QStringList({"A", "B"}));
             EXPECT_EQ(b.digitalFormats(), QStringList());
         }},
        {R"({"title": "T", "added_at": "2024-01-02T03:04:05.123Z", "started_reading_at": "not a date",
             "finished_reading_at": "2024-01-02 03:04:05"})",
         [](const Book& b) {
             // Asserted before the dereference below, because reading an empty optional would be
             // undefined. The milliseconds must survive the read as well.
             ASSERT_TRUE(b.addedAt());
             EXPECT_EQ(b.addedAt()->toUTC(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 123), Qt::UTC));
             // A text that is no date leaves the field absent; a value that is not a text at all
             // makes the read throw, as the strict test checks with a number.
             EXPECT_EQ(b.startedReadingAt(), std::nullopt);
             ASSERT_TRUE(b.finishedReadingAt());
             // This input has a blank instead of the T and names no time zone, so only the clock
             // time is compared.
             EXPECT_EQ(b.finishedReadingAt()->time(), QTime(3, 4, 5));
         }},
    };
    for (const ReadCase& c : cases) {
        // Adds the input to any failure message, since the checks run inside lambdas that do not
        // know which case they belong to.
        SCOPED_TRACE(c.json);
        c.check(Book::fromJson(parsedJsonObject(c.json)));
    }
}

TEST(BookFromJson, StrictFieldsOfTheWrongTypeFailTheRead) {
    // Each input breaks one field. The title is required and must be a text. Numbers inside
    // wished_by are converted by the lenient reader, but the field itself must be a list, and a
    // number inside subjects is refused.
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
    for (const char* json : cases) EXPECT_THROW(Book::fromJson(parsedJsonObject(json)), BookJsonTypeError) << json;
}

TEST(BookToJson, WritesEveryKeyInOrderWithOneStamp) {
    // Local time is written without a zone suffix, so the expected text is the same in whatever
    // zone the test runs. The 8 milliseconds check the padding to "008".
    const QDateTime now(QDate(2024, 3, 4), QTime(5, 6, 7, 8), Qt::LocalTime);
    const Book plain({.title = "T"});
    // The bytes are compared, not a QJsonObject, because that type sorts its keys and would hide a
    // wrong order. Absent fields are written as null, yet the wanted, borrowed, lent and wisher
    // fields do not appear.
    EXPECT_EQ(plain.toJsonBytes(now),
              QByteArray(R"({"id":null,"title":"T","isbn":null,"summary":null,"publisher":null,)"
                         R"("publication_year":null,"reading_status":null,"finished_reading_at":null,)"
                         R"("started_reading_at":null,"author":null,"subjects":null,"cover_url":null,)"
                         R"("user_rating":null,"owned":true,"price":null,"digital_formats":null,)"
                         R"("language":null,"available_copies":null,"private":false,"page_count":null,)"
                         R"("added_at":null,"hub_cover_upload_failed_at":null,)"
                         R"("created_at":"2024-03-04T05:06:07.008","updated_at":"2024-03-04T05:06:07.008"})"));

    // Sets the fields the writer leaves out as well, so that their absence below is not just due
    // to their being unset.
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
    // A UTC time ends in Z and gets three digits of milliseconds even when they are zero.
    EXPECT_EQ(json.value("finished_reading_at"), QJsonValue("2024-01-02T03:04:05.000Z"));
    EXPECT_EQ(json.value("subjects"), QJsonValue(QJsonArray{"A"}));
    EXPECT_EQ(json.value("created_at"), json.value("updated_at"));
    // These stay out even though the book has them set, so they do not survive a write followed by
    // a read.
    for (const char* never : {"is_borrowed", "is_lent", "wished_by"}) EXPECT_FALSE(json.contains(never)) << never;
    // The wanted flag is written only when it has a value: false is written above, while the plain
    // book has no such key.
    EXPECT_FALSE(plain.toJson(now).contains("wanted"));
    // The writer's output reads back as the same book.
    const Book again = Book::fromJson(json);
    // Only fields that the writer does write can be compared here.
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
    // Without a flag, the status "wanting" makes a book wished. With the status "read" the flag
    // decides: true makes it wished, false does not.
    const WishCase wishes[] = {
        {"wanting", std::nullopt, true}, {"read", true, true}, {"read", false, false}, {std::nullopt, std::nullopt, false}};
    for (const WishCase& c : wishes) {
        EXPECT_EQ(Book({.title = "T", .readingStatus = c.status, .wanted = c.wanted}).isWished(), c.expected);
    }

    const Book source({.id = "b1", .title = "T", .subjects = QStringList{"A"}, .coverUrl = "c.jpg", .userRating = 4,
                       .price = 2.5, .wishedBy = QStringList{"Ann"}});
    // Passing nullopt clears the cover; it does not mean "leave as it is". The other fields must
    // be carried over, including wishedBy, which would be lost if the copy went through JSON.
    const Book noCover = source.copyWithCoverUrl(std::nullopt);
    EXPECT_EQ(noCover.coverUrl(), std::nullopt);
    EXPECT_FALSE(noCover.hasPersistedCover());
    EXPECT_EQ(noCover.userRating(), 4);
    EXPECT_EQ(noCover.subjects(), source.subjects());
    EXPECT_EQ(noCover.wishedBy(), source.wishedBy());
    EXPECT_EQ(noCover.price(), 2.5);
    // The same rule for the rating: nullopt removes the 4, and the cover stays.
    EXPECT_EQ(source.copyWithRating(std::nullopt).userRating(), std::nullopt);
    EXPECT_EQ(source.copyWithRating(std::nullopt).coverUrl(), std::optional<QString>("c.jpg"));

    // The current time is passed in, so the age limits can be tested exactly and without the real
    // clock.
    const QDateTime now(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
    struct NewCase {
        std::optional<QDateTime> addedAt;
        bool expected;
    };
    // The limit is seven days, exclusive: 6 days and 1 hour is still new, exactly 7 days is not. A
    // book without a date is not new.
    const NewCase news[] = {{std::nullopt, false}, {now.addDays(-6).addSecs(-3600), true}, {now.addDays(-7), false}};
    for (const NewCase& c : news) EXPECT_EQ(Book({.title = "T", .addedAt = c.addedAt}).isNew(now), c.expected);
}

TEST(BookDerived, DisplayCoverComposesFallbackAndLocalRebase) {
    const test_support::ShippedHosts shippedHosts;
    // The directory is static state shared by the whole process, which is why the test clears it
    // again at its end.
    LocalCoverResolver::setCoversDir(QStringLiteral("/data/covers"));
    struct Case {
        Book book;
        std::optional<QString> display;
    };
    // A cover path from another directory is moved under the covers directory set above. A book
    // without a cover falls back to an address built from its ISBN in size M, and with neither
    // there is nothing to show.
    const Case cases[] = {
        {Book({.id = "42", .title = "T", .coverUrl = "/home/other/covers/42.jpg"}), "/data/covers/42.jpg"},
        {Book({.title = "T", .coverUrl = "42.jpg"}), "42.jpg"},  // no id: nothing to rebase on
        {Book({.id = "42", .title = "T", .isbn = "123"}),
         "https://covers.openlibrary.org/b/isbn/123-M.jpg?default=false"},
        {Book({.id = "42", .title = "T"}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.book.displayCoverUrl(), c.display);
    // The large cover uses the same kind of fallback address, with L in place of M.
    EXPECT_EQ(Book({.title = "T", .isbn = "123"}).largeCoverUrl(),
              std::optional<QString>("https://covers.openlibrary.org/b/isbn/123-L.jpg?default=false"));
    // Called directly, the rebase hands a name back unchanged when the book has no id.
    EXPECT_EQ(Book({.title = "T"})._rebaseLocal(QStringLiteral("42.jpg")), std::optional<QString>("42.jpg"));
    // Later tests in this process would otherwise get their covers rebased onto /data/covers.
    LocalCoverResolver::setCoversDir(std::nullopt);
}

// Each field with its null/empty distinction: a text's isNull as well as its value.
void expectSameFields(const Book::Fields& a, const Book::Fields& b, const char* how) {
    // QString's == treats a null and an empty text as equal, so a mix-up of the two would pass the
    // first check; isNull tells them apart.
    auto sameText = [&](const std::optional<QString>& x, const std::optional<QString>& y, const char* name) {
        EXPECT_EQ(x, y) << how << ' ' << name;
        if (x && y) EXPECT_EQ(x->isNull(), y->isNull()) << how << ' ' << name;
    };
    // The sizes are compared before the loop because at(i) must stay in range. Lists of different
    // length have already been reported by the check above.
    auto sameList = [&](const std::optional<QStringList>& x, const std::optional<QStringList>& y, const char* name) {
        EXPECT_EQ(x, y) << how << ' ' << name;
        if (x && y && x->size() == y->size()) {
            for (qsizetype i = 0; i < x->size(); ++i) EXPECT_EQ(x->at(i).isNull(), y->at(i).isNull()) << how << ' ' << name;
        }
    };
    sameText(a.id, b.id, "id");
    EXPECT_EQ(a.title, b.title) << how;
    EXPECT_EQ(a.title.isNull(), b.title.isNull()) << how;
    sameText(a.isbn, b.isbn, "isbn");
    sameText(a.summary, b.summary, "summary");
    sameText(a.publisher, b.publisher, "publisher");
    // Numbers and flags have no null form of their own, so == on the optionals is enough. For the
    // dates, == compares the moment, not the zone in which it is held.
    EXPECT_EQ(a.publicationYear, b.publicationYear) << how;
    sameText(a.readingStatus, b.readingStatus, "status");
    EXPECT_EQ(a.finishedReadingAt, b.finishedReadingAt) << how;
    EXPECT_EQ(a.startedReadingAt, b.startedReadingAt) << how;
    sameText(a.author, b.author, "author");
    sameList(a.subjects, b.subjects, "subjects");
    sameText(a.coverUrl, b.coverUrl, "cover");
    EXPECT_EQ(a.userRating, b.userRating) << how;
    EXPECT_EQ(a.owned, b.owned) << how;
    EXPECT_EQ(a.price, b.price) << how;
    sameList(a.digitalFormats, b.digitalFormats, "formats");
    sameText(a.language, b.language, "language");
    EXPECT_EQ(a.availableCopies, b.availableCopies) << how;
    EXPECT_EQ(a.isPrivate, b.isPrivate) << how;
    EXPECT_EQ(a.pageCount, b.pageCount) << how;
    EXPECT_EQ(a.addedAt, b.addedAt) << how;
    EXPECT_EQ(a.hubCoverUploadFailedAt, b.hubCoverUploadFailedAt) << how;
    EXPECT_EQ(a.isBorrowed, b.isBorrowed) << how;
    EXPECT_EQ(a.isLent, b.isLent) << how;
    EXPECT_EQ(a.wanted, b.wanted) << how;
    // A field added to Book::Fields needs its own check in this function, otherwise its loss would
    // go unnoticed.
    sameList(a.wishedBy, b.wishedBy, "wishers");
}

TEST(BookStorage, EveryFieldReadsBackAsGivenHoweverTheBookIsMade) {
    const QDateTime day(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    const Book::Fields cases[] = {
        {.title = "T"},
        {.id = "b1",
         .title = "Dune",
         .isbn = "9780441013593",
         .summary = "A desert planet.",
         .publisher = "Chilton",
         .publicationYear = 1965,
         .readingStatus = "read",
         .finishedReadingAt = day,
         .startedReadingAt = day.addDays(-9),
         .author = "Frank Herbert",
         .subjects = QStringList{"Fiction", "Fiction > Classics"},
         .coverUrl = "c.jpg",
         .userRating = 5,
         .owned = false,
         .price = 12.5,
         .digitalFormats = QStringList{"epub"},
         .language = "en",
         .availableCopies = 2,
         .isPrivate = true,
         .pageCount = 412,
         .addedAt = day.addDays(-30),
         .hubCoverUploadFailedAt = day,
         .isBorrowed = true,
         .isLent = false,
         .wanted = true,
         .wishedBy = QStringList{"Ann", "Bo"}},
        // Zeros are values, not absences; empty texts and lists are not null ones.
        {.title = QString(""),
         .summary = QString(""),
         .publisher = QString(),
         .publicationYear = 0,
         .readingStatus = QString(""),
         .author = QString(),
         .subjects = QStringList{},
         .userRating = 0,
         .price = 0.0,
         .digitalFormats = QStringList{},
         .language = QString(""),
         .availableCopies = 0,
         .pageCount = 0,
         .isBorrowed = false,
         .isLent = true,
         .wanted = false,
         .wishedBy = QStringList{}},
        {.title = "T", .author = QString(""), .subjects = QStringList{QString(), QString("")}},
    };
    // Each set of fields goes through the plain constructor, the one taking the summary as UTF-8
    // bytes, the pool with and without such bytes, and a copy followed by a move.
    for (const Book::Fields& f : cases) {
        expectSameFields(Book(f).fields(), f, "own");
        // What the byte routes should give: the same fields, but with the summary sent through
        // UTF-8 and back, so that the isNull check follows QString's own conversion of an empty
        // text.
        Book::Fields utf8 = f;
        if (f.summary) {
            const Book fromUtf8(f, f.summary->toUtf8());
            utf8.summary = QString::fromUtf8(f.summary->toUtf8());
            expectSameFields(fromUtf8.fields(), utf8, "utf-8");
        }
        // A new pool for each case, so texts from an earlier case cannot be picked up here.
        Book::TextPool pool;
        // The same texts once more from the pool, and a book made after the one read.
        const Book pooled(f, std::nullopt, pool);
        // The second book finds its texts already in the pool. Without a summary there are no
        // bytes to pass, and the result is compared with f itself.
        const Book again(f, f.summary ? std::optional<QByteArray>(f.summary->toUtf8()) : std::nullopt, pool);
        expectSameFields(pooled.fields(), f, "pool");
        expectSameFields(again.fields(), f.summary ? utf8 : f, "pool, utf-8");
        // The move takes from a copy, so pooled stays whole; moved is not read again afterwards.
        Book moved = pooled;
        const Book target = std::move(moved);
        expectSameFields(target.fields(), f, "moved");
    }
}

TEST(BookStorage, BooksOfOnePoolShareTheirTextsAndOutliveIt) {
    // Declared outside the block so that the books live on when the pool is destroyed at its end.
    std::optional<Book> first, second, empty, null;
    {
        Book::TextPool pool;
        // The summary comes as bytes here and not through the fields; it must read back as the
        // text "one".
        first.emplace(Book::Fields{.title = "A", .readingStatus = "read", .author = "Ann", .subjects = QStringList{"X"}},
                      QByteArray("one"), pool);
        second.emplace(Book::Fields{.title = "B", .readingStatus = "read", .author = QString("Ann"),
                                    .subjects = QStringList{"X"}},
                       std::nullopt, pool);
        // An empty and a null author compare equal as QStrings, so a pool that looked texts up by
        // value alone would merge them. The isNull checks below catch that.
        empty.emplace(Book::Fields{.title = "C", .author = QString("")}, std::nullopt, pool);
        null.emplace(Book::Fields{.title = "D", .author = QString()}, std::nullopt, pool);
    }
    // Addresses are compared, not values: equal values would also pass with two separate copies,
    // while one address proves that both books refer to the same stored object.
    EXPECT_EQ(&first->author(), &second->author());
    EXPECT_EQ(&first->readingStatus(), &second->readingStatus());
    EXPECT_EQ(&first->subjects(), &second->subjects());
    EXPECT_EQ(second->author(), std::optional<QString>("Ann"));
    EXPECT_EQ(first->summary(), std::optional<QString>("one"));
    EXPECT_EQ(second->summary(), std::nullopt);
    EXPECT_FALSE(empty->author()->isNull());
    EXPECT_TRUE(null->author()->isNull());
    // A copy of one book keeps the pool's texts after every other book is gone.
    const Book kept = *second;
    // Releases the two books that used these texts, after the pool itself has gone. The copy must
    // hold its own share of the storage, or the reads below would touch freed memory.
    first.reset();
    second.reset();
    EXPECT_EQ(kept.author(), std::optional<QString>("Ann"));
    EXPECT_EQ(kept.subjects(), std::optional<QStringList>(QStringList{"X"}));
}

TEST(BookStorage, AListBooksOwnTextsStayWholeAfterAChangeToAnyOfThem) {
    // These outlive both the book and the pool, so the copies taken in the block must keep their
    // characters valid on their own.
    QString title, id;
    {
        Book::TextPool pool;
        const Book book(Book::Fields{.id = "b1", .title = "Dune", .isbn = "978", .coverUrl = "c.jpg"}, std::nullopt,
                        pool);
        // A copy that still shares its characters with the book. Growing it must give it storage
        // of its own; writing on in place would run into whatever lies behind "b1", which the four
        // checks after it would show.
        id = *book.id();
        id.append(QStringLiteral("-x"));
        EXPECT_EQ(book.id(), std::optional<QString>("b1"));
        EXPECT_EQ(book.title(), QStringLiteral("Dune"));
        EXPECT_EQ(book.isbn(), std::optional<QString>("978"));
        EXPECT_EQ(book.coverUrl(), std::optional<QString>("c.jpg"));
        // QString::utf16 promises a zero after the last character. For "Dune" that is index 4, so
        // each text needs its own terminator even if several are stored together.
        for (const QString& t : {book.title(), *book.id(), *book.isbn(), *book.coverUrl()}) {
            EXPECT_EQ(t.utf16()[t.size()], 0) << t.toStdString();
        }
        // Taken as the last step in the block, so that title is the remaining holder once the book
        // and the pool are destroyed.
        title = book.title();
    }
    // The last holder of the texts changes its own in place.
    title.append(QStringLiteral(" Messiah"));
    // Growing at the front is tried as well as at the back, since the two may use different spare
    // room: "Dune" becomes "Dune Messiah", then "The Dune Messiah".
    title.prepend(QStringLiteral("The "));
    EXPECT_EQ(title, QStringLiteral("The Dune Messiah"));
    EXPECT_EQ(id, QStringLiteral("b1-x"));
}

}  // namespace
