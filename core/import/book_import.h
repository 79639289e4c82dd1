#pragma once

// A spreadsheet row's book in the library: a new book, unless the library already holds its
// ISBN; then that book is completed instead of doubled.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "corewire/records/core_book.h"

namespace core {

class DbSession;

enum class ImportedBookOutcome : int32_t { added = 0, completed = 1, unchanged = 2 };

// When a book of the library has the row's ISBN (its normalised form; the first one added when
// several have), that book gets only what it lacks: author, publisher, publication year,
// summary, page count, shelves, reading status, rating, reading dates, and the note when it has
// no note of that text. Otherwise the book is added with its note. Runs inside the caller's
// transaction.
ImportedBookOutcome storeImportedBook(DbSession& session, const corewire::CoreBook& book,
                                      const std::optional<std::string>& note, const std::function<std::string()>& now);

}  // namespace core
