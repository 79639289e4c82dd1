// The shelves browser of a library of 50,000 books on 500 shelves, through the real bridge: from
// the browser's creation to its first painted frame, beside the core's read of the shelves
// alone, and one frame of scrolling a page down the grid. Run by hand: ./bin/shelves_browser_bench

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "backends/http_catalogue_backend.h"
#include "backends/native_catalogue_backend.h"
#include "bench_library.h"
#include "widget_bench_main.h"
#include "core/db/tags_store.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "data/repositories_impl/tag_repository_impl.h"
#include "platform/preferences_store.h"
#include "screens/shelves/shelves_screen.h"
#include "services/ffi_service.h"
#include "state/ownership_preference_provider.h"
#include "screens/library/library_notifiers.h"

namespace {

FfiService& benchCore() {
    static FfiService facade;
    return facade;
}

constexpr int kBooks = 50000;
constexpr int kShelves = 500;

std::string shelfName(int i) { return "Shelf " + bench::padded(i, 3); }

// Runs before the core opens the file, so the schema steps are applied here first and everything
// after them lands in one commit. Books go round the shelves by remainder: book 501 gets 501 % 500
// = 1, the second shelf, so each shelf ends with 50,000 / 500 = 100 books.
void fillShelves(const std::string& path) {
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    core::Transaction tx(s);
    core::TagsStore tags(s, [] { return std::string("2024-05-01T12:00:00.000Z"); });
    for (int i = 0; i < kShelves; ++i) tags.create(shelfName(i), std::nullopt);
    core::BooksStore books(s);
    for (int i = 0; i < kBooks; ++i) {
        corewire::CoreBook book = bench::libraryBook(i);
        // The name is spliced into the JSON array unescaped, which holds only while shelf names
        // contain no quote or backslash.
        book.subjects = "[\"" + shelfName(i % kShelves) + "\"]";
        books.add(book);
    }
    tx.commit();
}

// The condition can change only while this thread's events run, hence the turning loop. There is
// no deadline, so `done` must become true at some point.
template <typename Done>
void spinUntilDone(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Screens opened here are given raw pointers to `repo`, `ownership` and `changes`, so a Browser
// has to outlive its screens. Members are destroyed in reverse order: the repository goes before
// the backend it was built on, the provider before its store.
struct Browser {
    QTemporaryDir dir;
    std::unique_ptr<IniPreferencesStore> store;
    std::unique_ptr<OwnershipPreferenceProvider> ownership;
    NativeCatalogueBackend catalogue{benchCore(), nullptr};
    TagRepositoryImpl repo{catalogue};
    RefreshTrigger changes;

    Browser() {
        // Settings live in this object's own temporary folder, so a run neither reads nor changes
        // the user's preferences.
        store = std::make_unique<IniPreferencesStore>(dir.filePath(QStringLiteral("prefs.ini")));
        ownership = std::make_unique<OwnershipPreferenceProvider>(*store);
        ownership->load();
    }

    std::unique_ptr<ShelvesScreen> open() {
        ShelvesScreenDeps deps;
        deps.tags = &repo;
        deps.ownership = ownership.get();
        deps.translate = [](const QString& key) { return key; };
        deps.hierarchyEnabled = [] { return true; };
        auto screen = std::make_unique<ShelvesScreen>(std::move(deps), &changes);
        screen->resize(1280, 900);
        screen->show();
        // show() returns before the shelves have arrived; a frame grabbed without this wait could
        // show an empty grid.
        spinUntilDone([&] { return screen->loadsFinished() > 0; });
        return screen;
    }
};

void BM_ShelvesBrowserFirstPaint(benchmark::State& state) {
    Browser browser;
    for (auto _ : state) {
        auto screen = browser.open();
        // grab() paints the widget at once into a pixmap, so the painting falls inside the timed
        // part without waiting for a paint event.
        const QPixmap frame = screen->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        // The check and the teardown are untimed. `all` is read while the screen still exists, and
        // events left in the queue are run here so that they do not fall into the next iteration.
        state.PauseTiming();
        const bool all = screen->visibleTags().size() >= kShelves;
        screen.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!all) {
            state.SkipWithError("the browser did not show every shelf");
            break;
        }
    }
    state.counters["shelves"] = kShelves;
}
// Real time, because the default CPU time of this thread would leave out what it spends waiting
// for work done on other threads.
BENCHMARK(BM_ShelvesBrowserFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// The core's share: the shelves with their counts read through the bridge, nothing shown.
void BM_ReadShelves(benchmark::State& state) {
    Browser browser;
    // waitFor runs an event loop until the coroutine completes, so one iteration is a whole round
    // trip.
    for (auto _ : state) benchmark::DoNotOptimize(QCoro::waitFor(browser.repo.getTags()).size());
}
BENCHMARK(BM_ReadShelves)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page down the grid and the frame it paints.
void BM_ShelvesBrowserScrollFrame(benchmark::State& state) {
    Browser browser;
    auto screen = browser.open();
    QScrollBar* bar = nullptr;
    for (QAbstractScrollArea* area : screen->findChildren<QAbstractScrollArea*>()) {
        // Picks the visible area with the longest scroll range: of two bars with maximum 0 and
        // 4200, the second is taken. With no visible area `bar` stays null, which timeScrollFrames
        // turns into a skipped benchmark.
        if (area->isVisible() && (!bar || area->verticalScrollBar()->maximum() > bar->maximum())) bar = area->verticalScrollBar();
    }
    timeScrollFrames(state, bar, *screen, "no scrolled grid");
}
BENCHMARK(BM_ShelvesBrowserScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runWidgetBenchOverCore(argc, argv, [](const std::string& db, const QString&) {
        fillShelves(db);
    });
}
