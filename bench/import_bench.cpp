// A 50,000-row CSV through the native spreadsheet import. The file is read a piece at a time: the
// resident memory measured while rows go by must not grow with the file. Run by hand:
// ./bin/import_bench — time per import, rows per second of wall time (the work runs on the core's
// threads, not the one that waits), and the growth of resident memory during the import
// (rss_growth_MB) next to the file's size. The import into the core is measured beside a raw
// SQLite insert of the same rows into a library of the same schema, in the same run: target
// under 10 s for 50,000 rows and ratio (ours / raw) <= 3. After it, the operation log's share of
// the database (log_share).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "backends/native_backup_backend.h"
#include "backends/spreadsheet_importer.h"
#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/operation_log.h"
#include "core/db/schema.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "corewire/records/core_book.h"
#include "services/ffi_service.h"

namespace {

FfiService& benchCore() {
    static FfiService facade;
    return facade;
}


QString g_dir;

double residentMb() {
    long pages = 0, resident = 0;
    std::ifstream statm("/proc/self/statm");
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// The i-th of a run of valid ISBN-13s: the import refuses a wrong check digit.
std::string isbn13(int i) {
    std::string digits = "978" + std::to_string(100000000 + i);
    int sum = 0;
    for (size_t k = 0; k < digits.size(); ++k) sum += (digits[k] - '0') * (k % 2 ? 3 : 1);
    return digits + char('0' + (10 - sum % 10) % 10);
}

QString writeCsv(int rows) {
    const QString path = g_dir + QStringLiteral("/books-%1.csv").arg(rows);
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << "Title,Author,ISBN,Publisher,Year Published,My Rating,Exclusive Shelf,Date Read,Notes\n";
    const std::string note(120, 'n');
    for (int i = 0; i < rows; ++i) {
        out << "\"The Collected Adventures, Volume " << i << "\",Author " << i % 997 << ",=\"" << isbn13(i) << "\",Publisher " << i % 211 << "," << 1900 + i % 125 << "," << i % 6 << ","
            << (i % 2 ? "read" : "to-read") << ",2024/0" << 1 + i % 9 << "/1" << i % 10 << "," << note << "\n";
    }
    return path;
}

// The parse and build of every row, handed to a target that keeps nothing. The largest file
// stays under the importer's row cap (200,000 rows with the header).
void BM_ImportCsvStreaming(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const QString path = writeCsv(rows);
    double growth = 0;
    int imported = 0;
    for (auto _ : state) {
        const double before = residentMb();
        double peak = before;
        SpreadsheetTarget target;
        target.storeBatch = [&](std::vector<core_api::SpreadsheetBook> books) -> QCoro::Task<std::vector<core_api::StoredSpreadsheetBook>> {
            benchmark::DoNotOptimize(books);
            peak = std::max(peak, residentMb());
            co_return std::vector<core_api::StoredSpreadsheetBook>(books.size());
        };
        SpreadsheetImport file;
        file.filePath = path;
        const SpreadsheetImportResult r = QCoro::waitFor(spreadsheet_importer::run(file, target));
        imported = r.imported;
        growth = std::max(growth, peak - before);
    }
    if (imported != rows) state.SkipWithError("rows were lost");
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1048576.0;
    state.counters["rss_growth_MB"] = growth;
}
BENCHMARK(BM_ImportCsvStreaming)->Arg(10000)->Arg(50000)->Arg(150000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void recordLogShare(benchmark::State& state);

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The rows of writeCsv as the import makes them, inserted straight: one transaction of prepared
// inserts into a fresh library of the same schema, with the triggers the core adds when it opens
// a library (the operation log's among them), so both sides log every row.
double rawInsert(int rows) {
    const std::string path = (g_dir + QStringLiteral("/raw-%1.db").arg(rows)).toStdString();
    std::remove(path.c_str());
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    core::syncOperationLogTriggers(s);
    const std::string note(120, 'n');
    const auto start = std::chrono::steady_clock::now();
    core::Transaction tx(s);
    core::BooksStore store(s);
    for (int i = 0; i < rows; ++i) {
        corewire::CoreBook b = corewire::makeCoreBook("The Collected Adventures, Volume " + std::to_string(i), true, false);
        b.author = "Author " + std::to_string(i % 997);
        b.isbn = isbn13(i);
        b.publisher = "Publisher " + std::to_string(i % 211);
        b.publicationYear = 1900 + i % 125;
        b.readingStatus = i % 2 ? "read" : "to_read";
        store.add(b);
    }
    tx.commit();
    return msSince(start);
}

// The whole road: every row becomes a book in the core, a batch per transaction.
void BM_ImportCsvIntoCoreBesideRawInsert(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const QString path = writeCsv(rows);
    NativeBackupBackend backup(benchCore());
    double growth = 0, raw = 0, ours = 0;
    for (auto _ : state) {
        raw = rawInsert(rows);
        const double before = residentMb();
        double peak = before;
        SpreadsheetImport file;
        file.filePath = path;
        file.onProgress = [&](int, int) { peak = std::max(peak, residentMb()); };
        const auto start = std::chrono::steady_clock::now();
        const SpreadsheetImportResult r = QCoro::waitFor(backup.importSpreadsheet(file));
        ours = msSince(start);
        state.SetIterationTime(ours / 1000.0);
        if (r.imported != rows) state.SkipWithError("rows were lost");
        growth = std::max(growth, peak - before);
    }
    state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rss_growth_MB"] = growth;
    state.counters["raw_ms"] = raw;
    state.counters["ours_ms"] = ours;
    state.counters["ratio"] = raw > 0 ? ours / raw : 0;
    recordLogShare(state);
}
BENCHMARK(BM_ImportCsvIntoCoreBesideRawInsert)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The operation log's share of the library after the import: its table and index pages beside
// all pages of the database (WAL included).
void recordLogShare(benchmark::State& state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((g_dir + QStringLiteral("/bench.db")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    auto number = [&](const char* sql) {
        sqlite3_stmt* st = nullptr;
        double v = 0;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) v = sqlite3_column_double(st, 0);
        sqlite3_finalize(st);
        return v;
    };
    const double total = number("SELECT page_count * page_size FROM pragma_page_count, pragma_page_size");
    const double log = number("SELECT COALESCE(sum(pgsize), 0) FROM dbstat WHERE name IN (SELECT name FROM sqlite_master"
                              " WHERE tbl_name = 'operation_log' AND type IN ('table', 'index'))");
    const double entries = number("SELECT count(*) FROM operation_log");
    sqlite3_close(db);
    state.counters["db_MB"] = total / 1048576.0;
    state.counters["log_MB"] = log / 1048576.0;
    state.counters["log_share"] = total > 0 ? log / total : 0;
    state.counters["log_entries"] = entries;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = dir.path();
    qunsetenv("CORE_LIB_DIR");
    QCoro::waitFor(core_bridge::CoreLib::instance().init());
    QCoro::waitFor(core_api::initBackend(dir.filePath(QStringLiteral("bench.db"))));
    benchCore().markInitialized();
    // Row-level log lines would dominate the measurement.
    qputenv("QT_LOGGING_RULES", "*.debug=false");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QCoro::waitFor(core_api::shutdownBackendFfi());
    return 0;
}
