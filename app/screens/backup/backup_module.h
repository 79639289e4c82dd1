#pragma once

// The backup screens' routes: the restore wizard, full window. Pushed without an extra, it asks
// for the archive; with the archive's path as its extra (a text), it opens that archive.

class AppContext;
class Router;

namespace backup_module {

inline constexpr const char* kRestoreWizardRoute = "/backup/restore";

void install(Router& router, AppContext& context);

}  // namespace backup_module
