/*
 * Runs the note operations of a book through backend coroutines and mirrors their results in one
 * in-memory list. Each operation awaits the backend first and touches _notes only with the answer,
 * then emits changed(). The provider may be destroyed during an await, so a QPointer is tested
 * before members are used again. Backend errors don't leave these coroutines: a load ends with an
 * empty list, the other operations return false.
 */
#include "state/book_note_provider.h"

#include <QDebug>
#include <QPointer>

#include "corewire/records/core_tag.h"
#include "backends/catalogue_backend.h"
#include "utils/errors.h"

BookNoteProvider::BookNoteProvider(Backend backend, QObject* parent) : QObject(parent), _backend(std::move(backend)) {}

// The functions capture a plain pointer, so the catalogue must outlive the returned Backend and
// each copy of it.
BookNoteProvider::Backend BookNoteProvider::over(CatalogueBackend& catalogue) {
    CatalogueBackend* c = &catalogue;
    Backend b;
    b.load = [c](QString id) { return c->getBookNotes(id); };
    b.create = [c](QString id, QString content, std::optional<int32_t> page) { return c->createBookNote(id, content, page); };
    b.update = [c](int32_t id, QString content, std::optional<int32_t> page) { return c->updateBookNote(id, content, page); };
    b.remove = [c](int32_t id) { return c->deleteBookNote(id); };
    return b;
}

QCoro::Task<> BookNoteProvider::loadNotes(QString bookId) {
    QPointer<BookNoteProvider> self(this);
    // Two loads in a row get generations 1 and 2. If the answer to 1 arrives last, it no longer
    // equals _loadGeneration and is dropped below, so it can neither replace the newer list nor
    // end its loading state.
    const quint64 generation = ++_loadGeneration;
    // _notes keeps the previous list until the answer comes; _isLoading makes holds() false for
    // that time.
    _currentBookId = bookId;
    _isLoading = true;
    emit changed();
    std::optional<QList<BookNote>> loaded;
    try {
        const std::vector<corewire::CoreBookNote> records = co_await _backend.load(bookId);
        QList<BookNote> notes;
        notes.reserve(qsizetype(records.size()));
        for (const corewire::CoreBookNote& r : records) notes.append(BookNote::fromCore(r));
        loaded = std::move(notes);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("BookNoteProvider: loading notes failed: ") + errorText(std::current_exception());
    }
    if (!self || generation != _loadGeneration) co_return;
    _notes = loaded.value_or(QList<BookNote>());
    _isLoading = false;
    emit changed();
}

QCoro::Task<bool> BookNoteProvider::createNote(QString bookId, QString text, std::optional<int> page) {
    if (bookId.isEmpty()) co_return false;
    QPointer<BookNoteProvider> self(this);
    const std::optional<int32_t> sentPage = page;
    try {
        const corewire::CoreBookNote record = co_await _backend.create(bookId, text, sentPage);
        // The backend has already stored the note, so the result is true even with no list left to
        // update.
        if (!self) co_return true;
        // Compared after the await, because another book may have been loaded meanwhile.
        if (_currentBookId == bookId) _notes.prepend(BookNote::fromCore(record));
        emit changed();
        co_return true;
    } catch (...) {
        if (self) emit self->changed();
        co_return false;
    }
}

QCoro::Task<bool> BookNoteProvider::updateNote(QString text, int noteId, std::optional<int> page) {
    QPointer<BookNoteProvider> self(this);
    const std::optional<int32_t> sentPage = page;
    try {
        const corewire::CoreBookNote record = co_await _backend.update(noteId, text, sentPage);
        if (!self) co_return true;
        // A note that isn't in the loaded list changes nothing here and raises no signal, yet the
        // update still counts as done.
        for (qsizetype i = 0; i < _notes.size(); ++i) {
            if (_notes[i].id() != noteId) continue;
            _notes.replace(i, BookNote::fromCore(record));
            emit changed();
            break;
        }
        co_return true;
    } catch (...) {
        if (self) emit self->changed();
        co_return false;
    }
}

QCoro::Task<bool> BookNoteProvider::deleteNote(int noteId) {
    QPointer<BookNoteProvider> self(this);
    try {
        co_await _backend.remove(noteId);
        if (!self) co_return true;
        _notes.removeIf([noteId](const BookNote& n) { return n.id() == noteId; });
        emit changed();
        co_return true;
    } catch (...) {
        if (self) emit self->changed();
        co_return false;
    }
}

std::optional<int> BookNoteProvider::parsePage(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    int value = 0;
    if (t.startsWith(QLatin1String("0x")) || t.startsWith(QLatin1String("0X"))) {
        const QString digits = t.mid(2);
        // toInt would accept a sign after the prefix, so "0x-5" is refused here, while "0x1F"
        // gives 31. Text that overflows int leaves ok false and gives no page.
        if (digits.isEmpty() || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) return std::nullopt;
        value = digits.toInt(&ok, 16);
    } else {
        value = t.toInt(&ok, 10);
    }
    if (!ok) return std::nullopt;
    return value;
}
