// Sheets and popovers stay inside the window they open over, take the keyboard focus, close on
// Escape (or a click outside) and give the focus back to the widget that had it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "platform/preferences_store.h"
#include "state/sort_preference_provider.h"
#include "screens/library/book_sort_control.h"
#include "screens/library/reading_status_picker.h"
#include "shell_fakes.h"
#include "status_picker_probe.h"
#include "support/async_test.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/shell/notification_popover.h"

using test_support::spinUntil;

namespace {

// A window at a place on the screen, with a text field that has the focus.
class Host {
public:
    // The window is placed and sized before show(), so sheets that open later measure its final
    // geometry. A widget has the keyboard focus only while its window is active, so the
    // constructor waits for activation before it calls setFocus(); without the wait hasFocus()
    // could still be false. The checks are EXPECT because gtest's ASSERT macros return from the
    // function and cannot be used in a constructor.
    Host(QPoint at, QSize size) {
        window.move(at);
        window.resize(size);
        auto* layout = new QVBoxLayout(&window);
        field = new QLineEdit(&window);
        field->setObjectName("hostField");
        layout->addWidget(field);
        layout->addStretch(1);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        field->setFocus();
        EXPECT_TRUE(field->hasFocus());
    }

    // Sheets that are popups are top-level widgets, so their geometry() is in screen coordinates.
    // It is compared with this area and not with window.rect(), which starts at 0,0 wherever the
    // window stands.
    QRect area() const { return WindowSheet::windowArea(&window); }

    QWidget window;
    // Owned by window as its child, so the pointer is good for as long as the Host lives.
    QLineEdit* field = nullptr;
};

// The focus is back on the host's field. The offscreen platform leaves no window active once a
// popup window has gone (a real display keeps the host active); the field is then the one its
// window gives the focus to.
bool focusBack(const Host& host) {
    // The second way is accepted only when no window at all is active. If some other window is
    // still active, the focus counts as not given back.
    return host.field->hasFocus() || (!QApplication::activeWindow() && host.window.focusWidget() == host.field);
}

// isAncestorOf() is false for the widget itself, hence the separate comparison. With no focus
// widget anywhere the answer is false.
bool holdsFocus(const QWidget* container) {
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == container || container->isAncestorOf(focus));
}

// Closed layers are deleted later; keys sent straight to a widget run outside any event loop, so
// the deletion is asked for here.
template <typename T>
bool gone(const QPointer<T>& layer) {
    // The null receiver flushes the deferred deletions of every object. The QPointer turns null by
    // itself when its layer is destroyed, so this can be polled from spinUntil until the layer is
    // gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return layer.isNull();
}

using test_support::PickerOutcome;
using test_support::visibleSheet;

// Starts the picker and returns to the test at the first suspension; the rest runs once the sheet
// has closed. The value is written before done, so a test that has seen done may read the value.
// The coroutine writes through out, so the outcome has to live until then, which is why the tests
// wait for done before they end.
QCoro::Task<> pickFromField(QWidget* parent, std::optional<QString> current, PickerOutcome* out) {
    out->value = co_await showReadingStatusPicker(parent, [](const QString& k) { return k; }, current, false);
    out->done = true;
}

// A host window to open over; what goes into the failure messages so that a failing turn of the
// loop can be told apart.
struct WindowCase {
    const char* what;
    QPoint at;
    QSize size;
};

// The places away from 0,0 show up a mix of window and screen coordinates. The 1200 wide window is
// far wider than the sheet's limit of 560, the 340 wide one is narrower than it.
const WindowCase kWindows[] = {
    {"roomy", {0, 0}, {640, 560}},
    {"moved on the screen", {220, 140}, {700, 600}},
    {"wide", {40, 30}, {1200, 760}},
    {"low and narrow", {100, 80}, {340, 260}},
};

TEST(SheetFocus, StatusSheetLiesInsideItsWindowAndHandsTheFocusBack) {
    for (const WindowCase& c : kWindows) {
        Host host(c.at, c.size);
        PickerOutcome out;
        pickFromField(host.field, QString("read"), &out);
        // An ASSERT, since the sheet pointer is dereferenced from here on.
        ASSERT_TRUE(spinUntil([] { return visibleSheet() != nullptr; })) << c.what;
        ReadingStatusSheet* sheet = visibleSheet();
        // Lets pending layout and move events run before the geometry is read.
        QApplication::processEvents();
        EXPECT_TRUE(sheet->windowFlags().testFlag(Qt::FramelessWindowHint)) << c.what;
        EXPECT_EQ(sheet->windowType(), Qt::Popup) << c.what << ": no window manager places or decorates it";
        const QRect inside = host.area();
        EXPECT_TRUE(inside.contains(sheet->geometry())) << c.what;
        EXPECT_EQ(sheet->geometry().bottom(), inside.bottom()) << c.what << ": rests on the lower edge";
        EXPECT_EQ(sheet->geometry().center().x(), inside.center().x()) << c.what;
        // In the 1200 wide window this limit is what binds; in the 340 wide one the containment
        // check above is the stricter of the two.
        EXPECT_LE(sheet->width(), 560) << c.what;
        // The scrim is a child inside the host window, so its geometry is compared with
        // window.rect(), in window coordinates, unlike the sheet's.
        auto* scrim = host.window.findChild<WindowScrim*>();
        ASSERT_TRUE(scrim && scrim->isVisible()) << c.what << ": the window is dimmed";
        EXPECT_EQ(scrim->geometry(), host.window.rect()) << c.what;

        // The focus starts on the current value and the arrows walk the rows.
        ASSERT_TRUE(holdsFocus(sheet)) << c.what;
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "statusOption_read") << c.what;
        // The focus widget is asked for anew before each key because the previous key moved it.
        // Down goes from read to abandoned, then two Ups go back over read to reading.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "statusOption_abandoned") << c.what;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), "statusOption_reading") << c.what;

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return out.done; })) << c.what;
        EXPECT_EQ(out.value, std::nullopt) << c.what;
        EXPECT_EQ(visibleSheet(), nullptr) << c.what;
        // The scrim may go some event loop turns after the pick is finished, so its removal is
        // waited for.
        EXPECT_TRUE(spinUntil([&] { return host.window.findChild<WindowScrim*>() == nullptr; })) << c.what;
        EXPECT_TRUE(focusBack(host)) << c.what << ": the focus is back";
    }
}

// The sheet opens on read and Down moves to abandoned, so the result shows that Return takes the
// focused row and not the value the picker was opened with.
TEST(SheetFocus, EnterPicksTheFocusedStatus) {
    Host host({0, 0}, {640, 560});
    PickerOutcome out;
    pickFromField(host.field, QString("read"), &out);
    ASSERT_TRUE(spinUntil([] { return visibleSheet() != nullptr; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return out.done; }));
    EXPECT_EQ(out.value, QString("abandoned"));
    EXPECT_TRUE(focusBack(host));
}

TEST(SheetFocus, StatusSheetRowsScrollWhenTheWindowIsLow) {
    Host host({0, 0}, {360, 200});
    PickerOutcome out;
    pickFromField(host.field, QString(), &out);
    ASSERT_TRUE(spinUntil([] { return visibleSheet() != nullptr; }));
    ReadingStatusSheet* sheet = visibleSheet();
    // 200 * 9 / 10 is 180, so a strip of the window stays free above the sheet. The product comes
    // first because 9 / 10 alone is 0 in integers.
    EXPECT_LE(sheet->height(), 200 * 9 / 10);
    EXPECT_TRUE(host.area().contains(sheet->geometry()));
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "statusOption_none");
    // click() triggers the button without a mouse position, so the row can be picked even while it
    // is scrolled out of sight.
    sheet->findChild<QPushButton*>("statusOption_to_read")->click();

    ASSERT_TRUE(spinUntil([&] { return out.done; }));
    EXPECT_EQ(out.value, QString("to_read"));
    EXPECT_TRUE(focusBack(host));
}

TEST(SheetFocus, AClickOutsideTheStatusSheetDismissesItWithoutReachingTheWindow) {
    Host host({0, 0}, {640, 560});
    auto* button = new QPushButton("beneath", &host.window);
    button->setGeometry(10, 60, 120, 30);
    // A child added after its window was shown stays hidden until it is shown itself. The button
    // is outside the layout, so its place is the one set by hand.
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    PickerOutcome out;
    pickFromField(host.field, QString("read"), &out);
    ASSERT_TRUE(spinUntil([] { return visibleSheet() != nullptr; }));
    // Through the window system, as a real click comes.
    QTest::mouseClick(host.window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    ASSERT_TRUE(spinUntil([&] { return out.done; }));
    EXPECT_EQ(out.value, std::nullopt);
    // The click that closes the popup is used up by it and not passed on to the button under the
    // pointer.
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(focusBack(host));
}

TEST(SheetFocus, BottomSheetLayerKeepsTabInsideAndHandsTheFocusBack) {
    for (const WindowCase& c : kWindows) {
        Host host(c.at, c.size);
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* first = new QPushButton("first", content);
        auto* second = new QPushButton("second", content);
        layout->addWidget(first);
        layout->addWidget(second);
        // Held in a QPointer because the layer deletes itself after closing; the pointer then
        // reads null, where a plain one would dangle.
        QPointer<ModalBottomSheet> sheet = ModalBottomSheet::open(host.field, content, Qt::white);
        ASSERT_TRUE(sheet) << c.what;
        EXPECT_TRUE(host.window.rect().contains(sheet->panel()->geometry())) << c.what;
        ASSERT_TRUE(holdsFocus(sheet)) << c.what;
        // Tab goes round the sheet's controls, never to the field beneath.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Three Tabs over two buttons force at least one wrap from the last control to the first,
        // the point where the focus could leave the sheet.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(holdsFocus(sheet)) << c.what;
        // holdsFocus() would also accept the sheet itself; this asks for one of its two buttons.
        EXPECT_TRUE(first->hasFocus() || second->hasFocus()) << c.what;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(spinUntil([&] { return gone(sheet); })) << c.what;
        EXPECT_TRUE(focusBack(host)) << c.what;
    }
}

TEST(SheetFocus, NotificationPopoverTakesTheFocusAndEscapeHandsItBack) {
    for (const WindowCase& c : kWindows) {
        Host host(c.at, c.size);
        shell_fakes::FakeNotifications source;
        shell_fakes::FakeNavigator navigator;
        QPointer<NotificationPopover> popover =
            showNotificationPopover(host.field, source, navigator, "default", [](const QString& k) { return k; }, {});
        QApplication::processEvents();
        ASSERT_TRUE(popover) << c.what;
        EXPECT_TRUE(host.window.rect().contains(popover->geometry())) << c.what;
        // Two nested checks: the layer lies in the window, and the panel, whose geometry is
        // relative to the layer, lies in the layer.
        EXPECT_TRUE(popover->rect().contains(popover->panel()->geometry())) << c.what;
        ASSERT_TRUE(holdsFocus(popover)) << c.what << " " << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(holdsFocus(popover)) << c.what;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_TRUE(spinUntil([&] { return gone(popover); })) << c.what;
        EXPECT_TRUE(focusBack(host)) << c.what;
        // Closing with Escape must not open any page.
        EXPECT_TRUE(navigator.pushes.isEmpty()) << c.what;
    }
}

TEST(SheetFocus, SortMenuStaysInsideItsWindow) {
    // Declared first and so destroyed last: the store writes into this directory and the provider
    // uses the store.
    QTemporaryDir dir;
    IniPreferencesStore store(dir.filePath("prefs.ini"));
    SortPreferenceProvider prefs(store);
    struct Case {
        const char* what;
        QPoint control;  // where the control lies in the window
    };
    // In a window of 380 by 270, a control at y 230 leaves 40 pixels to the lower edge and one at
    // x 300 leaves 80 to the right, so a menu dropped straight below would stick out.
    const Case cases[] = {{"near the top", {12, 12}}, {"near the bottom", {12, 230}}, {"near the right", {300, 12}}};
    for (const Case& c : cases) {
        Host host({120, 90}, {380, 270});
        auto* control = new BookSortControl(prefs, [](const QString& k) { return k; }, &host.window);
        control->setHasTagFilter(true);
        control->move(c.control);
        control->show();
        QMenu* menu = control->sortMenu();
        // popup() returns at once, where exec() would block the test. The point is in screen
        // coordinates and is only the wished place; the menu's final geometry is what gets
        // checked.
        menu->popup(control->mapToGlobal(QPoint(0, control->height())));
        ASSERT_TRUE(spinUntil([&] { return menu->isVisible(); })) << c.what;
        EXPECT_TRUE(host.area().contains(menu->geometry()))
            << c.what << " " << menu->geometry().x() << "," << menu->geometry().y() << " " << menu->width() << "x"
            << menu->height();
        // Closed before the host goes, so that no open popup is carried into the next case.
        menu->hide();
    }
}

}  // namespace
