/*
 * Turns the end of a QDialog into an awaitable result. awaitFinished() does the waiting,
 * awaitDialog() adds the opening, and the other functions build on that, each with its own rule
 * for deleting the dialog.
 */
#include "widgets/controls/dialog_outcome.h"

#include <memory>

#include <QDialog>
#include <QFileDialog>
#include <QPointer>

#include "widgets/controls/queued_answer.h"

QCoro::Task<int> awaitFinished(QDialog* dialog) {
    auto outcome = std::make_unique<QueuedAnswer<int>>();
    QueuedAnswer<int>* out = outcome.get();
    // The outcome object is the connections' context, so they end with it when the coroutine
    // finishes.
    QObject::connect(dialog, &QDialog::finished, out, [out](int code) { out->finish(code); });
    // Destruction without a finished signal answers Rejected, so the waiting coroutine still
    // resumes.
    QObject::connect(dialog, &QObject::destroyed, out, [out] { out->finish(int(QDialog::Rejected)); });
    const int code = co_await awaitAnswer(out);
    co_return code;
}

QCoro::Task<int> awaitDialog(QDialog* dialog) {
    // The task starts at once and connects the signals before open(), so even a dialog that
    // finishes immediately is noticed.
    QCoro::Task<int> outcome = awaitFinished(dialog);
    dialog->open();
    const int code = co_await std::move(outcome);
    co_return code;
}

QCoro::Task<bool> awaitAcceptance(QWidget* owner, QDialog* dialog) {
    QPointer<QWidget> self(owner);
    QPointer<QDialog> open(dialog);
    const int code = co_await awaitDialog(dialog);
    if (self && open && code == QDialog::Accepted) co_return true;
    if (open) open->deleteLater();
    co_return false;
}

QCoro::Task<int> runNonBlockingDialog(QDialog* dialog) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const int code = co_await awaitDialog(dialog);
    co_return code;
}

QCoro::Task<std::optional<QString>> awaitChosenFile(QFileDialog* chooser) {
    QPointer<QFileDialog> dialog(chooser);
    dialog->setWindowModality(Qt::WindowModal);
    const int result = co_await awaitDialog(dialog.data());
    // The dialog may have been destroyed during the wait, so this check must come before its files
    // are read.
    if (!dialog) co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}
