#pragma once

// Duplicate books: certain ones share an ISBN, probable ones share a title and an author with
// no ISBN telling them apart. A merge keeps one book of a group and moves every copy (with its
// loans), note, collection place, wish and sale of the others onto it; the kept book takes the
// values it lacks from the others.

#include <cstdint>
#include <string>

#include "corewire/records/core_backup.h"

namespace core {

class DbSession;

corewire::CoreDuplicateScan scanDuplicates(DbSession& session);
// Both run inside the caller's transaction.
corewire::CoreMergeReport mergeCertainDuplicates(DbSession& session);
// Throws when no group has this key.
corewire::CoreMergeReport mergeDuplicateGroup(DbSession& session, const std::string& key);
uint32_t countDuplicateSurplus(DbSession& session);

}  // namespace core
