#pragma once

// The reader's additions to a book: notes (the section of the book's page and the notes screen at
// "/books/:id/notes"), the series frieze, the author links and the author page at
// "/authors/:name". Installs those routes and fills the book page's hooks for them.

#include <QObject>

class AppContext;
class BookNoteProvider;
class RecommendationProvider;
class Router;
class ShellNavigator;
struct BookDetailsNeighbours;

class BookReaderExtras final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookReaderExtras)

public:
    // Owned by the router; context and navigator outlive it.
    static BookReaderExtras* install(Router& router, AppContext& context, ShellNavigator& navigator);

    BookNoteProvider& notes() const { return *_notes; }
    RecommendationProvider& recommendations() const { return *_recommendations; }
    // The notes section, the series frieze, the author links and the author vocabulary.
    void fillNeighbours(BookDetailsNeighbours& neighbours) const;

private:
    BookReaderExtras(AppContext& context, ShellNavigator& navigator, QObject* parent);
    void registerRoutes(Router& router);

    AppContext& _context;
    ShellNavigator& _navigator;
    BookNoteProvider* _notes;
    RecommendationProvider* _recommendations;
};
