#pragma once

// The two actions that bring a spreadsheet (CSV, TXT or XLSX) into the library: importCsv adds
// its books (with the dialogs for a file without an ISBN column, the progress with its cancel,
// and the outcome message), completeFromFile reads it again to complete the books already there
// and reports it in a summary sheet that can undo the run. Neither ever fails to its caller.

#include <functional>
#include <optional>

#include <QMap>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class AppContext;
class BackupBackend;
class BookRefreshNotifier;
class HubDirectoryProvider;
class MetadataFillFlashHost;
class QWidget;
struct SpreadsheetImportResult;
namespace corewire {
struct CoreImportCompletionReport;
}

struct ImportActionServices {
    BackupBackend* backup = nullptr;
    // Told when books came in or changed; any may be missing.
    HubDirectoryProvider* hub = nullptr;
    MetadataFillFlashHost* metadataFill = nullptr;
    BookRefreshNotifier* bookRefresh = nullptr;
    TranslateFn translate;
    // The file to read (CSV, TXT or XLSX); none when the choice was cancelled. The platform's
    // open dialog when unset.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context)> pickFile;
};

// What the missing-ISBN-column dialog answered: stop, go on without ISBNs, or use a column.
struct IsbnColumnAnswer {
    std::optional<int> column;
    bool goOn = false;
};

class ImportActions final {
public:
    ImportActions() = delete;

    // The application's backend and holders, with texts in the chosen language.
    static ImportActionServices servicesOf(AppContext& context);

    static QCoro::Task<> importCsv(QWidget* context, ImportActionServices services);
    static QCoro::Task<> completeFromFile(QWidget* context, ImportActionServices services);

    static QString completionSummaryText(const TranslateFn& translate, const corewire::CoreImportCompletionReport& report);
    // The skipped rows the core counted without listing them.
    static int hiddenSkippedRows(const corewire::CoreImportCompletionReport& report);

    // The outcome message of a successful import.
    static QString _outcomeMessage(const TranslateFn& translate, const SpreadsheetImportResult& result);
    static bool _outcomeIsWarning(const SpreadsheetImportResult& result);

    static QCoro::Task<IsbnColumnAnswer> _resolveMissingIsbnColumn(QWidget* context, TranslateFn translate,
                                                                   QStringList columns, QList<int> positions);
    // The chosen column's position in the file; none when the list was closed without a choice.
    static QCoro::Task<std::optional<int>> _pickIsbnColumn(QWidget* context, TranslateFn translate, QStringList columns,
                                                           QList<int> positions);
    // The column of each field (kSpreadsheetFields) for a file whose header names no title
    // column, starting from those the header names: a position in the file, or -1 for none.
    // None when the choice was cancelled.
    static QCoro::Task<std::optional<QMap<QString, int>>> _chooseColumns(QWidget* context, TranslateFn translate,
                                                                          QStringList columns, QList<int> positions,
                                                                          QMap<QString, int> detected);
    static QCoro::Task<> _showCompletionSummary(QWidget* context, ImportActionServices services,
                                                corewire::CoreImportCompletionReport report);
    static QCoro::Task<std::optional<QString>> pickSpreadsheet(QWidget* context);
};
