// How the book list loads against the real stand-in core: the refresh trigger's double reload,
// overlapping loads, the library configuration, failures and the return to the foreground.

#include <gtest/gtest.h>

#include "book_list_fixture.h"
#include "widgets/book_views/book_list_model.h"
#include "screens/library/library_notifiers.h"
#include "support/async_test.h"
#include "support/log_capture.h"

namespace {

using book_list_test::BookListTest;
using test_support::LogCapture;
using test_support::spinUntil;

class BookListLoadingTest : public BookListTest {
protected:
    // Notifiers left null in `p` are filled with the fixture's own, so a test can steer the screen
    // through `_trigger` and `_search` without passing them. The returned screen is a local of the
    // test and so goes away before these members.
    std::unique_ptr<BookListScreen> open(BookListScreen::Dependencies d, BookListScreen::Params p = {}) {
        if (!p.refreshTrigger) p.refreshTrigger = &_trigger;
        if (!p.searchNotifier) p.searchNotifier = &_search;
        auto screen = std::make_unique<BookListScreen>(p, std::move(d));
        screen->resize(600, 500);
        screen->show();
        return screen;
    }

    RefreshTrigger _trigger;
    SearchNotifier _search;
};

TEST_F(BookListLoadingTest, ATriggerReloadsTwiceSilently) {
    // Pins the default delay, because the test itself shortens it to 20 ms to keep the wait brief.
    EXPECT_EQ(BookListScreen::Dependencies().doubleCheckDelay, std::chrono::seconds(1));
    addBook("First", "A");
    BookListScreen::Dependencies d = deps();
    d.doubleCheckDelay = std::chrono::milliseconds(20);
    auto list = open(d);
    ASSERT_TRUE(spinUntil([&] { return loaded(*list) && list->model()->rowCount() == 1; }));
    // Written straight to the core, so the open list cannot know of it until something makes it
    // reload.
    addBook("Second", "B");
    struct Source {
        const char* name;
        std::function<void()> fire;
    };
    const Source sources[] = {{"host trigger", [&] { _trigger.increment(); }},
                              {"book refresh", [&] { _refresh.refresh(); }}};
    // Either source must cause two loads, the immediate one and the double check. The counters are
    // read before firing and the log capture is new in each round, so nothing from the round
    // before is counted.
    for (const Source& s : sources) {
        LogCapture log;
        const int before = _source.loads;
        const int answeredBefore = _source.answered;
        bool everLoading = false;
        s.fire();
        // Both loads answered, not merely started: the double check is still out once it has begun.
        ASSERT_TRUE(spinUntil([&] {
            // Sampled at every poll, because a check after the wait would miss a loading state
            // that came and went in between.
            everLoading = everLoading || list->isLoading();
            return _source.answered == answeredBefore + 2 && loaded(*list);
        })) << s.name;
        EXPECT_EQ(_source.loads, before + 2) << s.name;
        EXPECT_TRUE(spinUntil([&] { return list->model()->rowCount() == 2; })) << s.name;
        EXPECT_FALSE(everLoading) << s.name;
        EXPECT_EQ(log.lines().count("🔄 Smart Refresh: Executing silent double-check..."), 1) << s.name;
    }
}

TEST_F(BookListLoadingTest, AnOlderLoadFinishingLastIsDropped) {
    addBook("Old", "A");
    BookListScreen::Dependencies d = deps();
    // An hour keeps the double check out of the test, so only the held load and the triggered one
    // compete.
    d.doubleCheckDelay = std::chrono::hours(1);
    // The held load reads the core while it has only "Old". The triggered load then reads both
    // books and answers first, giving two rows. When the held answer of one book is released, it
    // must not shrink the list back to one row.
    _source.holdNextLoad = true;
    auto list = open(d);
    ASSERT_TRUE(spinUntil([&] { return _source.loads == 1; }));
    addBook("New", "B");
    _trigger.increment();
    ASSERT_TRUE(spinUntil([&] { return list->model()->rowCount() == 2; }));
    EXPECT_TRUE(list->isLoading()) << "the first, visible load is still out";

    _source.releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return loaded(*list); }));
    EXPECT_EQ(rowTitles(*list), (QStringList{"Old", "New"})) << "the older answer did not replace the newer one";
}

TEST_F(BookListLoadingTest, TheConfigurationDecidesOnBorrowedBooks) {
    addBook("Mine", "A");
    const auto showing = [](bool on) {
        LibraryConfig config;
        config.showBorrowedBooks = on;
        return std::optional<LibraryConfig>(config);
    };
    struct Case {
        const char* name;
        std::optional<LibraryConfig> reply;
        bool showBorrowed;
    };
    // Only an explicit false hides borrowed books; a missing configuration behaves like the
    // default one and shows them.
    const Case cases[] = {
        {"hidden", showing(false), false},
        {"as stored by default", LibraryConfig{}, true},
        {"shown", showing(true), true},
        {"unreadable", std::nullopt, true},
    };
    for (const Case& c : cases) {
        _source.config = c.reply;
        // A new screen for each case, so the filter state comes from this reply alone.
        auto list = open(deps());
        ASSERT_TRUE(spinUntil([&] { return loaded(*list) && list->model()->rowCount() > 0; }));
        EXPECT_EQ(list->filterState().showBorrowed, c.showBorrowed) << c.name;
    }
}

TEST_F(BookListLoadingTest, AFailedLoadKeepsWhatIsShown) {
    addBook("Kept", "A");
    BookListScreen::Dependencies d = deps();
    d.doubleCheckDelay = std::chrono::hours(1);
    auto list = open(d);
    ASSERT_TRUE(spinUntil([&] { return loaded(*list) && list->model()->rowCount() == 1; }));
    addBook("Never seen", "B");
    LogCapture log;
    _source.failBooks = true;
    list->didChangeAppLifecycleState(Qt::ApplicationActive);
    list->didChangeAppLifecycleState(Qt::ApplicationInactive);
    list->didChangeAppLifecycleState(Qt::ApplicationActive);  // back in the foreground: a visible reload
    // The log line marks the moment the failed load has been handled; the loading state must be
    // over by then and the old row still there.
    ASSERT_TRUE(spinUntil([&] { return log.has("Error loading books: books unreachable"); }));
    EXPECT_FALSE(list->isLoading());
    EXPECT_EQ(rowTitles(*list), QStringList{"Kept"});

    // The configuration only narrows the list: the books show without it.
    _source.failBooks = false;
    _source.failConfig = true;
    list->didChangeAppLifecycleState(Qt::ApplicationInactive);
    list->didChangeAppLifecycleState(Qt::ApplicationActive);
    ASSERT_TRUE(spinUntil([&] { return log.has("Error loading books: config unreachable"); }));
    EXPECT_FALSE(list->isLoading());
    // Two rows prove that the books of this load were applied, including the one the failed load
    // before had kept out.
    EXPECT_EQ(rowTitles(*list).size(), 2);

    _source.failConfig = false;
    const int before = _source.loads;
    list->didChangeAppLifecycleState(Qt::ApplicationActive);
    // Nothing can be awaited when no load is expected, so the event loop gets 30 ms in which a
    // wrong one would start.
    test_support::spinFor(std::chrono::milliseconds(30));
    EXPECT_EQ(_source.loads, before) << "staying in the foreground is no return";
}

TEST_F(BookListLoadingTest, TheHostSearchFiltersWithoutReloading) {
    addBook("Dune", "Frank Herbert");
    addBook("Emma", "Jane Austen");
    _search.setValue("emm");
    auto list = open(deps());
    ASSERT_TRUE(spinUntil([&] { return loaded(*list) && list->model()->rowCount() == 1; }));
    EXPECT_EQ(list->filterState().searchText, "emm") << "the notifier's value at creation";
    const int before = _source.loads;
    // "herb" matches only the author Frank Herbert. The rows are checked without spinning, so the
    // filter has to apply within `setValue()`.
    _search.setValue("herb");
    EXPECT_EQ(rowTitles(*list), QStringList{"Dune"});
    _search.setValue("");
    EXPECT_EQ(list->model()->rowCount(), 2);
    EXPECT_EQ(_source.loads, before);
}

}  // namespace
