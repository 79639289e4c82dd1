// The curated list model, its strict reader with the caps shared with the shared lists, the
// loader over a folder of fixtures, and a check of every list that ships.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "shared_lists/collection_import_service.h"
#include "shared_lists/curated_lists_service.h"
#include "shared_lists/curated_yaml.h"
#include "utils/isbn_validator.h"

namespace {

// Runs the two reading steps in a row, text to document and document to list. A failure in either
// leaves as an exception, which failureOf() turns into text.
CuratedList listOf(const QString& yaml) { return curated_yaml::listFromYaml(curated_yaml::parseDocument(yaml)); }

// The failure's text, or "no failure".
QString failureOf(const QString& yaml) {
    // Returns the message instead of letting the exception through, so a table of cases can
    // compare it. A document that reads without error gives a text that matches none of the
    // expected messages.
    try {
        listOf(yaml);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("no failure");
}

// The four keys a list cannot do without. It ends with a line break, so a test can append another
// key and still have a valid document.
const char* kMinimal = "id: l\ntitle: T\ndescription: D\nbooks: []\n";

TEST(CuratedListReading, FieldsAndFallbacks) {
    const CuratedList plain = listOf(QString::fromLatin1(kMinimal));
    // A title given as plain text has no language of its own. It is kept under "default" and
    // answers for each language asked.
    EXPECT_EQ(plain.title(QStringLiteral("it")), QStringLiteral("T"));
    EXPECT_EQ(plain.titles().first().first, QStringLiteral("default"));
    // A list that says nothing about its status counts as a draft.
    EXPECT_EQ(plain.curationStatus(), QStringLiteral("draft"));
    EXPECT_TRUE(plain.tags().isEmpty());
    EXPECT_TRUE(plain.contentLanguages().isEmpty());

    // One document with many allowed forms at once: a book as quoted text and one as a map, titles
    // by language, and unquoted numbers among tags and authors. Those numbers are read as text,
    // while an unquoted ISBN is refused in the failure test below.
    const CuratedList mapped = listOf(QStringLiteral(
        "id: l\nversion: 2\ntitle: {fr: Titre, de: Titel}\ndescription: {en: Words, default: Other}\n"
        "tags: [SF, 1984]\ncontent_languages: [fr]\ncover_url: https://x/c.jpg\ncontributor: Ana\nbooks:\n"
        "  - \"9782070360024\"\n  - isbn: \"9780441172719\"\n    page_count: 412\n    authors: [Frank Herbert, 1920]\n"
        "    alt_editions: {fr: \"9782266320481\"}\n"));
    // Italian is asked for, and there is neither Italian nor English, so the first entry in file
    // order answers.
    EXPECT_EQ(mapped.title(QStringLiteral("it")), QStringLiteral("Titre"));
    // English is preferred to "default" when the language asked for is missing.
    EXPECT_EQ(mapped.description(QStringLiteral("it")), QStringLiteral("Words"));
    EXPECT_EQ(mapped.tags(), (QStringList{QStringLiteral("SF"), QStringLiteral("1984")}));
    EXPECT_EQ(mapped.contributor(), QStringLiteral("Ana"));
    ASSERT_EQ(mapped.books().size(), 2);
    EXPECT_EQ(mapped.books()[0].isbn(), QStringLiteral("9782070360024"));
    EXPECT_EQ(mapped.books()[1].pageCount(), 412);
    EXPECT_EQ(mapped.books()[1].authors(), (QStringList{QStringLiteral("Frank Herbert"), QStringLiteral("1920")}));
    // The main ISBN comes first, followed by those of the other editions.
    EXPECT_EQ(mapped.books()[1].allIsbns(), (QStringList{QStringLiteral("9780441172719"), QStringLiteral("9782266320481")}));

    struct Status {
        const char* yaml;
        const char* status;
    };
    // Only the exact word "reviewed" counts, after spaces around it are trimmed. "Reviewed" with a
    // capital and the unknown "approved" both fall back to "draft" without an error.
    for (const Status& s : {Status{"curation_status: \"  reviewed \"\n", "reviewed"}, Status{"curation_status: Reviewed\n", "draft"},
                            Status{"curation_status: approved\n", "draft"}, Status{"", "draft"}}) {
        SCOPED_TRACE(s.yaml);
        EXPECT_EQ(listOf(QString::fromLatin1(kMinimal) + QString::fromLatin1(s.yaml)).curationStatus(), QString::fromLatin1(s.status));
    }
}

// Compares the complete messages, since they have to tell the author of a list what to correct:
// the place, the expected kind, the kind found and the value.
TEST(CuratedListReading, FailuresAndTheirTexts) {
    struct Case {
        const char* name;
        const char* yaml;
        const char* text;
    };
    const Case cases[] = {
        {"unquoted ISBN", "id: l\ntitle: T\ndescription: D\nbooks:\n  - 9782070360024\n", "Invalid book format: 9782070360024"},
        {"a list as a book", "id: l\ntitle: T\ndescription: D\nbooks:\n  - [a]\n", "Invalid book format: [a]"},
        {"unquoted ISBN in a map", "id: l\ntitle: T\ndescription: D\nbooks:\n  - isbn: 9782070360024\n",
         "book 1: \"isbn\" must be a text, not an integer (9782070360024)"},
        {"no id", "title: T\ndescription: D\nbooks: []\n", "the list \"id\" is missing"},
        {"numeric id", "id: 12\ntitle: T\ndescription: D\nbooks: []\n", "the list \"id\" must be a text, not an integer (12)"},
        {"no description", "id: l\ntitle: T\nbooks: []\n", "\"description\" is missing"},
        {"books not a list", "id: l\ntitle: T\ndescription: D\nbooks: 3\n", "\"books\" must be a list, not an integer (3)"},
        {"version not an integer", "id: l\nversion: one\ntitle: T\ndescription: D\nbooks: []\n",
         "\"version\" must be an integer, not a text (one)"},
        {"a numeric title value", "id: l\ntitle: {en: 1984}\ndescription: D\nbooks: []\n",
         "\"title\" \"en\" must be a text, not an integer (1984)"},
        {"page count as text", "id: l\ntitle: T\ndescription: D\nbooks:\n  - {isbn: \"1\", page_count: many}\n",
         "book 1: \"page_count\" must be a whole number, not a text (many)"},
        {"an alias", "id: &a l\ntitle: *a\ndescription: D\nbooks: []\n", "YAML parsing error: line 2, column 8: aliases are not accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(QString::fromLatin1(c.yaml)), QString::fromUtf8(c.text));
    }
}

// Checks that the import of shared lists refuses the same oversized or aliased input as the reader
// of curated lists, through each of its three entry points.
TEST(CuratedListReading, CapsHoldForSharedListsToo) {
    QString many = QStringLiteral("title: T\nbooks:\n");
    // The loop includes the limit itself, so it writes one book more than allowed: 10001 entries
    // for a limit of 10000.
    for (int i = 0; i <= curated_yaml::kMaxBooks; ++i) many += QStringLiteral("  - \"%1\"\n").arg(i);
    // The filler alone is as long as the largest file allowed, so the keys around it push the text
    // over the limit.
    const QString huge = QStringLiteral("title: T\nbooks: []\ndescription: \"") + QString(curated_yaml::kMaxFileBytes, QLatin1Char('x')) +
                         QStringLiteral("\"\n");
    struct Case {
        const char* name;
        QString text;
        const char* error;
    };
    const Case cases[] = {
        {"too many books", many, "Too many books (more than 10000)"},
        {"too large", huge, "List file too large (more than 1 MiB)"},
        {"an alias", QStringLiteral("title: &t T\nbooks: [*t]\n"), "YAML parsing error: line 2, column 9: aliases are not accepted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three entry points report the same problem in their own ways: validateYaml() returns
        // the text, getPreview() sets a flag, and parseSharedList() throws.
        EXPECT_EQ(CollectionImportService::validateYaml(c.text), QString::fromLatin1(c.error));
        EXPECT_TRUE(CollectionImportService::getPreview(c.text).failed);
        try {
            CollectionImportService::parseSharedList(c.text);
            // Reached only if the text was accepted, which would otherwise go unnoticed.
            ADD_FAILURE() << "read";
        } catch (const SharedListError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromLatin1(c.error));
        }
    }
    // Within the caps a shared list still reads (the list's own, laxer rules).
    EXPECT_EQ(CollectionImportService::parseSharedList(QStringLiteral("title: T\nbooks: [\"1\"]\n")).books().size(), 1);
}

// Makes a book without an ISBN, so a title can come only from the title or the note. Arguments
// left out stay unset, which is not the same as an empty text or list.
CuratedBook bookOf(std::optional<QString> note, std::optional<QString> title = std::nullopt,
                   std::optional<QStringList> authors = std::nullopt) {
    return CuratedBook({.isbn = QString(), .note = std::move(note), .authors = std::move(authors), .title = std::move(title)});
}

TEST(CuratedBookTest, TitlesAndAuthorsFromTheNote) {
    struct Case {
        const char* name;
        CuratedBook book;
        // The title to show and the title used to identify the book. The first may be a whole
        // note, the second needs a real title or a note that splits into title and author.
        std::optional<QString> display, identity;
        QStringList authors;
    };
    // A note is split at " - ": "Dune - Frank Herbert (1965)" gives the title "Dune" and the
    // author "Frank Herbert", with the year dropped. "(circa 1965)" is not just a year, so it
    // stays in the name. Without a separator, or with nothing before it, the trimmed note is shown
    // but gives no identity. An explicit title and authors take precedence over the note.
    const Case cases[] = {
        {"title - author (year)", bookOf(QStringLiteral("Dune - Frank Herbert (1965)")), QStringLiteral("Dune"), QStringLiteral("Dune"),
         {QStringLiteral("Frank Herbert")}},
        {"a word in the parentheses stays", bookOf(QStringLiteral("Dune - Frank Herbert (circa 1965)")), QStringLiteral("Dune"),
         QStringLiteral("Dune"), {QStringLiteral("Frank Herbert (circa 1965)")}},
        {"no separator", bookOf(QStringLiteral("  Just a note  ")), QStringLiteral("Just a note"), std::nullopt, {}},
        {"separator at the start", bookOf(QStringLiteral(" - Anonymous")), QStringLiteral("- Anonymous"), std::nullopt, {}},
        {"title and authors win", bookOf(QStringLiteral("X - Y"), QStringLiteral(" Emma "), QStringList{QStringLiteral("Jane Austen")}),
         QStringLiteral("Emma"), QStringLiteral("Emma"), {QStringLiteral("Jane Austen")}},
        {"nothing", bookOf(std::nullopt), std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.book.displayTitle(), c.display);
        EXPECT_EQ(c.book.identityTitle(), c.identity);
        EXPECT_EQ(c.book.identityAuthors(), c.authors);
    }
}

TEST(CuratedBookTest, EditionsAndLanguages) {
    // An empty main ISBN and an edition of spaces only must both be left out, or lookups would be
    // made with blank values.
    const CuratedBook blank({.isbn = QString(), .altEditions = QList<std::pair<QString, QString>>{{QStringLiteral("fr"), QStringLiteral("  ")}}});
    EXPECT_TRUE(blank.allIsbns().isEmpty());
    // The German edition is present but empty, so a search for German and then French must pass
    // over it and reach the French one.
    const CuratedBook book({.isbn = QStringLiteral("main"),
                            .altEditions = QList<std::pair<QString, QString>>{{QStringLiteral("de"), QString()},
                                                                              {QStringLiteral("fr"), QStringLiteral("fr-ed")}}});
    EXPECT_EQ(book.isbnForLanguages({QStringLiteral("de"), QStringLiteral("fr")}), QStringLiteral("fr-ed"));
    // When no edition fits the languages asked for, the main ISBN is the answer.
    EXPECT_EQ(book.isbnForLanguages({QStringLiteral("it")}), QStringLiteral("main"));

    // Builds a list with nothing but an id and its languages, the only things the split looks at
    // or the checks read.
    auto list = [](const char* id, QStringList languages) {
        CuratedList::Fields f;
        f.id = QString::fromLatin1(id);
        f.contentLanguages = std::move(languages);
        return CuratedList(std::move(f));
    };
    // A list matches if one of its languages is the reader's, in whatever position: "c" has French
    // second and still matches. "d" does not, because "FR" and "fr" are compared with regard to
    // case. "b" names no language and goes with the others.
    const CuratedListPartition parts = partitionCuratedListsByLanguage(
        {list("a", {QStringLiteral("en")}), list("b", {}), list("c", {QStringLiteral("de"), QStringLiteral("fr")}), list("d", {QStringLiteral("FR")})},
        {QStringLiteral("fr")});
    ASSERT_EQ(parts.inReaderLanguages.size(), 1);
    EXPECT_EQ(parts.inReaderLanguages[0].id(), QStringLiteral("c"));
    ASSERT_EQ(parts.otherLanguages.size(), 3);
    // Each group keeps the order of the input, here a, b, d.
    EXPECT_EQ(parts.otherLanguages[1].id(), QStringLiteral("b"));
}

// Writes small list folders into a temporary directory, which each test gets anew and which is
// removed with the fixture.
class CuratedListsLoaderTest : public ::testing::Test {
protected:
    // Creates the folders above the file and overwrites an existing file, which the index test
    // uses to repair a broken index.
    void write(const QString& path, const QString& text) {
        const QString full = _dir.filePath(path);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    // File name and list id are separate arguments, because the loader finds lists by file name
    // while duplicates are judged by the id inside.
    void writeList(const QString& folder, const QString& file, const QString& id, const QString& title) {
        write(folder + QLatin1Char('/') + file + QStringLiteral(".yml"),
              QStringLiteral("id: %1\ntitle: %2\ndescription: D\nbooks: [\"9780441172719\"]\n").arg(id, title));
    }
    // Reduces lists to their ids in order, so one comparison covers content, order and count.
    static QStringList ids(const QList<CuratedList>& lists) {
        QStringList out;
        for (const CuratedList& l : lists) out << l.id();
        return out;
    }

    QTemporaryDir _dir;
};

// Covers how the loader finds, keeps and merges lists. The steps share one service on purpose,
// because its cache from earlier calls is part of what is checked.
TEST_F(CuratedListsLoaderTest, FallbackFoldersCacheAndDuplicates) {
    // "shared" stands in two categories, "missing" has no file and "bad" will be malformed. Only
    // the second category names an icon.
    write(QStringLiteral("index.yml"),
          QStringLiteral("categories:\n"
                         "  - {id: themes, title: {fr: Thèmes, en: Themes}, lists: [prized, shared, missing, bad]}\n"
                         "  - {id: genres, title: {fr: Genres}, icon: category, lists: [shared, twin_a]}\n"
                         "  - {id: awards, title: {en: Prizes}, lists: [twin_b]}\n"));
    // Lies in the awards folder although the themes category names it, so it can be found only by
    // looking beyond the category's own folder.
    writeList(QStringLiteral("awards"), QStringLiteral("prized"), QStringLiteral("prized"), QStringLiteral("Prized"));
    writeList(QStringLiteral("themes"), QStringLiteral("shared"), QStringLiteral("shared"), QStringLiteral("From themes"));
    writeList(QStringLiteral("genres"), QStringLiteral("shared"), QStringLiteral("shared"), QStringLiteral("From genres"));
    // The ISBN is not quoted, which the reader refuses.
    write(QStringLiteral("themes/bad.yml"), QStringLiteral("id: bad\ntitle: T\ndescription: D\nbooks:\n  - 9780441172719\n"));
    writeList(QStringLiteral("genres"), QStringLiteral("twin_a"), QStringLiteral("twin"), QStringLiteral("First twin"));
    writeList(QStringLiteral("awards"), QStringLiteral("twin_b"), QStringLiteral("twin"), QStringLiteral("Second twin"));

    CuratedListsService service(_dir.path());
    const QList<CuratedCategory> categories = service.loadCategories();
    ASSERT_EQ(categories.size(), 3);
    // The icon used when the index names none.
    EXPECT_EQ(categories[0].icon(), QStringLiteral("list"));
    EXPECT_EQ(categories[1].icon(), QStringLiteral("category"));
    // English is chosen for an unknown language even though French stands first in the index. The
    // next category has only French, so French answers there.
    EXPECT_EQ(categories[0].title(QStringLiteral("it")), QStringLiteral("Themes"));
    EXPECT_EQ(categories[1].title(QStringLiteral("it")), QStringLiteral("Genres"));

    // Found in a fallback folder; missing and malformed lists are left out.
    const QList<CuratedList> themes = service.loadListsForCategory(categories[0]);
    // The order follows the index, and the two lists that cannot be loaded leave no gap and raise
    // no error.
    EXPECT_EQ(ids(themes), (QStringList{QStringLiteral("prized"), QStringLiteral("shared")}));
    // The category's own folder first, then the cache: the genres copy is never read.
    EXPECT_EQ(themes[1].title(QStringLiteral("en")), QStringLiteral("From themes"));
    // With this file gone, a new read could find only the copy in the genres folder. Getting "From
    // themes" again below therefore proves that the cache answered.
    ASSERT_TRUE(QFile::remove(_dir.filePath(QStringLiteral("themes/shared.yml"))));
    const QList<CuratedList> genres = service.loadListsForCategory(categories[1]);
    EXPECT_EQ(genres[0].title(QStringLiteral("en")), QStringLiteral("From themes"));
    // A list found in no folder gives an empty result, not an exception.
    EXPECT_FALSE(service.loadList(QStringLiteral("missing"), QStringLiteral("themes")));

    // Two files of one id: both cached under their file names, listed once, the earlier first.
    const QList<CuratedList> all = service.loadAllLists();
    // Five files were read for four names, but "twin" appears once, because lists are merged by
    // their id and not by file name.
    EXPECT_EQ(ids(all), (QStringList{QStringLiteral("prized"), QStringLiteral("shared"), QStringLiteral("twin")}));
    EXPECT_EQ(all[2].title(QStringLiteral("en")), QStringLiteral("First twin"));
    // The second twin is left out of the full listing but can still be loaded by its own file
    // name.
    ASSERT_TRUE(service.loadList(QStringLiteral("twin_b"), QStringLiteral("awards")));
    EXPECT_EQ(service.loadList(QStringLiteral("twin_b"), QStringLiteral("awards"))->title(QStringLiteral("en")),
              QStringLiteral("Second twin"));

    // A list that appears later is found on the next request: nothing was cached for it.
    writeList(QStringLiteral("manga"), QStringLiteral("missing"), QStringLiteral("missing"), QStringLiteral("Late"));
    // The file was written to a "manga" folder that the index does not mention, so the fallback
    // search is not limited to the categories of the index.
    EXPECT_TRUE(service.loadList(QStringLiteral("missing"), QStringLiteral("themes")));
}

// Uses one service over a folder that has first no index, then a wrong one, then a good one. A
// failure must not be remembered, or the last step could not succeed.
TEST_F(CuratedListsLoaderTest, ABadIndexFailsAndIsReadAgainLater) {
    CuratedListsService service(_dir.path());
    EXPECT_THROW(service.loadCategories(), std::exception);
    // A list may have a plain text as its title, a category may not: it needs a map by language.
    write(QStringLiteral("index.yml"), QStringLiteral("categories:\n  - {id: x, title: Plain, lists: []}\n"));
    try {
        service.loadCategories();
        ADD_FAILURE() << "read";
    } catch (const SharedListError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("the category \"title\" must be a map, not a text (Plain)"));
    }
    // Loading all lists needs the index, so the same failure comes through instead of an empty
    // result that would look like success.
    EXPECT_THROW(service.loadAllLists(), SharedListError);
    write(QStringLiteral("index.yml"), QStringLiteral("categories:\n  - {id: x, title: {en: X}, lists: []}\n"));
    EXPECT_EQ(service.loadCategories().size(), 1);
}

// Every list that ships: it reads, its ids are unique and match its file, every ISBN is a valid
// ISBN-13, the index names it, and the resource holds it.
TEST(CuratedListAssets, EveryShippedListLoadsAndEveryIsbnIsValid) {
    // Reads the files from the source tree, so a list can be checked by its path; the compiled-in
    // copy is compared at the end.
    const QString root = QStringLiteral(SHELVIO_SOURCE_DIR "/app/assets/curated_lists");
    CuratedListsService files(root);
    const QList<CuratedCategory> categories = files.loadCategories();
    ASSERT_GE(categories.size(), 4);
    // Ids of the lists that could be read. It serves to find duplicates and is later compared with
    // the files on disk and the compiled-in copy.
    QSet<QString> named;
    QSet<QString> languages;
    int books = 0;
    for (const CuratedCategory& category : categories) {
        SCOPED_TRACE(category.id().toStdString());
        EXPECT_FALSE(category.title(QStringLiteral("en")).isEmpty());
        EXPECT_FALSE(category.title(QStringLiteral("fr")).isEmpty());
        for (const QString& listId : category.lists()) {
            SCOPED_TRACE(listId.toStdString());
            // Built from the category's own folder, without the loader's fallback search, so a
            // list lying in the wrong folder fails here.
            const QString path = root + QLatin1Char('/') + category.id() + QLatin1Char('/') + listId + QStringLiteral(".yml");
            CuratedList list = CuratedList(CuratedList::Fields{});
            try {
                // Reads the file directly because the loader leaves out a malformed list without a
                // word, while this call throws and gives the reason.
                list = CuratedListsService::readListFile(path);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
                // Goes on with the next list, so one run reports all broken files and not just the
                // first.
                continue;
            }
            EXPECT_EQ(list.id(), listId);
            // A list may stand in one category only; a second mention fails.
            EXPECT_FALSE(named.contains(list.id()));
            named.insert(list.id());
            // Lists that ship must say "reviewed" outright, since a missing status would be read
            // as "draft".
            EXPECT_EQ(list.curationStatus(), QStringLiteral("reviewed"));
            EXPECT_FALSE(list.contentLanguages().isEmpty());
            for (const QString& l : list.contentLanguages()) languages.insert(l);
            EXPECT_GE(list.books().size(), 8);
            EXPECT_FALSE(list.title(QStringLiteral("en")).isEmpty());
            EXPECT_FALSE(list.title(QStringLiteral("fr")).isEmpty());
            for (const CuratedBook& book : list.books()) {
                ++books;
                EXPECT_TRUE(book.displayTitle()) << book.isbn().toStdString();
                // Needs an explicit title or a note of the form "title - author"; a plain remark
                // is enough for display but not here.
                EXPECT_TRUE(book.identityTitle()) << book.isbn().toStdString();
                EXPECT_FALSE(book.identityAuthors().isEmpty()) << book.isbn().toStdString();
                for (const QString& isbn : book.allIsbns()) {
                    // Rules out ISBN-10 and hyphenated forms, which the validity check alone might
                    // let through. The ISBNs of other editions are held to the same rule.
                    EXPECT_EQ(isbn.size(), 13) << isbn.toStdString();
                    EXPECT_TRUE(IsbnValidator::isValid(isbn)) << isbn.toStdString();
                }
            }
        }
    }
    EXPECT_TRUE(languages.contains(QStringLiteral("en")));
    EXPECT_TRUE(languages.contains(QStringLiteral("fr")));
    EXPECT_GE(named.size(), 8);
    // More than the lists' own minimum guarantees: eight lists of eight books would be only 64.
    EXPECT_GT(books, 80);

    // No file the index forgets, and the compiled-in copy holds the same lists.
    QDirIterator it(root, {QStringLiteral("*.yml")}, QDir::Files, QDirIterator::Subdirectories);
    // Now the other way round, from the files to the index. The index file itself is not a list
    // and is skipped.
    int listFiles = 0;
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (file.fileName() == QLatin1String("index.yml")) continue;
        ++listFiles;
        EXPECT_TRUE(named.contains(file.baseName())) << file.filePath().toStdString();
    }
    // Each file name is known, and the counts agree, so files and index match one to one. Two
    // files of one name in different folders would pass the check above but not this one.
    EXPECT_EQ(listFiles, named.size());
    CuratedListsService& shipped = CuratedListsService::instance();
    EXPECT_EQ(shipped.loadCategories().size(), categories.size());
    // The full listing leaves out broken and doubled lists, so an equal count means that each list
    // is also present and readable in the compiled-in copy.
    EXPECT_EQ(shipped.loadAllLists().size(), named.size());
}

}  // namespace
