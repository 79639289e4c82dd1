// Archives of a 50,000-book library: writing one (snapshot, digest, sealing) and restoring it
// into another library (decryption, digest check, migration, swap). Run by hand:
// ./bin/backup_bench — times per iteration and the peak resident memory, and beside each the raw
// SQLite work on the same database in the same iteration (counter "ratio"): a VACUUM INTO of the
// library for the write, the backup API's copy of that file into a database (the shell's
// .restore) for the restore.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/archive/backup_archive.h"
#include "core/archive/secret_bytes.h"
#include "core/db/database.h"
#include "core/runtime/runtime.h"

namespace {

namespace fs = std::filesystem;
// Both the size written and the count the restore is checked against. The notes point at book-0 to
// book-9999 and the loans at copy-1 to copy-5000, so it must stay at 10,000 or more.
constexpr int kBooks = 50000;

// Set in main before the benchmarks run. Under it, "a" holds the source library and "b" the
// restore target, while lib.svbackup and vacuumed.db pass from the write benchmark to the restore
// one.
fs::path g_dir;

// Both benchmarks call this, so the restore gets the same key bytes the archive was written with.
core::archive::SecretBytes secret() {
    std::vector<uint8_t> raw{'b', 'e', 'n', 'c', 'h', ' ', 'p', 'a', 's', 's', 'p', 'h', 'r', 'a', 's', 'e'};
    return core::archive::SecretBytes(raw);
}

// Straight into the database: 50,000 books with a copy each, contacts, loans and notes.
void fillLibrary(core::Runtime& rt) {
    auto db = rt.database();
    core::DbSession s = db->session();
    // One transaction spans every insert, which spares a commit per row.
    core::Transaction tx(s);
    core::Statement book(s,
                         "INSERT INTO books (id, title, author, isbn, isbn_norm, summary, publisher, publication_year,"
                         " cover_url, reading_status, subjects, created_at, updated_at, owned, added_at)"
                         " VALUES (?1, ?2, ?3, ?4, ?4, ?5, ?6, ?7, ?8, 'read', '[\"Fiction\"]', ?9, ?9, 1, ?9)");
    core::Statement copy(s, "INSERT INTO copies (id, book_id, created_at, updated_at) VALUES (?1, ?2, 'x', 'x')");
    const std::string summary(400, 's');
    // The modulo values repeat authors, publishers and years while ids and titles stay unique:
    // book 1000 gets Author 3, Publisher 156 and the year 1900.
    for (int i = 0; i < kBooks; ++i) {
        const std::string id = "book-" + std::to_string(i);
        book.bindText(1, id)
            .bindText(2, "The Collected Adventures, Volume " + std::to_string(i))
            .bindText(3, "Author " + std::to_string(i % 997))
            .bindText(4, "978" + std::to_string(1000000000 + i))
            .bindText(5, summary)
            .bindText(6, "Publisher " + std::to_string(i % 211))
            .bindInt(7, 1900 + i % 125)
            .bindText(8, id + ".jpg")
            .bindText(9, "2024-01-01T00:00:00.000Z");
        book.run();
        // A stepped statement must be reset before the next pass can bind new values to it.
        book.reset();
        copy.bindText(1, "copy-" + std::to_string(i)).bindText(2, id);
        copy.run();
        copy.reset();
    }
    s.exec("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 5000)"
           " INSERT INTO contacts (id, contact_type, name, created_at, updated_at)"
           " SELECT 'c' || v, 'borrower', 'Contact ' || v, 'x', 'x' FROM n");
    s.exec("WITH RECURSIVE n(v) AS (SELECT 0 UNION ALL SELECT v + 1 FROM n WHERE v < 9999)"
           " INSERT INTO book_notes (book_id, content, created_at, updated_at)"
           " SELECT 'book-' || v, 'A note on this book', 'x', 'x' FROM n");
    // Loan v joins copy-v to contact cv, so it runs after the copies and contacts exist.
    s.exec("WITH RECURSIVE n(v) AS (SELECT 1 UNION ALL SELECT v + 1 FROM n WHERE v < 5000)"
           " INSERT INTO loans (id, copy_id, contact_id, loan_date, due_date, created_at, updated_at)"
           " SELECT 'l' || v, 'copy-' || v, 'c' || v, '2024-01-01', '2024-01-22', 'x', 'x' FROM n");
    tx.commit();
}

void recordPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes, hence the division. It is the high-water mark of the
    // whole process, so it also covers filling the library and any benchmark run earlier.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// VACUUM INTO of the library's file through a connection of its own. Milliseconds.
double rawVacuumInto(const fs::path& library, const fs::path& target) {
    // VACUUM INTO refuses a target that already has content, so the previous iteration's file goes
    // first, before the clock starts.
    fs::remove(target);
    sqlite3* db = nullptr;
    sqlite3_open(library.c_str(), &db);
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, target.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_finalize(st);
    const double ms = msSince(start);
    sqlite3_close(db);
    return ms;
}

// The shell's .restore: the backup API copies `source` over the database at `target`. Milliseconds.
double rawRestore(const fs::path& source, const fs::path& target) {
    // Opening and closing both connections count here, whereas rawVacuumInto times only its
    // statement.
    const auto start = std::chrono::steady_clock::now();
    sqlite3* from = nullptr;
    sqlite3* to = nullptr;
    sqlite3_open(source.c_str(), &from);
    sqlite3_open(target.c_str(), &to);
    sqlite3_backup* b = sqlite3_backup_init(to, "main", from, "main");
    // The init call returns null on failure, and then there is nothing to step or finish.
    if (b) {
        // A negative page count copies all remaining pages in one step. The finish call must come
        // before either connection closes.
        sqlite3_backup_step(b, -1);
        sqlite3_backup_finish(b);
    }
    sqlite3_close(to);
    sqlite3_close(from);
    return msSince(start);
}

void BM_WriteArchive50k(benchmark::State& state) {
    core::Runtime rt(core::HandlerTable{}, 1);
    rt.openDatabase(g_dir / "a" / "shelvio.db");
    const auto key = secret();
    core::archive::WriteParams p;
    p.archivePath = g_dir / "lib.svbackup";
    p.unlockKind = "passphrase";
    p.libraryUuid = "bench";
    p.coversDir = g_dir / "a" / "covers";
    int64_t size = 0;
    double ours = 0, raw = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Runs while the framework's timer is paused, so only writeBackup enters the reported
        // time. The last vacuumed.db stays on disk as the raw input of the restore benchmark.
        raw += rawVacuumInto(g_dir / "a" / "shelvio.db", g_dir / "vacuumed.db");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        size = core::archive::writeBackup(rt, p, key).archiveSizeBytes;
        ours += msSince(start);
    }
    state.counters["archive_MB"] = static_cast<double>(size) / 1048576.0;
    state.counters["raw_ms"] = raw / static_cast<double>(state.iterations());
    // Both are totals over the same iterations, so the count cancels out: 900 ms against 300 ms
    // over three iterations gives a raw_ms of 100 and a ratio of 3.
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
    recordPeakMemory(state);
    rt.shutdown();
}
// Registered before the restore benchmark because that one reads the files this one leaves behind.
// Each iteration rewrites a whole library, so the count is fixed at three.
BENCHMARK(BM_WriteArchive50k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RestoreArchive50k(benchmark::State& state) {
    core::Runtime rt(core::HandlerTable{}, 1);
    const fs::path live = g_dir / "b" / "shelvio.db";
    rt.openDatabase(live);
    const auto key = secret();
    core::archive::RestoreParams p;
    p.archivePath = g_dir / "lib.svbackup";
    // Each iteration restores over the live library of "b", so from the second one on it replaces
    // the books restored before.
    p.mode = "replace";
    p.liveDbPath = live;
    p.coversDir = g_dir / "b" / "covers";
    int64_t books = 0;
    double ours = 0, raw = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The same database as the archive holds, as its write left it.
        raw += rawRestore(g_dir / "vacuumed.db", g_dir / "b" / "raw-restored.db");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        books = core::archive::restoreBackup(rt, p, key).booksAfter;
        ours += msSince(start);
        state.PauseTiming();
        // Clears the rollbacks directory between iterations so that its contents don't pile up on
        // disk; the pause keeps the deletion out of the reported time.
        fs::remove_all(g_dir / "b" / "rollbacks");
        state.ResumeTiming();
    }
    // Only the count from the last iteration is compared.
    if (books != kBooks) state.SkipWithError("the restored library lost books");
    state.counters["raw_ms"] = raw / static_cast<double>(state.iterations());
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
    recordPeakMemory(state);
    rt.shutdown();
}
BENCHMARK(BM_RestoreArchive50k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The process id keeps runs going on at the same time in separate directories.
    g_dir = fs::temp_directory_path() / ("backup_bench_" + std::to_string(::getpid()));
    fs::create_directories(g_dir / "a" / "covers");
    fs::create_directories(g_dir / "b");
    // 200 files of 20,000 bytes give the archive about 4 MB of covers.
    for (int i = 0; i < 200; ++i) std::ofstream(g_dir / "a" / "covers" / ("c" + std::to_string(i) + ".jpg")) << std::string(20000, 'j');
    {
        // The block ends this runtime before the benchmarks open the same database file through
        // their own.
        core::Runtime rt(core::HandlerTable{}, 1);
        rt.openDatabase(g_dir / "a" / "shelvio.db");
        fillLibrary(rt);
        rt.shutdown();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes both libraries, the archive and the raw copies, so it has to follow the last
    // benchmark.
    fs::remove_all(g_dir);
    return 0;
}
