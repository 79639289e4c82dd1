/*
 * Declares the book repository that works through a catalogue backend it only refers to. The calls
 * are coroutines, so they take their arguments by value, which keeps them valid while a call is
 * suspended.
 */
#pragma once

#include "data/repositories/book_repository.h"

class CatalogueBackend;

class BookRepositoryImpl final : public BookRepository {
public:
    explicit BookRepositoryImpl(CatalogueBackend& backend) : _backend(backend) {}

    QCoro::Task<QList<Book>> getBooks(std::optional<QString> tag = std::nullopt) override;
    QCoro::Task<Book> getBook(QString id) override;
    QCoro::Task<Book> createBook(BookChanges book) override;
    // A cover naming this book's own cover file is sent as the bare file name.
    QCoro::Task<Book> updateBook(QString id, BookChanges changes) override;
    QCoro::Task<> deleteBook(QString id) override;
    QCoro::Task<std::optional<Book>> findBookByIsbn(QString isbn) override;
    QCoro::Task<> reorderBooks(QStringList bookIds) override;
    QCoro::Task<QStringList> getAllAuthors() override;

private:
    // Not owned: the backend must outlive this object and any task still running.
    CatalogueBackend& _backend;
};
