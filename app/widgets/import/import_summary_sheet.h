#pragma once

// The report of a re-import: the counts, the rows the core skipped with their reasons, and the
// undo of the run the re-import made.

#include <QPointer>

#include "corewire/records/core_backup.h"
#include "utils/translation_lookup.h"
#include "widgets/controls/modal_overlay.h"

class QListWidget;
class QPushButton;
class QToolButton;

class ImportSummarySheet final : public WindowSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportSummarySheet)

public:
    static constexpr int kSkippedListHeight = 280;

    ImportSummarySheet(corewire::CoreImportCompletionReport report, const TranslateFn& translate, QWidget* parent);
    QSize sizeHint() const override;

    // Null when the run completed nothing.
    QPushButton* undoButton() const { return _undo; }
    QPushButton* closeButton() const { return _close; }
    // Null without skipped rows.
    QToolButton* skippedToggle() const { return _toggle; }
    QListWidget* skippedList() const { return _list; }
    // While the undo runs its button waits; a failed undo gives it back.
    void setUndoBusy(bool busy);

    // The translated reason of a skipped row.
    static QString reasonText(const TranslateFn& translate, const std::string& reason);

signals:
    void undoRequested(QString batchId);

protected:
    QWidget* initialFocus() const override;

private:
    corewire::CoreImportCompletionReport _report;
    QToolButton* _toggle = nullptr;
    QListWidget* _list = nullptr;
    QWidget* _truncated = nullptr;
    QPushButton* _undo = nullptr;
    QPushButton* _close = nullptr;
};
