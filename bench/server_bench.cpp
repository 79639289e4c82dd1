// The core's HTTP server under load, over real HTTP on 127.0.0.1:
// - a catalogue read while failing logins are in flight (the target: at most twice the read
//   time without them), at the real password-hash cost;
// - small requests on one keep-alive connection;
// - importing a 50,000-row CSV file into a collection, half of the rows matching books of a
//   50,000-book library by ISBN, half adding books.
// Run by hand: ./bin/server_bench

#include <benchmark/benchmark.h>

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/auth/auth_store.h"
#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/http/http_server.h"
#include "core/ops/ops.h"
#include "core/runtime/handler_table.h"
#include "core/runtime/runtime.h"

namespace {

namespace fs = std::filesystem;

bool ignorePost(int64_t, void*) { return true; }

std::string padded(int i) {
    std::string n = std::to_string(i);
    return std::string(n.size() < 9 ? 9 - n.size() : 0, '0') + n;
}

// ISBN-13 texts whose numbers differ; matching only looks at the normalised digits.
std::string isbnOf(int i) { return "9781" + padded(i); }

class Library final {
public:
    explicit Library(int books, bool loginRequired) : _dir(fs::temp_directory_path() / ("server_bench_" + std::to_string(::getpid()))) {
        fs::remove_all(_dir);
        fs::create_directories(_dir);
        core::HandlerTable table;
        core::registerAllOps(table);
        _rt = std::make_unique<core::Runtime>(std::move(table), 2);
        _rt->setPostFn(&ignorePost);
        auto db = _rt->openDatabase(_dir / "library.db");
        {
            core::DbSession s = db->session();
            core::Transaction tx(s);
            core::BooksStore store(s);
            for (int i = 0; i < books; ++i) {
                corewire::CoreBook b = corewire::makeCoreBook("Book number " + std::to_string(i), true, false);
                b.author = "Author " + std::to_string(i % 997);
                b.isbn = isbnOf(i);
                store.create(b);
            }
            if (loginRequired) core::auth::AuthStore(s, db->path()).createUser("owner", "a long pass phrase");
            tx.commit();
        }
        _rt->httpServer().setBindHost("127.0.0.1");
        _rt->httpServer().setLoginRequired(loginRequired);
        port = _rt->httpServer().start(0);
        ownerSecret = _rt->httpServer().ownerSecret();
    }
    ~Library() {
        _rt->shutdown();
        _rt.reset();
        fs::remove_all(_dir);
    }

    uint16_t port = 0;
    std::string ownerSecret;  // the bench is the library's owner

private:
    fs::path _dir;
    std::unique_ptr<core::Runtime> _rt;
};

std::string tokenOf(uint16_t port) {
    httplib::Client c("127.0.0.1", port);
    auto r = c.Post("/api/auth/login", R"({"username":"owner","password":"a long pass phrase"})", "application/json");
    if (!r || r->status != 200) return {};
    const auto at = r->body.find("svt_");
    return r->body.substr(at, r->body.find('"', at) - at);
}

// GET /api/books of a 2,000-book library with 0, 4 or 8 threads failing to log in meanwhile.
void BM_CatalogueReadDuringLogins(benchmark::State& state) {
    const int loginThreads = static_cast<int>(state.range(0));
    Library library(2000, true);
    const std::string token = tokenOf(library.port);
    if (token.empty()) {
        state.SkipWithError("no login");
        return;
    }
    std::atomic<bool> stop = false;
    std::atomic<int64_t> logins = 0;
    std::vector<std::thread> attackers;
    for (int i = 0; i < loginThreads; ++i) {
        attackers.emplace_back([&, i] {
            httplib::Client c("127.0.0.1", library.port);
            // A new name each time: a name that failed five times is locked and costs no hash.
            for (int n = 0; !stop.load(); ++n) {
                const std::string body =
                    R"({"username":"guess)" + std::to_string(i) + "-" + std::to_string(n) + R"(","password":"wrong"})";
                c.Post("/api/auth/login", body, "application/json");
                ++logins;
            }
        });
    }
    httplib::Client reader("127.0.0.1", library.port);
    reader.set_keep_alive(true);
    const httplib::Headers auth = {{"Authorization", "Bearer " + token}};
    for (auto _ : state) {
        auto r = reader.Get("/api/books", auth);
        if (!r || r->status != 200) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(r->body.size());
    }
    stop.store(true);
    for (auto& t : attackers) t.join();
    state.counters["logins"] = static_cast<double>(logins.load());
}
BENCHMARK(BM_CatalogueReadDuringLogins)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// Small requests one after the other on one keep-alive connection: each answer goes out at once
// instead of waiting for the client's delayed acknowledgement (about 40 ms).
void BM_KeepAliveRequests(benchmark::State& state) {
    Library library(10, false);
    httplib::Client c("127.0.0.1", library.port);
    c.set_bearer_token_auth(library.ownerSecret);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);  // as the application's client: headers and body in two writes
    for (auto _ : state) {
        auto r = c.Post("/api/books", R"({"title":"Keep-alive"})", "application/json");
        if (!r || r->status != 201) state.SkipWithError("create failed");
    }
}
BENCHMARK(BM_KeepAliveRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_KeepAliveReads(benchmark::State& state) {
    Library library(10, false);
    httplib::Client c("127.0.0.1", library.port);
    c.set_bearer_token_auth(library.ownerSecret);
    c.set_keep_alive(true);
    for (auto _ : state) {
        auto r = c.Get("/api/health");
        if (!r || r->status != 200) state.SkipWithError("read failed");
    }
}
BENCHMARK(BM_KeepAliveReads)->Unit(benchmark::kMillisecond)->UseRealTime();

std::string importFile(int rows, int libraryBooks) {
    std::string csv = "isbn;title;author\r\n";
    for (int i = 0; i < rows; ++i) {
        // Every other row names a book of the library; the others are new books.
        const int n = i % 2 == 0 ? (i / 2) % libraryBooks : libraryBooks + i;
        csv += isbnOf(n) + ";Imported title " + std::to_string(n) + ";Someone " + std::to_string(n % 101) + "\r\n";
    }
    return csv;
}

void BM_CollectionImport(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    constexpr int kLibraryBooks = 50000;
    const std::string csv = importFile(rows, kLibraryBooks);
    for (auto _ : state) {
        state.PauseTiming();
        auto library = std::make_unique<Library>(kLibraryBooks, false);
        httplib::Client c("127.0.0.1", library->port);
        c.set_bearer_token_auth(library->ownerSecret);
        c.set_read_timeout(3600);
        auto created = c.Post("/api/collections", R"({"name":"Imported"})", "application/json");
        const std::string body = created ? created->body : "";
        const auto at = body.find("\"id\":\"") + 6;
        const std::string id = body.substr(at, body.find('"', at) - at);
        const httplib::MultipartFormDataItems form = {{"file", csv, "list.csv", "text/csv"}};
        state.ResumeTiming();
        auto r = c.Post("/api/collections/" + id + "/books?owned=true", form);
        state.PauseTiming();
        if (!r || r->status != 200) state.SkipWithError(r ? r->body.c_str() : "no reply");
        library.reset();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    state.counters["csv_bytes"] = static_cast<double>(csv.size());
}
BENCHMARK(BM_CollectionImport)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
