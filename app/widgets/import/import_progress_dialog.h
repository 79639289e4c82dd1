#pragma once

// A long import inside a modal dialog: how far it has come ("done / total" and a bar) and a
// cancel that the task reads between items. Neither Escape nor closing the window ends it: the
// dialog closes when the task returns, with its result, or with none when the task failed.

#include <functional>
#include <optional>

#include <QDialog>
#include <QPointer>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include "utils/translation_lookup.h"

class QLabel;
class QProgressBar;
class QPushButton;

class ImportProgressDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportProgressDialog)

public:
    using Progress = std::function<void(int done, int total)>;
    using IsCancelled = std::function<bool()>;
    template <typename T>
    using Work = std::function<QCoro::Task<T>(Progress onProgress, IsCancelled isCancelled)>;

    // Shows the dialog over `context`'s window and runs `task` once it is painted. `titleKey`
    // names what is being imported.
    template <typename T>
    static QCoro::Task<std::optional<T>> run(QWidget* context, Work<T> task, int total, TranslateFn translate,
                                             QString titleKey = QStringLiteral("importing_collection"));

    int doneCount() const { return _done; }
    int total() const { return _total; }
    bool isCancelled() const { return _cancelled; }
    // "done / total".
    QString progressText() const;
    // The bar's value, none while the progress is unknown (no total or nothing done yet).
    std::optional<double> fraction() const;
    QProgressBar* bar() const { return _bar; }
    QPushButton* cancelButton() const { return _cancel; }

    void report(int doneCount, int total);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    ImportProgressDialog(QWidget* parent, int total, const TranslateFn& translate, const QString& titleKey);
    static QPointer<ImportProgressDialog> openOver(QWidget* context, int total, const TranslateFn& translate,
                                               const QString& titleKey);
    void refresh();
    void finish();

    QString _title;
    QLabel* _text = nullptr;
    QProgressBar* _bar = nullptr;
    QPushButton* _cancel = nullptr;
    int _done = 0;
    int _total = 0;
    bool _cancelled = false;
    bool _finishing = false;
};

template <typename T>
QCoro::Task<std::optional<T>> ImportProgressDialog::run(QWidget* context, Work<T> task, int total, TranslateFn translate,
                                                        QString titleKey) {
    QPointer<ImportProgressDialog> dialog = openOver(context, total, translate, titleKey);
    // The task starts after the dialog's first frame.
    const std::chrono::milliseconds nextFrame(0);
    co_await QCoro::sleepFor(nextFrame);
    std::optional<T> result;
    try {
        const Progress onProgress = [dialog](int d, int t) {
            if (dialog) dialog->report(d, t);
        };
        // A dialog gone (its window closed) counts as cancelled: nobody waits for the rest.
        const IsCancelled cancelled = [dialog] { return !dialog || dialog->isCancelled(); };
        result = co_await task(onProgress, cancelled);
    } catch (...) {
        // A failed task imported nothing the caller can report on.
        result.reset();
    }
    if (dialog) dialog->finish();
    co_return result;
}
