#pragma once

// The catalogue of curated lists on "/curated-lists" (pushed as a page; it answers true after an
// import), and the import dialog's services for the other places that offer a curated list.

#include "screens/curated_lists/curated_import_dialog.h"

class AppContext;
class Router;

namespace curated_lists_module {

// Router and context outlive the pages built.
void install(Router& router, AppContext& context);

// The import dialog over the context's backends and settings.
CuratedImportDialog::Services importServices(AppContext& context);

// Runs the import dialog for `list` over `context` without waiting for it.
void offerImport(QWidget* context, CuratedList list, CuratedImportDialog::Services services);

}  // namespace curated_lists_module
