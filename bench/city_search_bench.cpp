// The city picker's work over a country of 50,000 cities: one search per keystroke (the name
// folded as the walk goes, stopping at 20 prefix matches; a text that matches nothing walks the
// whole file) and the country's first load (the cache file read and parsed on a worker, then
// put in memory), with the gzip inflation a download adds. Target: a keystroke under 10 ms.
// Run by hand: ./bin/city_search_bench

#include <benchmark/benchmark.h>

#include <random>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <zlib.h>

#include "state/city_repository.h"

namespace {

constexpr int kCities = 50000;

// Writes the country as a JSON array of eight-element arrays. The elements have no names, so their
// order must stay the one the repository reads. The fixed seed repeats the same names in each run
// of one build.
QByteArray generatedCountry() {
    static const QStringList starts{"Saint-", "Sainte-", "Le ", "La ", "Les ", "Villa ", "Mont", "Beau", "Château", "Bourg",
                                    "Val-d'", "Sur-",    "",    "",    "",     "",      "",     "",     "",        ""};
    static const QStringList roots{"Étienne", "Martin", "Rhône", "Loire", "Aubière", "Cœur", "Orléans", "Brive",  "Évian",
                                   "Nîmes",   "Sète",   "Ardèche", "Privas", "Millau", "Rodez", "Albi", "Castres", "Dole",
                                   "Lons",    "Gex",    "Mâcon", "Autun", "Nevers", "Vichy", "Riom", "Thiers", "Ussel"};
    static const QStringList ends{"", "", "", "-sur-Mer", "-les-Bains", "-en-Forez", "-la-Forêt", "-le-Château", "-d'Azur"};
    std::mt19937 random(7);
    QJsonArray cities;
    for (int i = 0; i < kCities; ++i) {
        // An entry listed several times is drawn that much more often. The lists allow at most 20
        // × 27 × 9 = 4,860 combinations, so many names repeat among the 33,333 cities without a
        // number; the first element, i + 1, still differs for each city.
        const QString name = starts[random() % starts.size()] + roots[random() % roots.size()] + ends[random() % ends.size()] +
                             (i % 3 == 0 ? QStringLiteral(" %1").arg(i) : QString());
        cities.append(QJsonArray{i + 1, name, "84", "Auvergne-Rhône-Alpes", QString::number(i % 95), "Département", 45.7, 4.8});
    }
    return QJsonDocument(cities).toJson(QJsonDocument::Compact);
}

QByteArray gzipOf(const QByteArray& data) {
    z_stream stream{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // One call is enough because the buffer holds at least deflateBound bytes. The unused,
    // uninitialized tail is then cut off at total_out.
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Turns a coroutine into a plain call: it starts the task and runs the event loop until the value
// is there. A task that finishes at once never enters the loop.
template <typename T>
T settled(QCoro::Task<T> task) {
    std::optional<T> out;
    // The lambda needs a name: its captures live in the closure object, which must outlast the
    // suspended coroutine. The same holds for out and task, which it takes by reference.
    auto run = [&]() -> QCoro::Task<> { out = co_await std::move(task); };
    QCoro::Task<> running = run();
    while (!out) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return *out;
}

// The cache directory on disk and the same JSON in memory, for the byte count and the gzip input.
// The file is named after the country code "FR" that the benchmarks ask for, and is closed when
// the constructor ends, before a repository can read it.
struct CityBenchCountry {
    QTemporaryDir dir;
    QByteArray json = generatedCountry();
    CityBenchCountry() {
        QFile file(QDir(dir.path()).filePath(QStringLiteral("FR.json")));
        file.open(QIODevice::WriteOnly);
        file.write(json);
    }
    // Each call gives a new repository with no country loaded by an earlier one. The path is
    // captured by value, so the callback does not depend on this object.
    std::unique_ptr<CityRepository> repository() const {
        const QString path = dir.path();
        // Nothing listens at port 9: every city must come from the cache file.
        return std::make_unique<CityRepository>(
            std::make_unique<HubCityDataSource>([] { return QStringLiteral("http://127.0.0.1:9"); }), [path] { return path; });
    }
};

CityBenchCountry& country() {
    static CityBenchCountry c;
    return c;
}

void BM_SearchKeystroke(benchmark::State& state, const char* query) {
    auto repo = country().repository();
    // Loading happens before the loop, so only searches are timed. If it fails, the error set here
    // keeps the loop from running at all.
    if (!settled(repo->ensureDownloaded(QStringLiteral("FR")))) state.SkipWithError("no cities");
    const QString text = QString::fromUtf8(query);
    size_t found = 0;
    for (auto _ : state) found = settled(repo->search(text, QStringLiteral("FR"))).size();
    state.counters["results"] = double(found);
}
BENCHMARK_CAPTURE(BM_SearchKeystroke, s, "s")->Unit(benchmark::kMillisecond);
// Both roots that begin with E are written with É, so this text reaches "Saint-Étienne" only
// through folding.
BENCHMARK_CAPTURE(BM_SearchKeystroke, saint_e, "saint-e")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, etienne, "etienne")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchKeystroke, coeur_folded, "cœur")->Unit(benchmark::kMillisecond);
// No generated name contains this text, so the search cannot stop early.
BENCHMARK_CAPTURE(BM_SearchKeystroke, no_match, "zzqx")->Unit(benchmark::kMillisecond);

void BM_FirstLoadFromCacheFile(benchmark::State& state) {
    state.counters["bytes"] = double(country().json.size());
    for (auto _ : state) {
        // A new repository in each pass, since a used one would already hold the country. Creating
        // and destroying it is timed too.
        auto repo = country().repository();
        if (!settled(repo->ensureDownloaded(QStringLiteral("FR")))) state.SkipWithError("no cities");
    }
}
BENCHMARK(BM_FirstLoadFromCacheFile)->Unit(benchmark::kMillisecond);

void BM_InflateDownload(benchmark::State& state) {
    // Compressed once, before the loop, so the slow best-compression setting does not affect the
    // result.
    const QByteArray gz = gzipOf(country().json);
    state.counters["gzip_bytes"] = double(gz.size());
    for (auto _ : state) {
        QString error;
        benchmark::DoNotOptimize(HubCityDataSource::inflateGzip(gz, 128LL << 20, &error));
    }
}
BENCHMARK(BM_InflateDownload)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The application object must exist before the benchmarks run, because settled() processes its
    // events.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
