#include "screens/bulk_shelving_services.h"

#include "backends/backends.h"
#include "data/repositories/collection_repository.h"
#include "providers/app_context.h"
#include "providers/book_refresh_notifier.h"

BulkShelvingServices contextBulkShelvingServices(AppContext& context, TranslateFn translate) {
    AppContext* ctx = &context;
    BulkShelvingServices services;
    services.catalogue = &ctx->backends().catalogue();
    services.collections = &ctx->backends().collections();
    services.assignBooks = [ctx](QStringList books, QStringList addShelves, QStringList addCollections,
                                 QStringList removeShelves, QStringList removeCollections) {
        return ctx->collections().assignBooks(std::move(addCollections), std::move(addShelves), std::move(books),
                                              std::move(removeCollections), std::move(removeShelves));
    };
    services.notifyBooksChanged = [ctx] { ctx->bookRefresh().refresh(); };
    services.translate = std::move(translate);
    return services;
}
