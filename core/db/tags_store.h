#pragma once

// The shelf tree. Shelf membership lives in each book's subjects (a JSON array of full paths
// "A > B" or bare names), so renaming, moving or deleting a shelf rewrites those entries in the
// caller's transaction.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "corewire/records/core_tag.h"

namespace core {

class DbSession;

class TagsStore final {
public:
    using Clock = std::function<std::string()>;

    explicit TagsStore(DbSession& session, Clock now);

    // Every stored shelf, then one "legacy:" entry per subject that names no stored shelf.
    // count: owned books on the shelf itself; totalCount: all its books, owned or not.
    std::vector<corewire::CoreTag> list();
    // An existing sibling of the same name is returned instead of a duplicate.
    corewire::CoreTag create(const std::string& name, const std::optional<std::string>& parentId);
    // Renames and moves; refuses a parent that is the shelf itself or below it.
    corewire::CoreTag update(const std::string& uuid, const std::string& name,
                             const std::optional<std::string>& parentId);
    // Sub-shelves move up to the deleted shelf's parent; its entries leave the books.
    void remove(const std::string& uuid);
    void removeSubject(const std::string& subject);
    // Adds and removes subject entries of one book; true when its subjects changed.
    bool changeShelves(const std::string& bookId, const std::vector<std::string>& add,
                       const std::vector<std::string>& remove);

private:
    struct Node {
        std::string id;
        std::string name;
        std::optional<std::string> parentId;
    };
    std::vector<Node> nodes();
    corewire::CoreTag record(const std::string& uuid);
    // Rewrites every book's subjects with `edit`; an entry edited to nullopt is dropped.
    void rewriteSubjects(const std::function<std::optional<std::string>(const std::string&)>& edit);

    DbSession& _session;
    Clock _now;
};

}  // namespace core
