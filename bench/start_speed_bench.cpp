// Start to a visible list with 50,000 books: the application's own start path in a fresh process
// (single-instance check, start-up sequence over the real core, application root, the library
// screen at the initial location) until the book list's model holds the loaded books and its view
// has painted a frame with them; beside it, in the same run, a plain sqlite3 read of the same rows.
// A returning user's start: one untimed start before the timed ones settles the first-run work.
// Counters: ours_ms (launch to painted list, medians), in_process_ms (from the application
// object), raw_ms and ratio. Targets: ratio <= 2, ours_ms <= 1500. Run by hand: ./bin/start_speed_bench

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QPixmapCache>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "bench_library.h"
#include "config/guarded_application.h"
#include "backends/backends.h"
#include "config/startup_sequence.h"
#include "navigation/router.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "platform/single_instance.h"
#include "state/theme_provider.h"
#include "raw_list_read.h"
#include "root/app_lifecycle.h"
#include "root/app_root.h"
#include "widgets/book_views/book_list_model.h"
#include "screens/library/book_list_screen.h"
#include "screens/library/library_screen.h"
#include "services/api_service.h"
#include "services/auth_service.h"
#include "services/wizard_service.h"
#include "utils/guarded_zone.h"

namespace {

using namespace bench;

constexpr int kBooks = 50000;
// The decoded-image cache the application sets up: 78,643,200 bytes.
constexpr int kImageCacheKb = 78643200 / 1024;
std::string g_dir;

// A machine without a keyring.
class NoKeyring final : public SecureStorageInterface {
public:
    QCoro::Task<std::optional<QString>> read(QString) override { throw SecureStoreUnavailable("no keyring"); }
    QCoro::Task<> write(QString, QString) override { throw SecureStoreUnavailable("no keyring"); }
    QCoro::Task<> deleteKey(QString) override { throw SecureStoreUnavailable("no keyring"); }
};

// The library screen's book list once its load has put the books in (the library view shows
// the owned ones), else nothing.
BookListScreen* fullList(AppRoot& root) {
    auto* library = qobject_cast<LibraryScreen*>(root.router().currentScreen());
    if (!library) return nullptr;
    BookListScreen* list = library->shelfTab() ? library->shelfTab() : library->booksTab();
    if (!list || list->isLoading() || !list->model() || list->model()->rowCount() == 0) return nullptr;
    return list;
}

// Ends the run once a paint of the list's view with the loaded books has been handled.
class FirstListFrame final : public QObject {
public:
    FirstListFrame(AppRoot& root, std::function<void()> done) : _root(root), _done(std::move(done)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (_seen || event->type() != QEvent::Paint) return false;
        BookListScreen* list = fullList(_root);
        QAbstractItemView* view = list ? list->currentView() : nullptr;
        if (!view || watched != view->viewport()) return false;
        _seen = true;
        // Runs after this paint has been handled.
        QTimer::singleShot(0, this, _done);
        return false;
    }

private:
    AppRoot& _root;
    std::function<void()> _done;
    bool _seen = false;
};

struct Run {
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<AppRoot> root;
    std::unique_ptr<FirstListFrame> frame;
};

// What main does, with the stores isolated in the benchmark's folder; `settle` marks the first
// run, which leaves the returning user's preferences behind.
QCoro::Task<> startApp(Run* run, QString dir, bool settle, Clock::time_point appStart) {
    run->instance = std::make_unique<SingleInstance>(QStringLiteral("shelvio-start-bench-%1").arg(getppid()));
    if (co_await run->instance->forwardToRunning(QString())) {
        std::fprintf(stderr, "another instance took the start\n");
        QCoreApplication::exit(1);
        co_return;
    }
    run->instance->listen();
    StartupOptions options;
    options.envPath = dir + QStringLiteral("/none.env");
    options.platform.paths = {dir + QStringLiteral("/Documents"), dir + QStringLiteral("/support")};
    StartupResult startup = co_await startup::runStartup(std::move(options));
    if (!startup.backends->hostsLibrary()) {
        std::fprintf(stderr, "the core did not start\n");
        QCoreApplication::exit(1);
        co_return;
    }
    if (settle) WizardService::markOnboardingTourSeen();
    run->root = std::make_unique<AppRoot>(std::move(startup));
    AppRoot* root = run->root.get();
    run->frame = std::make_unique<FirstListFrame>(*root, [root, appStart] {
        std::printf("%.1f\n", msSince(appStart));
        std::fflush(stdout);
        QObject::connect(root, &AppRoot::quitFinished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        zone::spawn(root->quit());
    });
    qApp->installEventFilter(run->frame.get());
    root->lifecycle().observeApplicationState();
    root->start(QString(), std::nullopt);
}

int startChild(const std::string& dir, bool settle) {
    const auto appStart = Clock::now();
    int argc = 1;
    char name[] = "start_speed_bench";
    char* argv[] = {name, nullptr};
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("shelvio"));
    QApplication::setOrganizationName(QStringLiteral("shelvio"));
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmapCache::setCacheLimit(kImageCacheKb);
    const QString folder = QString::fromStdString(dir);
    PreferencesStore::setInstance(std::make_shared<IniPreferencesStore>(folder + QStringLiteral("/prefs.ini")));
    // A machine without a keyring: the library's UUID outlives the run, so the identity made on
    // the first start opens on the later ones.
    AuthService::setStorage(std::make_shared<RealSecureStorage>(std::make_unique<NoKeyring>(), folder + QStringLiteral("/secure")));
    // Any free port: a developer's running copy keeps its own.
    ApiPortSettings ports = ApiService::portSettings();
    ports.defaultPort = 0;
    ApiService::setPortSettings(ports);
    Run run;
    // A start that never shows its list fails the benchmark instead of hanging it.
    QTimer::singleShot(std::chrono::seconds(60), &app, [] {
        std::fprintf(stderr, "no painted list after 60 s\n");
        QCoreApplication::exit(2);
    });
    zone::spawn(startApp(&run, folder, settle, appStart));
    const int code = app.exec();
    if (run.frame) qApp->removeEventFilter(run.frame.get());
    run.root.reset();
    run.instance.reset();
    return code;
}

// The milliseconds from launching a child start to its painted list, and the child's own count
// from its application object; false when the child failed.
bool childStart(bool settle, double& launchMs, double& inProcessMs) {
    int out[2];
    if (pipe(out) != 0) return false;
    const auto launched = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // Everything the run writes stays in the benchmark's folder.
        for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            setenv(var, (g_dir + "/home").c_str(), 1);
        }
        setenv("XDG_RUNTIME_DIR", (g_dir + "/run").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        unsetenv("CORE_LIB_DIR");
        execl("/proc/self/exe", "start_speed_bench", "--start-child", settle ? "settle" : "timed", g_dir.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
        text.append(buf, size_t(n));
        if (launchMs < 0 && text.find('\n') != std::string::npos) launchMs = msSince(launched);
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || launchMs < 0) return false;
    inProcessMs = std::atof(text.c_str());
    return true;
}

void BM_StartToVisibleListBesideRawRead(benchmark::State& state) {
    const std::string db = g_dir + "/support/shelvio.db";
    std::vector<double> raw, ours, inProcess;
    for (auto _ : state) {
        raw.push_back(timedRawRead(db.c_str(), kBooks));
        double launch = -1, own = -1;
        if (!childStart(false, launch, own) || raw.back() < 0) {
            state.SkipWithError("a start failed");
            return;
        }
        ours.push_back(launch);
        inProcess.push_back(own);
        state.SetIterationTime(launch / 1000.0);
    }
    state.counters["raw_ms"] = median(raw);
    state.counters["ours_ms"] = median(ours);
    state.counters["in_process_ms"] = median(inProcess);
    state.counters["ratio"] = median(ours) / median(raw);
}
BENCHMARK(BM_StartToVisibleListBesideRawRead)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--start-child") == 0) {
        return startChild(argv[3], std::strcmp(argv[2], "settle") == 0);
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = dir.path().toStdString();
    for (const char* sub : {"/support", "/Documents", "/home", "/run", "/secure"}) QDir().mkpath(QString::fromStdString(g_dir + sub));
    QFile::setPermissions(QString::fromStdString(g_dir + "/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    bench::fillLibrary(g_dir + "/support/shelvio.db", kBooks);
    double launch = -1, own = -1;
    if (!childStart(true, launch, own)) {
        std::fprintf(stderr, "the settling start failed\n");
        return 1;
    }
    std::fprintf(stderr, "first start (settling, untimed): %.0f ms\n", launch);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
