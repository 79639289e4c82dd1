/*
 * Declares the asynchronous calls for tags, subjects, bulk shelving and book notes. Each returns a
 * QCoro task: those that create or update yield the stored record, those that delete or remove
 * yield nothing. Tags are keyed by uuid text, notes by an integer.
 */
#pragma once

// Core operations: shelves, subjects, bulk shelving and book notes.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_tag.h"

namespace core_api {

QCoro::Task<std::vector<corewire::CoreTag>> getAllTags();
// An empty parentId means that no parent is given.
QCoro::Task<corewire::CoreTag> createTag(const QString& name, const std::optional<QString>& parentId);
QCoro::Task<corewire::CoreTag> updateTagByUuid(const QString& uuid, const QString& name,
                                               const std::optional<QString>& parentId);
QCoro::Task<> deleteTagByUuid(const QString& uuid);
QCoro::Task<> removeSubject(const QString& subject);
// The number of books whose shelves or collections changed.
QCoro::Task<uint32_t> assignBooksToShelvesAndCollections(const QStringList& bookIds, const QStringList& addShelves,
                                                         const QStringList& addCollectionIds,
                                                         const QStringList& removeShelves,
                                                         const QStringList& removeCollectionIds);
// The notes of a single book; the ids needed by updateBookNote and deleteBookNote are the notes'
// own, not the book's.
QCoro::Task<std::vector<corewire::CoreBookNote>> getBookNotes(const QString& bookId);
// Leave page empty for a note that names no page.
QCoro::Task<corewire::CoreBookNote> createBookNote(const QString& bookId, const QString& content,
                                                   std::optional<int32_t> page);
QCoro::Task<corewire::CoreBookNote> updateBookNote(int32_t id, const QString& content, std::optional<int32_t> page);
QCoro::Task<> deleteBookNote(int32_t id);

}  // namespace core_api
