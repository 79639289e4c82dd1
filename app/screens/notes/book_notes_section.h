#pragma once

// The notes of the book's page: a heading with a hint, the entry row, and the book's latest five
// notes with a way to all of them. The section shows only its own book's notes: when the shared
// provider holds another book's (the user visited another page meanwhile), it loads its own
// again as soon as it is shown.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/notes/note_entry_row.h"

class BookNote;
class QLabel;
class QVBoxLayout;

namespace book_notes {

// Adds the entry row's note to `bookId`; true when stored (the row is then cleared).
QCoro::Task<bool> addFromRow(BookNoteProvider* provider, QString bookId, QPointer<NoteEntryRow> row);
// The edit dialog, then the update; an emptied text changes nothing.
QCoro::Task<> edit(QPointer<QWidget> context, BookNoteProvider* provider, std::shared_ptr<NotePrompts> prompts, BookNote note);
// The tile's question before a delete; false when the context is gone.
QCoro::Task<bool> confirmDelete(QPointer<QWidget> context, std::shared_ptr<NotePrompts> prompts);
// One note's tile in `parent`, editing and deleting through `deps` on behalf of `owner`.
QWidget* tile(QWidget* owner, const NotesViewDeps& deps, const BookNote& note, QWidget* parent);

}  // namespace book_notes

class BookNotesSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookNotesSection)

public:
    static constexpr int kShownNotes = 5;

    BookNotesSection(QString bookId, QString bookTitle, NotesViewDeps deps, QWidget* parent = nullptr);

    const QString& bookId() const { return _bookId; }
    NoteEntryRow* entryRow() const { return _entry; }
    // The note ids of the tiles shown, in order.
    QList<int> shownNoteIds() const;
    bool showsViewAll() const;
    bool showsLoading() const;

    QCoro::Task<bool> addNote();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ensureOwnNotes();
    void rebuildList();

    QString _bookId;
    QString _bookTitle;
    NotesViewDeps _deps;
    QLabel* _hint = nullptr;
    NoteEntryRow* _entry = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
};
