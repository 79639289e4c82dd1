// The scan screen's rules as tables: what an entered text is, the batch with its duplicates and
// counts, the new-book data from a lookup, the edit sheet's fields and the texts.

#include <gtest/gtest.h>

#include <QJsonArray>

#include "screens/scanner/scan_rules.h"
#include "support/key_translations.h"

namespace {

using scan_rules::EntryAction;

// One row of the entry table; dispatched is the text expected in the decision's isbn, empty when
// nothing is to be looked up.
struct ScanEntryCase {
    const char* typed;
    EntryAction action;
    const char* dispatched;
};

// Outer spaces are trimmed, but dashes, inner spaces and the case of x survive into the dispatched
// text. The check digit is verified: the first twelve digits of 9782070408504, weighted 1 and 3 in
// turn, sum to 106, so the last must be 4 and the same number ending in 5 is invalid. In
// 080442957X the X counts as 10, giving 209, a multiple of 11.
TEST(ScanRulesTest, TheEntryTableDecidesWhatATypedTextIs) {
    const ScanEntryCase cases[] = {
        {"9782070408504", EntryAction::Dispatch, "9782070408504"},
        {"  9782070408504  ", EntryAction::Dispatch, "9782070408504"},
        {"978-2-07-040850-4", EntryAction::Dispatch, "978-2-07-040850-4"},
        {"978 2 07 040850 4", EntryAction::Dispatch, "978 2 07 040850 4"},
        {"2070408507", EntryAction::Dispatch, "2070408507"},
        {"080442957X", EntryAction::Dispatch, "080442957X"},
        {"080442957x", EntryAction::Dispatch, "080442957x"},
        {"0-8044-2957-X", EntryAction::Dispatch, "0-8044-2957-X"},
        {"978207040850", EntryAction::Invalid, ""},     // twelve digits
        {"9782070408505", EntryAction::Invalid, ""},    // wrong check digit
        {"97820704085041", EntryAction::Invalid, ""},   // fourteen
        {"978207040850X", EntryAction::Invalid, ""},    // X ends only an ISBN-10
        {"abc", EntryAction::Invalid, ""},
        {"", EntryAction::Nothing, ""},
        {"   ", EntryAction::Nothing, ""},
    };
    for (const ScanEntryCase& c : cases) {
        const scan_rules::EntryDecision d = scan_rules::decideEntry(QString::fromUtf8(c.typed));
        EXPECT_EQ(d.action, c.action) << c.typed;
        EXPECT_EQ(d.isbn, QString::fromUtf8(c.dispatched)) << c.typed;
    }
}

// Cleaning drops spaces, tabs, newlines and dashes and raises x to X. It does not validate: the
// slash and the question mark come through unchanged, so a caller must not take a cleaned text for
// a valid ISBN.
TEST(ScanRulesTest, LookupsSeeTheCleanedIsbnOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {" 978-2-07-040850-4 ", "9782070408504"}, {"0-8044-2957-x", "080442957X"},
        {"978\t2070\n408504", "9782070408504"},   {"978/207?0408504", "978/207?0408504"},
    };
    for (const auto& [typed, clean] : cases) EXPECT_EQ(scan_rules::cleanIsbn(QString::fromUtf8(typed)), QString::fromUtf8(clean));
}

// The title is stored twice, in the entry and in its newBook data, the same pair that the edit
// sheet has to keep in step.
scan_rules::BatchedBook scanEntryOf(const QString& isbn, const QString& title) {
    scan_rules::BatchedBook b;
    b.isbn = isbn;
    b.title = title;
    b.newBook = QJsonObject{{"title", title}};
    return b;
}

// Entries are matched by their cleaned ISBN, so dashes, spaces and a lower-case x make no
// difference. The two lengths are not converted into each other: 9780804429573 is the 13-digit
// form of 080442957X and still counts as absent.
TEST(ScanRulesTest, TheBatchKnowsOneBookWhateverItsSpelling) {
    scan_rules::Batch batch;
    EXPECT_FALSE(batch.lastAddedTitle());
    batch.add(scanEntryOf("978-2-07-040850-4", "L'Etranger"));
    batch.add(scanEntryOf("080442957X", "Dune"));
    EXPECT_TRUE(batch.contains("9782070408504"));
    EXPECT_TRUE(batch.contains(" 978 2070408504 "));
    EXPECT_TRUE(batch.contains("080442957x"));
    EXPECT_FALSE(batch.contains("9780804429573"));
    EXPECT_EQ(batch.addedCount(), 2);
    EXPECT_EQ(batch.lastAddedTitle(), QStringLiteral("Dune"));

    // Removal is by position, and the last added title falls back to the entry that is now at the
    // end.
    batch.remove(1);
    EXPECT_FALSE(batch.contains("080442957X"));
    EXPECT_EQ(batch.addedCount(), 1);
    EXPECT_EQ(batch.lastAddedTitle(), QStringLiteral("L'Etranger"));
    batch.remove(5);  // out of range: nothing
    EXPECT_EQ(batch.size(), 1);
    batch.remove(0);
    EXPECT_TRUE(batch.isEmpty());
    EXPECT_EQ(batch.addedCount(), 0);
    EXPECT_FALSE(batch.lastAddedTitle());
}

// Year and page count come from the source as text and are stored as numbers. An empty list of
// author profiles leaves authors_data out altogether.
TEST(ScanRulesTest, NewBookDataFollowsTheLookupAndTheDestination) {
    const BookMetadata reply{.title = "L'Etranger", .author = "Albert Camus", .publisher = "Gallimard", .publicationYear = "1972",
                             .coverUrl = "http://127.0.0.1:9/c.jpg", .summary = "Aujourd'hui", .pageCount = "186",
                             .authorProfiles = QList<BookMetadata::AuthorProfile>{}};
    scan_rules::Destination shelf;
    shelf.shelfId = QStringLiteral("Romans");
    // The ISBN is passed with dashes and stored without them, and the shelf's id becomes the
    // book's one subject.
    const QJsonObject data = scan_rules::newBookData(reply, "978-2-07-040850-4", shelf);
    EXPECT_EQ(data.value("title").toString(), "L'Etranger");
    EXPECT_EQ(data.value("author").toString(), "Albert Camus");
    EXPECT_EQ(data.value("isbn").toString(), "9782070408504");
    EXPECT_EQ(data.value("publisher").toString(), "Gallimard");
    EXPECT_EQ(data.value("publication_year").toInt(), 1972);
    EXPECT_EQ(data.value("page_count").toInt(), 186);
    EXPECT_EQ(data.value("cover_url").toString(), "http://127.0.0.1:9/c.jpg");
    EXPECT_EQ(data.value("summary").toString(), "Aujourd'hui");
    EXPECT_EQ(data.value("reading_status").toString(), "to_read");
    EXPECT_EQ(data.value("subjects").toArray(), QJsonArray{"Romans"});
    EXPECT_FALSE(data.contains("authors_data"));

    // A year that is no number, such as "n.d.", leaves the key out instead of storing 0. A missing
    // title gets a placeholder, and a destination without a shelf writes no subjects.
    const QJsonObject bare = scan_rules::newBookData(BookMetadata{.publicationYear = "n.d."}, "2070408507", {});
    EXPECT_EQ(bare.value("title").toString(), "Unknown Title");
    EXPECT_EQ(bare.value("author").toString(), "");
    EXPECT_FALSE(bare.contains("publication_year"));
    EXPECT_FALSE(bare.contains("subjects"));

    scan_rules::Destination collection;
    // A collection is a destination as well, but it is not written into the book's data; only its
    // name shows, as the label.
    collection.collectionId = QStringLiteral("7");
    collection.collectionName = QStringLiteral("Prix Goncourt");
    EXPECT_FALSE(scan_rules::newBookData(reply, "2070408507", collection).contains("subjects"));
    EXPECT_EQ(collection.label(), "Prix Goncourt");
    shelf.shelfName = QStringLiteral("Maison/Romans");
    EXPECT_EQ(shelf.label(), "Maison/Romans");
    EXPECT_EQ(scan_rules::Destination().label(), "");
    EXPECT_FALSE(scan_rules::Destination().has());
}

TEST(ScanRulesTest, TheEditSheetWritesTheFieldsAndKeepsATitle) {
    // The year is text in the reply, a number in newBook and text again in the fields.
    scan_rules::BatchedBook entry = scan_rules::lookedUpEntry(
        "2070408507", BookMetadata{.title = "Old", .author = "A", .publisher = "P", .publicationYear = "1990"}, {});
    scan_rules::EditFields f = scan_rules::loadFields(entry);
    EXPECT_EQ(f.title, "Old");
    EXPECT_EQ(f.year, "1990");

    // What the entry must hold after a save; an empty storedYear means that the publication_year
    // key must be absent.
    struct Case {
        const char* title;
        const char* publisher;
        const char* year;
        bool accepted;
        const char* keptTitle;
        bool hasPublisher;
        std::optional<int> storedYear;
    };
    const Case cases[] = {
        {"  New  ", "Folio", "2001", true, "New", true, 2001},
        {"   ", "", "", false, "New", false, std::nullopt},
        {"Newer", "X", "two thousand", true, "Newer", true, std::nullopt},
    };
    // The rows share one entry, so their order matters. The second row is refused for its blank
    // title and keeps "New" from the first, yet its empty publisher and year are still written and
    // remove both keys. The third stores a publisher again, while "two thousand" is no number and
    // leaves the year absent.
    for (const Case& c : cases) {
        const bool ok = scan_rules::saveFields(entry, {c.title, "B", c.publisher, c.year});
        EXPECT_EQ(ok, c.accepted) << c.title;
        EXPECT_EQ(entry.title, c.keptTitle) << c.title;
        EXPECT_EQ(entry.newBook->value("title").toString(), c.keptTitle) << c.title;
        EXPECT_EQ(entry.newBook->value("author").toString(), "B");
        EXPECT_EQ(entry.newBook->contains("publisher"), c.hasPublisher) << c.title;
        EXPECT_EQ(entry.newBook->contains("publication_year"), c.storedYear.has_value()) << c.title;
        if (c.storedYear) {
            EXPECT_EQ(entry.newBook->value("publication_year").toInt(), *c.storedYear);
        }
    }
}

TEST(ScanRulesTest, TextsCountTheBatch) {
    const TranslateFn t = test_support::bracketedKey;
    EXPECT_EQ(scan_rules::saveButtonText(t, 3), "[batch_scan_save] (3)");
    EXPECT_EQ(scan_rules::addedText(t, 0), "0 [books_added]");
    EXPECT_EQ(scan_rules::resultText(t, 4, 1), QStringLiteral("[batch_scan_result]: 4 ✓, 1 ✗"));
    EXPECT_EQ(scan_rules::discardText(t, 2), "2 [batch_scan_discard_message]");
    // The count shown is progress times size, not cut off: 0.2 of 5 is 1, and 0.5 of 3 is 1.5 and
    // shows as 2.
    const std::tuple<double, int, const char*> saving[] = {
        {0.0, 5, "[batch_scan_saving] 0/5"}, {0.2, 5, "[batch_scan_saving] 1/5"},
        {1.0 / 3, 3, "[batch_scan_saving] 1/3"}, {0.5, 3, "[batch_scan_saving] 2/3"}, {1.0, 20, "[batch_scan_saving] 20/20"}};
    for (const auto& [progress, size, text] : saving) EXPECT_EQ(scan_rules::savingText(t, progress, size), text);
}

}  // namespace
