// Opening another library's catalogue of 20,000 books in its page, to the moment the page has
// painted all of them in the view the user sees: from the copy this library's core keeps of it
// (no probe, no network), and live from the peer over loopback (probe, then the first page, which
// the local core answers with the whole catalogue, read into its copy). This library is the real
// core in this process with its local server and 20,000 books of its own; the peer is a core of
// its own on loopback. Beside each opening, in the same iterations (medians):
//   - from the copy: the own list's load of as many books (read, index, order, filter pass and
//     model rows, as list_speed_bench loads it); "ratio" = opening / own list. Target <= 1.5.
//     "stored_read_ms": the read of the stored copy alone, the books handed over.
//   - live: a raw read of the peer, its whole catalogue's reply fetched and nothing done with it;
//     "ratio" = opening / raw read. Target <= 2.
// Run by hand: ./bin/peer_catalogue_bench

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

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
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
#include "models/book.h"
#include "models/tag.h"
#include "screens/peer_catalogue/peer_book_list_screen.h"
#include "screens/peer_catalogue/peer_book_services.h"
#include "screens/peer_catalogue/peer_book_views.h"
#include "state/peer_catalogue_engine.h"
#include "services/api_service.h"
#include "utils/book_filters.h"
#include "widgets/book_views/book_list_model.h"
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

void fillLibrary(const std::string& path) {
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
        fillLibrary(peerDb);
        fillLibrary(dir.filePath(QStringLiteral("home.sqlite")).toStdString());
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

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString echo(const QString& key) { return key; }

// Marks the moment the page's book view paints with every book in it.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(PeerBookListScreen& screen) : _screen(screen) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool painted() const { return _painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || _painted || _screen.shownBooks().size() != kBooks) return false;
        const auto* view = qobject_cast<QAbstractItemView*>(_screen.bookArea()->currentView());
        if (view && watched == view->viewport() && view->isVisible()) _painted = true;
        return false;
    }

private:
    PeerBookListScreen& _screen;
    bool _painted = false;
};

// One opening of the page, timed until the book view has painted every book (the paint itself
// included); the page's remaining work is settled outside the timing. Milliseconds, or negative.
double openCatalogue(bool fromCache) {
    PeerBookListScreen::Dependencies deps;
    deps.roads.emplace(PeerCatalogueRoads::of(*g_world->backends));
    deps.services = std::make_unique<AppPeerBookServices>(g_world->backends->peerRequests(), g_world->backends->lending(),
                                                          g_world->backends->catalogue(), nullptr);
    deps.translate = echo;
    deps.engine.offlineCachingEnabled = [fromCache] { return fromCache; };
    const QList<SyncService::ConnectionKind> kinds{fromCache ? SyncService::ConnectionKind::Mobile : SyncService::ConnectionKind::Ethernet};
    deps.engine.connections = [kinds]() -> QCoro::Task<QList<SyncService::ConnectionKind>> { co_return QList<SyncService::ConnectionKind>(kinds); };
    PeerCatalogueInputs in{g_world->peerId, QStringLiteral("Alice's books"), g_world->peerUrl(), false,
                           QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001")};
    const auto start = Clock::now();
    auto screen = std::make_unique<PeerBookListScreen>(std::move(in), std::move(deps));
    PaintWatch watch(*screen);
    screen->resize(1280, 800);
    screen->show();
    while (!watch.painted() && Clock::now() - start < std::chrono::seconds(60)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    const double ms = watch.painted() ? msSince(start) : -1;
    while (screen->engine().runningTasks() > 0 || screen->runningTasks() > 0 || screen->marks().runningTasks() > 0) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return ms;
}

// The own list's load, as the book list does it. Milliseconds.
double loadOwnList() {
    const auto start = Clock::now();
    QList<Book> books = QCoro::waitFor(benchFacade().getBooks());
    auto index = std::make_shared<const book_filters::BookListIndex>(std::move(books));
    index->order(SortBy::author, SortDir::asc);
    book_filters::FilterState filter;
    book_filters::FilterResult shown = book_filters::filterPass(*index, filter, {}, SortBy::author, SortDir::asc);
    BookListModel model(echo);
    model.setRows(index, std::move(shown.visible));
    const double ms = msSince(start);
    return model.rowCount() == kBooks ? ms : -1;
}

// The peer's whole catalogue as it arrives, nothing done with it. Milliseconds.
double rawPeerRead() {
    const auto start = Clock::now();
    httplib::Client client("127.0.0.1", g_world->peerPort);
    client.set_read_timeout(60, 0);
    const auto reply = client.Get("/api/books?owned_only=true");
    const double ms = msSince(start);
    return reply && reply->status == 200 && !reply->body.empty() ? ms : -1;
}

// The stored copy's read alone, through the catalogues' backend. Milliseconds.
double readStoredCopy() {
    const auto start = Clock::now();
    const qsizetype books = QCoro::waitFor(g_world->backends->peerCatalogues().getCachedPeerBooks(g_world->peerUrl())).books.size();
    const double ms = msSince(start);
    return books == kBooks ? ms : -1;
}

void runOpenings(benchmark::State& state, bool fromCache) {
    std::vector<double> ours, beside, stored;
    for (auto _ : state) {
        if (fromCache) stored.push_back(readStoredCopy());
        const double other = fromCache ? loadOwnList() : rawPeerRead();
        const double ms = openCatalogue(fromCache);
        if (ms < 0 || other < 0) {
            state.SkipWithError(ms < 0 ? "the catalogue was not painted" : "the comparison failed");
            break;
        }
        ours.push_back(ms);
        beside.push_back(other);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["books"] = kBooks;
    state.counters["ours_ms"] = median(ours);
    state.counters[fromCache ? "own_list_ms" : "raw_read_ms"] = median(beside);
    state.counters["ratio"] = median(beside) > 0 ? median(ours) / median(beside) : 0;
    if (fromCache) state.counters["stored_read_ms"] = median(stored);
}

void BM_OpenPeerCatalogueFromCache(benchmark::State& state) { runOpenings(state, true); }
BENCHMARK(BM_OpenPeerCatalogueFromCache)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

void BM_OpenPeerCatalogueLive(benchmark::State& state) { runOpenings(state, false); }
BENCHMARK(BM_OpenPeerCatalogueLive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
