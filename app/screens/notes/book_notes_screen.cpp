/*
 * Shows the notes of one book, with a row for writing a new one above the list. The provider is
 * the shared state: it holds the notes of one current book, and its changed signal drives
 * rebuild(), which shows either the loading ring or the entry row with fresh tiles.
 * ensureOwnNotes() asks for a load whenever the provider is on another book. A submitted entry
 * goes through addNote(), which stores it and scrolls the list to the top.
 */
#include "screens/notes/book_notes_screen.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "models/book_note.h"
#include "state/book_note_provider.h"
#include "widgets/shell/page_navigation.h"
#include "widgets/shell/shell_app_bar_slot.h"
#include "screens/notes/book_note_tile.h"
#include "screens/notes/book_notes_section.h"
#include "screens/notes/note_prompts.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/messages/app_snack_bar.h"

BookNotesScreen::BookNotesScreen(QString bookId, NotesViewDeps deps, QWidget* parent)
    : QWidget(parent), _bookId(std::move(bookId)), _deps(std::move(deps)) {
    setObjectName(QStringLiteral("bookNotesScreen"));
    // Must come before the entry row and the tiles are made, since both are given _deps and would
    // otherwise get it without prompts.
    if (!_deps.prompts) _deps.prompts = NotePrompts::widgets(_deps.translate);
    const ThemeData& theme = ThemeData::current();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    _appBar = new ShellAppBarSlot(this, outer, [this](const AppBarServices&) {
        TomekinAppBarOptions options;
        options.title = _deps.translate(QStringLiteral("notes_section_title"));
        QAbstractButton* back = buildHeaderIconButton(QStringLiteral("arrow_back"), _deps.translate(QStringLiteral("back")));
        back->setObjectName(QStringLiteral("notesBack"));
        back->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
        connect(back, &QAbstractButton::clicked, this, [this] { page_nav::back(this, _deps.navigator); });
        options.leading = back;
        options.automaticallyImplyLeading = false;
        return options;
    });

    _loading = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(_loading);
    loadingLayout->addStretch(1);
    auto* ring = new ProgressSpinner(theme.colors.primary, 32, 3, _loading);
    ring->setObjectName(QStringLiteral("notesLoading"));
    loadingLayout->addWidget(ring, 0, Qt::AlignCenter);
    loadingLayout->addStretch(1);
    outer->addWidget(_loading, 1);

    _body = new QWidget(this);
    auto* body = new QVBoxLayout(_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    _entry = new NoteEntryRow(_deps, _body);
    auto* entryHolder = new QVBoxLayout;
    entryHolder->setContentsMargins(16, 12, 16, 12);
    entryHolder->addWidget(_entry);
    body->addLayout(entryHolder);
    auto* divider = new QFrame(_body);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(style_sheets::flatFill(theme.dividerColor));
    body->addWidget(divider);
    _scroll = new QScrollArea(_body);
    _scroll->setObjectName(QStringLiteral("notesScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget() below takes ownership. Its layout is set before
    // that call, as QScrollArea requires.
    _list = new QWidget;
    _list->setObjectName(QStringLiteral("notesList"));
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(16, 8, 16, 16);
    _listLayout->setSpacing(8);
    _scroll->setWidget(_list);
    body->addWidget(_scroll, 1);
    outer->addWidget(_body, 1);

    connect(_entry, &NoteEntryRow::submitted, this, [this] {
        // The lambda captures nothing and takes the screen as a parameter: parameters are kept in
        // the coroutine frame, while captures would die with the temporary lambda.
        zone::spawn([](QPointer<BookNotesScreen> s) -> QCoro::Task<> {
            if (s) co_await s->addNote();
        }(this));
    });
    if (_deps.provider) connect(_deps.provider, &BookNoteProvider::changed, this, &BookNotesScreen::rebuild);
    rebuild();
    // Puts the first load off until the event loop runs, after construction is finished. With the
    // screen as context, the call is dropped if it is destroyed before then.
    QTimer::singleShot(0, this, [this] { ensureOwnNotes(); });
}

// Another screen may have moved the provider to a different book while this one was hidden, so the
// check is repeated on each showing.
void BookNotesScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ensureOwnNotes();
}

void BookNotesScreen::ensureOwnNotes() {
    if (!_deps.provider || _bookId.isEmpty()) return;
    // The timer and showEvent() both lead here; once the provider is on this book, further calls
    // do nothing.
    if (_deps.provider->currentBookId() == _bookId) return;
    zone::spawn(_deps.provider->loadNotes(_bookId));
}

// Asks isHidden() and not isVisible(), which would be false for as long as the screen itself is
// not shown.
bool BookNotesScreen::showsLoading() const { return !_loading->isHidden(); }

// Reads the ids from the tiles themselves. Only direct children count, and rebuild() detaches old
// tiles at once, so those awaiting deletion are not listed.
QList<int> BookNotesScreen::shownNoteIds() const {
    QList<int> ids;
    for (BookNoteTile* tile : _list->findChildren<BookNoteTile*>(Qt::FindDirectChildrenOnly)) ids.append(tile->noteId());
    return ids;
}

// True means the note was stored and the screen still exists; false can therefore also follow a
// stored note whose screen has gone.
QCoro::Task<bool> BookNotesScreen::addNote() {
    QPointer<BookNotesScreen> self(this);
    const bool stored = co_await book_notes::addFromRow(_deps.provider, _bookId, _entry);
    if (!stored || !self) co_return false;
    QScrollBar* bar = _scroll->verticalScrollBar();
    // Already at the top, no animation is made. Otherwise it starts from the bar's current value,
    // as no start value is set, and deletes itself when it stops.
    if (bar->value() != 0) {
        auto* animation = new QPropertyAnimation(bar, "value", this);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(0);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    co_return true;
}

void BookNotesScreen::rebuild() {
    BookNoteProvider* provider = _deps.provider;
    // Notes of another book count as not loaded, so they are never shown here. With no provider at
    // all the ring stays.
    const bool waiting = !provider || provider->isLoading() || provider->currentBookId() != _bookId;
    _loading->setVisible(waiting);
    _body->setVisible(!waiting);
    // Empties the list even while waiting. Tiles are detached at once but deleted later, because a
    // rebuild may be set off from within a tile's own handler. Stretches have no widget, so only
    // their item is deleted.
    while (QLayoutItem* item = _listLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    if (waiting) return;
    const ThemeData& theme = ThemeData::current();
    const QList<BookNote>& notes = provider->notes();
    if (notes.isEmpty()) {
        auto* empty = new QLabel(_deps.translate(QStringLiteral("no_notes_yet")), _list);
        empty->setObjectName(QStringLiteral("noNotesYet"));
        empty->setAlignment(Qt::AlignCenter);
        QColor c = theme.colors.onSurface;
        c.setAlpha(128);
        empty->setStyleSheet(style_sheets::ink(c));
        // Equal stretches above and below centre the note vertically.
        _listLayout->addStretch(1);
        _listLayout->addWidget(empty);
        _listLayout->addStretch(1);
        return;
    }
    for (const BookNote& note : notes) _listLayout->addWidget(book_notes::tile(this, _deps, note, _list));
    // Takes up the spare height so that a few tiles stay at the top and are not spread out.
    _listLayout->addStretch(1);
}
