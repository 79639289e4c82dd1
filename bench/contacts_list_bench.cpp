// The contacts screen of a library with 2,000 contacts, read through the real bridge: from the
// screen's creation to its first painted frame, beside the core's read of the contacts alone, and
// one frame of scrolling a page down the list. Run by hand: ./bin/contacts_list_bench

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include "backends/http_lending_backend.h"
#include "backends/native_lending_backend.h"
#include "bench_library.h"
#include "core/db/contacts_store.h"
#include "core_bridge/api/lifecycle_api.h"
#include "core_bridge/core_lib.h"
#include "data/repositories_impl/contact_repository_impl.h"
#include "models/contact.h"
#include "screens/contacts/contacts_screen.h"
#include "services/ffi_service.h"
#include "widget_bench_main.h"

namespace {

FfiService& benchCore() {
    static FfiService facade;
    return facade;
}

constexpr int kContacts = 2000;

void fillContacts(const std::string& path) {
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    core::Transaction tx(s);
    core::ContactsStore contacts(s);
    for (int c = 0; c < kContacts; ++c) {
        corewire::CoreContact contact;
        // One in five is another library.
        contact.contactType = c % 5 == 4 ? "library" : "borrower";
        contact.name = "Reader " + bench::padded(c, 4);
        contact.firstName = "Ada";
        if (c % 3 == 0) contact.email = "reader" + std::to_string(c) + "@example.org";
        else if (c % 3 == 1) contact.phone = "+33 1 23 45 " + bench::padded(c % 100, 2) + " 00";
        contacts.create(contact);
    }
    tx.commit();
}

template <typename Done>
void spinUntilDone(Done done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

std::unique_ptr<ContactsScreen> openScreen(ContactRepository& contacts) {
    ContactScreenDeps deps;
    deps.contacts = &contacts;
    deps.translate = [](const QString& key) { return key; };
    auto screen = std::make_unique<ContactsScreen>(std::move(deps));
    screen->resize(1280, 900);
    screen->show();
    spinUntilDone([&] { return screen->loadsApplied() >= 1; });
    return screen;
}

void BM_ContactsFirstPaint(benchmark::State& state) {
    NativeLendingBackend lending(benchCore(), nullptr);
    ContactRepositoryImpl contacts(lending);
    for (auto _ : state) {
        auto screen = openScreen(contacts);
        const QPixmap frame = screen->grab();
        benchmark::DoNotOptimize(frame.cacheKey());
        state.PauseTiming();
        if (screen->contacts().size() != kContacts) {
            state.SkipWithError("the screen did not load every contact");
            break;
        }
        screen.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows"] = kContacts;
}
BENCHMARK(BM_ContactsFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The core's share of an opening: the contacts read through the bridge, nothing shown.
void BM_ReadContacts(benchmark::State& state) {
    NativeLendingBackend lending(benchCore(), nullptr);
    ContactRepositoryImpl contacts(lending);
    for (auto _ : state) {
        const std::optional<QString> anyType, anyIsbn;
        const std::optional<int> anyLibrary;
        const QList<Contact> loaded = QCoro::waitFor(contacts.getContacts(anyType, anyLibrary, anyIsbn));
        benchmark::DoNotOptimize(loaded.size());
    }
}
BENCHMARK(BM_ReadContacts)->Unit(benchmark::kMillisecond)->UseRealTime();

// One page down the list and the frame it paints.
void BM_ContactsScrollFrame(benchmark::State& state) {
    NativeLendingBackend lending(benchCore(), nullptr);
    ContactRepositoryImpl contacts(lending);
    auto screen = openScreen(contacts);
    auto* list = screen->findChild<QAbstractItemView*>(QStringLiteral("contactsList"));
    // The list is laid out whole before it is scrolled, as after a moment on screen.
    for (int i = 0; i < 200; ++i) QCoreApplication::processEvents();
    QScrollBar* bar = list ? list->verticalScrollBar() : nullptr;
    timeScrollFrames(state, bar, *screen, "no scrolled list");
    state.counters["rows"] = kContacts;
}
BENCHMARK(BM_ContactsScrollFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return runWidgetBenchOverCore(argc, argv, [](const std::string& db, const QString&) { fillContacts(db); });
}
