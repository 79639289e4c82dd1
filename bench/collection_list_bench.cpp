// The collections tab of a library of 50,000 books with 300 collections of 20 books each, through the real
// bridge: from the tab's creation to its first painted frame (the collections, the first covers
// of every collection, the grid laid out and painted), beside the cover reads alone, all at once
// and one collection after another. Run by hand: ./bin/collection_list_bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "backends/native_collections_backend.h"
#include "bench_library.h"
#include "widget_bench_main.h"
#include "core/db/collections_store.h"
#include "corewire/records/core_collection.h"
#include "corewire/wire_writer.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "models/collection.h"
#include "models/collection_book.h"
#include "screens/collections/collection_list_screen.h"
#include "widgets/book_views/cached_book_cover.h"
#include "services/ffi_service.h"

namespace {

// Fills a database with books and collections, then times the tab's opening, the first covers
// fetched in one call, the books fetched collection by collection, and the same books read
// straight from the store. The first three go through a backend over the single facade returned
// here; the last opens the database file itself, by the path that main's callback saves. That
// callback has to run before the benchmarks, which rely on its rows and its path.
FfiService& benchCore() {
    static FfiService facade;
    return facade;
}

constexpr int kBooks = 50000;
constexpr int kCollections = 300;
constexpr int kBooksPerCollection = 20;

// The books' covers are files of this folder, so that nothing is fetched.
void fillCollections(const std::string& path, const QString& coverDir) {
    QStringList covers;
    for (int i = 0; i < 8; ++i) {
        QImage image(60, 90, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 40, 160, 200));
        covers << coverDir + QStringLiteral("/cover%1.png").arg(i);
        image.save(covers.last());
    }
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    // One transaction spans all the inserts, which spares a commit per row; nothing is kept unless
    // the commit at the end is reached.
    core::Transaction tx(s);
    core::BooksStore books(s);
    core::CollectionsStore collections(s, [] { return std::string("2024-05-01T12:00:00.000Z"); });
    // The collections hold books spread over the whole library.
    constexpr int kStride = kBooks / (kCollections * kBooksPerCollection);
    // Position i holds the id of book i, which lets the collections below pick their books by
    // arithmetic.
    std::vector<std::string> ids;
    ids.reserve(kBooks);
    for (int i = 0; i < kBooks; ++i) {
        corewire::CoreBook book = bench::libraryBook(i);
        // The stride is 50000 / (300 * 20) = 8, so every eighth book gets one of the eight images
        // in turn: book 8 takes cover1, book 64 starts again at cover0. The collections draw on
        // exactly these positions, so each member has a local cover.
        if (i % kStride == 0) book.coverUrl = covers[(i / kStride) % covers.size()].toStdString();
        ids.push_back(books.add(book));
    }
    for (int c = 0; c < kCollections; ++c) {
        const corewire::CoreCollection collection =
            collections.create("Collection " + bench::padded(c, 3), std::string("Twenty books"));
        for (int b = 0; b < kBooksPerCollection; ++b) {
            // Every pair of c and b gives a different position, so no book is in two collections.
            // Collection 1 starts at (1 * 20 + 0) * 8 = 160, and the last member of all is 5999 *
            // 8 = 47992, still inside the 50,000 ids. Changing the constants must keep that bound.
            collections.addBook(collection.id, ids[size_t((c * kBooksPerCollection + b) * kStride)]);
        }
    }
    tx.commit();
}

// Tests the condition before each round of event handling, so it returns at once if the work is
// already done. It has no time limit: done must become true through events handled on this thread.
template <typename Done>
void spinUntilDone(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

void BM_CollectionsTabFirstPaint(benchmark::State& state) {
    NativeCollectionsBackend backend(benchCore());
    for (auto _ : state) {
        CollectionListScreen::Dependencies deps;
        deps.collections = &backend;
        auto screen = std::make_unique<CollectionListScreen>(deps);
        screen->resize(1280, 900);
        screen->show();
        spinUntilDone([&] { return screen->loadsFinished() >= 1; });
        // grab() renders the widget before it returns, so the painting falls inside the measured
        // time.
        const QPixmap frame = screen->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        if (screen->collections().size() != kCollections || screen->coverUrls().size() != kCollections) {
            state.SkipWithError("the tab did not show every collection with its covers");
        }
        state.PauseTiming();
        // The teardown is left out of the timing. Emptying the image memory makes the next pass
        // load its covers again instead of painting those left by this one.
        screen.reset();
        CoverImageStore::instance().clearMemory();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["collections"] = kCollections;
    state.counters["books"] = kBooks;
}
BENCHMARK(BM_CollectionsTabFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

QStringList collectionIds(CollectionsBackend& backend) {
    QStringList ids;
    for (const Collection& c : QCoro::waitFor(backend.getCollections())) ids << c.id();
    return ids;
}

void BM_FirstCoversAllAtOnce(benchmark::State& state) {
    NativeCollectionsBackend backend(benchCore());
    // Read before the loop, so listing the collections is not part of the measured time.
    const QStringList ids = collectionIds(backend);
    for (auto _ : state) {
        const QList<CollectionCovers> covers = QCoro::waitFor(backend.getFirstCovers(ids, 4));
        benchmark::DoNotOptimize(covers.size());
    }
}
BENCHMARK(BM_FirstCoversAllAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

// What reading the books of each collection in turn costs, for comparison.
QCoro::Task<int> readOneAfterAnother(CollectionsBackend& backend, QStringList ids) {
    // The ids were taken by value, so the coroutine keeps its own copy while suspended; the
    // backend is only referenced and must outlive the task.
    int covers = 0;
    for (const QString& id : ids) {
        // Each read is awaited before the next one starts, so the waits add up over the 300
        // collections.
        const QList<CollectionBook> books = co_await backend.getCollectionBooks(id);
        covers += int(std::min<qsizetype>(4, books.size()));
    }
    co_return covers;
}

void BM_FirstCoversOneAfterAnother(benchmark::State& state) {
    NativeCollectionsBackend backend(benchCore());
    const QStringList ids = collectionIds(backend);
    for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(readOneAfterAnother(backend, ids)));
}
BENCHMARK(BM_FirstCoversOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime();

// The core's share alone: the books of every collection read and encoded, in this thread.
std::string g_dbPath;
void BM_CoreBooksOfEveryCollection(benchmark::State& state) {
    core::Database db(g_dbPath);
    for (auto _ : state) {
        core::DbSession s = db.session();
        core::CollectionsStore store(s, [] { return std::string(); });
        size_t bytes = 0;
        for (const corewire::CoreCollection& c : store.list()) {
            corewire::WireWriter w;
            corewire::sse_encode_list_core_collection_book(store.books(c.id), w);
            bytes += w.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
// All the work runs in the calling thread, so the default CPU time describes it and UseRealTime is
// not needed.
BENCHMARK(BM_CoreBooksOfEveryCollection)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return runWidgetBenchOverCore(argc, argv, [](const std::string& db, const QString& folder) {
        g_dbPath = db;
        fillCollections(g_dbPath, folder);
    });
}
