// The real file dialog behind "cover from a file", driven under the offscreen platform.

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>

#include "widgets/controls/image_file_picker.h"
#include "support/async_test.h"

namespace {

using test_support::spinUntil;

// Gives null while no such dialog is visible, so the same call serves to wait for the dialog to
// open and for it to go.
QFileDialog* openDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (dialog && dialog->objectName() == QLatin1String("imageFileDialog") && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// An empty path is a valid answer, so `done` is needed to tell a cancelled pick from one still
// running.
struct Outcome {
    bool done = false;
    std::optional<QString> path;
};

// The arguments are taken by value so that the coroutine itself keeps the picker and the outcome
// alive: the test passes a temporary picker and does not hold the task.
QCoro::Task<> pick(std::shared_ptr<ImageFilePicker> picker, QWidget* parent, std::shared_ptr<Outcome> out) {
    out->path = co_await picker->pickImage(parent);
    out->done = true;
}

enum class Answer { ChooseFile, Cancel, CloseTheWindow };

TEST(ImageFilePickerTest, TheDialogsAnswerEndsThePick) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath(QStringLiteral("cover.png"));
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("png");
    file.close();

    const struct {
        Answer answer;
        std::optional<QString> expected;
    } cases[] = {
        {Answer::ChooseFile, image},
        {Answer::Cancel, std::nullopt},
        {Answer::CloseTheWindow, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        // The window is on the heap so that one case can destroy it while the dialog is open.
        auto window = std::make_unique<QWidget>();
        window->show();
        auto out = std::make_shared<Outcome>();
        pick(makeDialogImageFilePicker(), window.get(), out);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (dialog = openDialog()) != nullptr; }));
        switch (c.answer) {
        case Answer::ChooseFile:
            dialog->setDirectory(dir.path());
            dialog->selectFile(image);
            // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
            // still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();  // the "Open" button's path
            break;
        case Answer::Cancel:
            dialog->reject();
            break;
        case Answer::CloseTheWindow:
            // Losing the parent has to end the pick with no path, not leave the coroutine waiting.
            window.reset();
            break;
        }
        ASSERT_TRUE(spinUntil([&] { return out->done; }));
        EXPECT_EQ(out->path, c.expected);
        // The dialog does not outlive its answer.
        EXPECT_TRUE(spinUntil([&] { return openDialog() == nullptr; }));
    }
}

}  // namespace
