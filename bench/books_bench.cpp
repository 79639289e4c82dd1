// The book list of a large library through the real bridge: the core reads and encodes, the
// reply is posted back, the application decodes it and converts every record to a Book.
// Run by hand: ./bin/books_bench (the core is loaded from ../lib beside the executable).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "core_bridge/api/lifecycle_api.h"
#include "corewire/wire_writer.h"
#include "core_bridge/core_lib.h"
#include "models/book.h"
#include "services/ffi_service.h"

namespace {

constexpr int kBooks = 50000;

std::string padded(int i, size_t width) {
    std::string n = std::to_string(i);
    return std::string(width > n.size() ? width - n.size() : 0, '0') + n;
}

// Written straight into the database file before the core opens it: creating 50,000 books one
// call at a time would take longer than the measurement.
void fillLibrary(const std::string& path) {
    static const char* kStatus[] = {"to_read", "reading", "read", "abandoned", "wanting"};
    static const char* kShelves[] = {R"(["Fiction","Fiction > Classics"])", R"(["Science > Physics"])",
                                     R"(["History","Biography","Travel"])", R"([])"};
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    core::Transaction tx(s);
    core::BooksStore store(s);
    for (int i = 0; i < kBooks; ++i) {
        corewire::CoreBook b = corewire::makeCoreBook(
            "The Remarkable and Collected Adventures, Volume " + std::to_string(i), i % 5 != 0, i % 17 == 0);
        b.author = "Firstname Lastname-" + std::to_string(i % 997) + ", Second Author";
        b.isbn = "978" + padded(i, 10);
        b.summary = std::string("A long description of the book as catalogue services return it: a few sentences "
                                "about the plot, the characters, the author and this particular edition, with "
                                "praise from reviewers and a note on the translation. ") +
                    std::string(250, 'x');
        b.publisher = "Publishing House " + std::to_string(i % 211);
        b.publicationYear = 1900 + i % 125;
        b.coverUrl = "https://covers.example.org/b/isbn/978" + padded(i, 10) + "-M.jpg";
        b.readingStatus = kStatus[i % 5];
        b.userRating = i % 6;
        b.subjects = kShelves[i % 4];
        if (i % 5 == 2) b.finishedReadingAt = "2024-05-01T12:00:00.000Z";
        if (i % 5 != 0) b.startedReadingAt = "2024-04-01T12:00:00.000Z";
        if (i % 3 == 0) b.price = 12.5 + i % 10;
        if (i % 10 == 0) b.digitalFormats = std::vector<std::string>{"epub", "pdf"};
        b.pageCount = 120 + i % 600;
        store.create(b);
    }
    tx.commit();
}

void recordPeakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_GetBooksUnfiltered(benchmark::State& state) {
    for (auto _ : state) {
        QList<Book> books = QCoro::waitFor(FfiService::instance().getBooks());
        if (books.size() != kBooks) state.SkipWithError("wrong number of books");
        benchmark::DoNotOptimize(books);
    }
    state.counters["books"] = kBooks;
    recordPeakMemory(state);
}
BENCHMARK(BM_GetBooksUnfiltered)->Unit(benchmark::kMillisecond);

void BM_GetBooksTitleFilter(benchmark::State& state) {
    int64_t found = 0;
    for (auto _ : state) {
        QList<Book> books = QCoro::waitFor(FfiService::instance().getBooks(QStringLiteral("volume 4")));
        found = books.size();
        benchmark::DoNotOptimize(books);
    }
    state.counters["books"] = static_cast<double>(found);
    recordPeakMemory(state);
}
BENCHMARK(BM_GetBooksTitleFilter)->Unit(benchmark::kMillisecond);

// The core's share alone: read every row and encode the reply, in this thread.
std::string g_dbPath;
void BM_CoreListAndEncode(benchmark::State& state) {
    core::Database db(g_dbPath);
    for (auto _ : state) {
        core::DbSession s = db.session();
        core::BooksStore store(s);
        corewire::WireWriter w;
        corewire::sse_encode_list_core_book(store.list(std::nullopt, std::nullopt), w);
        state.counters["reply_MB"] = w.size() / 1048576.0;
        benchmark::DoNotOptimize(w.data());
    }
    recordPeakMemory(state);
}
BENCHMARK(BM_CoreListAndEncode)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("bench.db"));
    g_dbPath = dbPath.toStdString();
    fillLibrary(g_dbPath);

    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::fprintf(stderr, "peak RSS after filling the library: %.1f MB\n", usage.ru_maxrss / 1024.0);
    }
    qunsetenv("CORE_LIB_DIR");
    QCoro::waitFor(core_bridge::CoreLib::instance().init());
    QCoro::waitFor(core_api::initBackend(dbPath));

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QCoro::waitFor(core_api::shutdownBackendFfi());
    return 0;
}
