// A book list imported into a collection over real HTTP on 127.0.0.1, beside the raw SQLite work
// on the same rows, at 8,000, 16,000 and 64,000 lines. The library holds a book for every other
// line (found by ISBN); the other lines add new books, a few dozen of them under the same common
// titles (as a list of several "Poems" or "Selected Stories" by different authors does).
//   ours: POST /api/collections/{id}/books with the CSV file, the running core's reply included.
//   raw:  one transaction of prepared inserts of the new books and every membership row into a
//         library of the same schema (without the operation-log triggers of a running core);
//         raw_mem: the same with statement journals in memory, as the import keeps them.
// Target ratio (ours / raw) <= 2; ratio_mem is ours / raw_mem. Counters: raw_ms, raw_mem_ms,
// ours_ms, ratio, ratio_mem. Run by hand:
// ./bin/collection_import_bench

#include <benchmark/benchmark.h>

#include <httplib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core/http/http_server.h"
#include "core/ops/ops.h"
#include "core/runtime/handler_table.h"
#include "core/runtime/runtime.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool ignoreImportPost(int64_t, void*) { return true; }

std::string isbnOfBook(int i) {
    std::string n = std::to_string(i);
    return "9781" + std::string(n.size() < 9 ? 9 - n.size() : 0, '0') + n;
}

struct ListLine {
    std::string isbn, title, author;
    bool known = false;  // a book of the library
};

std::vector<ListLine> listLines(int lines) {
    std::vector<ListLine> out;
    for (int i = 0; i < lines; ++i) {
        const int n = i / 2;
        if (i % 2 == 0) {
            out.push_back({isbnOfBook(n), "Book number " + std::to_string(n), "Author " + std::to_string(n % 997), true});
        } else {
            const std::string title = n % 8 == 0 ? "Poems " + std::to_string(n % 40) : "Listed title " + std::to_string(n);
            out.push_back({isbnOfBook(lines + n), title, "Someone " + std::to_string(n), false});
        }
    }
    return out;
}

std::string csvOf(const std::vector<ListLine>& lines) {
    std::string csv = "isbn;title;author\r\n";
    for (const ListLine& l : lines) csv += l.isbn + ";" + l.title + ";" + l.author + "\r\n";
    return csv;
}

class ImportLibrary final {
public:
    ImportLibrary(const fs::path& dir, const std::vector<ListLine>& lines, bool serve) : _dir(dir) {
        fs::remove_all(_dir);
        fs::create_directories(_dir);
        path = _dir / "library.db";
        {
            core::Database db(path);
            core::DbSession s = db.session();
            core::applyMigrations(s, core::schemaSteps());
            core::Transaction tx(s);
            core::BooksStore store(s);
            for (const ListLine& l : lines) {
                if (!l.known) continue;
                corewire::CoreBook b = corewire::makeCoreBook(l.title, true, false);
                b.author = l.author;
                b.isbn = l.isbn;
                store.add(b);
            }
            s.exec("INSERT INTO collections (id, name, source, created_at, updated_at)"
                   " VALUES ('imported', 'Imported', 'manual', '2026-01-01', '2026-01-01')");
            tx.commit();
        }
        if (!serve) return;
        core::HandlerTable table;
        core::registerAllOps(table);
        _rt = std::make_unique<core::Runtime>(std::move(table), 2);
        _rt->setPostFn(&ignoreImportPost);
        _rt->openDatabase(path);
        _rt->httpServer().setBindHost("127.0.0.1");
        port = _rt->httpServer().start(0);
        ownerSecret = _rt->httpServer().ownerSecret();
    }
    ~ImportLibrary() {
        if (_rt) _rt->shutdown();
        _rt.reset();
        fs::remove_all(_dir);
    }

    fs::path path;
    uint16_t port = 0;
    std::string ownerSecret;  // the bench is the library's owner

private:
    fs::path _dir;
    std::unique_ptr<core::Runtime> _rt;
};

double importOverHttp(const fs::path& dir, const std::vector<ListLine>& lines, const std::string& csv, std::string& error) {
    ImportLibrary library(dir, lines, true);
    httplib::Client c("127.0.0.1", library.port);
    c.set_bearer_token_auth(library.ownerSecret);
    c.set_read_timeout(3600);
    const httplib::MultipartFormDataItems form = {{"file", csv, "list.csv", "text/csv"}};
    const auto start = Clock::now();
    auto r = c.Post("/api/collections/imported/books?owned=true", form);
    const double ms = msSince(start);
    if (!r || r->status != 200) error = r ? r->body : "no reply";
    else if (r->body.find("\"imported\":" + std::to_string(lines.size())) == std::string::npos) error = r->body;
    return ms;
}

void bindImportText(sqlite3_stmt* st, int i, const std::string& v) {
    sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// The same rows written straight, line by line: the new book, then the membership. With
// `tempInMemory`, under the temp_store setting the import itself runs with.
double rawImport(const fs::path& dir, const std::vector<ListLine>& lines, bool tempInMemory) {
    ImportLibrary library(dir, lines, false);
    std::vector<std::string> knownIds;
    sqlite3* db = nullptr;
    sqlite3_open_v2(library.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    const std::string now = core::utcNowText();
    if (tempInMemory) sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    const auto start = Clock::now();
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT id FROM books ORDER BY rowid", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) knownIds.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* book = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO books (id, title, author, isbn, isbn_norm, owned, private, created_at, updated_at,"
                       " added_at) VALUES (?1, ?2, ?3, ?4, ?4, 1, 0, ?5, ?5, ?5)",
                       -1, &book, nullptr);
    sqlite3_stmt* member = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO collection_books (collection_id, book_id, added_at) VALUES ('imported', ?1, ?2)",
                       -1, &member, nullptr);
    size_t known = 0;
    for (const ListLine& l : lines) {
        std::string id;
        if (l.known) {
            id = knownIds[known++];
        } else {
            id = core::newUuid();
            bindImportText(book, 1, id);
            bindImportText(book, 2, l.title);
            bindImportText(book, 3, l.author);
            bindImportText(book, 4, l.isbn);
            bindImportText(book, 5, now);
            sqlite3_step(book);
            sqlite3_reset(book);
        }
        bindImportText(member, 1, id);
        bindImportText(member, 2, now);
        sqlite3_step(member);
        sqlite3_reset(member);
    }
    sqlite3_finalize(book);
    sqlite3_finalize(member);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = msSince(start);
    sqlite3_close(db);
    return ms;
}

void BM_CollectionImportBesideRawInsert(benchmark::State& state) {
    const std::vector<ListLine> lines = listLines(static_cast<int>(state.range(0)));
    const std::string csv = csvOf(lines);
    const fs::path dir = fs::temp_directory_path() / ("collection_import_bench_" + std::to_string(::getpid()));
    std::vector<double> raw, rawMem, ours;
    for (auto _ : state) {
        raw.push_back(rawImport(dir, lines, false));
        rawMem.push_back(rawImport(dir, lines, true));
        std::string error;
        ours.push_back(importOverHttp(dir, lines, csv, error));
        if (!error.empty()) {
            state.SkipWithError(error.substr(0, 300).c_str());
            return;
        }
        state.SetIterationTime(ours.back() / 1000.0);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["raw_ms"] = medianOf(raw);
    state.counters["ours_ms"] = medianOf(ours);
    state.counters["ratio"] = medianOf(ours) / medianOf(raw);
    state.counters["raw_mem_ms"] = medianOf(rawMem);
    state.counters["ratio_mem"] = medianOf(ours) / medianOf(rawMem);
}
BENCHMARK(BM_CollectionImportBesideRawInsert)
    ->Arg(8000)
    ->Arg(16000)
    ->Arg(64000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
