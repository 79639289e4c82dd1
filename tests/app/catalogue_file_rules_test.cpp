// The catalogue files' pure rules: the dated names, the CSV localisation in French, English and
// German with the real translation files, the dialect's edge cases, and the archive size line.

#include <gtest/gtest.h>

#include "screens/backup/catalogue_file_rules.h"
#include "services/translation_service.h"
#include "utils/language_constants.h"

namespace {

namespace csv_rules = catalogue_file_rules;

// Returns a lookup fixed to one language. The static initialiser loads the translation files on
// the first call only, so the three languages of a test share one load.
TranslateFn lookupIn(const char* language) {
    static const bool loaded = [] {
        TranslationService::loadTranslations();
        return true;
    }();
    (void)loaded;
    // The code is copied into a QString that the lambda captures by value, because the returned
    // function outlives this call and must not refer to its locals.
    const QString code = QLatin1String(language);
    return TranslationService::lookupFor([code] { return language_constants::LocaleTag(code); });
}

// The core's export in the shape it has: byte-order mark, CR LF, formula cells already quoted
// with an apostrophe.
const QByteArray kCoreCsv =
    "\xEF\xBB\xBFtitle;authors;isbn;publisher;publication_year;language;ownership_status;reading_status;user_rating;"
    "price;tags;added_at\r\n"
    "L'Étranger;Albert Camus;9782070360024;Gallimard;1942;;owned;to_read;4;7.5;Roman, Classiques;2026-03-05T09:07:00Z\r\n"
    "read;;;;;;wishlist;read;;;;\r\n";

TEST(CatalogueFileRulesTest, TheCoreExportIsLocalisedInEachLanguage) {
    struct Case {
        const char* language;
        QByteArray header;
        QByteArray firstRow;
        QByteArray secondRow;
    };
    const Case cases[] = {
        {"fr",
         "\"Titre\";\"Auteurs\";\"ISBN\";\"Éditeur\";\"Année\";\"Langue\";\"Possession\";\"Statut de lecture\";\"Note\";"
         "\"Prix\";\"Étagères\";\"Ajouté le\"",
         "\"L'Étranger\";\"Albert Camus\";9782070360024;\"Gallimard\";1942;\"\";\"Possédé\";\"À lire\";4;7.5;"
         "\"Roman, Classiques\";\"2026-03-05T09:07:00Z\"",
         "\"read\";\"\";\"\";\"\";\"\";\"\";\"Liste d'envies\";\"Lu\";\"\";\"\";\"\";\"\""},
        {"en",
         "\"Title\";\"Authors\";\"ISBN\";\"Publisher\";\"Year\";\"Language\";\"Ownership\";\"Reading status\";\"Rating\";"
         "\"Price\";\"Shelves\";\"Added on\"",
         "\"L'Étranger\";\"Albert Camus\";9782070360024;\"Gallimard\";1942;\"\";\"Owned\";\"To read\";4;7.5;"
         "\"Roman, Classiques\";\"2026-03-05T09:07:00Z\"",
         "\"read\";\"\";\"\";\"\";\"\";\"\";\"Wish list\";\"Read\";\"\";\"\";\"\";\"\""},
        {"de",
         "\"Titel\";\"Autoren\";\"ISBN\";\"Verlag\";\"Jahr\";\"Sprache\";\"Besitz\";\"Lesestatus\";\"Bewertung\";"
         "\"Preis\";\"Regale\";\"Hinzugefügt am\"",
         "\"L'Étranger\";\"Albert Camus\";9782070360024;\"Gallimard\";1942;\"\";\"Im Besitz\";\"Zu lesen\";4;7.5;"
         "\"Roman, Classiques\";\"2026-03-05T09:07:00Z\"",
         "\"read\";\"\";\"\";\"\";\"\";\"\";\"Wunschliste\";\"Gelesen\";\"\";\"\";\"\";\"\""},
    };
    for (const Case& c : cases) {
        const TranslateFn t = lookupIn(c.language);
        // Titles and values change, cell contents otherwise stay. In the second row "read" is both
        // a title and a reading status: only the latter becomes "Lu" in French. Numeric cells such
        // as 1942 and 7.5 stay bare, while text and empty cells are quoted. The input's CR LF
        // comes out as LF.
        const QByteArray out = csv_rules::localizeCsv(kCoreCsv, csv_rules::headerLabels(t), csv_rules::valueLabels(t));
        const QByteArray expected = "\xEF\xBB\xBF" + c.header + "\n" + c.firstRow + "\n" + c.secondRow + "\n";
        EXPECT_EQ(QString::fromUtf8(out), QString::fromUtf8(expected)) << c.language;
    }
}

TEST(CatalogueFileRulesTest, TheDialectsEdgeCasesKeepTheFile) {
    const csv_rules::HeaderLabels headers = {{QStringLiteral("title"), QStringLiteral("Titre")},
                                         {QStringLiteral("isbn"), QStringLiteral("ISBN")},
                                         {QStringLiteral("reading_status"), QStringLiteral("Statut")}};
    // Only one value of one column is mapped, so the cases can tell a translated word from one
    // that passes through, such as "unknown".
    const csv_rules::ValueLabels values = {
        {QStringLiteral("reading_status"), {{QStringLiteral("to_read"), QStringLiteral("À lire")}}}};
    struct Case {
        const char* name;
        QByteArray in;
        QByteArray out;  // empty: the input comes back byte for byte
    };
    // Two kinds of outcome are covered. Readable input is rewritten cell by cell, keeping its row
    // lengths and whether it ends in a line feed. Input with no known column, invalid UTF-8 or an
    // open quote is returned whole, so even the quotes around "when" stay as they were.
    const Case cases[] = {
        {"no byte-order mark in, none out", "title;reading_status\nDune;to_read\n", "\"Titre\";\"Statut\"\n\"Dune\";\"À lire\"\n"},
        {"byte-order mark kept", "\xEF\xBB\xBFtitle\nDune", "\xEF\xBB\xBF\"Titre\"\n\"Dune\""},
        {"status word in another column left alone", "title;reading_status\nto_read;unknown\n",
         "\"Titre\";\"Statut\"\n\"to_read\";\"unknown\"\n"},
        {"numeric ISBN bare, hyphenated quoted", "isbn\n9782070360024\n978-2-07-036002-4\n",
         "\"ISBN\"\n9782070360024\n\"978-2-07-036002-4\"\n"},
        {"quoted line feed and quotes survive", "title\n\"A \"\"B\"\"\nC\"\n", "\"Titre\"\n\"A \"\"B\"\"\nC\"\n"},
        {"short rows keep their length", "title;isbn;reading_status\nDune\n", "\"Titre\";\"ISBN\";\"Statut\"\n\"Dune\"\n"},
        {"empty middle line is one empty cell", "title\n\nDune\n", "\"Titre\"\n\"\"\n\"Dune\"\n"},
        {"only unknown keys", "name;\"when\"\nDune;1965\n", ""},
        {"not UTF-8", "title\n\xFF\xFE\n", ""},
        {"unterminated quote", "title\n\"Dune\n", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        // An empty expectation stands for the input itself, which keeps the refused files from
        // being spelled out twice.
        const QByteArray expected = c.out.isEmpty() ? c.in : c.out;
        EXPECT_EQ(csv_rules::localizeCsv(c.in, headers, values), expected) << c.name;
    }
    // Plain decimal numbers stay bare and keep their exact spelling, including the spaces around "
    // 1e10 ".
    for (const char* number : {"12", "-3.5", " 1e10 ", ".5", "+7."}) {
        EXPECT_EQ(csv_rules::csvEscapeField(QLatin1String(number)), QLatin1String(number)) << number;
    }
    // Whatever is not a plain decimal number is quoted, including the empty text, a decimal comma
    // and digits split by a space.
    for (const char* text : {"", "0x1F", "inf", "NaN", "1,5", "12 345"}) {
        EXPECT_EQ(csv_rules::csvEscapeField(QLatin1String(text)), QLatin1Char('"') + QLatin1String(text) + QLatin1Char('"')) << text;
    }
}

TEST(CatalogueFileRulesTest, NamesAndSizesFollowTheLocalClock) {
    // A QDateTime built from a date and a time is in local time, so the expected names hold in
    // whatever zone the test runs. The 42 seconds appear in none of them.
    const QDateTime time(QDate(2026, 3, 5), QTime(9, 7, 42));
    EXPECT_EQ(csv_rules::catalogueCsvFilename(time), QStringLiteral("shelvio_catalogue_2026-03-05_09-07.csv"));
    EXPECT_EQ(csv_rules::catalogueJsonFilename(time), QStringLiteral("shelvio_backup_2026-03-05.json"));
    EXPECT_EQ(csv_rules::fullBackupFilename(time), QStringLiteral("shelvio-backup-20260305-0907.svbackup"));
    // Sizes round to the nearest 1,024 bytes with halves going up: 1535 is just under 1.5 and
    // gives 1, 1536 is exactly 1.5 and gives 2.
    const std::pair<qint64, qint64> sizes[] = {{0, 0}, {511, 0}, {512, 1}, {1535, 1}, {1536, 2}, {2048, 2}};
    for (const auto& [bytes, kb] : sizes) EXPECT_EQ(csv_rules::roundedKilobytes(bytes), kb) << bytes;
}

}  // namespace
