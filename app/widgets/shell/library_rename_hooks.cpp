/*
 * Builds the three rename hooks: the registration is read from the holder's configuration, the
 * book count from the backend, and the new name goes out through the holder's own name sync.
 */
#include "widgets/shell/library_rename_hooks.h"

#include <algorithm>
#include <climits>

#include <QPointer>

#include "backends/hub_directory_backend.h"
#include "state/hub_directory_provider.h"

LibraryRenameHooks libraryRenameHooksFor(HubDirectoryProvider& hub, HubDirectoryBackend& directory) {
    QPointer<HubDirectoryProvider> holder(&hub);
    LibraryRenameHooks hooks;
    hooks.currentRegistration = [holder]() -> std::optional<DirectoryRegistration> {
        if (!holder || !holder->config()) return std::nullopt;
        const DirectoryConfig& c = *holder->config();
        return DirectoryRegistration{c.nodeId, c.isListed, c.requiresApproval, c.acceptFrom, c.allowBorrowing};
    };
    hooks.countBooks = [&directory]() -> QCoro::Task<int> {
        const int64_t count = co_await directory.hubDirectoryBookCount();
        // Clamped before the narrowing cast: -1 gives 0 and 3000000000 gives 2147483647.
        co_return static_cast<int>(std::clamp<int64_t>(count, 0, INT_MAX));
    };
    // Of the request, only the display name is passed on.
    hooks.registerLibrary = [holder](HubRegistrationRequest request) -> QCoro::Task<bool> {
        if (!holder) co_return false;
        co_return co_await holder->location().syncDisplayName(request.displayName);
    };
    return hooks;
}
