#pragma once

// The notes of one book at a time, shared by the notes screen and the notes section of the
// book's page. Loading a book replaces the list; an answer of a load that a newer load overtook
// is dropped. A note is always created for the book named in the call, never for whichever
// book happens to be loaded, so a note cannot land on another book.

#include <functional>
#include <optional>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/book_note.h"

namespace corewire {
struct CoreBookNote;
}

class BookNoteProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BookNoteProvider)

public:
    // The core's note operations.
    struct Backend {
        std::function<QCoro::Task<std::vector<corewire::CoreBookNote>>(QString bookId)> load;
        std::function<QCoro::Task<corewire::CoreBookNote>(QString bookId, QString content, std::optional<int32_t> page)> create;
        std::function<QCoro::Task<corewire::CoreBookNote>(int32_t id, QString content, std::optional<int32_t> page)> update;
        std::function<QCoro::Task<>(int32_t id)> remove;
    };

    explicit BookNoteProvider(Backend backend, QObject* parent = nullptr);
    // The note operations of the catalogue backend.
    static Backend over(class CatalogueBackend& catalogue);

    const QList<BookNote>& notes() const { return _notes; }
    const std::optional<QString>& currentBookId() const { return _currentBookId; }
    bool isLoading() const { return _isLoading; }
    // Whether the list holds `bookId`'s notes, loaded and current.
    bool holds(const QString& bookId) const { return _currentBookId == bookId && !_isLoading; }

    QCoro::Task<> loadNotes(QString bookId);
    // For `bookId`; the note goes first in the list when that book is the loaded one.
    QCoro::Task<bool> createNote(QString bookId, QString text, std::optional<int> page);
    QCoro::Task<bool> updateNote(QString text, int noteId, std::optional<int> page);
    QCoro::Task<bool> deleteNote(int noteId);

    // A page text read as a whole number (decimal with an optional sign, or "0x" and hex digits).
    static std::optional<int> parsePage(const QString& text);

signals:
    void changed();

private:
    Backend _backend;
    QList<BookNote> _notes;
    std::optional<QString> _currentBookId;
    bool _isLoading = false;
    quint64 _loadGeneration = 0;
};
