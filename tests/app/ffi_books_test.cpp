// FfiService's book methods: the conversion of the core's record, the failure rules, and every
// book operation against the real stand-in core on a temporary database.

#include <gtest/gtest.h>

#include <functional>

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include "core_bridge/api/books_api.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "models/book.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/failure_text.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "support/test_core.h"

namespace {

using corewire::CoreBook;
using S = std::optional<QString>;

using test_support::LogCapture;
using test_support::failureText;

// First in the file: it needs a process in which the core is not loaded (ctest gives every test
// its own process).
TEST(FfiBooksBeforeInit, DefaultMethodsLogAndReturnTheirDefault) {
    // When several tests share a process, an earlier one may have loaded the core, and the failure
    // this test needs can no longer be provoked.
    if (core_bridge::CoreLib::instance().initialized()) GTEST_SKIP() << "core already loaded in this process";
    // Getting the service does not load the core, so every call below fails at the bridge.
    FfiService& ffi = test_support::core();
    LogCapture log;
    EXPECT_EQ(test_support::waitFor(ffi.countBooks()), 0);
    // Asserted, not just expected, because the next line reads the first entry and would run past
    // an empty list.
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("FFI countBooks error: Bad state: CoreLib has not been initialized"))
        << log.lines()[0].toStdString();

    const QJsonObject stats = test_support::waitFor(ffi.getLibraryViewStats());
    // The default is a complete object of zeros, not an empty one, so a caller can read each key
    // after a failure too.
    EXPECT_EQ(stats, (QJsonObject{{"total_peer", 0}, {"total_follower", 0}, {"total", 0}, {"daily", QJsonArray()}}));
    // A missing record is how the caller learns of the failure, since this method logs and does
    // not throw.
    EXPECT_EQ(test_support::waitFor(ffi.recordReadBook(corewire::makeCoreBook("T", false, false))), std::nullopt);
    EXPECT_TRUE(test_support::waitFor(ffi.getLibraryIsbnStatus({"123"})).empty());
    // One line for each failed call: countBooks, the statistics, the read book and the ISBN status
    // make four.
    EXPECT_EQ(log.lines().size(), 4);
    EXPECT_TRUE(log.lines()[1].startsWith("FFI getLibraryViewStats error: "));
}

TEST(FfiBooksConversion, ParseSubjects) {
    // An absent list and an empty list are different results here, and logs says whether the text
    // counts as damaged.
    struct Case {
        QString text;
        std::optional<QStringList> subjects;
        bool logs;
    };
    // There are three outcomes. An array gives a list, its elements turned into text, so [1,true]
    // becomes "1" and "true". Empty text, or valid JSON of another kind, gives no list and no
    // message. Text that does not parse, such as "1,2", gives no list and one log line.
    const Case cases[] = {
        {R"(["Fiction","History"])", QStringList{"Fiction", "History"}, false},
        {"[]", QStringList{}, false},
        {"", std::nullopt, false},
        {R"({"a":1})", std::nullopt, false},
        {R"("Fiction")", std::nullopt, false},
        {"42", std::nullopt, false},
        {"[1,true]", QStringList{"1", "true"}, false},
        {R"(["Fiction")", std::nullopt, true},
        {"1,2", std::nullopt, true},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the number of lines belongs to that case alone.
        LogCapture log;
        EXPECT_EQ(FfiService::_parseSubjects(c.text), c.subjects) << c.text.toStdString();
        ASSERT_EQ(log.lines().size(), c.logs ? 1 : 0) << c.text.toStdString();
        if (c.logs) {
            EXPECT_TRUE(log.lines()[0].startsWith("Error parsing subjects JSON: "));
        }
    }
}

TEST(FfiBooksConversion, CoreBookToBook) {
    // The two flags are owned and private, in that order, as the checks on the converted book
    // show.
    CoreBook full = corewire::makeCoreBook("Dune", true, true);
    full.id = "b1";
    full.isbn = "9780441013593";
    full.summary = "Desert";
    full.publisher = "Ace";
    full.publicationYear = 1965;
    full.readingStatus = "reading";
    full.finishedReadingAt = "2024-03-01T10:00:00Z";
    // This date has a fraction and the one above has none; both forms must be read, and the .250
    // must survive as 250 milliseconds.
    full.startedReadingAt = "2024-02-01T10:00:00.250Z";
    full.author = "Frank Herbert";
    full.subjects = R"(["Sci-Fi"])";
    full.coverUrl = "b1.jpg";
    full.largeCoverUrl = "large.jpg";
    full.userRating = 5;
    full.price = 9.5;
    full.digitalFormats = std::vector<std::string>{"epub"};
    full.pageCount = 412;
    full.addedAt = "2024-01-01T00:00:00Z";
    full.hubCoverUploadFailedAt = "2024-04-01T00:00:00Z";
    full.isBorrowed = true;
    // An explicit false, which must stay apart from the absent value checked on the sparse book
    // below.
    full.isLent = false;
    full.wanted = true;
    full.wishedBy = std::vector<std::string>{"Ann"};

    const Book b = FfiService::_coreBookToBook(full);
    EXPECT_EQ(b.id(), S("b1"));
    EXPECT_EQ(b.title(), "Dune");
    EXPECT_EQ(b.isbn(), S("9780441013593"));
    EXPECT_EQ(b.summary(), S("Desert"));
    EXPECT_EQ(b.publisher(), S("Ace"));
    EXPECT_EQ(b.publicationYear(), 1965);
    EXPECT_EQ(b.readingStatus(), S("reading"));
    EXPECT_EQ(b.finishedReadingAt(), QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(b.startedReadingAt(), QDateTime(QDate(2024, 2, 1), QTime(10, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(b.author(), S("Frank Herbert"));
    EXPECT_EQ(b.subjects(), QStringList{"Sci-Fi"});
    // The record has two covers, and the book takes its address from coverUrl, not from the large
    // one.
    EXPECT_EQ(b.coverUrl(), S("b1.jpg"));
    EXPECT_EQ(b.userRating(), 5);
    EXPECT_TRUE(b.owned());
    EXPECT_EQ(b.price(), 9.5);
    EXPECT_EQ(b.digitalFormats(), QStringList{"epub"});
    EXPECT_TRUE(b.isPrivate());
    EXPECT_EQ(b.pageCount(), 412);
    EXPECT_EQ(b.addedAt(), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(b.hubCoverUploadFailedAt(), QDateTime(QDate(2024, 4, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(b.isBorrowed(), true);
    EXPECT_EQ(b.isLent(), false);
    EXPECT_EQ(b.wanted(), true);
    EXPECT_EQ(b.wishedBy(), QStringList{"Ann"});
    // Nothing in the record was set for these two, and they stay absent and do not turn into an
    // empty text or a zero.
    EXPECT_EQ(b.language(), std::nullopt);
    EXPECT_EQ(b.availableCopies(), std::nullopt);

    // Absent values, and a start date that is no date: the rest still converts.
    CoreBook sparse = corewire::makeCoreBook("Bare", false, false);
    // Text that is no date must cost only this one field: the conversion drops it and goes on
    // without throwing.
    sparse.startedReadingAt = "yesterday";
    sparse.isbn = "1";
    const Book s = FfiService::_coreBookToBook(sparse);
    EXPECT_EQ(s.readingStatus(), S("to_read"));
    EXPECT_EQ(s.startedReadingAt(), std::nullopt);
    EXPECT_EQ(s.subjects(), std::nullopt);
    EXPECT_EQ(s.digitalFormats(), std::nullopt);
    EXPECT_EQ(s.wishedBy(), std::nullopt);
    // Not known is kept as absent, not turned into false, so the two can still be told apart after
    // the conversion.
    EXPECT_EQ(s.isBorrowed(), std::nullopt);
    EXPECT_EQ(s.isbn(), S("1"));
    EXPECT_FALSE(s.owned());
}

TEST(FfiBooksConversion, ViewStatsMustBeAnObject) {
    EXPECT_EQ(FfiService::_decodeViewStats(R"({"total_peer": 2})").value("total_peer").toInt(), 2);
    // An array, a number, broken text and empty text all throw. Returning an empty object for them
    // would let bad text pass for statistics.
    for (const char* text : {"[1, 2]", "not json", "3", ""}) {
        EXPECT_THROW(FfiService::_decodeViewStats(text), std::runtime_error) << text;
    }
}

// The tests count on starting with an empty library: after one create, for example, the count must
// be exactly 1.
class FfiBooksTest : public test_support::RealCoreDatabaseTest {
protected:
    // Makes an owned book that is not private. Subjects and ISBN stay absent unless given, which
    // differs from an empty text.
    static CoreBook book(const std::string& title, std::optional<std::string> subjects = std::nullopt,
                         std::optional<std::string> isbn = std::nullopt) {
        CoreBook b = corewire::makeCoreBook(title, true, false);
        b.subjects = std::move(subjects);
        b.isbn = std::move(isbn);
        return b;
    }
    // Returns the record as the core stored it, and so with the id that later calls need.
    CoreBook create(const CoreBook& b) { return test_support::waitFor(_ffi.createBook(b)); }
    // Sorted, so the callers compare which books came back and not their order. A test about the
    // order has to read getBooks itself.
    QStringList titles(S title, S tag) {
        QStringList out;
        for (const Book& b : test_support::waitFor(_ffi.getBooks(title, tag))) out.append(b.title());
        out.sort();
        return out;
    }

    // A reference to the shared service, not one made for each test.
    FfiService& _ffi = test_support::core();
};

TEST_F(FfiBooksTest, CreateThenRead) {
    CoreBook input = book("Dune", R"(["Sci-Fi"])", "9780441013593");
    input.author = "Frank Herbert";
    input.readingStatus = "reading";
    input.startedReadingAt = "2024-02-01T10:00:00.000Z";
    input.price = 9.5;
    input.digitalFormats = std::vector<std::string>{"epub", "pdf"};
    const CoreBook created = create(input);
    ASSERT_TRUE(created.id);
    // A UUID in text form has 32 hex digits and 4 hyphens, 36 characters. The version digit opens
    // the third group, after 8 + 1 + 4 + 1 characters, and so stands at index 14.
    EXPECT_EQ(created.id->size(), 36u);
    EXPECT_EQ(created.id->at(14), '4');  // version 4
    // The test sets none of these three times, so the core has to fill them in.
    EXPECT_TRUE(created.createdAt && created.updatedAt && created.addedAt);
    EXPECT_EQ(created.title, "Dune");

    // The create call returned the core's record; this read also passes through the conversion to
    // Book, so the fields are checked over the whole way there and back.
    const Book read = test_support::waitFor(_ffi.getBook(QString::fromStdString(*created.id)));
    EXPECT_EQ(read.id(), S(QString::fromStdString(*created.id)));
    EXPECT_EQ(read.author(), S("Frank Herbert"));
    EXPECT_EQ(read.subjects(), QStringList{"Sci-Fi"});
    EXPECT_EQ(read.digitalFormats(), QStringList({"epub", "pdf"}));
    EXPECT_EQ(read.startedReadingAt(), QDateTime(QDate(2024, 2, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(read.price(), 9.5);
    EXPECT_TRUE(read.addedAt());
    EXPECT_EQ(test_support::waitFor(_ffi.countBooks()), 1);
    EXPECT_EQ(titles(std::nullopt, std::nullopt), QStringList{"Dune"});
}

// A list of several megabytes, decoded in batches on several threads: its decoding hands the
// pages it has read back as it goes, and shares the authors and publishers that books have in
// common; every book still reads whole, in the core's order.
TEST_F(FfiBooksTest, ALargeListReadsEveryBookWhole) {
    // With about 2000 letters of summary in each, 1500 books make some 3 MB of text.
    constexpr int kCount = 1500;
    for (int i = 0; i < kCount; ++i) {
        CoreBook b = book("Book " + std::to_string(i));
        // Seven authors and five publishers recur through the whole list, and every third book has
        // no publisher. A mix-up between shared values, or between a shared and an absent one,
        // would show in the checks below.
        b.author = "Author " + std::to_string(i % 7);
        if (i % 3) b.publisher = "Publisher " + std::to_string(i % 5);
        // The number makes each summary unique. The "é" at the end takes two bytes in UTF-8, so a
        // length counted in characters instead of bytes would cut or shift the text.
        b.summary = std::to_string(i) + std::string(2000, char('a' + i % 26)) + "é";
        create(b);
    }
    const QList<Book> books = test_support::waitFor(_ffi.getBooks());
    ASSERT_EQ(books.size(), kCount);
    // The same list read straight from the core is the reference for the order, compared by id at
    // each position.
    const std::vector<CoreBook> inOrder = test_support::waitFor(core_api::getAllBooks(std::nullopt, std::nullopt));
    ASSERT_EQ(inOrder.size(), size_t(kCount));
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(books[i].id(), S(QString::fromStdString(*inOrder[size_t(i)].id))) << i;
    QSet<int> seen;
    for (const Book& read : books) {
        // "Book " has five characters, so mid(5) of "Book 42" gives 42, and the expected fields
        // follow from that number without relying on the position.
        const int i = read.title().mid(5).toInt();
        seen.insert(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(read.author(), S(QStringLiteral("Author %1").arg(i % 7)));
        EXPECT_EQ(read.publisher(), i % 3 ? S(QStringLiteral("Publisher %1").arg(i % 5)) : S());
        EXPECT_EQ(read.summary(), S(QString::number(i) + QString(2000, QChar(u'a' + i % 26)) + QStringLiteral("é")));
    }
    // The list has 1500 entries, so 1500 different numbers mean that no book is missing and none
    // came twice.
    EXPECT_EQ(seen.size(), kCount);
}

// The list read ahead at start-up: the next read of the whole list takes it, once, unless the
// library's data changed after it began, by whichever way (here straight through the core); a
// filtered read leaves it for the whole list.
TEST_F(FfiBooksTest, TheListReadAheadServesTheNextWholeListOnceUnlessTheLibraryChanged) {
    create(book("Dune"));
    // Starts the read and does not wait for it. Emma is then created through the core directly,
    // past the service, so the list read ahead is out of date and must not be served.
    _ffi.readBooksAhead();
    test_support::waitFor(core_api::createBook(book("Emma")));
    EXPECT_EQ(titles(std::nullopt, std::nullopt), (QStringList{"Dune", "Emma"}));
    // Taken: the next read reads afresh.
    test_support::waitFor(core_api::createBook(book("Ulysses")));
    EXPECT_EQ(titles(std::nullopt, std::nullopt), (QStringList{"Dune", "Emma", "Ulysses"}));

    // The filtered read comes between the read ahead and the whole list. It must return its own
    // match and must not use the list up or narrow it.
    _ffi.readBooksAhead();
    EXPECT_EQ(titles(QStringLiteral("emma"), std::nullopt), QStringList{"Emma"});
    EXPECT_EQ(titles(std::nullopt, std::nullopt), (QStringList{"Dune", "Emma", "Ulysses"}));

    _ffi.readBooksAhead();
    // After the drop, the next whole read has to fetch again and so finds Walden too.
    _ffi.dropBooksReadAhead();
    create(book("Walden"));
    EXPECT_EQ(titles(std::nullopt, std::nullopt), (QStringList{"Dune", "Emma", "Ulysses", "Walden"}));
}

TEST_F(FfiBooksTest, FiltersByTitleAndShelf) {
    // A subject can be a path with its levels parted by " > ". The other books carry either end of
    // this path alone, or no subject at all.
    create(book("Dune", R"(["Fiction > Sci-Fi"])"));
    create(book("Dune Messiah", R"(["Sci-Fi"])"));
    create(book("Emma", R"(["Fiction"])"));
    create(book("Untagged"));
    struct Case {
        S title;
        S tag;
        QStringList expected;
    };
    // A title filter matches any part of the title, whatever the case. A tag matches the full path
    // or its last level: "Sci-Fi" finds Dune through "Fiction > Sci-Fi", but "Fiction" finds only
    // Emma. With both filters given, a book must pass both.
    const Case cases[] = {
        {"dUNE", std::nullopt, {"Dune", "Dune Messiah"}},
        {std::nullopt, "Sci-Fi", {"Dune", "Dune Messiah"}},
        {std::nullopt, "Fiction > Sci-Fi", {"Dune"}},
        {std::nullopt, "Fiction", {"Emma"}},
        {"messiah", "Sci-Fi", {"Dune Messiah"}},
        {"zzz", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // An absent filter is printed as "-", so a failed case can be told by its two filters.
        EXPECT_EQ(titles(c.title, c.tag), c.expected) << c.title.value_or("-").toStdString() << " / "
                                                      << c.tag.value_or("-").toStdString();
    }
}

TEST_F(FfiBooksTest, UpdateKeepsTheFieldsTheApplicationSendsAbsent) {
    CoreBook input = book("Dune");
    input.largeCoverUrl = "large.jpg";
    input.wanted = true;
    const CoreBook created = create(input);
    const QString id = QString::fromStdString(*created.id);
    // Gives the only book position 0, a stored value that the update below must not lose.
    test_support::waitFor(_ffi.reorderBooks({id}));

    // As the API client does: fetch, merge, and send with the model's unknown fields absent.
    CoreBook merged = test_support::waitFor(core_api::getBookByUuid(id));
    merged.title = "Dune (revised)";
    // owned is a plain flag with no absent state, so it is always sent, and false really does
    // overwrite the stored true.
    merged.owned = false;
    // From here on, absent means "not sent" and not "clear": the core has to keep its stored value
    // for these fields.
    merged.largeCoverUrl.reset();
    merged.shelfPosition.reset();
    merged.createdAt.reset();
    merged.updatedAt.reset();
    merged.isBorrowed.reset();
    merged.isLent.reset();
    merged.wanted.reset();
    merged.wishedBy.reset();
    const CoreBook updated = test_support::waitFor(_ffi.updateBook(id, merged));
    EXPECT_EQ(updated.id, created.id);
    EXPECT_EQ(updated.title, "Dune (revised)");
    EXPECT_FALSE(updated.owned);
    EXPECT_EQ(updated.largeCoverUrl, "large.jpg");
    EXPECT_EQ(updated.shelfPosition, 0);
    EXPECT_EQ(updated.wanted, true);
    EXPECT_EQ(updated.createdAt, created.createdAt);
    ASSERT_TRUE(updated.updatedAt);
    // Not strictly greater, because both times can fall within the same instant. The stamps are
    // texts, and comparing them as such follows time while they share one format.
    EXPECT_GE(*updated.updatedAt, *created.updatedAt);
}

TEST_F(FfiBooksTest, RethrowMethodsLogAndRaiseTheCoresText) {
    // The label serves twice: it names the failed case and is part of the expected log line.
    struct Case {
        const char* label;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"getBook", [&] { test_support::waitFor(_ffi.getBook("missing")); }},
        {"updateBook", [&] { test_support::waitFor(_ffi.updateBook("missing", book("X"))); }},
        {"deleteBook", [&] { test_support::waitFor(_ffi.deleteBook("missing")); }},
        {"reorderBooks", [&] { test_support::waitFor(_ffi.reorderBooks({"missing"})); }},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // The caller gets the core's text as it is, and only the log line puts the method's name
        // before it. Unlike the methods that fall back to a default, these must let the failure
        // through.
        EXPECT_EQ(failureText(c.call), "Book not found: missing") << c.label;
        ASSERT_EQ(log.lines().size(), 1) << c.label;
        EXPECT_EQ(log.lines()[0], QStringLiteral("FFI %1 error: Book not found: missing").arg(c.label));
    }
}

TEST_F(FfiBooksTest, DeleteAndReorder) {
    const QString a = QString::fromStdString(*create(book("A")).id);
    const QString b = QString::fromStdString(*create(book("B")).id);
    const QString c = QString::fromStdString(*create(book("C")).id);
    // C, A, B is neither the order of creation nor the alphabetical one, so a list in either of
    // those orders fails the check.
    test_support::waitFor(_ffi.reorderBooks({c, a, b}));
    QStringList order;
    // Read directly, because the titles helper sorts and would hide the order.
    for (const Book& x : test_support::waitFor(_ffi.getBooks())) order.append(x.title());
    EXPECT_EQ(order, QStringList({"C", "A", "B"}));

    test_support::waitFor(_ffi.deleteBook(a));
    EXPECT_EQ(test_support::waitFor(_ffi.countBooks()), 2);
    EXPECT_EQ(failureText([&] { test_support::waitFor(_ffi.getBook(a)); }), "Book not found: " + a);
}

TEST_F(FfiBooksTest, RecordReadBookFindsOrAddsTheBook) {
    CoreBook owned = book("Dune", std::nullopt, "9780441013593");
    owned.author = "Frank Herbert";
    create(owned);

    // Records a peer's book, which is not owned, and returns the result. ASSERT macros do not work
    // in a function that returns a value, so a missing result is reported by EXPECT and replaced
    // with an empty record, never dereferenced.
    auto record = [&](const char* title, const char* author, std::optional<std::string> isbn) {
        CoreBook peer = corewire::makeCoreBook(title, false, false);
        peer.author = author;
        peer.isbn = std::move(isbn);
        auto r = test_support::waitFor(_ffi.recordReadBook(peer));
        EXPECT_TRUE(r);
        return r.value_or(corewire::CoreReadRecord{});
    };
    struct Case {
        const char* name;
        const char* title;
        const char* author;
        std::optional<std::string> isbn;
        bool created;
        bool wasAlreadyRead;
        bool owned;
    };
    // The cases share one library and depend on their order: the second finds read what the first
    // marked, and the fourth finds the book that the third added. In the first only the ISBN can
    // match. Without its hyphens and check digit, 0-441-01359-7 gives 978044101359; the weighted
    // sum is 97, so the new check digit is 3, as in 9780441013593.
    const Case cases[] = {
        {"own book found by its ISBN-10 form", "Other title", "X", "0-441-01359-7", false, false, true},
        {"the same book again", "Dune", "Frank Herbert", "9780441013593", false, true, true},
        {"unknown book is added unowned", "Emma", "Jane Austen", std::nullopt, true, false, false},
        {"added book found by title and author", " emma ", "JANE AUSTEN", std::nullopt, false, true, false},
    };
    for (const Case& c : cases) {
        const corewire::CoreReadRecord r = record(c.title, c.author, c.isbn);
        EXPECT_EQ(r.created, c.created) << c.name;
        EXPECT_EQ(r.wasAlreadyRead, c.wasAlreadyRead) << c.name;
        // A book that was found stays owned although the peer's record says it is not; only the
        // added one is unowned.
        EXPECT_EQ(r.book.owned, c.owned) << c.name;
        EXPECT_EQ(r.book.readingStatus, "read") << c.name;
        EXPECT_TRUE(r.book.finishedReadingAt) << c.name;
    }
    // Dune and the added Emma make two: the other calls found a book and added none.
    EXPECT_EQ(test_support::waitFor(_ffi.countBooks()), 2);
}

TEST_F(FfiBooksTest, IsbnStatusMatchesBothIsbnForms) {
    // Stored with hyphens and 13 digits, while the next book is stored in the 10-digit form. The
    // question below asks for each in a form other than the stored one.
    CoreBook dune = book("Dune", std::nullopt, "978-0-441-01359-3");
    dune.readingStatus = "reading";
    create(dune);
    CoreBook wished = book("Emma", std::nullopt, "0141439580");
    wished.owned = false;
    create(wished);

    const auto status =
        test_support::waitFor(_ffi.getLibraryIsbnStatus({"0441013597", "9780441013593", "9780141439587", "123"}));
    // The answers carry the ISBN as it was asked, in the order asked, so the caller can match them
    // to its list. Dune appears twice, once for each form, and "123", which no book has, is left
    // out.
    const std::vector<corewire::CoreLibraryIsbnStatus> expected = {
        {"0441013597", true, "reading"},
        {"9780441013593", true, "reading"},
        {"9780141439587", false, "to_read"},
    };
    EXPECT_EQ(status, expected);
}

TEST_F(FfiBooksTest, ViewStatsOfANewLibraryAreZero) {
    const QJsonObject stats = test_support::waitFor(_ffi.getLibraryViewStats());
    // The same object that the service returns after a failure, so a caller reads an empty library
    // and a failed call in the same way.
    EXPECT_EQ(stats, (QJsonObject{{"total_peer", 0}, {"total_follower", 0}, {"total", 0}, {"daily", QJsonArray()}}));
}

}  // namespace
