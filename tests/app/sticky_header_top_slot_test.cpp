// The tabs header on the header gradient (tabs or search row, the "search complete" rule, when
// it rebuilds) and the books top slot (activity against discover segments, the digest only with
// two personal recommendations or more), with pictures of both.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QVBoxLayout>

#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/screenshot.h"
#include "theme/theme_registry.h"
#include "widgets/book_views/books_top_slot.h"
#include "widgets/controls/sticky_tabs_header.h"

namespace {

// Drives the tabs header and the books top slot through their public setters and reads back what
// they show. The header tests compare descriptions for the rebuild rule, then step one header
// through its handlers, search mode and search button. The slot tests share a fixture with fake
// recommendations and an activity list: a test edits those lists, and the slot takes them up when
// books are set or the source emits changed(). The last test puts two headers and a slot on one
// page and saves a picture for each theme.
TEST(StickyTabsHeader, RebuildsOnlyWhenItsShapeChanges) {
    QObject controller;
    // The search button and the search pieces start out true and searching starts out false, so
    // each case below really moves a value away from the base.
    const StickyTabsHeader::Description base{&controller, 2, "default", false, true, true};
    struct Case {
        const char* name;
        std::function<void(StickyTabsHeader::Description&)> change;
        bool rebuild;
    };
    // Only its address matters: the case needs a controller that is a different object.
    QObject other;
    // The first case changes nothing and must not rebuild, so a rule that answers true to
    // everything fails. The others each change one field, so a field left out of the comparison is
    // reported by its case name.
    const Case cases[] = {
        {"nothing", [](auto&) {}, false},
        {"search mode", [](auto& d) { d.isSearching = true; }, true},
        {"another controller", [&](auto& d) { d.controller = &other; }, true},
        {"tab count", [](auto& d) { d.tabCount = 3; }, true},
        {"theme style", [](auto& d) { d.themeStyle = "dark"; }, true},
        {"search button", [](auto& d) { d.showSearchButton = false; }, true},
        {"search pieces", [](auto& d) { d.searchComplete = false; }, true},
    };
    for (const Case& c : cases) {
        // Starts from a new copy each time, so the changes do not add up from case to case.
        StickyTabsHeader::Description now = base;
        c.change(now);
        EXPECT_EQ(StickyTabsHeader::shouldRebuild(base, now), c.rebuild) << c.name;
    }
}

TEST(StickyTabsHeader, SearchRowNeedsEveryPiece) {
    // Built with an empty translate function and no search handlers, which is the incomplete state
    // the first check needs.
    StickyTabsHeader header({"Books", "Shelves"}, {});
    header.resize(480, StickyTabsHeader::kExtent);
    // isVisible() is true only when the ancestors are shown too, so the button checks below need
    // the header on screen.
    header.show();
    EXPECT_EQ(header.height(), 48);
    // Some pieces only: never the search row.
    header.setSearching(true);
    EXPECT_FALSE(header.showsSearchRow());
    int opens = 0;
    QStringList changes;
    // The header is still in search mode from before. Supplying the handlers is enough to bring up
    // the search row, without calling setSearching again.
    header.setSearchHandlers([&] { ++opens; }, [] {}, [&](const QString& t) { changes.append(t); });
    EXPECT_TRUE(header.showsSearchRow()) << "complete now, and searching";
    // Back to the tabs row, where the search button is checked.
    header.setSearching(false);
    // Every piece, but no search button asked for.
    header.setShowSearchButton(false);
    EXPECT_FALSE(header.searchButton()->isVisible());
    header.setShowSearchButton(true);
    EXPECT_TRUE(header.searchButton()->isVisible());
    header.searchButton()->click();
    EXPECT_EQ(opens, 1);
    header.setSearching(true);
    header.searchField()->setText("du");
    EXPECT_TRUE(header.clearButton()->isVisible());
    header.clearButton()->click();
    // Clearing goes through the same change handler as typing, so the listener gets an empty
    // string after "du" and can drop its filter.
    EXPECT_EQ(changes, (QStringList{"du", ""}));
    EXPECT_FALSE(header.clearButton()->isVisible());
}

// A recommendation source whose answers are plain public lists. Editing a list tells nobody: the
// test has to emit changed() itself before an existing slot sees the edit.
class FakeRecommendations final : public RecommendationSource {
public:
    QList<Recommendation> personal;
    QList<Recommendation> external;
    QList<CuratedAffinity> curated;
    QList<Recommendation> visiblePersonal() const override { return personal; }
    // All the personal entries, then at most the first two external ones. mid() copes with a
    // shorter list.
    QList<Recommendation> blendedDigest() const override { return personal + external.mid(0, 2); }
    QList<CuratedAffinity> curatedAffinitiesFor(int n) const override { return curated.mid(0, n); }
};

Recommendation rec(const QString& title, const QString& source = "library") {
    Book::Fields f;
    f.title = title;
    f.author = QString("Someone");
    return Recommendation({.book = Book(f), .source = source});
}

class BooksTopSlotTest : public ::testing::Test {
protected:
    shell_fakes::Settings settings;
    FakeRecommendations recs;
    QList<Book> activity;

    std::unique_ptr<BooksTopSlot> make(int width = 420) {
        BooksTopSlotSources sources;
        sources.recommendations = &recs;
        // Ignores the books it is given and returns the fixture's list as it is at the time of the
        // call, so a test can change activity after the slot was made.
        sources.activitySelection = [this](const QList<Book>&) { return activity; };
        auto slot = std::make_unique<BooksTopSlot>(*settings, sources, shell_fakes::englishLookup());
        slot->resize(width, 220);
        slot->show();
        // Sets books without a selection, so the slot asks activitySelection. The empty list does
        // not matter to the fake.
        slot->setBooks({});
        QApplication::processEvents();
        return slot;
    }
};

// A list of `total` books of which `matched` are held.
CuratedAffinity stickyCuratedAffinity(const char* id, const char* title, int matched, int total, double score) {
    CuratedList::Fields f;
    f.id = QString::fromLatin1(id);
    f.title = {{QStringLiteral("en"), QString::fromLatin1(title)}};
    // Consecutive numbers give each book an ISBN of its own: a total of 10 gives 9780000000000 to
    // 9780000000009. The LL is needed because these do not fit in 32 bits.
    for (int i = 0; i < total; ++i) f.books.append(CuratedBook({.isbn = QString::number(9780000000000LL + i)}));
    // matched is passed on as a bare count. No held books are built to back it up.
    return CuratedAffinity(CuratedList(std::move(f)), matched, 0, score, {});
}

TEST_F(BooksTopSlotTest, DigestNeedsTwoPersonalRecommendations) {
    recs.personal = {rec("Dune")};
    recs.curated = {stickyCuratedAffinity("classics", "Classics", 3, 10, 0.3)};
    activity = {Book(Book::Fields{.title = "Emma"})};
    auto slot = make();
    EXPECT_FALSE(slot->hasDigest()) << "one personal recommendation is not enough";
    EXPECT_FALSE(slot->findChild<QWidget*>("booksSlotHeader"));
    EXPECT_TRUE(slot->isVisible()) << "the activity carousel alone";

    recs.personal = {rec("Dune"), rec("Hyperion", "external")};
    // The slot is already built, so this signal is what makes it count the recommendations again.
    emit recs.changed();
    EXPECT_TRUE(slot->hasDigest());
    EXPECT_FALSE(slot->showsDiscovery()) << "activity first";
    // Two personal suggestions and one curated list. The strip has 4 cards because it adds "see
    // all", which is not part of this count.
    EXPECT_EQ(slot->discoverCount(), 3);
    auto* discover = slot->findChild<QAbstractButton*>("booksSlotDiscoverTab");
    ASSERT_NE(discover, nullptr);
    discover->click();
    // The click is stored in the settings as well as shown, so the choice does not live in the
    // widget alone.
    EXPECT_TRUE(settings->booksSlotShowsDiscovery());
    EXPECT_TRUE(slot->showsDiscovery());
    EXPECT_EQ(slot->stripCards().size(), 4) << "two suggestions, one list, see all";
    EXPECT_EQ(slot->collapsedLabel(), "books_slot_segment_discover");
    // The selected segment again: nothing changes.
    slot->findChild<QAbstractButton*>("booksSlotDiscoverTab")->click();
    EXPECT_TRUE(slot->showsDiscovery());
    EXPECT_TRUE(slot->findChild<QAbstractButton*>("booksSlotDiscoverTab")->isChecked());
    // Puts the stored choice back to activity.
    settings->setBooksSlotShowsDiscovery(false);
}

TEST_F(BooksTopSlotTest, WithoutActivityTheStripShowsAtOnce) {
    recs.personal = {rec("Dune"), rec("Hyperion")};
    settings->setBooksSlotShowsDiscovery(false);
    auto slot = make();
    // The setting says activity, but there is none to show, so discovery wins.
    EXPECT_TRUE(slot->showsDiscovery());
    EXPECT_NE(slot->findChild<QLabel*>("booksSlotDiscoverTitle"), nullptr);
    // With a single segment there is nothing to switch between: a plain title stands in place of
    // the tabs.
    EXPECT_EQ(slot->findChild<QAbstractButton*>("booksSlotActivityTab"), nullptr);
    // Two suggestions and "see all". No curated list was set up here.
    EXPECT_EQ(slot->stripCards().size(), 3);

    // Nothing at all: the slot hides.
    recs.personal.clear();
    emit recs.changed();
    EXPECT_FALSE(slot->isVisible());
}

// A selection the host made for the books is drawn instead of selecting again; the next rebuild
// (the recommendations changed) selects from the books itself.
TEST_F(BooksTopSlotTest, AGivenSelectionIsDrawnOnce) {
    int selections = 0;
    BooksTopSlotSources sources;
    sources.recommendations = &recs;
    sources.activitySelection = [&](const QList<Book>&) {
        ++selections;
        return activity;
    };
    BooksTopSlot slot(*settings, sources, shell_fakes::englishLookup());
    slot.resize(420, 220);
    slot.show();
    // Building and showing the slot may already have asked for a selection, so counting starts
    // here.
    selections = 0;
    const QList<Book> books = {Book(Book::Fields{.title = "Emma"}), Book(Book::Fields{.title = "Dune"})};
    // The host passes its own selection, the first book. The callback must stay unused, as it
    // would return the fixture's empty activity list.
    slot.setBooks(books, {books[0]});
    EXPECT_EQ(selections, 0);
    EXPECT_TRUE(slot.hasActivity());
    EXPECT_TRUE(slot.isVisible());

    emit recs.changed();
    EXPECT_EQ(selections, 1);
    EXPECT_FALSE(slot.hasActivity()) << "the source selects nothing";
    // An empty selection still counts as given: the callback is not asked, and the count stays at
    // 1.
    slot.setBooks(books, {});
    EXPECT_EQ(selections, 1);
    EXPECT_FALSE(slot.isVisible()) << "an empty selection hides the slot";
}

TEST_F(BooksTopSlotTest, NarrowHeadersDropTheIcons) {
    recs.personal = {rec("Dune"), rec("Hyperion")};
    activity = {Book(Book::Fields{.title = "Emma"})};
    // One width on each side of 300: the tabs of the 220 slot must have no icon and those of the
    // 520 slot must have one. The exact width of the change is not pinned down.
    for (int width : {220, 520}) {
        auto slot = make(width);
        QApplication::processEvents();
        for (auto* tab : slot->findChildren<SlotTab*>()) EXPECT_EQ(tab->showsIcon(), width > 300) << width;
    }
}

TEST_F(BooksTopSlotTest, Screenshots) {
    recs.personal = {rec("Dune"), rec("Hyperion", "external")};
    recs.curated = {stickyCuratedAffinity("classics", "Classics of science fiction", 3, 10, 0.3)};
    activity = {Book(Book::Fields{.title = "Emma"}), Book(Book::Fields{.title = "Persuasion"})};
    for (const char* theme : {"default", "dark"}) {
        settings->setThemeStyle(theme);
        // Applied before the page is built, so the widgets are created under the theme they are
        // pictured in.
        applyThemeData(*qApp, buildThemeData(theme, settings->bannerColor()));
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* header = new StickyTabsHeader({"Books", "Shelves"}, shell_fakes::englishLookup(), &page);
        header->setThemeStyle(theme);
        header->setSearchHandlers([] {}, [] {}, [](const QString&) {});
        header->setShowSearchButton(true);
        layout->addWidget(header);
        // A second header, kept in search mode, so that one picture holds both the tabs row and
        // the search row.
        auto* search = new StickyTabsHeader({"Books", "Shelves"}, shell_fakes::englishLookup(), &page);
        search->setThemeStyle(theme);
        search->setSearchHandlers([] {}, [] {}, [](const QString&) {});
        search->setSearching(true);
        search->searchField()->setText("dune");
        layout->addWidget(search);
        BooksTopSlotSources sources;
        sources.recommendations = &recs;
        sources.activitySelection = [this](const QList<Book>&) { return activity; };
        // Set before the slot is constructed, so it opens on discovery although there is activity
        // too.
        settings->setBooksSlotShowsDiscovery(true);
        auto* slot = new BooksTopSlot(*settings, sources, shell_fakes::englishLookup(), &page);
        layout->addWidget(slot);
        layout->addStretch(1);
        page.resize(520, 360);
        page.show();
        QApplication::processEvents();
        const QImage image = test_support::saveScreenshot(page, QString("sticky_header_top_slot_") + theme);
        // Only a blank picture fails. How it looks is left to whoever opens the screenshot.
        EXPECT_FALSE(test_support::isBlank(image));
        settings->setBooksSlotShowsDiscovery(false);
    }
    // This test changes the application's theme and the fixture has no TearDown for it. The checks
    // above are all EXPECTs, which do not leave the body, so this line is reached.
    shell_fakes::restoreAppearance();
}

}  // namespace
