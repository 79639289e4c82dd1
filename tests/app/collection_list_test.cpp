// The collections tab and the collection stacks: the pile's geometry, its progress and the
// coloured block as tables, which covers a pile and a card take, the group sheet, and the tab
// over the real core (one collection empty, one whose books cannot be read), its create, rename
// and delete round trip, the curated suggestions and the empty state's catalogue, and
// screenshots in light and dark, narrow and wide.

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "backends/catalogue_backend.h"
#include "backends/collections_backend.h"
#include "catalog_backends.h"
#include "forwarding_backends.h"
#include "models/book.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "platform/preferences_store.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/collections/collection_cover_card.h"
#include "screens/collections/collection_create_dialog.h"
#include "screens/collections/collection_list_screen.h"
#include "support/async_test.h"
#include "support/english_texts.h"
#include "support/recording_navigator.h"
#include "support/screenshot.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/book_views/books_top_slot.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/collection_group_sheet.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/collection_stack_painter.h"
#include "widgets/book_views/collection_stack_widget.h"
#include "widgets/controls/modal_overlay.h"
#include "support/model_check.h"

namespace {

using test_support::english;
using test_support::spinUntil;
namespace stack = collection_stack;

// A null `id` leaves the book without an id and titles it "Title none". A missing cover
// (`std::nullopt`) and an empty one (`QString()`) are different inputs, and the tests below use
// both.
Book stackBook(const char* id, bool owned, std::optional<QString> cover = std::nullopt,
               std::optional<QString> isbn = std::nullopt, std::optional<QString> author = std::nullopt) {
    Book::Fields f;
    if (id) f.id = QString::fromLatin1(id);
    f.title = QStringLiteral("Title ") + QString::fromLatin1(id ? id : "none");
    f.owned = owned;
    f.coverUrl = std::move(cover);
    f.isbn = std::move(isbn);
    f.author = std::move(author);
    return Book(f);
}

// ---- The pile ------------------------------------------------------------------------------------

TEST(CollectionStackRules, PosesAreTheLastRowsOfTheTable) {
    // `poses` runs from the lowest layer to the top one, so the last entry is the cover that is
    // fully seen.
    struct Case {
        int covers;
        QList<stack::Pose> poses;
    };
    // A pose is degrees clockwise, then the shift in x and y. `r3` turns 6 degrees clockwise and
    // moves 8 right and 1 up; `r1` turns 11 degrees the other way and moves 15 left and 5 up.
    const stack::Pose r1{-11, -15, -5}, r2{-5, -7, -3}, r3{6, 8, -1}, r4{0, 0, 0};
    // A pile of n covers takes the last n poses, so the top cover stands straight whatever n is.
    // Zero covers still give one layer, for the coloured block, and five give no more than four.
    const Case cases[] = {{0, {r4}}, {1, {r4}}, {2, {r3, r4}}, {3, {r2, r3, r4}}, {4, {r1, r2, r3, r4}}, {5, {r1, r2, r3, r4}}};
    for (const Case& c : cases) {
        const stack::Geometry g = stack::geometryFor(QSizeF(100, 150), c.covers);
        EXPECT_EQ(g.layers, int(c.poses.size())) << c.covers;
        EXPECT_EQ(g.poses, c.poses) << c.covers;
    }
}

TEST(CollectionStackRules, LayerSizeMarginsAndTurns) {
    // `place` is the room given to the pile, `layer` the expected size of one cover in it.
    struct Case {
        QSizeF place;
        int covers;
        QSizeF layer;
    };
    // One layer takes 0.94 of the width, more 0.82; no taller than 0.94 of the height nor w / 0.67.
    const Case cases[] = {{{100, 200}, 1, {94, 94 / 0.67}},
                          {{100, 200}, 3, {82, 82 / 0.67}},
                          {{100, 120}, 2, {82, 112.8}},
                          {{150, 100}, 0, {141, 94}}};
    // Traced for the rows: 100x200 with one cover gives 94 wide and 94 / 0.67 = 140.3 high, below
    // the limit of 188. In 100x120 two covers are 82 wide, but 82 / 0.67 = 122.4 passes the limit
    // of 112.8, so the height is cut and the width stays. 150x100 without covers gives 141 and,
    // cut from 210.4, 94.
    for (const Case& c : cases) {
        const stack::Geometry g = stack::geometryFor(c.place, c.covers);
        EXPECT_NEAR(g.layer.width(), c.layer.width(), 1e-6);
        EXPECT_NEAR(g.layer.height(), c.layer.height(), 1e-6);
        // The margin centres the layer in its place: 94 in a width of 100 leaves 3 on each side.
        // The poses shift layers from there.
        EXPECT_NEAR(g.margin.x(), (c.place.width() - c.layer.width()) / 2, 1e-6);
        EXPECT_NEAR(g.margin.y(), (c.place.height() - c.layer.height()) / 2, 1e-6);
    }
    // Two covers: the first lies below, turned 6 degrees clockwise about its centre and shifted
    // by (8, -1); the second, on top, stands straight where the box is.
    const stack::Geometry two = stack::geometryFor(QSizeF(100, 200), 2);
    // `coversRect()` is the box of an unturned layer in the place's coordinates. `layerTransform`
    // maps from a layer's own coordinates, with (0, 0) at its top left corner, into the place, so
    // the straight top layer must land exactly on the box.
    const QRectF box = two.coversRect();
    const QTransform top = stack::layerTransform(two, 1);
    EXPECT_EQ(top.map(QPointF(0, 0)), box.topLeft());
    EXPECT_EQ(top.map(QPointF(two.layer.width(), two.layer.height())), box.bottomRight());
    // Index 0 is the lowest layer. Its centre shows the shift alone, because a turn about the
    // centre does not move the centre.
    const QTransform low = stack::layerTransform(two, 0);
    const QPointF centre = low.map(QPointF(two.layer.width() / 2, two.layer.height() / 2));
    EXPECT_NEAR(centre.x(), box.center().x() + 8, 1e-6);
    EXPECT_NEAR(centre.y(), box.center().y() - 1, 1e-6);
    // Taking the centre away removes the shift and leaves a vector to the top right corner. The
    // same vector in an unturned layer is (41, -61.2), at about -56.2 degrees; the turned one lies
    // at about -50.2, and the difference is the 6 degrees asked for. Both angles are far from 180,
    // so the subtraction cannot wrap round.
    const QPointF topRight = low.map(QPointF(two.layer.width(), 0)) - centre;
    const QPointF straight = QPointF(two.layer.width() / 2, -two.layer.height() / 2);
    const qreal turned = std::atan2(topRight.y(), topRight.x()) - std::atan2(straight.y(), straight.x());
    EXPECT_NEAR(turned * 180 / M_PI, 6, 1e-6) << "clockwise on screen is a positive angle with y downwards";
}

TEST(CollectionStackRules, ProgressFractionAndCompletion) {
    struct Case {
        int owned, total;
        qreal fraction;
        bool complete;
    };
    // The edges of the rule: a total of 0 gives 0 and not a division by zero, 5 of 4 is held at 1
    // and -1 of 4 at 0. Complete means owned equals total with at least one book, so 5 of 4 has a
    // full fraction but is not complete.
    const Case cases[] = {{0, 0, 0, false}, {0, 1, 0, false}, {1, 1, 1, true}, {3, 4, 0.75, false},
                          {4, 4, 1, true},  {5, 4, 1, false}, {-1, 4, 0, false}};
    for (const Case& c : cases) {
        const stack::Progress p = stack::progressOf(c.owned, c.total);
        EXPECT_DOUBLE_EQ(p.fraction, c.fraction) << c.owned << "/" << c.total;
        EXPECT_EQ(p.complete, c.complete) << c.owned << "/" << c.total;
    }
}

TEST(CollectionStackRules, TheBlockColourFollowsTheStoredName) {
    struct Case {
        qint64 hash;
        int r, g, b;
    };
    // The rows agree with 60 + (|hash| >> shift) % 140 for shifts of 0, 8 and 16. For 123456 the
    // remainders are 116, 482 % 140 = 62 and 1, which gives 176, 122 and 61. The sign is dropped,
    // and 139 is the largest remainder, hence 199 as the highest channel.
    const Case cases[] = {{123456, 176, 122, 61}, {-123456, 176, 122, 61}, {0, 60, 60, 60}, {139, 199, 60, 60}};
    for (const Case& c : cases) {
        const QColor colour = stack::colorFromHash(c.hash);
        EXPECT_EQ(colour, QColor(c.r, c.g, c.b)) << c.hash;
        EXPECT_EQ(colour.alpha(), 255);
    }
    EXPECT_EQ(stack::colorFromName(QStringLiteral("Summer")), stack::colorFromName(QStringLiteral("Summer")));
    EXPECT_NE(stack::nameHash(QStringLiteral("Summer")), stack::nameHash(QStringLiteral("Winter")));
    // The bounds must hold for a name of no letters and for one outside ASCII too, which is why
    // the names are read as UTF-8 and not as Latin-1.
    for (const char* name : {"", "a", "Summer reading", "__favorites__", "Ünïcødé 書"}) {
        const QColor c = stack::colorFromName(QString::fromUtf8(name));
        for (int channel : {c.red(), c.green(), c.blue()}) {
            EXPECT_GE(channel, 60);
            EXPECT_LE(channel, 199);
        }
    }
    // The coloured block follows the rule of a single layer: 94 / 0.67 = 140.3 is cut to 94 in a
    // square of 100, but fits under 282 when the place is 300 high.
    EXPECT_EQ(stack::fallbackSize(QSizeF(100, 100)), QSizeF(94, 94));
    EXPECT_NEAR(stack::fallbackSize(QSizeF(100, 300)).height(), 94 / 0.67, 1e-9);
}

TEST(CollectionStackRules, WhichCoversAPileTakes) {
    // `covers` is how many cover addresses the pile gets, `owned` how many books of the whole
    // group are owned. The two are counted independently of each other.
    struct Case {
        QList<Book> books;
        int covers;
        int owned;
    };
    // Row by row: no books; a book with neither cover nor ISBN; an empty cover string, which
    // counts as none; an unowned book whose cover is still used next to one found by its ISBN; and
    // five covers cut to four. In the last row the owned count is 4 (books 1, 2, 4 and 5), so it
    // includes the fifth book that the pile leaves out.
    const Case cases[] = {
        {{}, 0, 0},
        {{stackBook("a", true)}, 0, 1},
        {{stackBook("a", true, QString()), stackBook("b", false)}, 0, 1},
        {{stackBook("a", false, QStringLiteral("/c/a.jpg")), stackBook("b", true, std::nullopt, QStringLiteral("9780000000002"))}, 2, 1},
        {{stackBook("1", true, QStringLiteral("/c/1.jpg")), stackBook("2", true, QStringLiteral("/c/2.jpg")),
          stackBook("3", false, QStringLiteral("/c/3.jpg")), stackBook("4", true, QStringLiteral("/c/4.jpg")),
          stackBook("5", true, QStringLiteral("/c/5.jpg"))},
         4, 4},
    };
    for (const Case& c : cases) {
        const CollectionGroup group{Collection({.id = QStringLiteral("c"), .name = QStringLiteral("C")}), c.books};
        const QStringList covers = collectionGroupStackCoverUrls(group);
        EXPECT_EQ(covers.size(), c.covers);
        EXPECT_EQ(collectionGroupOwnedCount(group), c.owned);
        // Four covers occur only in the row with five books. Comparing the end of each address
        // leaves open how its start is resolved.
        if (c.covers == 4) {
            EXPECT_TRUE(covers.first().endsWith(QStringLiteral("1.jpg"))) << "the first book lies lowest";
            for (const QString& cover : covers) EXPECT_FALSE(cover.endsWith(QStringLiteral("5.jpg")));
        }
        if (c.covers == 2) {
            EXPECT_TRUE(covers[1].contains(QStringLiteral("9780000000002"))) << "the public cover by ISBN";
        }
    }
}

TEST(CollectionStackRules, GroupCellsTheirNamesLabelsAndGrid) {
    const TranslateFn tr = english();
    // The favourites are stored under a marker name, which must never reach the user: the name,
    // the spoken label and the tooltip all carry the translated text instead.
    const Collection favourites({.id = QStringLiteral("f"), .name = QStringLiteral("__favorites__"), .source = QStringLiteral("favorites")});
    const CollectionGroup fav{favourites, {stackBook("a", true), stackBook("b", false), stackBook("c", true)}};
    EXPECT_EQ(collection_group_grid::nameOf(fav, tr), tr(QStringLiteral("favorites_collection_name")));
    // The order of the spoken label is fixed here: name, number of books, hint on what a tap does,
    // and last the favourites marker.
    EXPECT_EQ(collection_group_grid::spokenLabelOf(fav, tr),
              tr(QStringLiteral("favorites_collection_name")) + QStringLiteral(", 3 books") +
                  QStringLiteral(". ") + tr(QStringLiteral("collection_group_tap_hint")) + QStringLiteral(", ") +
                  tr(QStringLiteral("favorite_marker_label")));
    // The translated text holds `{n}` for the number. Two of the three books in `fav` are owned.
    QString owned = tr(QStringLiteral("collection_owned_count"));
    owned.replace(QStringLiteral("{n}"), QStringLiteral("2"));
    EXPECT_EQ(collection_group_grid::tooltipOf(fav, tr), tr(QStringLiteral("favorites_collection_name")) + QStringLiteral("\n3 books - ") + owned);
    // Books outside a collection form a group with no collection. A single one is shown as an
    // ordinary book card, while two become a stack with its own translated name.
    const CollectionGroup lone{std::nullopt, {stackBook("x", true)}};
    const CollectionGroup loose{std::nullopt, {stackBook("x", true), stackBook("y", true)}};
    EXPECT_TRUE(collection_group_grid::showsBookCard(lone));
    EXPECT_FALSE(collection_group_grid::showsBookCard(loose));
    EXPECT_FALSE(collection_group_grid::showsBookCard(fav));
    EXPECT_EQ(collection_group_grid::nameOf(loose, tr), tr(QStringLiteral("collection_group_uncollected")));
    // Metrics are checked by their rules and not by fixed figures: tiles at most 150 wide, about
    // 0.72 as wide as high, and as few columns as that allows. The tolerance on the ratio leaves
    // room for rounded sides.
    for (int width : {200, 360, 700, 1280}) {
        const collection_group_grid::Metrics m = collection_group_grid::metricsFor(width);
        EXPECT_LE(m.tile.width(), 150) << width;
        EXPECT_NEAR(m.tile.width() / m.tile.height(), 0.72, 0.02) << width;
        // One column fewer would make the tiles wider than 150.
        if (m.columns > 1) {
            // 32 is the space at both sides together, 12 the gap between tiles; n - 1 columns have
            // n - 2 gaps. At a width of 360, three columns give (328 - 24) / 3 = 101.3, and two
            // would give (328 - 12) / 2 = 158, which is too wide, so three is right.
            EXPECT_GT((width - 32 - 12 * (m.columns - 2)) / qreal(m.columns - 1), 150) << width;
        }
    }
}

// ---- The group sheet -----------------------------------------------------------------------------

class CollectionGroupSheetTest : public ::testing::Test {
protected:
    // The host is shown first because a child of a hidden widget is not visible either, and the
    // sheets open on top of it.
    void SetUp() override {
        english();
        _host.resize(700, 800);
        _host.show();
    }
    QWidget _host;
    // What the sheet's callbacks were called with, in order. Tests compare sizes to prove that a
    // callback did not run a second time.
    QList<Book> opened;
    QList<Collection> viewed;

    // Opens a sheet on the host with callbacks that record into the fixture, and checks the models
    // of the strip and the list at once, so each group a test opens is also a case for the model
    // check. The result can be null, so callers test it; the pointer is for use only while the
    // sheet is open.
    CollectionGroupSheet* open(CollectionGroup group) {
        CollectionGroupSheet* sheet = CollectionGroupSheet::open(&_host, std::move(group), english(),
                                                                 {.openBook = [this](const Book& b) { opened << b; },
                                                                  .openCollection = [this](const Collection& c) { viewed << c; }});
        if (sheet) {
            test_support::checkModel(sheet->coverStrip()->model());
            test_support::checkModel(sheet->bookList()->model());
        }
        return sheet;
    }
};

TEST_F(CollectionGroupSheetTest, HeaderCountsStripListAndViewAll) {
    const TranslateFn tr = english();
    // Three of the five are owned, so the owned count and the book count in the line below cannot
    // be mistaken for one another.
    QList<Book> five{stackBook("1", true), stackBook("2", true), stackBook("3", true), stackBook("4", false), stackBook("5", false)};
    CollectionGroupSheet* sheet = open({Collection({.id = QStringLiteral("c7"), .name = QStringLiteral("Dune")}), five});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title()->text(), QStringLiteral("Dune"));
    QString owned = tr(QStringLiteral("collection_owned_count"));
    owned.replace(QStringLiteral("{n}"), QStringLiteral("3"));
    EXPECT_EQ(sheet->countsLine()->text(), owned + QStringLiteral("  -  5 books"));
    // The sheet starts at 0.58 of the height and keeps what it is given within 0.38 to 0.92: 0.1
    // is raised to the lower bound and 1 is lowered to the upper.
    EXPECT_NEAR(sheet->heightShare(), 0.58, 1e-9);
    sheet->setHeightShare(0.1);
    EXPECT_NEAR(sheet->heightShare(), 0.38, 1e-9);
    sheet->setHeightShare(1);
    EXPECT_NEAR(sheet->heightShare(), 0.92, 1e-9);
    ASSERT_NE(sheet->viewAllButton(), nullptr);
    EXPECT_EQ(sheet->viewAllButton()->text(), tr(QStringLiteral("collection_view_all")));
    // The click both reports the collection and closes the sheet, so nothing after it goes through
    // `sheet` again.
    sheet->viewAllButton()->click();
    ASSERT_EQ(viewed.size(), 1);
    EXPECT_EQ(viewed.first().id(), QStringLiteral("c7"));
    EXPECT_EQ(ModalBottomSheet::openOn(&_host), nullptr) << "view all closes the sheet";
}

TEST_F(CollectionGroupSheetTest, ThirtyBooksAndBooksWithoutIdOrAuthor) {
    QList<Book> thirty;
    // The temporary `QByteArray` lives until the end of the whole expression, so the pointer from
    // `constData()` holds for the call, and `stackBook` copies the text into its own strings.
    for (int i = 0; i < 30; ++i) thirty << stackBook(QByteArray::number(i).constData(), i % 2 == 0);
    // Without a collection there is no page to go to, hence the translated title and the missing
    // "view all" button below.
    CollectionGroupSheet* sheet = open({std::nullopt, thirty});
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title()->text(), english()(QStringLiteral("collection_group_uncollected")));
    EXPECT_EQ(sheet->viewAllButton(), nullptr);
    EXPECT_EQ(sheet->coverStrip()->model()->rowCount(), 30);
    EXPECT_EQ(sheet->bookList()->model()->rowCount(), 30);
    const QModelIndex first = sheet->bookList()->model()->index(0, 0);
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(), QStringLiteral("Title 0, ")) << "no author: the label ends with \", \"";
    // Enter opens the current book and closes the sheet.
    sheet->bookList()->setFocus();
    // No row was chosen beforehand, so this also shows that the first row is current as soon as
    // the sheet opens.
    QTest::keyClick(sheet->bookList(), Qt::Key_Return);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(*opened.first().id(), QStringLiteral("0"));
    EXPECT_EQ(ModalBottomSheet::openOn(&_host), nullptr);

    // The first sheet has closed by now, so this is a second one on the same host. `opened` still
    // holds the one book from before, and the size is compared with that.
    CollectionGroupSheet* nameless = open({std::nullopt, {stackBook(nullptr, true), stackBook("z", true, std::nullopt, std::nullopt, QStringLiteral("Ann"))}});
    EXPECT_EQ(nameless->bookList()->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Title z, Ann"));
    nameless->chooseBook(0);
    EXPECT_EQ(opened.size(), 1) << "a book without id opens nothing";
    EXPECT_EQ(ModalBottomSheet::openOn(&_host), nullptr) << "but the sheet closes";
}

TEST_F(CollectionGroupSheetTest, TheGroupedGridOpensSheetsAndBooks) {
    // The grid is a child of `_host` but lives on the stack. It goes at the end of the test,
    // before the host, and takes itself out of its parent, so it is not deleted twice.
    CollectionGroupGrid grid(english(), &_host);
    test_support::checkModel(grid.view()->model());
    grid.resize(640, 700);
    grid.show();
    QList<Book> tapped, pressed;
    CollectionGroupGrid::Options options;
    options.onBookTap = [&](const Book& b) { tapped << b; };
    options.onLongPress = [&](const Book& b) { pressed << b; };
    // Row 0 becomes a stack and row 1 a book card. The same calls, `activate` and `longPress`,
    // must act differently on the two.
    grid.setGroups({{Collection({.id = QStringLiteral("c1"), .name = QStringLiteral("One")}), {stackBook("a", true), stackBook("b", false)}},
                    {std::nullopt, {stackBook("lone", true)}}},
                   options);
    ASSERT_EQ(grid.view()->model()->rowCount(), 2);
    grid.activate(1);
    ASSERT_EQ(tapped.size(), 1);
    EXPECT_EQ(*tapped.first().id(), QStringLiteral("lone"));
    // A long press reaches `onLongPress` only from the book card; on the stack it neither adds to
    // `pressed` nor opens a sheet.
    grid.longPress(1);
    EXPECT_EQ(pressed.size(), 1);
    grid.longPress(0);
    EXPECT_EQ(pressed.size(), 1) << "a stack has no long press";
    EXPECT_EQ(ModalBottomSheet::openOn(&grid), nullptr);
    // Activating the stack opens the group sheet over the grid itself, which is why the layer is
    // looked up on `grid`, and leaves `tapped` as it was.
    grid.activate(0);
    ModalBottomSheet* layer = ModalBottomSheet::openOn(&grid);
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(layer->findChild<CollectionGroupSheet*>(), nullptr);
    EXPECT_EQ(tapped.size(), 1);
    layer->close();
    // Setting no groups replaces the earlier rows. The grid must still paint something then, not a
    // blank area.
    grid.setGroups({}, options);
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(grid, QStringLiteral("collection_groups_empty"))));
}

// ---- The card ------------------------------------------------------------------------------------

TEST(CollectionCoverCardRules, SpokenLabelLayoutAndNameLines) {
    const TranslateFn tr = english();
    // The card speaks the total of 7 and leaves the 3 owned books out.
    const Collection plain({.id = QStringLiteral("c"), .name = QStringLiteral("Summer"), .totalBooks = 7, .ownedBooks = 3});
    EXPECT_EQ(collection_cover_card::spokenLabelOf(plain, tr), QStringLiteral("Summer, 7 books"));
    // A total of 1 must give the singular "1 book", and the favourites marker comes last, after
    // the count.
    const Collection favourites({.id = QStringLiteral("f"), .name = QStringLiteral("__favorites__"), .source = QStringLiteral("favorites"), .totalBooks = 1});
    EXPECT_TRUE(collection_cover_card::spokenLabelOf(favourites, tr).endsWith(QStringLiteral(", ") + tr(QStringLiteral("favorite_marker_label"))));
    EXPECT_TRUE(collection_cover_card::spokenLabelOf(favourites, tr).contains(QStringLiteral(", 1 book, ")));
    const QRectF tile(0, 0, 120, 200);
    // The name takes the lowest 36 of the 200, so it starts at 164. For the favourites the cover
    // area moves down by 14.76, which is 0.09 of the 164 above the name.
    const collection_cover_card::Layout a = collection_cover_card::layoutFor(tile, false, 36);
    const collection_cover_card::Layout b = collection_cover_card::layoutFor(tile, true, 36);
    EXPECT_EQ(a.name, QRectF(0, 164, 120, 36));
    EXPECT_NEAR(b.coverArea.top() - a.coverArea.top(), 14.76, 1e-9) << "room for the ribbon above the favourites";
    QFont f;
    // A size in pixels and not in points keeps the measured widths apart from the screen's
    // resolution.
    f.setPixelSize(13);
    const QFontMetricsF fm(f);
    EXPECT_EQ(collection_cover_card::nameLines(QStringLiteral("Short"), fm, 120), QStringList{QStringLiteral("Short")});
    const QStringList lines = collection_cover_card::nameLines(
        QStringLiteral("A name long enough to need more than the two lines a card can show"), fm, 120);
    // A long name breaks into two lines at most. The first must fit the 120 on its own, and the
    // second ends in an ellipsis for the words left out.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_LE(fm.horizontalAdvance(lines[0]), 120);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    // Names are trimmed, and a blank one gives no value, which the dialog takes as nothing to
    // create. A description is kept as typed, leading space included; an empty one is stored as
    // none.
    EXPECT_EQ(CreateCollectionDialog::nameToStore(QStringLiteral("  Holidays ")), QStringLiteral("Holidays"));
    EXPECT_EQ(CreateCollectionDialog::nameToStore(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(CreateCollectionDialog::nameToStore(QString()), std::nullopt);
    EXPECT_EQ(CreateCollectionDialog::descriptionToStore(QString()), std::nullopt);
    EXPECT_EQ(CreateCollectionDialog::descriptionToStore(QStringLiteral(" x")), QStringLiteral(" x"));
    // Only 1 takes the singular text. Zero goes with the plural, so the second key covers both 0
    // and 3.
    EXPECT_EQ(CollectionListScreen::countText(1, tr), tr(QStringLiteral("displayed_collections_count")).replace(QStringLiteral("%d"), QStringLiteral("1")));
    EXPECT_EQ(CollectionListScreen::countText(3, tr), tr(QStringLiteral("displayed_collections_count_plural")).replace(QStringLiteral("%d"), QStringLiteral("3")));
    EXPECT_EQ(CollectionListScreen::countText(0, tr), tr(QStringLiteral("displayed_collections_count_plural")).replace(QStringLiteral("%d"), QStringLiteral("0")));
}

// ---- The tab over the real core ----------------------------------------------------------------

// The real collections backend, failing the books of one chosen collection. The covers go
// through the interface's own reading, so the failure reaches them.
class ListFailingCollections final : public test_support::ForwardingCollections {
public:
    using ForwardingCollections::ForwardingCollections;
    // The count goes up before the refusal, so failed reads are counted too. As the body is a
    // coroutine, the exception is kept in the task and reaches the caller where it awaits the
    // result, not at the call itself.
    QCoro::Task<QList<Collection>> getCollections() override {
        ++collectionReads;
        if (refuseList) throw std::runtime_error("the collection list is unreadable");
        co_return co_await _real.getCollections();
    }
    // The name is noted before the refusal, so a test can tell "asked and refused" from "never
    // asked".
    QCoro::Task<Collection> createCollection(QString n, std::optional<QString> d) override {
        created << n;
        if (refuseCreate) throw std::runtime_error("create refused");
        co_return co_await _real.createCollection(n, d);
    }
    // Notes the attempt first, as `createCollection` does, so an empty `renamed` proves that the
    // backend was not called.
    QCoro::Task<> renameCollection(QString c, QString n) override {
        renamed << n;
        if (refuseRename) throw std::runtime_error("rename refused");
        co_await _real.renameCollection(c, n);
    }
    // Both kinds of deletion go into one list, told apart by a prefix, so a single comparison
    // checks their kind, target and order.
    QCoro::Task<> deleteCollection(QString c) override {
        deletions << QStringLiteral("plain:") + c;
        co_await _real.deleteCollection(c);
    }
    QCoro::Task<QStringList> deleteCollectionWithBooks(QString c) override {
        deletions << QStringLiteral("books:") + c;
        co_return co_await _real.deleteCollectionWithBooks(c);
    }
    // Only the collection named in `failing` throws. The others reach the real backend, so one
    // unreadable collection can stand among readable ones.
    QCoro::Task<QList<CollectionBook>> getCollectionBooks(QString c) override {
        if (c == failing) throw std::runtime_error("the books of this collection are unreadable");
        co_return co_await _real.getCollectionBooks(c);
    }

    QString failing;
    bool refuseCreate = false, refuseRename = false, refuseList = false;
    // Counts the reads made through this wrapper, which are the screen's. The fixture's own reads
    // go through `real()` and do not disturb the number.
    int collectionReads = 0;
    QStringList created, renamed, deletions;
};

// Two curated lists to suggest, one of which can be dismissed.
class TwoCuratedLists final : public RecommendationSource {
public:
    // Keeps the order of `lists`, skips the dismissed ones and stops at `n`. With three lists and
    // `n` = 2, dismissing the second moves the third into its place.
    QList<CuratedAffinity> curatedAffinitiesFor(int n) const override {
        QList<CuratedAffinity> out;
        for (const CuratedAffinity& a : lists) {
            if (!dismissed.contains(a.dismissalKey()) && out.size() < n) out << a;
        }
        return out;
    }
    void importCuratedList(QWidget*, const CuratedAffinity& list) override { imported << list.listId(); }
    // The key must be stored before `changed()` goes out: directly connected slots run inside the
    // emit and ask for the suggestions again, and would otherwise get the dismissed list back.
    void dismissCuratedList(QWidget*, const QString& key) override {
        dismissed << key;
        emit changed();
    }
    // Builds a list of `total` books with consecutive ISBNs. The `LL` matters, since 9780000000000
    // does not fit into 32 bits.
    static CuratedAffinity affinity(const char* id, const char* title, int matched, int total) {
        CuratedList::Fields f;
        f.id = QString::fromLatin1(id);
        f.title = {{QStringLiteral("en"), QString::fromLatin1(title)}};
        for (int i = 0; i < total; ++i) f.books.append(CuratedBook({.isbn = QString::number(9780000000000LL + i)}));
        return CuratedAffinity(CuratedList(std::move(f)), matched, 0, 0, {});
    }
    // One list more than the tab shows at once, so that there is one to move up. "Poems" has no
    // matching book and is still offered, because this source does not filter by matches.
    QList<CuratedAffinity> lists{affinity("classics", "Classics", 3, 20), affinity("space", "Space opera", 1, 12),
                                 affinity("poems", "Poems", 0, 9)};
    // `dismissed` holds dismissal keys such as "list:space", `imported` the plain list ids.
    QStringList dismissed, imported;
};

// Sets up a core, preferences in a temporary folder and a recording navigator, but no screen.
// Tests call `open()` themselves, after filling the core and choosing what should fail, because
// the first load starts there.
class CollectionListTest : public ::testing::Test {
protected:
    void SetUp() override {
        english();
        // The order follows the references: the wrapper needs the backend's collections, and the
        // theme provider needs the store.
        _backend = std::make_unique<test_support::CatalogBackend>(test_support::CatalogMode::Native);
        _collections = std::make_unique<ListFailingCollections>(_backend->collections());
        _store = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        _theme = std::make_unique<ThemeProvider>(*_store);
    }
    // The screen goes first, since it holds plain pointers to the other members, and the short
    // spin lets events still queued run while those exist. The theme is set on the whole
    // application, so the default one is put back for the tests that follow. The backend goes
    // last.
    void TearDown() override {
        _screen.reset();
        test_support::spinFor(std::chrono::milliseconds(20));
        applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
        _backend.reset();
    }
    // The way past the wrapper: no counting, no recording and no refusals. Tests use it to prepare
    // data and to check what was really stored.
    CollectionsBackend& real() { return _backend->collections(); }

    // Writes a one-coloured picture into the temporary folder and returns its path. The name is
    // the file name, so using it twice overwrites the first picture.
    QString cover(const QString& name, const QColor& colour) {
        const QString file = _dir.filePath(name + QStringLiteral(".png"));
        QImage image(120, 180, QImage::Format_RGB32);
        image.fill(colour);
        image.save(file);
        return file;
    }
    // Returns the id that the core gave the new book. Without a cover file the cover field is left
    // unset, not set to an empty text.
    QString addBook(const QString& title, bool owned, const std::optional<QString>& coverFile = std::nullopt) {
        BookChanges book;
        book.title = title;
        book.owned = owned;
        if (coverFile) book.coverUrl = *coverFile;
        return *test_support::waitFor(_backend->catalogue().createBook(book)).id();
    }
    // The returned record is the one from the creation, before the books were added. Use its id
    // and name, not its counts.
    Collection collectionWith(const QString& name, const QStringList& bookIds) {
        const Collection c = test_support::waitFor(real().createCollection(name, std::nullopt));
        for (const QString& id : bookIds) test_support::waitFor(real().addBookToCollection(c.id(), id));
        return c;
    }
    // `_curated` is copied here, so it has to be set before `open()`; changing it later does not
    // reach a screen that is already built.
    CollectionListScreen::Dependencies deps() {
        CollectionListScreen::Dependencies d;
        d.collections = _collections.get();
        d.bookRefresh = &_refresh;
        d.theme = _theme.get();
        d.navigator = &_navigator;
        d.translate = english();
        d.curated = _curated;
        // Takes the place of the rename dialog: notes which name was offered and answers at once,
        // without waiting for input.
        d.askRename = [this](QWidget*, QString current) -> QCoro::Task<std::optional<QString>> {
            renameAsked << current;
            const std::optional<QString> answer = renameAnswer;
            co_return answer;
        };
        d.askDelete = [this](QWidget*, QString) -> QCoro::Task<CollectionDeleteOutcome> { co_return deleteAnswer; };
        d.forgetCuratedListDismissal = [this](const Collection& c) { forgotten << c.id(); };
        return d;
    }
    // The new screen replaces the previous one, which is destroyed, so a reference from an earlier
    // call must not be used any more. A test that opens a second screen sets `_loadsSeen` back to
    // 0 first, because the loads are counted per screen. On return the first load has ended.
    CollectionListScreen& open(QSize size = QSize(760, 820)) {
        _screen = std::make_unique<CollectionListScreen>(deps());
        test_support::checkModel(_screen->grid()->model());
        _screen->resize(size);
        _screen->show();
        settle(1);
        return *_screen;
    }
    // Waits until `loads` more loads than before have ended and none runs.
    void settle(int loads) {
        // With one load seen, `settle(1)` waits for a count of 2. More loads than asked for are
        // accepted, and the count reached is stored, so the next call starts from there. A timeout
        // is recorded as a failure, but the test goes on.
        const int target = _loadsSeen + loads;
        EXPECT_TRUE(spinUntil([this, target] { return _screen->loadsFinished() >= target && !_screen->isLoading(); }));
        _loadsSeen = _screen->loadsFinished();
    }
    // Finds a card by its id, so that tests need not rely on the order the core returns; -1 if the
    // collection is not shown.
    int rowOf(const QString& id) {
        for (int i = 0; i < _screen->collections().size(); ++i) {
            if (_screen->collections()[i].id() == id) return i;
        }
        return -1;
    }
    // Gives an empty text when the screen has no messenger or no message is up, so callers can
    // compare without checking for null.
    QString snackText() {
        SnackBarMessenger* messenger = SnackBarMessenger::of(_screen.get());
        return messenger && messenger->current() ? messenger->current()->message() : QString();
    }

    // Declared first and so destroyed last: the folder is removed only after the store and the
    // screen that use files in it are gone.
    QTemporaryDir _dir;
    std::unique_ptr<test_support::CatalogBackend> _backend;
    std::unique_ptr<ListFailingCollections> _collections;
    std::unique_ptr<PreferencesStore> _store;
    std::unique_ptr<ThemeProvider> _theme;
    BookRefreshNotifier _refresh;
    test_support::RecordingNavigator _navigator{QStringLiteral("/collections")};
    // Not owned. Null means that there is no source of suggestions at all.
    RecommendationSource* _curated = nullptr;
    // Declared after the collaborators it points to, so it would be destroyed before them even
    // without the reset in `TearDown`.
    std::unique_ptr<CollectionListScreen> _screen;
    int _loadsSeen = 0;
    QStringList renameAsked;
    // No value stands for a rename dialog that was cancelled.
    std::optional<QString> renameAnswer;
    CollectionDeleteOutcome deleteAnswer = CollectionDeleteOutcome::cancelled;
    QStringList forgotten;
};

TEST_F(CollectionListTest, ThreeCollectionsOneEmptyAndOneUnreadable) {
    QStringList seven;
    // Seven covers are more than a pile shows. The red part is 40 * i and ends at 240, within the
    // range of a colour channel, so the covers differ.
    for (int i = 0; i < 7; ++i) seven << addBook(QStringLiteral("Book %1").arg(i), i < 5, cover(QStringLiteral("c%1").arg(i), QColor(40 * i, 90, 160)));
    const Collection full = collectionWith(QStringLiteral("Seven covers"), seven);
    const Collection empty = collectionWith(QStringLiteral("Nothing yet"), {});
    // Its two books do have covers. If the card has none, that comes from the failed read and not
    // from the data.
    const Collection broken = collectionWith(QStringLiteral("Unreadable"), seven.mid(0, 2));
    _collections->failing = broken.id();
    CollectionListScreen& s = open();
    EXPECT_EQ(s.shownView(), QStringLiteral("grid"));
    ASSERT_EQ(s.collections().size(), 3);
    EXPECT_EQ(s.grid()->model()->rowCount(), 3);
    EXPECT_EQ(s.countPill()->text(), CollectionListScreen::countText(3, english()));
    // The first four covers of the full one, in the core's order; none for the empty one.
    QStringList firstFour;
    // The expected covers are read past the wrapper, so the comparison is with the order the core
    // itself gives.
    for (const CollectionBook& b : test_support::waitFor(real().getCollectionBooks(full.id()))) {
        if (firstFour.size() < 4) firstFour << *b.coverUrl();
    }
    EXPECT_EQ(s.coverUrls().value(full.id()), firstFour);
    // A collection that was read and has no covers keeps an entry with an empty list. One that
    // could not be read has no entry here and one in `coverErrors()` instead. The two checks
    // together hold these cases apart.
    EXPECT_TRUE(s.coverUrls().contains(empty.id()));
    EXPECT_TRUE(s.coverUrls().value(empty.id()).isEmpty());
    // The unreadable one keeps its card, marked, and the rest of the tab is shown.
    EXPECT_FALSE(s.coverUrls().contains(broken.id()));
    EXPECT_EQ(s.coverErrors().value(broken.id()), QStringLiteral("the books of this collection are unreadable"));
    // A failure in one collection's books must not become an error of the whole tab.
    EXPECT_FALSE(s.error().has_value());
    const QString label = s.grid()->model()->index(rowOf(broken.id()), 0).data(Qt::AccessibleTextRole).toString();
    EXPECT_TRUE(label.contains(english()(QStringLiteral("collection_covers_error")))) << label.toStdString();
    // A book refresh anywhere reloads the tab.
    _refresh.refresh();
    settle(1);
    EXPECT_EQ(s.collections().size(), 3);
    EXPECT_EQ(s.teaser()->isVisible(), false) << "no curated source: no suggestions";
    EXPECT_EQ(s.teaser()->height() > 0 && s.teaser()->isVisible(), false);
    // Tapping a card opens its page with the record and reloads once it closes.
    const int reads = _collections->collectionReads;
    // The recording navigator takes the place of the page, so the awaited call runs through to the
    // reload that follows its closing. Exactly one more read is expected.
    test_support::waitFor(s.openCollection(full));
    EXPECT_EQ(_navigator.pushed.last(), QStringLiteral("/collections/") + full.id());
    // The type is checked first because `constData()` returns an untyped pointer, and the cast
    // below would not notice a wrong type.
    ASSERT_EQ(_navigator.extras.last().metaType(), QMetaType::fromType<Collection>());
    EXPECT_EQ(static_cast<const Collection*>(_navigator.extras.last().constData())->id(), full.id());
    EXPECT_EQ(_collections->collectionReads, reads + 1);
}

TEST_F(CollectionListTest, OneCollectionTheSingularPillAndAFailingListShowsTheError) {
    collectionWith(QStringLiteral("Only one"), {});
    CollectionListScreen& s = open();
    EXPECT_EQ(s.countPill()->text(), CollectionListScreen::countText(1, english()));
    EXPECT_NE(s.countPill()->text(), CollectionListScreen::countText(2, english()));
    // The collections themselves cannot be read: the error text in place of the grid, the add
    // button still there.
    _collections->refuseList = true;
    _refresh.refresh();
    settle(1);
    EXPECT_EQ(s.shownView(), QStringLiteral("error"));
    EXPECT_EQ(s.errorLabel()->text(), QStringLiteral("Error: the collection list is unreadable"));
    EXPECT_TRUE(s.addButton()->isVisible());
    EXPECT_EQ(s.collections().size(), 1) << "the last collections stay in the state";
    _collections->refuseList = false;
    _refresh.refresh();
    settle(1);
    // The error goes away with the next load that succeeds.
    EXPECT_EQ(s.shownView(), QStringLiteral("grid"));
}

TEST_F(CollectionListTest, CreateRenameAndDeleteRoundTrip) {
    CollectionListScreen& s = open();
    EXPECT_EQ(s.shownView(), QStringLiteral("empty"));
    EXPECT_TRUE(s.addButton()->isVisible());
    // Create: blank names do nothing; a failure keeps the dialog and its fields.
    s.createCollection();
    CreateCollectionDialog* dialog = s.createDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(spinUntil([&] { return dialog->isVisible(); }));
    dialog->nameField()->setText(QStringLiteral("   "));
    // An empty `created` shows that the blank name was stopped in the dialog, before the backend.
    dialog->createButton()->click();
    EXPECT_TRUE(_collections->created.isEmpty());
    _collections->refuseCreate = true;
    dialog->nameField()->setText(QStringLiteral(" Holidays "));
    dialog->descriptionField()->setText(QStringLiteral("Books for the beach"));
    dialog->createButton()->click();
    // Both conditions are needed: `created` fills as soon as the call begins, while `isCreating()`
    // turns false only once the failure has been handled.
    ASSERT_TRUE(spinUntil([&] { return !_collections->created.isEmpty() && !dialog->isCreating(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->descriptionField()->text(), QStringLiteral("Books for the beach"));
    EXPECT_EQ(snackText(), QStringLiteral("Error: create refused"));
    _collections->refuseCreate = false;
    // The dialog may be deleted once it closes. The `QPointer` turns null then, so the wait below
    // accepts both a hidden dialog and a deleted one.
    QPointer<CreateCollectionDialog> closing(dialog);
    // Nothing is typed again: the second attempt succeeds with the fields that the failure left in
    // place.
    dialog->createButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !closing || !closing->isVisible(); }));
    settle(1);
    ASSERT_EQ(s.collections().size(), 1);
    const Collection holidays = s.collections().first();
    // Typed as " Holidays " and stored without the spaces.
    EXPECT_EQ(holidays.name(), QStringLiteral("Holidays"));
    EXPECT_EQ(holidays.description(), QStringLiteral("Books for the beach"));
    EXPECT_EQ(s.shownView(), QStringLiteral("grid"));

    // Rename: the stored name is offered; the same name or none calls nothing.
    renameAnswer = QStringLiteral("Holidays");
    test_support::waitFor(s.renameCollection(holidays));
    renameAnswer = std::nullopt;
    test_support::waitFor(s.renameCollection(holidays));
    EXPECT_TRUE(_collections->renamed.isEmpty());
    // The dialog was asked both times, so it was the answer, and not a skipped question, that kept
    // the backend from being called.
    EXPECT_EQ(renameAsked, (QStringList{QStringLiteral("Holidays"), QStringLiteral("Holidays")}));
    _collections->refuseRename = true;
    renameAnswer = QStringLiteral("Beach");
    test_support::waitFor(s.renameCollection(holidays));
    // The message joins the translated text with the reason given by the exception.
    EXPECT_EQ(snackText(), english()(QStringLiteral("error_renaming_collection")) + QStringLiteral(": rename refused"));
    _collections->refuseRename = false;
    test_support::waitFor(s.renameCollection(holidays));
    settle(1);
    EXPECT_EQ(s.collections().first().name(), QStringLiteral("Beach"));

    // Delete: cancelled does nothing; the plain deletion and the one with the books.
    deleteAnswer = CollectionDeleteOutcome::cancelled;
    test_support::waitFor(s.deleteCollection(s.collections().first()));
    EXPECT_TRUE(_collections->deletions.isEmpty());
    const QString book = addBook(QStringLiteral("Sand"), true);
    // Created past the screen, which does not know this collection until the reload after its
    // deletion.
    const Collection withBook = collectionWith(QStringLiteral("To go"), {book});
    deleteAnswer = CollectionDeleteOutcome::withBooks;
    test_support::waitFor(s.deleteCollection(withBook));
    settle(1);
    // After the reload only the renamed collection is left, so `first()` is `holidays`; the id in
    // the next comparison confirms it.
    deleteAnswer = CollectionDeleteOutcome::collectionOnly;
    test_support::waitFor(s.deleteCollection(s.collections().first()));
    settle(1);
    EXPECT_EQ(_collections->deletions, (QStringList{QStringLiteral("books:") + withBook.id(), QStringLiteral("plain:") + holidays.id()}));
    // Each deleted collection, and only those, may bring its curated list back.
    EXPECT_EQ(forgotten, (QStringList{withBook.id(), holidays.id()}));
    // Asks the core itself, so the deletions are proved in the stored data and not just in the
    // screen's list.
    EXPECT_TRUE(test_support::waitFor(real().getCollections()).isEmpty());
    EXPECT_EQ(s.shownView(), QStringLiteral("empty"));
}

TEST_F(CollectionListTest, TheActionsSheetOffersNoRenameForTheFavourites) {
    const Collection plain = collectionWith(QStringLiteral("Plain"), {});
    ASSERT_TRUE(test_support::waitFor(real().seedFavoritesCollection()));
    CollectionListScreen& s = open();
    ASSERT_EQ(s.collections().size(), 2);
    // The core's order is not assumed; the favourites may be in either row.
    const int fav = s.collections()[0].isFavorites() ? 0 : 1;
    // The menu key on the current card opens its sheet.
    s.grid()->setFocus();
    // The menu key acts on the current card, so the row has to be made current before the key is
    // sent.
    s.grid()->setCurrentIndex(s.grid()->model()->index(fav, 0));
    QTest::keyClick(s.grid(), Qt::Key_Menu);
    ASSERT_NE(s.actionsSheet(), nullptr);
    // The favourites can be deleted but not renamed: the entry is missing from the sheet, not
    // merely disabled.
    EXPECT_EQ(s.sheetRename(), nullptr);
    ASSERT_NE(s.sheetDelete(), nullptr);
    EXPECT_EQ(s.sheetDelete()->text(), english()(QStringLiteral("delete_collection")));
    EXPECT_EQ(s.actionsSheet()->findChild<QLabel*>(QStringLiteral("collectionActionsTitle"))->text(),
              english()(QStringLiteral("favorites_collection_name")));
    s.actionsSheet()->close();
    s.showCollectionActions(plain);
    ASSERT_NE(s.sheetRename(), nullptr);
    renameAnswer = QStringLiteral("Renamed");
    // The sheet is gone as soon as the click returns, while the rename and its reload may still be
    // running, hence the wait before `renamed` is compared.
    s.sheetRename()->click();
    EXPECT_EQ(ModalBottomSheet::openOn(&s), nullptr) << "an entry closes the sheet first";
    settle(1);
    EXPECT_EQ(_collections->renamed, QStringList{QStringLiteral("Renamed")});
}

TEST_F(CollectionListTest, TheCuratedSuggestionsFollowTheirSource) {
    collectionWith(QStringLiteral("Mine"), {});
    {
        CollectionListScreen& s = open();
        EXPECT_FALSE(s.teaser()->isVisible()) << "no source: the block takes no space";
    }
    TwoCuratedLists lists;
    // Set before `open()`, which passes the source on, and the load count starts again for the new
    // screen.
    _curated = &lists;
    _loadsSeen = 0;
    CollectionListScreen& s = open();
    ASSERT_TRUE(s.teaser()->isVisible());
    QList<QPushButton*> cards = s.teaser()->findChildren<QPushButton*>(QStringLiteral("curatedSuggestionCard"));
    // Three lists are available and two are shown.
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(cards[0]->accessibleName(), QStringLiteral("Classics"));
    cards[0]->click();
    EXPECT_EQ(lists.imported, QStringList{QStringLiteral("classics")});
    // The signal is sent directly, in place of a right click on the card.
    emit cards[1]->customContextMenuRequested({});
    EXPECT_EQ(lists.dismissed, QStringList{QStringLiteral("list:space")});
    // The cards are looked up again because the change may have replaced the buttons, and the old
    // pointers must not be used.
    cards = s.teaser()->findChildren<QPushButton*>(QStringLiteral("curatedSuggestionCard"));
    ASSERT_EQ(cards.size(), 2) << "the next list takes the dismissed one's place";
    EXPECT_EQ(cards[1]->accessibleName(), QStringLiteral("Poems"));
    // Clearing the lists alone tells nobody; the block disappears when `changed()` makes it ask
    // again.
    lists.lists.clear();
    emit lists.changed();
    EXPECT_FALSE(s.teaser()->isVisible());
    // `lists` is a local and dies with this function, before `TearDown` runs. The screen points to
    // it and has to go first.
    _screen.reset();
}

TEST_F(CollectionListTest, TheEmptyStateExploresTheCuratedCatalogue) {
    CollectionListScreen& s = open();
    ASSERT_EQ(s.shownView(), QStringLiteral("empty"));
    const int reads = _collections->collectionReads;
    // An invalid value is the answer of a page that was closed without importing anything.
    _navigator.pushAnswer = QVariant();
    s.exploreButton()->click();
    ASSERT_TRUE(spinUntil([&] { return _navigator.pushed.size() == 1; }));
    EXPECT_EQ(_navigator.pushed.first(), QStringLiteral("/curated-lists"));
    // That something does not happen cannot be waited for, so the loop runs for a moment to give
    // an unwanted reload the time to show.
    test_support::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(_collections->collectionReads, reads) << "closed without an import: no reload";
    _navigator.pushAnswer = true;
    // Called directly this time, so that the task can be awaited: when it returns, the reload has
    // been counted.
    test_support::waitFor(s.exploreCuratedLists());
    EXPECT_EQ(_collections->collectionReads, reads + 1);
}

TEST_F(CollectionListTest, Screenshots) {
    QStringList ids;
    const QColor colours[] = {QColor(0xC6, 0x28, 0x28), QColor(0x15, 0x65, 0xC0), QColor(0x2E, 0x7D, 0x32), QColor(0xF9, 0xA8, 0x25),
                              QColor(0x6A, 0x1B, 0x9A)};
    // The fourth volume is not owned, so the full collection shows progress at 4 of 5 and not a
    // complete bar.
    for (int i = 0; i < 5; ++i) ids << addBook(QStringLiteral("Volume %1").arg(i + 1), i != 3, cover(QStringLiteral("shot%1").arg(i), colours[i]));
    ASSERT_TRUE(test_support::waitFor(real().seedFavoritesCollection()));
    for (const Collection& c : test_support::waitFor(real().getCollections())) {
        if (c.isFavorites()) {
            test_support::waitFor(real().addBookToCollection(c.id(), ids[0]));
            test_support::waitFor(real().addBookToCollection(c.id(), ids[4]));
        }
    }
    collectionWith(QStringLiteral("Dune saga"), ids);
    collectionWith(QStringLiteral("A single book"), {ids[2]});
    collectionWith(QStringLiteral("Summer reading, with a name long enough for two lines"), {addBook(QStringLiteral("No cover"), true)});
    collectionWith(QStringLiteral("Empty"), {});
    const Collection broken = collectionWith(QStringLiteral("Unreadable"), {ids[1]});
    _collections->failing = broken.id();
    TwoCuratedLists lists;
    _curated = &lists;
    for (const char* themeId : {"default", "dark"}) {
        applyThemeData(*qApp, buildThemeData(QLatin1String(themeId), QColor(0x2196F3)));
        _loadsSeen = 0;
        for (const QSize size : {QSize(980, 760), QSize(360, 760)}) {
            _loadsSeen = 0;
            CollectionListScreen& s = open(size);
            // The favourites and the five collections created above, the unreadable one among
            // them.
            ASSERT_EQ(s.collections().size(), 6);
            // Covers arrive after the cards. The wait is for at least one in memory, and the spin
            // below gives the rest time to be painted.
            ASSERT_TRUE(spinUntil([] { return CoverImageStore::instance().memoryBytes() > 0; }));
            test_support::spinFor(std::chrono::milliseconds(50));
            const QString name = QStringLiteral("collection_list_%1_%2").arg(QLatin1String(themeId), size.width() > 500 ? "wide" : "narrow");
            EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(s, name)));
        }
        // The grouped book list's stacks and a group sheet over them.
        QWidget host;
        host.resize(700, 760);
        host.show();
        CollectionGroupGrid grid(english(), &host);
        grid.resize(700, 760);
        grid.show();
        QList<Book> books;
        for (const Book& b : test_support::waitFor(_backend->catalogue().getBooks())) books << b;
        QList<Collection> collections = test_support::waitFor(real().getCollections());
        // `members` runs parallel to `collections`, one list of book ids for each in the same
        // order. The unreadable collection adds an empty list, because leaving it out would shift
        // the ones after it onto the wrong collection.
        QList<QStringList> members;
        for (const Collection& c : collections) {
            QStringList m;
            if (c.id() != broken.id()) {
                for (const CollectionBook& b : test_support::waitFor(real().getCollectionBooks(c.id()))) m << b.bookId();
            }
            members << m;
        }
        grid.setGroups(groupBooksByCollection(collections, members, books), {});
        test_support::spinFor(std::chrono::milliseconds(50));
        // The host is captured and not the grid alone, and the same is done again once the sheet
        // lies over it.
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(host, QStringLiteral("collection_groups_%1").arg(QLatin1String(themeId)))));
        grid.activate(0);
        test_support::spinFor(std::chrono::milliseconds(50));
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(host, QStringLiteral("collection_group_sheet_%1").arg(QLatin1String(themeId)))));
        // The sheet is closed while the grid still exists; grid and host go at the end of this
        // pass of the loop.
        if (ModalBottomSheet* layer = ModalBottomSheet::openOn(&grid)) layer->close();
    }
    _loadsSeen = 0;
    _collections->failing.clear();
    // Only the collections are removed, the books stay. That is enough for the empty state, which
    // depends on the collections.
    for (const Collection& c : test_support::waitFor(real().getCollections())) test_support::waitFor(real().deleteCollection(c.id()));
    CollectionListScreen& empty = open(QSize(360, 760));
    ASSERT_EQ(empty.shownView(), QStringLiteral("empty"));
    // The loop ended with the dark theme, which is still applied here, hence the name of the
    // picture.
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(empty, QStringLiteral("collection_list_empty_narrow_dark"))));
    // A change of theme while shown builds the empty state again in the new colours.
    _theme->setThemeStyle(QStringLiteral("dark"));
    // The light theme is applied between the two style changes, so what the second one rebuilds
    // takes the light colours.
    applyThemeData(*qApp, buildThemeData(QStringLiteral("default"), QColor(0x2196F3)));
    _theme->setThemeStyle(QStringLiteral("default"));
    // The button is fetched again and not kept from before, since the rebuild makes a new one.
    ASSERT_NE(empty.exploreButton(), nullptr);
    EXPECT_EQ(empty.shownView(), QStringLiteral("empty"));
    EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(empty, QStringLiteral("collection_list_empty_narrow"))));
    // The screen still points to `lists`, a local of this test, so it has to go before the
    // function returns.
    _screen.reset();
}

}  // namespace
