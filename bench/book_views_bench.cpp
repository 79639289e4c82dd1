// The cover grid and the spine shelf over a library of 50,000 books: the layout pass (the whole
// model at the window's width) and one frame painting the cells in sight, at the top and in the
// middle of the library. One book in five has a cover file (decoded once before the frames are
// timed, as after the first pass of a scroll). Each must stay under 16 ms. The first frames over
// books not drawn before (every per-book pixmap gone) are measured beside them.
// The opening of a view is measured as the user waits for it too: a new view laid out over the
// whole model and its first frame painted with no cover decoded yet, and that frame with every
// cover in sight decoded and painted.
// Run by hand: ./bin/book_views_bench. With SHELVIO_VIEWS_GRAB=<prefix> set it first saves the first
// frames of the grid and the shelf (top and middle) as <prefix>_<view>_<place>.png, to compare
// what the views paint before and after a change.

#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QScrollBar>
#include <QTemporaryDir>

#include "models/book.h"
#include "widgets/book_views/book_list_model.h"
#include "services/cover_cache_manager.h"
#include "utils/book_filters.h"
#include "widgets/book_views/book_cover_grid.h"
#include "widgets/book_views/bookshelf_view.h"
#include "widgets/book_views/cached_book_cover.h"

namespace {

constexpr int kBooks = 50000;
constexpr int kCoverFiles = 40;
constexpr QSize kWindow(1280, 800);

QTemporaryDir* g_dir = nullptr;
BookListModel* g_model = nullptr;

QString echo(const QString& key) { return key; }

void makeLibrary() {
    QStringList covers;
    for (int i = 0; i < kCoverFiles; ++i) {
        QImage image(300, 450, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        const QString path = g_dir->filePath(QStringLiteral("cover%1.jpg").arg(i));
        image.save(path, "JPG", 85);
        covers << path;
    }
    const QDateTime now = QDateTime::currentDateTime();
    QList<Book> books;
    books.reserve(kBooks);
    for (int i = 0; i < kBooks; ++i) {
        const char* statuses[] = {"to_read", "reading", "read", "", "wanting"};
        books.append(Book({.id = QStringLiteral("9f2c1a4e-%1-4b7d-9c11-5e0a3b7c%2").arg(i % 9973, 4, 16, QLatin1Char('0')).arg(i, 4, 16, QLatin1Char('0')),
                           .title = QStringLiteral("The long title of book number %1 in the library").arg(i),
                           .publisher = i % 3 ? std::optional<QString>(QStringLiteral("Publisher %1").arg(i % 97)) : std::nullopt,
                           .readingStatus = QString::fromLatin1(statuses[i % 5]),
                           .author = QStringLiteral("Author %1").arg(i % 1000),
                           .coverUrl = i % 5 == 0 ? std::optional<QString>(covers[i % kCoverFiles]) : std::nullopt,
                           .owned = i % 7 != 0,
                           .addedAt = now.addDays(-(i % 30))}));
    }
    auto index = std::make_shared<const book_filters::BookListIndex>(books);
    std::vector<int> rows(kBooks);
    for (int i = 0; i < kBooks; ++i) rows[size_t(i)] = i;
    g_model = new BookListModel(echo);
    g_model->setRows(index, std::move(rows));
}

void settleCovers(QWidget& view) {
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 200; ++i) {
        view.render(&frame);
        QCoreApplication::processEvents();
    }
}

void BM_GridLayout(benchmark::State& state) {
    BookCoverGrid grid(g_model, {.translate = echo});
    grid.resize(kWindow);
    grid.show();
    for (auto _ : state) {
        grid.doItemsLayout();
        benchmark::DoNotOptimize(grid.verticalScrollBar()->maximum());
    }
    state.counters["rows"] = double(grid.verticalScrollBar()->maximum() / grid.gridSize().height());
}

void BM_GridPaintFrame(benchmark::State& state) {
    BookCoverGrid grid(g_model, {.translate = echo});
    grid.resize(kWindow);
    grid.show();
    grid.doItemsLayout();
    grid.verticalScrollBar()->setValue(state.range(0) ? grid.verticalScrollBar()->maximum() / 2 : 0);
    settleCovers(grid);
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::white);
        grid.viewport()->render(&frame);
    }
}

// The first frame over books not seen before (a jump into the library): every tile's own
// layers drawn afresh; the decoded cover images stay, as the cover store keeps them apart.
void BM_GridPaintFirstFrame(benchmark::State& state) {
    BookCoverGrid grid(g_model, {.translate = echo});
    grid.resize(kWindow);
    grid.show();
    grid.doItemsLayout();
    grid.verticalScrollBar()->setValue(state.range(0) ? grid.verticalScrollBar()->maximum() / 2 : 0);
    settleCovers(grid);
    QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        QPixmapCache::clear();
        frame.fill(Qt::white);
        state.ResumeTiming();
        grid.viewport()->render(&frame);
    }
}

void BM_ShelfLayout(benchmark::State& state) {
    BookshelfView shelf(g_model, {.translate = echo});
    shelf.resize(kWindow);
    shelf.show();
    for (auto _ : state) {
        shelf.relayout();
        benchmark::DoNotOptimize(shelf.shelfCount());
    }
    state.counters["shelves"] = shelf.shelfCount();
}

// The first layout of a new view, before it knows any book (the date of adding read per book).
void BM_ShelfLayoutCold(benchmark::State& state) {
    for (auto _ : state) {
        BookshelfView shelf(g_model, {.translate = echo});
        shelf.resize(kWindow);
        shelf.relayout();
        benchmark::DoNotOptimize(shelf.shelfCount());
    }
}

void BM_ShelfPaintFirstFrame(benchmark::State& state) {
    BookshelfView shelf(g_model, {.translate = echo});
    shelf.resize(kWindow);
    shelf.show();
    shelf.relayout();
    shelf.verticalScrollBar()->setValue(state.range(0) ? shelf.verticalScrollBar()->maximum() / 2 : 0);
    QImage frame(shelf.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        QPixmapCache::clear();
        frame.fill(Qt::white);
        state.ResumeTiming();
        shelf.viewport()->render(&frame);
    }
}

void BM_ShelfPaintFrame(benchmark::State& state) {
    BookshelfView shelf(g_model, {.translate = echo});
    shelf.resize(kWindow);
    shelf.show();
    shelf.relayout();
    shelf.verticalScrollBar()->setValue(state.range(0) ? shelf.verticalScrollBar()->maximum() / 2 : 0);
    QImage frame(shelf.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::white);
        shelf.viewport()->render(&frame);
    }
}

// From a new view to its first painted frame: the layout pass over the whole model, the scroll to
// the place, and the frame, with no cover decoded before. `withCovers`: until every cover in sight
// is decoded and painted.
template <typename View, typename Layout>
void openFirstFrame(benchmark::State& state, Layout layout, bool withCovers) {
    QImage frame(kWindow, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        state.PauseTiming();
        CoverImageStore::instance().clearMemory();
        QPixmapCache::clear();
        frame.fill(Qt::white);
        state.ResumeTiming();
        View view(g_model, {.translate = echo});
        view.resize(kWindow);
        view.show();
        layout(view);
        view.verticalScrollBar()->setValue(state.range(0) ? view.verticalScrollBar()->maximum() / 2 : 0);
        view.viewport()->render(&frame);
        if (withCovers) {
            while (CoverImageStore::instance().loadsInFlight() > 0) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            }
            view.viewport()->render(&frame);
        }
        benchmark::DoNotOptimize(frame.constBits());
        state.PauseTiming();
        view.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void gridLayout(BookCoverGrid& grid) { grid.doItemsLayout(); }
void shelfLayout(BookshelfView& shelf) { shelf.relayout(); }

void BM_GridOpenFirstFrame(benchmark::State& state) { openFirstFrame<BookCoverGrid>(state, gridLayout, false); }
void BM_GridOpenFirstFrameWithCovers(benchmark::State& state) { openFirstFrame<BookCoverGrid>(state, gridLayout, true); }
void BM_ShelfOpenFirstFrame(benchmark::State& state) { openFirstFrame<BookshelfView>(state, shelfLayout, false); }
void BM_ShelfOpenFirstFrameWithCovers(benchmark::State& state) { openFirstFrame<BookshelfView>(state, shelfLayout, true); }

// The first frame of each view at each place, saved for a look or a byte-wise comparison.
void grabFirstFrames(const QString& prefix) {
    for (const int middle : {0, 1}) {
        const QString place = middle ? QStringLiteral("middle") : QStringLiteral("top");
        {
            BookCoverGrid grid(g_model, {.translate = echo});
            grid.resize(kWindow);
            grid.show();
            grid.doItemsLayout();
            grid.verticalScrollBar()->setValue(middle ? grid.verticalScrollBar()->maximum() / 2 : 0);
            settleCovers(grid);
            QPixmapCache::clear();
            QImage frame(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::white);
            grid.viewport()->render(&frame);
            frame.save(prefix + QStringLiteral("_grid_") + place + QStringLiteral(".png"));
        }
        BookshelfView shelf(g_model, {.translate = echo});
        shelf.resize(kWindow);
        shelf.show();
        shelf.relayout();
        shelf.verticalScrollBar()->setValue(middle ? shelf.verticalScrollBar()->maximum() / 2 : 0);
        QPixmapCache::clear();
        QImage frame(shelf.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::white);
        shelf.viewport()->render(&frame);
        frame.save(prefix + QStringLiteral("_shelf_") + place + QStringLiteral(".png"));
    }
}

}  // namespace

// Wall time is what a user waits for: it decides the iterations and comes first; the CPU column
// beside it is the main thread's.
BENCHMARK(BM_GridLayout)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridPaintFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridPaintFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShelfLayout)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShelfLayoutCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShelfPaintFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShelfPaintFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridOpenFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridOpenFirstFrameWithCovers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShelfOpenFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShelfOpenFirstFrameWithCovers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    cover_cache::setRoot(dir.filePath(QStringLiteral("cache")));
    makeLibrary();
    if (const QString grab = qEnvironmentVariable("SHELVIO_VIEWS_GRAB"); !grab.isEmpty()) grabFirstFrames(grab);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_model;
    return 0;
}
