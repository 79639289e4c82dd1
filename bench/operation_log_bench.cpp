// Opening the operation log viewer over a log of 100,000 entries: the counts, the entity types
// and the first page of 50 read through the real bridge, put in the model and painted once.
// Run by hand: ./bin/operation_log_bench (the core is loaded from ../lib beside the executable).

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "backends/native_notifications_backend.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/operation_log.h"
#include "core/db/schema.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "state/operation_log_provider.h"
#include "screens/settings/operation_log_entries.h"
#include "screens/settings/operation_log_screen.h"
#include "services/ffi_service.h"
#include "widget_bench_main.h"

namespace {

// Times reads of a large operation log through a provider, once with a screen on top and once
// without. main gives fillLog to the bench harness as the step that writes the database, and both
// benchmarks then read through a notifications backend over one shared service. Results arrive
// through the Qt event loop, so each pass pumps events until the provider has finished loading.
constexpr int kEntries = 100000;

FfiService& benchCore() {
    static FfiService facade;
    return facade;
}

// Written straight into the database before the core opens it, with retention off so that the
// whole log stays.
void fillLog(const std::string& path) {
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    core::Transaction tx(s);
    for (const char* key : {core::kOperationLogKeepEntriesKey, core::kOperationLogKeepDaysKey}) {
        // REPLACE overwrites a value already stored under the key.
        core::Statement(s, "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, '0')").bindText(1, key).run();
    }
    static const char* kTypes[] = {"books", "copies", "contacts", "loans", "tags", "collections"};
    static const char* kOps[] = {"INSERT", "UPDATE", "DELETE"};
    static const char* kStatus[] = {"applied", "applied", "applied", "pending", "failed", "skipped"};
    // The remainders of i choose type, operation and status, so the log is the same on every run:
    // i = 4 gives tags, UPDATE and failed.
    for (int i = 0; i < kEntries; ++i) {
        core::Statement st(s,
                           "INSERT INTO operation_log (entity_type, entity_id, operation, payload, status, error_message,"
                           " created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                           core::Statement::Cached{});
        const std::string id = "e" + std::to_string(i) + "-4f1c-9a2b-7d3e5f60a1b2";
        // The payload's two raw strings enclose the number, so i = 7 gives a title ending in
        // "Volume 7" and the JSON is closed after it.
        st.bindText(1, kTypes[i % 6])
            .bindText(2, id)
            .bindText(3, kOps[i % 3])
            .bindText(4, R"({"title":"The Remarkable Adventures, Volume )" + std::to_string(i) +
                             R"(","changed":{"reading_status":"read%20again"}})")
            .bindText(5, kStatus[i % 6]);
        // Both branches bind parameter 6, so the text of a failed row cannot carry over to the
        // next one.
        if (i % 6 == 4) st.bindText(6, "The other library did not answer");
        else st.bindNull(6);
        // The day runs from 1 to 9, which keeps the fixed leading zero valid: i = 8 gives
        // 2025-03-09 and i = 9 starts again at 2025-03-01. Many rows therefore share a timestamp,
        // and dates do not follow insertion order.
        st.bindText(7, "2025-03-0" + std::to_string(1 + i % 9) + "T10:15:30.000Z").run();
    }
    tx.commit();
}

void BM_OpenOperationLogFirstPage(benchmark::State& state) {
    NativeNotificationsBackend backend(benchCore());
    for (auto _ : state) {
        // Declared before the screen, which holds a pointer to it, so the screen is destroyed
        // first. Building and destroying both counts in the time.
        OperationLogProvider log(backend);
        auto screen = std::make_unique<OperationLogScreen>(OperationLogScreen::Dependencies{.log = &log});
        screen->resize(720, 900);
        screen->show();
        QElapsedTimer waited;
        waited.start();
        // Waits for rows and for the end of loading; the ten-second limit keeps a load that brings
        // no rows from hanging the run.
        while ((screen->model()->rowCount() == 0 || log.isLoading()) && waited.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        // A timeout or a short page is reported here, but the rest of this pass still runs.
        if (screen->model()->rowCount() != OperationLogProvider::kPageSize) state.SkipWithError("no first page");
        benchmark::DoNotOptimize(screen->entriesView()->viewport()->grab());
        // Without stats the counter shows 0.
        state.counters["total"] = log.stats() ? static_cast<double>(log.stats()->total) : 0.0;
    }
}
BENCHMARK(BM_OpenOperationLogFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// A filter on the same log: the first page of one entity type and status.
void BM_FilteredFirstPage(benchmark::State& state) {
    NativeNotificationsBackend backend(benchCore());
    OperationLogProvider log(backend);
    for (auto _ : state) {
        // The provider is shared by all passes and still holds the previous pass's filters, so
        // they are cleared before being set again. The reset is part of the time measured.
        log.resetFilters();
        log.setEntityTypeFilter(QStringLiteral("loans"));
        log.setStatusFilter(QStringLiteral("failed"));
        while (log.isLoading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        benchmark::DoNotOptimize(log.entries().size());
    }
}
BENCHMARK(BM_FilteredFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The database, session and transaction are locals of fillLog, so they are gone once the lambda
// returns.
int main(int argc, char** argv) {
    return runWidgetBenchOverCore(argc, argv, [](const std::string& db, const QString&) {
        fillLog(db);
    });
}
