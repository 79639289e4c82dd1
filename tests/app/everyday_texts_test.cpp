// Small texts read in everyday use, in the shipped English and French: a label and its value
// ("Error: …" in English, "Erreur : …" in French), sizes in one unit system per language, one
// form for every date on screen, one spelling of "favourite", the operation log's readable
// labels and summaries, and fonts sized in pixels scaled without Qt's "Point size <= 0".

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

#include "backends/native_backup_backend.h"
#include "corewire/records/core_backup.h"
#include "models/copy.h"
#include "state/ui_text.h"
#include "screens/backup/auto_backup_rules.h"
#include "screens/book_details/book_action_rules.h"
#include "screens/book_details/book_details_rules.h"
#include "screens/copies/copy_sheet.h"
#include "screens/loans/loans_rules.h"
#include "screens/settings/operation_log_rules.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "support/test_core.h"
#include "theme/theme_data.h"
#include "utils/date_display.h"
#include "utils/label_text.h"
#include "utils/language_constants.h"
#include "utils/size_text.h"
#include "widgets/book_form/date_field.h"
#include "widgets/import/import_actions.h"
#include "widgets/import/import_summary_sheet.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

using language_constants::LocaleTag;

// The getter captures the tag by value and keeps answering it, so the returned lookup stays in one
// language and remains valid after this function's locals are gone. Translations are loaded first,
// so a test calling this does not depend on another one having run before it.
TranslateFn lookupIn(const char* language) {
    TranslationService::loadTranslations();
    const LocaleTag tag{QString::fromLatin1(language)};
    return TranslationService::lookupFor([tag] { return tag; });
}

// The value goes in untranslated, which is why "1 March" stays English in the French and German
// rows: just the label and the separator change. The key-echoing lookup is given "{value}" as
// label and "{label}" as value, so the check also proves that inserted text is not searched for
// placeholders a second time.
TEST(EverydayTexts, ALabelAndItsValueAsTheLanguageWritesThem) {
    const struct {
        const char* language;
        QString expected;
    } cases[] = {
        {"en", QStringLiteral("Due: 1 March")},
        {"fr", QStringLiteral("Retour prévu : 1 March")},
        {"de", QStringLiteral("Fällig: 1 March")},
    };
    for (const auto& c : cases) {
        const TranslateFn t = lookupIn(c.language);
        // The label is translated first, then joined to the value through the language's pattern:
        // in French "Retour prévu" and "1 March" go into "{label} : {value}" and give "Retour
        // prévu : 1 March".
        EXPECT_EQ(label_text::labelled(t, t(QStringLiteral("due_date_label")), QStringLiteral("1 March")), c.expected) << c.language;
    }
    // Without a pattern (a lookup that answers keys): the English form.
    EXPECT_EQ(label_text::labelled([](const QString& k) { return k; }, QStringLiteral("{value}"), QStringLiteral("{label}")),
              QStringLiteral("{value}: {label}"));
    // No language writes a blank before the colon but French.
    for (const QString& language : TranslationService::supportedLanguages()) {
        // Read through the locale rather than a lookup, so the pattern comes back with its
        // placeholders still in place and the loop covers each supported language, not just the
        // three above.
        const QString pattern = TranslationService::translateByLocale(language, QStringLiteral("label_value"));
        EXPECT_EQ(pattern, language == QLatin1String("fr") ? QStringLiteral("{label} : {value}") : QStringLiteral("{label}: {value}"))
            << language.toStdString();
    }
}

// The failure of an import, as the snack bar says it.
class ImportFailureTexts : public test_support::RealCoreDatabaseTest {
protected:
    // The base class goes first, since the directory used here comes from it. The picker answers a
    // path that this fixture never creates, which is what makes the import fail. Its coroutine
    // reads "this" from the stored lambda, so that lambda has to outlive the task.
    void SetUp() override {
        RealCoreDatabaseTest::SetUp();
        _window.resize(600, 400);
        _window.show();
        _services.backup = &_backup;
        _services.pickFile = [this](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return _dir.filePath(QStringLiteral("missing.csv")); };
    }
    void TearDown() override {
        // A failed assertion can leave the test with a bar still showing, so it is hidden here
        // while the window and the core are both still present.
        if (SnackBarMessenger::of(&_window)->current()) SnackBarMessenger::of(&_window)->hideCurrent();
        RealCoreDatabaseTest::TearDown();
    }
    QWidget _window;
    // Built with the fixture, before SetUp runs. The services declared after it keep a plain
    // pointer to it and are destroyed first, so keep this order.
    NativeBackupBackend _backup{test_support::core()};
    ImportActionServices _services;
};

TEST_F(ImportFailureTexts, SaysErrorTheWayTheLanguageWritesIt) {
    for (const auto& [language, start] : {std::pair{"en", "Error: "}, std::pair{"fr", "Erreur : "}}) {
        // Just the lookup changes between the rounds; the window, the backend and the missing file
        // stay the same, so a difference in the message comes from the language.
        _services.translate = lookupIn(language);
        test_support::waitFor(ImportActions::importCsv(&_window, _services));
        SnackBar* bar = SnackBarMessenger::of(&_window)->current();
        ASSERT_NE(bar, nullptr) << language;
        // The comparison stops at the prefix, because what follows is the cause of the failure,
        // whose wording this test does not fix.
        EXPECT_TRUE(bar->message().startsWith(QString::fromUtf8(start))) << language << ": " << bar->message().toStdString();
        // Cleared before the next round, so that the French check does not read the English bar.
        SnackBarMessenger::of(&_window)->hideCurrent();
    }
}

TEST(EverydayTexts, SizesInOneUnitSystemPerLanguage) {
    const struct {
        const char* language;
        // The first three characters have to be the digits: the last check below cuts them off
        // with mid(3), so "100 Mo" leaves " Mo", blank included, to compare with the end of the
        // usage line.
        QString cap;
        QString kilobytes;
        QString megabytes;
        QString bytes;
    } cases[] = {
        {"en", QStringLiteral("100 MB"), QStringLiteral("1.5 KB"), QStringLiteral("1.0 MB"), QStringLiteral("1023 B")},
        {"fr", QStringLiteral("100 Mo"), QStringLiteral("1.5 Ko"), QStringLiteral("1.0 Mo"), QStringLiteral("1023 o")},
        {"de", QStringLiteral("100 MB"), QStringLiteral("1.5 KB"), QStringLiteral("1.0 MB"), QStringLiteral("1023 B")},
    };
    for (const auto& c : cases) {
        const TranslateFn t = lookupIn(c.language);
        // The cap arrives as text and gets the unit added, while the calls below take a byte count
        // and pick the unit themselves.
        EXPECT_EQ(size_text::megabytes(t, QStringLiteral("100")), c.cap) << c.language;
        // Units step by 1024 and show one decimal: 1536 / 1024 = 1.5. The decimal sign is a point
        // in French too.
        EXPECT_EQ(auto_backup::formatBytes(1536, t), c.kilobytes) << c.language;
        // 1,048,576 is 1024 × 1024, the exact value at which the text moves on to megabytes
        // instead of reading 1024.0 KB.
        EXPECT_EQ(auto_backup::formatBytes(1'048'576, t), c.megabytes) << c.language;
        // The largest count still shown in bytes, one below the first step, and written without a
        // decimal.
        EXPECT_EQ(auto_backup::formatBytes(1023, t), c.bytes) << c.language;
        // The cover cache's usage line beside the cap speaks the same unit.
        EXPECT_TRUE(t(QStringLiteral("peer_cover_cache_usage")).endsWith(c.cap.mid(3))) << c.language;
    }
}

// Every screen that shows a day shows it in the same form for the same locale.
TEST(EverydayTexts, EveryDateOnScreenTakesOneForm) {
    // Day and month differ (5 and 3), so swapping them would show, and the single-digit hour,
    // minute and second below check the zero padding.
    const QDate day(2024, 3, 5);
    const QDateTime at(day, QTime(9, 5, 3));
    const struct {
        const char* locale;
        // The German value is computed by date_display::day itself, so that row checks that the
        // screens agree with each other; the English and French rows also fix the wording.
        QString expected;
    } cases[] = {
        {"en_US", QStringLiteral("Mar 5, 2024")},
        {"fr_FR", QStringLiteral("5 mars 2024")},
        {"de_DE", date_display::day(day, QLocale(QStringLiteral("de_DE")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const QLocale locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(date_display::day(day, locale), c.expected);
        // The formatters take different inputs: stored text with or without a time, a QDate, or a
        // QDateTime. The ones compared for equality must drop the time, so "2024-03-05T09:05:03"
        // gives the same text as "2024-03-05".
        EXPECT_EQ(loans_rules::formatDate(QStringLiteral("2024-03-05"), locale), c.expected);
        EXPECT_EQ(loans_rules::formatDate(QStringLiteral("2024-03-05T09:05:03"), locale), c.expected);
        EXPECT_EQ(book_action_rules::formatLoanDate(day, locale), c.expected);
        EXPECT_EQ(book_details_rules::formatDate(at, locale), c.expected);
        EXPECT_EQ(book_form::formatDateForDisplay(QStringLiteral("2024-03-05"), locale), c.expected);
        // Moments: the same day, then the time of day.
        EXPECT_TRUE(auto_backup::formatTime(at, locale).startsWith(c.expected + QLatin1Char(' ')));
        // The blank after the day proves that the day text ends there and that something follows.
        // The time itself is left open, since its form may vary with the locale.
        EXPECT_TRUE(operation_log_rules::formatTime(QStringLiteral("2024-03-05T09:05:03"), locale).startsWith(c.expected + QLatin1Char(' ')));
    }
    // The copy sheet shows the stored day that way and saves it as stored.
    ui_text::setLanguage(QStringLiteral("fr"));
    Copy::Fields f;
    f.id = "1";
    f.bookId = "b";
    f.status = "available";
    f.acquisitionDate = QStringLiteral("2024-03-05");
    // The sheet receives a French lookup but no locale; the shared interface language was switched
    // to French before building it, because the field's text is read straight after construction.
    CopySheet sheet(Copy(f), CopySheetSettings{}, lookupIn("fr"));
    EXPECT_EQ(sheet.dateField()->text(), QStringLiteral("5 mars 2024"));
    ASSERT_TRUE(sheet.save());
    // The answer is read after save() and must hold the ISO text put into the fields, not the
    // French text on display, or a day would change its stored form merely by being shown.
    EXPECT_EQ(sheet.answer()->value(QStringLiteral("acquisition_date")).toString(), QStringLiteral("2024-03-05"));
    // The interface language is shared by the whole process, so it is set to English again for the
    // tests that follow.
    ui_text::setLanguage(QStringLiteral("en"));

    // The third argument adds the seconds; without it the moment stops at the minutes. An invalid
    // date gives an empty text rather than a placeholder.
    EXPECT_EQ(date_display::moment(at, QLocale(QStringLiteral("fr_FR")), true), QStringLiteral("5 mars 2024 09:05:03"));
    EXPECT_EQ(date_display::moment(at, QLocale(QStringLiteral("fr_FR"))), QStringLiteral("5 mars 2024 09:05"));
    EXPECT_EQ(date_display::day(QDate(), QLocale(QStringLiteral("fr_FR"))), QString());
}

// The English texts spell "favourite" one way, the British way the rest of them use.
TEST(EverydayTexts, FavouriteHasOneSpelling) {
    // The asset root is joined to the name without a slash, so it has to end with one.
    QFile file(TranslationService::defaultAssetRoot() + QStringLiteral("en.po"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    int favourites = 0;
    for (const QString& line : lines) {
        // Keys and source references may keep another spelling; what counts is the text that
        // starts on a msgstr line, plural forms included.
        if (!line.startsWith(QLatin1String("msgstr"))) continue;
        // The pattern stops before the ending, so "favorite", "Favorites" and the like are caught,
        // while "favourite" does not match because of its u.
        EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("[Ff]avorit")))) << line.toStdString();
        if (line.contains(QRegularExpression(QStringLiteral("[Ff]avourit")))) ++favourites;
    }
    // Guards against an empty pass: if the file held no such texts, the loop above would find
    // nothing wrong. At least six lines must match.
    EXPECT_GT(favourites, 5);
}

TEST(EverydayTexts, TheOperationLogReadsAsWords) {
    const TranslateFn en = lookupIn("en");
    const TranslateFn fr = lookupIn("fr");
    const struct {
        QString entity;
        QString english;
        QString french;
    } entities[] = {
        {QStringLiteral("books"), QStringLiteral("Book"), QStringLiteral("Livre")},
        {QStringLiteral("tags"), QStringLiteral("Shelf"), QStringLiteral("Étagère")},
        {QStringLiteral("collection_books"), QStringLiteral("Book in a collection"), QStringLiteral("Livre d'une collection")},
        // A table without a name of its own reads as its words.
        {QStringLiteral("metadata_fill_runs"), QStringLiteral("Metadata fill runs"), QStringLiteral("Metadata fill runs")},
    };
    for (const auto& e : entities) {
        // Without a translation the table name itself is turned into words: underscores become
        // blanks and the first letter a capital, so "metadata_fill_runs" reads the same in both
        // languages.
        EXPECT_EQ(operation_log_rules::entityLabel(e.entity, en), e.english);
        EXPECT_EQ(operation_log_rules::entityLabel(e.entity, fr), e.french);
    }
    const struct {
        const char* name;
        // The payload as stored: JSON, percent-encoded JSON, or encoded text that is no JSON. The
        // last has an empty summary, yet its details still show the decoded text.
        QString payload;
        QString summaryEn;
        QString summaryFr;
        QString detailsEn;
    } payloads[] = {
        {"a new row", QStringLiteral(R"({"author_id":"a1","title":"Dune"})"), QStringLiteral("“Dune”"), QStringLiteral("“Dune”"),
         QStringLiteral("Author id: a1\nTitle: Dune")},
        {"an update", QStringLiteral(R"({"title":"Dune","changed":{"reading_status":"read","user_rating":4}})"),
         QStringLiteral("“Dune” · Changed: Reading status, User rating"),
         QStringLiteral("“Dune” · Modifié : Statut de lecture, User rating"),
         QStringLiteral("Title: Dune\nChanged:\n  Reading status: read\n  User rating: 4")},
        {"a bulk write", QStringLiteral(R"({"bulk":"import","rows":301})"), QStringLiteral("301 rows at once"),
         QStringLiteral("301 lignes d'un coup"), QStringLiteral("Bulk: import\nRows: 301")},
        {"percent-encoded", QStringLiteral("%7B%22name%22%3A%22L%C3%A9a%22%7D"), QStringLiteral("“Léa”"), QStringLiteral("“Léa”"),
         QStringLiteral("Name: Léa")},
        {"no JSON", QStringLiteral("title%3A%20L%C3%A9a"), QString(), QString(), QStringLiteral("title: Léa")},
    };
    for (const auto& p : payloads) {
        SCOPED_TRACE(p.name);
        // The summary quotes the title or the name, then names the changed fields without their
        // values. A field without a French label falls back to its words, hence "User rating" in
        // the middle of the French line.
        EXPECT_EQ(operation_log_rules::payloadSummary(p.payload, en), p.summaryEn);
        EXPECT_EQ(operation_log_rules::payloadSummary(p.payload, fr), p.summaryFr);
        // Details put one field on a line and indent the changed ones with their new values. They
        // are compared in English alone, as the table has no French column for them.
        EXPECT_EQ(operation_log_rules::payloadDetails(p.payload, en), p.detailsEn);
    }
    corewire::CoreOperationLogEntry entry;
    entry.entityType = "books";
    entry.entityId = "b1";
    entry.operation = "UPDATE";
    entry.status = "applied";
    entry.createdAt = "2024-03-05T09:05:03";
    entry.payload = R"({"title":"Dune","changed":{"reading_status":"read"}})";
    // The spoken label joins time, operation, entity with its id, summary and status. The time
    // part is computed with formatTime, so this check is about the order and the joins, not the
    // form of the date.
    EXPECT_EQ(operation_log_rules::accessibleLabel(entry, QLocale(QStringLiteral("en_US")), en),
              operation_log_rules::formatTime(QStringLiteral("2024-03-05T09:05:03"), QLocale(QStringLiteral("en_US"))) +
                  QStringLiteral(", UPDATE Book #b1, “Dune” · Changed: Reading status, status applied"));
}

// The themes size fonts in pixels: the import dialog's heading and the summary's note scale
// that size, with no "QFont::setPointSizeF: Point size <= 0" warning.
class PixelFontTexts : public test_support::RealCoreDatabaseTest {
protected:
    // The application's font is saved before it is replaced, for TearDown to restore.
    // QFont::pixelSize() is -1 for a font sized in points, so the assertion makes sure the test
    // really runs with a pixel size.
    void SetUp() override {
        RealCoreDatabaseTest::SetUp();
        _appFont = QApplication::font();
        QApplication::setFont(ThemeData::current().baseFont());
        ASSERT_GT(QApplication::font().pixelSize(), 0);
    }
    void TearDown() override {
        // The font belongs to the whole application, and later tests would otherwise inherit the
        // theme's.
        QApplication::setFont(_appFont);
        RealCoreDatabaseTest::TearDown();
    }
    static bool warnedOfPointSize() {
        for (const QString& line : test_support::LogCapture::lines()) {
            if (line.contains(QLatin1String("Point size <= 0"))) return true;
        }
        return false;
    }
    QFont _appFont;
    // A member rather than a local, so it exists before SetUp changes the font and until the test
    // is over.
    test_support::LogCapture _log;
};

TEST_F(PixelFontTexts, ScaledFontsKeepTheirPixelSize) {
    // The common yardstick: the summary's note has to come out smaller than this, the dialog's
    // heading larger.
    const int base = QApplication::font().pixelSize();
    corewire::CoreImportCompletionReport report;
    report.rowsRead = 60;
    report.noMatch = 60;
    // Forty skipped rows are enough for the sheet to show its note about a shortened list, which
    // is the label under test.
    for (int i = 0; i < 40; ++i) report.skipped.push_back({"Row " + std::to_string(i), std::nullopt, "no_match"});
    ImportSummarySheet sheet(report, [](const QString& k) { return k; }, nullptr);
    auto* truncated = sheet.findChild<QLabel*>(QStringLiteral("importSummaryTruncated"));
    ASSERT_NE(truncated, nullptr);
    EXPECT_LT(truncated->font().pixelSize(), base);
    // Needed beside the check above: a font that lost its pixel size reports -1, which is also
    // less than the base.
    EXPECT_GT(truncated->font().pixelSize(), 0);

    // The question of a file without an ISBN column, with its heading.
    QFile csv(_dir.filePath(QStringLiteral("noisbn.csv")));
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    // The header names no ISBN column, which is what makes the import stop and ask.
    csv.write("Title,Code\nDune,9780441013593\n");
    // Closing flushes the buffered text to disk before the import opens the file by its path.
    csv.close();
    QWidget window;
    window.resize(600, 400);
    window.show();
    NativeBackupBackend backup(test_support::core());
    ImportActionServices services;
    services.backup = &backup;
    services.translate = [](const QString& k) { return k; };
    services.pickFile = [path = csv.fileName()](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return path; };
    bool finished = false;
    // Everything is passed as a parameter because parameters are kept in the coroutine's frame;
    // captures would die with this temporary lambda at the end of the statement. The task is not
    // awaited here, since the import waits for an answer that the loop below has to give.
    auto run = [](QWidget* w, ImportActionServices s, bool* done) -> QCoro::Task<> {
        co_await ImportActions::importCsv(w, std::move(s));
        *done = true;
    }(&window, services, &finished);
    // Stays 0 if the heading is never found, and the final comparison then fails.
    int headingSize = 0;
    // The condition also does the work: each pass looks for the dialog, notes the heading's size
    // and presses the button, and the wait ends when the import has run through.
    ASSERT_TRUE(test_support::spinUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QLatin1String("isbnColumnMissingDialog") || !w->isVisible()) continue;
            for (QLabel* l : w->findChildren<QLabel*>()) {
                // The lookup echoes its keys, so the heading is recognised by its key. Its size is
                // read before the click below, which may close the dialog.
                if (l->text() == QLatin1String("import_isbn_column_missing_title")) headingSize = l->font().pixelSize();
            }
            if (auto* without = w->findChild<QPushButton*>(QStringLiteral("isbnColumnWithout"))) without->click();
        }
        return finished;
    }));
    // Settles the task before the window, the services and the flag it points to go out of scope.
    test_support::waitFor(std::move(run));
    EXPECT_GT(headingSize, base) << "the heading is larger than the text";
    // Covers both parts of the test, the summary sheet and the dialog, because the log has been
    // captured since the fixture was built.
    EXPECT_FALSE(warnedOfPointSize());
    if (SnackBarMessenger::of(&window)->current()) SnackBarMessenger::of(&window)->hideCurrent();
}

}  // namespace
