/*
 * Implements the book operations by passing each one to the catalogue backend and awaiting the
 * answer. Nothing is caught here, so a backend exception reaches whoever awaits the task.
 */
#include "book_repository_impl.h"

#include "backends/catalogue_backend.h"
#include "models/book.h"

QCoro::Task<QList<Book>> BookRepositoryImpl::getBooks(std::optional<QString> tag) {
    // The backend's first argument is left unset, so only the shelf narrows the list.
    co_return co_await _backend.getBooks(std::nullopt, tag);
}

QCoro::Task<Book> BookRepositoryImpl::getBook(QString id) { co_return co_await _backend.getBook(id); }

QCoro::Task<Book> BookRepositoryImpl::createBook(BookChanges book) { co_return co_await _backend.createBook(std::move(book)); }

QCoro::Task<Book> BookRepositoryImpl::updateBook(QString id, BookChanges changes) {
    // The cover is adjusted against the id first; the backend gets this adjusted set, not the
    // caller's.
    BookChanges sent = changes.withStoredCover(id);
    co_return co_await _backend.updateBook(id, std::move(sent));
}

QCoro::Task<> BookRepositoryImpl::deleteBook(QString id) { co_await _backend.deleteBook(id); }

QCoro::Task<std::optional<Book>> BookRepositoryImpl::findBookByIsbn(QString isbn) {
    co_return co_await _backend.findBookByIsbn(isbn);
}

QCoro::Task<> BookRepositoryImpl::reorderBooks(QStringList bookIds) { co_await _backend.reorderBooks(bookIds); }

QCoro::Task<QStringList> BookRepositoryImpl::getAllAuthors() { co_return co_await _backend.getAllAuthors(); }
