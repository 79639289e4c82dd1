// Opening another library's catalogue of 20,000 books, to the moment all of it is on screen:
// from the copy this library's core keeps of it (no probe, no network), and live from the peer
// over loopback (probe, then the first page, which the local core answers with the whole
// catalogue). This library is the real core in this process with its local server; the peer is
// a core of its own on loopback. Run by hand: ./bin/peer_catalogue_bench

// The cores' headers use names that Qt's keywords would rewrite.
#pragma push_macro("emit")
#undef emit
#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/ops/ops.h"
#include "core/runtime/handler_table.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QJsonObject>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "backends/backends.h"
#include "backends/peer_sync_backend.h"
#include "backends/peer_catalogue_backend.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "platform/http_client.h"
#include "platform/lan_address.h"
#include "state/peer_catalogue_engine.h"
#include "services/api_service.h"
#include "services/core_session.h"
#include "services/ffi_service.h"

namespace {

constexpr int kBooks = 20000;

FfiService& benchFacade() {
    static FfiService facade;
    return facade;
}

core::HandlerTable benchOps() {
    core::HandlerTable table;
    core::registerAllOps(table);
    return table;
}

void fillPeer(const std::string& path) {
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
        store.add(b);
    }
    tx.commit();
}

class BenchLan final : public LanAddressProvider {
public:
    std::optional<QString> validLanIp() override { return QStringLiteral("127.0.0.1"); }
};

template <typename T>
T benchWait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

struct BenchWorld {
    QTemporaryDir dir;
    std::unique_ptr<core::Runtime> peer;
    int peerPort = 0;
    int peerId = 0;
    std::unique_ptr<ApiService> api;
    std::unique_ptr<Backends> backends;

    BenchWorld() {
        const std::string peerDb = dir.filePath(QStringLiteral("peer.sqlite")).toStdString();
        fillPeer(peerDb);
        peer = std::make_unique<core::Runtime>(benchOps(), 2);
        {
            auto db = peer->openDatabase(peerDb);
            core::DbSession s = db->session();
            core::identity::initIdentity(s, db->path(), "aaaaaaaa-0000-4000-8000-000000000001");
            core::meta::write(s, "library_name", "Alice's books");
        }
        peer->httpServer().setBindHost("127.0.0.1");
        peerPort = peer->httpServer().start(0);

        qunsetenv("CORE_LIB_DIR");
        benchWait(core_bridge::CoreLib::instance().init());
        benchWait(core_api::initBackend(dir.filePath(QStringLiteral("home.sqlite"))));
        const uint16_t port = benchWait(core_api::startServer(0));
        ApiService::setHttpPort(port);
        benchWait(core_session::adoptLocalServerSecret());
        benchWait(core_api::initIdentityFfi(QStringLiteral("11111111-0000-4000-8000-000000000011")));
        benchFacade().markInitialized();
        api = std::make_unique<ApiService>([]() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
                                           QStringLiteral("ffi://local"));
        backends = Backends::forMode(Backends::Mode::Native, *api, benchFacade());

        HttpRequest connect;
        connect.method = "POST";
        connect.path = QStringLiteral("/api/peers/connect");
        connect.jsonBody = QJsonObject{{QStringLiteral("name"), QStringLiteral("Alice's books")}, {QStringLiteral("url"), peerUrl()}};
        const HttpResponse r = benchWait(ApiService::sendToLocalServer(std::move(connect)));
        peerId = r.body ? r.body->toObject().value(QStringLiteral("id")).toInt() : 0;
        if (peerId < 1) std::fprintf(stderr, "connecting to the peer failed: %d %s\n", r.statusCode, r.rawBody.constData());
        // The stored copy, as the core's sync with the peer leaves it.
        LanAddressProvider::setCurrent(std::make_shared<BenchLan>());
        benchWait(backends->peerSync().syncPeer(peerUrl().mid(QStringLiteral("http://").size()), false));
        const qsizetype stored = benchWait(backends->peerCatalogues().getCachedPeerBooks(peerUrl())).books.size();
        if (stored != kBooks) std::fprintf(stderr, "the stored copy holds %lld books\n", static_cast<long long>(stored));
    }
    ~BenchWorld() {
        backends.reset();
        api.reset();
        benchWait(core_api::shutdownBackendFfi());
        peer->shutdown();
        LanAddressProvider::setCurrent(nullptr);
    }
    QString peerUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(peerPort); }
};

BenchWorld* g_world = nullptr;

// One opening, timed until every book is shown; the engine's remaining work is settled outside
// the timing.
void openCatalogue(benchmark::State& state, bool fromCache) {
    for (auto _ : state) {
        PeerCatalogueEngine::Dependencies deps;
        deps.offlineCachingEnabled = [fromCache] { return fromCache; };
        const QList<SyncService::ConnectionKind> kinds{fromCache ? SyncService::ConnectionKind::Mobile : SyncService::ConnectionKind::Ethernet};
        deps.connections = [kinds]() -> QCoro::Task<QList<SyncService::ConnectionKind>> { co_return QList<SyncService::ConnectionKind>(kinds); };
        PeerCatalogueInputs in{g_world->peerId, QStringLiteral("Alice's books"), g_world->peerUrl(), false,
                               QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001")};
        PeerCatalogueEngine engine(PeerCatalogueRoads::of(*g_world->backends), in, deps);
        bool shown = false;
        QObject::connect(&engine, &PeerCatalogueEngine::changed, [&] { shown = shown || engine.state().books.size() == kBooks; });
        const auto start = std::chrono::steady_clock::now();
        engine.start();
        while (!shown && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        if (!shown) {
            state.SkipWithError("the catalogue was not shown");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        while (engine.runningTasks() > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    state.counters["books"] = kBooks;
}

void BM_OpenPeerCatalogueFromCache(benchmark::State& state) { openCatalogue(state, true); }
BENCHMARK(BM_OpenPeerCatalogueFromCache)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

void BM_OpenPeerCatalogueLive(benchmark::State& state) { openCatalogue(state, false); }
BENCHMARK(BM_OpenPeerCatalogueLive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    {
        BenchWorld world;
        g_world = &world;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        g_world = nullptr;
    }
    return 0;
}
