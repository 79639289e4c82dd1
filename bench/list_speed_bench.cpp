// The speed of a 50,000-book library, each figure beside the raw SQLite work on the same rows,
// measured in the same run and interleaved iteration by iteration (medians):
//   - the list load: database to the book list's model (core read and encode, the pieces of the
//     reply decoded into books while the core reads on, search and sort keys, the order in force,
//     the model's rows) against a plain sqlite3 read of the same rows into memory; first load and
//     reload. Target ratio <= 1.8.
//   - the peak memory of both, each in a child process of its own: whole process, and less what
//     it held before the read, and (held_ratio) what ours still holds once the list is shown.
//     Target ratio <= 1.5.
//   - the bulk insert of 50,000 books through BooksStore::create in one transaction against a
//     plain prepared insert of the same rows into a library with the same indexes and triggers
//     (the operation log's included). Target ratio <= 2.
// Counters: raw_ms / ours_ms (or _MB) and ratio. Run by hand: ./bin/list_speed_bench

#include <benchmark/benchmark.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "bench_library.h"
#include "raw_list_read.h"
#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/operation_log.h"
#include "core/db/schema.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "models/book.h"
#include "models/tag.h"
#include "widgets/book_views/book_list_model.h"
#include "services/ffi_service.h"
#include "utils/book_filters.h"

namespace {

FfiService& benchCore() {
    static FfiService facade;
    return facade;
}


using namespace bench;

constexpr int kBooks = 50000;
std::string g_dbPath;
std::string g_dir;

// A memory figure of this process image in MB: "VmHWM:", the peak resident memory (unlike
// ru_maxrss, not carried over from the parent through fork and exec), or "VmRSS:", the resident
// memory now.
double statusMb(const char* key) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    double kb = -1;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, key, n) == 0) kb = std::atof(line + n);
    }
    std::fclose(f);
    return kb / 1024.0;
}

struct Loaded {
    std::shared_ptr<const book_filters::BookListIndex> index;
    std::unique_ptr<BookListModel> model;
};

// What the book list does with a load: the books, the index with the order in force, one
// filter pass and the model's rows.
void loadList(Loaded& list) {
    QList<Book> books = QCoro::waitFor(benchCore().getBooks());
    auto index = std::make_shared<const book_filters::BookListIndex>(std::move(books), list.index);
    index->order(SortBy::author, SortDir::asc);
    book_filters::FilterState filter;
    book_filters::FilterResult shown = book_filters::filterPass(*index, filter, {}, SortBy::author, SortDir::asc);
    if (!list.model) list.model = std::make_unique<BookListModel>([](const QString& key) { return key; });
    list.model->setRows(index, std::move(shown.visible));
    list.index = std::move(index);
}

// Arg 0: a first load (nothing loaded before); 1: a reload over the previous load.
void BM_ListLoadBesideRawRead(benchmark::State& state) {
    const bool reload = state.range(0) == 1;
    sqlite3* db = nullptr;
    sqlite3_open_v2(g_dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<double> raw, ours;
    Loaded kept;
    if (reload) loadList(kept);
    for (auto _ : state) {
        auto start = Clock::now();
        {
            RawRows rows = rawRead(db);
            if (rows.rows != kBooks) state.SkipWithError("raw read: wrong number of rows");
            benchmark::DoNotOptimize(rows.chunks.data());
        }
        raw.push_back(msSince(start));
        Loaded fresh;
        Loaded& list = reload ? kept : fresh;
        start = Clock::now();
        loadList(list);
        ours.push_back(msSince(start));
        if (list.model->rowCount() == 0) state.SkipWithError("no rows shown");
        if (list.index->size() != kBooks) state.SkipWithError("ours: wrong number of books");
        state.SetIterationTime(ours.back() / 1000.0);
    }
    sqlite3_close(db);
    state.counters["raw_ms"] = median(raw);
    state.counters["ours_ms"] = median(ours);
    state.counters["ratio"] = median(ours) / median(raw);
}
BENCHMARK(BM_ListLoadBesideRawRead)->Arg(0)->Arg(1)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// --- peak memory, each side in a child process of its own ---------------------------------------

int runChild(const std::string& mode, const std::string& dbPath) {
    if (mode == "raw") {
        sqlite3* db = nullptr;
        sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        const double before = statusMb("VmRSS:");
        RawRows rows = rawRead(db);
        benchmark::DoNotOptimize(rows.chunks.data());
        std::printf("%.1f %.1f %.1f\n", statusMb("VmHWM:"), before, statusMb("VmRSS:"));
        sqlite3_close(db);
        return rows.rows == kBooks ? 0 : 1;
    }
    int argc = 1;
    char name[] = "list_speed_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qunsetenv("CORE_LIB_DIR");
    QCoro::waitFor(core_bridge::CoreLib::instance().init());
    QCoro::waitFor(core_api::initBackend(QString::fromStdString(dbPath)));
    const double before = statusMb("VmRSS:");
    Loaded list;
    loadList(list);
    std::printf("%.1f %.1f %.1f\n", statusMb("VmHWM:"), before, statusMb("VmRSS:"));
    std::fflush(stdout);
    QCoro::waitFor(core_api::shutdownBackendFfi());
    return list.model->rowCount() > 0 ? 0 : 1;
}

// The child's peak, its resident memory just before the read (library open, core loaded) and
// once the rows are held; false when it failed.
bool childPeak(const char* mode, double& peak, double& before, double& after) {
    int out[2];
    if (pipe(out) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl("/proc/self/exe", "list_speed_bench", "--peak-child", mode, g_dbPath.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return std::sscanf(text.c_str(), "%lf %lf %lf", &peak, &before, &after) == 3;
}

// ratio: the whole processes' peaks; load_ratio: each peak less what the process held just before
// the read, which leaves out the core library and Qt that only our side loads; held_ratio: the
// resident memory once the rows are held (for us: the list shown), beside the raw peak.
void BM_PeakMemoryBesideRawRead(benchmark::State& state) {
    double raw = 0, rawBefore = 0, rawAfter = 0, ours = 0, oursBefore = 0, oursAfter = 0;
    for (auto _ : state) {
        if (!childPeak("raw", raw, rawBefore, rawAfter) || !childPeak("list", ours, oursBefore, oursAfter)) {
            state.SkipWithError("a child process failed");
            return;
        }
    }
    state.counters["raw_MB"] = raw;
    state.counters["ours_MB"] = ours;
    state.counters["ratio"] = ours / raw;
    state.counters["raw_load_MB"] = raw - rawBefore;
    state.counters["ours_load_MB"] = ours - oursBefore;
    state.counters["load_ratio"] = (ours - oursBefore) / (raw - rawBefore);
    state.counters["ours_held_MB"] = oursAfter;
    state.counters["held_ratio"] = oursAfter / raw;
}
BENCHMARK(BM_PeakMemoryBesideRawRead)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- bulk insert ------------------------------------------------------------------------------

constexpr const char* kInsertSql =
    "INSERT INTO books (id, title, author, isbn, isbn_norm, summary, publisher, publication_year, "
    "cover_url, large_cover_url, reading_status, shelf_position, user_rating, subjects, created_at, "
    "updated_at, finished_reading_at, started_reading_at, owned, price, digital_formats, private, "
    "page_count, added_at, hub_cover_upload_failed_at, wanted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
    "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25)";

struct InsertRows {
    std::vector<corewire::CoreBook> books;
    std::vector<std::string> ids, norms, formats;
};

const InsertRows& insertRows() {
    static const InsertRows rows = [] {
        InsertRows r;
        for (int i = 0; i < kBooks; ++i) {
            r.books.push_back(bench::libraryBook(i));
            r.ids.push_back(core::newUuid());
            r.norms.push_back(core::normalizeIsbn(*r.books.back().isbn));
            r.formats.push_back(r.books.back().digitalFormats ? R"(["epub","pdf"])" : "");
        }
        return r;
    }();
    return rows;
}

std::string emptyLibrary(const char* name) {
    const std::string path = g_dir + "/" + name + ".db";
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    // As the running core opens a library, for both sides: every write also leaves its
    // operation-log entry, raw or not.
    core::syncOperationLogTriggers(s);
    return path;
}

void bindOpt(sqlite3_stmt* st, int i, const std::optional<std::string>& v) {
    if (v) sqlite3_bind_text(st, i, v->data(), int(v->size()), SQLITE_TRANSIENT);
    else sqlite3_bind_null(st, i);
}
void bindOpt(sqlite3_stmt* st, int i, const std::optional<int32_t>& v) {
    if (v) sqlite3_bind_int(st, i, *v);
    else sqlite3_bind_null(st, i);
}

double rawInsert(const std::string& path) {
    const InsertRows& rows = insertRows();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    const std::string now = core::utcNowText();
    const auto start = Clock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kInsertSql, -1, &st, nullptr);
    for (size_t i = 0; i < rows.books.size(); ++i) {
        const corewire::CoreBook& b = rows.books[i];
        sqlite3_bind_text(st, 1, rows.ids[i].data(), int(rows.ids[i].size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, b.title.data(), int(b.title.size()), SQLITE_TRANSIENT);
        bindOpt(st, 3, b.author);
        bindOpt(st, 4, b.isbn);
        sqlite3_bind_text(st, 5, rows.norms[i].data(), int(rows.norms[i].size()), SQLITE_TRANSIENT);
        bindOpt(st, 6, b.summary);
        bindOpt(st, 7, b.publisher);
        bindOpt(st, 8, b.publicationYear);
        bindOpt(st, 9, b.coverUrl);
        bindOpt(st, 10, b.largeCoverUrl);
        bindOpt(st, 11, b.readingStatus);
        bindOpt(st, 12, b.shelfPosition);
        bindOpt(st, 13, b.userRating);
        bindOpt(st, 14, b.subjects);
        sqlite3_bind_text(st, 15, now.data(), int(now.size()), SQLITE_TRANSIENT);
        bindOpt(st, 16, b.finishedReadingAt);
        bindOpt(st, 17, b.startedReadingAt);
        sqlite3_bind_int(st, 18, b.owned);
        if (b.price) sqlite3_bind_double(st, 19, *b.price);
        else sqlite3_bind_null(st, 19);
        if (b.digitalFormats) sqlite3_bind_text(st, 20, rows.formats[i].data(), int(rows.formats[i].size()), SQLITE_TRANSIENT);
        else sqlite3_bind_null(st, 20);
        sqlite3_bind_int(st, 21, b.isPrivate);
        bindOpt(st, 22, b.pageCount);
        sqlite3_bind_text(st, 23, now.data(), int(now.size()), SQLITE_TRANSIENT);
        bindOpt(st, 24, b.hubCoverUploadFailedAt);
        sqlite3_bind_int(st, 25, 0);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = msSince(start);
    sqlite3_close(db);
    return ms;
}

double storeInsert(const std::string& path) {
    const InsertRows& rows = insertRows();
    core::Database db(path);
    const auto start = Clock::now();
    {
        core::DbSession s = db.session();
        core::Transaction tx(s);
        core::BooksStore store(s);
        for (const corewire::CoreBook& b : rows.books) benchmark::DoNotOptimize(store.create(b));
        tx.commit();
    }
    return msSince(start);
}

void BM_BulkInsertBesideRawInsert(benchmark::State& state) {
    insertRows();
    std::vector<double> raw, ours;
    for (auto _ : state) {
        raw.push_back(rawInsert(emptyLibrary("raw-insert")));
        ours.push_back(storeInsert(emptyLibrary("store-insert")));
        state.SetIterationTime(ours.back() / 1000.0);
    }
    state.counters["raw_ms"] = median(raw);
    state.counters["ours_ms"] = median(ours);
    state.counters["ratio"] = median(ours) / median(raw);
}
BENCHMARK(BM_BulkInsertBesideRawInsert)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--peak-child") == 0) return runChild(argv[2], argv[3]);

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = dir.path().toStdString();
    g_dbPath = g_dir + "/bench.db";
    bench::fillLibrary(g_dbPath, kBooks);
    qunsetenv("CORE_LIB_DIR");
    QCoro::waitFor(core_bridge::CoreLib::instance().init());
    QCoro::waitFor(core_api::initBackend(QString::fromStdString(g_dbPath)));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QCoro::waitFor(core_api::shutdownBackendFfi());
    return 0;
}
