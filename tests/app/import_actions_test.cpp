// The spreadsheet import and re-import on screen against the real core: the progress dialog
// with its count and cancel, the missing-ISBN-column dialogs, the outcome message, the summary
// sheet of a re-import with its undo; and the outcome rules and the progress dialog alone.

#include <gtest/gtest.h>

#include <map>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <QTemporaryDir>

#include "backends/backends.h"
#include "backends/catalogue_backend.h"
#include "backends/native_backup_backend.h"
#include "catalog_backends.h"
#include "state/book_refresh_notifier.h"
#include "platform/preferences_store.h"
#include "state/theme_provider.h"
#include "screens/settings/migration_wizard_screen.h"
#include "support/test_core.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "corewire/records/core_backup.h"
#include "corewire/records/core_tag.h"
#include "models/book.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "support/english_texts.h"
#include "widgets/import/import_actions.h"
#include "widgets/import/import_progress_dialog.h"
#include "widgets/import/import_summary_sheet.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

// A file of `bytes` in `dir`, by its path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The file is flushed and closed when `f` goes out of scope, so the bytes can be read by the
    // time the caller has the path.
    f.write(bytes);
    return path;
}

// The message the window's snack bar shows, empty when none does.
QString currentSnack(QWidget& window) {
    // No bar and a bar with an empty message look the same to the caller.
    SnackBar* bar = SnackBarMessenger::of(&window)->current();
    return bar ? bar->message() : QString();
}



// Every text is its key followed by its placeholders, so the numbers can be read back.
QString keyWithPlaceholders(const QString& key) {
    // Once the counts are filled in, "migration_import_skipped {count}" reads
    // "migration_import_skipped 100", so a test checks both which text was chosen and its numbers.
    static const QHash<QString, QString> placeholders = {
        {QStringLiteral("migration_import_success"), QStringLiteral(" {count}")},
        {QStringLiteral("migration_import_success_with_isbn"), QStringLiteral(" {count}/{with_isbn}")},
        {QStringLiteral("migration_import_success_no_isbn"), QStringLiteral(" {count}")},
        {QStringLiteral("migration_import_rejected_isbn"), QStringLiteral(" {count}")},
        {QStringLiteral("migration_import_completed"), QStringLiteral(" {count}")},
        {QStringLiteral("migration_import_skipped"), QStringLiteral(" {count}")},
        {QStringLiteral("reimport_summary_counts"), QStringLiteral(" {rows}/{completed}/{no_match}/{ambiguous}")},
        {QStringLiteral("reimport_summary_skipped_truncated"), QStringLiteral(" {count}")},
        {QStringLiteral("reimport_undone"), QStringLiteral(" {count}")},
        {QStringLiteral("import_isbn_column_missing_body"), QStringLiteral(" {columns}")},
    };
    // A key without an entry comes back unchanged, as value() then gives an empty string.
    return key + placeholders.value(key);
}

// Gives null until a visible window of that name and type exists, so a callback that is run
// repeatedly can simply return and try again next time.
template <typename W>
W* topLevel(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) {
            if (auto* typed = qobject_cast<W*>(w)) return typed;
        }
    }
    return nullptr;
}

// The result is null when the dialog has no button of that name.
QPushButton* buttonIn(QWidget* dialog, const char* name) { return dialog->findChild<QPushButton*>(QLatin1String(name)); }

// Runs the import actions on a real window and the real core, with only the file choice and the
// texts replaced. A test sets `_picked`, starts an action through runAction and then compares the
// snack bar with the books the core holds.
class ImportActionsTest : public test_support::RealCoreDatabaseTest {
protected:
    void SetUp() override {
        RealCoreDatabaseTest::SetUp();
        _window.resize(800, 600);
        _window.show();
        _services.backup = &_backup;
        _services.translate = keyWithPlaceholders;
        // Takes the place of the file dialog: it answers at once with what `_picked` holds at that
        // moment, and nullopt counts as a cancelled choice.
        _services.pickFile = [this](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return _picked; };
    }
    void TearDown() override {
        // Many outcomes leave a snack bar up, but a cancelled choice leaves none, hence the check
        // before hiding it.
        if (SnackBarMessenger::of(&_window)->current()) SnackBarMessenger::of(&_window)->hideCurrent();
        RealCoreDatabaseTest::TearDown();
    }
    QString file(const QString& name, const QByteArray& bytes) { return writeFile(_dir, name, bytes); }
    QString snack() { return currentSnack(_window); }
    // Asks the core and not the screen, so the number is what was really stored.
    int books() { return static_cast<int>(test_support::waitFor(test_support::core().getBooks()).size()); }
    // `drive` is called again and again while the task runs, so it must cope with a dialog that is
    // not there yet or that it has already answered. A failed assertion leaves only this helper;
    // the test goes on to its next line.
    void runAction(QCoro::Task<> task, const std::function<void()>& drive = {}) { ASSERT_TRUE(test_support::runDriving(std::move(task), drive)); }

    QWidget _window;
    NativeBackupBackend _backup{test_support::core()};
    ImportActionServices _services;
    std::optional<QString> _picked;
    test_support::LogCapture _log;
};

// The ISBN-13 "978" + the nine digits of `n`, with its check digit.
QByteArray isbn13(int n) {
    // Padding to nine digits gives the twelve that the sum needs: 2 becomes 978000000002.
    QByteArray digits = "978" + QByteArray::number(n).rightJustified(9, '0');
    int sum = 0;
    // Weights alternate 1 and 3 from the left. For 978000000002 the sum is 9 + 21 + 8 + 6 = 44, so
    // the check digit is 6.
    for (int i = 0; i < 12; ++i) sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    // The outer remainder turns 10 into 0 when the sum already ends in 0.
    return digits + QByteArray::number((10 - sum % 10) % 10);
}

// 1,000 rows, of which 100 have no title (skipped), 50 an ISBN that is not one (kept, counted
// as rejected), 50 an ISBN whose check digit is wrong (the same) and 150 a good ISBN.
QByteArray thousandRows() {
    QByteArray csv = "Title,Author,ISBN\n";
    for (int i = 1; i <= 1000; ++i) {
        // Multiples of 10 get a blank title. None of them meets the ISBN conditions below, so
        // skipped rows and rows with an ISBN never overlap and the counts can be added up.
        const QByteArray title = i % 10 == 0 ? QByteArray("  ") : "Book " + QByteArray::number(i);
        QByteArray isbn;
        // The order of the branches matters: a row with i % 20 == 2 also has i % 5 == 2 and must
        // get its wrong check digit first. Row 2 would be 9780000000026 and is written ending in
        // 7. Of the 200 rows with i % 5 == 2, that leaves 150 good ones.
        if (i % 20 == 1) isbn = "12345";
        else if (i % 20 == 2) isbn = isbn13(i).chopped(1) + QByteArray::number((isbn13(i).back() - '0' + 1) % 10);
        else if (i % 5 == 2) isbn = isbn13(i);
        csv += title + ",Author " + QByteArray::number(i % 13) + "," + isbn + "\n";
    }
    return csv;
}

TEST_F(ImportActionsTest, AThousandRowFileWithBadRowsIsCountedExactlyThroughTheProgressDialog) {
    _picked = file(QStringLiteral("thousand.csv"), thousandRows());
    // The dialog is gone by the time the action ends, so its appearance has to be noted while the
    // action runs.
    bool sawDialog = false;
    runAction(ImportActions::importCsv(&_window, _services), [&] {
        if (ImportProgressDialog* d = topLevel<ImportProgressDialog>(QStringLiteral("importProgressDialog"))) {
            sawDialog = true;
            EXPECT_EQ(d->windowTitle(), QStringLiteral("importing_books"));
        }
    });
    EXPECT_TRUE(sawDialog);
    // 1,000 rows less 100 without a title leaves 900 imported. The 50 short ISBNs and the 50 with
    // a wrong check digit make 100 rejected, yet their books are among the 900.
    EXPECT_EQ(snack(), QStringLiteral("migration_import_success_with_isbn 900/150 migration_import_skipped 100 "
                                      "migration_import_rejected_isbn 100"));
    EXPECT_EQ(SnackBarMessenger::of(&_window)->current()->kind(), SnackBar::Kind::Success);
    EXPECT_EQ(books(), 900);
    // The dialog must have closed together with the action.
    EXPECT_EQ(topLevel<ImportProgressDialog>(QStringLiteral("importProgressDialog")), nullptr);
}

TEST_F(ImportActionsTest, ACancelMidwayKeepsTheStoredBatchesAndNothingHalfWritten) {
    QByteArray csv = "Title,ISBN\n";
    // Each row has a title and an empty ISBN, so no row is skipped and only the cancel can lower
    // the count. The ISBN column is in the header, which keeps the missing-column question away.
    for (int i = 0; i < 3000; ++i) csv += "Book " + QByteArray::number(i) + ",\n";
    _picked = file(QStringLiteral("long.csv"), csv);
    int shownTotal = 0;
    runAction(ImportActions::importCsv(&_window, _services), [&] {
        ImportProgressDialog* d = topLevel<ImportProgressDialog>(QStringLiteral("importProgressDialog"));
        // Waiting for 500 rows makes sure that something is stored before the cancel. The click
        // disables the button, so later calls do not click again.
        if (d && d->doneCount() >= 500 && d->cancelButton()->isEnabled()) {
            // Read here because the dialog no longer exists after the action.
            shownTotal = d->total();
            QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
            EXPECT_FALSE(d->cancelButton()->isEnabled());
            QTest::keyClick(d, Qt::Key_Escape);  // only the task's end closes it
            EXPECT_TRUE(d->isVisible());
        }
    });
    EXPECT_EQ(shownTotal, 3000);
    const int stored = books();
    EXPECT_GE(stored, 500);
    EXPECT_LT(stored, 3000);
    // Rows are stored 500 at a time, so 1,500 books would be a clean stop and 1,700 a batch cut in
    // two.
    EXPECT_EQ(stored % 500, 0) << "a batch was half written";
    // A cancelled import still reports what it kept, and that number has to equal the books in the
    // core.
    EXPECT_EQ(snack(), QStringLiteral("migration_import_success_no_isbn %1").arg(stored));
}

TEST_F(ImportActionsTest, AFileWithoutAnIsbnColumnAsksAndTheListCanBeClosedBackToTheQuestion) {
    // The second column holds a real ISBN under a name that does not say so, which is what brings
    // up the question. It is never chosen, so both books end up without an ISBN.
    _picked = file(QStringLiteral("noisbn.csv"), "Title,Code\nDune,9780441013593\nEmma,\n");
    int asked = 0;
    bool listClosed = false;
    // The path is question, list, cancel, question again, then import without ISBNs. The list is
    // looked for first because it is the later step.
    runAction(ImportActions::importCsv(&_window, _services), [&] {
        if (QDialog* list = topLevel<QDialog>(QStringLiteral("isbnColumnPickDialog"))) {
            // One entry for each column of the file, Title and Code.
            EXPECT_EQ(list->findChild<QListWidget*>()->count(), 2);
            QTest::mouseClick(buttonIn(list, "isbnColumnPickCancel"), Qt::LeftButton);
            listClosed = true;
            return;
        }
        QDialog* question = topLevel<QDialog>(QStringLiteral("isbnColumnMissingDialog"));
        // The property marks a question that was already clicked, as it may still be visible on
        // the next call. The question that returns after the list carries no mark, so it is
        // counted and answered as the second.
        if (!question || question->property("answered").toBool()) return;
        question->setProperty("answered", true);
        ++asked;
        const auto labels = question->findChildren<QLabel*>();
        bool listsColumns = false;
        // The text may be in any of the labels, so one match among them is enough.
        for (QLabel* l : labels) listsColumns |= l->text() == QStringLiteral("import_isbn_column_missing_body Title, Code");
        EXPECT_TRUE(listsColumns);
        // The first question opens the list and the second goes on without ISBNs.
        QTest::mouseClick(buttonIn(question, asked == 1 ? "isbnColumnPick" : "isbnColumnWithout"), Qt::LeftButton);
    });
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(listClosed);
    // Without ISBNs: a warning for 12 seconds, with the re-import as its action.
    EXPECT_EQ(snack(), QStringLiteral("migration_import_success_no_isbn 2"));
    SnackBar* bar = SnackBarMessenger::of(&_window)->current();
    // The warning is shown with the error kind of the bar, although the import itself succeeded.
    EXPECT_EQ(bar->kind(), SnackBar::Kind::Error);
    EXPECT_EQ(bar->duration(), std::chrono::seconds(12));
    // Asserted and not just expected, because the next line uses the button.
    ASSERT_NE(bar->actionButton(), nullptr);
    EXPECT_EQ(bar->actionButton()->text(), QStringLiteral("reimport_snackbar_action"));
    EXPECT_EQ(books(), 2);
}

TEST_F(ImportActionsTest, AReimportCompletesTheBooksInsteadOfDuplicatingThemAndCanBeUndone) {
    // The two "Twin" rows have the same title and no author, and both are stored. They make the
    // later "Twin" row ambiguous.
    _picked = file(QStringLiteral("first.csv"), "Title,Author\nDune,Frank Herbert\nEmma,Jane Austen\nTwin,\nTwin,\n");
    _services.pickFile = [this](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return _picked; };
    runAction(ImportActions::importCsv(&_window, _services), [&] {
        if (QDialog* q = topLevel<QDialog>(QStringLiteral("isbnColumnMissingDialog")))
            QTest::mouseClick(buttonIn(q, "isbnColumnWithout"), Qt::LeftButton);
    });
    // The counts below only hold from these four books, so the test stops here if they are not
    // there.
    ASSERT_EQ(books(), 4);

    // Dune and Emma are each found once and completed, "Twin" fits two books and "Nowhere" fits
    // none. The summary therefore reads 4 rows, 2 completed, 1 without a match and 1 ambiguous.
    _picked = file(QStringLiteral("again.csv"), "Title,Author,ISBN,Publisher\nDune,Frank Herbert,9780441013593,Ace\n"
                                                "Emma,Jane Austen,9780141439587,\nTwin,,,Press\nNowhere,,,\n");
    // A QPointer becomes null when the sheet is deleted, so it never dangles after the sheet
    // closes.
    QPointer<ImportSummarySheet> sheet;
    runAction(ImportActions::completeFromFile(&_window, _services), [&] {
        // The steps below run once; while the sheet lives, later calls do nothing.
        if (sheet) return;
        sheet = topLevel<ImportSummarySheet>(QStringLiteral("importSummarySheet"));
        if (!sheet) return;
        EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("importSummaryCounts"))->text(),
                  QStringLiteral("reimport_summary_counts 4/2/1/1"));
        // Inside the lambda a failed assertion ends only this call, not the test.
        ASSERT_NE(sheet->skippedToggle(), nullptr);
        EXPECT_FALSE(sheet->skippedList()->isVisible());
        QTest::mouseClick(sheet->skippedToggle(), Qt::LeftButton);
        EXPECT_TRUE(sheet->skippedList()->isVisible());
        // The ambiguous row and the one without a match are both listed.
        EXPECT_EQ(sheet->skippedList()->count(), 2);
        EXPECT_EQ(books(), 4);
        bool dune = false;
        // The ISBN has to be in the core before the undo. Without this check, an import that
        // completed nothing would also pass the check afterwards that no ISBN is left.
        for (const Book& b : test_support::waitFor(test_support::core().getBooks()))
            dune |= b.title() == QStringLiteral("Dune") && b.isbn() == QStringLiteral("9780441013593");
        EXPECT_TRUE(dune);
        ASSERT_NE(sheet->undoButton(), nullptr);
        QTest::mouseClick(sheet->undoButton(), Qt::LeftButton);
    });
    // The count after the key is left open here; the next check only rules out zero.
    EXPECT_TRUE(snack().startsWith(QStringLiteral("reimport_undone ")));
    EXPECT_NE(snack(), QStringLiteral("reimport_undone 0"));
    // No book had an ISBN before the re-import, so the undo must leave none.
    for (const Book& b : test_support::waitFor(test_support::core().getBooks())) EXPECT_FALSE(b.isbn().has_value());
    EXPECT_EQ(books(), 4);
}

TEST_F(ImportActionsTest, ACancelledChoiceDoesNothingAndAnUnreadableFileIsAnError) {
    // With no file chosen both actions end early, and neither may show a message.
    _picked.reset();
    runAction(ImportActions::importCsv(&_window, _services));
    runAction(ImportActions::completeFromFile(&_window, _services));
    EXPECT_EQ(snack(), QString());
    // The path lies in the test's directory, but nothing was ever written there, so opening it
    // fails.
    _picked = _dir.filePath(QStringLiteral("missing.csv"));
    runAction(ImportActions::importCsv(&_window, _services));
    // The message is the prefix, a colon and the reason; only its start is compared.
    EXPECT_TRUE(snack().startsWith(QStringLiteral("migration_error_prefix: Import failed: "))) << snack().toStdString();
}

// The outcome of a successful import, as the importer counted it.
TEST(ImportOutcome, MessagesAndWarnings) {
    // A missing `withIsbn` means the ISBNs were not counted and gives the plain text. A count of 0
    // gives the warning, but only when books were imported: 12 with 0 warns, 0 with 0 does not.
    // Completed, skipped and rejected follow in that order, and each is left out when it is zero
    // or missing.
    const struct {
        int imported;
        std::optional<int> withIsbn;
        int rejected;
        int completed;
        std::optional<int> skipped;
        const char* message;
        bool warning;
    } cases[] = {
        {12, 0, 3, 0, std::nullopt, "migration_import_success_no_isbn 12 migration_import_rejected_isbn 3", true},
        {12, 10, 0, 0, 0, "migration_import_success_with_isbn 12/10", false},
        {0, 0, 0, 0, std::nullopt, "migration_import_success_with_isbn 0/0", false},
        {5, std::nullopt, 0, 0, std::nullopt, "migration_import_success 5", false},
        {5, std::nullopt, 1, 0, std::nullopt, "migration_import_success 5 migration_import_rejected_isbn 1", false},
        {1, 1, 1, 2, 3,
         "migration_import_success_with_isbn 1/1 migration_import_completed 2 migration_import_skipped 3 "
         "migration_import_rejected_isbn 1",
         false},
        {0, 0, 0, 4, 0, "migration_import_success_with_isbn 0/0 migration_import_completed 4", false},
    };
    for (const auto& c : cases) {
        SpreadsheetImportResult r;
        r.outcome = SpreadsheetImportResult::Outcome::Imported;
        r.imported = c.imported;
        r.withIsbn = c.withIsbn;
        r.rejectedIsbn = c.rejected;
        r.completed = c.completed;
        r.skipped = c.skipped;
        EXPECT_EQ(ImportActions::_outcomeMessage(keyWithPlaceholders, r), QString::fromUtf8(c.message));
        EXPECT_EQ(ImportActions::_outcomeIsWarning(r), c.warning) << c.message;
    }
    corewire::CoreImportCompletionReport report;
    report.noMatch = 40;
    report.ambiguous = 5;
    report.skipped.resize(20);
    // Rows that failed to match are 40 + 5 = 45, of which 20 are listed, so 25 stay hidden.
    EXPECT_EQ(ImportActions::hiddenSkippedRows(report), 25);
    // With 60 listed the difference would be -15; the result stops at 0.
    report.skipped.resize(60);
    EXPECT_EQ(ImportActions::hiddenSkippedRows(report), 0);
}

TEST(ImportSummary, NoUndoWithoutCompletedBooksAndTheUnlistedRowsCounted) {
    // `completed` is not set, so there is nothing to take back and the sheet offers no undo
    // button.
    corewire::CoreImportCompletionReport report;
    report.rowsRead = 65;
    report.noMatch = 40;
    report.ambiguous = 5;
    // Even rows are ambiguous and odd ones have no match. The sheet builds the text key from the
    // reason, so "no_match" is looked up as "reimport_reason_no_match".
    for (int i = 0; i < 20; ++i) report.skipped.push_back({"Row " + std::to_string(i), std::nullopt, i % 2 ? "no_match" : "ambiguous_in_file"});
    ImportSummarySheet sheet(report, keyWithPlaceholders, nullptr);
    EXPECT_EQ(sheet.undoButton(), nullptr);
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("importSummaryTruncated"))->text(),
              QStringLiteral("reimport_summary_skipped_truncated 25"));
    EXPECT_EQ(sheet.skippedList()->item(0)->text(), QStringLiteral("Row 0\nreimport_reason_ambiguous_in_file"));
    EXPECT_EQ(sheet.skippedList()->item(1)->text(), QStringLiteral("Row 1\nreimport_reason_no_match"));
    // The list may be lower than the limit, but never higher, however many rows it holds.
    EXPECT_LE(sheet.skippedList()->maximumHeight(), ImportSummarySheet::kSkippedListHeight);
}

// The progress dialog alone: its count and bar, its cancel, and the result it ends with.
TEST(ImportProgress, ReportsCancelAndResult) {
    QWidget window;
    window.show();
    // Set by the work once it runs, and null again when the dialog is deleted, which the test
    // waits for at the end.
    QPointer<ImportProgressDialog> seen;
    // Keeps the work running until the test has finished with the dialog. The work holds it by
    // reference, so the task must end before this variable does.
    bool release = false;
    bool sawCancel = false;
    ImportProgressDialog::Work<int> work = [&](ImportProgressDialog::Progress report,
                                               ImportProgressDialog::IsCancelled cancelled) -> QCoro::Task<int> {
        // The dialog must already be on screen when the work starts, or the lines below would have
        // nothing to read.
        seen = topLevel<ImportProgressDialog>(QStringLiteral("importProgressDialog"));
        // A total of 0 means that the amount is not known yet: there is no fraction, and a bar
        // whose maximum is 0 shows as busy instead of as a percentage.
        EXPECT_EQ(seen->progressText(), QStringLiteral("0 / 0"));
        EXPECT_FALSE(seen->fraction().has_value());
        EXPECT_EQ(seen->bar()->maximum(), 0);
        report(1, 10);
        EXPECT_EQ(seen->progressText(), QStringLiteral("1 / 10"));
        EXPECT_DOUBLE_EQ(*seen->fraction(), 0.1);
        // Awaiting a short sleep hands control back to the event loop between looks at `release`;
        // a plain loop would freeze the dialog and the clicks with it.
        const std::chrono::milliseconds pause(1);
        while (!release) co_await QCoro::sleepFor(pause);
        // A cancel is only a request. The work has to ask for it, and may still finish and return
        // its value.
        sawCancel = cancelled();
        co_return 7;
    };
    auto task = ImportProgressDialog::run<int>(&window, work, 0, keyWithPlaceholders);
    // `seen` is used without a check from here on, so the test waits until the work has set it.
    ASSERT_TRUE(test_support::spinUntil([&] { return !seen.isNull(); }));
    QTest::mouseClick(seen->cancelButton(), Qt::LeftButton);
    // The second click must change nothing, since the first one already asked for the cancel.
    QTest::mouseClick(seen->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(seen->isCancelled());
    // Closing is refused while the work runs, so the dialog cannot vanish under it.
    seen->close();
    EXPECT_TRUE(seen->isVisible());
    release = true;
    // The value 7 arrives although a cancel was asked for; the cancel alone does not empty the
    // result.
    EXPECT_EQ(test_support::waitFor(std::move(task)), std::optional<int>(7));
    EXPECT_TRUE(sawCancel);
    // The dialog may be deleted a little after the task ends, so this waits for it instead of
    // checking at once.
    EXPECT_TRUE(test_support::spinUntil([&] { return seen.isNull(); }));

    ImportProgressDialog::Work<int> failing = [](ImportProgressDialog::Progress, ImportProgressDialog::IsCancelled) -> QCoro::Task<int> {
        // The co_return below is never reached, but it makes the lambda a coroutine, so the
        // exception ends up in the task and is not thrown by the call itself.
        throw std::runtime_error("broken");
        co_return 0;
    };
    // A failure of the work comes back as an empty result, and the exception does not reach the
    // caller.
    EXPECT_FALSE(test_support::waitFor(ImportProgressDialog::run<int>(&window, failing, 3, keyWithPlaceholders)).has_value());
}

// The dialogs, the report and the migration page as they look, light and dark, wide and narrow.
TEST(ImportScreenshots, DialogsReportAndMigrationPage) {
    QTemporaryDir dir;
    // The preferences live in the temporary directory, so the test does not touch stored settings.
    IniPreferencesStore store(dir.filePath(QStringLiteral("prefs.ini")));
    ThemeProvider theme(store);
    // The numbers add up, 84 + 30 + 6 = 120. Only 12 of the 36 unmatched rows are listed below, so
    // the picture also shows the line for the other 24.
    corewire::CoreImportCompletionReport report;
    report.batchId = "run";
    report.rowsRead = 120;
    report.completed = 84;
    report.noMatch = 30;
    report.ambiguous = 6;
    for (int i = 0; i < 12; ++i) {
        // Some titles contain markup, so the picture shows how the list draws it.
        report.skipped.push_back({i % 3 ? "A <b>title</b> from the file " + std::to_string(i) : "Le Petit Prince",
                                  std::nullopt, i % 2 ? "no_match" : "ambiguous_in_library"});
    }
    const TranslateFn translate = test_support::english();
    for (const char* style : {"default", "dark"}) {
        theme.setThemeStyle(QLatin1String(style));
        applyThemeData(*qApp, buildThemeData(QLatin1String(style), QColor(0x2196F3)));
        for (const int width : {760, 360}) {
            // Two styles and two widths give four rounds; a suffix such as "_dark_360" keeps their
            // pictures apart.
            const QString suffix = QStringLiteral("_%1_%2").arg(QLatin1String(style)).arg(width);
            QWidget window;
            window.resize(width, 700);
            window.show();
            bool release = false;
            QPointer<ImportProgressDialog> dialog;
            ImportProgressDialog::Work<int> work = [&](ImportProgressDialog::Progress report,
                                                       ImportProgressDialog::IsCancelled) -> QCoro::Task<int> {
                dialog = topLevel<ImportProgressDialog>(QStringLiteral("importProgressDialog"));
                // Half of the total, so the bar is drawn partly filled. This `report` is the
                // progress callback and hides the import report of the same name outside the
                // lambda.
                report(1500, 3000);
                const std::chrono::milliseconds pause(1);
                while (!release) co_await QCoro::sleepFor(pause);
                co_return 0;
            };
            auto running = ImportProgressDialog::run<int>(&window, work, 0, translate, QStringLiteral("importing_books"));
            ASSERT_TRUE(test_support::spinUntil([&] { return !dialog.isNull(); }));
            // The margin only counts in the narrow window: 760 gives 420, and 360 gives 340.
            dialog->setFixedWidth(std::min(width - 20, 420));
            // Layout and painting happen in the event loop, so it has to run a little before the
            // picture is taken.
            test_support::spinFor(std::chrono::milliseconds(30));
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*dialog, QStringLiteral("import_progress") + suffix)));
            // The work reads `release` and `dialog` by reference, so it must be finished within
            // this round, before they go out of scope.
            release = true;
            test_support::waitFor(std::move(running));

            // The sheet is on the stack and also a child of the window. Declared after the window,
            // it is destroyed first, so the window does not delete it a second time.
            ImportSummarySheet sheet(report, translate, &window);
            sheet.show();
            // Opened before the size is taken, so that the height below has room for the list.
            QTest::mouseClick(sheet.skippedToggle(), Qt::LeftButton);
            sheet.resize(std::min(width, 560), sheet.sizeHint().height());
            test_support::spinFor(std::chrono::milliseconds(30));
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(sheet, QStringLiteral("import_report") + suffix)));
            sheet.close();

            // The column choice of a header in another language, one column already found.
            auto choosing = ImportActions::_chooseColumns(
                &window, translate,
                {QStringLiteral("Titel"), QStringLiteral("Verfasser"), QStringLiteral("ISBN"), QStringLiteral("Verlag"),
                 QStringLiteral("Jahr"), QStringLiteral("Regal"), QStringLiteral("Notizen")},
                {0, 1, 2, 3, 4, 5, 6}, {{QStringLiteral("isbn"), 2}});
            // The condition does the work itself: it returns false until the dialog is there, then
            // takes the picture, cancels and returns true, so all this happens once.
            ASSERT_TRUE(test_support::spinUntil([&] {
                QDialog* d = topLevel<QDialog>(QStringLiteral("importColumnChoiceDialog"));
                if (!d) return false;
                d->adjustSize();
                test_support::spinFor(std::chrono::milliseconds(30));
                EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(*d, QStringLiteral("import_columns") + suffix)));
                QTest::mouseClick(buttonIn(d, "importColumnsCancel"), Qt::LeftButton);
                return true;
            }));
            // A cancelled choice gives no columns at all, not even the ISBN column that was passed
            // in as found.
            EXPECT_FALSE(test_support::waitFor(std::move(choosing)).has_value());

            MigrationWizardDeps deps;
            deps.theme = &theme;
            deps.translate = translate;
            MigrationWizardScreen page(deps);
            page.resize(width, 640);
            page.show();
            test_support::spinFor(std::chrono::milliseconds(30));
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(page, QStringLiteral("migration_page") + suffix)));
        }
    }
    // The theme belongs to the whole application, so it is put back for the tests that run
    // afterwards.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
}

}  // namespace

namespace {

// The import on screen in both modes: the real core here, or the standalone server reading the
// upload.
class ImportActionsModesTest : public ::testing::TestWithParam<test_support::CatalogMode> {
protected:
    ImportActionsModesTest() : _backend(GetParam()) {
        _window.resize(800, 600);
        _window.show();
        // The services hold plain pointers to the backend and to the notifier. Both are declared
        // before `_services` and so outlive it.
        _services.backup = &_backend.backends().backup();
        _services.bookRefresh = &_refresh;
        _services.translate = keyWithPlaceholders;
        // A copy: co_return moves from a member.
        _services.pickFile = [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(_picked);
        };
    }
    ~ImportActionsModesTest() override {
        if (SnackBarMessenger::of(&_window)->current()) SnackBarMessenger::of(&_window)->hideCurrent();
    }
    QString file(const QString& name, const QByteArray& bytes) { return writeFile(_dir, name, bytes); }
    QString snack() { return currentSnack(_window); }
    // Books are keyed by title and the last of equal titles wins, so size() counts distinct
    // titles.
    std::map<QString, Book> books() {
        std::map<QString, Book> out;
        for (const Book& b : test_support::waitFor(_backend.catalogue().getBooks(std::nullopt, std::nullopt))) {
            out.insert_or_assign(b.title(), b);
        }
        return out;
    }
    void runAction(QCoro::Task<> task, const std::function<void()>& drive = {}) { ASSERT_TRUE(test_support::runDriving(std::move(task), drive)); }

    QTemporaryDir _dir;
    test_support::CatalogBackend _backend;
    QWidget _window;
    BookRefreshNotifier _refresh;
    ImportActionServices _services;
    std::optional<QString> _picked;
};

// The list is told when an import ends; the same books imported again complete those already
// there, and the message says how many were added, completed and skipped.
TEST_P(ImportActionsModesTest, AnImportRefreshesTheListAndASecondOneCompletesInsteadOfDoubling) {
    _picked = file(QStringLiteral("first.csv"), "Title,ISBN\nDune,9780441013593\nNeuromancer,9780441569595\n");
    runAction(ImportActions::importCsv(&_window, _services));
    EXPECT_EQ(snack(), QStringLiteral("migration_import_success_with_isbn 2/2"));
    // The counter moves once for a whole import, not once for each book.
    EXPECT_EQ(_refresh.counter(), 1);
    ASSERT_EQ(books().size(), 2u);

    // Dune gains an author and a publisher and counts as completed. Neuromancer brings nothing new
    // and is skipped, and Foundation is added with its ISBN. That gives 1/1, 1 completed and 1
    // skipped.
    _picked = file(QStringLiteral("again.csv"), "Title,Author,ISBN,Publisher\nDune,Frank Herbert,9780441013593,Ace\n"
                                                "Neuromancer,,9780441569595,\nFoundation,Isaac Asimov,9780553293357,\n");
    runAction(ImportActions::importCsv(&_window, _services));
    EXPECT_EQ(snack(), QStringLiteral("migration_import_success_with_isbn 1/1 migration_import_completed 1 "
                                      "migration_import_skipped 1"));
    EXPECT_EQ(_refresh.counter(), 2);
    const std::map<QString, Book> stored = books();
    EXPECT_EQ(stored.size(), 3u);
    // The publisher was missing at first, so finding it shows that the second file was written
    // into the stored book.
    EXPECT_EQ(stored.at(QStringLiteral("Dune")).publisher(), QStringLiteral("Ace"));
}

// A header in another language: each field's column is chosen, the header's own finds already
// chosen, and the title is needed before the import goes on.
TEST_P(ImportActionsModesTest, AHeaderInAnotherLanguageAsksForTheColumnOfEveryField) {
    // The fields are split by semicolons, and of the seven names only "ISBN" is one the import
    // finds by itself.
    _picked = file(QStringLiteral("german.csv"), "Titel;Verfasser;ISBN;Verlag;Jahr;Regal;Notizen\n"
                                                 "Der Process;Franz Kafka;9783596294312;Fischer;1925;Romane;Erste\n");
    // The first run answers the dialog with a cancel, and the second run fills it in.
    bool cancelOnce = true;
    int asked = 0;
    runAction(ImportActions::importCsv(&_window, _services), [&] {
        QDialog* dialog = topLevel<QDialog>(QStringLiteral("importColumnChoiceDialog"));
        if (!dialog || dialog->property("answered").toBool()) return;
        dialog->setProperty("answered", true);
        ++asked;
        if (cancelOnce) {
            QTest::mouseClick(buttonIn(dialog, "importColumnsCancel"), Qt::LeftButton);
            return;
        }
        const auto box = [&](const char* field) {
            return dialog->findChild<QComboBox*>(QStringLiteral("importColumn_") + QLatin1String(field));
        };
        for (const char* field : {"title", "author", "isbn", "publisher", "year", "shelf", "notes"}) {
            ASSERT_NE(box(field), nullptr) << field;
            EXPECT_EQ(box(field)->count(), 8) << field;  // none and the seven columns
        }
        EXPECT_EQ(box("isbn")->currentText(), QStringLiteral("ISBN"));
        EXPECT_EQ(box("title")->currentData().toInt(), -1);
        QPushButton* confirm = buttonIn(dialog, "importColumnsConfirm");
        EXPECT_FALSE(confirm->isEnabled());
        const std::pair<const char*, int> choices[] = {{"title", 0},     {"author", 1}, {"publisher", 3},
                                                       {"year", 4},      {"shelf", 5},  {"notes", 6}};
        for (const auto& [field, column] : choices) box(field)->setCurrentIndex(box(field)->findData(column));
        EXPECT_TRUE(confirm->isEnabled());
        QTest::mouseClick(confirm, Qt::LeftButton);
    });
    // The cancel ends the import: the dialog is not asked again, there is no message and nothing
    // is stored.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(snack(), QString());
    EXPECT_TRUE(books().empty());

    cancelOnce = false;
    runAction(ImportActions::importCsv(&_window, _services), [&] {
        QDialog* dialog = topLevel<QDialog>(QStringLiteral("importColumnChoiceDialog"));
        if (!dialog || dialog->property("answered").toBool()) return;
        dialog->setProperty("answered", true);
        ++asked;
        const auto box = [&](const char* field) {
            return dialog->findChild<QComboBox*>(QStringLiteral("importColumn_") + QLatin1String(field));
        };
        // The ISBN is left out because the header already settled it; the 1/1 in the message below
        // confirms that it was used. The numbers are positions in the header from 0, so "Regal" is
        // 5.
        const std::pair<const char*, int> choices[] = {{"title", 0}, {"author", 1}, {"publisher", 3},
                                                       {"year", 4},  {"shelf", 5},  {"notes", 6}};
        // findData looks for the entry that carries the column's number, so the choice does not
        // depend on the entry's place in the box.
        for (const auto& [field, column] : choices) box(field)->setCurrentIndex(box(field)->findData(column));
        QTest::mouseClick(buttonIn(dialog, "importColumnsConfirm"), Qt::LeftButton);
    });
    // The count runs on from the first run: one dialog in each.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(snack(), QStringLiteral("migration_import_success_with_isbn 1/1"));
    const Book book = books().at(QStringLiteral("Der Process"));
    EXPECT_EQ(book.author(), QStringLiteral("Franz Kafka"));
    EXPECT_EQ(book.publisher(), QStringLiteral("Fischer"));
    EXPECT_EQ(book.publicationYear(), 1925);
    // The shelf column is stored as a subject of the book.
    EXPECT_EQ(book.subjects(), QStringList{QStringLiteral("Romane")});
    // The notes column is not a field of the book; it becomes a note of its own and is fetched by
    // the book's id.
    const auto notes = test_support::waitFor(_backend.catalogue().getBookNotes(*book.id()));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes.front().content, "Erste");
}

// Each test of the suite runs twice, once for each mode, and has to give the same messages and
// books in both.
INSTANTIATE_TEST_SUITE_P(BothModes, ImportActionsModesTest,
                         ::testing::Values(test_support::CatalogMode::Native, test_support::CatalogMode::Http));

}  // namespace
