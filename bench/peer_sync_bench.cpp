// Library B reads library A's catalogue of 20,000 books over loopback: once in full, then a
// delta of 100 changed books. Counters: bytes of reply bodies on the wire per read; for the full
// read, "ratio" to the raw work on the same reply (fetch it, parse it, insert its rows into a table
// of the cache's shape with one prepared statement in one transaction), timed in the same iteration;
// "fetch_ms" is the part of it that waits for the reply, the same for both.

#include <benchmark/benchmark.h>

#include <httplib.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

double g_fetchMs = 0;

// The raw side: the same GET, parsed, its rows written with the cache table's columns, keys and
// index. Milliseconds.
double rawReadAndInsert(const std::filesystem::path& dbPath, const std::string& aUrl) {
    const auto start = std::chrono::steady_clock::now();
    httplib::Client client("127.0.0.1", std::stoi(aUrl.substr(17)));
    client.set_read_timeout(120, 0);
    const auto reply = client.Get("/api/books?owned_only=true");
    g_fetchMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const json body = json::parse(reply->body);
    const json& books = body.is_object() ? body["books"] : body;
    sqlite3* db = nullptr;
    sqlite3_open(dbPath.c_str(), &db);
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
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO peer_books (peer_id, remote_id, isbn, isbn_norm, title, author, cover_url, publisher,"
                       " publication_year, subjects, owned, data_json, cached_at)"
                       " VALUES (1, ?1, ?2, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, '2026-01-01T00:00:00Z')",
                       -1, &st, nullptr);
    auto text = [&](int index, const json& book, const char* key) {
        const auto it = book.find(key);
        if (it != book.end() && it->is_string()) {
            const std::string& v = it->get_ref<const std::string&>();
            sqlite3_bind_text(st, index, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(st, index);
        }
    };
    for (const json& book : books) {
        text(1, book, "id");
        text(2, book, "isbn");
        text(3, book, "title");
        text(4, book, "author");
        text(5, book, "cover_url");
        text(6, book, "publisher");
        if (book.contains("publication_year") && book["publication_year"].is_number_integer()) {
            sqlite3_bind_int64(st, 7, book["publication_year"].get<int64_t>());
        } else {
            sqlite3_bind_null(st, 7);
        }
        if (book.contains("subjects") && book["subjects"].is_array()) {
            const std::string v = book["subjects"].dump();
            sqlite3_bind_text(st, 8, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(st, 8);
        }
        const std::string data = book.dump();
        sqlite3_bind_text(st, 9, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_FullRead(benchmark::State& state) {
    Setup& s = setup();
    double bytes = 0;
    double full = 0, raw = 0;
    for (auto _ : state) {
        state.PauseTiming();
        raw += rawReadAndInsert(s.dir / "raw.sqlite", s.a->url());
        // A peer B has never read.
        const json peer = s.b->post("/api/peers/connect", json{{"name", "A"}, {"url", s.a->url()}});
        s.b->del("/api/peers/" + std::to_string(peer.value("id", 0)));
        s.b->post("/api/peers/connect", json{{"name", "A"}, {"url", s.a->url()}});
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const json r = s.b->post("/api/peers/sync_by_url", json{{"url", s.a->url()}});
        full += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (r.value("mode", "") != "full" || r.value("books", 0) != kBooks) state.SkipWithError("not a full read");
        bytes = r.value("bytes", 0.0);
    }
    state.counters["bytes_on_wire"] = bytes;
    state.counters["raw_ms"] = raw / static_cast<double>(state.iterations());
    state.counters["fetch_ms"] = g_fetchMs / static_cast<double>(state.iterations());
    state.counters["ratio"] = raw > 0 ? full / raw : 0;
}

void BM_Delta100(benchmark::State& state) {
    Setup& s = setup();
    double bytes = 0;
    int round = 0;
    s.b->post("/api/peers/sync_by_url", json{{"url", s.a->url()}});
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (const std::string& id : s.ids) {
            s.a->put("/api/books/" + id, json{{"title", "Changed " + std::to_string(round) + " " + id}});
        }
        state.ResumeTiming();
        const json r = s.b->post("/api/peers/sync_by_url", json{{"url", s.a->url()}});
        if (r.value("mode", "") != "delta") state.SkipWithError("not a delta");
        bytes = r.value("bytes", 0.0);
    }
    state.counters["bytes_on_wire"] = bytes;
}

BENCHMARK(BM_FullRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Delta100)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
