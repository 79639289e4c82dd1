#pragma once

// What the book list loads and stores, behind a small interface so the screen works over any
// backend.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "backends/book_changes.h"

class ApiService;
class Book;
class CatalogueBackend;
class Tag;

// The library configuration as the API client answers it: a status and the JSON map.
struct LibraryConfigReply {
    int status = 200;
    QJsonObject data;
};

class BookListDataSource {
public:
    virtual ~BookListDataSource() = default;

    // Every book of the library; failures are raised.
    virtual QCoro::Task<QList<Book>> getBooks() = 0;
    virtual QCoro::Task<LibraryConfigReply> getLibraryConfig() = 0;
    // The shelf tree; failures are raised.
    virtual QCoro::Task<QList<Tag>> getTags() = 0;
    // Stores the given fields of the book; failures are raised.
    virtual QCoro::Task<> updateBook(QString id, BookChanges changes) = 0;
};

// The catalogue backend of the mode, and the configuration through the API client; a
// configuration that cannot be read gives status 0, so the list keeps its defaults.
class BackendBookListDataSource final : public BookListDataSource {
public:
    BackendBookListDataSource(CatalogueBackend& catalogue, ApiService& api) : _catalogue(catalogue), _api(api) {}

    QCoro::Task<QList<Book>> getBooks() override;
    QCoro::Task<LibraryConfigReply> getLibraryConfig() override;
    QCoro::Task<QList<Tag>> getTags() override;
    QCoro::Task<> updateBook(QString id, BookChanges changes) override;

private:
    CatalogueBackend& _catalogue;
    ApiService& _api;
};
