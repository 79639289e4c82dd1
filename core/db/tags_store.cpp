/*
 * Derives each shelf's full path from the parent links in the tags table, because books refer to
 * shelves by path or name and not by id. list() matches the subjects texts of the books against
 * those paths and names to count books, and record() picks one entry out of that result. update()
 * and remove() check everything first, then write the tags rows, and last hand an edit to
 * rewriteSubjects(), which carries the new paths into the books. These are separate statements, so
 * a failure between them leaves tree and books apart unless the surrounding transaction is rolled
 * back.
 */
#include "tags_store.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "books_store.h"
#include "database.h"
#include "corewire/bounded_json.h"

namespace core {

namespace {

// Part of the stored data: subjects hold paths joined with exactly this text, so changing it would
// cut existing entries off from their shelves.
constexpr const char* kSep = " > ";

// A NULL column or JSON that is not an array gives an empty list, and array elements that are not
// strings are skipped.
std::vector<std::string> parseSubjects(const std::optional<std::string>& text) {
    std::vector<std::string> out;
    if (!text) return out;
    const nlohmann::json j = corewire::parseBoundedJson(*text);
    if (!j.is_array()) return out;
    for (const auto& e : j)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

// An empty list is written as "[]", not as NULL, so a book that loses its last shelf still has a
// subjects text.
std::string subjectsText(const std::vector<std::string>& subjects) {
    return nlohmann::json(subjects).dump();
}

std::runtime_error shelfNotFound(const std::string& id) { return std::runtime_error("Shelf not found: " + id); }

}  // namespace

TagsStore::TagsStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

std::vector<TagsStore::Node> TagsStore::nodes() {
    std::vector<Node> out;
    Statement st(_session, "SELECT id, name, parent_id FROM tags ORDER BY name COLLATE NOCASE, id");
    while (st.step()) out.push_back({st.columnText(0), st.columnText(1), st.columnOptText(2)});
    return out;
}

namespace {

// Paths by id. A parent chain that breaks or loops stops there, so stored data can never hang it.
template <typename Nodes>
std::map<std::string, std::string> pathsOf(const Nodes& nodes) {
    // The map points into `nodes`, which therefore has to outlive the loop below.
    std::map<std::string, const typename Nodes::value_type*> byId;
    for (const auto& n : nodes) byId[n.id] = &n;
    std::map<std::string, std::string> paths;
    for (const auto& n : nodes) {
        std::vector<std::string> names{n.name};
        // Starting with the shelf's own id also stops a shelf that is its own parent.
        std::set<std::string> seen{n.id};
        auto parent = n.parentId;
        while (parent) {
            auto it = byId.find(*parent);
            if (it == byId.end() || !seen.insert(*parent).second) break;
            names.push_back(it->second->name);
            parent = it->second->parentId;
        }
        std::string path;
        // Names were gathered from the shelf upwards, so they are joined in reverse: C, B, A
        // becomes "A > B > C".
        for (auto r = names.rbegin(); r != names.rend(); ++r) path += (path.empty() ? "" : kSep) + *r;
        paths[n.id] = path;
    }
    return paths;
}

}  // namespace

std::vector<corewire::CoreTag> TagsStore::list() {
    const std::vector<Node> tree = nodes();
    const auto paths = pathsOf(tree);
    std::map<std::string, std::vector<std::string>> byText;  // path or name -> shelf ids
    for (const Node& n : tree) {
        byText[paths.at(n.id)].push_back(n.id);
        // A top-level shelf's path equals its name; without this test its id would be listed twice
        // under one key. A name shared by several shelves maps to all of them.
        if (paths.at(n.id) != n.name) byText[n.name].push_back(n.id);
    }
    using Count = std::pair<int64_t, int64_t>;   // (owned, all)
    std::map<std::string, Count> counts;        // id -> count
    std::map<std::string, Count> legacyCounts;  // subject -> count
    // The counts each subjects text adds to, once each: books share a few texts between them,
    // and a text is read (parsed) only the first time.
    std::unordered_map<std::string, std::vector<Count*>> countsOfText;
    Statement st(_session, "SELECT subjects, owned FROM books");
    while (st.step()) {
        if (st.isNull(0)) continue;
        const bool owned = st.columnBool(1);
        std::string text(st.columnView(0));
        auto known = countsOfText.find(text);
        if (known == countsOfText.end()) {
            // Sets, so that a book naming one shelf both by path and by bare name counts once
            // there. An entry matching several shelves counts on each of them.
            std::set<std::string> onShelves, legacy;
            for (const std::string& e : parseSubjects(text)) {
                auto it = byText.find(e);
                if (it == byText.end()) legacy.insert(e);
                else onShelves.insert(it->second.begin(), it->second.end());
            }
            // Pointers to std::map values stay valid while further keys are inserted, which is
            // what allows them to be cached across rows.
            std::vector<Count*> adds;
            for (const auto& id : onShelves) adds.push_back(&counts[id]);
            for (const auto& s : legacy) adds.push_back(&legacyCounts[s]);
            known = countsOfText.emplace(std::move(text), std::move(adds)).first;
        }
        // `owned` adds 0 or 1: an owned book turns (2, 5) into (3, 6), any other book turns it
        // into (2, 6).
        for (Count* c : known->second) c->first += owned, c->second += 1;
    }
    std::vector<corewire::CoreTag> out;
    // operator[] supplies (0, 0) for a shelf that no book names, so empty shelves are listed too.
    for (const Node& n : tree) out.push_back({n.id, n.name, n.parentId, counts[n.id].first, counts[n.id].second});
    for (const auto& [subject, c] : legacyCounts) out.push_back({"legacy:" + subject, subject, std::nullopt, c.first, c.second});
    return out;
}

// The counts exist only as a result of list(), so fetching one shelf costs a full pass over the
// books.
corewire::CoreTag TagsStore::record(const std::string& uuid) {
    for (corewire::CoreTag& t : list())
        if (t.id == uuid) return t;
    throw shelfNotFound(uuid);
}

corewire::CoreTag TagsStore::create(const std::string& name, const std::optional<std::string>& parentId) {
    if (name.empty()) throw std::runtime_error("A shelf needs a name");
    if (parentId) {
        Statement p(_session, "SELECT 1 FROM tags WHERE id = ?1");
        if (!p.bindText(1, *parentId).step()) throw shelfNotFound(*parentId);
    }
    // NULL = NULL is not true in SQL, so a missing parent is compared as '' on both sides;
    // otherwise two top-level shelves of one name would not be seen as siblings.
    Statement same(_session, "SELECT id FROM tags WHERE COALESCE(parent_id, '') = ?1 AND name = ?2");
    same.bindText(1, parentId.value_or("")).bindText(2, name);
    if (same.step()) return record(same.columnText(0));
    const std::string id = newUuid();
    const std::string now = _now();
    Statement ins(_session, "INSERT INTO tags (id, name, parent_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)");
    ins.bindText(1, id).bindText(2, name).bindOptText(3, parentId).bindText(4, now).run();
    return record(id);
}

corewire::CoreTag TagsStore::update(const std::string& uuid, const std::string& name,
                                    const std::optional<std::string>& parentId) {
    if (name.empty()) throw std::runtime_error("A shelf needs a name");
    const std::vector<Node> tree = nodes();
    // `self` points into `tree`, which keeps the state from before the write; the old name and old
    // paths below are taken from it.
    auto self = std::find_if(tree.begin(), tree.end(), [&](const Node& n) { return n.id == uuid; });
    if (self == tree.end()) throw shelfNotFound(uuid);
    if (parentId) {
        // Walk up from the new parent: meeting the shelf itself means the move would close a loop.
        std::set<std::string> seen;
        std::optional<std::string> at = parentId;
        bool found = false;
        // `seen` ends the walk if the stored chain already loops somewhere above the new parent.
        while (at && seen.insert(*at).second) {
            if (*at == uuid) throw std::runtime_error("Cannot move a shelf into itself or one of its sub-shelves");
            auto it = std::find_if(tree.begin(), tree.end(), [&](const Node& n) { return n.id == *at; });
            if (it == tree.end()) break;
            // Becomes true on the first step if the new parent is stored; a gap further up the
            // chain does not turn an existing parent into "not found".
            found = found || it->id == *parentId;
            at = it->parentId;
        }
        if (!found) throw shelfNotFound(*parentId);
    }
    // Excluding the shelf's own id lets an update that keeps both name and parent pass.
    Statement clash(_session, "SELECT 1 FROM tags WHERE COALESCE(parent_id, '') = ?1 AND name = ?2 AND id <> ?3");
    if (clash.bindText(1, parentId.value_or("")).bindText(2, name).bindText(3, uuid).step())
        throw std::runtime_error("A shelf named \"" + name + "\" already exists there");

    const auto oldPaths = pathsOf(tree);
    const std::string oldPath = oldPaths.at(uuid);
    const std::string oldName = self->name;
    // The shelf itself is one of the matches, so more than one means another shelf bears the name
    // too.
    const bool nameShared = std::count_if(tree.begin(), tree.end(), [&](const Node& n) { return n.name == oldName; }) > 1;

    Statement up(_session, "UPDATE tags SET name = ?2, parent_id = ?3, updated_at = ?4 WHERE id = ?1");
    up.bindText(1, uuid).bindText(2, name).bindOptText(3, parentId).bindText(4, _now()).run();

    // Read again after the UPDATE, so the path reflects both the new name and the new parent.
    const std::string newPath = pathsOf(nodes()).at(uuid);
    if (newPath != oldPath) {
        // The separator belongs to the prefix: with "Art" alone, entries such as "Artists" would
        // be rewritten as well.
        const std::string prefix = oldPath + kSep;
        rewriteSubjects([&](const std::string& e) -> std::optional<std::string> {
            if (e == oldPath) return newPath;
            // Keeps the tail below the shelf: moving "A > B" to "X > B" turns "A > B > C" into "X
            // > B" + " > C".
            if (e.starts_with(prefix)) return newPath + e.substr(oldPath.size());
            // A bare own name keeps the book on this shelf only when no other shelf claims it.
            if (e == oldName && name != oldName && !nameShared) return newPath;
            return e;
        });
    }
    return record(uuid);
}

void TagsStore::remove(const std::string& uuid) {
    const std::vector<Node> tree = nodes();
    auto self = std::find_if(tree.begin(), tree.end(), [&](const Node& n) { return n.id == uuid; });
    if (self == tree.end()) throw shelfNotFound(uuid);
    const Node gone = *self;
    const auto paths = pathsOf(tree);
    const std::string oldPath = paths.at(uuid);
    // Empty for a top-level shelf and also when the stored parent id matches no shelf.
    const std::string parentPath = gone.parentId && paths.count(*gone.parentId) ? paths.at(*gone.parentId) : "";
    const bool nameShared = std::count_if(tree.begin(), tree.end(), [&](const Node& n) { return n.name == gone.name; }) > 1;

    // All sub-shelves are checked before the first write, so a refusal leaves the tree untouched.
    for (const Node& child : tree) {
        if (child.parentId != uuid) continue;
        Statement clash(_session, "SELECT 1 FROM tags WHERE COALESCE(parent_id, '') = ?1 AND name = ?2");
        if (clash.bindText(1, gone.parentId.value_or("")).bindText(2, child.name).step())
            throw std::runtime_error("Cannot delete the shelf: its sub-shelf \"" + child.name +
                                     "\" would meet a shelf of the same name one level up");
    }
    // Sub-shelves are moved while the shelf's row still exists, so none of them points at a
    // deleted parent in between.
    Statement move(_session, "UPDATE tags SET parent_id = ?2, updated_at = ?3 WHERE parent_id = ?1");
    move.bindText(1, uuid).bindOptText(2, gone.parentId).bindText(3, _now()).run();
    Statement del(_session, "DELETE FROM tags WHERE id = ?1");
    del.bindText(1, uuid).run();

    const std::string prefix = oldPath + kSep;
    rewriteSubjects([&](const std::string& e) -> std::optional<std::string> {
        // The bare name is dropped only if no other shelf bears it, since the entry may mean that
        // other shelf.
        if (e == oldPath || (e == gone.name && !nameShared)) return std::nullopt;
        // Cuts the deleted level out of the path: without "A > B", "A > B > C" becomes "A > C";
        // without a top-level "A", "A > B" becomes "B".
        if (e.starts_with(prefix)) return parentPath.empty() ? e.substr(prefix.size()) : parentPath + e.substr(oldPath.size());
        return e;
    });
}

// Matches the entry exactly, so paths that merely begin with `subject` stay.
void TagsStore::removeSubject(const std::string& subject) {
    rewriteSubjects([&](const std::string& e) -> std::optional<std::string> {
        if (e == subject) return std::nullopt;
        return e;
    });
}

void TagsStore::rewriteSubjects(const std::function<std::optional<std::string>(const std::string&)>& edit) {
    // Changes are collected first and written after the reading statement has ended, so the
    // UPDATEs do not alter the table while it is being scanned.
    std::vector<std::pair<std::string, std::string>> changed;
    {
        Statement st(_session, "SELECT id, subjects FROM books WHERE subjects IS NOT NULL");
        while (st.step()) {
            const std::vector<std::string> before = parseSubjects(st.columnOptText(1));
            std::vector<std::string> after;
            for (const std::string& e : before) {
                auto v = edit(e);
                // Two entries can be edited into the same text, and only the first is kept.
                // Duplicates already stored are merged on the way, even if `edit` leaves them as
                // they are.
                if (v && std::find(after.begin(), after.end(), *v) == after.end()) after.push_back(*v);
            }
            // Books whose list stays the same are not written and keep their updated_at.
            if (after != before) changed.emplace_back(st.columnText(0), subjectsText(after));
        }
    }
    if (changed.empty()) return;
    const std::string now = _now();
    Statement up(_session, "UPDATE books SET subjects = ?2, updated_at = ?3 WHERE id = ?1");
    for (const auto& [id, text] : changed) {
        // SQLite accepts new bindings only on a statement that has been reset.
        up.reset();
        up.bindText(1, id).bindText(2, text).bindText(3, now).run();
    }
}

// Entries are compared as plain text and not checked against the tags table. Removal comes first,
// so an entry in both lists ends up last: [A, B] with A removed and added becomes [B, A], which
// counts as a change.
bool TagsStore::changeShelves(const std::string& bookId, const std::vector<std::string>& add,
                              const std::vector<std::string>& remove) {
    Statement st(_session, "SELECT subjects FROM books WHERE id = ?1");
    if (!st.bindText(1, bookId).step()) throw std::runtime_error("Book not found: " + bookId);
    const std::vector<std::string> before = parseSubjects(st.columnOptText(0));
    std::vector<std::string> after;
    for (const std::string& e : before)
        if (std::find(remove.begin(), remove.end(), e) == remove.end()) after.push_back(e);
    for (const std::string& s : add)
        if (std::find(after.begin(), after.end(), s) == after.end()) after.push_back(s);
    if (after == before) return false;
    Statement up(_session, "UPDATE books SET subjects = ?2, updated_at = ?3 WHERE id = ?1");
    up.bindText(1, bookId).bindText(2, subjectsText(after)).bindText(3, _now()).run();
    return true;
}

}  // namespace core
