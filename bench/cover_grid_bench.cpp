// Scrolling a grid of 5,000 covers through the paint-side cover API: per frame, a row of six
// new covers comes into a viewport of six by five 120 x 180 cells, every visible cell is looked
// up and painted, and the decodes that finished are taken in. Also the parts on their own: one
// cover decoded at the cell width (worker thread), and a disk-cache lookup in an index of 2,000
// covers (the own cache's cap). The decoded-image memory must stay under its cap.
// Run by hand: ./bin/cover_grid_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include "services/cover_cache_manager.h"
#include "services/cover_file_cache.h"
#include "widgets/book_views/cached_book_cover.h"

namespace {

constexpr int kCovers = 5000;
constexpr int kDistinctImages = 200;
constexpr int kColumns = 6;
constexpr int kRows = 5;
constexpr QSize kCell(120, 180);

QTemporaryDir* g_dir = nullptr;
QStringList g_paths;  // one path per cover (links onto the distinct images)

void makeCovers() {
    const QString images = g_dir->filePath(QStringLiteral("images"));
    const QString links = g_dir->filePath(QStringLiteral("covers"));
    QDir().mkpath(images);
    QDir().mkpath(links);
    for (int i = 0; i < kDistinctImages; ++i) {
        // A cover-sized picture with some structure, as the encoder leaves them (300 x 450).
        QImage image(300, 450, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, 300, 450);
        g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 220));
        g.setColorAt(1, QColor::fromHsv((i * 53) % 360, 200, 90));
        p.fillRect(image.rect(), g);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("Sans"), 28));
        p.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Title %1").arg(i));
        p.end();
        image.save(QDir(images).filePath(QStringLiteral("%1.jpg").arg(i)), "JPG", 85);
    }
    for (int i = 0; i < kCovers; ++i) {
        const QString link = QDir(links).filePath(QStringLiteral("%1.jpg").arg(i));
        QFile::link(QDir(images).filePath(QStringLiteral("%1.jpg").arg(i % kDistinctImages)), link);
        g_paths << link;
    }
}

// Paints the visible cells of the grid scrolled to `firstRow`.
void paintFrame(QImage& target, int firstRow) {
    QPainter painter(&target);
    CoverImageStore& store = CoverImageStore::instance();
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            const int index = ((firstRow + r) * kColumns + c) % kCovers;
            const CoverSpec spec{.coverUrl = g_paths[index], .size = kCell, .borderRadius = 6,
                                 .mark = index % 7 == 0 ? OwnershipMark::notOwned : OwnershipMark::none};
            store.paint(painter, QRectF(QPointF(c * kCell.width(), r * kCell.height()), kCell), spec, 1.0);
        }
    }
}

// Scrolling from cold: decodes start as rows come into view and land over the next frames.
void BM_ScrollGridCold(benchmark::State& state) {
    CoverImageStore& store = CoverImageStore::instance();
    store.clearMemory();
    QImage target(kColumns * kCell.width(), kRows * kCell.height(), QImage::Format_ARGB32_Premultiplied);
    int row = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        paintFrame(target, row);
        QCoreApplication::processEvents();
        peak = std::max(peak, store.memoryBytes());
        row = (row + 1) % (kCovers / kColumns);
    }
    state.counters["peak_MiB"] = double(peak) / 1048576.0;
    state.counters["cap_MiB"] = double(store.memoryCap()) / 1048576.0;
    state.counters["under_cap"] = peak <= store.memoryCap() ? 1 : 0;
}
BENCHMARK(BM_ScrollGridCold)->Unit(benchmark::kMicrosecond)->Iterations(kCovers / kColumns)->UseRealTime();

// Scrolling slowly enough that every visible cover is decoded before the next row comes: all
// 5,000 covers pass through the decoded-image memory, which must stay under its cap.
void BM_ScrollGridSettled(benchmark::State& state) {
    CoverImageStore& store = CoverImageStore::instance();
    store.clearMemory();
    QImage target(kColumns * kCell.width(), kRows * kCell.height(), QImage::Format_ARGB32_Premultiplied);
    auto visibleLoading = [&store](int firstRow) {
        for (int i = firstRow * kColumns; i < (firstRow + kRows) * kColumns; ++i) {
            const int index = i % kCovers;
            const CoverSpec spec{.coverUrl = g_paths[index], .size = kCell, .borderRadius = 6,
                                 .mark = index % 7 == 0 ? OwnershipMark::notOwned : OwnershipMark::none};
            if (store.lookup(spec, 1.0).state == CoverImageStore::State::Loading) return true;
        }
        return false;
    };
    int row = 0;
    qint64 peak = 0;
    for (auto _ : state) {
        paintFrame(target, row);
        while (visibleLoading(row)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        peak = std::max(peak, store.memoryBytes());
        row = (row + 1) % (kCovers / kColumns);
    }
    state.counters["peak_MiB"] = double(peak) / 1048576.0;
    state.counters["cap_MiB"] = double(store.memoryCap()) / 1048576.0;
    state.counters["under_cap"] = peak <= store.memoryCap() ? 1 : 0;
}
BENCHMARK(BM_ScrollGridSettled)->Unit(benchmark::kMicrosecond)->Iterations(kCovers / kColumns)->UseRealTime();

// Scrolling back over rows that are decoded already: lookups and painting only.
void BM_ScrollGridWarm(benchmark::State& state) {
    CoverImageStore& store = CoverImageStore::instance();
    QImage target(kColumns * kCell.width(), kRows * kCell.height(), QImage::Format_ARGB32_Premultiplied);
    // Forty rows decoded and kept (well under the cap).
    for (int row = 0; row < 40; ++row) paintFrame(target, row);
    for (int spins = 0; spins < 2000; ++spins) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
        bool all = true;
        for (int i = 0; i < 45 * kColumns && all; ++i)
            all = store.lookup({.coverUrl = g_paths[i], .size = kCell, .mark = i % 7 == 0 ? OwnershipMark::notOwned
                                                                                              : OwnershipMark::none},
                               1.0).state != CoverImageStore::State::Loading;
        if (all) break;
    }
    int row = 0;
    for (auto _ : state) {
        paintFrame(target, row);
        row = (row + 1) % 35;
    }
    state.counters["covers_per_frame"] = kColumns * kRows;
}
BENCHMARK(BM_ScrollGridWarm)->Unit(benchmark::kMicrosecond);

// The worker's share per cover: reading a 300 x 450 JPEG at the cell width.
void BM_DecodeOneCover(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        QImageReader reader(g_paths[i++ % kDistinctImages]);
        reader.setAutoTransform(true);
        reader.setScaledSize(kCell);
        QImage image = reader.read();
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_DecodeOneCover)->Unit(benchmark::kMicrosecond);

// The disk cache's lookup of a cover's file among 2,000 indexed covers.
void BM_DiskCacheLookup(benchmark::State& state) {
    const QString root = g_dir->filePath(QStringLiteral("cache"));
    const QString folder = QDir(root).filePath(QStringLiteral("lookupBench"));
    QDir().mkpath(folder);
    QJsonArray objects;
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    const QString later = QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODateWithMs);
    for (int i = 0; i < BookCoverCacheManager::kMaxObjects; ++i) {
        const QString name = QStringLiteral("%1.jpg").arg(i);
        QFile::link(g_paths[i], QDir(folder).filePath(name));
        objects.append(QJsonObject{{"url", QStringLiteral("https://covers.example/%1.jpg").arg(i)},
                                   {"file", name},
                                   {"valid_till", later},
                                   {"touched", now},
                                   {"length", 10000}});
    }
    QFile index(QDir(root).filePath(QStringLiteral("lookupBench.json")));
    index.open(QIODevice::WriteOnly);
    index.write(QJsonDocument(QJsonObject{{"objects", objects}}).toJson(QJsonDocument::Compact));
    index.close();
    CoverFileCache cache({.key = QStringLiteral("lookupBench"), .parentDir = root});
    int i = 0;
    for (auto _ : state) {
        auto path = cache.cachedFile(QStringLiteral("https://covers.example/%1.jpg").arg(i++ % BookCoverCacheManager::kMaxObjects));
        benchmark::DoNotOptimize(path);
    }
    state.counters["indexed"] = cache.objectCount();
}
BENCHMARK(BM_DiskCacheLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    cover_cache::setRoot(dir.filePath(QStringLiteral("cache")));
    makeCovers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
