// The notifications screen of a library with 2,000 notifications, read through the real bridge
// (which lists the newest 100): from the screen's creation to its first painted frame with the
// list loaded, and one frame of scrolling a page down the list. Run by hand:
// ./bin/notifications_screen_bench

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "backends/http_lending_backend.h"
#include "backends/native_lending_backend.h"
#include "backends/native_notifications_backend.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/notification_writer.h"
#include "core/db/schema.h"
#include "platform/preferences_store.h"
#include "screens/notifications/notifications_screen.h"
#include "services/ffi_service.h"
#include "state/notification_provider.h"
#include "widget_bench_main.h"

namespace {

// Measures a screen over a database that fillNotifications writes first; main passes that step to
// the bench harness. Both benchmarks build their own Holders, load its provider once, then open a
// screen that works on the same provider. Loading completes through the Qt event loop, so the code
// pumps events until the provider stops loading before it tears a screen down or times scrolling.
constexpr int kNotifications = 2000;

FfiService& benchCore() {
    static FfiService facade;
    return facade;
}

void fillNotifications(const std::string& path) {
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    // One transaction spans all the inserts, so that they are not committed one by one.
    core::Transaction tx(s);
    static const char* const kKinds[][2] = {
        {"loan_due_soon", "loans"}, {"peer_connected", "connections"}, {"wishlist_match", "discoveries"}, {"borrow_request", "loans"}};
    // Entries lie ten minutes apart from 30 days ago: the last, i = 1999, falls 1,199,400 seconds
    // (almost 14 days) after the start, so all dates are past and a higher i is newer.
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < kNotifications; ++i) {
        core::NotificationDraft draft;
        draft.eventType = kKinds[i % 4][0];
        draft.category = kKinds[i % 4][1];
        draft.title = "A Noticed Book With A Fairly Long Title, Volume " + std::to_string(i);
        draft.body = "Library " + std::to_string(i % 30);
        core::raiseNotification(s, draft, start.addSecs(i * 600).toString(Qt::ISODate).toStdString());
    }
    tx.commit();
}

// Declaration order matters: prefs needs the directory's path and provider takes the three members
// above it. Destruction runs in reverse, so the provider goes first and the directory last.
struct Holders {
    QTemporaryDir prefsDir;
    IniPreferencesStore prefs{prefsDir.filePath(QStringLiteral("prefs.ini"))};
    NativeNotificationsBackend backend{benchCore()};
    NativeLendingBackend nudges{benchCore(), nullptr};
    NotificationProvider provider{backend, nudges, prefs};
};

// Has no time limit: if done never turns true, this never returns.
template <typename Done>
void spinUntilDone(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The screen gets a plain pointer to the provider, so h must outlive it; the scrolling benchmark
// declares h first for that reason.
std::unique_ptr<NotificationsScreen> openScreen(Holders& h) {
    NotificationsScreen::Dependencies deps;
    deps.notifications = &h.provider;
    deps.translate = [](const QString& key) { return key; };
    auto screen = std::make_unique<NotificationsScreen>(std::move(deps));
    screen->resize(1280, 900);
    screen->show();
    return screen;
}

// Takes the visible area with the longest vertical range: with maxima 0 and 4200 the second wins,
// and on a tie the first found stays. Returns null if no scroll area is visible.
QScrollBar* listScrollBar(QWidget* screen) {
    QScrollBar* best = nullptr;
    for (QAbstractScrollArea* area : screen->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible()) continue;
        QScrollBar* bar = area->verticalScrollBar();
        if (!best || bar->maximum() > best->maximum()) best = bar;
    }
    return best;
}

void BM_NotificationsFirstPaint(benchmark::State& state) {
    Holders h;
    QCoro::waitFor(h.provider.loadNotifications());
    const size_t rows = h.provider.notifications().size();
    for (auto _ : state) {
        auto screen = openScreen(h);
        // grab() renders at once, without waiting for a paint event from the loop.
        const QPixmap frame = screen->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.PauseTiming();
        // The reload the screen asks for once shown, out of the timing.
        spinUntilDone([&] { return !h.provider.isLoading(); });
        // Destroyed while the clock is paused, so teardown is not counted.
        screen.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_NotificationsFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_NotificationsScrollFrame(benchmark::State& state) {
    Holders h;
    QCoro::waitFor(h.provider.loadNotifications());
    auto screen = openScreen(h);
    // Lets the newly shown screen start its reload; before that isLoading() may still be false and
    // the wait below would end at once.
    for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
    spinUntilDone([&] { return !h.provider.isLoading(); });
    timeScrollFrames(state, listScrollBar(screen.get()), *screen, "no scrolled list");
    state.counters["rows"] = double(h.provider.notifications().size());
}
BENCHMARK(BM_NotificationsScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runWidgetBenchOverCore(argc, argv, [](const std::string& db, const QString&) { fillNotifications(db); });
}
