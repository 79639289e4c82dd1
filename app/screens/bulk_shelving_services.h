#pragma once

// The shelving sheet's services over the application's repositories, for every screen that
// files books on shelves and in collections at once.

#include "utils/translation_lookup.h"
#include "widgets/book_views/bulk_shelving_flow.h"

class AppContext;

// The context outlives the services.
BulkShelvingServices contextBulkShelvingServices(AppContext& context, TranslateFn translate);

// The shelving sheet for `bookIds` over the application; where the mode cannot file books in
// bulk, says so over `context` before anything is asked, and gives false.
QCoro::Task<bool> startBulkShelving(QWidget* context, QStringList bookIds, std::optional<BulkShelvingSource> source,
                                    AppContext& app, TranslateFn translate);
