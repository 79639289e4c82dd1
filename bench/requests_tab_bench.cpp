// The requests tab of the loans screen with 2,000 borrow requests received and 2,000 sent: from
// the tab's creation to its first painted frame on "received", and one frame of scrolling a page
// down the list. The requests come from the core's local server, which this benchmark does not
// run: the same rows are given from memory, as the screen's load hands them to the tab. Run by
// hand: ./bin/requests_tab_bench

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <qcoro/qcorotask.h>

#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "models/peer_request.h"
#include "screens/loans/requests_tab.h"
#include "widget_bench_main.h"
#include "widgets/book_views/cached_book_cover.h"

namespace {

constexpr int kRequests = 2000;

QList<PeerRequest> benchRequests(bool incoming) {
    static const char* const kStatuses[] = {"pending", "accepted", "rejected", "returned", "pending", "failed"};
    QList<PeerRequest> rows;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-20);
    for (int i = 0; i < kRequests; ++i) {
        PeerRequest r;
        r.id = QStringLiteral("%1-%2").arg(incoming ? QStringLiteral("in") : QStringLiteral("out")).arg(i);
        r.direction = incoming ? QStringLiteral("incoming") : QStringLiteral("outgoing");
        r.peerId = QString::number(1 + i % 30);
        r.peerName = QStringLiteral("Library %1").arg(i % 30);
        // One in three peers has an address: its name links to its catalogue.
        if (i % 3 == 0) r.peerUrl = QStringLiteral("http://127.0.0.1:%1").arg(9000 + i % 30);
        r.bookId = QStringLiteral("book-%1").arg(i);
        r.bookIsbn = QStringLiteral("978%1").arg(i, 10, 10, QLatin1Char('0'));
        r.bookTitle = QStringLiteral("A Requested Book With A Fairly Long Title, Volume %1").arg(i);
        r.status = QString::fromLatin1(kStatuses[i % 6]);
        const QString at = start.addSecs(i * 60).toString(Qt::ISODate);
        r.createdAt = at;
        r.updatedAt = at;
        rows << r;
    }
    return rows;
}

class BenchHost final : public RequestsTabHost {
public:
    BenchHost() {
        _lists.incoming = benchRequests(true);
        _lists.outgoing = benchRequests(false);
    }
    PeerRequestLists& requestLists() override { return _lists; }
    const QHash<QString, QString>& hubBookIds() const override { return _bookIds; }
    void fullLoad() override {}
    void silentLoad() override {}

private:
    PeerRequestLists _lists;
    QHash<QString, QString> _bookIds;
};

std::unique_ptr<RequestsTab> openTab(BenchHost& host) {
    RequestsTabDeps deps;
    deps.translate = [](const QString& key) { return key; };
    auto tab = std::make_unique<RequestsTab>(loans_rules::RequestsSubTabs{true, true, true}, QStringLiteral("received"),
                                             std::move(deps), host);
    tab->resize(1280, 900);
    tab->show();
    return tab;
}

// The scrolled list on show: the scroll area with the longest range.
QScrollBar* listScrollBar(QWidget* screen) {
    QScrollBar* best = nullptr;
    for (QAbstractScrollArea* area : screen->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible()) continue;
        QScrollBar* bar = area->verticalScrollBar();
        if (!best || bar->maximum() > best->maximum()) best = bar;
    }
    return best;
}

void BM_RequestsFirstPaint(benchmark::State& state) {
    BenchHost host;
    for (auto _ : state) {
        auto tab = openTab(host);
        const QPixmap frame = tab->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.PauseTiming();
        tab.reset();
        CoverImageStore::instance().clearMemory();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = kRequests;
}
BENCHMARK(BM_RequestsFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One page down the received list and the frame it paints.
void BM_RequestsScrollFrame(benchmark::State& state) {
    BenchHost host;
    auto tab = openTab(host);
    // Laid out whole before it is scrolled, as after a moment on screen.
    for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
    timeScrollFrames(state, listScrollBar(tab.get()), *tab, "no scrolled list");
    state.counters["rows"] = kRequests;
}
BENCHMARK(BM_RequestsScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runWidgetBenchOverCore(argc, argv, [](const std::string& db, const QString&) {
        core::Database opened(db);
        core::DbSession s = opened.session();
        core::applyMigrations(s, core::schemaSteps());
    });
}
