/*
 * Wires the shelving flow to the application's backends and starts it. The start first asks the
 * collections backend whether bulk filing is available and ends with false if not. Otherwise it
 * hands over the services and returns the flow's own answer.
 */
#include "screens/bulk_shelving_services.h"

#include "backends/backends.h"
#include "backends/collections_backend.h"
#include "state/app_context.h"
#include "state/book_refresh_notifier.h"
#include "widgets/messages/app_snack_bar.h"

BulkShelvingServices contextBulkShelvingServices(AppContext& context, TranslateFn translate) {
    AppContext* ctx = &context;
    BulkShelvingServices services;
    services.catalogue = &ctx->backends().catalogue();
    services.collections = &ctx->backends().collections();
    services.notifyBooksChanged = [ctx] { ctx->bookRefresh().refresh(); };
    services.translate = std::move(translate);
    return services;
}

QCoro::Task<bool> startBulkShelving(QWidget* context, QStringList bookIds, std::optional<BulkShelvingSource> source,
                                    AppContext& app, TranslateFn translate) {
    if (!app.backends().collections().bulkAssignAvailable()) {
        // Without books there is nothing to explain, so false comes back with no message. The text
        // is looked up before translate is moved away below.
        if (context && !bookIds.isEmpty()) AppSnackBar::info(context, translate(QStringLiteral("bulk_assign_needs_local_library")));
        co_return false;
    }
    BulkShelvingServices services = contextBulkShelvingServices(app, std::move(translate));
    co_return co_await showBulkShelvingFlow(context, std::move(bookIds), std::move(source), std::move(services));
}
