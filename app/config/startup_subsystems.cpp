/*
 * Builds the default table of callbacks through which start-up and the application root reach the
 * services. Most slots forward to a service, three complete at once without doing anything, and a
 * few stay empty. An empty slot must be filled or tested before use, since calling an empty
 * std::function throws.
 */
#include "startup_subsystems.h"

#include <QWidget>

#include "navigation/router.h"
#include "state/backup_scheduler_service.h"
#include "services/auth_service.h"
#include "services/cover_cache_manager.h"
#include "services/mdns_service.h"
#include "widgets/shell/identity_recovery_dialog.h"

StartupSubsystems StartupSubsystems::standard() {
    StartupSubsystems s;
    s.configurePeerCoverCache = [](int megabytes) { return PeerBookCoverCacheManager::configure(megabytes); };
    s.sweepOrphanCoverFiles = [] { return BookCoverCacheManager::sweepOrphanFiles(); };
    s.startAnnouncing = [](QString name, int port, std::optional<QString> libraryUuid, std::optional<QString> ed25519,
                           std::optional<QString> x25519) {
        // The slot takes the two keys separately; they are bundled here into the one structure the
        // service expects.
        return MdnsService::startAnnouncing(std::move(name), port, std::move(libraryUuid),
                                            MdnsService::PublicKeys{std::move(ed25519), std::move(x25519)});
    };
    s.startDiscovery = [] { return MdnsService::startDiscovery(); };
    s.makeBackupScheduler = [](PreferencesStore& preferences, std::shared_ptr<Backends> backends) -> std::unique_ptr<BackupScheduler> {
        return BackupSchedulerService::production(std::make_unique<AuthService>(), preferences, std::move(backends));
    };
    s.cleanupStalePeerBooksCache = []() -> QCoro::Task<> { co_return; };
    s.enrichMissingCovers = []() -> QCoro::Task<int> { co_return 0; };
    s.startAvatarSync = [] {};
    // The directory hooks stay unset: the application root gives them its directory provider.
    s.showIdentityRecovery = [](QString libraryUuid, std::function<QCoro::Task<QList<Peer>>()> peers) {
        // Looked up when the prompt is shown, not when the table is built. Without a router or a
        // view the dialog gets a null parent.
        Router* router = activeAppRouter();
        QWidget* view = router ? router->view() : nullptr;
        IdentityRecoveryDialog::present(view ? view->window() : nullptr, libraryUuid, std::move(peers), [] {
            // Looked up again, because the router may have changed or gone while the dialog was
            // open.
            if (Router* active = activeAppRouter()) active->go(QStringLiteral("/network"));
        });
    };
    // The recommendation warm-up stays unset: the application root gives it its provider.
    return s;
}
