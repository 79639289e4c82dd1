// The painted labels of the whole application wear the readable inks of their theme, read from
// the pixels in the light and dark themes: the quick actions button, the quick presets, the
// status badges on the covers of the library's grid.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>

#include "corewire/records/core_book.h"
#include "navigation/router.h"
#include "state/theme_provider.h"
#include "root/app_root.h"
#include "screens/library/book_list_screen.h"
#include "screens/library/library_screen.h"
#include "screens/settings/settings_springboard.h"
#include "startup_fixture_test.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "support/test_core.h"
#include "theme/accessible_colors.h"
#include "theme/status_colors.h"
#include "theme/theme_data.h"
#include "widgets/book_views/book_cover_grid.h"
#include "widgets/book_views/book_list_model.h"
#include "widgets/book_views/book_status.h"
#include "widgets/book_views/book_view_support.h"

namespace {

using test_support::spinUntil;

// How many pixels of `area` have exactly `color`: fully covered strokes of a label wear its ink.
int pixelsOf(const QImage& image, const QRect& area, const QColor& color) {
    // Callers compare the count with a small minimum, not an exact number, because how many pixels
    // a stroke covers fully depends on the font.
    int n = 0;
    // Clipping keeps pixel() inside the image. The bottom and right of a QRect are inclusive,
    // hence the <= in both loops, and an empty intersection gives 0.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        // Both sides go through rgb(), which sets alpha to opaque, so only red, green and blue are
        // compared. Blended edge pixels do not count.
        for (int x = inside.left(); x <= inside.right(); ++x) n += QColor(image.pixel(x, y)).rgb() == color.rgb();
    }
    return n;
}

// Adds navigation and widget lookup to the application fixture, whose _root owns the router, the
// settings and the window used here.
class ContrastOnScreenTest : public startup_test::NativeAppTest {
protected:
    Router& router() { return _root->router(); }

    // A failed ASSERT in this helper leaves only the helper; the calling test goes on to its own
    // checks.
    void show(const QString& location) {
        router().go(location);
        ASSERT_TRUE(spinUntil([&] { return router().location() == location; })) << location.toStdString();
        // The location says nothing about layout or painting, so the event loop runs a little
        // longer before widgets are looked up and grabbed.
        test_support::spinFor(std::chrono::milliseconds(200));
    }

    template <typename W>
    W* visible(const QString& name) {
        // Stays null when the wait runs out, as the result of spinUntil is not looked at. Callers
        // must check the pointer before using it.
        W* found = nullptr;
        spinUntil([&] {
            for (W* w : _root->window()->findChildren<W*>(name)) {
                // findChildren also returns hidden widgets of the same name. With several visible
                // ones the last found wins.
                if (w->isVisible()) found = w;
            }
            return found != nullptr;
        });
        return found;
    }
};

TEST_F(ContrastOnScreenTest, PaintedLabelsWearTheReadableInksOfTheirTheme) {
    corewire::CoreBook book = corewire::makeCoreBook("Dune", true, false);
    // The badge check further down asks for the look of this same status key.
    book.readingStatus = std::string("to_read");
    test_support::waitFor(test_support::core().createBook(book));
    _root->window()->resize(1100, 800);
    _root->start(QStringLiteral("/books"));
    ASSERT_TRUE(spinUntil([&] { return router().location() == QLatin1String("/books"); }));
    QApplication::setActiveWindow(_root->window());

    for (const char* theme : {"default", "dark"}) {
        _root->settings().setThemeStyle(QLatin1String(theme));
        show(QStringLiteral("/settings"));
        const ThemeData& t = ThemeData::current();
        // Confirms that the theme has really switched; otherwise the pixels would be compared with
        // the colours of the other theme.
        ASSERT_EQ(t.themeId, QLatin1String(theme));

        // The quick actions label, in the ink of the primary colour.
        auto* quick = visible<QWidget>(QStringLiteral("quickActionsButton"));
        ASSERT_NE(quick, nullptr) << theme;
        const QImage bolt = quick->grab().toImage();
        // Leaves out the left 40 pixels and a margin on the other sides: a button 200 wide is
        // searched from x 40 to 183.
        const QRect label = QRect(4 + 36, 4, quick->width() - 8 - 48, quick->height() - 8);
        EXPECT_GT(pixelsOf(bolt, label, t.colors.onPrimary), 10) << theme << ": the quick actions label";

        // Each preset: its tile's fill, and its label in the ink that reads on it.
        for (const settings_springboard::PresetSpec& preset : settings_springboard::presets()) {
            auto* button = visible<QAbstractButton>(QStringLiteral("preset_") + preset.id);
            ASSERT_NE(button, nullptr) << preset.id.toStdString();
            const status_colors::Pill tile = settings_springboard::presetColors(t, preset.tint);
            // Matching pixels only prove that the ink is used, so its contrast with the fill is
            // checked first.
            ASSERT_GE(accessible_colors::contrastRatio(tile.ink, tile.fill), 4.5) << theme << " " << preset.id.toStdString();
            const QImage image = button->grab().toImage();
            EXPECT_EQ(QColor(image.pixel(8, button->height() / 2)).rgb(), tile.fill.rgb()) << theme << " " << preset.id.toStdString();
            // The search starts 48 pixels down, so ink above the label's area is not counted: a
            // button 100 high is searched from row 48 to 95.
            EXPECT_GT(pixelsOf(image, QRect(4, 48, button->width() - 8, button->height() - 52), tile.ink), 5)
                << theme << " " << preset.id.toStdString() << ": the label";
        }
        test_support::saveScreenshot(*_root->window(), QStringLiteral("contrast_settings_%1").arg(QLatin1String(theme)));

        // The status badge of a cover in the grid: an opaque fill, a label that reads on it.
        show(QStringLiteral("/books"));
        auto* grid = visible<BookCoverGrid>(QStringLiteral("bookCoverGrid"));
        ASSERT_NE(grid, nullptr) << theme;
        // The grid can be visible before its model has the book, so the single row is awaited
        // before index(0, 0) is used.
        ASSERT_TRUE(spinUntil([&] { return grid->model() && grid->model()->rowCount() == 1; }));
        const QModelIndex first = grid->model()->index(0, 0);
        const Book* shown = book_view::bookOf(first);
        ASSERT_NE(shown, nullptr);
        const QRectF tileRect = grid->tileRect(first);
        const QRect status = BookCoverCard::statusRect(tileRect, *shown, grid->cardDelegate()->optionsFor(*shown),
                                                       grid->cardDelegate()->deps())
                                 .toAlignedRect();
        ASSERT_FALSE(status.isEmpty()) << theme;
        const status_colors::Badge badge =
            status_colors::onCover(book_view::statusLook(grid->cardDelegate()->deps(), QStringLiteral("to_read"), Qt::black).color);
        // The viewport is grabbed, not the whole grid, so that image positions agree with the
        // tile's rectangle.
        const QImage cover = grid->viewport()->grab().toImage();
        // A translucent fill would mix with the cover beneath it and miss this exact colour.
        EXPECT_EQ(QColor(cover.pixel(status.left() + 3, status.center().y())).rgb(), badge.fill.rgb()) << theme;
        EXPECT_GT(pixelsOf(cover, status, badge.ink), 5) << theme << ": the badge's label";
        test_support::saveScreenshot(*_root->window(), QStringLiteral("contrast_library_%1").arg(QLatin1String(theme)));
    }
}

}  // namespace
