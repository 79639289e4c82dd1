/*
 * Registers the sale and borrowing pages with the router. Each route gets a builder that checks
 * the object pushed along with the navigation, gathers the screen's dependencies from the
 * application context and returns a new screen. A missing or wrongly typed object makes the
 * builder throw, so these pages can't be built from their path alone.
 */
#include "screens/lending/lending_module.h"

#include <stdexcept>

#include <QLocale>

#include "backends/backends.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/book_refresh_notifier.h"
#include "state/theme_provider.h"
#include "screens/lending/borrow_book_screen.h"
#include "screens/lending/record_sale_screen.h"
#include "screens/module_routes.h"
#include "services/translation_service.h"

namespace lending_module {

// The builders keep a pointer to the context and run long after this returns, so the context must
// outlive the router's table.
void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    // The book page pushes its sale with the copy and the book; without them there is nothing
    // to sell, and the route's build fails.
    auto sale = [ctx](const RouteMatch& match) -> QWidget* {
        // The type is compared exactly because value<>() would quietly give a default-constructed
        // object on a mismatch.
        if (match.extra.metaType() != QMetaType::fromType<RecordSaleArgs>()) throw std::invalid_argument("no copy to sell");
        RecordSaleArgs args = match.extra.value<RecordSaleArgs>();
        if (!args.copy) throw std::invalid_argument("no copy to sell");
        RecordSaleDeps deps;
        deps.lending = &ctx->backends().lending();
        const ThemeProvider* theme = &ctx->settings();
        deps.theme = theme;
        deps.navigator = &ctx->shellNavigator();
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        // Moves out of the local args, leaving the copy held by the route match intact.
        return new RecordSaleScreen(std::move(*args.copy), std::move(args.book), std::move(deps));
    };
    module_routes::shell(router.table(), "/books/:id/sell", QStringLiteral("record_sale_title"), {}, std::move(sale));

    // The contact page pushes the borrowing with its contact.
    auto borrow = [ctx](const RouteMatch& match) -> QWidget* {
        if (match.extra.metaType() != QMetaType::fromType<Contact>()) throw std::invalid_argument("no lender");
        BorrowBookDeps deps;
        deps.catalogue = &ctx->backends().catalogue();
        deps.navigator = &ctx->shellNavigator();
        const ThemeProvider* theme = &ctx->settings();
        // Passes a getter rather than a locale, so the language can be read at the time of a
        // lookup.
        deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
        deps.lookupLanguage = [theme] { return QLocale::languageToCode(QLocale(theme->locale().languageCode()).language()); };
        BookRefreshNotifier* refresh = &ctx->bookRefresh();
        // Captures the notifier itself, which therefore has to outlive the screen.
        deps.booksChanged = [refresh] { refresh->refresh(); };
        // The type check above is what makes this cast valid; the contact is copied into the
        // screen.
        return new BorrowBookScreen(*static_cast<const Contact*>(match.extra.constData()), std::move(deps));
    };
    module_routes::shell(router.table(), "/contacts/:id/borrow", QStringLiteral("borrow_book_title"), {}, std::move(borrow));
}

}  // namespace lending_module
