#include "image_file_picker.h"

#include <QFileDialog>
#include <QPointer>

#include "widgets/controls/dialog_outcome.h"

QCoro::Task<std::optional<QString>> pickExistingFile(QWidget* parent, QString objectName, QString nameFilter) {
    // Not deleted on close: its chosen file is read after the answer. Closed with its window,
    // it answers as a cancel.
    QPointer<QFileDialog> dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(objectName);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(nameFilter);
    co_return co_await awaitChosenFile(dialog.data());
}

namespace {

class DialogImageFilePicker final : public ImageFilePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage(QWidget* parent) override {
        QString name = QStringLiteral("imageFileDialog");
        QString filter = QStringLiteral("Images (*.jpg *.jpeg *.png *.webp *.bmp *.gif *.heic)");
        co_return co_await pickExistingFile(parent, std::move(name), std::move(filter));
    }
};

}  // namespace

std::shared_ptr<ImageFilePicker> makeDialogImageFilePicker() { return std::make_shared<DialogImageFilePicker>(); }
