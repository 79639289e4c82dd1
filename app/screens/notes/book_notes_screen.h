#pragma once

// All notes of one book (route "/books/:id/notes"): the entry row, a divider and the list.
// Like the section, it shows only its own book's notes.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/notes/note_entry_row.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;
class ShellAppBarSlot;

class BookNotesScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookNotesScreen)

public:
    BookNotesScreen(QString bookId, NotesViewDeps deps, QWidget* parent = nullptr);

    const QString& bookId() const { return _bookId; }
    NoteEntryRow* entryRow() const { return _entry; }
    QList<int> shownNoteIds() const;
    bool showsLoading() const;

    QCoro::Task<bool> addNote();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ensureOwnNotes();
    void rebuild();

    QString _bookId;
    NotesViewDeps _deps;
    ShellAppBarSlot* _appBar = nullptr;
    QWidget* _loading = nullptr;
    QWidget* _body = nullptr;
    NoteEntryRow* _entry = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _list = nullptr;
    QVBoxLayout* _listLayout = nullptr;
};
