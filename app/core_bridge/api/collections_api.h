/*
 * Declares the asynchronous calls for collections, their books and the favourites. Each function
 * returns a QCoro task, and its result is there once the task is awaited. Collections and books
 * are named by string ids, so the compiler cannot tell a collection id from a book id.
 */
#pragma once

// Core operations: collections and favourites.

#include <cstdint>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_collection.h"

namespace core_api {

QCoro::Task<std::vector<corewire::CoreCollection>> getAllCollections();
QCoro::Task<corewire::CoreCollection> createCollection(const QString& name, const std::optional<QString>& description);
QCoro::Task<> renameCollection(const QString& id, const QString& name);
QCoro::Task<> deleteCollection(const QString& id);
QCoro::Task<QStringList> deleteCollectionWithBooks(const QString& id);
// Takes the same id as the two delete calls above, so a caller can fetch the preview before
// choosing one of them.
QCoro::Task<corewire::CoreCollectionDeletionPreview> getCollectionDeletionPreview(const QString& collectionId);
QCoro::Task<std::vector<corewire::CoreCollectionBook>> getCollectionBooks(const QString& collectionId);
// The first `limit` cover values of every collection: pairs of texts (collection id, cover).
QCoro::Task<QStringList> getFirstCoversOfCollections(int32_t limit);
QCoro::Task<> addBookToCollection(const QString& collectionId, const QString& bookId);
QCoro::Task<> removeBookFromCollection(const QString& collectionId, const QString& bookId);
// An empty volumeNumber is a valid argument and stands for no number.
QCoro::Task<> setBookVolumeNumber(const QString& collectionId, const QString& bookId,
                                  std::optional<int32_t> volumeNumber);
QCoro::Task<> markCollectionAsSeries(const QString& collectionId, bool isSeries);
QCoro::Task<std::vector<corewire::CoreCollection>> getBookCollections(const QString& bookId);
// The book comes first here, whereas addBookToCollection and removeBookFromCollection take the
// collection first.
QCoro::Task<> updateBookCollections(const QString& bookId, const QStringList& collectionIds);
QCoro::Task<bool> toggleFavoriteBook(const QString& bookId);
QCoro::Task<QStringList> getFavoriteBookIds();
QCoro::Task<bool> seedFavoritesCollection();
// An empty optional means there is no candidate; otherwise the result is a whole collection
// record.
QCoro::Task<std::optional<corewire::CoreCollection>> getFavoritesAdoptionCandidate();
QCoro::Task<> adoptFavoritesCollection(const QString& collectionId);

}  // namespace core_api
