#pragma once

// The large library the book benchmarks share: books with every kind of field filled as a real
// catalogue fills them, a long summary each, written with the core's own store.

#include <cstdio>
#include <string>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/schema.h"
#include "corewire/records/core_book.h"

namespace bench {

inline std::string padded(int i, size_t width) {
    std::string n = std::to_string(i);
    return std::string(width > n.size() ? width - n.size() : 0, '0') + n;
}

inline corewire::CoreBook libraryBook(int i) {
    static const char* kStatus[] = {"to_read", "reading", "read", "abandoned", "wanting"};
    static const char* kShelves[] = {R"(["Fiction","Fiction > Classics"])", R"(["Science > Physics"])",
                                     R"(["History","Biography","Travel"])", R"([])"};
    corewire::CoreBook b = corewire::makeCoreBook(
        "The Remarkable and Collected Adventures, Volume " + std::to_string(i), i % 5 != 0, i % 17 == 0);
    b.author = "Firstname Lastname-" + std::to_string(i % 997) + ", Second Author";
    b.isbn = "978" + padded(i, 10);
    b.summary = std::string("A long description of the book as catalogue services return it: a few sentences "
                            "about the plot, the characters, the author and this particular edition, with "
                            "praise from reviewers and a note on the translation. ") +
                std::string(250, 'x');
    b.publisher = "Publishing House " + std::to_string(i % 211);
    b.publicationYear = 1900 + i % 125;
    b.coverUrl = "https://covers.example.org/b/isbn/978" + padded(i, 10) + "-M.jpg";
    b.readingStatus = kStatus[i % 5];
    b.userRating = i % 6;
    b.subjects = kShelves[i % 4];
    if (i % 5 == 2) b.finishedReadingAt = "2024-05-01T12:00:00.000Z";
    if (i % 5 != 0) b.startedReadingAt = "2024-04-01T12:00:00.000Z";
    if (i % 3 == 0) b.price = 12.5 + i % 10;
    if (i % 10 == 0) b.digitalFormats = std::vector<std::string>{"epub", "pdf"};
    b.pageCount = 120 + i % 600;
    return b;
}

// A new database at `path` with the schema and `books` books, in one transaction.
inline void fillLibrary(const std::string& path, int books) {
    core::Database db(path);
    core::DbSession s = db.session();
    core::applyMigrations(s, core::schemaSteps());
    core::Transaction tx(s);
    core::BooksStore store(s);
    for (int i = 0; i < books; ++i) store.add(libraryBook(i));
    tx.commit();
}

}  // namespace bench
