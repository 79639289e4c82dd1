#pragma once

// What the app bar's rename dialog asks of the directory holder. The new name is pushed as the
// holder pushes every name: one registration carrying the key, relay credentials and location
// it publishes, since the hub replaces a node's whole entry with each registration.

#include "widgets/shell/library_rename_dialog.h"

class HubDirectoryProvider;
class HubDirectoryBackend;

// Both must outlive the hooks' calls; a holder already gone skips the hub step.
LibraryRenameHooks libraryRenameHooksFor(HubDirectoryProvider& hub, HubDirectoryBackend& directory);
