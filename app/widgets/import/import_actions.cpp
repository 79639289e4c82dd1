/*
 * Runs the two spreadsheet flows: importing books from a file, and completing existing books from
 * the rows of a file. Both pick a file, try it, ask the user about a missing title or ISBN column,
 * and try again with the answers kept in the same request object. They are coroutines, so the
 * widget may disappear at any co_await; it is held in a QPointer and checked again before it is
 * used for a dialog or message. Exceptions end up as a message in the flow that caused them. The
 * completion flow ends in a summary sheet, from which its run can be undone.
 */
#include "widgets/import/import_actions.h"

#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "backends/backup_backend.h"
#include "corewire/records/core_backup.h"
#include "backends/backends.h"
#include "state/app_context.h"
#include "state/book_refresh_notifier.h"
#include "state/flash_hosts.h"
#include "state/metadata_fill_provider.h"
#include "state/theme_provider.h"
#include "services/translation_service.h"
#include "state/hub_directory_provider.h"
#include "theme/font_scale.h"
#include "theme/theme_data.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"
#include "utils/label_text.h"
#include "widgets/controls/busy_overlay.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/image_file_picker.h"
#include "widgets/import/import_progress_dialog.h"
#include "widgets/import/import_summary_sheet.h"
#include "widgets/messages/app_snack_bar.h"

namespace {

// Fills each {name} in turn: "{count} books" with count 12 becomes "12 books". Names absent from
// the text are ignored. The replacements run one after another, so a value that itself contains a
// later {name} gets that part replaced too.
QString withPlaceholders(QString text, std::initializer_list<std::pair<const char*, QString>> values) {
    for (const auto& [name, value] : values) text.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), value);
    return text;
}


// Gives a dialog its title, size and heading and returns the layout for the caller to go on
// filling. The layout belongs to the dialog.
QVBoxLayout* importDialogLayout(QDialog* dialog, const QString& title) {
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(12);
    auto* heading = new QLabel(title, dialog);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    QFont f = heading->font();
    scaleFont(f, 1.25);
    f.setBold(true);
    heading->setFont(f);
    heading->setAccessibleName(title);
    layout->addWidget(heading);
    return layout;
}

QPushButton* importDialogButton(const QString& text, const char* name, const QString& variant, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // An empty variant sets no property and leaves the button in its normal style.
    if (!variant.isEmpty()) b->setProperty("variant", variant);
    // Push buttons in a QDialog are auto-default, so Enter pressed in a list or box could
    // otherwise trigger one of them.
    b->setAutoDefault(false);
    return b;
}

// A plain text that may come from the file (header names): never read as markup.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The importer's answer without throwing: a failure becomes an answer with its text.
QCoro::Task<SpreadsheetImportResult> importOrFailure(BackupBackend* backup, SpreadsheetImport file) {
    try {
        // The co_await has to stand inside the try: returning the task itself would let its
        // exception surface in the caller, past this catch.
        co_return co_await backup->importSpreadsheet(std::move(file));
    } catch (...) {
        SpreadsheetImportResult failed;
        failed.outcome = SpreadsheetImportResult::Outcome::Failed;
        // current_exception is only set while the catch block runs, so the text is taken here.
        failed.error = errorText(std::current_exception());
        co_return failed;
    }
}

// The import inside the progress dialog; none when the dialog could not report a result.
QCoro::Task<std::optional<SpreadsheetImportResult>> importWithProgress(QWidget* context, const ImportActionServices& services,
                                                                       SpreadsheetImport file) {
    BackupBackend* backup = services.backup;
    // The work takes its own copies of the backend pointer and the request, and reads both before
    // its first co_await. From then on it relies only on what lives in its own coroutine frame.
    ImportProgressDialog::Work<SpreadsheetImportResult> work =
        [backup, file](ImportProgressDialog::Progress onProgress,
                       ImportProgressDialog::IsCancelled isCancelled) -> QCoro::Task<SpreadsheetImportResult> {
        // The callbacks go into a fresh copy, so the caller's request stays free of them and can
        // be sent again with more answers.
        SpreadsheetImport request = file;
        request.onProgress = std::move(onProgress);
        request.isCancelled = std::move(isCancelled);
        co_return co_await importOrFailure(backup, std::move(request));
    };
    co_return co_await ImportProgressDialog::run<SpreadsheetImportResult>(context, std::move(work), 0, services.translate,
                                                                          QStringLiteral("importing_books"));
}

void showFailure(QWidget* context, const TranslateFn& translate, const QString& text) {
    // The catch blocks of both flows call this without checking, so a widget that went away in the
    // meantime arrives here as null.
    if (!context) return;
    AppSnackBar::error(context, label_text::labelled(translate, translate(QStringLiteral("migration_error_prefix")), text));
}

QString failureTextOf(const SpreadsheetImportResult& result, const TranslateFn& translate) {
    return result.error.isEmpty() ? translate(QStringLiteral("migration_import_failed")) : result.error;
}

}  // namespace

// Collects pointers to objects reached through the context. The context has to outlive each flow
// started with these services.
ImportActionServices ImportActions::servicesOf(AppContext& context) {
    ImportActionServices services;
    services.backup = &context.backends().backup();
    services.hub = &context.hubDirectory();
    services.metadataFill = &context.metadataFill();
    services.bookRefresh = &context.bookRefresh();
    const ThemeProvider* theme = &context.settings();
    // Passes a function that reads the locale when it is called, not the locale of this moment. It
    // uses the theme provider by pointer.
    services.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
    return services;
}

// The file choice that both flows use when services.pickFile is empty.
QCoro::Task<std::optional<QString>> ImportActions::pickSpreadsheet(QWidget* context) {
    QString name = QStringLiteral("spreadsheetImportFileDialog");
    QString filter = QStringLiteral("Spreadsheets (*.csv *.txt *.xlsx)");
    co_return co_await pickExistingFile(context, std::move(name), std::move(filter));
}

QString ImportActions::completionSummaryText(const TranslateFn& translate, const corewire::CoreImportCompletionReport& report) {
    return withPlaceholders(translate(QStringLiteral("reimport_summary_counts")),
                            {{"rows", QString::number(report.rowsRead)},
                             {"completed", QString::number(report.completed)},
                             {"no_match", QString::number(report.noMatch)},
                             {"ambiguous", QString::number(report.ambiguous)}});
}

// How many skipped rows the report counts but does not list. With 7 unmatched, 5 ambiguous and 10
// listed rows, 2 are hidden. The size is cast to a signed type first, so that a longer list gives
// a negative number, returned as 0, and not a huge unsigned one.
int ImportActions::hiddenSkippedRows(const corewire::CoreImportCompletionReport& report) {
    const int64_t hidden = report.noMatch + report.ambiguous - static_cast<int64_t>(report.skipped.size());
    return hidden > 0 ? static_cast<int>(hidden) : 0;
}

// True when books came in and it is known that none has an ISBN. An unset withIsbn means the
// number is unknown and gives no warning. This is the same case in which _outcomeMessage picks its
// text without ISBNs.
bool ImportActions::_outcomeIsWarning(const SpreadsheetImportResult& result) {
    return result.imported >= 1 && result.withIsbn && *result.withIsbn == 0;
}

// Chooses one main sentence and appends one more for each further count that is at least 1. With
// 12 imported, 9 of them with an ISBN, 3 completed and nothing skipped or rejected, the result is
// the sentence with both numbers followed by the one for the 3 completed.
QString ImportActions::_outcomeMessage(const TranslateFn& translate, const SpreadsheetImportResult& result) {
    const QString count = QString::number(result.imported);
    QString message;
    if (!result.withIsbn) {
        // An imported count of 0 with 0 ISBNs also takes this middle branch, so the warning text
        // is kept for imports that brought in at least one book.
        message = withPlaceholders(translate(QStringLiteral("migration_import_success")), {{"count", count}});
    } else if (*result.withIsbn != 0 || result.imported < 1) {
        message = withPlaceholders(translate(QStringLiteral("migration_import_success_with_isbn")),
                                   {{"count", count}, {"with_isbn", QString::number(*result.withIsbn)}});
    } else {
        message = withPlaceholders(translate(QStringLiteral("migration_import_success_no_isbn")), {{"count", count}});
    }
    if (result.completed >= 1) {
        message += QLatin1Char(' ') + withPlaceholders(translate(QStringLiteral("migration_import_completed")),
                                                        {{"count", QString::number(result.completed)}});
    }
    // An unset count is treated as 0, which also makes reading the value in the branch valid.
    if (result.skipped.value_or(0) >= 1) {
        message += QLatin1Char(' ') + withPlaceholders(translate(QStringLiteral("migration_import_skipped")),
                                                        {{"count", QString::number(*result.skipped)}});
    }
    if (result.rejectedIsbn >= 1) {
        message += QLatin1Char(' ') + withPlaceholders(translate(QStringLiteral("migration_import_rejected_isbn")),
                                                        {{"count", QString::number(result.rejectedIsbn)}});
    }
    return message;
}

// Imports a file in up to three runs: as it is, after the column choice, and after the ISBN
// question. Each question is asked at most once, and cancelling it ends the flow without a
// message. The services are taken by value because the coroutine goes on after its caller has
// returned.
QCoro::Task<> ImportActions::importCsv(QWidget* context, ImportActionServices services) {
    QPointer<QWidget> where(context);
    const TranslateFn translate = services.translate;
    try {
        const std::function<QCoro::Task<std::optional<QString>>(QWidget*)> pick =
            services.pickFile ? services.pickFile : &ImportActions::pickSpreadsheet;
        const std::optional<QString> path = co_await pick(context);
        // No path means the choice was cancelled, which is not an error.
        if (!path || path->isEmpty() || !where) co_return;
        SpreadsheetImport file;
        file.filePath = *path;
        // The request is passed as a copy and file stays here, so each later run adds to the
        // answers already given.
        std::optional<SpreadsheetImportResult> result = co_await importWithProgress(where, services, file);
        if (!where) co_return;
        if (result && result->outcome == SpreadsheetImportResult::Outcome::TitleColumnMissing) {
            const std::optional<QMap<QString, int>> chosen = co_await _chooseColumns(
                where, translate, result->columns, result->columnPositions, result->detectedColumns);
            if (!chosen || !where) co_return;
            // Stays set for the ISBN run below, so the user does not have to choose the columns
            // twice.
            file.columnChoices = *chosen;
            // No ISBN column chosen: the books come without ISBNs, as the user said.
            file.allowMissingIsbn = chosen->value(QStringLiteral("isbn"), -1) < 0;
            result = co_await importWithProgress(where, services, file);
            if (!where) co_return;
        }
        // Looks at the newest result: this question may follow the first run or the one after the
        // column choice.
        if (result && result->outcome == SpreadsheetImportResult::Outcome::IsbnColumnMissing) {
            const IsbnColumnAnswer answer =
                co_await _resolveMissingIsbnColumn(where, translate, result->columns, result->columnPositions);
            if (!answer.goOn || !where) co_return;
            file.allowMissingIsbn = true;
            // Empty when the user goes on without ISBNs; otherwise the column's position in the
            // file.
            file.isbnColumnIndex = answer.column;
            result = co_await importWithProgress(where, services, file);
            if (!where) co_return;
        }
        // What a failed run stored before it stopped shows too.
        if (services.bookRefresh && (!result || result->outcome != SpreadsheetImportResult::Outcome::Imported ||
                                     result->imported > 0 || result->completed > 0)) {
            // With a notifier present, the one case that skips this is a finished import that
            // neither added nor completed a book.
            services.bookRefresh->refresh();
        }
        if (!result || result->outcome != SpreadsheetImportResult::Outcome::Imported) {
            // An empty result means that the progress dialog had none to report, so only the
            // general text is available.
            const QString text = result ? failureTextOf(*result, translate) : translate(QStringLiteral("migration_import_failed"));
            showFailure(where, translate, text);
            co_return;
        }
        if (result->imported > 0 || result->completed > 0) {
            if (services.hub) services.hub->markCatalogDirty();
            // Started without waiting, so the message below appears at once.
            if (services.metadataFill) zone::spawn(services.metadataFill->loadImportSignals());
        }
        const QString message = _outcomeMessage(translate, *result);
        // An import without any ISBN is reported as an error bar for 12 seconds, with a button
        // that starts the completion flow. The button is left out when the backend says that its
        // local tools are not available, because completeFromFile would turn the user away.
        if (_outcomeIsWarning(*result)) {
            SnackBarOptions options;
            options.duration = std::chrono::seconds(12);
            options.persist = false;
            if (!services.backup || services.backup->localToolsAvailable()) {
                // The button may be pressed long after this coroutine has ended, so the lambda
                // holds its own copy of the services and a guarded pointer to the widget.
                options.action = SnackBarAction{translate(QStringLiteral("reimport_snackbar_action")), [where, services] {
                                                    if (where) zone::spawn(completeFromFile(where, services));
                                                }};
            }
            AppSnackBar::error(where, message, options);
        } else {
            AppSnackBar::success(where, message);
        }
    } catch (...) {
        busy_overlay::hide();
        showFailure(where, translate, errorText(std::current_exception()));
    }
}

// Completes existing books from a file: reads the rows, asks for columns where needed, passes the
// rows to the backend and shows the summary. The busy overlay surrounds each backend call and is
// taken down before any dialog or message opens.
QCoro::Task<> ImportActions::completeFromFile(QWidget* context, ImportActionServices services) {
    QPointer<QWidget> where(context);
    const TranslateFn translate = services.translate;
    if (services.backup && !services.backup->localToolsAvailable()) {
        // Before the file is chosen: the server would read no row of it.
        if (where) AppSnackBar::info(where, translate(QStringLiteral("completeness_needs_local_library")));
        co_return;
    }
    try {
        const std::function<QCoro::Task<std::optional<QString>>(QWidget*)> pick =
            services.pickFile ? services.pickFile : &ImportActions::pickSpreadsheet;
        const std::optional<QString> path = co_await pick(context);
        if (!path || path->isEmpty() || !where) co_return;
        SpreadsheetImport file;
        file.filePath = *path;
        file.filename = QFileInfo(*path).fileName();
        busy_overlay::show(where, QStringLiteral("importLoadingOverlay"));
        SpreadsheetRows read = co_await services.backup->readSpreadsheetRows(file);
        // Hidden before the check of the widget, so that leaving early cannot keep the overlay up.
        busy_overlay::hide();
        if (!where) co_return;
        if (read.result.outcome == SpreadsheetImportResult::Outcome::TitleColumnMissing) {
            const std::optional<QMap<QString, int>> chosen = co_await _chooseColumns(
                where, translate, read.result.columns, read.result.columnPositions, read.result.detectedColumns);
            if (!chosen || !where) co_return;
            file.columnChoices = *chosen;
            // Rows without an ISBN are matched by their title.
            file.allowMissingIsbn = true;
            busy_overlay::show(where, QStringLiteral("importLoadingOverlay"));
            // Replaces the earlier answer completely, so the checks below see only the new one.
            read = co_await services.backup->readSpreadsheetRows(file);
            busy_overlay::hide();
            if (!where) co_return;
        }
        if (read.result.outcome == SpreadsheetImportResult::Outcome::IsbnColumnMissing) {
            // Goes straight to the list of columns: unlike in importCsv, there is no choice to go
            // on without ISBNs, and cancelling ends the flow.
            const std::optional<int> column =
                co_await _pickIsbnColumn(where, translate, read.result.columns, read.result.columnPositions);
            if (!column || !where) co_return;
            file.allowMissingIsbn = true;
            file.isbnColumnIndex = column;
            busy_overlay::show(where, QStringLiteral("importLoadingOverlay"));
            read = co_await services.backup->readSpreadsheetRows(file);
            busy_overlay::hide();
            if (!where) co_return;
        }
        // Here Imported only says that the rows could be read; no book has been changed yet.
        if (read.result.outcome != SpreadsheetImportResult::Outcome::Imported) {
            showFailure(where, translate, failureTextOf(read.result, translate));
            co_return;
        }
        // A file that was read correctly may still hold no usable row, and the backend is then not
        // called.
        if (read.rows.empty()) {
            AppSnackBar::error(where, translate(QStringLiteral("reimport_no_rows")));
            co_return;
        }
        busy_overlay::show(where, QStringLiteral("importLoadingOverlay"));
        // The rows are moved out, so read.rows must not be used after this.
        const corewire::CoreImportCompletionReport report = co_await services.backup->importCompleteFromRows(std::move(read.rows));
        busy_overlay::hide();
        if (!where) co_return;
        // When no book was completed there is nothing new to show, so the refreshes are skipped,
        // but the summary still opens.
        if (report.completed > 0) {
            if (services.hub) {
                services.hub->markCatalogDirty();
                // Started and not awaited, like the loading below, so the summary does not wait
                // for either.
                zone::spawn(services.hub->syncCatalogIfDirty());
            }
            if (services.metadataFill) zone::spawn(services.metadataFill->loadImportSignals());
            if (services.bookRefresh) services.bookRefresh->refresh();
        }
        co_await _showCompletionSummary(where, services, report);
    } catch (...) {
        // An exception from a backend call skips the hide that follows it, so the overlay is taken
        // down here.
        busy_overlay::hide();
        showFailure(where, translate, errorText(std::current_exception()));
    }
}

// Asks what to do about a missing ISBN column: cancel, choose a column or go on without one. The
// question sits in a loop because cancelling the column list leads back to it and does not end the
// import. Strings and lists are taken by value, as they are used again after the dialogs.
QCoro::Task<IsbnColumnAnswer> ImportActions::_resolveMissingIsbnColumn(QWidget* context, TranslateFn translate,
                                                                       QStringList columns, QList<int> positions) {
    QPointer<QWidget> where(context);
    while (where) {
        auto* dialog = new QDialog(where->window());
        dialog->setObjectName(QStringLiteral("isbnColumnMissingDialog"));
        QVBoxLayout* layout = importDialogLayout(dialog, translate(QStringLiteral("import_isbn_column_missing_title")));
        // A file may have many columns, so their names scroll within 320 pixels and the buttons
        // stay in reach.
        auto* scroll = new QScrollArea(dialog);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(plainLabel(withPlaceholders(translate(QStringLiteral("import_isbn_column_missing_body")),
                                                      {{"columns", columns.join(QStringLiteral(", "))}}),
                                     scroll));
        scroll->setMaximumHeight(320);
        layout->addWidget(scroll);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        QPushButton* cancel = importDialogButton(translate(QStringLiteral("cancel")), "isbnColumnCancel", QStringLiteral("text"), dialog);
        QPushButton* pick = importDialogButton(translate(QStringLiteral("import_choose_isbn_column")), "isbnColumnPick",
                                               QStringLiteral("text"), dialog);
        QPushButton* without = importDialogButton(translate(QStringLiteral("import_continue_without_isbn")),
                                                  "isbnColumnWithout", QString(), dialog);
        buttons->addWidget(cancel);
        buttons->addWidget(pick);
        buttons->addWidget(without);
        layout->addLayout(buttons);
        // 10 and 11 stay clear of QDialog's own 0 and 1. Closing the dialog with Escape gives 0
        // and so counts as Cancel.
        enum Answer { Cancel = QDialog::Rejected, Pick = 10, Without = 11 };
        QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        QObject::connect(pick, &QPushButton::clicked, dialog, [dialog] { dialog->done(Pick); });
        QObject::connect(without, &QPushButton::clicked, dialog, [dialog] { dialog->done(Without); });
        without->setFocus();
        const int answer = co_await runNonBlockingDialog(dialog);
        // Goes on with no column, which importCsv passes to the importer as an empty index.
        if (answer == Without && where) co_return IsbnColumnAnswer{std::nullopt, true};
        if (answer != Pick || !where) co_return IsbnColumnAnswer{};
        const std::optional<int> column = co_await _pickIsbnColumn(where, translate, columns, positions);
        // Without a choice the loop starts over and builds the question anew.
        if (column && where) co_return IsbnColumnAnswer{column, true};
    }
    co_return IsbnColumnAnswer{};
}

// Lets the user pick one column and returns its position in the file, or nothing on cancel. With
// positions 0, 2, 3 a click on the second row ends the dialog with 2, which is index 1 and
// therefore position 2.
QCoro::Task<std::optional<int>> ImportActions::_pickIsbnColumn(QWidget* context, TranslateFn translate, QStringList columns,
                                                               QList<int> positions) {
    if (!context) co_return std::nullopt;
    QPointer<QWidget> where(context);
    auto* dialog = new QDialog(context->window());
    dialog->setObjectName(QStringLiteral("isbnColumnPickDialog"));
    QVBoxLayout* layout = importDialogLayout(dialog, translate(QStringLiteral("reimport_pick_column")));
    layout->addWidget(plainLabel(translate(QStringLiteral("reimport_pick_column_body")), dialog));
    auto* list = new QListWidget(dialog);
    list->setObjectName(QStringLiteral("isbnColumnList"));
    for (const QString& c : columns) list->addItem(c);
    list->setMaximumHeight(320);
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = importDialogButton(translate(QStringLiteral("cancel")), "isbnColumnPickCancel", QStringLiteral("text"), dialog);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // The dialog's result is the row's index plus one; 0 is "no choice".
    const auto choose = [dialog](QListWidgetItem* item) { dialog->done(item->listWidget()->row(item) + 1); };
    // Activation lets the keyboard choose, and the click below makes a single click enough where
    // the platform activates on a double click.
    QObject::connect(list, &QListWidget::itemActivated, dialog, choose);
    QObject::connect(list, &QListWidget::itemClicked, dialog, choose);
    list->setFocus();
    const int code = co_await runNonBlockingDialog(dialog);
    // Also ends here when the widget went away while the dialog was open.
    if (code <= 0 || !where) co_return std::nullopt;
    const int index = code - 1;
    // The position in the file, so that the header cells left out of the list do not shift it.
    co_return index < positions.size() ? positions[index] : index;
}

// Asks for the column of each book field and returns a map from field to position in the file,
// with -1 for a field left out. Returns nothing when the user cancels. The detected columns only
// preset the boxes.
QCoro::Task<std::optional<QMap<QString, int>>> ImportActions::_chooseColumns(QWidget* context, TranslateFn translate,
                                                                              QStringList columns, QList<int> positions,
                                                                              QMap<QString, int> detected) {
    if (!context) co_return std::nullopt;
    QPointer<QWidget> where(context);
    auto* dialog = new QDialog(context->window());
    dialog->setObjectName(QStringLiteral("importColumnChoiceDialog"));
    QVBoxLayout* layout = importDialogLayout(dialog, translate(QStringLiteral("import_columns_title")));
    layout->addWidget(plainLabel(translate(QStringLiteral("import_columns_body")), dialog));
    auto* form = new QFormLayout;
    const std::pair<QString, QString> fields[] = {
        {QStringLiteral("title"), translate(QStringLiteral("import_field_title"))},
        {QStringLiteral("author"), translate(QStringLiteral("import_field_author"))},
        {QStringLiteral("isbn"), translate(QStringLiteral("import_field_isbn"))},
        {QStringLiteral("publisher"), translate(QStringLiteral("import_field_publisher"))},
        {QStringLiteral("year"), translate(QStringLiteral("import_field_year"))},
        {QStringLiteral("shelf"), translate(QStringLiteral("import_field_shelf"))},
        {QStringLiteral("notes"), translate(QStringLiteral("import_field_notes"))},
    };
    const QString none = translate(QStringLiteral("import_column_none"));
    QMap<QString, QComboBox*> boxes;
    for (const auto& [field, label] : fields) {
        auto* box = new QComboBox(dialog);
        box->setObjectName(QStringLiteral("importColumn_") + field);
        box->setAccessibleName(label);
        // Always at index 0, which the preselection below relies on.
        box->addItem(none, -1);
        // The positions are the columns' places in the file, so empty header cells left out of
        // the list do not shift a choice.
        for (int i = 0; i < columns.size(); ++i) box->addItem(columns[i], i < positions.size() ? positions[i] : i);
        // Looks for the position and not the row: with positions 0 and 2, a detected 2 is found at
        // index 2, after the "none" entry and the first column. An undetected field looks for -1
        // and finds "none"; a position missing from the list falls back to it.
        const int found = box->findData(detected.value(field, -1));
        box->setCurrentIndex(found >= 0 ? found : 0);
        auto* name = new QLabel(label, dialog);
        name->setTextFormat(Qt::PlainText);
        name->setBuddy(box);
        // As high as its box, so the name sits level with the box's text.
        name->setMinimumHeight(box->sizeHint().height());
        name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        form->addRow(name, box);
        boxes.insert(field, box);
    }
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel =
        importDialogButton(translate(QStringLiteral("cancel")), "importColumnsCancel", QStringLiteral("text"), dialog);
    QPushButton* confirm =
        importDialogButton(translate(QStringLiteral("import_columns_confirm")), "importColumnsConfirm", QString(), dialog);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    // A book needs its title: nothing is imported until its column is chosen.
    QComboBox* title = boxes.value(QStringLiteral("title"));
    const auto updateConfirm = [confirm, title] { confirm->setEnabled(title->currentData().toInt() >= 0); };
    QObject::connect(title, &QComboBox::currentIndexChanged, confirm, updateConfirm);
    // Run once by hand, as presetting the title box happened before the connection was made.
    updateConfirm();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    title->setFocus();
    // The dialog can be destroyed together with its window while this waits, and the boxes are its
    // children. They may be read only while this pointer is set.
    QPointer<QDialog> kept(dialog);
    const bool accepted = co_await awaitAcceptance(where, dialog);
    if (!accepted || !kept) co_return std::nullopt;
    QMap<QString, int> chosen;
    // Every field gets an entry, so a title in column 0 without an ISBN column gives title 0 and
    // isbn -1. importCsv reads that -1 as permission to import without ISBNs.
    for (auto it = boxes.cbegin(); it != boxes.cend(); ++it) chosen.insert(it.key(), it.value()->currentData().toInt());
    // Only after the boxes have been read.
    kept->deleteLater();
    co_return chosen;
}

// Shows the report in a sheet and waits until it is closed. An undo request from the sheet runs as
// a separate coroutine, which can outlast the sheet, so everything it touches on screen is held in
// a QPointer.
QCoro::Task<> ImportActions::_showCompletionSummary(QWidget* context, ImportActionServices services,
                                                    corewire::CoreImportCompletionReport report) {
    QPointer<QWidget> where(context);
    QPointer<ImportSummarySheet> sheet = new ImportSummarySheet(report, services.translate, context);
    BackupBackend* backup = services.backup;
    const TranslateFn translate = services.translate;
    QPointer<BookRefreshNotifier> refresh = services.bookRefresh;
    QObject::connect(sheet, &ImportSummarySheet::undoRequested, sheet, [sheet, where, backup, translate, refresh](QString batchId) {
        // The inner lambda captures nothing and gets all it needs as parameters. Parameters are
        // copied into the coroutine's frame, while captures would vanish with the temporary lambda
        // at the first suspension.
        zone::spawn([](QPointer<ImportSummarySheet> s, QPointer<QWidget> w, BackupBackend* b, TranslateFn tr,
                       QPointer<BookRefreshNotifier> r, QString batch) -> QCoro::Task<> {
            uint32_t count = 0;
            try {
                count = co_await b->metadataFillUndoRun(batch);
            } catch (...) {
                // Not shown: the sheet stays open.
                qWarning().noquote() << QStringLiteral("ImportActions undo error: ") + errorText(std::current_exception());
                // Ends the busy state, so that the undo can be tried again.
                if (s) s->setUndoBusy(false);
                co_return;
            }
            // Comes before the check of the sheet: the books have changed even if the user closed
            // it during the undo.
            if (r) r->refresh();
            if (!s) co_return;
            s->close();
            // The sheet and the widget are checked separately, as either can go away without the
            // other.
            if (w) {
                AppSnackBar::success(w, withPlaceholders(tr(QStringLiteral("reimport_undone")), {{"count", QString::number(count)}}));
            }
        }(sheet, where, backup, translate, refresh, batchId));
    });
    co_await runNonBlockingDialog(sheet.data());
}
