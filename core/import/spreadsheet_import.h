#pragma once

// A spreadsheet uploaded to the core's server (CSV, TXT or XLSX), one book per row, with the
// same answers as the application's importer gives on the device.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/import/book_import.h"
#include "corewire/records/core_book.h"

namespace core::import_format {

struct ImportTarget {
    // Stores one row's book with its note: a new book, or the completion of the book that has
    // its ISBN. A throw skips that row only.
    std::function<ImportedBookOutcome(const corewire::CoreBook&, const std::optional<std::string>& note)> storeBook;
    std::function<std::vector<std::string>()> shelfNames;
    std::function<void(const std::string&)> createShelf;
};

// The fields a row's columns fill, in the order the column choice lists them.
inline const std::vector<std::string> kImportFields = {"title", "author", "isbn", "publisher", "year", "shelf", "notes"};

// What the user chose for the file's columns. `isbnColumnIndex` is used when it lies within the
// header; `columns` holds, by field name, a position within the header or -1 for "no such
// column", and wins over both the header's names and `isbnColumnIndex`.
struct ColumnChoice {
    std::optional<int> isbnColumnIndex;
    std::map<std::string, int> columns;
};

struct ImportAnswer {
    int status = 200;
    nlohmann::json body;
};

ImportAnswer importSpreadsheet(const std::string& filename, const std::string& bytes, bool allowMissingIsbn,
                               const ColumnChoice& choice, const ImportTarget& target);

}  // namespace core::import_format
