/*
 * Lays out the fields and buttons for a new note and reports a wish to send through one signal. It
 * stores nothing itself: the listener reads the two fields, saves the note and calls clear() when
 * that succeeded.
 */
#include "screens/notes/note_entry_row.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include "state/theme_provider.h"
#include "theme/theme_data.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/speech_note_button.h"

// Whether the dictation button exists is decided here once; a later change of the setting doesn't
// alter a row already built.
NoteEntryRow::NoteEntryRow(const NotesViewDeps& deps, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("noteEntryRow"));
    const ThemeData& theme = ThemeData::current();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _page = new QLineEdit(this);
    _page->setObjectName(QStringLiteral("notePageField"));
    _page->setFixedWidth(64);
    _page->setPlaceholderText(QStringLiteral("p."));
    _page->setAlignment(Qt::AlignCenter);
    // The bookmark takes room of its own: narrow side padding keeps "p." and three digits visible.
    _page->setStyleSheet(QStringLiteral("QLineEdit { padding-left: 0px; padding-right: 4px; }"));
    // A hint for on-screen keyboards, not a filter: other characters can still arrive, and the
    // text is parsed when the note is added.
    _page->setInputMethodHints(Qt::ImhDigitsOnly);
    _page->setAccessibleName(deps.translate(QStringLiteral("note_page_label")));
    _page->addAction(material_icon::icon(QStringLiteral("bookmark_border"), theme.colors.onSurfaceVariant, 16),
                     QLineEdit::LeadingPosition);
    row->addWidget(_page);
    row->addSpacing(8);

    _note = new QLineEdit(this);
    _note->setObjectName(QStringLiteral("noteTextField"));
    // The same limit as in the edit dialog, so a note entered here fits there uncut.
    _note->setMaxLength(2000);
    _note->setPlaceholderText(deps.translate(QStringLiteral("add_note_placeholder")));
    _note->setAccessibleName(deps.translate(QStringLiteral("add_note_placeholder")));
    row->addWidget(_note, 1);
    // Enter is connected for the note field alone; in the page field it sends nothing.
    connect(_note, &QLineEdit::returnPressed, this, &NoteEntryRow::submitted);

    if (deps.theme && deps.theme->speechToTextEnabled()) {
        const ThemeProvider* themeProvider = deps.theme;
        // The button gets the note field to work with, and a function for the locale so that it
        // can read the language at the time of use.
        _speech = new SpeechNoteButton(_note, [themeProvider] { return themeProvider->locale(); }, deps.translate, this);
        row->addWidget(_speech);
    }
    row->addSpacing(4);
    _send = new QToolButton(this);
    _send->setObjectName(QStringLiteral("sendNoteButton"));
    _send->setAutoRaise(true);
    _send->setCursor(Qt::PointingHandCursor);
    _send->setIcon(material_icon::icon(QStringLiteral("send"), theme.colors.primary, 20));
    _send->setIconSize(QSize(20, 20));
    _send->setToolTip(deps.translate(QStringLiteral("tooltip_add_note")));
    _send->setAccessibleName(deps.translate(QStringLiteral("tooltip_add_note")));
    row->addWidget(_send);
    connect(_send, &QToolButton::clicked, this, &NoteEntryRow::submitted);
}

// Drops the focus as well, so the row returns to its resting state after a note was added.
void NoteEntryRow::clear() {
    _page->clear();
    _note->clear();
    _page->clearFocus();
    _note->clearFocus();
}
