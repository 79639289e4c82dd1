#pragma once

// This library's own catalogue, read from the local server exactly as other libraries read it,
// for the screen that shows the library as its peers see it.

#include <optional>

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/book.h"

class PeerViewSnapshot final {
public:
    PeerViewSnapshot(QList<Book> books, QString baseUrl) : _books(std::move(books)), _baseUrl(std::move(baseUrl)) {}

    const QList<Book>& books() const { return _books; }
    // "http://127.0.0.1:" and the local server's port.
    const QString& baseUrl() const { return _baseUrl; }
    // Where to load the book's cover from: a path on the local server gets the base URL.
    std::optional<QString> coverUrlFor(const Book& book) const;

private:
    QList<Book> _books;
    QString _baseUrl;
};

class PeerViewService final {
public:
    // Fails when the server cannot be read or a book is malformed.
    static QCoro::Task<PeerViewSnapshot> fetch();
};
