// Scrolling another library's catalogue of 20,000 books in the cover grid of its page: per
// frame the grid moves down by one row of tiles and paints what is in sight (one book in five has
// a cover image, decoded once before the frames are timed, as after a first pass). Also a frame
// of the list mode and the page's books handed to the grid (model and layout). A frame must
// stay under 16 ms. Run by hand: ./bin/peer_grid_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>

#include "backends/lending_backend.h"
#include "models/book.h"
#include "screens/peer_catalogue/peer_book_marks.h"
#include "screens/peer_catalogue/peer_book_views.h"
#include "services/cover_cache_manager.h"
#include "widgets/book_views/book_cover_grid.h"
#include "widgets/book_views/book_list_model.h"
#include "widgets/book_views/cached_book_cover.h"

namespace {

constexpr int kBooks = 20000;
constexpr int kCoverFiles = 40;
constexpr QSize kWindow(1280, 800);

QTemporaryDir* g_dir = nullptr;
QList<Book> g_books;

QString echo(const QString& key) { return key; }

// The marks of a page whose requests and statuses are all empty.
class QuietServices final : public PeerBookServices {
public:
    QCoro::Task<std::optional<BorrowRequestSnapshot>> loadSnapshot() override { co_return std::nullopt; }
    QCoro::Task<PeerBorrowReply> requestBook(int, QString, QString, QString) override { co_return PeerBorrowReply{}; }
    bool coreAvailable() const override { return false; }
    QCoro::Task<std::optional<corewire::CoreReadRecord>> recordReadBook(corewire::CoreBook) override { co_return std::nullopt; }
    QCoro::Task<std::vector<corewire::CoreLibraryIsbnStatus>> libraryIsbnStatus(QStringList) override { co_return {}; }
    void catalogueChanged() override {}
};

QuietServices g_services;

void makeCatalogue() {
    QStringList covers;
    for (int i = 0; i < kCoverFiles; ++i) {
        QImage image(300, 450, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        const QString path = g_dir->filePath(QStringLiteral("cover%1.jpg").arg(i));
        image.save(path, "JPG", 85);
        covers << path;
    }
    g_books.reserve(kBooks);
    for (int i = 0; i < kBooks; ++i) {
        g_books.append(Book({.id = QStringLiteral("peer-book-%1").arg(i),
                             .title = QStringLiteral("The long title of the peer's book number %1").arg(i),
                             .isbn = QStringLiteral("978%1").arg(1000000000 + i),
                             .readingStatus = i % 3 ? QStringLiteral("read") : QString(),
                             .author = QStringLiteral("Writer %1").arg(i % 500),
                             .coverUrl = i % 5 == 0 ? std::optional<QString>(covers[i % kCoverFiles]) : std::nullopt}));
    }
}

void settleCovers(QWidget& view) {
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 200; ++i) {
        view.render(&frame);
        QCoreApplication::processEvents();
    }
}

struct Page {
    PeerBookMarks marks{g_services, QStringLiteral("http://127.0.0.1:1")};
    PeerBookArea area{marks, BookViewDeps{.translate = echo}};
    explicit Page(peer_catalogue_rules::PeerViewMode mode) {
        area.resize(kWindow);
        area.setBooks(g_books);
        area.setMode(mode);
        area.show();
        QCoreApplication::processEvents();
    }
};

// One frame of a scroll: one row of tiles further, painted.
void BM_PeerGridScrollFrame(benchmark::State& state) {
    Page page(peer_catalogue_rules::PeerViewMode::coverGrid);
    BookCoverGrid* grid = page.area.grid();
    grid->doItemsLayout();
    QScrollBar* bar = grid->verticalScrollBar();
    const int step = grid->gridSize().height() > 0 ? grid->gridSize().height() : 240;
    settleCovers(*grid->viewport());
    QImage frame(grid->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int value = 0;
    for (auto _ : state) {
        value += step;
        if (value > bar->maximum()) value = 0;
        bar->setValue(value);
        frame.fill(Qt::white);
        grid->viewport()->render(&frame);
    }
    state.counters["rows"] = double(bar->maximum() / step);
}

// The list mode's frame, scrolled the same way.
void BM_PeerListScrollFrame(benchmark::State& state) {
    Page page(peer_catalogue_rules::PeerViewMode::list);
    QListView* list = page.area.list();
    QScrollBar* bar = list->verticalScrollBar();
    QImage frame(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int value = 0;
    for (auto _ : state) {
        value += PeerBookRowDelegate::kRowHeight * 3;
        if (value > bar->maximum()) value = 0;
        bar->setValue(value);
        frame.fill(Qt::white);
        list->viewport()->render(&frame);
    }
}

// The page's books handed to the grid: the model and the layout of all 20,000.
void BM_PeerGridSetBooks(benchmark::State& state) {
    Page page(peer_catalogue_rules::PeerViewMode::coverGrid);
    for (auto _ : state) {
        page.area.setBooks(g_books);
        page.area.grid()->doItemsLayout();
        benchmark::DoNotOptimize(page.area.grid()->verticalScrollBar()->maximum());
    }
}

}  // namespace

BENCHMARK(BM_PeerGridScrollFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerListScrollFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerGridSetBooks)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    cover_cache::setRoot(dir.filePath(QStringLiteral("cache")));
    makeCatalogue();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
