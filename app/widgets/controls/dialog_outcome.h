#pragma once

// Awaiting a dialog without a nested event loop: the dialog is opened and the coroutine resumes,
// through a queued call, with its result code once it is finished or destroyed, so it never
// resumes inside the dialog's destruction.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

class QDialog;
class QFileDialog;
class QWidget;

// The dialog deletes itself on close.
QCoro::Task<int> runNonBlockingDialog(QDialog* dialog);
// Awaits a dialog that is already shown, until it is finished or destroyed.
QCoro::Task<int> awaitFinished(QDialog* dialog);
// The caller keeps the dialog (to read it after the answer) and deletes it.
QCoro::Task<int> awaitDialog(QDialog* dialog);
// Awaits the kept dialog: true when it was accepted and both it and `owner` still stand (the
// caller reads the dialog, then drops it with deleteLater); otherwise the dialog is dropped.
QCoro::Task<bool> awaitAcceptance(QWidget* owner, QDialog* dialog);
// Awaits a file dialog the caller set up, window-modal: the first file chosen, nothing when it
// was cancelled or went away. The dialog is dropped after.
QCoro::Task<std::optional<QString>> awaitChosenFile(QFileDialog* dialog);
