/*
 * Registers the route of the notes screen and builds that screen for each match, taking the book's
 * id from the path.
 */
#include "screens/notes/notes_module.h"

#include "navigation/route_args.h"
#include "navigation/router.h"
#include "state/app_context.h"
#include "state/theme_provider.h"
#include "screens/module_routes.h"
#include "screens/notes/book_notes_screen.h"
#include "screens/notes/book_reader_extras.h"
#include "services/translation_service.h"

namespace notes_module {

void install(Router& router, AppContext& context) {
    AppContext* ctx = &context;
    // The same provider as the one behind the notes section of the book's page, so a note changed
    // on one is seen by the other. It is fetched at installation, which creates the router's
    // extras if they don't exist yet.
    BookNoteProvider* notes = &BookReaderExtras::of(router, context).notes();
    module_routes::shell(router.table(), "/books/:id/notes", QStringLiteral("book_notes_title"), {},
                         [ctx, notes](const RouteMatch& match) -> QWidget* {
                             // A local pointer, so the translation lookup captures the settings
                             // object itself and nothing that ends with this call.
                             const ThemeProvider* theme = &ctx->settings();
                             NotesViewDeps deps;
                             deps.provider = notes;
                             deps.theme = theme;
                             deps.navigator = &ctx->shellNavigator();
                             deps.translate = TranslationService::lookupFor([theme] { return theme->locale(); });
                             return new BookNotesScreen(route_args::pathValue(match, QStringLiteral("id")), std::move(deps));
                         });
}

}  // namespace notes_module
