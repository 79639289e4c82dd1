#pragma once

// The row that adds a note: the page field, the note field (Enter sends), the dictation button
// when dictation is on, and the send button. Shared by the notes screen and the book's page.

#include <functional>
#include <memory>

#include <QDateTime>
#include <QWidget>

#include "utils/translation_lookup.h"

class BookNoteProvider;
class NotePrompts;
class QLineEdit;
class QToolButton;
class ShellNavigator;
class SpeechNoteButton;
class ThemeProvider;

struct NotesViewDeps {
    BookNoteProvider* provider = nullptr;
    const ThemeProvider* theme = nullptr;
    ShellNavigator* navigator = nullptr;
    TranslateFn translate;
    // Unset: the widgets.
    std::shared_ptr<NotePrompts> prompts;
    // Unset: the clock.
    std::function<QDateTime()> now;
};

class NoteEntryRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NoteEntryRow)

public:
    NoteEntryRow(const NotesViewDeps& deps, QWidget* parent = nullptr);

    QLineEdit* pageField() const { return _page; }
    QLineEdit* noteField() const { return _note; }
    QToolButton* sendButton() const { return _send; }
    // Null when dictation is off.
    SpeechNoteButton* speechButton() const { return _speech; }
    void clear();

signals:
    void submitted();

private:
    QLineEdit* _page;
    QLineEdit* _note;
    SpeechNoteButton* _speech = nullptr;
    QToolButton* _send;
};
