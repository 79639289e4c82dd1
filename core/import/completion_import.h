#pragma once

// Completing the library's books from the rows of a spreadsheet, and the tell-tale of a failed
// import: many books without an ISBN added on one day.

#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_backup.h"

namespace core {

class DbSession;

// A row matches a book by its ISBN when it has one, else by its title (and its author when both
// sides have one). Only empty fields are filled; every value written is journalled under the
// report's batch id. Runs inside the caller's transaction.
corewire::CoreImportCompletionReport completeFromRows(DbSession& session,
                                                     const std::vector<corewire::CoreImportRow>& rows);

std::optional<corewire::CoreNoIsbnCluster> noIsbnCluster(DbSession& session);

// Lower-cased ASCII letters, runs of blanks made one, trimmed: how titles and authors are compared.
std::string matchKey(const std::string& text);

}  // namespace core
