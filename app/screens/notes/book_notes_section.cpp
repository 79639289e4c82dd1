/*
 * Builds the notes block of a book's page and the free functions that add, edit and delete a note
 * through a shared provider. The data runs in a circle: an action awaits the provider, the
 * provider emits changed(), and rebuildList() throws the old tiles away and draws new ones from
 * the provider's list. As the provider holds one current book at a time, the section compares that
 * book's id with its own before drawing, and asks for a load when they differ. The actions are
 * coroutines that may outlive the widgets, so widgets are passed as QPointer and tested again
 * after a wait.
 */
#include "screens/notes/book_notes_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVariantMap>
#include <QVBoxLayout>

#include "models/book_note.h"
#include "state/book_note_provider.h"
#include "state/theme_provider.h"
#include "screens/book_details/book_details_sections.h"
#include "screens/notes/book_note_tile.h"
#include "screens/notes/note_prompts.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"
#include "widgets/controls/material_icon.h"
#include "widgets/shell/shell_navigator.h"

namespace book_notes {

// The parameters are taken by value because the coroutine still needs them after its first
// suspension. A text of blanks alone counts as empty and returns false before the provider is
// asked for anything.
QCoro::Task<bool> addFromRow(BookNoteProvider* provider, QString bookId, QPointer<NoteEntryRow> row) {
    if (!row || !provider) co_return false;
    const QString text = row->noteField()->text().trimmed();
    if (text.isEmpty()) co_return false;
    const std::optional<int> page = BookNoteProvider::parsePage(row->pageField()->text());
    const bool stored = co_await provider->createNote(bookId, text, page);
    // The row may have been destroyed while the note was being stored, hence the second test. When
    // storing fails the fields keep their text, so the user can send it again.
    if (stored && row) row->clear();
    co_return stored;
}

// The note is a copy held in the coroutine's frame, which keeps the reference given to editNote()
// valid while the dialog is open. Cancelling, an emptied text or a context destroyed in the
// meantime ends the task without an update.
QCoro::Task<> edit(QPointer<QWidget> context, BookNoteProvider* provider, std::shared_ptr<NotePrompts> prompts, BookNote note) {
    if (!context || !provider || !prompts) co_return;
    const std::optional<NotePrompts::Edit> answer = co_await prompts->editNote(context, note);
    if (!answer || !context) co_return;
    const QString text = answer->text.trimmed();
    if (text.isEmpty()) co_return;
    const std::optional<int> page = BookNoteProvider::parsePage(answer->pageText);
    co_await provider->updateNote(text, note.id(), page);
}

QCoro::Task<bool> confirmDelete(QPointer<QWidget> context, std::shared_ptr<NotePrompts> prompts) {
    if (!context || !prompts) co_return false;
    const bool yes = co_await prompts->confirmDelete(context);
    co_return yes;
}

// The callbacks hold copies of the note, its id and the prompts, so they don't depend on `deps` or
// on the provider's list after this call.
QWidget* tile(QWidget* owner, const NotesViewDeps& deps, const BookNote& note, QWidget* parent) {
    const QPointer<QWidget> self(owner);
    BookNoteProvider* provider = deps.provider;
    const std::shared_ptr<NotePrompts> prompts = deps.prompts;
    BookNoteTile::Actions actions;
    actions.onEdit = [self, provider, prompts, note] {
        if (self) zone::spawn(edit(self, provider, prompts, note));
    };
    // Holds the provider but not the owner: a delete that was confirmed goes ahead even if the
    // section has gone by then.
    actions.onDelete = [p = QPointer<BookNoteProvider>(provider), id = note.id()] {
        // The inner lambda captures nothing and takes its values as parameters. Parameters are
        // copied into the coroutine's frame, while captures would die with the temporary lambda at
        // the first suspension.
        if (p) zone::spawn([](QPointer<BookNoteProvider> held, int noteId) -> QCoro::Task<> {
            if (held) co_await held->deleteNote(noteId);
        }(p, id));
    };
    actions.confirmDelete = [self, prompts] { return confirmDelete(self, self ? prompts : nullptr); };
    actions.now = deps.now;
    return new BookNoteTile(note, std::move(actions), deps.translate, parent);
}

}  // namespace book_notes

BookNotesSection::BookNotesSection(QString bookId, QString bookTitle, NotesViewDeps deps, QWidget* parent)
    : QWidget(parent), _bookId(std::move(bookId)), _bookTitle(std::move(bookTitle)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("bookNotesSection"));
    // Has to come before rebuildList(): each tile copies this pointer, and edit() gives up at once
    // when it is null.
    if (!_deps.prompts) _deps.prompts = NotePrompts::widgets(_deps.translate);
    const ThemeData& theme = ThemeData::current();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(0);

    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(material_icon::pixmap(QStringLiteral("sticky_note_2"), theme.colors.primary, 22));
    heading->addWidget(icon);
    auto* title = new HeadingLabel(_deps.translate(QStringLiteral("notes_section_title")), this);
    title->setObjectName(QStringLiteral("notesSectionTitle"));
    QFont tf = theme.text.titleMedium.font(theme.fontFamily);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    title->setStyleSheet(style_sheets::ink(theme.colors.primary.name()));
    heading->addWidget(title);
    heading->addStretch(1);
    layout->addLayout(heading);

    layout->addSpacing(4);
    // Read once, at construction; without a theme the plain hint is shown.
    const bool speech = _deps.theme && _deps.theme->speechToTextEnabled();
    _hint = new QLabel(_deps.translate(speech ? QStringLiteral("notes_section_hint_speech") : QStringLiteral("notes_section_hint")), this);
    _hint->setObjectName(QStringLiteral("notesSectionHint"));
    _hint->setWordWrap(true);
    _hint->setFont(theme.text.bodySmall.font(theme.fontFamily));
    QColor hintColor = theme.colors.onSurface;
    hintColor.setAlpha(120);
    _hint->setStyleSheet(style_sheets::ink(hintColor));
    layout->addWidget(_hint);

    layout->addSpacing(12);
    _entry = new NoteEntryRow(_deps, this);
    layout->addWidget(_entry);
    // The pointer is passed as a parameter of a lambda without captures, so it lives in the
    // coroutine's frame and turns null if the section is destroyed.
    connect(_entry, &NoteEntryRow::submitted, this, [this] { zone::spawn([](QPointer<BookNotesSection> s) -> QCoro::Task<> {
                if (s) co_await s->addNote();
            }(this)); });

    layout->addSpacing(12);
    _list = new QWidget(this);
    _list->setObjectName(QStringLiteral("notesList"));
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(8);
    layout->addWidget(_list);
    layout->addStretch(1);

    if (_deps.provider) connect(_deps.provider, &BookNoteProvider::changed, this, &BookNotesSection::rebuildList);
    // Fills the list at once, with the spinner unless the provider already holds this book's
    // notes.
    rebuildList();
    // After the first frame, as the page settles.
    QTimer::singleShot(0, this, [this] { ensureOwnNotes(); });
}

// Covers the return to a page that stayed alive while the provider moved on to another book.
void BookNotesSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureOwnNotes();
}

// Can be called repeatedly, from the timer and from each show event: it does nothing when the
// provider is already on this book.
void BookNotesSection::ensureOwnNotes() {
    if (!_deps.provider || _bookId.isEmpty()) return;
    // Already loaded, or on its way.
    if (_deps.provider->currentBookId() == _bookId) return;
    // Started without waiting; the section redraws on the provider's changed() signal.
    zone::spawn(_deps.provider->loadNotes(_bookId));
}

// False also when the note was stored but the section was destroyed during the wait.
QCoro::Task<bool> BookNotesSection::addNote() {
    QPointer<BookNotesSection> self(this);
    const bool stored = co_await book_notes::addFromRow(_deps.provider, _bookId, _entry);
    co_return stored && self;
}

// Finds the spinner by its object name, so the name must match the one set in rebuildList().
bool BookNotesSection::showsLoading() const { return _list && _list->findChild<QWidget*>(QStringLiteral("notesLoading")); }

bool BookNotesSection::showsViewAll() const { return _list && _list->findChild<QWidget*>(QStringLiteral("viewAllNotes")); }

QList<int> BookNotesSection::shownNoteIds() const {
    QList<int> ids;
    if (!_list) return ids;
    for (BookNoteTile* tile : _list->findChildren<BookNoteTile*>(Qt::FindDirectChildrenOnly)) ids.append(tile->noteId());
    return ids;
}

// Empties the list, then draws one of three states: the spinner, the "no notes" label, or the
// tiles with an optional button.
void BookNotesSection::rebuildList() {
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion is deferred because the rebuild may be running inside a signal of one of
            // these widgets. Taking the parent away removes them from `_list` immediately, so
            // shownNoteIds() and showsLoading() don't count widgets that await deletion; hiding
            // comes first so that none appears as a window of its own.
            w->hide();
            w->deleteLater();
            w->setParent(nullptr);
        }
        // takeAt() hands over the layout item, which is separate from its widget and must be
        // deleted here.
        delete item;
    }
    const ThemeData& theme = ThemeData::current();
    BookNoteProvider* provider = _deps.provider;
    // Another book's notes are never shown here: this section waits for its own.
    if (!provider || provider->isLoading() || provider->currentBookId() != _bookId) {
        auto* ring = new ProgressSpinner(theme.colors.primary, 24, 2.5, _list);
        ring->setObjectName(QStringLiteral("notesLoading"));
        _listLayout->addSpacing(16);
        _listLayout->addWidget(ring, 0, Qt::AlignHCenter);
        _listLayout->addSpacing(16);
        return;
    }
    const QList<BookNote>& notes = provider->notes();
    if (notes.isEmpty()) {
        auto* empty = new QLabel(_deps.translate(QStringLiteral("no_notes_yet")), _list);
        empty->setObjectName(QStringLiteral("noNotesYet"));
        empty->setFont(theme.text.bodyMedium.font(theme.fontFamily));
        QColor c = theme.colors.onSurface;
        c.setAlpha(128);
        empty->setStyleSheet(style_sheets::ink(c));
        _listLayout->addSpacing(16);
        _listLayout->addWidget(empty);
        _listLayout->addSpacing(16);
        return;
    }
    // Takes the notes from the front of the provider's list. With 7 notes, indexes 0 to 4 get
    // tiles and the button below appears; with exactly 5 there are five tiles and no button.
    for (qsizetype i = 0; i < notes.size() && i < kShownNotes; ++i) {
        _listLayout->addWidget(book_notes::tile(this, _deps, notes[i], _list));
    }
    if (notes.size() > kShownNotes) {
        auto* all = new QPushButton(_deps.translate(QStringLiteral("view_all_notes")), _list);
        all->setObjectName(QStringLiteral("viewAllNotes"));
        all->setProperty("variant", QStringLiteral("text"));
        all->setCursor(Qt::PointingHandCursor);
        connect(all, &QPushButton::clicked, this, [this] {
            if (!_deps.navigator) return;
            QVariantMap extra{{QStringLiteral("bookTitle"), _bookTitle}};
            // For book id "12" the location is "/books/12/notes"; the title travels beside it as
            // extra data. All three values are parameters, so they survive in the coroutine's
            // frame.
            zone::spawn([](ShellNavigator* nav, QString location, QVariant x) -> QCoro::Task<> {
                co_await nav->push(location, x);
            }(_deps.navigator, QStringLiteral("/books/") + _bookId + QStringLiteral("/notes"), QVariant(extra)));
        });
        _listLayout->addWidget(all, 0, Qt::AlignRight);
    }
}
