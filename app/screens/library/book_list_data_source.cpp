/*
 * Forwards the book list's loads and stores to the catalogue and profile backends. A backend
 * exception reaches the awaiting caller, except for the configuration, where it becomes an empty
 * optional.
 */
#include "screens/library/book_list_data_source.h"

#include "backends/catalogue_backend.h"
#include "models/book.h"
#include "models/tag.h"

QCoro::Task<QList<Book>> BackendBookListDataSource::getBooks() { co_return co_await _catalogue.getBooks(); }

QCoro::Task<std::optional<LibraryConfig>> BackendBookListDataSource::getLibraryConfig() {
    std::optional<LibraryConfig> config;
    try {
        config = co_await _profile.getLibraryConfig();
    } catch (...) {
        // An unreadable configuration only loses the borrowed-books setting, never the list.
        config.reset();
    }
    co_return config;
}

QCoro::Task<QList<Tag>> BackendBookListDataSource::getTags() { co_return co_await _catalogue.getTags(); }

QCoro::Task<> BackendBookListDataSource::updateBook(QString id, BookChanges changes) {
    // The coroutine holds its own id and changes, so both outlive the suspension here.
    co_await _catalogue.updateBook(id, std::move(changes));
}
