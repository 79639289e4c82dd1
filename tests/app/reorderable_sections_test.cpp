// Pages of reorderable sections: the stored order merged with the page's sections, the index
// rule of a move, the hidden set, edit mode (drag handles, keyboard moves, eyes, reset) and a
// picture of the edit list; the press feedback that shrinks a view while it is held.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "platform/preferences_store.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/theme_registry.h"
#include "widgets/shell/action_card.h"
#include "widgets/controls/reorderable_sections.h"

namespace {

// A stored text passes through decode, and merge runs only when that gave a list; otherwise the
// page's own order stands. Traced for the second row: ["c","a"] against a, b, c keeps c and a in
// stored order, then appends b, the one the text does not know. Ids that are stored but no longer
// on the page fall out.
TEST(SectionOrder, StoredOrderMergesWithThePageSections) {
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QStringList current;
        QStringList expected;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, {"a", "b", "c"}, {"a", "b", "c"}},
        {"stored order first, new ones after", QString(R"(["c","a"])"), {"a", "b", "c"}, {"c", "a", "b"}},
        {"a removed section is dropped", QString(R"(["a","x"])"), {"a", "b"}, {"a", "b"}},
        {"a section added since", QString(R"(["b","a"])"), {"a", "b", "d"}, {"b", "a", "d"}},
        {"not a JSON array", QString(R"({"a":1})"), {"a", "b"}, {"a", "b"}},
        {"not texts", QString(R"([1,2])"), {"a", "b"}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        // An empty optional means there is no usable stored order. Callers have to handle it
        // before merge, as merge takes a list.
        const std::optional<QStringList> saved = section_order::decode(c.stored);
        const QStringList order = saved ? section_order::merge(*saved, c.current) : c.current;
        EXPECT_EQ(order, c.expected) << c.name;
    }
    EXPECT_EQ(section_order::encode({"a", "b"}), R"(["a","b"])");
}

// The target index counts positions before the entry is taken out. Moving a from 0 to 2 in a, b, c
// first leaves b, c, where the old position 2 has become 1, so the result is b, a, c. Moving up
// needs no such correction, and 3, the length of the list, is a valid target meaning the end.
TEST(SectionOrder, MovingDownCountsOnePastTheTarget) {
    struct Case {
        int from;
        int to;
        QStringList expected;
    };
    const Case cases[] = {
        {0, 3, {"b", "c", "a"}},  // to the end
        {0, 2, {"b", "a", "c"}},  // one place down
        {0, 1, {"a", "b", "c"}},  // onto itself
        {2, 0, {"c", "a", "b"}},  // to the top
        {1, 0, {"b", "a", "c"}},
        {1, 3, {"a", "c", "b"}},
    };
    for (const Case& c : cases) {
        // A fresh list for each row, because move edits its argument in place.
        QStringList order{"a", "b", "c"};
        section_order::move(order, c.from, c.to);
        EXPECT_EQ(order, c.expected) << c.from << " -> " << c.to;
    }
}

class ReorderableSectionsTest : public ::testing::Test {
protected:
    // Declared before the store, so that the folder exists when the store's path is built and is
    // removed only after the store is gone.
    QTemporaryDir dir;
    IniPreferencesStore store{dir.filePath("prefs.ini")};

    // Summary, reading, loans is the page's own order, the one the tests expect when nothing is
    // stored and after a reset. The ids, not the titles, are what the preferences hold.
    static QList<SectionConfig> sections() {
        QList<SectionConfig> list;
        const struct {
            const char* id;
            const char* title;
            const char* icon;
        } rows[] = {{"summary", "Summary", "insights"}, {"reading", "Reading", "auto_stories"}, {"loans", "Loans", "handshake"}};
        for (const auto& r : rows) {
            SectionConfig s;
            s.id = r.id;
            s.title = r.title;
            s.icon = r.icon;
            s.gradient = section_order::gradientFor("default");
            // The title is copied into the closure as a QString, so the builder needs nothing from
            // this loop when the view calls it later.
            s.builder = [title = QString(r.title)](QWidget* parent) -> QWidget* {
                auto* body = new QLabel(title + " body", parent);
                body->setObjectName("body");
                return new SectionCard(body, QMargins(16, 12, 16, 12), parent);
            };
            s.subtitle = QString("About ") + r.title;
            list.append(s);
        }
        // Just the first section gets a help text, so a page shows sections with and without one.
        list[0].helpText = QString("What the numbers mean");
        return list;
    }

    // Builds and shows a page over the fixture's store. A test that wants a stored order or hidden
    // set writes it before calling this, so that the view finds it from the start.
    std::unique_ptr<ReorderableSections> make() {
        auto* header = new QWidget;
        auto* headings = new QVBoxLayout(header);
        headings->addWidget(new SectionHeader("insights", "Statistics", header));
        headings->addWidget(new FriezeSectionHeader("auto_stories", "A long series title that is cut on one line", 1, header));
        // The page name "statistics" is the prefix of the preference keys used below. The lambda
        // returns its key unchanged, so no text here depends on a lookup.
        auto view = std::make_unique<ReorderableSections>("statistics", sections(), store,
                                                          [](const QString& k) { return k; }, header);
        view->resize(420, 720);
        view->show();
        // Delivers the pending show and layout events, so that tile and widget geometry is settled
        // before a test reads it.
        QApplication::processEvents();
        return view;
    }
};

// The stored order names loans, summary and an id the page lacks. Merging drops that id and
// appends reading, giving loans, summary, reading; taking the hidden summary out leaves loans,
// reading. Hiding therefore does not change the order itself.
TEST_F(ReorderableSectionsTest, StoredOrderAndHiddenSetAreApplied) {
    store.setString("statistics_section_order", R"(["loans","summary","gone"])");
    store.setString("statistics_hidden_sections", R"(["summary","gone"])");
    auto view = make();
    EXPECT_EQ(view->sectionOrder(), (QStringList{"loans", "summary", "reading"}));
    EXPECT_EQ(view->visibleSectionIds(), (QStringList{"loans", "reading"}));
    view->setEditing(true);
    EXPECT_EQ(view->editTiles().size(), 3) << "hidden ones are listed in edit mode";
    // Nothing was rewritten by reading.
    EXPECT_EQ(store.getString("statistics_hidden_sections").value_or(""), R"(["summary","gone"])");
}

// The steps build on one another. From summary, reading, loans the drag gives reading, loans,
// summary; Ctrl+Up gives reading, summary, loans; Ctrl+Down restores the order of the drag.
// Changing one step changes the expected order of those after it, up to the reset.
TEST_F(ReorderableSectionsTest, EditModeMovesHidesAndResets) {
    auto view = make();
    // Records the value of every emission, so a signal sent twice for one change would show up as
    // an extra entry.
    std::vector<bool> modes;
    int resets = 0;
    QObject::connect(view.get(), &ReorderableSections::editModeChanged, [&](bool on) { modes.push_back(on); });
    QObject::connect(view.get(), &ReorderableSections::resetDone, [&] { ++resets; });
    view->findChild<QPushButton*>("sectionsEdit")->click();
    ASSERT_TRUE(view->isEditing());
    EXPECT_EQ(modes, std::vector<bool>{true});

    // Drag the first entry by its handle below the last one.
    QList<EditModeTile*> tiles = view->editTiles();
    // Stops the test here if a tile is missing, since the indices 0 and 2 are used next.
    ASSERT_EQ(tiles.size(), 3);
    QWidget* handle = tiles[0]->handle();
    // Measured from the middle of the first tile to 4 pixels below the last one. With tiles 50
    // high and no gaps that is 149 - 24 + 4 = 129, so the pointer ends past the last entry and not
    // on it.
    const int distance = tiles[2]->geometry().bottom() - tiles[0]->geometry().center().y() + 4;
    const QPointF at = handle->rect().center();
    // The three mouse events are built by hand and sent to the handle itself, because the pointer
    // leaves the handle during the drag while the handle must go on receiving the events, as it
    // would with a real button held down.
    QMouseEvent press(QEvent::MouseButtonPress, at, handle->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &press);
    const QPointF to = at + QPointF(0, distance);
    // A move has no button that caused it, but the left one must be in the set of held buttons, or
    // it would not look like a drag.
    QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(at) + QPointF(0, distance), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    // The reverse of the move: the left button is the cause and is no longer among those held.
    QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(at) + QPointF(0, distance), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &release);
    EXPECT_EQ(view->sectionOrder(), (QStringList{"reading", "loans", "summary"}));
    // The new order is in the store as soon as the drag ends, without waiting for the edit mode to
    // be left.
    EXPECT_EQ(store.getString("statistics_section_order").value_or(""), R"(["reading","loans","summary"])");

    // From the keyboard: Ctrl+Up on the handle of the last entry.
    tiles = view->editTiles();
    // The tiles were fetched again after the drag, as the earlier list describes the old order.
    // Index 2 is now summary.
    tiles[2]->handle()->setFocus();
    QTest::keyClick(tiles[2]->handle(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(view->sectionOrder(), (QStringList{"reading", "summary", "loans"}));
    // Sent to whatever has the focus, not to a known tile: repeated key presses can move an entry
    // several places only if the focus goes along with it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(view->sectionOrder(), (QStringList{"reading", "loans", "summary"})) << "the focus followed the entry";

    // The eye hides every section: the header and the edit bar stay.
    for (const QString& id : view->sectionOrder()) view->toggleVisibility(id);
    // The ids are stored in the order they were hidden, which here is the current section order.
    EXPECT_EQ(store.getString("statistics_hidden_sections").value_or(""), R"(["reading","loans","summary"])");
    view->findChild<QPushButton*>("sectionsDone")->click();
    EXPECT_TRUE(view->visibleSectionIds().isEmpty());
    EXPECT_TRUE(view->findChild<QWidget*>("sectionsEditBar")->isVisible());
    // Checked before edit mode is entered again, which would add another entry.
    EXPECT_EQ(modes, (std::vector<bool>{true, false}));

    view->setEditing(true);
    view->findChild<QPushButton*>("sectionsReset")->click();
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(view->isEditing()) << "edit mode stays on";
    EXPECT_EQ(view->sectionOrder(), (QStringList{"summary", "reading", "loans"}));
    EXPECT_TRUE(view->hiddenSections().isEmpty());
    // Reset removes the keys instead of storing the default order, so the page is back to the
    // nothing stored case of the merge.
    EXPECT_FALSE(store.containsKey("statistics_section_order"));
    EXPECT_FALSE(store.containsKey("statistics_hidden_sections"));
}

TEST_F(ReorderableSectionsTest, Screenshots) {
    for (const char* theme : {"default", "dark"}) {
        // The theme is set on the whole application, and before the view is made, so that the view
        // is built with it.
        applyThemeData(*qApp, buildThemeData(theme, QColor(0x21, 0x96, 0xF3)));
        // One section is hidden so that the normal picture leaves it out while the edit picture
        // has a hidden entry to show.
        store.setString("statistics_hidden_sections", R"(["reading"])");
        auto view = make();
        test_support::saveScreenshot(*view, QString("sections_normal_") + theme);
        view->setEditing(true);
        // Lets the edit list be laid out before the picture is taken.
        QApplication::processEvents();
        const QImage image = test_support::saveScreenshot(*view, QString("sections_edit_") + theme);
        EXPECT_FALSE(test_support::isBlank(image));
    }
    // The theme belongs to the application and would otherwise carry over into the tests that run
    // next.
    shell_fakes::restoreAppearance();
}

// Three presses: released inside, which taps once; moved out first, which taps zero times; and one
// without a callback, where the view still shrinks but nothing is called.
TEST(ScaleOnTap, ShrinksWhileHeldAndTapsOnReleaseInside) {
    struct Case {
        bool withTap;
        bool leaveFirst;
        int taps;
    };
    for (const Case& c : {Case{true, false, 1}, Case{true, true, 0}, Case{false, false, 0}}) {
        QWidget target;
        target.resize(100, 40);
        target.show();
        int taps = 0;
        // An empty std::function stands for no tap action. The cursor check below depends on it:
        // the pointing hand appears only when there is something to tap.
        auto* scale = new ScaleOnTap(&target, c.withTap ? std::function<void()>([&] { ++taps; }) : std::function<void()>());
        EXPECT_EQ(target.cursor().shape(), c.withTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QTest::mousePress(&target, Qt::LeftButton, {}, QPoint(50, 20));
        EXPECT_TRUE(scale->pressed());
        EXPECT_DOUBLE_EQ(scale->targetScale(), 0.95);
        EXPECT_EQ(scale->animation()->duration(), 150);
        // targetScale is 0.95 at once, while currentScale gets there over the 150 ms of the
        // animation. The test therefore runs the event loop until the value is close, with a small
        // margin instead of an exact comparison.
        ASSERT_TRUE(test_support::spinUntil([&] { return scale->currentScale() < 0.951; }));
        QPoint releaseAt(50, 20);
        if (c.leaveFirst) {
            // x = 300 lies well outside the 100 wide target. The event goes straight to the
            // target, which would also receive it in real use because a pressed widget keeps the
            // mouse.
            QMouseEvent away(QEvent::MouseMove, QPointF(300, 20), target.mapToGlobal(QPointF(300, 20)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&target, &away);
            EXPECT_FALSE(scale->pressed()) << "leaving cancels";
            // The release has to come from outside as well; the press was already cancelled, so no
            // tap may follow.
            releaseAt = QPoint(300, 20);
        }
        QTest::mouseRelease(&target, Qt::LeftButton, {}, releaseAt);
        EXPECT_FALSE(scale->pressed());
        // Read right after the release without running the event loop, so the callback has to be
        // called from within the release itself.
        EXPECT_EQ(taps, c.taps);
        EXPECT_TRUE(test_support::spinUntil([&] { return scale->currentScale() > 0.999; }));
    }
}

}  // namespace
