/*
 * Forwards the operations on physical copies to the catalogue backend. No exception is caught
 * here, so the empty list promised for unreadable copies has to come from the backend itself.
 */
#include "copy_repository_impl.h"

#include "backends/catalogue_backend.h"
#include "models/copy.h"

QCoro::Task<QList<Copy>> CopyRepositoryImpl::getBookCopies(QString bookId) {
    co_return co_await _backend.getBookCopies(bookId);
}

QCoro::Task<Copy> CopyRepositoryImpl::createCopy(CopyChanges copy) { co_return co_await _backend.createCopy(std::move(copy)); }

QCoro::Task<Copy> CopyRepositoryImpl::updateCopy(QString id, CopyChanges changes) {
    co_return co_await _backend.updateCopy(id, std::move(changes));
}

QCoro::Task<> CopyRepositoryImpl::deleteCopy(QString id) { co_await _backend.deleteCopy(id); }
