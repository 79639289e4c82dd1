// Reading-status options, labels and the tally.

#include <gtest/gtest.h>

#include <optional>

#include "widgets/book_views/book_status.h"
#include "support/key_translations.h"

namespace {

using test_support::taggedKey;

// Keeps the order of the options, so the comparisons below check the sequence as well as the
// content.
QStringList valuesOf(const QList<BookStatus>& options) {
    QStringList values;
    for (const BookStatus& option : options) values.append(option.value());
    return values;
}

TEST(BookStatusOptions, TableOfTheFlagInOrderWithTranslatedLabels) {
    // The flag picks one of two separate tables: false the personal one, true the institutional
    // one. The empty value is a real option, listed last in the personal table.
    const QList<BookStatus> personal = book_status::getStatusOptions(taggedKey, false);
    EXPECT_EQ(valuesOf(personal), (QStringList{"to_read", "reading", "read", "abandoned", "wanting", ""}));
    // Label keys do not follow from the value by one pattern: "to_read" uses "to_read_status"
    // here, while readingStatusLabel gives it "reading_status_to_read".
    EXPECT_EQ(personal.first().label(), "T:to_read_status");

    const QList<BookStatus> institutional = book_status::getStatusOptions(taggedKey, true);
    EXPECT_EQ(valuesOf(institutional),
              (QStringList{"available", "checked_out", "reference_only", "missing", "damaged", "on_order"}));
    EXPECT_EQ(institutional.at(2).label(), "T:status_reference");
}

TEST(BookStatusFromValue, OnlyOptionsOfTheActiveTable) {
    // A value from the other table counts as unknown and gives std::nullopt, as "reading" does
    // with the institutional flag set. The empty string finds an option only in the personal
    // table.
    const struct {
        const char* value;
        bool institutional;
        std::optional<BookStatus> option;
    } cases[] = {
        {"reading", true, std::nullopt},
        {"available", false, std::nullopt},
        {"", false, BookStatus("", "T:no_reading_status", "remove_circle_outline", QColor(0x60, 0x7D, 0x8B))},
        {"", true, std::nullopt},
        {"damaged", true, BookStatus("damaged", "T:status_damaged", "build_outlined", QColor(0xFF, 0x57, 0x22))},
        {"abandoned", false,
         BookStatus("abandoned", "T:reading_status_abandoned", "bookmark_remove_outlined", QColor(0x79, 0x55, 0x48))},
        {"lent", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(book_status::getStatusFromValue(taggedKey, c.value, c.institutional), c.option)
            << c.value << " institutional=" << c.institutional;
    }
}

TEST(BookStatusLabel, KeyOfTheTextTableElseValueWithSpaces) {
    // A value with a known key gets its translated label. One without falls back to its own text
    // with underscores turned into spaces, so a stored value outside the tables still reads as
    // words.
    const struct {
        const char* value;
        QString label;
    } cases[] = {
        {"", "T:no_reading_status"},
        {"read", "T:reading_status_read"},
        {"to_read", "T:reading_status_to_read"},
        {"owned", "T:owned_status"},
        {"borrowed", "T:reading_status_borrowed"},
        {"checked_out", "T:status_checked_out"},
        {"some_stored_value", "some stored value"},
    };
    for (const auto& c : cases) EXPECT_EQ(book_status::readingStatusLabel(taggedKey, c.value), c.label) << c.value;
    EXPECT_EQ(book_status::readingStatusLabelKey("reading"), QStringLiteral("reading_status_reading"));
    // A value without a key is reported as std::nullopt, not as an empty key.
    EXPECT_EQ(book_status::readingStatusLabelKey("available"), std::nullopt);
}

TEST(BookStatusTally, CountsInOrderOfFirstAppearanceMissingAsEmpty) {
    using Tally = QList<std::pair<QString, int>>;
    // The tally is a list of pairs because order matters, and a value keeps the place where it
    // first appeared. An absent status and an empty one share the entry "", so the first case
    // counts 2 there. Empty input gives an empty tally.
    const struct {
        QList<std::optional<QString>> values;
        Tally tally;
    } cases[] = {
        {{std::nullopt, QString(""), QStringLiteral("read")}, Tally{{"", 2}, {"read", 1}}},
        {{QStringLiteral("read"), QStringLiteral("to_read"), QStringLiteral("read")}, Tally{{"read", 2}, {"to_read", 1}}},
        {{}, Tally{}},
    };
    for (const auto& c : cases) EXPECT_EQ(book_status::tallyReadingStatuses(c.values), c.tally);
}

TEST(BookStatusHas, PresentAndNotEmpty) {
    // Absent and empty both mean no status here, even though the empty string is a selectable
    // option of the personal table.
    EXPECT_FALSE(book_status::hasReadingStatus(std::nullopt));
    EXPECT_FALSE(book_status::hasReadingStatus(QString("")));
    EXPECT_TRUE(book_status::hasReadingStatus(QStringLiteral("wanting")));
}

}  // namespace
