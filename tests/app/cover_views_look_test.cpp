// What the ownership sheet, the cover picker and the not-owned cover look like in each theme,
// saved as screenshots: something is drawn, and the not-owned cover has almost no colour left.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTemporaryDir>

#include "services/cover_cache_manager.h"
#include "shell_fakes.h"
#include "support/key_translations.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/cover_picker_dialog.h"
#include "widgets/book_views/not_owned_treatment.h"
#include "widgets/book_views/ownership_status_flow.h"
#include "support/async_test.h"

namespace {

using test_support::echo;

// Saturation runs from 0 for grey to 255 for a pure colour, so it measures the lost colour without
// depending on how light the theme is.
int saturation(QRgb p) { return QColor(p).hsvSaturation(); }

class CoverViewsLook : public ::testing::Test {
protected:
    // The test applies themes to the whole application. Restoring here also covers a failed
    // ASSERT, which leaves the test body early but still runs TearDown.
    void TearDown() override { shell_fakes::restoreAppearance(); }
};

TEST_F(CoverViewsLook, SheetPickerAndTreatedCoverInEveryTheme) {
    // Stays outside the loop because every cover in every theme reads its picture from this
    // directory, which is deleted when the object goes out of scope.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("red.png"));
    // One flat red at the same 120 by 180 as the covers below, so the centre pixel can stand for
    // the whole picture.
    QImage red(120, 180, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    red.save(file);
    for (const char* theme : {"default", "minimal", "dark"}) {
        SCOPED_TRACE(theme);
        // Comes before the widgets are built, so that they are created and drawn under the theme
        // being tested.
        applyThemeData(*qApp, buildThemeData(QLatin1String(theme), QColor()));
        QWidget host;
        host.resize(360, 640);  // a narrow window
        host.show();
        // Declared after its parent, so it is destroyed first and detaches itself. In the other
        // order the host would delete an object that lives on the stack.
        OwnershipAfterStatusSheet sheet(true, echo, &host);
        sheet.resize(360, sheet.sizeHint().height());
        EXPECT_FALSE(test_support::isBlank(
            test_support::saveScreenshot(sheet, QStringLiteral("ownership_sheet_%1").arg(QLatin1String(theme)))));

        QList<CoverCandidate> list;
        // All three entries show the same file and the first alone is marked as the same edition.
        for (int i = 0; i < 3; ++i)
            list.append(CoverCandidate({.coverUrl = file, .source = QStringLiteral("Inventaire"),
                                        .language = QStringLiteral("fr"), .sameEdition = i == 0}));
        CoverPickerDialog picker(list, echo);
        // Moves to the middle entry, which has a neighbour on both sides and is not the same
        // edition.
        picker.setCurrentIndex(1);
        picker.resize(picker.sizeHint());
        picker.show();
        auto* cover = picker.findChild<CachedBookCover*>();
        // The picture loads asynchronously, so the event loop has to run until the cover is Ready.
        // A screenshot taken earlier could pass the blank check without showing the picture.
        ASSERT_TRUE(test_support::spinUntil([&] { return cover->state() == CoverImageStore::State::Ready; }));
        EXPECT_FALSE(test_support::isBlank(
            test_support::saveScreenshot(picker, QStringLiteral("cover_picker_%1").arg(QLatin1String(theme)))));

        auto* plain = new CachedBookCover;
        plain->setCoverSize(120, 180);
        plain->setBorderRadius(8);
        plain->setCoverUrl(file);
        auto* wished = new CachedBookCover;
        wished->setCoverSize(120, 180);
        wished->setCoverUrl(file);
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        // The layout belongs to the row, so adding a widget makes the row its parent and the row
        // deletes it at the end of each pass.
        layout->addWidget(plain);
        auto* treated = new OwnershipCoverTreatment(OwnershipMark::notOwned, wished);
        layout->addWidget(treated);
        layout->addWidget(new OwnershipBadge(OwnershipMark::wishedNotOwned, 13, echo));
        row.show();
        // Both covers must be Ready before the fixed wait starts, otherwise one of them could
        // still be fading in when the pixels are read.
        ASSERT_TRUE(test_support::spinUntil([&] {
            return plain->state() == CoverImageStore::State::Ready && wished->state() == CoverImageStore::State::Ready;
        }));
        test_support::spinFor(std::chrono::milliseconds(250));  // the fade-in
        const QImage shot = test_support::saveScreenshot(row, QStringLiteral("not_owned_cover_%1").arg(QLatin1String(theme)));
        // A widget's geometry is given in its parent's coordinates. The row is the parent here and
        // also what the screenshot shows, so these points can be used directly as pixel positions.
        const QPoint plainCentre = plain->geometry().center();
        const QPoint treatedCentre = treated->geometry().center();
        // The untreated cover is the control: it shows that the red reached the screen, so the low
        // value next to it comes from the treatment.
        EXPECT_GT(saturation(shot.pixel(plainCentre)), 200);
        EXPECT_LT(saturation(shot.pixel(treatedCentre)), 100);  // from 219
    }
}

}  // namespace
