#include <memory>

#include <QPixmapCache>
#include <QUrl>
#include <QWidget>

#include "config/guarded_application.h"
#include "config/startup_sequence.h"
#include "navigation/deep_link.h"
#include "platform/single_instance.h"
#include "providers/theme_provider.h"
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

    // A named argument: GCC 12 destroys a defaulted one of an awaited call twice.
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
}

}  // namespace

int main(int argc, char* argv[]) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("shelvio"));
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
