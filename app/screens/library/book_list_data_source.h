#pragma once

// What the book list loads and stores, behind a small interface so the screen works over any
// backend.

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "backends/book_changes.h"
#include "backends/profile_backend.h"

class Book;
class CatalogueBackend;
class Tag;

class BookListDataSource {
public:
    virtual ~BookListDataSource() = default;

    // Every book of the library; failures are raised.
    virtual QCoro::Task<QList<Book>> getBooks() = 0;
    // Nothing when it cannot be read.
    virtual QCoro::Task<std::optional<LibraryConfig>> getLibraryConfig() = 0;
    // The shelf tree; failures are raised.
    virtual QCoro::Task<QList<Tag>> getTags() = 0;
    // Stores the given fields of the book; failures are raised.
    virtual QCoro::Task<> updateBook(QString id, BookChanges changes) = 0;
};

// The catalogue and profile backends of the mode; a configuration that cannot be read gives
// nothing, so the list keeps its defaults.
class BackendBookListDataSource final : public BookListDataSource {
public:
    BackendBookListDataSource(CatalogueBackend& catalogue, ProfileBackend& profile) : _catalogue(catalogue), _profile(profile) {}

    QCoro::Task<QList<Book>> getBooks() override;
    QCoro::Task<std::optional<LibraryConfig>> getLibraryConfig() override;
    QCoro::Task<QList<Tag>> getTags() override;
    QCoro::Task<> updateBook(QString id, BookChanges changes) override;

private:
    CatalogueBackend& _catalogue;
    ProfileBackend& _profile;
};
