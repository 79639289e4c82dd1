#include <memory>

#include <QPixmapCache>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "utils/app_version.h"
#include "config/guarded_application.h"
#include "config/startup_sequence.h"
#include "navigation/deep_link.h"
#include "platform/single_instance.h"
#include "state/theme_provider.h"
#include "root/app_lifecycle.h"
#include "root/app_root.h"
#include "utils/guarded_zone.h"

namespace {

// The decoded-image cache: 78,643,200 bytes.
constexpr int kImageCacheKb = 78643200 / 1024;

struct Process {
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<AppRoot> root;
};

// For tests that run the real executable: SHELVIO_QUIT_AFTER_START_MS=<ms> quits through the
// normal quit path (core shut down, then the event loop ends) that long after the window shows.
void quitAfterStartIfAsked(AppRoot* root) {
    bool ok = false;
    const int delay = qEnvironmentVariableIntValue("SHELVIO_QUIT_AFTER_START_MS", &ok);
    if (!ok || delay < 0) return;
    QTimer::singleShot(delay, root, [root] {
        qInfo().noquote() << QStringLiteral("Quitting after start (SHELVIO_QUIT_AFTER_START_MS)");
        zone::spawn(root->quit());
    });
}

QCoro::Task<> runApp(Process* process, QStringList arguments) {
    const std::optional<QUrl> link = deep_link::linkFromArguments(arguments.mid(1));
    process->instance = std::make_unique<SingleInstance>();
    // Computed outside the awaited call: GCC 12 mishandles a conditional's temporaries there.
    const QString forwarded = link ? link->toString(QUrl::FullyEncoded) : QString();
    if (co_await process->instance->forwardToRunning(forwarded)) {
        qInfo().noquote() << QStringLiteral("Single instance: handed over to the running instance");
        QCoreApplication::quit();
        co_return;
    }
    process->instance->listen();

    // A named value moved in: GCC 12 destroys an aggregate temporary of an awaited call twice.
    StartupOptions options;
    StartupResult startup = co_await startup::runStartup(std::move(options));
    process->root = std::make_unique<AppRoot>(std::move(startup));
    AppRoot* root = process->root.get();
    QObject::connect(root, &AppRoot::quitFinished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(process->instance.get(), &SingleInstance::messageReceived, root, [root](const QString& message) {
        if (QWidget* window = root->window()) {
            window->show();
            window->raise();
            window->activateWindow();
        }
        if (!message.isEmpty()) root->deepLinks().handleIncomingLink(QUrl(message));
    });
    root->lifecycle().observeApplicationState();
    root->start(QString(), link);
    quitAfterStartIfAsked(root);
}

}  // namespace

int main(int argc, char* argv[]) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("shelvio"));
    // The version the feedback reports and the directory listing carry.
    QApplication::setApplicationVersion(app_version::name());
    QApplication::setOrganizationName(QStringLiteral("shelvio"));
    QApplication::setDesktopFileName(QStringLiteral("shelvio"));
    // The window's close runs the quit, which shuts the core down before the loop ends.
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmapCache::setCacheLimit(kImageCacheKb);

    Process process;
    zone::spawn(runApp(&process, QApplication::arguments()));
    const int code = app.exec();
    process.root.reset();
    process.instance.reset();
    return code;
}
