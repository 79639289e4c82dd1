// Start to a drawn list with 50,000 books, as a user starts the application: the real executable
// (bin/shelvio) launched as a process of its own, in a home of its own, until the library's book
// list has painted a frame with its books; beside it, in the same run, a program of its own
// (bin/start_speed_raw) launched the same way that opens the library and reads the same rows with
// plain sqlite3. Two libraries: the books alone, and the books with 500 shelves, 300 collections
// of 20 books and 2,000 loans to 200 borrowers.
// The window is drawn on the display when there is one, else on the offscreen platform (the
// label says which). A returning user's start: one untimed start before the timed ones settles
// the first-run work. The list's paint is seen by a probe loaded into the executable
// (bin/../lib/libstart_speed_probe.so), which then closes the window: the executable is the one
// that ships, unchanged.
// Counters: ours_ms (launch to painted list), in_process_ms (from the application object),
// raw_ms (launch to the raw program's exit), ratio (medians). Targets: ratio <= 2.
// Run by hand: taskset -c 12,13 ./bin/start_speed_bench; SHELVIO_START_BENCH_EXECUTABLE=<path>
// starts another build's executable instead.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>

#include "bench_library.h"
#include "core/db/collections_store.h"
#include "core/db/contacts_store.h"
#include "core/db/copies_store.h"
#include "core/db/loans_store.h"
#include "core/db/tags_store.h"
#include "platform/preferences_store.h"
#include "raw_list_read.h"
#include "services/wizard_service.h"

namespace {

using namespace bench;

constexpr int kBooks = 50000;
constexpr int kShelves = 500;
constexpr int kCollections = 300;
constexpr int kBooksPerCollection = 20;
constexpr int kLoans = 2000;
constexpr int kBorrowers = 200;
constexpr int kStartTimeoutMs = 60000;

// One library and the home the application finds it in.
struct Home {
    std::string root;
    std::string db;
    int hubPort = 0;
};

Home g_homes[2];

std::string sub(const Home& home, const char* name) { return home.root + "/" + name; }

// A loopback port that nothing listens on once this returns: the hub the application is pointed
// at, so that its background work never leaves the machine.
int closedPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

const char* platformName() {
    return std::getenv("WAYLAND_DISPLAY") || std::getenv("DISPLAY") ? "display" : "offscreen";
}

// The environment of a user with this home: no session bus (so no keyring), no running copy,
// the window on the display when there is one.
void enterHome(const Home& home) {
    for (const char* var : {"DBUS_SESSION_BUS_ADDRESS", "CORE_LIB_DIR", "SHELVIO_QUIT_AFTER_START_MS"}) unsetenv(var);
    setenv("HOME", sub(home, "home").c_str(), 1);
    setenv("XDG_DATA_HOME", sub(home, "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", sub(home, "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", sub(home, "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", sub(home, "runtime").c_str(), 1);
    setenv("TMPDIR", sub(home, "tmp").c_str(), 1);
    setenv("HUB_URL", ("http://127.0.0.1:" + std::to_string(home.hubPort)).c_str(), 1);
    if (std::strcmp(platformName(), "offscreen") == 0) setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// Shelves, collections and loans over the books `fillLibrary` wrote.
void seedLibrary(const std::string& path) {
    const auto now = [] { return std::string("2024-05-01T12:00:00.000Z"); };
    core::Database db(path);
    core::DbSession s = db.session();
    core::Transaction tx(s);
    std::vector<std::string> ids;
    {
        core::Statement st(s, "SELECT id FROM books ORDER BY rowid");
        while (st.step()) ids.push_back(st.columnText(0));
    }
    core::TagsStore tags(s, now);
    for (int t = 0; t < kShelves; ++t) {
        const std::string name = "Shelf " + padded(t, 3);
        tags.create(name, std::nullopt);
        for (size_t b = size_t(t); b < ids.size(); b += kShelves * 4) tags.changeShelves(ids[b], {name}, {});
    }
    core::CollectionsStore collections(s, now);
    for (int c = 0; c < kCollections; ++c) {
        const corewire::CoreCollection collection =
            collections.create("Collection " + padded(c, 3), std::string("Twenty books"));
        for (int b = 0; b < kBooksPerCollection; ++b) collections.addBook(collection.id, ids[size_t(c * 97 + b * 7) % ids.size()]);
    }
    core::ContactsStore contacts(s);
    std::vector<std::string> borrowers;
    for (int c = 0; c < kBorrowers; ++c) {
        corewire::CoreContact contact;
        contact.contactType = "borrower";
        contact.name = "Borrower " + padded(c, 3);
        contact.firstName = "Reader";
        borrowers.push_back(*contacts.create(contact).id);
    }
    core::CopiesStore copies(s);
    core::LoansStore loans(s);
    for (int l = 0; l < kLoans; ++l) {
        core::CopyRecord copy;
        copy.bookId = ids[size_t(l) * 23 % ids.size()];
        const std::string copyId = copies.create(copy).id;
        // A quarter overdue, the rest due later.
        const std::string due = l % 4 == 0 ? "2024-05-01" : "2099-05-01";
        loans.create({copyId, borrowers[size_t(l % kBorrowers)], 0, "2024-04-01", due, std::nullopt});
    }
    tx.commit();
}

// The home's folders, its library and the preferences of a user past the onboarding tour.
bool prepareHome(Home& home, const std::string& root, bool seeded) {
    home.root = root;
    home.hubPort = closedPort();
    for (const char* name : {"home", "home/Documents", "data", "config", "cache", "runtime", "tmp", "work"}) {
        QDir().mkpath(QString::fromStdString(sub(home, name)));
    }
    chmod(sub(home, "runtime").c_str(), 0700);
    enterHome(home);
    const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(support);
    home.db = (support + QStringLiteral("/shelvio.db")).toStdString();
    fillLibrary(home.db, kBooks);
    if (seeded) seedLibrary(home.db);
    PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(IniPreferencesStore::defaultFilePath()));
    WizardService::markOnboardingTourSeen();
    PreferencesStore::setInstance(nullptr);
    return true;
}

// Waits for `pid` up to `timeoutMs`, then kills it; true when it exited with 0.
bool reap(pid_t pid, int timeoutMs) {
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        usleep(5000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
}

// Launches the raw program and waits for it: the milliseconds from launch to exit, or -1.
double rawStart(const Home& home) {
    const auto launched = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string rows = std::to_string(kBooks);
        execl(SHELVIO_START_RAW, "start_speed_raw", home.db.c_str(), rows.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = msSince(launched);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// The build's executable, or another build's to compare with (SHELVIO_START_BENCH_EXECUTABLE).
const char* executable() {
    const char* other = std::getenv("SHELVIO_START_BENCH_EXECUTABLE");
    return other && *other ? other : SHELVIO_EXECUTABLE;
}

// Launches the application in `home` and waits until its list has painted: the milliseconds
// from launch to the probe's report and the application's own count; false when the start
// failed, showed no list in time or did not quit normally. Its output goes to start.log in the
// home.
bool appStart(const Home& home, double& launchMs, double& inProcessMs) {
    int report[2];
    if (pipe(report) != 0) return false;
    const auto launched = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        enterHome(home);
        setenv("LD_PRELOAD", SHELVIO_START_PROBE, 1);
        setenv("SHELVIO_START_PROBE_FD", std::to_string(report[1]).c_str(), 1);
        const int log = open(sub(home, "start.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        if (chdir(sub(home, "work").c_str()) != 0) _exit(126);
        execl(executable(), "shelvio", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(report[1]);
    std::string text;
    pollfd wait{report[0], POLLIN, 0};
    while (text.find('\n') == std::string::npos && poll(&wait, 1, kStartTimeoutMs) > 0) {
        char buf[64];
        const ssize_t n = read(report[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    launchMs = text.find('\n') != std::string::npos ? msSince(launched) : -1;
    close(report[0]);
    const bool quit = reap(pid, kStartTimeoutMs);
    if (launchMs < 0 || !quit) {
        std::fprintf(stderr, "a start failed; its log: %s\n", sub(home, "start.log").c_str());
        return false;
    }
    inProcessMs = std::atof(text.c_str());
    return true;
}

void BM_StartToDrawnListBesideRawRead(benchmark::State& state) {
    const Home& home = g_homes[state.range(0)];
    std::vector<double> raw, ours, inProcess;
    for (auto _ : state) {
        raw.push_back(rawStart(home));
        double launch = -1, own = -1;
        if (raw.back() < 0 || !appStart(home, launch, own)) {
            state.SkipWithError("a start failed");
            return;
        }
        ours.push_back(launch);
        inProcess.push_back(own);
        state.SetIterationTime(launch / 1000.0);
    }
    state.SetLabel(platformName());
    state.counters["raw_ms"] = median(raw);
    state.counters["ours_ms"] = median(ours);
    state.counters["in_process_ms"] = median(inProcess);
    state.counters["ratio"] = median(ours) / median(raw);
}
BENCHMARK(BM_StartToDrawnListBesideRawRead)
    ->ArgName("shelves_collections_loans")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The names the application's folders are made of.
    QCoreApplication::setApplicationName(QStringLiteral("shelvio"));
    QCoreApplication::setOrganizationName(QStringLiteral("shelvio"));
    QTemporaryDir dir;
    for (int seeded = 0; seeded < 2; ++seeded) {
        Home& home = g_homes[seeded];
        prepareHome(home, dir.path().toStdString() + (seeded ? "/seeded" : "/books"), seeded != 0);
        double launch = -1, own = -1;
        if (!appStart(home, launch, own)) {
            std::fprintf(stderr, "the settling start failed\n");
            return 1;
        }
        std::fprintf(stderr, "first start of %s (settling, untimed): %.0f ms\n", seeded ? "the seeded library" : "the books",
                     launch);
    }
    std::fprintf(stderr, "window drawn on: %s\n", platformName());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
