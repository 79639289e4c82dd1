// What the reading-status sheet, the book rows' status pills and the sort menu look like in each
// theme, measured on the rendered pixels (and saved as screenshots): the sheet's rows are list
// rows whose labels, icons and check mark read on them, a pill reads on a selected row too, and
// the sort menu marks the order in force.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QDir>
#include <QStandardItemModel>
#include <QTest>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "platform/preferences_store.h"
#include "state/sort_preference_provider.h"
#include "widgets/book_views/book_list_model.h"
#include "screens/library/book_row_delegate.h"
#include "screens/library/book_sort_control.h"
#include "screens/library/reading_status_picker.h"
#include "shell_fakes.h"
#include "status_picker_probe.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/accessible_colors.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"

namespace ac = accessible_colors;

namespace {

// Paints the reading-status sheet, rows of books with status pills and the sort menu off their
// real widgets, then checks the pictures pixel by pixel. Each test applies a theme first, builds
// its widgets afterwards, grabs them into an RGB32 image, samples one pixel as the fill and asks
// strongestInk how far the drawing stands out from it. The two thresholds below decide what counts
// as readable. The sheet is opened through a coroutine, which must have settled before the test's
// locals go. The applied theme belongs to the application object, so the fixture puts the
// appearance back after each test.
const char* const kPickerThemes[] = {"default", "minimal", "dark"};

// The strongest contrast any pixel of `box` has against `background`: the core of the glyphs or
// icon strokes drawn there (their edges are blended).
double strongestInk(const QImage& image, const QRect& box, const QColor& background) {
    // 1.0 is the ratio of a colour with itself, so a box that lies wholly outside the image
    // returns 1.0. That fails the checks for readable ink but would pass a check for no ink.
    double best = 1.0;
    // Clipping keeps pixel() from being called outside the image when a box sticks out over its
    // edge.
    const QRect inside = box.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            best = std::max(best, ac::contrastRatio(QColor(image.pixel(x, y)), background));
        }
    }
    return best;
}

// Glyph cores of small text are blended a little: measured inks may fall this much short of
// the colour's own ratio.
constexpr double kTextOnPixels = 4.0;
// Icons and check marks are held to a lower ratio than text. The sort menu uses the same bound for
// its check mark.
constexpr double kIconOnPixels = 2.8;

class StatusPickerLook : public ::testing::Test {
protected:
    // Runs even when an ASSERT leaves the test body early, so a failed theme does not colour the
    // tests after it.
    void TearDown() override { shell_fakes::restoreAppearance(); }

    // The seed colour is the same for each theme, so differences between the pictures come from
    // the theme name alone. Call it before building the widgets that are to be measured.
    static void applyTheme(const char* theme) {
        applyThemeData(*qApp, buildThemeData(theme, QColor(0x2196F3)));
    }

    // The window with the sheet painted where it lies on the screen.
    static QImage composed(QWidget& window, QWidget& sheet) {
        QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QPainter p(&image);
        // The sheet is a top-level widget, so grabbing the window does not include it and it has
        // to be painted on top. A top-level geometry is in screen coordinates, which is why
        // mapFromGlobal gives its place in the window.
        p.drawPixmap(window.mapFromGlobal(sheet.geometry().topLeft()), sheet.grab());
        return image;
    }
};

using test_support::PickerOutcome;
using test_support::visibleSheet;

// The caller drops the returned task, and the coroutine goes on by itself until the picker
// settles. It writes through the raw out pointer at that time, so both out and parent must still
// exist then.
QCoro::Task<> pickInEnglish(QWidget* parent, std::optional<QString> current, PickerOutcome* out) {
    out->value = co_await showReadingStatusPicker(parent, shell_fakes::englishLookup(), current, false);
    // Set after value, so a caller that sees done can read the result.
    out->done = true;
}

TEST_F(StatusPickerLook, RowsAreListRowsWhoseLabelsIconsAndCheckRead) {
    for (const char* theme : kPickerThemes) {
        applyTheme(theme);
        QWidget window;
        window.setObjectName("pickerHost");
        window.resize(640, 560);
        window.setAutoFillBackground(true);
        window.show();
        PickerOutcome out;
        // The test looks for the sheet straight after this call, without spinning the event loop,
        // so the sheet has to be up before the coroutine first suspends.
        pickInEnglish(&window, QString("reading"), &out);
        ReadingStatusSheet* sheet = visibleSheet();
        ASSERT_TRUE(sheet) << theme;
        // Focus moved by the keyboard shows on its row the same way.
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Down);
        // The sheet was opened with "reading" as the current status, and one Down must land on
        // "read". focusWidget() on a top-level widget gives its own focus child, so this does not
        // depend on the window system having made the sheet active.
        ASSERT_EQ(sheet->focusWidget()->objectName(), "statusOption_read");
        QApplication::processEvents();
        const QImage shot = sheet->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const ReadingStatusSheet::Colors colors = ReadingStatusSheet::colorsFor(ThemeData::current());
        for (QPushButton* row : sheet->findChildren<QPushButton*>()) {
            const QString what = QString(theme) + " " + row->objectName();
            // The grab has the sheet's top left as its origin, so positions are mapped to the
            // sheet and not to the window. Widget coordinates are used directly as pixel indexes,
            // which holds at a device pixel ratio of 1.
            const QRect box(row->mapTo(sheet, QPoint(0, 0)), row->size());
            // Inside the rounded corners and clear of the focus ring: the row's own fill.
            const QColor fill = shot.pixel(box.left() + box.width() / 2, box.top() + 4);
            // The match is exact, so the sampled point must stay clear of text, icon and ring. The
            // same fill is then the background for the contrast checks below, so a tinted row is
            // judged on its tint.
            EXPECT_TRUE(fill == colors.background || fill == colors.rowTint)
                << what.toStdString() << " is filled with " << fill.name().toStdString();
            auto* label = row->findChild<QLabel*>("statusLabel");
            auto* icon = row->findChild<QLabel*>("statusIcon");
            // Both labels are dereferenced next, so a missing one has to end the test here.
            ASSERT_TRUE(label && icon);
            EXPECT_GE(strongestInk(shot, QRect(label->mapTo(sheet, QPoint(0, 0)), label->size()), fill), kTextOnPixels)
                << what.toStdString();
            EXPECT_GE(strongestInk(shot, QRect(icon->mapTo(sheet, QPoint(0, 0)), icon->size()), fill), kIconOnPixels)
                << what.toStdString();
            // The mark is optional: a row without a currentMark child is simply not measured for
            // it.
            if (auto* check = row->findChild<QLabel*>("currentMark")) {
                EXPECT_GE(strongestInk(shot, QRect(check->mapTo(sheet, QPoint(0, 0)), check->size()), fill), kIconOnPixels)
                    << what.toStdString();
            }
        }
        // The picture is taken while the sheet is still open, because the next line closes it.
        composed(window, *sheet).save(QDir(test_support::screenshotDir()).filePath(QStringLiteral("status_picker_%1.png").arg(theme)));
        sheet->reject();
        // Waits for the coroutine to write its outcome. Leaving the iteration earlier would
        // destroy out and window while the coroutine still points to them.
        ASSERT_TRUE(test_support::spinUntil([&] { return out.done; }));
    }
}

// One book row per status, the given one selected, painted by the list's delegate.
class RowsWindow {
public:
    explicit RowsWindow(int selectedRow) {
        const TranslateFn translate = shell_fakes::englishLookup();
        options = book_status::getStatusOptions(translate, false);
        // The identity function hands each status value on unchanged.
        delegate.setStatusOptions(options, [](const QString& v) { return v; });
        for (const BookStatus& option : options) {
            auto* item = new QStandardItem(QStringLiteral("A book to %1").arg(option.label()));
            item->setData(QStringLiteral("Ursula K. Le Guin"), BookListModel::AuthorRole);
            item->setData(option.value(), BookListModel::StatusRole);
            // The model takes ownership of the item, so it is not deleted here.
            model.appendRow(item);
        }
        // The window is exactly as tall as its rows, so none is scrolled out of the picture that
        // gets measured.
        window.resize(560, BookRowDelegate::kRowHeight * int(options.size()));
        window.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new QListView(&window);
        view->setModel(&model);
        view->setItemDelegate(&delegate);
        view->setFrameShape(QFrame::NoFrame);
        // With the list and its viewport both unfilled, the window's own background shows behind
        // the unselected rows.
        view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
        view->viewport()->setAutoFillBackground(false);
        layout->addWidget(view);
        window.show();
        view->setFocus();
        // In the list view's default single selection mode this also selects the row, so the
        // delegate paints it as selected.
        view->setCurrentIndex(model.index(selectedRow, 0));
    }

    // Only good for asking the delegate about geometry: it carries the viewport's font and palette
    // and the row's rectangle, but no selected state is set. The rectangle is in viewport
    // coordinates.
    QStyleOptionViewItem optionFor(int row) const {
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = view->visualRect(model.index(row, 0));
        return option;
    }

    QList<BookStatus> options;
    QStandardItemModel model;
    BookRowDelegate delegate;
    // Declared after the model and the delegate and therefore destroyed before them. The view is a
    // child of the window and goes with it, while the model and delegate it uses, but does not
    // own, still exist.
    QWidget window;
    QListView* view = nullptr;
};

TEST_F(StatusPickerLook, StatusPillsReadOnPlainAndSelectedRows) {
    for (const char* theme : kPickerThemes) {
        applyTheme(theme);
        // Row 1 is selected and the others stay plain, so one picture covers both kinds of row.
        RowsWindow rows(1);
        const QImage shot = test_support::saveScreenshot(rows.window, QStringLiteral("status_pills_%1").arg(theme))
                                .convertToFormat(QImage::Format_RGB32);
        for (int r = 0; r < rows.model.rowCount(); ++r) {
            const QString what = QStringLiteral("%1 row %2 (%3)").arg(theme).arg(r).arg(rows.options[r].value());
            // statusPillRect answers in viewport coordinates and the screenshot is of the whole
            // window, hence the shift.
            const QRect pill = rows.delegate.statusPillRect(rows.optionFor(r), rows.model.index(r, 0))
                                   .translated(rows.view->viewport()->mapTo(&rows.window, QPoint(0, 0)));
            // Four pixels in from the right edge at half height lies past the label box, which
            // stops 8 pixels before the end, so the sample is the pill's fill.
            const QColor fill = shot.pixel(pill.right() - 4, pill.center().y());
            // Label: right of the icon, clear of the rounded end.
            const QRect label(pill.left() + 10 + 16 + 7, pill.top() + 4, pill.width() - 10 - 16 - 7 - 8, pill.height() - 8);
            const QRect icon(pill.left() + 10, pill.top() + 5, 16, 16);
            EXPECT_GE(strongestInk(shot, label, fill), kTextOnPixels) << what.toStdString();
            EXPECT_GE(strongestInk(shot, icon, fill), kIconOnPixels) << what.toStdString();
            // The title reads on the row as well, selected or not.
            const QColor rowFill = shot.pixel(pill.left() - 6, pill.top() + 2);
            // The strip starts 70 pixels from the left and runs from 12 pixels above the pill's
            // top to 8 below it.
            const QRect title(16 + 40 + 14, pill.top() - 12, 120, 20);
            EXPECT_GE(strongestInk(shot, title, rowFill), kTextOnPixels) << what.toStdString();
        }
    }
}

TEST_F(StatusPickerLook, SortMenuChecksTheOrderInForce) {
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath("prefs.ini"));
    for (const char* theme : {"default", "dark"}) {
        applyTheme(theme);
        // A new provider is made for each theme over the same file, and the order is set again
        // each time, so no round depends on the one before.
        SortPreferenceProvider prefs(store);
        prefs.setSortBy(SortBy::title);
        prefs.setSortDir(SortDir::desc);
        QWidget window;
        window.resize(420, 480);
        window.setAutoFillBackground(true);
        // Keys other than these two come back as they are.
        const TranslateFn translate = [](const QString& key) {
            return key == "sort_field_title" ? QStringLiteral("Title") : key == "sort_field_author" ? QStringLiteral("Author") : key;
        };
        auto* control = new BookSortControl(prefs, translate, &window);
        control->setHasTagFilter(true);
        control->move(12, 12);
        window.show();
        QMenu* menu = control->sortMenu();
        // popup() returns at once, unlike exec(), so the test can go on and grab the open menu.
        menu->popup(control->mapToGlobal(QPoint(0, control->height())));
        ASSERT_TRUE(test_support::spinUntil([&] { return menu->isVisible(); }));
        QApplication::processEvents();
        const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        shot.save(QDir(test_support::screenshotDir()).filePath(QStringLiteral("sort_menu_%1.png").arg(theme)));
        int checked = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            const QRect item = menu->actionGeometry(action);
            // The box covers right - 36 to right - 5. The fill is sampled at right - 4, just
            // beyond it, so a check mark inside the box cannot be taken for the background.
            const QRect trailing(item.right() - 36, item.top() + 2, 32, item.height() - 4);
            const QColor fill = shot.pixel(item.right() - 4, item.top() + 2);
            const double ink = strongestInk(shot, trailing, fill);
            if (action->isChecked()) {
                ++checked;
                EXPECT_EQ(action->text(), "Title (Z-A)");
                EXPECT_GE(ink, kIconOnPixels) << theme << " the order in force carries a check mark";
            } else {
                // An empty area measures about 1.0. The limit of 1.3 leaves room for faint
                // blending and is still far below the 2.8 asked of a check mark.
                EXPECT_LT(ink, 1.3) << theme << " " << action->text().toStdString() << " carries none";
            }
        }
        // Catches a menu with no order marked as well as one with two, which the checks inside the
        // loop would let through.
        EXPECT_EQ(checked, 1) << theme;
        menu->hide();
    }
}

}  // namespace
