#pragma once

// The backup screens' routes: the restore wizard, full window. Pushed without an extra, it asks
// for the archive; with the archive's path as its extra (a text), it opens that archive.

#include <functional>

class AppContext;
class Router;

namespace backup_module {

inline constexpr const char* kRestoreWizardRoute = "/backup/restore";

void install(Router& router, AppContext& context);

// Ends the application's process with the code, once the core in this process (if any) has shut
// its library down: what a restore or its undo does so that the next start reads the new library.
std::function<void(int code)> processEnd(AppContext& context);

}  // namespace backup_module
