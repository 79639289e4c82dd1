// Shelves (tags) over HTTP: the list with each shelf's path, and creating, changing and
// deleting shelves.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_route_parts.h"
#include "core/db/tags_store.h"
#include "corewire/records/core_tag.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

using corewire::CoreTag;
using nlohmann::json;

namespace {

// The list is flat: "children" is sent as an empty array, and the nesting is to be read from
// "parent_id" and "path".
json tagJson(const CoreTag& t, const std::string& path) {
    return json{{"id", t.id},
                {"name", t.name},
                {"parent_id", t.parentId ? json(*t.parentId) : json(nullptr)},
                {"path", path},
                {"count", t.count},
                {"total_count", t.totalCount},
                {"children", json::array()}};
}

// The ancestors' names joined by " > "; a broken or cyclic parent chain stops where it breaks.
std::string pathOf(const CoreTag& tag, const std::map<std::string, const CoreTag*>& byId) {
    // Collected from the nearest ancestor upwards and therefore joined in reverse below. For Mars
    // under Planets under Science the names are Planets, Science and the path is "Science >
    // Planets"; the shelf's own name is not part of it, and a top shelf has an empty path.
    std::vector<std::string> names;
    // Starts with the shelf's own id, so a cycle ends before it comes round to the shelf itself:
    // with A under B and B under A, the path of A is "B".
    std::set<std::string> seen{tag.id};
    std::optional<std::string> parent = tag.parentId;
    while (parent) {
        const auto it = byId.find(*parent);
        // The first test catches a parent that is not in the list, the second one that was already
        // visited; without the second a cycle would loop forever.
        if (it == byId.end() || !seen.insert(*parent).second) break;
        names.push_back(it->second->name);
        parent = it->second->parentId;
    }
    std::string path;
    for (auto n = names.rbegin(); n != names.rend(); ++n) {
        if (!path.empty()) path += " > ";
        path += *n;
    }
    return path;
}

json listJson(const std::vector<CoreTag>& tags) {
    // Holds pointers into the vector, which must stay unchanged while the map is used. It is
    // filled completely before the first path is built, because a parent may stand after its child
    // in the list.
    std::map<std::string, const CoreTag*> byId;
    for (const auto& t : tags) byId.emplace(t.id, &t);
    json out = json::array();
    for (const auto& t : tags) out.push_back(tagJson(t, pathOf(t, byId)));
    return out;
}

// Reads all shelves again, since the path of one shelf needs the names of its ancestors. The
// callers create or update first and pass the result, so the list already reflects the change.
json oneTagJson(TagsStore& store, const CoreTag& tag) {
    const auto all = store.list();
    std::map<std::string, const CoreTag*> byId;
    for (const auto& t : all) byId.emplace(t.id, &t);
    return tagJson(tag, pathOf(tag, byId));
}

// What a creation and an update both send; an empty parentId means that no parent was given.
struct ShelfBody {
    std::string name;
    std::optional<std::string> parentId;
};

ShelfBody readShelfBody(const std::string& text) {
    const json body = parseObjectBody(text);
    const auto name = textField(body, "name");
    const auto parent = textField(body, "parent_id");
    // The name is required for an update too, even when only the parent changes.
    if (!name.value) throw badRequest("invalid field \"name\": expected a string");
    return ShelfBody{*name.value, parent.value};
}

void listShelves(Runtime& rt, const Request&, Response& res) {
    // The shelves are taken out of the store first; the paths and the JSON are worked out after
    // that call has returned.
    const auto tags = readingStore<TagsStore>(rt, [](TagsStore& s) { return s.list(); });
    sendJson(res, 200, listJson(tags));
}

void createShelf(Runtime& rt, const Request& req, Response& res) {
    const ShelfBody body = readShelfBody(req.body);
    // The JSON is built inside the writing call because oneTagJson needs the same open store to
    // find the path.
    const json tag = writingStore<TagsStore>(rt, [&](TagsStore& s) {
        return oneTagJson(s, s.create(body.name, body.parentId));
    });
    sendJson(res, 201, json{{"tag", tag}});
}

void updateShelf(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const ShelfBody body = readShelfBody(req.body);
    const json tag = writingStore<TagsStore>(rt, [&](TagsStore& s) {
        return oneTagJson(s, s.update(id, body.name, body.parentId));
    });
    sendJson(res, 200, json{{"tag", tag}});
}

void deleteShelf(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    writingStore<TagsStore>(rt, [&](TagsStore& s) { s.remove(id); });
    sendJson(res, 200, json{{"message", "Shelf deleted successfully"}});
}

}  // namespace

void registerShelfRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/books/tags", Exposure::LoopbackOnly, guarded<listShelves>);
    table.add(Method::Post, "/api/tags", Exposure::LoopbackOnly, refusing<createShelf>);
    // The group takes a single path segment, which the handler reads as matches.at(1).
    table.add(Method::Put, "/api/tags/([^/]+)", Exposure::LoopbackOnly, refusing<updateShelf>);
    table.add(Method::Delete, "/api/tags/([^/]+)", Exposure::LoopbackOnly, refusing<deleteShelf>);
}

}  // namespace core::http
