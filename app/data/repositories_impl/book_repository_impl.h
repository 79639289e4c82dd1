#pragma once

#include "data/repositories/book_repository.h"

class ApiService;

class BookRepositoryImpl final : public BookRepository {
public:
    explicit BookRepositoryImpl(ApiService& api) : _api(api) {}

    QCoro::Task<QList<Book>> getBooks(std::optional<QString> tag = std::nullopt) override;
    QCoro::Task<Book> getBook(QString id) override;
    QCoro::Task<Book> createBook(QJsonObject data) override;
    // A "cover_url" naming this book's own cover file is sent as the bare file name.
    QCoro::Task<Book> updateBook(QString id, QJsonObject data) override;
    QCoro::Task<> deleteBook(QString id) override;
    QCoro::Task<std::optional<Book>> findBookByIsbn(QString isbn) override;
    QCoro::Task<> reorderBooks(QStringList bookIds) override;
    QCoro::Task<QStringList> getAllAuthors() override;

    static QJsonObject _withNormalizedCover(const QJsonObject& data, const QString& id);

private:
    ApiService& _api;
};
