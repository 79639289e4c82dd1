/*
 * Wires the reader's additions into the book's page by filling a set of callbacks that create
 * widgets. One instance hangs below each router as a child object, so every caller of of() with
 * the same router gets the same note provider. That sharing is what lets different pages work on
 * one list of notes. The context, its settings and the navigator are borrowed and must outlive the
 * callbacks.
 */
#include "screens/notes/book_reader_extras.h"

#include "backends/backends.h"

#include "models/collection.h"
#include "navigation/router.h"
#include "state/book_note_provider.h"
#include "state/recommendation_provider.h"
#include "state/theme_provider.h"
#include "state/app_context.h"
#include "screens/author/author_links.h"
#include "screens/book_details/book_details_neighbours.h"
#include "screens/notes/book_notes_section.h"
#include "screens/series/series_frieze_widget.h"
#include "services/translation_service.h"

namespace {

// Passes a function that reads the locale instead of a fixed locale; `theme` must therefore stay
// valid as long as the returned lookup is used.
TranslateFn translateFor(const ThemeProvider* theme) {
    return TranslationService::lookupFor([theme] { return theme->locale(); });
}

}  // namespace

BookReaderExtras& BookReaderExtras::of(Router& router, AppContext& context) {
    // When an instance exists, `context` is ignored: the first caller's context stays in use.
    if (auto* existing = router.findChild<BookReaderExtras*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
    // Being the router's child is both what deletes the object and what lets the next call find
    // it.
    return *new BookReaderExtras(context, context.shellNavigator(), &router);
}

BookReaderExtras::BookReaderExtras(AppContext& context, ShellNavigator& navigator, QObject* parent)
    : QObject(parent),
      _context(context),
      _navigator(navigator),
      _notes(new BookNoteProvider(BookNoteProvider::over(context.backends().catalogue()), this)),
      _recommendations(&context.recommendations()) {}

// The callbacks capture plain pointers, not `this`, but the note provider is this object's child,
// so they must not be called after it is destroyed.
void BookReaderExtras::fillNeighbours(BookDetailsNeighbours& n) const {
    AppContext* ctx = &_context;
    ShellNavigator* nav = &_navigator;
    BookNoteProvider* notes = _notes;
    RecommendationProvider* recommendations = _recommendations;
    n.notesSection = [ctx, nav, notes](const QString& bookId, const QString& title, QWidget* parent) -> QWidget* {
        // Prompts and clock stay unset; the section then fills in the widget prompts itself.
        NotesViewDeps deps;
        deps.provider = notes;
        deps.theme = &ctx->settings();
        deps.navigator = nav;
        deps.translate = translateFor(&ctx->settings());
        return new BookNotesSection(bookId, title, std::move(deps), parent);
    };
    n.seriesFrieze = [ctx, nav](const Collection& series, const QString& bookId, QWidget* parent) -> QWidget* {
        SeriesFriezeWidget::Dependencies deps;
        deps.collections = &ctx->backends().collections();
        deps.navigator = nav;
        deps.translate = translateFor(&ctx->settings());
        return new SeriesFriezeWidget(series, bookId, std::move(deps), parent);
    };
    n.authorLinks = [ctx, nav](const QString& author, const QSet<QString>& vocabulary, QWidget* parent) -> QWidget* {
        return AuthorLinks::create(author, vocabulary, nav, translateFor(&ctx->settings()), parent);
    };
    // Asks at each call, so the answer follows the provider's current state.
    n.authorVocabulary = [recommendations] { return recommendations->authorVocabulary(); };
}
