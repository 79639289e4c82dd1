#pragma once

// A spreadsheet uploaded to the core's server (CSV, TXT or XLSX), one book per row, with the
// same answers as the application's importer gives on the device.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "corewire/records/core_book.h"

namespace core::import_format {

struct ImportTarget {
    // Stores one book; a throw skips that row only.
    std::function<void(const corewire::CoreBook&)> createBook;
    std::function<std::vector<std::string>()> shelfNames;
    std::function<void(const std::string&)> createShelf;
};

struct ImportAnswer {
    int status = 200;
    nlohmann::json body;
};

ImportAnswer importSpreadsheet(const std::string& filename, const std::string& bytes, bool allowMissingIsbn,
                               std::optional<int> isbnColumnIndex, const ImportTarget& target);

}  // namespace core::import_format
