/*
 * Asks a yes-or-no question in a modal dialog and gives the answer as a coroutine result. The
 * dialog is built in full before the wait; the caller resumes with true or false once it has
 * finished.
 */
#include "screens/loans/loans_confirm_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/material_palette.h"
#include "widgets/controls/dialog_outcome.h"
#include "widgets/controls/text_labels.h"

namespace loans_confirm {

// The question is taken by value, so the coroutine keeps its own copy and the caller's texts need
// not outlive the wait.
QCoro::Task<bool> ask(QWidget* parent, Question question) {
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("loansConfirmDialog"));
    dialog->setWindowTitle(question.title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(12);
    QLabel* heading = text_labels::plain(question.title, dialog, {.pixelSize = 20, .weight = QFont::DemiBold});
    layout->addWidget(heading);
    QLabel* body = text_labels::wrapped(question.text, dialog);
    body->setObjectName(QStringLiteral("loansConfirmText"));
    layout->addWidget(body);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(question.cancelLabel, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("dialogCancel"));
    cancel->setProperty("variant", QStringLiteral("text"));
    QPushButton* yes = buttons->addButton(question.confirmLabel, QDialogButtonBox::AcceptRole);
    yes->setObjectName(QStringLiteral("dialogConfirm"));
    yes->setDefault(true);
    if (question.destructive) yes->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }").arg(material_palette::kRed700.name()));
    // The button roles lead to the box's accepted and rejected signals, and these end the dialog
    // with the code compared below.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    const int code = co_await runNonBlockingDialog(dialog);
    // Escape ends a QDialog through reject, so leaving without a choice counts as no.
    co_return code == QDialog::Accepted;
}

}  // namespace loans_confirm
