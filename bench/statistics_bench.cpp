// The statistics tab's figures for a library of 50,000 books (two shelves trees, 200 collections,
// 2,000 loans): the core's read over the whole library, then the record encoded and decoded as
// it crosses to the application. Target: under 300 ms. Run by hand: ./bin/statistics_bench

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_library.h"
#include "core/db/books_store.h"
#include "core/db/statistics_store.h"
#include "corewire/records/core_library_statistics.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"

namespace {

constexpr int kBooks = 50000;

// Fixed fixture SQL, written once before timing.
struct Runner {
    core::DbSession& s;
    void run(const std::string& sql) const { s.exec(sql.c_str()); }
};

// Built by the first call and kept for the process. A file left by an earlier run is removed
// first, so the fixed ids below never meet rows already there.
const std::string& libraryPath() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "shelvio_statistics_bench.db").string();
        std::filesystem::remove(p);
        bench::fillLibrary(p, kBooks);
        core::Database db(p);
        core::DbSession s = db.session();
        core::Transaction tx(s);
        const Runner r{s};
        const char* now = "'2026-01-01T00:00:00Z'";
        // Two trees of two levels: t2 lies under t1 and t4 under t3.
        r.run(std::string("INSERT INTO tags (id, name, parent_id, created_at, updated_at) VALUES"
                           " ('t1','Fiction',NULL,") + now + "," + now + "),('t2','Classics','t1'," + now + "," + now +
               "),('t3','Science',NULL," + now + "," + now + "),('t4','Physics','t3'," + now + "," + now + ")");
        for (int c = 0; c < 200; ++c)
            r.run("INSERT INTO collections (id, name, source, created_at, updated_at) VALUES ('c" + std::to_string(c) +
                   "','Collection " + std::to_string(c) + "','manual'," + now + "," + now + ")");
        // With rowids 1 to 50,000 this places 10,000 books. Multiples of 5 leave only 40 different
        // remainders by 200, so 40 collections get 250 books each and the others stay empty.
        r.run(std::string("INSERT INTO collection_books (collection_id, book_id, added_at)"
                           " SELECT 'c' || (rowid % 200), id, ") + now + " FROM books WHERE rowid % 5 = 0");
        // Makes k1 to k100, exactly the range that `rowid % 100 + 1` yields for the loans below.
        r.run(std::string("INSERT INTO contacts (id, contact_type, name, first_name, created_at, updated_at)"
                           " SELECT 'k' || rowid, 'borrower', 'Name ' || rowid, 'First', ") + now + ", " + now +
               " FROM books WHERE rowid <= 100");
        r.run(std::string("INSERT INTO copies (id, book_id, status, created_at, updated_at)"
                           " SELECT 'p' || rowid, id, CASE WHEN rowid % 50 = 0 THEN 'borrowed' ELSE 'available' END, ") +
               now + ", " + now + " FROM books WHERE rowid <= 4000");
        // Needs the copies above: p1 to p2000 all exist. Leaving out multiples of 50 gives 1,960
        // loans. Row 7 becomes l7 on copy p7 to contact k8, returned; row 9 divides by 3, so it
        // has no return date and is active.
        r.run(std::string("INSERT INTO loans (id, copy_id, contact_id, loan_date, due_date, return_date, status,"
                           " created_at, updated_at) SELECT 'l' || rowid, 'p' || rowid, 'k' || (rowid % 100 + 1),"
                           " '2025-03-01T00:00:00Z', '2025-04-01', CASE WHEN rowid % 3 = 0 THEN NULL ELSE"
                           " '2025-03-11T00:00:00Z' END, CASE WHEN rowid % 3 = 0 THEN 'active' ELSE 'returned' END, ") +
               now + ", " + now + " FROM books WHERE rowid <= 2000 AND rowid % 50 <> 0");
        tx.commit();
        return p;
    }();
    return path;
}

void BM_TabFigures(benchmark::State& state) {
    // The library is built here, before the loop, so its cost is not timed.
    core::Database db(libraryPath());
    core::StatisticsQuery query;
    // A fixed day, so figures that depend on today stay the same from run to run.
    query.today = "2026-03-10";
    int64_t books = 0;
    for (auto _ : state) {
        // Opening the read session is part of each timed iteration.
        core::DbSession s = db.readSession();
        core::StatisticsStore store(s, core::utcNowText);
        const corewire::CoreLibraryStatistics stats = store.compute(query);
        corewire::WireWriter w;
        corewire::sse_encode_core_library_statistics(stats, w);
        // The reader is given the writer's own buffer, so `w` must stay alive and unchanged until
        // decoding ends.
        corewire::WireReader reader(w.data(), static_cast<size_t>(w.size()));
        const corewire::CoreLibraryStatistics back = corewire::sse_decode_core_library_statistics(reader);
        // Taken from the decoded record, so the counter shows what came through the round trip.
        books = back.bookCount;
        benchmark::DoNotOptimize(back);
    }
    state.counters["books"] = static_cast<double>(books);
}
BENCHMARK(BM_TabFigures)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
