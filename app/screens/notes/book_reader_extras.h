#pragma once

// The reader's additions to a book: notes (the section of the book's page and the notes screen),
// the series frieze, the author links and the author page. One per router, shared by the book's
// page, the notes module and the author module.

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
    // The router's, made on first use and owned by it; the context outlives it.
    static BookReaderExtras& of(Router& router, AppContext& context);

    BookNoteProvider& notes() const { return *_notes; }
    RecommendationProvider& recommendations() const { return *_recommendations; }
    // The notes section, the series frieze, the author links and the author vocabulary.
    void fillNeighbours(BookDetailsNeighbours& neighbours) const;

private:
    BookReaderExtras(AppContext& context, ShellNavigator& navigator, QObject* parent);

    AppContext& _context;
    ShellNavigator& _navigator;
    BookNoteProvider* _notes;
    RecommendationProvider* _recommendations;
};
