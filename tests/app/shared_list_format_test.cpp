// The shared list format: the writer's lines, the id and the escaping, the round trip
// write → read as a table, the strictly typed reader (an ISBN stays text), the check and the
// preview, the byte decoding, and hostile texts (aliases, depth, size of the tree, numbers where
// text belongs), each refused with its message.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include "models/collection.h"
#include "models/collection_book.h"
#include "models/curated_list.h"
#include "shared_lists/collection_export_service.h"
#include "shared_lists/collection_import_service.h"
#include "shared_lists/strict_yaml.h"

namespace {

using Import = CollectionImportService;
using Export = CollectionExportService;

// A missing description and an empty one are different inputs here, yet the writer must leave the
// line out for both.
Collection namedCollection(const QString& name, std::optional<QString> description = std::nullopt) {
    return Collection({.id = QStringLiteral("c1"), .name = name, .description = std::move(description), .source = QStringLiteral("manual")});
}

// The title doubles as the book id. The ISBN and author are passed on untouched, blanks included,
// so that trimming is left to the writer.
CollectionBook listedBook(const QString& title, std::optional<QString> isbn, std::optional<QString> author = std::nullopt) {
    return CollectionBook({.bookId = title, .title = title, .isbn = std::move(isbn), .author = std::move(author)});
}

// A fixed local time with milliseconds. The header prints its digits without an offset, so the
// expected text is the same in whatever time zone the test runs.
const QDateTime kStamp(QDate(2025, 3, 14), QTime(9, 26, 53, 589));

// ---- Writer -------------------------------------------------------------------------------------

TEST(SharedListWriterTest, WritesTheLinesInOrder) {
    // Four shapes of book: ISBN and author with blanks around them, no ISBN at all, an ISBN of
    // blanks only, and an author of blanks only. Blanks only must count as absent.
    const QList<CollectionBook> books{listedBook(QStringLiteral("L'Étranger"), QStringLiteral(" 9782070360024 "), QStringLiteral(" Albert Camus ")),
                                      listedBook(QStringLiteral("No ISBN"), std::nullopt), listedBook(QStringLiteral("Blank"), QStringLiteral("   "), QStringLiteral(" Anon ")),
                                      listedBook(QStringLiteral("Alone"), QStringLiteral("2070360024"), QStringLiteral("  "))};
    const QString text = Export::exportToYaml(namedCollection(QStringLiteral("Mes Romans Préférés !"), QStringLiteral("Lus en 2024")), books,
                                              {QStringLiteral("fr"), QStringLiteral("en")}, QStringLiteral("Bibliothèque d'Ada"), kStamp);
    // The whole text is compared, so the order, the blank lines and the indentation are all fixed.
    // A book with an ISBN has its title only in the note; one without also gets its own title
    // line, and an authors line if it has an author.
    EXPECT_EQ(text, QStringLiteral("# Shelvio Curated List\n"
                                   "# Exported: 2025-03-14T09:26:53.589\n"
                                   "\n"
                                   "id: mes-romans-preferes\n"
                                   "version: 1\n"
                                   "\n"
                                   "title: \"Mes Romans Préférés !\"\n"
                                   "description: \"Lus en 2024\"\n"
                                   "\n"
                                   "contributor: \"Bibliothèque d'Ada\"\n"
                                   "content_languages: [\"fr\", \"en\"]\n"
                                   "\n"
                                   "books:\n"
                                   "  - isbn: \"9782070360024\"\n"
                                   "    note: \"L'Étranger - Albert Camus\"\n"
                                   // Without an ISBN a book keeps its place, known by its title and author.
                                   "  - isbn: \"\"\n"
                                   "    note: \"No ISBN\"\n"
                                   "    title: \"No ISBN\"\n"
                                   "  - isbn: \"\"\n"
                                   "    note: \"Blank - Anon\"\n"
                                   "    title: \"Blank\"\n"
                                   "    authors: [\"Anon\"]\n"
                                   "  - isbn: \"2070360024\"\n"
                                   "    note: \"Alone\"\n"));
    // Without description, contributor, languages or books: their lines go, the blank ones stay.
    EXPECT_EQ(Export::exportToYaml(namedCollection(QStringLiteral("?!"), QString()), {}, {}, QString(), kStamp),
              QStringLiteral("# Shelvio Curated List\n# Exported: 2025-03-14T09:26:53.589\n\nid: \nversion: 1\n\n"
                             "title: \"?!\"\n\n\nbooks:\n"));
}

TEST(SharedListWriterTest, IdsAndEscapes) {
    // Accented letters such as é, Ç and Õ fold to their base letter, but ñ, Ø and Æ don't and act
    // as separators: "Año 2000" gives "a-o-2000". A run of separators becomes one dash, and dashes
    // at either end go, so "Ørsted & Æsop" gives "rsted-sop".
    const std::pair<const char*, const char*> ids[] = {
        {"Mes Romans Préférés !", "mes-romans-preferes"}, {"  --Ça va--  ", "ca-va"},  {"Año 2000", "a-o-2000"},
        {"Ørsted & Æsop", "rsted-sop"},                   {"ÀÉÎÕÜ", "aeiou"},          {"!!!", ""},
        {"a___b", "a-b"},
    };
    for (const auto& [name, id] : ids) EXPECT_EQ(Export::sanitizeId(QString::fromUtf8(name)), QString::fromUtf8(id)) << name;
    // The backslash of the input is doubled, while those added for the quote, CR, LF and tab stay
    // single. Replacing step by step must therefore start with the backslash, or the added ones
    // would be doubled too.
    EXPECT_EQ(Export::escapeYaml(QStringLiteral("a\\b\"c\rd\ne\tf")), QStringLiteral("a\\\\b\\\"c\\rd\\ne\\tf"));
    EXPECT_EQ(Export::fileNameFor(QStringLiteral("Mes Romans")), QStringLiteral("mes-romans.shelvio.yml"));
    // A name without a usable character has an empty id, so a fixed base name stands in and the
    // file isn't called just ".shelvio.yml".
    EXPECT_EQ(Export::fileNameFor(QStringLiteral("!!!")), QStringLiteral("shared-list.shelvio.yml"));
}

// ---- Round trip ---------------------------------------------------------------------------------

TEST(SharedListRoundTripTest, WhatIsWrittenReadsBackTheSame) {
    struct Case {
        const char* what;
        QString name;
        std::optional<QString> description;
        QString contributor;
        QStringList languages;
        QList<CollectionBook> books;
    };
    // The values are chosen to break a writer that forgets its quotes: "a: b # not a comment"
    // would turn into a map and a comment, "- dash" into a list item, and "1984" into an integer.
    // The line breaks and quotes in a name test the escapes.
    const Case cases[] = {
        {"plain", QStringLiteral("Classics"), QStringLiteral("The old ones"), QStringLiteral("Ada"), {QStringLiteral("en")},
         {listedBook(QStringLiteral("Emma"), QStringLiteral("9780141439587"), QStringLiteral("Jane Austen"))}},
        {"non-ASCII", QStringLiteral("Ελληνικά – 日本語 📚"), QStringLiteral("Çà et là, «guillemets»"), QStringLiteral("Bibliothèque Ñandú"),
         {QStringLiteral("el"), QStringLiteral("ja")},
         {listedBook(QStringLiteral("Der Zauberberg"), QStringLiteral("978-3-10-048167-4"), QStringLiteral("Thomas Mann")),
          listedBook(QStringLiteral("源氏物語"), QStringLiteral("4003010111"))}},
        {"quotes and line breaks", QStringLiteral("Say \"hi\"\nthen \\leave\t\r"), QStringLiteral("a: b # not a comment"),
         QStringLiteral("- dash"), {}, {listedBook(QStringLiteral("Title: with colon"), QStringLiteral("123456789X"), QStringLiteral("O'Brien"))}},
        {"empty fields", QStringLiteral("Empty"), QString(), QString(), {}, {}},
        {"numeric-looking texts", QStringLiteral("1984"), QStringLiteral("2001"), QStringLiteral("42"), {QStringLiteral("1")},
         {listedBook(QStringLiteral("1984"), QStringLiteral("0451524934"), QStringLiteral("1903"))}},
        {"without ISBNs", QStringLiteral("Zines"), QString(), QString(), {},
         {listedBook(QStringLiteral("Part - One"), std::nullopt, QStringLiteral("Ada \"A\" L.")), listedBook(QStringLiteral("42"), QStringLiteral(" "))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One text feeds the check, the reader and the preview, so the three must agree on
        // whatever the writer can produce.
        const QString text = Export::exportToYaml(namedCollection(c.name, c.description), c.books, c.languages, c.contributor, kStamp);
        EXPECT_EQ(Import::validateYaml(text), std::nullopt);
        const CuratedList list = Import::parseSharedList(text);
        const QString id = Export::sanitizeId(c.name);
        // If the name leaves no id, the writer puts out an empty one and the reader makes up a
        // UUID, so there is no fixed value to compare with.
        if (!id.isEmpty()) {
            EXPECT_EQ(list.id(), id);
        }
        // The writer puts out a plain title rather than a map by language, and the reader files it
        // under the key "default".
        EXPECT_EQ(list.titles(), (LanguageTexts{{QStringLiteral("default"), c.name}}));
        // The writer drops an empty description just as it drops a missing one, so both must come
        // back as an empty map.
        if (c.description && !c.description->isEmpty()) {
            EXPECT_EQ(list.descriptions(), (LanguageTexts{{QStringLiteral("default"), *c.description}}));
        } else {
            EXPECT_TRUE(list.descriptions().isEmpty());
        }
        EXPECT_EQ(list.contributor(), c.contributor.isEmpty() ? std::nullopt : std::optional<QString>(c.contributor));
        EXPECT_EQ(list.contentLanguages(), c.languages);
        // The writer puts out no status, so this is the value the reader itself supplies.
        EXPECT_EQ(list.curationStatus(), QStringLiteral("draft"));
        // Must stop the test on a mismatch, since the loop below indexes the read books by the
        // position of the written ones.
        ASSERT_EQ(list.books().size(), c.books.size());
        for (qsizetype i = 0; i < c.books.size(); ++i) {
            const CollectionBook& b = c.books[i];
            const CuratedBook& read = list.books()[i];
            // The writer trims the ISBN, so the expected value is trimmed too; a missing ISBN and
            // a blank one both come back as an empty text.
            const QString isbn = b.isbn() ? b.isbn()->trimmed() : QString();
            EXPECT_EQ(read.isbn(), isbn);
            const QString author = b.author() ? b.author()->trimmed() : QString();
            // Builds the note by the writer's rule: the title as given, then " - " and the trimmed
            // author if there is one.
            EXPECT_EQ(read.note(), author.isEmpty() ? b.title() : b.title() + QStringLiteral(" - ") + author);
            // The title line matters for a book such as "Part - One": its note is cut at the first
            // " - " when a title is looked for, which would leave only "Part".
            if (isbn.isEmpty()) {
                // Nothing to look it up by: the whole title and the author come back.
                EXPECT_EQ(read.displayTitle(), b.title());
                EXPECT_EQ(read.authors(), author.isEmpty() ? std::nullopt : std::optional<QStringList>(QStringList{author}));
            } else {
                // With an ISBN there is no title line, so the title is recovered from the note:
                // "Emma - Jane Austen" gives "Emma". This holds only for titles without " - " in
                // them, which is true of the books with an ISBN in these cases.
                EXPECT_EQ(read.displayTitle(), b.title().trimmed());
                // The author of such a book survives only inside the note, and the reader doesn't
                // split it out.
                EXPECT_EQ(read.authors(), std::nullopt);
            }
        }
        const SharedListPreview preview = Import::getPreview(text);
        EXPECT_FALSE(preview.failed);
        EXPECT_EQ(preview.title, c.name);
        EXPECT_EQ(preview.bookCount, int(c.books.size()));
    }
}

TEST(SharedListRoundTripTest, AHandMadeListWithEveryKeyReadsIntoTheList) {
    // Uses forms the writer doesn't put out: maps by language, a book given as a bare ISBN, other
    // editions, tags and cover addresses.
    const QString text = QStringLiteral(
        "id: '  hand-made  '\n"
        "title: {fr: Mes livres, en: My books, de: ~}\n"
        "description: {default: Some}\n"
        "cover_url: '  HTTPS://Example.org/Cover.jpg  '\n"
        "contributor: 42\n"
        "tags: [one, 2, ~]\n"
        "content_languages: [fr, en]\n"
        "curation_status: published\n"
        "books:\n"
        "  - \"9782070360024\"\n"
        "  - isbn: '2070360024'\n"
        "    title: '  1984  '\n"
        "    alt_editions: {fr: '2070368228', de: ''}\n"
        "    authors: [George Orwell, 7]\n"
        "    page_count: 328\n"
        "    publisher: Gallimard\n"
        "    published_date: '1950-01-01'\n"
        "    description: Big Brother\n"
        "    cover_url: http://insecure.example/c.jpg\n"
        "  - isbn: '0451524934'\n"
        "    cover_url: ' https://ok.example/c.jpg '\n");
    const CuratedList list = Import::parseSharedList(text);
    EXPECT_EQ(list.id(), QStringLiteral("hand-made"));
    // A null inside the map isn't dropped: the "~" under "de" comes back as the text "null".
    EXPECT_EQ(list.titles(), (LanguageTexts{{QStringLiteral("fr"), QStringLiteral("Mes livres")},
                                            {QStringLiteral("en"), QStringLiteral("My books")},
                                            {QStringLiteral("de"), QStringLiteral("null")}}));
    // Italian isn't in the map, so the English title is used, although the French one is written
    // first.
    EXPECT_EQ(list.title(QStringLiteral("it")), QStringLiteral("My books"));
    EXPECT_EQ(list.title(QStringLiteral("fr")), QStringLiteral("Mes livres"));
    // Blanks around the address go and the scheme is matched in any case, but the address keeps
    // its own spelling.
    EXPECT_EQ(list.coverUrl(), QStringLiteral("HTTPS://Example.org/Cover.jpg"));
    // The list's own texts are read leniently: a bare 42 becomes "42", and the tags below are
    // treated likewise. The isbn and title of a book are strict and refuse a bare number.
    EXPECT_EQ(list.contributor(), QStringLiteral("42"));
    EXPECT_EQ(list.tags(), (QStringList{QStringLiteral("one"), QStringLiteral("2"), QStringLiteral("null")}));
    // The text says "published", but a status found in a shared file isn't taken over.
    EXPECT_EQ(list.curationStatus(), QStringLiteral("draft"));
    ASSERT_EQ(list.books().size(), 3);
    // A bare text in the book list stands for a book with that ISBN and no other field set.
    EXPECT_EQ(list.books()[0], CuratedBook({.isbn = QStringLiteral("9782070360024")}));
    const CuratedBook& b = list.books()[1];
    EXPECT_EQ(b.displayTitle(), QStringLiteral("1984"));
    // The languages are tried in the order given. The German edition is empty and is passed over,
    // so the French ISBN is the answer; with German alone, the next check falls back to the book's
    // main ISBN.
    EXPECT_EQ(b.isbnForLanguages({QStringLiteral("de"), QStringLiteral("fr")}), QStringLiteral("2070368228"));
    EXPECT_EQ(b.isbnForLanguages({QStringLiteral("de")}), QStringLiteral("2070360024"));
    EXPECT_EQ(b.altEditionFor(QStringLiteral("de")), QString());
    // Unlike the title of a book, its authors may hold a bare number, which is turned into text.
    EXPECT_EQ(b.authors(), (QStringList{QStringLiteral("George Orwell"), QStringLiteral("7")}));
    EXPECT_EQ(b.pageCount(), 328);
    EXPECT_EQ(b.publishedDate(), QStringLiteral("1950-01-01"));
    // A plain http address is dropped without failing the list; the third book shows that an https
    // one is kept, trimmed.
    EXPECT_EQ(b.coverUrl(), std::nullopt);
    EXPECT_EQ(list.books()[2].coverUrl(), QStringLiteral("https://ok.example/c.jpg"));

    // An empty id, or none, is a fresh UUID on every read.
    const QString noId = QStringLiteral("id: \ntitle: x\nbooks:\n");
    const CuratedList first = Import::parseSharedList(noId);
    // The form of a random UUID in lower case and without braces: the third group starts with 4,
    // and the fourth with 8, 9, a or b.
    static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuid.match(first.id()).hasMatch()) << first.id().toStdString();
    // The same text read twice gives two ids, so a list without an id can't be recognised by it on
    // a second read.
    EXPECT_NE(first.id(), Import::parseSharedList(noId).id());
}

TEST(SharedListRoundTripTest, DisplayTitlesAndCoverFilter) {
    struct Case {
        std::optional<QString> title, note, shown;
    };
    // A title that isn't blank wins over the note. Otherwise the note is cut at its first " - ",
    // so "Part - One - Author" shows "Part". A note that begins with the separator is shown whole
    // and trimmed, rather than as an empty title.
    const Case cases[] = {
        {QStringLiteral("  T  "), QStringLiteral("N - A"), QStringLiteral("T")},
        {QStringLiteral("   "), QStringLiteral(" Dune - Frank Herbert "), QStringLiteral("Dune")},
        {std::nullopt, QStringLiteral("Part - One - Author"), QStringLiteral("Part")},
        {std::nullopt, QStringLiteral(" - starts with it"), QStringLiteral("- starts with it")},
        {std::nullopt, QStringLiteral("No separator"), QStringLiteral("No separator")},
        {std::nullopt, QStringLiteral("   "), std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CuratedBook({.isbn = QStringLiteral("1"), .note = c.note, .title = c.title}).displayTitle(), c.shown);
    }
    // Only https addresses pass, in any case and after trimming. A plain http address, a relative
    // path, an empty text and a missing value all give no cover.
    const std::pair<std::optional<QString>, std::optional<QString>> covers[] = {
        {QStringLiteral("HTTPS://A.b/C"), QStringLiteral("HTTPS://A.b/C")}, {QStringLiteral("http://a.b/c"), std::nullopt},
        {QStringLiteral("  https://a.b/c "), QStringLiteral("https://a.b/c")}, {QStringLiteral("/covers/x.jpg"), std::nullopt},
        {QString(), std::nullopt},                                             {std::nullopt, std::nullopt}};
    for (const auto& [in, out] : covers) EXPECT_EQ(Import::safeCoverUrl(in), out);
}

// ---- Check, preview, decoding -------------------------------------------------------------------

TEST(SharedListCheckTest, ChecksAndPreviews) {
    // An empty message means that the check passes; an empty count means that the preview could
    // not be made, which is different from a count of 0.
    struct Case {
        const char* text;
        std::optional<const char*> message;
        const char* title;
        std::optional<int> count;
        std::optional<QString> description, contributor;
    };
    // Check and preview judge separately. "title: {}" passes the check but can't be previewed,
    // while a text without a title fails the check and is still previewed as "Untitled". A books
    // value that isn't a list, such as 3, counts as 0, and an English description is preferred to
    // a German one written before it.
    const Case cases[] = {
        {"title: A\nbooks: [x, y]\n", std::nullopt, "A", 2, std::nullopt, std::nullopt},
        {"title: 12\nbooks:\n", std::nullopt, "Untitled", 0, std::nullopt, std::nullopt},
        {"title: {fr: Seul}\nbooks: 3\ndescription: {de: Hallo, en: Hello}\ncontributor: 7\n", std::nullopt, "Seul", 0,
         QStringLiteral("Hello"), QStringLiteral("7")},
        {"title: {fr: ~}\nbooks: []\n", std::nullopt, "Untitled", 0, std::nullopt, std::nullopt},
        {"title: {}\nbooks: []\n", std::nullopt, "Error previewing file", std::nullopt, std::nullopt, std::nullopt},
        {"title: {en: [1]}\nbooks: []\n", std::nullopt, "Error previewing file", std::nullopt, std::nullopt, std::nullopt},
        {"books: []\n", "Missing \"title\" field", "Untitled", 0, std::nullopt, std::nullopt},
        {"title: x\n", "Missing \"books\" list", "x", 0, std::nullopt, std::nullopt},
        {"   \n", "Invalid YAML format", "Error previewing file", std::nullopt, std::nullopt, std::nullopt},
        {"- a\n- b\n", "Invalid YAML format", "Error previewing file", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        const std::optional<QString> message = Import::validateYaml(text);
        EXPECT_EQ(message, c.message ? std::optional<QString>(QString::fromUtf8(*c.message)) : std::nullopt);
        const SharedListPreview p = Import::getPreview(text);
        EXPECT_EQ(p.title, QString::fromUtf8(c.title));
        EXPECT_EQ(p.bookCount, c.count);
        EXPECT_EQ(p.description, c.description);
        EXPECT_EQ(p.contributor, c.contributor);
    }
    // A title that is a number reads as an empty title map.
    EXPECT_TRUE(Import::parseSharedList(QStringLiteral("title: 12\nbooks:\n")).titles().isEmpty());
}

TEST(SharedListCheckTest, DecodesBytes) {
    // A byte order mark at the start must go, or it would become part of the first key and "title"
    // would not be found.
    EXPECT_EQ(Import::decodeSharedListBytes(QByteArray("\xEF\xBB\xBFtitle: x")), QStringLiteral("title: x"));
    // The literal is split after \xFF because "b" is a hexadecimal digit and would otherwise be
    // read as part of the escape.
    const QString broken = Import::decodeSharedListBytes(QByteArray("title: a\xFF" "b\nbooks: []\n"));
    EXPECT_TRUE(broken.contains(QChar(0xFFFD)));
    // A stray byte costs one character, not the whole list: it becomes U+FFFD, and the text still
    // passes the check and shows its title.
    EXPECT_EQ(Import::validateYaml(broken), std::nullopt);
    EXPECT_EQ(Import::getPreview(broken).title, QStringLiteral("a") + QChar(0xFFFD) + QStringLiteral("b"));
}

// ---- Hostile texts ------------------------------------------------------------------------------

QString aliasBomb() {
    // The first list holds ten values, and each of the nine that follow holds ten aliases to the
    // one before. Fully expanded, j would have 10^10 values from a text of a few hundred
    // characters, so the refusal has to come before any expansion.
    QString t = QStringLiteral("title: bomb\na: &a [x, x, x, x, x, x, x, x, x, x]\n");
    for (char c = 'b'; c <= 'j'; ++c) {
        const char prev = char(c - 1);
        t += QStringLiteral("%1: &%1 [*%2, *%2, *%2, *%2, *%2, *%2, *%2, *%2, *%2, *%2]\n").arg(QChar::fromLatin1(c), QChar::fromLatin1(prev));
    }
    return t + QStringLiteral("books: *j\n");
}

TEST(SharedListHostileTest, EachIsRefusedWithItsMessage) {
    struct Case {
        const char* what;
        QString text;
        // In the check's message (empty: the check passes) and in the reader's failure.
        QString checkSays;
        QString readSays;
    };
    // The first four are refused while parsing, so check and reader give the same message. The
    // cases with an empty check text are well-formed YAML with a wrong type inside, which only the
    // reader looks at. Its message counts books from 1 and quotes the value as it was understood.
    const Case cases[] = {
        {"aliases", aliasBomb(), QStringLiteral("aliases are not accepted"), QStringLiteral("aliases are not accepted")},
        {"deep nesting", QStringLiteral("title: x\nbooks: ") + QString(5000, QLatin1Char('[')) + QString(5000, QLatin1Char(']')),
         QStringLiteral("nested deeper than 64 levels"), QStringLiteral("nested deeper than 64 levels")},
        {"two documents", QStringLiteral("title: x\nbooks: []\n---\ntitle: y\n"), QStringLiteral("only one document"),
         QStringLiteral("only one document")},
        {"duplicate key", QStringLiteral("title: x\ntitle: y\nbooks: []\n"), QStringLiteral("duplicate key \"title\""),
         QStringLiteral("duplicate key \"title\"")},
        {"a bare number as ISBN", QStringLiteral("title: x\nbooks:\n  - isbn: 9782070360024\n"), QString(),
         QStringLiteral("book 1: \"isbn\" must be a text, not an integer (9782070360024)")},
        {"a number as title", QStringLiteral("title: x\nbooks:\n  - isbn: '1'\n    title: 1984\n"), QString(),
         QStringLiteral("book 1: \"title\" must be a text, not an integer (1984)")},
        {"a date as a float", QStringLiteral("title: x\nbooks:\n  - isbn: '1'\n    published_date: 1950.5\n"), QString(),
         QStringLiteral("book 1: \"published_date\" must be a text, not a number (1950.5)")},
        {"a text as page count", QStringLiteral("title: x\nbooks:\n  - isbn: '1'\n    page_count: '300'\n"), QString(),
         QStringLiteral("book 1: \"page_count\" must be a whole number, not a text (300)")},
        {"an ISBN as boolean", QStringLiteral("title: x\nbooks:\n  - isbn: true\n"), QString(),
         QStringLiteral("book 1: \"isbn\" must be a text, not a boolean (true)")},
        {"a book without ISBN", QStringLiteral("title: x\nbooks:\n  - note: hi\n"), QString(),
         QStringLiteral("book 1: \"isbn\" must be a text, not nothing (null)")},
        {"a book as a list", QStringLiteral("title: x\nbooks:\n  - [a, b]\n"), QString(), QStringLiteral("Invalid book format: [a, b]")},
        {"a book as a number", QStringLiteral("title: x\nbooks: [12]\n"), QString(), QStringLiteral("Invalid book format: 12")},
        {"a numeric key", QStringLiteral("title: x\nbooks: []\n1: y\n"), QString(), QStringLiteral("a key of the list must be a text")},
        {"not a map", QStringLiteral("just text"), QStringLiteral("Invalid YAML format"), QStringLiteral("Invalid YAML structure")},
        {"broken", QStringLiteral("title: [unclosed\nbooks: x\n"), QStringLiteral("YAML parsing error: line "),
         QStringLiteral("YAML parsing error: line ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QString> check = Import::validateYaml(c.text);
        if (c.checkSays.isEmpty()) {
            EXPECT_EQ(check, std::nullopt);
        } else {
            // The message is dereferenced on the next line, so a check that passed by mistake has
            // to stop the test here.
            ASSERT_TRUE(check.has_value());
            EXPECT_TRUE(check->contains(c.checkSays)) << check->toStdString();
        }
        // Only SharedListError is caught. A parser error that reached this point under its own
        // type would fail the test, so the reader has to turn it into its own error, message
        // included.
        try {
            Import::parseSharedList(c.text);
            ADD_FAILURE() << "read";
        } catch (const SharedListError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.readSays)) << e.what();
        }
        // The preview never fails.
        (void)Import::getPreview(c.text);
    }
}

TEST(SharedListHostileTest, TheTreeIsCappedInSize) {
    // Parsed once: a list of 100,001 values is refused by the check.
    const QString many = QStringLiteral("title: x\nbooks: [") + QStringLiteral("1,").repeated(100000) + QStringLiteral("1]");
    // 100,000 repeats of "1," and a final "1" make 100,001 values in the list, just past the cap.
    const std::optional<QString> check = Import::validateYaml(many);
    ASSERT_TRUE(check.has_value());
    EXPECT_TRUE(check->contains(QStringLiteral("more than 100000 values"))) << check->toStdString();
    // The same rule on a small cap, through the reader's parser.
    const strict_yaml::Limits small{.maxNodes = 50, .maxDepth = 3};
    // The map, the outer list and the inner list make three levels, exactly the limit; the next
    // line adds one more list and must fail.
    EXPECT_NO_THROW(strict_yaml::parse(QStringLiteral("a: [[1, 2]]"), small));
    EXPECT_THROW(strict_yaml::parse(QStringLiteral("a: [[[1]]]"), small), strict_yaml::ParseError);
    // 61 values break the cap of 50 at a depth of only two, so the size alone is the cause of the
    // refusal.
    EXPECT_THROW(strict_yaml::parse(QStringLiteral("a: [") + QStringLiteral("1,").repeated(60) + QStringLiteral("1]"), small),
                 strict_yaml::ParseError);
}

TEST(SharedListHostileTest, ScalarsAreTypedByTheCoreSchema) {
    using K = strict_yaml::Value::Kind;
    // Quotes, a "!!str" tag or a block scalar make a text whatever the content, which is how an
    // ISBN keeps its leading zero. Bare digits are an integer, or a float once they no longer fit
    // one, as with the 23 nines. Hyphens or a final X make a text, and so does "yes", which isn't
    // a boolean in this schema.
    const std::pair<const char*, K> cases[] = {
        {"'9782070360024'", K::Text}, {"\"0451524934\"", K::Text}, {"!!str 9782070360024", K::Text}, {"9782070360024", K::Int},
        {"0x1F", K::Int},             {"0o17", K::Int},            {"1.5e3", K::Float},            {".inf", K::Float},
        {"99999999999999999999999", K::Float},                     {"978-2-07-036002-4", K::Text}, {"207036002X", K::Text},
        {"yes", K::Text},             {"True", K::Bool},           {"~", K::Null},                 {"", K::Null},
        {"|\n  12\n", K::Text},     {"1.", K::Float},            {".5", K::Float},               {"1e5", K::Float},
        {"1.2.3", K::Text},           {"-.inf", K::Float},         {".NaN", K::Float},             {"e5", K::Text},
        {"0xZZ", K::Text},            {"12abc", K::Text},
    };
    for (const auto& [scalar, kind] : cases) {
        // The scalar becomes the value of a one-key map, so the empty one is tested as a key with
        // nothing after it, which reads as null.
        const strict_yaml::Value doc = strict_yaml::parse(QStringLiteral("v: ") + QString::fromUtf8(scalar));
        ASSERT_TRUE(doc.has(QStringLiteral("v"))) << scalar;
        EXPECT_EQ(doc.find(QStringLiteral("v"))->kind(), kind) << scalar;
    }
    // The text form comes from the value, not from its spelling: 0x1F is 16 + 15 = 31.
    EXPECT_EQ(strict_yaml::parse(QStringLiteral("v: 0x1F")).find(QStringLiteral("v"))->textForm(), QStringLiteral("31"));
    // A tag that the content can't satisfy is an error; the value doesn't quietly fall back to
    // text.
    EXPECT_THROW(strict_yaml::parse(QStringLiteral("v: !!int abc")), strict_yaml::ParseError);
    // An anchor alone is harmless; only its use is refused.
    EXPECT_NO_THROW(strict_yaml::parse(QStringLiteral("v: &a 1")));
}

// Keys are the same exactly when their scalars are: a repeated one is refused, a look-alike of
// another type is not. A map as large as the tree may be is checked key by key, each once.
TEST(SharedListHostileTest, DuplicateKeysAreTheSameScalarsOnly) {
    // Type and value decide, not spelling: 0x1F and 31 are the same integer, and 'a' and a the
    // same text, but 1, '1' and 1.0 are three different keys. The two zeros are equal, while NaN
    // equals nothing, itself included. Lists used as keys aren't compared, and the same key in two
    // separate maps is no repeat.
    const struct {
        const char* yaml;
        bool duplicate;
    } cases[] = {
        {"a: 1\na: 2", true},         {"'a': 1\na: 2", true},      {"1: x\n1: y", true},
        {"1: x\n'1': y", false},      {"1: x\n1.0: y", false},     {"0.0: x\n-0.0: y", true},
        {".nan: x\n.nan: y", false},  {"true: x\nTrue: y", true},  {"~: x\nnull: y", true},
        {"0x1F: x\n31: y", true},     {"[1]: x\n[1]: y", false},   {"a: {b: 1}\nc: {b: 2}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yaml);
        if (c.duplicate) {
            EXPECT_THROW(strict_yaml::parse(QString::fromUtf8(c.yaml)), strict_yaml::ParseError);
        } else {
            EXPECT_NO_THROW(strict_yaml::parse(QString::fromUtf8(c.yaml)));
        }
    }
    QString many;
    // With 40,000 keys, comparing each one with all those before it would take some 800 million
    // comparisons, so a slow duplicate check shows here as a test that drags.
    for (int i = 0; i < 40000; ++i) many += QStringLiteral("k%1: v\n").arg(i);
    const strict_yaml::Value wide = strict_yaml::parse(many);
    EXPECT_EQ(wide.entries().size(), 40000u);
    try {
        // Repeats the last key, so the duplicate appears only after 40,000 different ones have
        // been accepted; the message must still name it.
        strict_yaml::parse(many + QStringLiteral("k39999: again\n"));
        ADD_FAILURE() << "a repeated key was read";
    } catch (const strict_yaml::ParseError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("duplicate key \"k39999\""))) << e.what();
    }
}

}  // namespace
