/*
 * Converts the core's note record into the application's, keeping the creation time as text until
 * a date is asked for.
 */
#include "book_note.h"

#include "corewire/records/core_tag.h"
#include "models/book.h"

BookNote BookNote::fromCore(const corewire::CoreBookNote& note) {
    return BookNote({note.id, QString::fromStdString(note.content), note.page, QString::fromStdString(note.createdAt)});
}

std::optional<QDateTime> BookNote::createdDateTime() const { return Book::parseDateTime(_f.createdAt); }
