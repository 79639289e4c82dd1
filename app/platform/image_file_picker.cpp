/*
 * Asks the user for one existing image file through a window-modal Qt dialog and hands its path
 * back from a coroutine, or nothing when the dialog ends without a choice.
 */
#include "image_file_picker.h"

#include <QFileDialog>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace {

class DialogImageFilePicker final : public ImageFilePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage(QWidget* parent) override {
        // open(), not exec(): the dialog runs in the application's own event loop.
        QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setNameFilter(QStringLiteral("Images (*.jpg *.jpeg *.png *.webp *.bmp *.gif *.heic)"));
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
        // While the coroutine is suspended the dialog can be destroyed, by WA_DeleteOnClose or
        // together with its parent window, so the guarded pointer is tested before selectedFiles()
        // is read.
        const int result = co_await qCoro(dialog.data(), &QDialog::finished);
        if (!dialog || result != QDialog::Accepted) co_return std::nullopt;
        const QStringList files = dialog->selectedFiles();
        if (files.isEmpty()) co_return std::nullopt;
        co_return files.first();
    }
};

}  // namespace

std::shared_ptr<ImageFilePicker> makeDialogImageFilePicker() { return std::make_shared<DialogImageFilePicker>(); }
