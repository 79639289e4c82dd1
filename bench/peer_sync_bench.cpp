// Library B reads library A's catalogue of 20,000 books over loopback: once in full, then a
// delta of 100 changed books. Counters: bytes of reply bodies on the wire per read.

#include <benchmark/benchmark.h>

#include <httplib.h>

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
    }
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

void BM_FullRead(benchmark::State& state) {
    Setup& s = setup();
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A peer B has never read.
        const json peer = s.b->post("/api/peers/connect", json{{"name", "A"}, {"url", s.a->url()}});
        httplib::Client("127.0.0.1", std::stoi(s.b->url().substr(17))).Delete("/api/peers/" + std::to_string(peer.value("id", 0)));
        s.b->post("/api/peers/connect", json{{"name", "A"}, {"url", s.a->url()}});
        state.ResumeTiming();
        const json r = s.b->post("/api/peers/sync_by_url", json{{"url", s.a->url()}});
        if (r.value("mode", "") != "full" || r.value("books", 0) != kBooks) state.SkipWithError("not a full read");
        bytes = r.value("bytes", 0.0);
    }
    state.counters["bytes_on_wire"] = bytes;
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

BENCHMARK(BM_FullRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Delta100)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
