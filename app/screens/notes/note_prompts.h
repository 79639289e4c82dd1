#pragma once

// The questions of the notes views: the edit dialog of a note and the delete confirmation.
// Behind an interface so that tests script the answers; the widgets answer in the application.

#include <memory>
#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

#include "utils/translation_lookup.h"

class BookNote;
class QWidget;

class NotePrompts {
public:
    struct Edit {
        QString text;      // as typed
        QString pageText;  // as typed
    };

    virtual ~NotePrompts() = default;

    // "edit_note" with the note's text and page; nothing when cancelled.
    virtual QCoro::Task<std::optional<Edit>> editNote(QWidget* context, const BookNote& note) = 0;
    // "delete_note_confirm"; true only for the confirming button.
    virtual QCoro::Task<bool> confirmDelete(QWidget* context) = 0;

    static std::shared_ptr<NotePrompts> widgets(TranslateFn translate);
};

