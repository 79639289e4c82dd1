#include "screens/dashboard/dashboard_module.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "navigation/router.h"
#include "state/app_context.h"
#include "state/metadata_fill_provider.h"
#include "state/theme_provider.h"
#include "screens/dashboard/dashboard_completeness_card.h"
#include "screens/module_routes.h"
#include "screens/placeholder_page.h"
#include "services/translation_service.h"
#include "utils/guarded_zone.h"

namespace dashboard_module {

void install(Router& router, AppContext& context) {
    using module_routes::shell;
    RouteTable& table = router.table();
    AppContext* ctx = &context;
    // Until the dashboard exists, its page already holds the completeness card.
    shell(table, "/dashboard", QStringLiteral("dashboard"), {}, [ctx](const RouteMatch& match) -> QWidget* {
        auto* page = new PlaceholderPage(QStringLiteral("dashboard"), match.location);
        const ThemeProvider* theme = &ctx->settings();
        MetadataFillProvider* fill = &ctx->metadataFill();
        auto* card = new DashboardCompletenessCard(*fill, &ctx->shellNavigator(),
                                                   TranslationService::lookupFor([theme] { return theme->locale(); }), page);
        QVBoxLayout* layout = page->contentLayout();
        // Above the closing stretch, under the page's texts, centred and as wide as it may be.
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 16, 16, 0);
        row->addStretch(1);
        row->addWidget(card, 100);
        row->addStretch(1);
        layout->insertLayout(layout->count() - 1, row);
        // The statistics as they are now, after the page's first frame.
        QTimer::singleShot(0, page, [fill] { zone::spawn(fill->loadStats()); });
        return page;
    });
    shell(table, "/recommendations", QStringLiteral("recommendations_title"));
}

}  // namespace dashboard_module
