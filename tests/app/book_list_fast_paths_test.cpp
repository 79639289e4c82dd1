// The short cuts of the book list's load must give exactly what the long way gives: the core's
// date stamps read directly, plain subject arrays read without the JSON parser, the summary kept
// as UTF-8, and an index that borrows the keys and orders of the load before it.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

#include "models/book.h"
#include "models/tag.h"
#include "widgets/book_views/book_list_model.h"
#include "services/ffi_service.h"
#include "support/log_capture.h"
#include "utils/book_filters.h"

namespace {

using test_support::LogCapture;

// Runs the text reader and the byte reader over the same stamps and expects the same answer from
// both, including on leap days, impossible dates, other offsets and texts that are no date.
TEST(BookListFastPaths, CoreStampsReadAsTheGeneralReaderReadsThem) {
    const char* texts[] = {
        "2024-05-01T12:00:00.000Z", "1999-12-31T23:59:59.999Z", "0001-01-01T00:00:00.000Z",
        "2024-02-29T01:02:03.004Z",  // a leap day
        "2023-02-29T01:02:03.004Z",  // no such day
        "2024-13-01T00:00:00.000Z", "2024-05-01T24:00:00.000Z", "2024-05-01T12:60:00.000Z",
        "2024-05-01T12:00:00.000+02:00", "2024-05-01T12:00:00Z", "2024-05-01 12:00:00.000Z",
        " 2024-05-01T12:00:00.000Z", "2024-05-01T12:00:00.000", "2024-05-01", "not a date", "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const std::optional<QDateTime> general = Book::parseDateTime(QString::fromUtf8(text));
        const std::optional<QDateTime> direct = Book::parseDateTime(QByteArrayView(text));
        ASSERT_EQ(direct.has_value(), general.has_value());
        // Both readers refused the text, which the assertion above has already found equal, so
        // there is no value to compare.
        if (!general) continue;
        // Equality of two date-times compares only the instant: 12:00 at +02:00 equals 10:00 UTC.
        // The time specification and the offset therefore need checks of their own.
        EXPECT_EQ(*direct, *general);
        EXPECT_EQ(direct->timeSpec(), general->timeSpec());
        EXPECT_EQ(direct->offsetFromUtc(), general->offsetFromUtc());
    }
}

TEST(BookListFastPaths, PlainSubjectArraysReadAsTheJsonReaderReadsThem) {
    // Mixes plain arrays with ones that have escapes, stray commas, wrong element types, a missing
    // bracket or trailing text, so that the direct reader is also held to the general one where it
    // cannot simply take the strings as they stand.
    const char* texts[] = {
        R"(["Fiction","Fiction > Classics"])", R"([])", R"( [ "a" , "b" ] )", "[\n\"x\"\t]",
        R"(["é","日本"])", R"(["with \"quote\""])", R"(["back\\slash"])", R"(["\u00e9"])",
        R"(["a",])", R"(["a" "b"])", R"(["a")", R"([1,true])", R"("Fiction")", R"({"a":1})", "[\"tab\there\"]",
        "", "   ", "not json", R"(["a"] x)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::optional<QStringList> general, direct;
        QStringList generalLines, directLines;
        {
            // Each reader runs under its own capture in its own scope, so the lines logged by one
            // cannot end up among the other's.
            LogCapture log;
            general = FfiService::_parseSubjects(QString::fromUtf8(text));
            generalLines = log.lines();
        }
        {
            LogCapture log;
            direct = FfiService::_parseSubjectsUtf8(text);
            directLines = log.lines();
        }
        EXPECT_EQ(direct, general);
        // The log must match too: a refused text has to leave the same lines whichever reader met
        // it.
        EXPECT_EQ(directLines, generalLines);
    }
}

TEST(BookListFastPaths, ASummaryKeptAsUtf8ReadsAndWritesAsAText) {
    const QString summary = QStringLiteral("Über die Brücke — 橋");
    const Book plain({.title = QStringLiteral("T"), .summary = summary});
    // The second constructor argument carries the summary as UTF-8 bytes; every way of reading it
    // must still give the original text.
    const Book kept({.title = QStringLiteral("T")}, summary.toUtf8());
    EXPECT_EQ(kept.summary(), summary);
    EXPECT_EQ(kept.fields().summary, summary);
    // Both books are written with the same fixed time, so a difference in the JSON could come only
    // from the summary.
    EXPECT_EQ(kept.toJson(QDateTime::fromSecsSinceEpoch(0)), plain.toJson(QDateTime::fromSecsSinceEpoch(0)));
    EXPECT_EQ(kept.copyWithRating(3).summary(), summary);
    EXPECT_EQ(kept.copyWithCoverUrl(QStringLiteral("c.jpg")).summary(), summary);
    // A book without a summary must report none, not an empty text.
    EXPECT_EQ(Book({.title = QStringLiteral("T")}).summary(), std::nullopt);
}

// Each field depends only on the position, so two calls give equal books, and a longer library
// begins with the same books as a shorter one. The book at position changed differs only in not
// being owned; -1 matches no position.
QList<Book> library(int count, int changed = -1) {
    QList<Book> books;
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        // Every fifth book shares its title with another, every seventh has no author.
        books.append(Book({.id = QStringLiteral("id-") + n,
                           .title = QStringLiteral("Title ") + QString::number(i % 5 == 0 ? 0 : i),
                           .readingStatus = i % 3 ? QStringLiteral("read") : QStringLiteral("to_read"),
                           .author = i % 7 ? std::optional(QStringLiteral("Ann B. Author") + QString::number(i % 11))
                                           : std::nullopt,
                           .subjects = QStringList{i % 2 ? QStringLiteral("Fiction") : QStringLiteral("History")},
                           .owned = i != changed}));
    }
    return books;
}

// Compares an index built with help from an earlier one against one built alone, through orders,
// lower-cased texts, filter keys, id lookup and search. The lookup needs an id on every book.
void expectSameIndex(const book_filters::BookListIndex& built, const book_filters::BookListIndex& fresh) {
    for (SortBy field : {SortBy::author, SortBy::title}) {
        for (SortDir direction : {SortDir::asc, SortDir::desc}) {
            std::vector<int> a = built.order(field, direction);
            std::vector<int> b = fresh.order(field, direction);
            // Books with equal keys may stand in either order; their keys may not.
            ASSERT_EQ(a.size(), b.size());
            for (size_t k = 0; k < a.size(); ++k) {
                EXPECT_EQ(built.books()[a[k]].title(), fresh.books()[b[k]].title());
                EXPECT_EQ(built.books()[a[k]].author(), fresh.books()[b[k]].author());
            }
        }
    }
    for (qsizetype i = 0; i < built.size(); ++i) {
        EXPECT_EQ(built.loweredTitle(i), fresh.loweredTitle(i));
        EXPECT_EQ(built.loweredAuthor(i), fresh.loweredAuthor(i));
        EXPECT_EQ(built.filterKey(i).owned, fresh.filterKey(i).owned);
        EXPECT_EQ(built.indexOfId(*built.books()[i].id()), fresh.indexOfId(*fresh.books()[i].id()));
    }
    // The first query matches titles, the second the lower-cased authors, and the third nothing at
    // all.
    for (const char* query : {"title 1", "author3", "zzz"}) {
        EXPECT_EQ(built.searchHits(QString::fromLatin1(query)), fresh.searchHits(QString::fromLatin1(query)));
    }
}

TEST(BookListFastPaths, AnIndexBuiltAfterAnotherIsTheIndexBuiltAlone) {
    struct Case {
        const char* what;
        int count;  // books of the reload
        int changed;  // the book whose keyed field changed, or -1
        bool reversed;  // the reload lists the books the other way round
        qsizetype reused;
    };
    // Past 8192 books the keys are built in several threads.
    const Case cases[] = {
        {"the same books", 300, -1, false, 300},      {"the same books reordered", 300, -1, true, 300},
        {"one book changed", 300, 17, false, 299},   {"a book more", 301, -1, false, 300},
        {"a book less", 299, -1, false, 299},        {"a large library reordered", 9000, -1, true, 9000},
        {"a large library, one changed", 9000, 5, false, 8999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The small cases start from 300 books, so reloads of 301 and 299 are one more and one
        // less. The large cases start from as many books as they reload.
        const int before = c.count > 1000 ? c.count : 300;
        auto previous = std::make_shared<const book_filters::BookListIndex>(library(before));
        // Two orders are requested in advance, so the earlier index has some to lend. The other
        // two field and direction pairs are not, and the comparison below covers all four.
        previous->order(SortBy::author, SortDir::asc);
        previous->order(SortBy::title, SortDir::desc);
        QList<Book> again = library(c.count, c.changed);
        if (c.reversed) std::reverse(again.begin(), again.end());
        const book_filters::BookListIndex built(again, previous);
        const book_filters::BookListIndex fresh(again);
        // Keys are reused only for books that are in both loads and unchanged: one change among
        // 300 leaves 299, and one addition to 300 leaves 300.
        EXPECT_EQ(built.reusedKeys(), c.reused);
        expectSameIndex(built, fresh);
        // Every book of the previous load is found where its id now is.
        for (int p = 0; p < previous->size(); ++p) {
            // In the case with a book less, id-299 is no longer in the reload, so both lookups
            // must also agree on the answer for a missing book.
            EXPECT_EQ(built.positionOf(*previous, p), built.indexOfId(*previous->books()[p].id()));
        }
    }
}

// The index keeps the lower-cased texts once and ranks from views of them: its orders and
// search hits are those of the keys each book makes on its own, for texts whose lower-casing
// is not plain ASCII too.
TEST(BookListFastPaths, TheIndexOrdersAndSearchesAsEachBooksOwnKeys) {
    struct Text {
        const char* title;
        std::optional<const char*> author;
    };
    const Text texts[] = {
        {"Emma", "Jane Austen"}, {"emma", "jane austen"}, {"Éclair", "Émile Zola"}, {"zebra", std::nullopt},
        {"", ""}, {"9 lives", "   "}, {"İstanbul", "Orhan PAMUK "}, {"ΣΟΦΙΑ", "Ὀδυσσεύς Ἐλύτης"},
        {"Straße", "Günter Grass"}, {"A~B", "x~y"}, {"Dune", "Frank  Herbert\t"}, {"dune", std::nullopt},
    };
    QList<Book> books;
    for (const Text& t : texts) {
        std::optional<QString> author;
        // A null character would end a C string early, so the table writes a tilde and it is
        // swapped here: A~B becomes an A, a null character and a B.
        if (t.author) author = QString::fromUtf8(*t.author).replace(QLatin1Char('~'), QChar(0));
        books.append(Book({.id = QString::number(books.size()),
                           .title = QString::fromUtf8(t.title).replace(QLatin1Char('~'), QChar(0)),
                           .author = author}));
    }
    const book_filters::BookListIndex index(books);
    std::vector<book_sort::BookSortKey> keys;
    // These keys, made from each book separately, are the reference that the index's orders are
    // measured against.
    for (const Book& book : books) keys.push_back(book_sort::sortKeyOf(book));
    for (SortBy field : {SortBy::author, SortBy::title}) {
        for (SortDir direction : {SortDir::asc, SortDir::desc}) {
            const std::vector<int> order = index.order(field, direction);
            const std::vector<int> alone = book_sort::sortedOrder(keys, field, direction);
            ASSERT_EQ(order.size(), alone.size());
            for (size_t k = 0; k < order.size(); ++k) {
                // Compares the keys at each place instead of the book numbers, because books with
                // equal keys, such as the titles Dune and dune, may stand either way round.
                EXPECT_EQ(book_sort::compareSortKeys(keys[size_t(order[k])], keys[size_t(alone[k])], field, direction), 0)
                    << "place " << k;
            }
        }
    }
    // The queries are already in lower case, and İ lowers to an i followed by a combining dot. A
    // lone null character, one between two letters, and a single blank must also give the hits
    // that each book's own key gives.
    const QString queries[] = {QStringLiteral("emma"), QStringLiteral("é"), QStringLiteral("i̇stanbul"),
                               QStringLiteral("pamuk"), QStringLiteral("σοφια"), QStringLiteral("straße"),
                               QString(QChar(0)), QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral(" ")};
    for (const QString& query : queries) {
        SCOPED_TRACE(query.toStdString());
        const std::vector<char> hits = index.searchHits(query);
        for (qsizetype i = 0; i < books.size(); ++i) {
            // The hits are one flag per book, in the order of the books, so the same position
            // serves both sides.
            EXPECT_EQ(bool(hits[size_t(i)]), book_filters::keyed::matchesSearchQuery(book_filters::filterKeyOf(books[i]), query))
                << "book " << i;
            EXPECT_EQ(index.loweredTitle(i), books[i].title().toLower());
            EXPECT_EQ(index.loweredAuthor(i), books[i].author().value_or(QString()).toLower());
        }
    }
}

TEST(BookListFastPaths, TheModelCarriesItsRowsIntoTheNextLoad) {
    BookListModel model([](const QString& key) { return key; });
    // Watches the model's signals and structure throughout. In this mode an inconsistency during
    // the change of rows ends the test program at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto first = std::make_shared<const book_filters::BookListIndex>(library(50));
    book_filters::FilterState filter;
    model.setRows(first, book_filters::filterPass(*first, filter, {}, SortBy::title, SortDir::asc).visible);
    QList<Book> reversed = library(50);
    std::reverse(reversed.begin(), reversed.end());
    // The second load holds the same books in reverse and is built from the first, which lets the
    // model match old rows with new ones.
    auto second = std::make_shared<const book_filters::BookListIndex>(reversed, first);
    model.setRows(second, book_filters::filterPass(*second, filter, {}, SortBy::title, SortDir::asc).visible);
    const std::vector<int> shown = book_filters::filterPass(*second, filter, {}, SortBy::title, SortDir::asc).visible;
    ASSERT_EQ(model.rowCount(), int(shown.size()));
    // Compares addresses, not contents: the books are equal in both loads, so only the pointer
    // shows that the model has moved on to the second index.
    for (int row = 0; row < model.rowCount(); ++row) EXPECT_EQ(model.bookAt(row), &second->books()[shown[size_t(row)]]);
}

}  // namespace
