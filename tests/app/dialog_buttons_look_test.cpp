// The buttons of the book and copy dialogs as they are drawn: each label reads on its button's
// fill (4.5:1) in every theme, the deleting one included.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QPushButton>

#include "screens/book_details/book_action_prompts.h"
#include "screens/copies/copy_sheet.h"
#include "services/translation_service.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/screenshot.h"
#include "theme/accessible_colors.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/guarded_zone.h"

namespace {

// The fill is the colour at the button's left padding; the label's ink is the pixel inside the
// padding that differs most from it (the cores of the glyphs).
double labelContrast(QPushButton* button) {
    // The picture is in device pixels, so the lengths below are scaled by its ratio: at a ratio of
    // 2, the inset of 6 becomes 12 pixels on each side.
    const QImage image = button->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal dpr = image.devicePixelRatio();
    // The inset keeps the border and the rounded corners out of the scan, as their colours would
    // otherwise count as ink.
    const QRect inner = QRect(QPoint(0, 0), image.size()).adjusted(int(6 * dpr), int(6 * dpr), int(-6 * dpr), int(-6 * dpr));
    const QColor fill = QColor::fromRgba(image.pixel(inner.left(), image.height() / 2));
    // 1.0 is the contrast of a colour with itself, the lowest there is, so a button whose label
    // does not show ends far below the 4.5 asked for.
    double best = 1.0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            best = std::max(best, accessible_colors::contrastRatio(fill, QColor::fromRgba(image.pixel(x, y))));
        }
    }
    return best;
}

// Gives null while no dialog is visible, which lets the test poll it until the coroutine has put
// its question up.
QDialog* shownDialog() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

class DialogButtonsLook : public ::testing::TestWithParam<const char*> {
protected:
    // The theme is set on the whole application, so TearDown puts the default one back for the
    // tests that run next.
    void SetUp() override { applyThemeData(*qApp, buildThemeData(QString::fromLatin1(GetParam()), QColor(0x2196F3))); }
    void TearDown() override { applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3))); }
};

TEST_P(DialogButtonsLook, TheDeleteQuestionsButtonsRead) {
    QWidget host;
    host.resize(600, 400);
    host.show();
    const auto prompts = BookActionPrompts::widgets(test_support::english());
    // Empty until the dialog has been answered; the coroutine then writes true or false here as
    // its last step, so has_value() also tells that it is through.
    std::optional<bool> answer;
    // The coroutine reaches its captures through this lambda object, so the object is a named
    // local and the test waits for the answer before leaving the scope.
    auto ask = [&]() -> QCoro::Task<> {
        const QString title = QStringLiteral("Delete this book?");
        const QString text = QStringLiteral("Dune will be removed from your library.");
        const QString cancel = QStringLiteral("Cancel");
        const QString confirm = QStringLiteral("Delete");
        answer = co_await prompts->confirm(&host, title, text, cancel, confirm, true);
    };
    zone::spawn(ask());
    QDialog* dialog = nullptr;
    ASSERT_TRUE(test_support::spinUntil([&] { return (dialog = shownDialog()) != nullptr; }));
    test_support::saveScreenshot(*dialog, QStringLiteral("delete_book_question_") + QLatin1String(GetParam()));
    const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    for (QPushButton* button : buttons) {
        EXPECT_GE(labelContrast(button), 4.5) << GetParam() << " " << button->text().toStdString();
    }
    // Rejecting the dialog counts as a no, and lets the waiting coroutine finish while the
    // captured locals still exist.
    dialog->reject();
    ASSERT_TRUE(test_support::spinUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
}

TEST_P(DialogButtonsLook, TheCopySheetsHeaderButtonsRead) {
    CopySheet sheet(std::nullopt, CopySheetSettings{}, test_support::english());
    sheet.resize(420, 520);
    sheet.show();
    ASSERT_TRUE(test_support::spinUntil([&] { return sheet.isVisible(); }));
    test_support::saveScreenshot(sheet, QStringLiteral("copy_sheet_") + QLatin1String(GetParam()));
    for (const char* name : {"copySheetCancel", "copySheetSave"}) {
        auto* button = sheet.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_FALSE(button->text().isEmpty()) << name;
        EXPECT_GE(labelContrast(button), 4.5) << GetParam() << " " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, DialogButtonsLook, ::testing::Values("default", "dark", "minimal"));

}  // namespace
