#pragma once

// The main of a benchmark program that draws widgets over a real core: offscreen, on a library
// that `fill` writes (its file, and the temporary folder it lies in) before the core opens it.

#include <functional>
#include <string>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QWidget>
#include <QString>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"

// Each iteration scrolls `bar` one page further (back to the top after the end) and grabs the
// frame `screen` paints then.
inline void timeScrollFrames(benchmark::State& state, QScrollBar* bar, QWidget& screen, const char* missing) {
    if (!bar || bar->maximum() <= 0) {
        state.SkipWithError(missing);
        return;
    }
    int value = 0;
    for (auto _ : state) {
        value += bar->pageStep();
        if (value > bar->maximum()) value = 0;
        bar->setValue(value);
        const QPixmap frame = screen.grab();
        benchmark::DoNotOptimize(frame.cacheKey());
    }
}

inline int runWidgetBenchOverCore(int argc, char** argv,
                                  const std::function<void(const std::string& dbPath, const QString& folder)>& fill) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("bench.db"));
    fill(dbPath.toStdString(), dir.path());
    qunsetenv("CORE_LIB_DIR");
    QCoro::waitFor(core_bridge::CoreLib::instance().init());
    QCoro::waitFor(core_api::initBackend(dbPath));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QCoro::waitFor(core_api::shutdownBackendFfi());
    return 0;
}
