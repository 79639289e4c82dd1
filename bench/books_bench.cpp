// The book list of a large library through the real bridge: the core reads and encodes, the
// reply is posted back, the application decodes it and converts every record to a Book.
// Run by hand: ./bin/books_bench (the core is loaded from ../lib beside the executable).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "bench_library.h"
#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core_bridge/api/lifecycle_api.h"
#include "corewire/wire_writer.h"
#include "core_bridge/core_lib.h"
#include "models/book.h"
#include "services/ffi_service.h"

namespace {

FfiService& benchCore() {
    static FfiService facade;
    return facade;
}


constexpr int kBooks = 50000;

// Written straight into the database file before the core opens it: creating 50,000 books one
// call at a time would take longer than the measurement.
void fillLibrary(const std::string& path) { bench::fillLibrary(path, kBooks); }

void recordPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_GetBooksUnfiltered(benchmark::State& state) {
    for (auto _ : state) {
        QList<Book> books = QCoro::waitFor(benchCore().getBooks());
        if (books.size() != kBooks) state.SkipWithError("wrong number of books");
        benchmark::DoNotOptimize(books);
    }
    state.counters["books"] = kBooks;
    recordPeakMemory(state);
}
BENCHMARK(BM_GetBooksUnfiltered)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetBooksTitleFilter(benchmark::State& state) {
    int64_t found = 0;
    for (auto _ : state) {
        QList<Book> books = QCoro::waitFor(benchCore().getBooks(QStringLiteral("volume 4")));
        found = books.size();
        benchmark::DoNotOptimize(books);
    }
    state.counters["books"] = static_cast<double>(found);
    recordPeakMemory(state);
}
BENCHMARK(BM_GetBooksTitleFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

// The core's share alone: read every row and encode the reply, in this thread.
std::string g_dbPath;
void BM_CoreListAndEncode(benchmark::State& state) {
    core::Database db(g_dbPath);
    for (auto _ : state) {
        core::DbSession s = db.session();
        core::BooksStore store(s);
        corewire::WireWriter w;
        w.writeI32(store.encodeEach(std::nullopt, std::nullopt, w));
        state.counters["reply_MB"] = w.size() / 1048576.0;
        benchmark::DoNotOptimize(w.data());
    }
    recordPeakMemory(state);
}
BENCHMARK(BM_CoreListAndEncode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("bench.db"));
    g_dbPath = dbPath.toStdString();
    fillLibrary(g_dbPath);

    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::fprintf(stderr, "peak RSS after filling the library: %.1f MB\n", usage.ru_maxrss / 1024.0);
    }
    qunsetenv("CORE_LIB_DIR");
    QCoro::waitFor(core_bridge::CoreLib::instance().init());
    QCoro::waitFor(core_api::initBackend(dbPath));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QCoro::waitFor(core_api::shutdownBackendFfi());
    return 0;
}
