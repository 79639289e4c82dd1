/*
 * Puts the handlers of every op family into one table by calling each family's registration
 * function in turn; a family declared in ops.h has no handlers in the table until it is called
 * here.
 */
#include "ops.h"

namespace core {

void registerAllOps(HandlerTable& table) {
    registerLifecycleOps(table);
    registerServerOps(table);
    registerBookOps(table);
    registerTagOps(table);
    registerCollectionOps(table);
    registerLoanOps(table);
    registerStatisticsOps(table);
    registerMetadataOps(table);
    registerRecommendationOps(table);
    registerGamificationOps(table);
    registerPeerOps(table);

    registerBackupOps(table);

    registerGameOps(table);
    registerReaderOps(table);

    registerHubOps(table);
    registerNotificationOps(table);

    registerMetadataFillOps(table);
    registerAccountOps(table);
}

}  // namespace core
