// The library completeness page of a library of 50,000 books, a fifth of them without a
// publisher, through the real bridge: from the page's creation to its first painted frame with
// the figures and the first books still to complete, and the next page of cards the list builds as
// it is scrolled to its end, painted. Run by hand: ./bin/completeness_bench

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QPixmap>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "backends/native_backup_backend.h"
#include "bench_library.h"
#include "widget_bench_main.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "screens/catalogue_tools/metadata_fill_screen.h"
#include "services/ffi_service.h"
#include "state/metadata_fill_provider.h"

namespace {

FfiService& benchCore() {
    static FfiService facade;
    return facade;
}

constexpr int kBooks = 50000;

void fillBooks(const std::string& path) {
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    core::Transaction tx(s);
    core::BooksStore store(s);
    for (int i = 0; i < kBooks; ++i) {
        corewire::CoreBook book = bench::libraryBook(i);
        book.owned = true;
        if (i % 5 == 1) book.publisher.reset();
        store.add(book);
    }
    tx.commit();
}

template <typename Done>
void spinUntilDone(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

struct Page {
    std::unique_ptr<MetadataFillProvider> fill;
    std::unique_ptr<MetadataFillScreen> screen;
};

Page openPage(BackupBackend& backup) {
    Page page;
    page.fill = std::make_unique<MetadataFillProvider>(backup);
    MetadataFillScreen::Dependencies deps;
    deps.lists.fill = page.fill.get();
    deps.lists.translate = [](const QString& key) { return key; };
    deps.userLanguages = [] { return QStringList{QStringLiteral("en")}; };
    page.screen = std::make_unique<MetadataFillScreen>(std::move(deps));
    page.screen->resize(1280, 900);
    page.screen->show();
    MetadataFillProvider& fill = *page.fill;
    spinUntilDone([&] { return fill.stats().has_value() && !fill.incomplete().empty() && page.screen->lists()->todoMode(); });
    return page;
}

void BM_CompletenessFirstPaint(benchmark::State& state) {
    NativeBackupBackend backup(benchCore());
    size_t todo = 0;
    for (auto _ : state) {
        Page page = openPage(backup);
        const QPixmap frame = page.screen->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.PauseTiming();
        todo = page.fill->incomplete().size();
        page.screen.reset();
        page.fill.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["todo"] = double(todo);
}
BENCHMARK(BM_CompletenessFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The next page of cards at the list's end, and the frame that shows it.
void BM_CompletenessNextPage(benchmark::State& state) {
    NativeBackupBackend backup(benchCore());
    Page page = openPage(backup);
    CompletenessLists* lists = page.screen->lists();
    for (auto _ : state) {
        if (!lists->canShowMore()) {
            state.PauseTiming();
            page.screen->rebuildNow();
            state.ResumeTiming();
        }
        lists->showMore();
        const QPixmap frame = page.screen->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}
BENCHMARK(BM_CompletenessNextPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page further down the page holding ten pages of cards, and the frame it paints.
void BM_CompletenessScrollFrame(benchmark::State& state) {
    NativeBackupBackend backup(benchCore());
    Page page = openPage(backup);
    for (int i = 0; i < 9 && page.screen->lists()->canShowMore(); ++i) page.screen->lists()->showMore();
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    QScrollBar* best = nullptr;
    for (QAbstractScrollArea* area : page.screen->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible()) continue;
        if (!best || area->verticalScrollBar()->maximum() > best->maximum()) best = area->verticalScrollBar();
    }
    if (!best || best->maximum() <= 0) {
        state.SkipWithError("no scrolled page");
        return;
    }
    // Short of the end, where the page would show more cards.
    const int end = best->maximum() - 2 * best->pageStep() - 200;
    int value = 0;
    for (auto _ : state) {
        value += best->pageStep();
        if (value > end) value = 0;
        best->setValue(value);
        const QPixmap frame = page.screen->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}
BENCHMARK(BM_CompletenessScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runWidgetBenchOverCore(argc, argv, [](const std::string& db, const QString&) {
        fillBooks(db);
    });
}
