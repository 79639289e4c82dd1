/*
 * Declares the asynchronous wishlist calls, whose results come through QCoro tasks.
 */
#pragma once

// Core operations: wishlist matches with the libraries of the network.

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "corewire/records/core_book.h"
#include "corewire/records/core_wishlist.h"

namespace core_api {

QCoro::Task<std::vector<corewire::CoreWishlistProvider>> getWishlistProviders();
// Asks about one ISBN, whereas getWishlistProviders takes no argument.
QCoro::Task<std::vector<corewire::CoreWishlistSeeker>> getWishlistSeekers(const QString& isbn);
QCoro::Task<corewire::CoreBook> removeBookFromWishlist(const QString& bookId);
// Meant to be called once with the whole list of ISBNs, not once per ISBN.
QCoro::Task<int32_t> aggregateWishlistImportNotification(const QString& collectionId, const QString& collectionName,
                                                         const QStringList& isbns);

}  // namespace core_api
