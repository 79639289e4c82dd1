// The core's personal suggestions and the books like one book, over a library of 50,000 books
// with ratings, shelves and 500 series: one scan of the library, the scoring of every unread
// book, and the winners read whole. Run by hand: ./bin/recommendations_bench

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_library.h"
#include "core/db/database.h"
#include "core/ops/recommendation_scoring.h"

namespace {

constexpr int kBooks = 50000;
// The fill gives each series eight consecutive books, so kSeries * 8 must not exceed kBooks: 500 *
// 8 = 4,000 of 50,000 here, and the other books belong to no series.
constexpr int kSeries = 500;

// Builds the library on the first call and returns the same path afterwards: the static is
// initialised once per process, so both benchmarks, and each repeated run of one, share a single
// file. They call it before their timed loops, which keeps the build out of the measurements.
std::string libraryPath() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "shelvio_recommendations_bench.sqlite").string();
        std::filesystem::remove(p);
        // The side files go too: SQLite could otherwise try to apply an old write-ahead log to the
        // new database.
        std::filesystem::remove(p + "-wal");
        std::filesystem::remove(p + "-shm");
        core::Database db(p);
        core::DbSession s = db.session();
        core::applyMigrations(s, core::schemaSteps());
        // One transaction spans the books and the series, which avoids a commit for every row.
        core::Transaction tx(s);
        core::BooksStore store(s);
        std::vector<std::string> ids;
        for (int i = 0; i < kBooks; ++i) {
            corewire::CoreBook b = bench::libraryBook(i);
            b.owned = true;
            b.wanted = false;
            // A reader's ratings: most read books rated, a few loved.
            b.userRating = b.readingStatus == "read" ? 4 + i % 7 : 0;
            ids.push_back(store.add(b));
        }
        for (int c = 0; c < kSeries; ++c) {
            const std::string id = "series-" + std::to_string(c);
            core::Statement(s, "INSERT INTO collections (id, name, source, created_at, updated_at) VALUES (?1, ?2, 'series', '', '')")
                .bindText(1, id)
                .bindText(2, "Series " + std::to_string(c))
                .step();
            for (int v = 0; v < 8; ++v) {
                // Series c takes ids c * 8 to c * 8 + 7: series 2 holds books 16 to 23, and the
                // last one, 499, ends at 3,999.
                core::Statement(s, "INSERT INTO collection_books (collection_id, book_id, added_at) VALUES (?1, ?2, '')")
                    .bindText(1, id)
                    .bindText(2, ids[static_cast<size_t>(c * 8 + v)])
                    .step();
            }
        }
        tx.commit();
        return p;
    }();
    return path;
}

void BM_PersonalRecommendations50k(benchmark::State& state) {
    core::Database db(libraryPath());
    for (auto _ : state) {
        // Opened inside the loop, so the time of an iteration includes getting a session.
        core::DbSession session = db.readSession();
        auto response = core::recommendation_scoring::personal(session, core::recommendation_scoring::kDefaultPersonalLimit);
        benchmark::DoNotOptimize(response);
        if (response.recommendations.empty()) state.SkipWithError("no suggestion");
    }
}
BENCHMARK(BM_PersonalRecommendations50k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SimilarBooks50k(benchmark::State& state) {
    core::Database db(libraryPath());
    std::string first;
    {
        core::DbSession s = db.session();
        // Picks the book with the earliest added_at as the reference; this lookup stays outside
        // the timed loop.
        core::Statement q(s, "SELECT id FROM books ORDER BY added_at LIMIT 1");
        if (q.step()) first = q.columnText(0);
    }
    for (auto _ : state) {
        core::DbSession session = db.readSession();
        auto similar = core::recommendation_scoring::similar(session, first, core::recommendation_scoring::kDefaultSimilarLimit);
        benchmark::DoNotOptimize(similar);
    }
}
BENCHMARK(BM_SimilarBooks50k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
