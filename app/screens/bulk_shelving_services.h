#pragma once

// The shelving sheet's services over the application's repositories, for every screen that
// files books on shelves and in collections at once.

#include "utils/translation_lookup.h"
#include "widgets/book_views/bulk_shelving_flow.h"

class AppContext;

// The context outlives the services.
BulkShelvingServices contextBulkShelvingServices(AppContext& context, TranslateFn translate);
