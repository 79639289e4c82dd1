/*
 * Connects the account's signals to whichever holders are given. Each call adds its own
 * connections, so a second call with the same objects would handle every signal twice.
 */
#include "state/account_sync_links.h"

#include "state/account_sync_provider.h"
#include "state/hub_directory_provider.h"
#include "state/theme_provider.h"
#include "utils/guarded_zone.h"

namespace account_sync_links {

void follow(AccountSyncProvider& account, ThemeProvider* settings, HubDirectoryProvider* hub) {
    if (settings) {
        // Chosen, so that no start-up names the library after this device again.
        QObject::connect(&account, &AccountSyncProvider::libraryNameArrived, settings,
                         [settings](const QString& name) { settings->setLibraryName(name, true); });
    }
    if (hub) {
        // With hub as the context object, Qt drops the connection when hub is destroyed.
        QObject::connect(&account, &AccountSyncProvider::directoryAdopted, hub, [hub] { zone::spawn(hub->registration().takeAccountRegistration()); });
    }
}

}  // namespace account_sync_links
