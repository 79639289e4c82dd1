#pragma once

// The own catalogue's books as the screens see them, over the catalogue backend.

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "backends/book_changes.h"

class Book;

class BookRepository {
public:
    virtual ~BookRepository() = default;

    // Every own book, or those on the shelf `tag`.
    virtual QCoro::Task<QList<Book>> getBooks(std::optional<QString> tag = std::nullopt) = 0;
    virtual QCoro::Task<Book> getBook(QString id) = 0;
    virtual QCoro::Task<Book> createBook(BookChanges book) = 0;
    virtual QCoro::Task<Book> updateBook(QString id, BookChanges changes) = 0;
    virtual QCoro::Task<> deleteBook(QString id) = 0;
    virtual QCoro::Task<std::optional<Book>> findBookByIsbn(QString isbn) = 0;
    virtual QCoro::Task<> reorderBooks(QStringList bookIds) = 0;
    virtual QCoro::Task<QStringList> getAllAuthors() = 0;
};
