// The loans screen of a library with 2,000 loans given and 2,000 copies borrowed, through the real
// bridge for the loans: from the screen's creation to its first painted frame on the lent and on
// the borrowed tab (both tabs are filled by the one load), beside the core's read of the loans
// alone, and one frame of scrolling a page down the list. Run by hand:
// ./bin/loans_screen_bench

#include <benchmark/benchmark.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <qcoro/qcorotask.h>

#include "backends/http_lending_backend.h"
#include "backends/native_lending_backend.h"
#include "bench_library.h"
#include "widget_bench_main.h"
#include "core/db/contacts_store.h"
#include "core/db/copies_store.h"
#include "core/db/loans_store.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "forwarding_backends.h"
#include "screens/loans/loans_screen.h"
#include "services/ffi_service.h"
#include "widgets/book_views/cached_book_cover.h"

namespace {

FfiService& benchCore() {
    static FfiService facade;
    return facade;
}

constexpr int kLoans = 2000;
constexpr int kBorrowed = 2000;
constexpr int kContacts = 40;

void fillLoans(const std::string& path) {
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    core::Transaction tx(s);
    core::BooksStore books(s);
    core::CopiesStore copies(s);
    core::ContactsStore contacts(s);
    core::LoansStore loans(s);
    std::vector<std::string> people;
    for (int c = 0; c < kContacts; ++c) {
        corewire::CoreContact contact;
        contact.contactType = "borrower";
        contact.name = "Reader " + bench::padded(c, 2);
        people.push_back(contact.name.empty() ? std::string() : contacts.create(contact).id.value_or(std::string()));
    }
    for (int i = 0; i < kLoans; ++i) {
        core::CopyRecord copy;
        copy.bookId = books.add(bench::libraryBook(i));
        const std::string copyId = copies.create(copy).id;
        // Loans over two years, some of them late: due a month after they were made.
        const QDate start = QDate(2024, 1, 1).addDays(i % 700);
        loans.create({.copyId = copyId,
                      .contactId = people[size_t(i % kContacts)],
                      .loanDate = start.toString(Qt::ISODate).toStdString(),
                      .dueDate = start.addDays(30).toString(Qt::ISODate).toStdString()});
    }
    tx.commit();
}

// The borrowed copies come from the core's local server, which this benchmark does not run: the
// same entries are given from memory.
class BenchLending final : public test_support::ForwardingLending {
public:
    BenchLending(LendingBackend& real) : ForwardingLending(real) {
        for (int i = 0; i < kBorrowed; ++i) {
            BorrowedCopy c;
            c.id = QStringLiteral("borrowed-%1").arg(i);
            c.bookId = QStringLiteral("book-%1").arg(i);
            c.title = QStringLiteral("A Borrowed Book With A Fairly Long Title, Volume %1").arg(i);
            c.cover = QStringLiteral("https://covers.example.org/b/%1.jpg").arg(i);
            const QDate start = QDate(2024, 1, 1).addDays(i % 700);
            c.acquisitionDate = start.toString(Qt::ISODate);
            c.lenderDisplayName = QStringLiteral("Library %1").arg(i % 30);
            c.borrowDueDate = start.addDays(30).toString(Qt::ISODate);
            _borrowed << c;
        }
    }
    QCoro::Task<QList<BorrowedCopy>> getBorrowedCopyEntries() override {
        QList<BorrowedCopy> entries = _borrowed;
        co_return entries;
    }

private:
    QList<BorrowedCopy> _borrowed;
};

template <typename Done>
void spinUntilDone(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

std::unique_ptr<LoansScreen> openScreen(LendingBackend& lending, const char* query) {
    LoansScreenDeps deps;
    deps.lending = &lending;
    deps.switches = {.canLendBooks = true, .canBorrowBooks = true};
    deps.translate = [](const QString& key) { return key; };
    deps.locale = [] { return QLocale(QLocale::English, QLocale::UnitedStates); };
    deps.now = [] { return QDateTime(QDate(2025, 6, 10), QTime(12, 0)); };
    deps.refreshPeriod = std::chrono::hours(1);
    auto screen = std::make_unique<LoansScreen>(loans_rules::LoansRoute::fromQuery(QUrlQuery(QLatin1String(query))), std::move(deps));
    screen->resize(1280, 900);
    screen->show();
    spinUntilDone([&] { return screen->loadsFinished() >= 1; });
    return screen;
}

// The scrolled list of the tab on show: the scroll area with the longest range.
QScrollBar* listScrollBar(QWidget* screen) {
    QScrollBar* best = nullptr;
    for (QAbstractScrollArea* area : screen->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible()) continue;
        QScrollBar* bar = area->verticalScrollBar();
        if (!best || bar->maximum() > best->maximum()) best = bar;
    }
    return best;
}

void firstPaint(benchmark::State& state, const char* query) {
    NativeLendingBackend real(benchCore(), nullptr);
    BenchLending lending(real);
    for (auto _ : state) {
        auto screen = openScreen(lending, query);
        const QPixmap frame = screen->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.PauseTiming();
        if (screen->loans().size() != kLoans || screen->borrowedCopies().size() != kBorrowed) {
            state.SkipWithError("the screen did not load every loan");
            break;
        }
        screen.reset();
        CoverImageStore::instance().clearMemory();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = kLoans;
}

void BM_LentTabFirstPaint(benchmark::State& state) { firstPaint(state, "tab=lent"); }
BENCHMARK(BM_LentTabFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BorrowedTabFirstPaint(benchmark::State& state) { firstPaint(state, "tab=borrowed"); }
BENCHMARK(BM_BorrowedTabFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The core's share of an opening: the loans read through the bridge, nothing shown.
void BM_ReadLoans(benchmark::State& state) {
    NativeLendingBackend real(benchCore(), nullptr);
    for (auto _ : state) {
        const std::optional<QString> anyStatus;
        const QList<Loan> loans = QCoro::waitFor(real.getLoans(anyStatus));
        benchmark::DoNotOptimize(loans.size());
    }
}
BENCHMARK(BM_ReadLoans)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page down the lent list and the frame it paints.
void BM_LentTabScrollFrame(benchmark::State& state) {
    NativeLendingBackend real(benchCore(), nullptr);
    BenchLending lending(real);
    auto screen = openScreen(lending, "tab=lent");
    QScrollBar* bar = listScrollBar(screen.get());
    timeScrollFrames(state, bar, *screen, "no scrolled list");
    state.counters["rows"] = kLoans;
}
BENCHMARK(BM_LentTabScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runWidgetBenchOverCore(argc, argv, [](const std::string& db, const QString&) {
        fillLoans(db);
    });
}
