#pragma once

// What the book list loads and stores, behind a small interface so the screen works over any
// backend (the core directly, or the API client in either mode).

#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class ApiService;
class Book;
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
    // Stores the given snake_case fields of the book; failures are raised.
    virtual QCoro::Task<> updateBook(QString id, QJsonObject changes) = 0;
};

// Straight over the core (native mode), through FfiService. The configuration is always the
// default (status 200, borrowed books shown); only "reading_status" and "owned" can be updated.
class FfiBookListDataSource final : public BookListDataSource {
public:
    QCoro::Task<QList<Book>> getBooks() override;
    QCoro::Task<LibraryConfigReply> getLibraryConfig() override;
    QCoro::Task<QList<Tag>> getTags() override;
    QCoro::Task<> updateBook(QString id, QJsonObject changes) override;
};

// Through the API client, in whichever mode it runs: what the application uses. An update the
// client answers with a failing status is raised; a configuration that cannot be read gives
// status 0, so the list keeps its defaults.
class ApiBookListDataSource final : public BookListDataSource {
public:
    explicit ApiBookListDataSource(ApiService& api) : _api(api) {}

    QCoro::Task<QList<Book>> getBooks() override;
    QCoro::Task<LibraryConfigReply> getLibraryConfig() override;
    QCoro::Task<QList<Tag>> getTags() override;
    QCoro::Task<> updateBook(QString id, QJsonObject changes) override;

private:
    ApiService& _api;
};
