// The painted book views: the colour seed and what follows from it (spine sizes and colours,
// generated covers), the geometry of the ribbon, the bands and the status indicator, the grid's
// metrics and taps, the shelf's layout, and screenshots of the grid and the shelf in the default
// and dark themes.

#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPainterPath>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include "models/book.h"
#include "widgets/book_views/book_list_model.h"
#include "shell_fakes.h"
#include "support/async_test.h"
#include "support/key_translations.h"
#include "support/screenshot.h"
#include "theme/app_design.h"
#include "theme/theme_data.h"
#include "theme/theme_registry.h"
#include "utils/book_color_seed.h"
#include "utils/book_filters.h"
#include "widgets/book_views/book_cover_card.h"
#include "widgets/book_views/book_cover_grid.h"
#include "widgets/book_views/book_spine.h"
#include "widgets/book_views/book_view_support.h"
#include "widgets/book_views/bookshelf_view.h"
#include "widgets/book_views/cached_book_cover.h"
#include "widgets/book_views/favorite_ribbon.h"
#include "widgets/book_views/new_corner_band.h"
#include "widgets/book_views/premium_book_card.h"
#include "widgets/book_views/selectable_book_tile.h"

#ifdef SHELVIO_HAVE_QTTEST
#include <QAbstractItemModelTester>
#endif

namespace {

using test_support::echo;

// The rows are the identity mapping, so model row i shows books[i]. The tests below rely on this
// when they compare a view's row with the list they built. The index is handed over as a shared
// pointer to const, and a second setRows call with a new index replaces what the model shows.
std::unique_ptr<BookListModel> modelOf(const QList<Book>& books) {
    auto model = std::make_unique<BookListModel>(echo);
    std::vector<int> rows(size_t(books.size()));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    model->setRows(std::make_shared<const book_filters::BookListIndex>(books), std::move(rows));
    return model;
}

// The position is in viewport coordinates, as returned by the views' rectangle helpers, and is
// rounded to a whole pixel. Points lying exactly on an edge can therefore land outside it, which
// is why the callers aim at centres.
void clickAt(QWidget* viewport, const QPointF& pos) {
    shell_fakes::click(viewport, pos.toPoint());
}

// --- colour seed, spine sizes and colours -----------------------------------------------------

TEST(BookViewText, TitlesWrapAtWordsAndAWordTooWideIsElidedNotSplit) {
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetricsF metrics(font);
    struct Case {
        QString text;
        qreal width;
        int maxLines;
    };
    // The first two widths are measured with the running machine's font, so the cases keep their
    // sense on any platform: "Dispossessed" cannot fit where "Dispos" just does, while "Darkness"
    // fits with a space to spare. The last case is one long word in a fixed narrow width.
    const Case cases[] = {
        {QStringLiteral("The Dispossessed"), metrics.horizontalAdvance(QStringLiteral("Dispos")), 3},
        {QStringLiteral("The Left Hand of Darkness"), metrics.horizontalAdvance(QStringLiteral("Darkness ")), 4},
        {QStringLiteral("Supercalifragilistic"), 40, 2},
    };
    for (const Case& c : cases) {
        const QStringList words = c.text.split(u' ');
        const book_view::TextLines lines = book_view::layoutLines(c.width, c.text, font, c.maxLines);
        ASSERT_FALSE(lines.lines.isEmpty()) << c.text.toStdString();
        for (const book_view::TextLines::Line& line : lines.lines) {
            // Half a pixel of slack absorbs the rounding between the measured line width and the
            // allowed one.
            EXPECT_LE(line.width, c.width + 0.5) << line.text.toStdString();
            // Every line is whole words of the title, the last one perhaps cut short with an ellipsis.
            QString shown = line.text;
            if (shown.endsWith(QChar(0x2026))) shown.chop(1);
            // The ellipsis is already gone here, so a shortened last word compares as a plain
            // prefix. Skipping empty parts lets a line pass that consists of nothing but the
            // ellipsis.
            const QStringList parts = shown.split(u' ', Qt::SkipEmptyParts);
            for (int i = 0; i < parts.size(); ++i) {
                // Being a mere prefix is excused for one part: the last of a line that ends in an
                // ellipsis. A word broken across two lines without an ellipsis has neither excuse
                // nor a whole match and fails.
                const bool cut = line.text.endsWith(QChar(0x2026)) && i == parts.size() - 1;
                const bool whole = words.contains(parts[i]);
                const bool start = std::any_of(words.cbegin(), words.cend(), [&](const QString& w) { return w.startsWith(parts[i]); });
                EXPECT_TRUE(whole || (cut && start)) << c.text.toStdString() << ": \"" << line.text.toStdString() << "\"";
            }
        }
    }
}

TEST(BookColorSeed, RuleTable) {
    struct Case {
        const char* name;
        Book book;
        int32_t expected;
    };
    // The rows run in order of precedence: the id, then the ISBN, then title and author joined by
    // a bar. The bar stays when there is no author, so "Dune" alone hashes as "Dune|". The id made
    // of one NUL character hashes to 31 x 0 + 0 = 0, and the seed rule turns that into 1.
    const Case cases[] = {
        {"id wins over everything", Book({.id = "abc", .title = "T", .isbn = "978"}), stableTextHash("abc")},
        {"same id, other title", Book({.id = "abc", .title = "Other", .author = "X"}), stableTextHash("abc")},
        {"id hashing to 0 gives 1", Book({.id = QString(QChar(0)), .title = "T"}), 1},
        {"empty id: the ISBN", Book({.id = "", .title = "T", .isbn = "9780441013593"}), stableTextHash("9780441013593")},
        {"no id: the ISBN", Book({.title = "T", .isbn = "123"}), stableTextHash("123")},
        {"title and author", Book({.title = "Dune", .author = "Herbert"}), stableTextHash("Dune|Herbert")},
        {"title without author", Book({.title = "Dune"}), stableTextHash("Dune|")},
        {"empty ISBN: title", Book({.title = "Dune", .isbn = ""}), stableTextHash("Dune|")},
    };
    for (const Case& c : cases) EXPECT_EQ(bookColorSeed(c.book), c.expected) << c.name;
    // The hash is fixed, not the process's: pinned values.
    EXPECT_EQ(stableTextHash("abc"), 96354);
    EXPECT_EQ(stableTextHash(""), 0);
    EXPECT_EQ(stableTextHash("9f2c1a4e-0000-4b7d-9c11-5e0a3b7c0000"), 1717192556);
    // 31 x h + UTF-16 unit, one unit at a time, for every length up to 40 (units past Latin-1 and
    // halves of surrogate pairs too).
    const QString text = QStringLiteral("Été \U0001F4DA 9f2c1a4e-0f3a-4b7d-9c11-5e0a3b7c12ab ÿ\u4E66");
    for (qsizetype length = 0; length <= 40; ++length) {
        // The cut counts UTF-16 units, not characters, so one of the prefixes ends between the two
        // halves of the emoji's surrogate pair. The hash has to accept such a lone half like any
        // other unit.
        const QString part = text.left(length);
        uint32_t h = 0;
        // The sum is unsigned so that overflow wraps, where signed overflow would be undefined.
        // For "abc" it goes 97, then 97 x 31 + 98 = 3105, then 3105 x 31 + 99 = 96354, the value
        // pinned above.
        for (const QChar c : part) h = 31u * h + c.unicode();
        EXPECT_EQ(stableTextHash(part), int32_t(h)) << length;
    }
}

TEST(BookSpine, SizeTable) {
    struct Case {
        int32_t seed;
        qreal height, width;
    };
    // With m as the seed's magnitude, the rows fit height 220 + 12 x (m % 4) and width 60 + 6 x (m
    // % 3). Seed 13 has remainders 1 and 1, so 232 by 66, and -13 gives the same. INT_MIN needs
    // the magnitude 2147483648, which does not fit a signed int: its remainders are 0 and 2, so
    // 220 by 72.
    const Case cases[] = {{0, 220, 60},   {1, 232, 66},    {2, 244, 72},  {3, 256, 60},   {13, 232, 66},
                          {-13, 232, 66}, {12, 220, 60},   {-1, 232, 66}, {INT_MIN, 220, 72},
                          {INT_MAX, 256, 66}};
    for (const Case& c : cases) {
        EXPECT_EQ(BookSpine::heightFor(c.seed), c.height) << c.seed;
        EXPECT_EQ(BookSpine::widthFor(c.seed), c.width) << c.seed;
    }
}

TEST(BookSpine, LabelsAndFromBook) {
    const Book book({.id = "b1", .title = "Dune", .publisher = "Ace", .owned = false,
                     .addedAt = QDateTime::currentDateTime()});
    // Whether the book is new and how large its spine is come from the caller, while the seed and
    // the ownership mark are read from the book. The size given here need not match the book's own
    // seed.
    const BookSpine spine = BookSpine::fromBook(book, true, 232, 66);
    EXPECT_EQ(spine.colorSeed, bookColorSeed(book));
    EXPECT_EQ(spine.mark, OwnershipMark::notOwned);
    // The translator gives keys back as they are, so the label shows which keys were asked for and
    // in what order: title, publisher, ownership, new badge. Parts that do not apply are left out
    // together with their comma, as the untitled book below shows.
    EXPECT_EQ(spine.accessibleLabel(echo), QStringLiteral("Dune, Ace, not_owned, badge_new"));
    // A title of blanks counts as no title, so both the painted text and the accessible label fall
    // back to the untitled key.
    const BookSpine blank = BookSpine::fromBook(Book({.id = "b2", .title = "  "}), false, 220, 60);
    EXPECT_EQ(blank.displayTitle(echo), QStringLiteral("book_untitled"));
    EXPECT_EQ(blank.accessibleLabel(echo), QStringLiteral("book_untitled"));
    // The space is per side. Two ordinary neighbours are thus 3 + 3 = 6 apart, the gap that the
    // shelf layout test expects, and a new book gets 5 on each side.
    EXPECT_EQ(BookSpine::sideSpace(true), 5);
    EXPECT_EQ(BookSpine::sideSpace(false), 3);
}

// The spine image the shelf keeps, made from shared parts, is the very image paint() draws: every
// size, with and without the band and the not-owned look, at whole and fractional pixel ratios.
TEST(BookSpine, RenderedImageIsWhatPaintDraws) {
    const QString titles[] = {QStringLiteral("Dune"), QStringLiteral("The long title of a book that needs two lines here")};
    int n = 0;
    for (const qreal dpr : {1.0, 2.0, 1.5}) {
        // Height repeats every 4 seeds and width every 3, so twelve consecutive seeds meet each of
        // the 4 x 3 size combinations exactly once.
        for (int32_t seed = 0; seed < 12; ++seed) {
            BookSpine spine;
            spine.title = titles[seed % 2];
            if (seed % 3) spine.publisher = QStringLiteral("Publisher %1").arg(seed);
            // The colour seed is set apart from the size seed. 7919 leaves 7 when divided by 8, so
            // the first eight seeds give the remainders 1, 0, 7, 6, 5, 4, 3, 2 and every generated
            // shade gets painted.
            spine.colorSeed = seed * 7919 + 1;
            spine.height = BookSpine::heightFor(seed);
            spine.width = BookSpine::widthFor(seed);
            // The band and the not-owned look follow different cycles, so they occur both together
            // and apart: seeds 0 and 5 have both, seed 1 has the band alone and seed 10 is not
            // owned without a band.
            spine.isNew = seed % 4 < 2;
            spine.mark = seed % 5 == 0 ? OwnershipMark::notOwned : OwnershipMark::none;
            // The margin around the spine holds what is painted past its edges. The new-book band
            // is 8 wider than the spine, 4 on each side, and would be cut off in an image of the
            // bare spine's size.
            const qreal bleed = 8;
            // The image is sized in device pixels. Seed 0 at 1.5 gives (60 + 16) x 1.5 = 114 by
            // (220 + 16) x 1.5 = 354. Every size used here comes out whole at the three ratios, so
            // rounding plays no part in the comparison.
            QImage direct((QSizeF(spine.width + 2 * bleed, spine.height + 2 * bleed) * dpr).toSize(),
                          QImage::Format_ARGB32_Premultiplied);
            // The ratio has to be set before the painter opens the image, so that the painter
            // works in logical units and the rectangle passed to paint() needs no scaling.
            direct.setDevicePixelRatio(dpr);
            direct.fill(Qt::transparent);
            QPainter painter(&direct);
            spine.paint(painter, QRectF(QPointF(bleed, bleed), QSizeF(spine.width, spine.height)), echo);
            // The painter is finished before the image is read, so the comparison sees completed
            // pixels.
            painter.end();
            // Twice: the second time from the kept parts.
            for (int pass = 0; pass < 2; ++pass) {
                const QImage rendered = spine.render(bleed, dpr, echo);
                // Image equality is about pixels, so the ratio gets a check of its own. With a
                // wrong ratio the same pixels would be drawn at another size.
                EXPECT_EQ(rendered.devicePixelRatio(), dpr);
                EXPECT_TRUE(rendered == direct) << "seed " << seed << " at " << dpr << ", pass " << pass;
            }
            ++n;
        }
    }
    // Three ratios times twelve seeds. The count makes sure that the loops really ran, since a
    // loop that compares nothing would pass as well.
    EXPECT_EQ(n, 36);
}

// --- generated covers ---------------------------------------------------------------------------

TEST(GeneratedCovers, EveryViewPaintsABookInItsOneColour) {
    // The order is part of the contract, because a seed picks its shade by position. Swapping two
    // entries would recolour existing books.
    const QList<QRgb> shades{0xFF1565C0, 0xFFC62828, 0xFF2E7D32, 0xFF6A1B9A, 0xFFEF6C00, 0xFF00695C, 0xFF283593, 0xFF4E342E};
    const Book books[] = {Book({.id = "abc", .title = "A"}), Book({.title = "Dune", .author = "Herbert"}),
                          Book({.id = "x", .title = "B"}), Book({.title = "T", .isbn = "9780441013593"}),
                          Book({.id = "9f2c1a4e-0000-4b7d-9c11-5e0a3b7c0000", .title = "Long"})};
    QSet<QRgb> seen;
    for (const Book& book : books) {
        const int32_t seed = bookColorSeed(book);
        const QRgb colour = generatedCoverArgb(seed);
        // The index is the seed's magnitude modulo 8. The id "abc" has seed 96354, which leaves 2
        // and so picks the third shade. The cards are asked with the book and the spine with the
        // seed, and they must agree, so that a book keeps its colour from view to view.
        EXPECT_EQ(colour, shades[int(seedMagnitude(seed) % 8u)]) << book.title().toStdString();
        EXPECT_EQ(BookCoverCard::generatedColor(book).rgba(), colour) << book.title().toStdString();
        EXPECT_EQ(PremiumBookCard::generatedColor(book).rgba(), colour) << book.title().toStdString();
        EXPECT_EQ(BookSpine::colorFor(seed).rgba(), colour) << book.title().toStdString();
        seen.insert(colour);
    }
    // Three of the books guarantee this by themselves: "abc" leaves 2, "x" has seed 120 and leaves
    // 0, and the long id has seed 1717192556 and leaves 4.
    EXPECT_GT(seen.size(), 2) << "the seeds spread over the shades";
    // The magnitude of INT_MIN is 2147483648, a multiple of 8, hence the first shade. Negating it
    // as a signed int would overflow.
    EXPECT_EQ(generatedCoverArgb(INT_MIN), shades[0]);
}

// Filling in bands of rows gives the pixels of one fill: the generated covers' gradients over
// tiles of several sizes, on whole and fractional pixel ratios.
TEST(GeneratedCovers, BandedFillIsOneFill) {
    for (const qreal dpr : {1.0, 2.0, 1.25}) {
        for (const QSizeF size : {QSizeF(142, 218.462), QSizeF(100, 153.846), QSizeF(150, 230.769), QSizeF(57, 87.692)}) {
            // The two extra pixels each way take in the antialiased edge of tiles whose size is
            // not a whole number of pixels, so differences along the right and bottom edges count
            // too.
            QImage one((size * dpr).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
            one.setDevicePixelRatio(dpr);
            QImage banded = one;
            const QRectF tile(QPointF(0, 0), size);
            // The gradient runs corner to corner, so colour changes along both axes. A band that
            // started the gradient anew or shifted it would give other pixels.
            QLinearGradient fill(tile.topLeft(), tile.bottomRight());
            // The start colour is see-through on purpose. A row covered twice would turn out
            // denser: at alpha 204, 80 percent, a second coat gives 96 percent. Overlapping bands
            // therefore show up just as gaps do.
            fill.setColorAt(0, QColor(30, 120, 200, 204));
            fill.setColorAt(1, QColor(30, 120, 200));
            for (QImage* image : {&one, &banded}) {
                image->fill(Qt::transparent);
                QPainter painter(image);
                painter.setRenderHint(QPainter::Antialiasing);
                // The callback fills the whole tile on each call, with the same gradient. Keeping
                // each pass to its own rows is the helper's job.
                if (image == &one) painter.fillRect(tile, fill);
                else book_view::paintInRowBands(painter, tile, 30, [&] { painter.fillRect(tile, fill); });
            }
            EXPECT_TRUE(one == banded) << size.width() << " at " << dpr;
        }
    }
}

// A tile's base layer, composed from kept parts, is what painting it directly gives: the shadow,
// then the generated cover and the cover image drawn through the rounded outline as a clip.
TEST(GeneratedCovers, BaseLayerIsTheDirectPainting) {
    const Book books[] = {Book({.id = "a1", .title = "Dune", .author = "Frank Herbert"}),
                          Book({.id = "a2", .title = "The long title of book number 25588 in the library", .owned = false}),
                          Book({.id = "a3", .title = "", .author = "Nobody"})};
    int n = 0;
    for (const qreal dpr : {1.0, 2.0, 1.5}) {
        for (const QSizeF size : {QSizeF(142, 218.462), QSizeF(100, 153.846), QSizeF(150, 230.769)}) {
            // A cover image as the cover store bakes it: the tile's pixels, rounded, half see-through at the top.
            QImage art((size * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            art.fill(Qt::transparent);
            {
                QPainter p(&art);
                p.setRenderHint(QPainter::Antialiasing);
                // The picture has no pixel ratio yet, so this painter works in device pixels. That
                // is why the gradient uses the pixel height and the corner radius is multiplied by
                // the ratio.
                QLinearGradient g(0, 0, 0, art.height());
                g.setColorAt(0, QColor(250, 200, 10, 120));
                g.setColorAt(1, QColor(10, 90, 200));
                QPainterPath round;
                round.addRoundedRect(QRectF(art.rect()), 8 * dpr, 8 * dpr);
                p.fillPath(round, g);
            }
            QPixmap image = QPixmap::fromImage(art);
            // Set after the painting above, which was in device pixels. From here on the pixmap
            // draws at the tile's logical size.
            image.setDevicePixelRatio(dpr);
            for (const Book& book : books) {
                for (const bool withImage : {false, true}) {
                    // A null pixmap stands for a tile without a cover image, so the layer must
                    // then show the generated cover alone.
                    const QPixmap shown = withImage ? image : QPixmap();
                    const OwnershipMark mark = ownershipMarkOf(book);
                    const QImage layer = BookCoverCard::baseLayer(size, book, mark, {.translate = echo}, shown, dpr).toImage();
                    // The size is taken from the layer itself, which is larger than the tile where
                    // the shadow reaches past it. Deriving it here again could go wrong by one
                    // pixel in rounding.
                    QImage direct(layer.size(), QImage::Format_ARGB32_Premultiplied);
                    direct.setDevicePixelRatio(dpr);
                    direct.fill(Qt::transparent);
                    QPainter into(&direct);
                    into.setRenderHint(QPainter::Antialiasing);
                    // The layer begins at an offset from the tile's corner. Moving the painter
                    // back by that offset puts the tile's (0, 0) on the same pixel as in the
                    // layer, so everything below can use tile coordinates.
                    into.translate(-QPointF(BookCoverCard::baseLayerOffset()));
                    const QRectF at(QPointF(0, 0), size);
                    // The shadow is painted before the clip is set. The rounded outline would
                    // otherwise cut off the part that falls outside the tile.
                    AppDesign::paintShadows(into, at, BookCoverCard::kRadius, AppDesign::subtleShadow());
                    // The generated cover is finished in a pixmap of its own and clipped as one
                    // picture. Painting it straight through the clip would apply the antialiased
                    // edge to each drawing step and give other corner pixels.
                    QPixmap generated((size * dpr).toSize());
                    generated.setDevicePixelRatio(dpr);
                    generated.fill(Qt::transparent);
                    QPainter text(&generated);
                    text.setRenderHint(QPainter::Antialiasing);
                    BookCoverCard::paintGenerated(text, at, book, mark, {.translate = echo});
                    // The pixmap must not have an active painter when it is drawn into the direct
                    // image.
                    text.end();
                    QPainterPath clip;
                    clip.addRoundedRect(at, BookCoverCard::kRadius, BookCoverCard::kRadius);
                    into.setClipPath(clip);
                    into.drawPixmap(at.topLeft(), generated);
                    // The image goes on top of the generated cover. It is see-through towards the
                    // top, where the cover below shines through, so swapping the order or dropping
                    // the lower layer changes the pixels.
                    if (withImage) into.drawPixmap(at.topLeft(), shown);
                    into.end();
                    EXPECT_EQ(layer.devicePixelRatio(), dpr);
                    // The layer came through a pixmap, whose image format is up to the platform.
                    // Both sides are brought to one format, since images of different formats do
                    // not compare equal.
                    EXPECT_TRUE(layer.convertToFormat(QImage::Format_ARGB32_Premultiplied) == direct)
                        << book.id()->toStdString() << " " << size.width() << " at " << dpr << (withImage ? " with image" : "");
                    ++n;
                }
            }
        }
    }
    // Three ratios, three sizes and three books, each with and without an image.
    EXPECT_EQ(n, 54);
}

// --- geometry --------------------------------------------------------------------------------

TEST(FavoriteRibbon, GeometryFollowsTheBandWidth) {
    // At a band width of 12 the figures are fixed multiples of it: 1.53 x 12 = 18.36 for the
    // width, 3.8 x 12 = 45.6 for the height, 1.23 x 12 = 14.76 for the overhang and 0.65 x 12 =
    // 7.8 for the star's outer radius. The star sits at half the width, 9.18.
    const FavoriteRibbonPainter ribbon(12, Qt::white);
    EXPECT_NEAR(ribbon.size().width(), 18.36, 1e-9);
    EXPECT_NEAR(ribbon.size().height(), 45.6, 1e-9);
    EXPECT_NEAR(ribbon.overhang(), 14.76, 1e-9);
    EXPECT_NEAR(ribbon.starCentre().x(), 9.18, 1e-9);
    EXPECT_NEAR(ribbon.starCentre().y(), 9.18, 1e-9);
    EXPECT_NEAR(ribbon.outerRadius(), 7.8, 1e-9);
    const QPolygonF band = ribbon.bandOutline();
    // The band is 12 wide and centred under the star: 9.18 - 6 = 3.18 and 9.18 + 6 = 15.18. The
    // fourth point is the notch, 6.84 above the two tips. The order of the points matters, as the
    // test compares them one by one.
    const QPointF expected[] = {{3.18, 16.434}, {15.18, 16.434}, {15.18, 45.6}, {9.18, 38.76}, {3.18, 45.6}};
    ASSERT_EQ(band.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(band[i].x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(band[i].y(), expected[i].y(), 1e-9) << i;
    }
    // A change of colour alone has to trigger a repaint, while an equal painter must not.
    EXPECT_TRUE(ribbon.shouldRepaint(FavoriteRibbonPainter(12, Qt::black)));
    EXPECT_FALSE(ribbon.shouldRepaint(FavoriteRibbonPainter(12, Qt::white)));

    // The arguments are the centre, the outer radius and the inner radius. The first point lies 5
    // above the centre, at y = 15, and the second on the inner circle, 2 away from the centre.
    const QPainterPath star = starPath(10, 20, 5, 2);
    ASSERT_EQ(star.elementCount(), 11);  // ten points and the closing line
    EXPECT_NEAR(star.elementAt(0).x, 10, 1e-9);
    EXPECT_NEAR(star.elementAt(0).y, 15, 1e-9);  // straight up
    EXPECT_NEAR(QLineF(QPointF(10, 20), QPointF(star.elementAt(1).x, star.elementAt(1).y)).length(), 2, 1e-9);

    const QRectF tile(100, 50, 150, 230);
    // The ribbon hangs from above the tile: its top is the overhang higher than the tile's top, 50
    // - 14.76 = 35.24, and its right edge keeps 8 from the tile's right edge at 250.
    const QRectF hung = BookCoverCard::ribbonRect(tile);
    EXPECT_NEAR(hung.top(), 50 - 14.76, 1e-9);
    EXPECT_NEAR(hung.right(), 250 - 8, 1e-9);
}

TEST(CoverCard, StatusIndicatorFormAndPlace) {
    const BookViewDeps deps{.translate = echo};
    const Book book({.id = "b", .title = "T", .readingStatus = "reading"});
    struct Case {
        qreal width;
        bool favourite;
        bool pill;
        qreal right;
    };
    // The pill starts at a tile width of exactly 120; 119 still gets the circle. The right margin
    // is 8, or 30.36 on a favourite, where the ribbon takes its 8 of margin and 18.36 of width and
    // 4 more are left free.
    const Case cases[] = {{119, false, false, 8}, {120, false, true, 8}, {150, true, true, 30.36}, {100, true, false, 30.36}};
    for (const Case& c : cases) {
        const QRectF tile(0, 0, c.width, c.width / 0.65);
        BookCoverCard::Options options;
        options.isFavorite = c.favourite;
        const QRectF status = BookCoverCard::statusRect(tile, book, options, deps);
        EXPECT_EQ(BookCoverCard::statusIsPill(tile), c.pill) << c.width;
        EXPECT_NEAR(tile.right() - status.right(), c.right, 1e-9) << c.width;
        EXPECT_EQ(status.top(), 8);
        // The pill may grow with its label but keeps 8 free on the left. On the 150 wide favourite
        // it has at most 150 - 8 - 30.36 = 111.64.
        if (c.pill) EXPECT_LE(status.width(), c.width - 8 - c.right);
        else EXPECT_EQ(status.width(), BookCoverCard::kCircle);
    }
    // A book without a reading status has an empty rectangle, so there is nothing to paint and
    // nothing to tap.
    EXPECT_TRUE(BookCoverCard::statusRect(QRectF(0, 0, 150, 230), Book({.title = "T"}), {}, deps).isEmpty());
    // An unknown status is still shown: it takes the fallback colour passed in, and its stored
    // value serves as the label with spaces for the underscores.
    const book_view::StatusLook unknown = book_view::statusLook(deps, QStringLiteral("lost_in_space"), Qt::black);
    EXPECT_EQ(unknown.color, QColor(Qt::black));
    EXPECT_EQ(unknown.label, QStringLiteral("lost in space"));
}

TEST(NewBands, Placement) {
    const QRectF card(0, 0, 150, 230);
    // The band sticks out 6 past the card's right edge, 156 against 150, and ends 12 above its
    // bottom, 218 against 230.
    const QRectF band = NewCornerBand::rectOn(card, QStringLiteral("new"));
    EXPECT_NEAR(band.right(), 156, 1e-9);
    EXPECT_NEAR(band.bottom(), 218, 1e-9);
    EXPECT_NEAR(band.height(), 13, 1e-9);
    const QRectF spine(10, 0, 60, 220);
    // On a spine the band reaches 4 past each side, 60 + 2 x 4 = 68. Its distance from the bottom
    // grows with the spine: 4 percent of 220 is 8.8.
    const QRectF across = NewCornerBand::spineBandRect(spine);
    EXPECT_NEAR(across.width(), 68, 1e-9);
    EXPECT_NEAR(across.bottom(), 220 - 0.04 * 220, 1e-9);
}

TEST(NewBadge, InformativeOnlyBesideOlderBooks) {
    const QDateTime now = QDateTime::currentDateTime();
    // The badge says something only if it tells books apart. A list of new books alone would carry
    // it everywhere, so at least one older book has to be present. Thirty days is well past the
    // one-week limit.
    const Book fresh({.title = "a", .addedAt = now}), old({.title = "b", .addedAt = now.addDays(-30)});
    EXPECT_FALSE(newBadgeIsInformative({fresh, fresh}));
    EXPECT_TRUE(newBadgeIsInformative({fresh, old}));
    EXPECT_FALSE(newBadgeIsInformative({}));
}

// --- delegates and views ---------------------------------------------------------------------------

TEST(BookViews, DelegateSizeHintsAndGridMetrics) {
    struct Case {
        int width;
        int columns;
        qreal tileWidth;
    };
    // Cells at most 150 wide with 16 between them, inside 16 of padding.
    const Case cases[] = {{400, 3, 112}, {1280, 8, 142}, {360, 2, 156}, {200, 2, 76}, {182, 1, 150}};
    // The columns are the inner width divided by 150 + 16, rounded up, and the tiles share what
    // the gaps leave. For 400: 368 / 166 = 2.2, so 3 columns of (368 - 32) / 3 = 112. For 360: 328
    // / 166 = 1.98, so 2 columns of (328 - 16) / 2 = 156.
    for (const Case& c : cases) {
        const BookCoverGrid::Metrics m = BookCoverGrid::metricsFor(c.width);
        EXPECT_EQ(m.columns, c.columns) << c.width;
        EXPECT_EQ(m.tile.width(), c.tileWidth) << c.width;
        EXPECT_NEAR(m.tile.width() / m.tile.height(), 0.65, 1e-9);
    }
    BookCoverCardDelegate cover({.translate = echo});
    cover.setTileSize(QSizeF(142, 142 / 0.65));
    // The cell is the tile plus the 16 of spacing in both directions. The tile's height of 218.46
    // enters as 218, since a size hint is in whole pixels.
    EXPECT_EQ(cover.sizeHint({}, {}), QSize(142 + 16, 218 + 16));

    QListView view;
    PremiumBookCardDelegate hero({.translate = echo}, true, &view);
    // The hero card's height is fixed and adds up to 240, whatever the width. The standard card
    // below takes its size from the constructor and adds 16 to the height.
    EXPECT_EQ(hero.sizeHint({}, {}).height(), 4 + 16 + 180 + 16 + 24);
    PremiumBookCardDelegate standard({.translate = echo}, false, &view, 160, 240);
    EXPECT_EQ(standard.sizeHint({}, {}), QSize(160, 256));
}

TEST(BookViews, GridTapsStatusAndSelection) {
    auto model = modelOf({Book({.id = "a", .title = "A", .readingStatus = "reading"}), Book({.id = "b", .title = "B"})});
    BookCoverGrid grid(model.get(), {.translate = echo});
    grid.resize(400, 600);
    grid.show();
    // The view may lay itself out after show(), so the test waits for a valid cell before it reads
    // any positions.
    ASSERT_TRUE(test_support::spinUntil([&] { return grid.visualRect(model->index(0)).isValid(); }));
    QSignalSpy taps(&grid, &BookCoverGrid::bookTapped);
    QSignalSpy statuses(&grid, &BookCoverGrid::statusRequested);
    const QModelIndex first = model->index(0);
    const Book* book = book_view::bookOf(first);
    ASSERT_NE(book, nullptr);
    const QRectF tile = grid.tileRect(first);
    // The rectangle is worked out with the grid's own options and translator. Things like a
    // favourite ribbon move the indicator, so other options could make the click miss it.
    const QRectF status = BookCoverCard::statusRect(tile, *book, grid.cardDelegate()->optionsFor(*book), grid.cardDelegate()->deps());
    clickAt(grid.viewport(), status.center());
    EXPECT_EQ(statuses.count(), 1);
    EXPECT_EQ(taps.count(), 0);
    // The point is 40 below the tile's centre, well away from the status indicator, which sits 8
    // below the top.
    clickAt(grid.viewport(), tile.center() + QPointF(0, 40));
    EXPECT_EQ(taps.count(), 1);
    // In selection mode the status indicator is part of the tile's one tap target.
    grid.setSelectedIds(QSet<QString>{QStringLiteral("a")});
    // This is the very point that requested the status before. Now the tap count goes up and the
    // status count stays where it was.
    clickAt(grid.viewport(), status.center());
    EXPECT_EQ(statuses.count(), 1);
    EXPECT_EQ(taps.count(), 2);
    EXPECT_EQ(grid.cardDelegate()->selectedState(*book), std::optional<bool>(true));
    grid.setSelectedIds(std::nullopt);
    // The state is an optional: no value means that there is no selection mode, which differs from
    // being unselected within it.
    EXPECT_EQ(grid.cardDelegate()->selectedState(*book), std::nullopt);
}

TEST(BookViews, CardListPaintsTheSelectionTileAndTheAvailabilityBadge) {
    // Both books have an ISBN because the availability labels further down are looked up by it.
    // Only the first has a reading status, and so a pill to tap.
    auto model = modelOf({Book({.id = "a", .title = "A", .isbn = "9780000000001", .readingStatus = "reading"}),
                          Book({.id = "b", .title = "B", .isbn = "9780000000002"})});
    BookCardListView cards(model.get(), {.translate = echo});
    cards.resize(600, 700);
    cards.show();
    ASSERT_TRUE(test_support::spinUntil([&] { return cards.visualRect(model->index(1)).isValid(); }));
    auto render = [&cards] {
        // The image has the viewport's logical size and a pixel ratio of 1, so viewport
        // coordinates can be used directly as pixel positions.
        QImage image(cards.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        cards.viewport()->render(&image);
        return image;
    };
    const ColorSchemeSpec& colors = ThemeData::current().colors;
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
    };
    const QModelIndex first = model->index(0), second = model->index(1);
    const Book& a = *book_view::bookOf(first);
    // A point inside the round check of a card (`ring`: on its border), and one of the card's
    // body, clear of the cover and the texts.
    auto circle = [&](const QModelIndex& index, bool ring = false) {
        const QRectF card = PremiumBookCard::heroCardRect(QRectF(cards.visualRect(index)));
        // The sample lies on the circle's vertical axis but close to its top, away from the
        // middle: 4 down is inside the fill, 1 down is on the outline.
        return QPointF(card.left() + selectable_book_tile::kInset + selectable_book_tile::kCircle / 2.0,
                       card.top() + selectable_book_tile::kInset + (ring ? 1 : 4)).toPoint();
    };
    auto body = [&](const QModelIndex& index) {
        const QRectF card = PremiumBookCard::heroCardRect(QRectF(cards.visualRect(index)));
        return QPointF(card.right() - 24, card.center().y()).toPoint();
    };
    // This picture, taken before any selection, is the reference for the comparisons below, both
    // during selection mode and after it.
    const QImage plain = render();

    cards.setSelectedIds(QSet<QString>{QStringLiteral("a")});
    EXPECT_EQ(cards.cardDelegate()->selectedState(a), std::optional<bool>(true));
    const QImage selecting = render();
    EXPECT_TRUE(near(selecting.pixelColor(circle(first)), colors.primary)) << "a selected card's check is filled";
    // A theme may come without a valid outline colour; the circle is then expected in the colour
    // for content on the background.
    EXPECT_TRUE(near(selecting.pixelColor(circle(second, true)), colors.outline.isValid() ? colors.outline : colors.onBackground))
        << "an unselected card's circle is outlined";
    EXPECT_NE(selecting.pixelColor(body(first)), plain.pixelColor(body(first))) << "the selected card is tinted";
    // Compared exactly, not with the tolerance: entering selection mode must leave the body of an
    // unselected card untouched.
    EXPECT_EQ(selecting.pixelColor(body(second)), plain.pixelColor(body(second)));

    // In selection mode a tap on the status pill is a tap on the card.
    QSignalSpy taps(&cards, &BookCardListView::bookTapped);
    QSignalSpy statuses(&cards, &BookCardListView::statusRequested);
    // The rectangle is taken once and clicked again after selection mode has ended, where the same
    // point must request the status instead.
    const QRectF pill = cards.cardDelegate()->statusRect(cards.visualRect(first), first);
    ASSERT_FALSE(pill.isEmpty());
    clickAt(cards.viewport(), pill.center());
    EXPECT_EQ(taps.count(), 1);
    EXPECT_EQ(statuses.count(), 0);
    // The menu key enters the selection only outside it.
    QSignalSpy enter(&cards, &BookCardListView::enterSelectionRequested);
    QTest::keyClick(&cards, Qt::Key_Menu);
    EXPECT_EQ(enter.count(), 0);
    cards.setSelectedIds(std::nullopt);
    EXPECT_EQ(render().pixelColor(circle(first)), plain.pixelColor(circle(first))) << "no selection look outside it";
    // The same point as before, now outside selection mode, so the tap goes to the status again
    // and the tap count plays no part.
    clickAt(cards.viewport(), pill.center());
    EXPECT_EQ(statuses.count(), 1);
    QTest::keyClick(&cards, Qt::Key_Menu);
    EXPECT_EQ(enter.count(), 1);

    // The wished book that a library can provide carries the badge, 8 in from the card's corner.
    cards.setAvailabilityLabels({{QStringLiteral("9780000000002"), QStringLiteral("Available at L1")}});
    const Book& b = *book_view::bookOf(second);
    // The first book has an ISBN too, but no label was given for it, so it gets an empty
    // rectangle.
    EXPECT_TRUE(cards.cardDelegate()->availabilityRect(cards.visualRect(first), a).isEmpty());
    const QRectF badge = cards.cardDelegate()->availabilityRect(cards.visualRect(second), b);
    const QRectF card = PremiumBookCard::heroCardRect(QRectF(cards.visualRect(second)));
    // The positions sampled below are derived from this rectangle, so the test stops here if there
    // is none.
    ASSERT_FALSE(badge.isEmpty());
    EXPECT_DOUBLE_EQ(badge.left(), card.left() + 8);
    EXPECT_DOUBLE_EQ(badge.bottom(), card.bottom() - 8);
    EXPECT_DOUBLE_EQ(badge.width(), badge.height());
    const QImage badged = render();
    // Above the icon, inside the round badge: the primary colour.
    const QPoint inside = QPointF(badge.center().x(), badge.top() + 3).toPoint();
    EXPECT_NE(badged.pixelColor(inside), plain.pixelColor(inside));
    const QColor primary = ThemeData::current().colors.primary;
    const QColor seen = badged.pixelColor(inside);
    // The three channel differences are added up and share one allowance of 24, which is stricter
    // than the per-channel comparison used for the check circle.
    EXPECT_LE(std::abs(seen.red() - primary.red()) + std::abs(seen.green() - primary.green()) + std::abs(seen.blue() - primary.blue()), 24)
        << "the badge in the primary colour";
}

TEST(BookViews, ShelfRowsWrapAndStandOnOneLine) {
    QList<Book> books;
    // The different ids give different seeds and so a mix of spine sizes. No book has an added
    // date, which makes each one an ordinary spine with 3 of space on either side.
    for (int i = 0; i < 30; ++i) books.append(Book({.id = QStringLiteral("book-%1").arg(i), .title = QStringLiteral("Book %1").arg(i)}));
    auto model = modelOf(books);
#ifdef SHELVIO_HAVE_QTTEST
    // The tester listens to the model for the whole test and aborts it as soon as the model breaks
    // a rule of Qt's item models.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
#endif
    BookshelfView shelf(model.get(), {.translate = echo});
    auto* footer = new QLabel(QStringLiteral("loading"));
    shelf.setFooter(footer);
    shelf.resize(500, 600);
    shelf.show();
    // Thirty spines of at least 60 each need 1800, far more than the 500 available. Without a
    // second shelf the wrapping branch of the loop would go untested.
    ASSERT_GT(shelf.shelfCount(), 1);
    for (int row = 0; row < 30; ++row) {
        const int s = shelf.shelfOf(row);
        const QRectF box = shelf.spineRect(row);
        const int seed = bookColorSeed(books[row]);
        EXPECT_EQ(box.width(), BookSpine::widthFor(seed));
        EXPECT_EQ(box.height(), BookSpine::heightFor(seed));
        EXPECT_LE(box.right(), 500 - BookshelfView::kPadding + 1e-6);
        // Neighbours on one shelf share the bottom line although their heights differ, and stand 6
        // apart, the 3 of side space from each.
        if (row > 0 && shelf.shelfOf(row - 1) == s) {
            EXPECT_DOUBLE_EQ(box.bottom(), shelf.spineRect(row - 1).bottom()) << row;  // one bottom line
            EXPECT_DOUBLE_EQ(box.left(), shelf.spineRect(row - 1).right() + 6) << row;
        } else if (row > 0) {
            // Shelves fill in row order, so a new one has the next number, and its first spine
            // starts at the padding plus its own side space of 3.
            EXPECT_EQ(s, shelf.shelfOf(row - 1) + 1);
            EXPECT_NEAR(box.left(), BookshelfView::kPadding + 3, 1e-6);
        }
    }
    // Shelves lie 20 apart: the tallest spine of one shelf ends 20 above the next one's top.
    qreal lastBottom = 0;
    for (int row = 0; row < 30; ++row) lastBottom = std::max(lastBottom, shelf.spineRect(row).bottom());
    // The footer is a widget placed in the scrolled area, so adding the scroll position turns its
    // top back into a distance from the start of the content. The spine's bottom is cut to a whole
    // number because widget positions are whole pixels.
    EXPECT_GE(footer->geometry().top() + shelf.verticalScrollBar()->value(), int(lastBottom));

    QSignalSpy taps(&shelf, &BookshelfView::bookTapped);
    clickAt(shelf.viewport(), shelf.spineRect(2).center());
    ASSERT_EQ(taps.count(), 1);
    EXPECT_EQ(taps[0][0].value<QModelIndex>().row(), 2);
    // The click above left row 2 as the current one, so the right arrow moves to row 3 and Return
    // taps that. Without the click the keys would start from somewhere else.
    QTest::keyClick(&shelf, Qt::Key_Right);
    QTest::keyClick(&shelf, Qt::Key_Return);
    ASSERT_EQ(taps.count(), 2);
    EXPECT_EQ(taps[1][0].value<QModelIndex>().row(), 3);

    auto empty = modelOf({});
    BookshelfView none(empty.get(), {.translate = echo});
    auto* emptyFooter = new QLabel(QStringLiteral("loading"));
    none.setFooter(emptyFooter);
    none.resize(300, 300);
    none.show();
    // An empty model has no shelf at all, and the footer moves up to where the first shelf would
    // begin.
    EXPECT_EQ(none.shelfCount(), 0);
    EXPECT_EQ(emptyFooter->geometry().top(), BookshelfView::kPadding);
}

// The shelf's new-book spacing follows Book::isNew for local, UTC and offset dates on both sides
// of the seven days (the layout reads local dates by their wall clock), and again after the
// model announces changed books.
TEST(BookViews, ShelfNewBooksFollowTheAddedDate) {
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 minute = 60 * 1000, hour = 60 * minute, day = 24 * hour;
    const qint64 week = 7 * day;
    // The dates lie a minute on either side of the limit, not a millisecond, because the shelf and
    // the test each read the clock a little later than this. The 15 and 20 hour offsets try dates
    // whose calendar day and clock time pull in different directions, and the rest are a future
    // date, a missing one and the limit in other time zones.
    const std::optional<QDateTime> added[] = {
        now,
        now.addMSecs(-week + minute),
        now.addMSecs(-week - minute),
        now.addMSecs(-week + 15 * hour),
        now.addMSecs(-week - 15 * hour),
        now.addMSecs(-week - 20 * hour),
        now.addDays(-30),
        now.addDays(2),
        std::nullopt,
        now.toUTC().addMSecs(-week + minute),
        now.toUTC().addMSecs(-week - minute),
        now.toOffsetFromUtc(5 * 3600).addMSecs(-week + minute),
        now.toOffsetFromUtc(5 * 3600).addMSecs(-week - minute),
    };
    const auto booksAdded = [&](bool shifted) {
        QList<Book> books;
        int i = 0;
        for (const auto& at : added) {
            // Shifted: every date three weeks older, so no book is new any more.
            const std::optional<QDateTime> when = shifted && at ? std::optional(at->addDays(-21)) : at;
            // The ids do not depend on the shift, so the model can recognise the books in the
            // second list as the same ones. Even the date two days ahead becomes 19 days old when
            // shifted.
            books.append(Book({.id = QStringLiteral("added-%1").arg(i++), .title = QStringLiteral("T"), .addedAt = when}));
        }
        return books;
    };
    // The helper rebuilds the layout from left to right: each spine takes its width plus its side
    // space twice. A new spine 60 wide moves the next one on by 70, an ordinary one by 66, so one
    // wrong decision shifts every later row as well. A failed ASSERT leaves just this helper, not
    // the test.
    const auto expectSpacing = [](const BookshelfView& shelf, const QList<Book>& books) {
        const QDateTime at = QDateTime::currentDateTime();
        qreal x = BookshelfView::kPadding;
        for (int row = 0; row < books.size(); ++row) {
            // All thirteen books have to be on the first shelf for the running sum to hold. At
            // most they need 13 x (72 + 10) = 1066, well within the 2000 the shelf is given.
            ASSERT_EQ(shelf.shelfOf(row), 0);
            const qreal side = BookSpine::sideSpace(books[row].isNew(at));
            EXPECT_DOUBLE_EQ(shelf.spineRect(row).left(), x + side) << row;
            x += BookSpine::widthFor(bookColorSeed(books[row])) + 2 * side;
        }
    };
    const QList<Book> books = booksAdded(false);
    // Checks the premise first: rows 1 and 2 are the pair just inside and just outside the week.
    // If they fell on the same side, the spacing check would prove little.
    ASSERT_TRUE(books[1].isNew(now));
    ASSERT_FALSE(books[2].isNew(now));
    auto model = modelOf(books);
    BookshelfView shelf(model.get(), {.translate = echo});
    shelf.resize(2000, 400);
    shelf.show();
    expectSpacing(shelf, books);
    // The same books (by id) with older dates: announced as changed rows.
    const QList<Book> older = booksAdded(true);
    std::vector<int> rows(size_t(older.size()));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = int(i);
    // The spy has to be in place before the rows are set, or it would miss the announcement.
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    model->setRows(std::make_shared<const book_filters::BookListIndex>(older), std::move(rows));
    // One change signal shows that the model updated the rows in place. The spacing check after it
    // then shows that the shelf laid itself out again on that signal, without having been resized
    // or rebuilt.
    ASSERT_EQ(changed.count(), 1);
    expectSpacing(shelf, older);
}

// --- screenshots ---------------------------------------------------------------------------------

class BookViewsLook : public ::testing::Test {
protected:
    // The tests apply themes to the whole application, so the appearance is put back for whatever
    // test runs next.
    void TearDown() override { shell_fakes::restoreAppearance(); }

    // Forty books; every fourth has a cover file of its own colour, some are not owned, new,
    // borrowed or without a status.
    QList<Book> library(const QTemporaryDir& dir) {
        QList<Book> books;
        const QDateTime now = QDateTime::currentDateTime();
        // The statuses go round every six books and include an empty one. New books come every six
        // as well, so each new book has the first status.
        const char* statuses[] = {"to_read", "reading", "read", "", "wanting", "abandoned"};
        for (int i = 0; i < 40; ++i) {
            std::optional<QString> cover;
            if (i % 4 == 1) {
                QImage image(300, 450, QImage::Format_RGB32);
                // The hue is worked out from the row, so a test can tell which cover it sees: row
                // 1 has 1 x 47 = 47.
                image.fill(QColor::fromHsv((i * 47) % 360, 200, 210));
                QPainter p(&image);
                p.setPen(Qt::white);
                p.setFont(QFont(QStringLiteral("Sans"), 30, QFont::Bold));
                p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Cover %1").arg(i));
                // The painter is closed before the image is saved, so that the file holds the
                // finished picture.
                p.end();
                // The books keep just the path and the covers are loaded later, so the temporary
                // directory has to outlive the views that show them.
                const QString path = dir.filePath(QStringLiteral("cover%1.jpg").arg(i));
                image.save(path, "JPG", 90);
                cover = path;
            }
            // The properties follow cycles of different lengths, so they meet in many
            // combinations. Row 1 is owned with a cover, row 2 is not owned and has none, and row
            // 9 is not owned with a cover. The screenshot checks count on rows 1 and 2 being like
            // this.
            books.append(Book({.id = QStringLiteral("shot-%1").arg(i),
                               .title = i % 9 == 3 ? QString() : QStringLiteral("A Book With Title %1").arg(i),
                               .publisher = i % 3 == 0 ? std::optional<QString>(QStringLiteral("Maison %1").arg(i)) : std::nullopt,
                               .readingStatus = QString::fromLatin1(statuses[i % 6]),
                               .author = i % 5 == 4 ? std::nullopt : std::optional<QString>(QStringLiteral("Author %1").arg(i)),
                               .coverUrl = cover,
                               .owned = i % 7 != 2,
                               .addedAt = i % 6 == 0 ? now : now.addDays(-40),
                               .isBorrowed = i == 10 ? std::optional<bool>(true) : std::nullopt}));
        }
        return books;
    }

    // True once every cover in sight of the grid is decoded.
    static bool coversReady(BookCoverGrid& grid, const QList<Book>& books) {
        // The picture itself is thrown away. Painting takes the grid through its visible cards
        // before the state of their covers is read.
        QImage probe(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        grid.viewport()->render(&probe);
        for (int row = 0; row < grid.model()->rowCount(); ++row) {
            const Book& b = books[row];
            // Rows that lie partly outside the viewport are passed over together with those
            // without a cover, so the screenshot may still show an unfinished cover at its edge.
            if (!b.coverUrl() || !grid.viewport()->rect().contains(grid.visualRect(grid.model()->index(row, 0)))) continue;
            const QRectF tile = grid.tileRect(grid.model()->index(row, 0));
            // The description has to match the one the card uses, tile size, radius and ownership
            // mark included, for the lookup to be about the same baked picture.
            const CoverSpec spec{.coverUrl = *b.coverUrl(), .size = tile.size(), .borderRadius = 8, .mark = ownershipMarkOf(b)};
            // Any state other than ready counts as not ready, so a cover that never gets there
            // keeps the caller waiting.
            if (CoverImageStore::instance().lookup(spec, grid.devicePixelRatioF()).state != CoverImageStore::State::Ready)
                return false;
        }
        return true;
    }
};

TEST_F(BookViewsLook, GridAndShelfInDefaultAndDarkThemes) {
    QTemporaryDir dir;
    const QList<Book> books = library(dir);
    auto model = modelOf(books);
    for (const char* theme : {"default", "dark"}) {
        SCOPED_TRACE(theme);
        // The theme is applied before the views are built, so each round starts with new widgets
        // in the right colours. The model is shared by both rounds.
        applyThemeData(*qApp, buildThemeData(QLatin1String(theme), QColor()));
        BookCoverGrid grid(model.get(), {.translate = echo});
        // The favourites cover three kinds of tile: shot-0 is new with a generated cover, shot-5
        // has a cover image, and shot-9 has one and is not owned.
        grid.setFavoriteIds({QStringLiteral("shot-0"), QStringLiteral("shot-5"), QStringLiteral("shot-9")});
        grid.setShowNewBadge(newBadgeIsInformative(books));
        grid.setAvailabilityLabels({});
        grid.resize(900, 1400);
        grid.show();
        ASSERT_TRUE(test_support::spinUntil([&] { return coversReady(grid, books); }));
        const QImage shot = test_support::saveScreenshot(grid, QStringLiteral("cover_grid_%1").arg(QLatin1String(theme)));
        EXPECT_FALSE(test_support::isBlank(shot));
        // Book 1's cover image lies over its generated cover (a point clear of the pill).
        const QRectF tile = grid.tileRect(model->index(1)).translated(grid.viewport()->pos());
        // The screenshot is of the whole grid while tile rectangles are relative to its viewport,
        // hence the shift by the viewport's position before the point is read.
        const QColor covered = shot.pixelColor(QPointF(tile.center().x(), tile.bottom() - 12).toPoint());
        const QColor fixture = QColor::fromHsv(47, 200, 210);
        // The cover went through JPEG compression and scaling, so the hue is compared with some
        // slack.
        EXPECT_NEAR(covered.hue(), fixture.hue(), 8);
        // Book 2 is not owned: its generated cover is almost grey.
        const QRectF grey = grid.tileRect(model->index(2)).translated(grid.viewport()->pos());
        // Saturation runs from 0 to 255. The generated shades are strong colours, so a value below
        // 90 shows that the not-owned look was applied.
        EXPECT_LT(shot.pixelColor(QPointF(grey.left() + 20, grey.bottom() - 30).toPoint()).hsvSaturation(), 90);

        BookshelfView shelf(model.get(), {.translate = echo});
        shelf.resize(900, 1100);
        shelf.show();
        const QImage shelfShot = test_support::saveScreenshot(shelf, QStringLiteral("spine_shelf_%1").arg(QLatin1String(theme)));
        EXPECT_FALSE(test_support::isBlank(shelfShot));
        const QRectF spine = shelf.spineRect(0);
        const QColor spineColour = shelfShot.pixelColor(QPointF(spine.center().x(), spine.top() + 10).toPoint());
        // Book 0 is owned, so its spine has the plain colour of its seed. The point is near the
        // top of the spine, away from the band that a new book has near the bottom.
        const QColor expected = BookSpine::colorFor(bookColorSeed(books[0]));
        EXPECT_NEAR(spineColour.red(), expected.red(), 30);
        EXPECT_NEAR(spineColour.green(), expected.green(), 30);

        BookCardListView list(model.get(), {.translate = echo});
        list.resize(600, 900);
        list.show();
        EXPECT_FALSE(test_support::isBlank(test_support::saveScreenshot(list, QStringLiteral("hero_cards_%1").arg(QLatin1String(theme)))));
    }
}

TEST_F(BookViewsLook, GridAndCardsInSelectionModeInDefaultAndDarkThemes) {
    QTemporaryDir dir;
    QList<Book> books = library(dir);
    // Two wished books that a library can provide.
    QHash<QString, QString> labels;
    for (int i : {4, 16}) {
        // The number is padded to two digits, giving 9780000000004 and 9780000000016, thirteen
        // digits in both cases. The same string is the book's ISBN and the key of its label, which
        // is how the badge finds its book.
        const QString isbn = QStringLiteral("97800000000%1").arg(i, 2, 10, QLatin1Char('0'));
        // The book is replaced as a whole, so what is not carried over is lost. The id is kept
        // because the selection below goes by it, and neither row had a cover to lose.
        books[i] = Book({.id = books[i].id(), .title = books[i].title(), .isbn = isbn, .readingStatus = QStringLiteral("wanting"),
                         .author = books[i].author(), .owned = false, .wanted = true});
        labels.insert(isbn, QStringLiteral("Available at City Library"));
    }
    auto model = modelOf(books);
    // The selection takes in a generated cover, a cover image, a wished book and a book that is
    // not owned. Row 2 stays unselected as the counterexample for the check below.
    const QSet<QString> selected{QStringLiteral("shot-0"), QStringLiteral("shot-1"), QStringLiteral("shot-4"),
                                 QStringLiteral("shot-9")};
    for (const char* theme : {"default", "dark"}) {
        SCOPED_TRACE(theme);
        applyThemeData(*qApp, buildThemeData(QLatin1String(theme), QColor()));
        const QColor primary = ThemeData::current().colors.primary;
        auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
        };
        BookCoverGrid grid(model.get(), {.translate = echo});
        grid.setFavoriteIds({QStringLiteral("shot-0"), QStringLiteral("shot-5")});
        grid.setAvailabilityLabels(labels);
        grid.setSelectedIds(selected);
        grid.resize(900, 1000);
        grid.show();
        ASSERT_TRUE(test_support::spinUntil([&] { return coversReady(grid, books); }));
        const QImage gridShot = test_support::saveScreenshot(grid, QStringLiteral("select_grid_%1").arg(QLatin1String(theme)));
        for (int row : {0, 1, 2}) {
            const QRectF tile = grid.tileRect(model->index(row)).translated(grid.viewport()->pos());
            // The point is on the circle's vertical axis, 4 below its top: inside the fill of a
            // selected tile and clear of the middle.
            const QPoint check = QPointF(tile.left() + selectable_book_tile::kInset + selectable_book_tile::kCircle / 2.0,
                                         tile.top() + selectable_book_tile::kInset + 4).toPoint();
            // Both sides are booleans, so the check works in both directions: rows 0 and 1 must
            // show the primary colour there, and row 2 must not.
            EXPECT_EQ(near(gridShot.pixelColor(check), primary), selected.contains(*books[row].id())) << row;
        }

        BookCardListView cards(model.get(), {.translate = echo});
        cards.setAvailabilityLabels(labels);
        cards.setSelectedIds(selected);
        cards.resize(640, 1000);
        cards.show();
        const QImage cardShot = test_support::saveScreenshot(cards, QStringLiteral("select_cards_%1").arg(QLatin1String(theme)));
        EXPECT_FALSE(test_support::isBlank(cardShot));
        // The cell's rectangle is relative to the current scroll position, so adding that position
        // gives its place in the content. Row 3 moves to the top, which brings the wished book in
        // row 4 with its badge into view below it.
        cards.verticalScrollBar()->setValue(cards.visualRect(model->index(3)).top() + cards.verticalScrollBar()->value());
        test_support::saveScreenshot(cards, QStringLiteral("select_cards_badge_%1").arg(QLatin1String(theme)));
    }
}

}  // namespace

#include "support/english_texts.h"

namespace {

// The status badges of the cards and the grid read as words in every setup: a reading status by
// its label, a copy status stored on a book by the copy status's label, never a translation key.
TEST(StatusBadges, EveryStoredStatusReadsAsItsLabel) {
    // Real English texts are used here, because a translator that returns its keys could not show
    // whether a badge reads as words.
    const TranslateFn en = test_support::english();
    struct Case {
        const char* status;
        const char* labelKey;  // null: the value with spaces
        bool known;
    };
    const Case cases[] = {
        {"read", "reading_status_read", true},       {"to_read", "reading_status_to_read", true},
        {"available", "status_available", true},     {"checked_out", "status_checked_out", true},
        {"on_order", "status_on_order", true},       {"on_the_shelf", nullptr, false},
    };
    for (const Case& c : cases) {
        const book_view::StatusLook look = book_view::statusLook(BookViewDeps{.translate = en}, c.status, Qt::black);
        // The value without a label key is expected as stored, with spaces: "on_the_shelf" becomes
        // "on the shelf".
        const QString expected = c.labelKey ? en(QLatin1String(c.labelKey)) : QString::fromUtf8(c.status).replace('_', ' ');
        EXPECT_EQ(look.label, expected) << c.status;
        // This is not covered by the comparison above. If a text were missing and the translator
        // gave back the key, both sides would be the same key and agree, but its underscores would
        // show here.
        EXPECT_FALSE(look.label.contains('_')) << c.status;
        // The flag tells a status with a label of its own from one shown as stored, which the text
        // alone does not reveal.
        EXPECT_EQ(look.known, c.known) << c.status;
    }
}

}  // namespace
