// Library B reads library A's catalogue of 20,000 books over loopback: once in full, then a
// delta of 100 changed books. Counters: bytes of reply bodies on the wire per read; for the full
// read, "ratio" of its median to the median of the raw work on the same rows, timed in the same
// iterations: A's rows read from A's file and inserted into a table of the cache's shape with one
// prepared statement in one transaction; for the delta, "of_full", its share of a full read.
// Each runs alone as well (--benchmark_filter).

#include <benchmark/benchmark.h>

#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core/http/http_server.h"
#include "core/runtime/runtime.h"
#include "core/ops/ops.h"
#include <unistd.h>

namespace {

using nlohmann::json;
constexpr int kBooks = 20000;
constexpr int kChanges = 100;

void fillLibrary(const std::filesystem::path& path) {
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    core::Transaction tx(s);
    core::BooksStore store(s);
    for (int i = 0; i < kBooks; ++i) {
        corewire::CoreBook b = corewire::makeCoreBook("The Collected Adventures, Volume " + std::to_string(i), true, false);
        b.author = "Firstname Lastname-" + std::to_string(i % 997);
        b.isbn = "978" + std::to_string(1000000000 + i);
        b.summary = std::string(300, 'x');
        b.publisher = "Publishing House " + std::to_string(i % 211);
        b.publicationYear = 1900 + i % 125;
        store.create(b);
    }
    tx.commit();
}

core::HandlerTable allOps() {
    core::HandlerTable table;
    core::registerAllOps(table);
    return table;
}

class Library final {
public:
    explicit Library(const std::filesystem::path& db) : _rt(allOps(), 2) {
        _rt.openDatabase(db);
        _rt.httpServer().setBindHost("127.0.0.1");
        _port = _rt.httpServer().start(0);
        _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
        _client->set_read_timeout(120, 0);
        // The bench is the library's owner.
        _client->set_bearer_token_auth(_rt.httpServer().ownerSecret());
    }
    void del(const std::string& path) { _client->Delete(path); }
    ~Library() {
        _client.reset();
        _rt.shutdown();
    }
    json post(const std::string& path, const json& body) {
        auto r = _client->Post(path, body.dump(), "application/json");
        return r ? json::parse(r->body, nullptr, false) : json();
    }
    json put(const std::string& path, const json& body) {
        auto r = _client->Put(path, body.dump(), "application/json");
        return r ? json::parse(r->body, nullptr, false) : json();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port); }

private:
    core::Runtime _rt;
    uint16_t _port = 0;
    std::unique_ptr<httplib::Client> _client;
};

struct Setup {
    std::filesystem::path dir;
    std::unique_ptr<Library> a, b;
    std::vector<std::string> ids;
    int peerId = 0;
    Setup() {
        dir = std::filesystem::temp_directory_path() / ("peer-sync-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        fillLibrary(dir / "a.sqlite");
        a = std::make_unique<Library>(dir / "a.sqlite");
        b = std::make_unique<Library>(dir / "b.sqlite");
        const json full = json::parse(httplib::Client("127.0.0.1", std::stoi(a->url().substr(17)))
                                          .Get("/api/books?owned_only=true&page=1&limit=" + std::to_string(kChanges))
                                          ->body);
        for (const json& book : full["books"]) ids.push_back(book["id"]);
        peerId = b->post("/api/peers/connect", json{{"name", "A"}, {"url", a->url()}}).value("id", 0);
    }
    ~Setup() {
        a.reset();
        b.reset();
        std::filesystem::remove_all(dir);
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// The raw side: A's rows as peers see them, read straight from A's file and inserted into a
// table with the cache's columns, keys and index, one prepared statement in one transaction.
// Each row keeps its values in the place of the stored book text, length-prefixed side by side
// (as many bytes as the book's text), so both write the same rows; neither wire, nor format,
// nor parse. Milliseconds.
double rawDumpAndInsert(const std::filesystem::path& aPath, const std::filesystem::path& rawPath) {
    const auto start = std::chrono::steady_clock::now();
    sqlite3* a = nullptr;
    sqlite3_open_v2(aPath.c_str(), &a, SQLITE_OPEN_READONLY, nullptr);
    sqlite3* db = nullptr;
    sqlite3_open(rawPath.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL;"
                 "CREATE TABLE IF NOT EXISTS peer_books (peer_id INTEGER NOT NULL, remote_id TEXT NOT NULL, isbn TEXT,"
                 " isbn_norm TEXT, title TEXT NOT NULL, author TEXT, cover_url TEXT, publisher TEXT,"
                 " publication_year INTEGER, subjects TEXT, available_copies INTEGER, owned INTEGER NOT NULL DEFAULT 1,"
                 " wanted INTEGER NOT NULL DEFAULT 0, data_json TEXT, cached_at TEXT NOT NULL,"
                 " PRIMARY KEY (peer_id, remote_id));"
                 "CREATE INDEX IF NOT EXISTS peer_books_isbn ON peer_books (isbn_norm);"
                 "BEGIN; DELETE FROM peer_books;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(a,
                       "SELECT id, isbn, isbn_norm, title, author, cover_url, publisher, publication_year, subjects,"
                       " summary, large_cover_url, reading_status, finished_reading_at, started_reading_at, user_rating,"
                       " price, digital_formats, page_count, added_at, hub_cover_upload_failed_at, shelf_position,"
                       " created_at, updated_at FROM books WHERE owned = 1 AND private = 0 AND wanted = 0 ORDER BY rowid",
                       -1, &read, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO peer_books (peer_id, remote_id, isbn, isbn_norm, title, author, cover_url, publisher,"
                       " publication_year, subjects, owned, data_json, cached_at)"
                       " VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, ?10, '2026-01-01T00:00:00Z')",
                       -1, &st, nullptr);
    std::string row;
    while (sqlite3_step(read) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(read);
        row.clear();
        for (int c = 0; c < columns; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(read, c));
            const auto n = static_cast<uint32_t>(sqlite3_column_bytes(read, c));
            row.append(reinterpret_cast<const char*>(&n), sizeof n);
            if (text) row.append(text, n);
        }
        for (int c = 0; c < 9; ++c) sqlite3_bind_value(st, c + 1, sqlite3_column_value(read, c));
        sqlite3_bind_blob(st, 10, row.data(), static_cast<int>(row.size()), SQLITE_STATIC);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    sqlite3_close(a);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double medianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The full reads timed so far, for the delta's share of one.
std::vector<double> g_fullMs;

// B forgets A and connects again: its next read of A is a full one. Milliseconds of that read;
// negative when it was not the full read of every book.
double timedFullRead(Setup& s, double* bytes) {
    s.b->del("/api/peers/" + std::to_string(s.peerId));
    s.peerId = s.b->post("/api/peers/connect", json{{"name", "A"}, {"url", s.a->url()}}).value("id", 0);
    const auto start = std::chrono::steady_clock::now();
    const json r = s.b->post("/api/peers/sync_by_url", json{{"url", s.a->url()}});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!r.is_object() || r.value("mode", "") != "full" || r.value("books", 0) != kBooks) return -1;
    if (bytes) *bytes = r.value("bytes", 0.0);
    g_fullMs.push_back(ms);
    return ms;
}

void BM_FullRead(benchmark::State& state) {
    Setup& s = setup();
    double bytes = 0;
    std::vector<double> full, raw;
    for (auto _ : state) {
        raw.push_back(rawDumpAndInsert(s.dir / "a.sqlite", s.dir / "raw.sqlite"));
        const double ms = timedFullRead(s, &bytes);
        if (ms < 0) {
            state.SkipWithError("not a full read");
            break;
        }
        full.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["bytes_on_wire"] = bytes;
    state.counters["raw_ms"] = medianOf(raw);
    state.counters["ours_ms"] = medianOf(full);
    state.counters["ratio"] = medianOf(raw) > 0 ? medianOf(full) / medianOf(raw) : 0;
}

// "of_full": the delta's median beside the median full read of this run (one is timed here when
// none was).
void BM_Delta100(benchmark::State& state) {
    Setup& s = setup();
    double bytes = 0;
    int round = 0;
    if (g_fullMs.empty() && timedFullRead(s, nullptr) < 0) {
        state.SkipWithError("the full read before the deltas failed");
        for (auto _ : state) {
        }
        return;
    }
    std::vector<double> delta;
    for (auto _ : state) {
        ++round;
        for (const std::string& id : s.ids) {
            s.a->put("/api/books/" + id, json{{"title", "Changed " + std::to_string(round) + " " + id}});
        }
        const auto start = std::chrono::steady_clock::now();
        const json r = s.b->post("/api/peers/sync_by_url", json{{"url", s.a->url()}});
        delta.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!r.is_object() || r.value("mode", "") != "delta") {
            state.SkipWithError("not a delta");
            break;
        }
        state.SetIterationTime(delta.back() / 1000.0);
        bytes = r.value("bytes", 0.0);
    }
    state.counters["bytes_on_wire"] = bytes;
    state.counters["full_ms"] = medianOf(g_fullMs);
    state.counters["of_full"] = medianOf(g_fullMs) > 0 ? medianOf(delta) / medianOf(g_fullMs) : 0;
}

BENCHMARK(BM_FullRead)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_Delta100)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
