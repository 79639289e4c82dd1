// The reading-status picker sheet: its rows, the current value's mark, and what it completes
// with.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "screens/library/reading_status_picker.h"
#include "status_picker_probe.h"
#include "support/async_test.h"

namespace {

using test_support::PickerOutcome;
using test_support::visibleSheet;

// QCoro tasks start running at the call, so this returns to the test as soon as the picker
// suspends, with the sheet already open. The answer arrives later through out, which must stay
// alive until done is set.
QCoro::Task<> pickStatus(QWidget* parent, std::optional<QString> current, bool institutional, PickerOutcome* out) {
    out->value = co_await showReadingStatusPicker(
        parent, [](const QString& k) { return "tr:" + k; }, current, institutional);
    // Set after value, so a test that waits for done can read value at once.
    out->done = true;
}

TEST(ReadingStatusPicker, RowsMarksAndOutcomes) {
    QWidget window;
    window.resize(700, 600);
    window.show();
    struct Case {
        std::optional<QString> current;
        bool institutional;
        QStringList rows;
        // Object name of the row that carries the mark; empty when no row should have one.
        QString marked;
        QString tapped;  // empty: dismissed
    };
    const QStringList personal{"statusOption_to_read",   "statusOption_reading", "statusOption_read",
                               "statusOption_abandoned", "statusOption_wanting", "statusOption_none"};
    const QStringList institutional{"statusOption_available", "statusOption_checked_out", "statusOption_reference_only",
                                    "statusOption_missing",   "statusOption_damaged",     "statusOption_on_order"};
    // A null and an empty status both mark the none row. In the last case "reading" is not among
    // the institutional rows, so nothing is marked.
    const Case cases[] = {
        {std::nullopt, false, personal, "statusOption_none", "statusOption_read"},
        {QString(""), false, personal, "statusOption_none", ""},
        {QString("reading"), false, personal, "statusOption_reading", "statusOption_none"},
        {QString("missing"), true, institutional, "statusOption_missing", "statusOption_on_order"},
        {QString("reading"), true, institutional, "", "statusOption_available"},
    };
    for (const Case& c : cases) {
        PickerOutcome out;
        pickStatus(&window, c.current, c.institutional, &out);
        ReadingStatusSheet* sheet = visibleSheet();
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->findChild<QLabel*>("pickerTitle")->text(), "tr:reading_status_picker_title");
        QStringList rows;
        QString marked;
        // Every push button in the sheet counts as a row, so adding one for another purpose would
        // break the comparison with c.rows, which also checks the order.
        for (QPushButton* row : sheet->findChildren<QPushButton*>()) {
            rows.append(row->objectName());
            if (row->findChild<QWidget*>("currentMark")) marked = row->objectName();
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(marked, c.marked);
        if (c.tapped.isEmpty()) {
            sheet->reject();
        } else {
            sheet->findChild<QPushButton*>(c.tapped)->click();
        }
        ASSERT_TRUE(test_support::spinUntil([&] { return out.done; }));
        // "statusOption_" is 13 characters long, so tapping "statusOption_read" must yield "read".
        // The none row yields an empty text, which differs from the nullopt of a dismissed sheet.
        const std::optional<QString> expected =
            c.tapped.isEmpty() ? std::nullopt
                               : std::optional(c.tapped == "statusOption_none" ? QString() : c.tapped.mid(13));
        EXPECT_EQ(out.value, expected);
    }
}

TEST(ReadingStatusPicker, AClosedWindowCompletesWithNothing) {
    auto window = std::make_unique<QWidget>();
    window->show();
    PickerOutcome out;
    pickStatus(window.get(), QString("read"), false, &out);
    ASSERT_TRUE(visibleSheet());
    // Destroys the parent while the sheet is open; the suspended task must still finish rather
    // than wait for an answer.
    window.reset();
    ASSERT_TRUE(test_support::spinUntil([&] { return out.done; }));
    EXPECT_EQ(out.value, std::nullopt);
}

}  // namespace
