#pragma once

// The card of one note: its text, the page and the note's age. A tap (or Enter) edits it; the
// delete button asks "delete_note_confirm" before it runs the delete action (the desktop's
// visible stand-in for swiping the card away).

#include <functional>

#include <QDateTime>
#include <QFrame>
#include <qcoro/qcorotask.h>

#include "models/book_note.h"
#include "utils/translation_lookup.h"

class QToolButton;

class BookNoteTile final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookNoteTile)

public:
    struct Actions {
        std::function<void()> onEdit;
        std::function<void()> onDelete;
        // Asks before a delete; true to go on.
        std::function<QCoro::Task<bool>()> confirmDelete;
        std::function<QDateTime()> now;
    };

    BookNoteTile(BookNote note, Actions actions, const TranslateFn& translate, QWidget* parent = nullptr);

    int noteId() const { return _note.id(); }
    const BookNote& note() const { return _note; }
    QToolButton* deleteButton() const { return _delete; }
    QString dateText() const;
    // Asks, then deletes on yes (the delete button's press).
    QCoro::Task<> requestDelete();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    BookNote _note;
    Actions _actions;
    QToolButton* _delete = nullptr;
};
