// Collections over HTTP: list, create, delete and add a book.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "catalog_route_parts.h"
#include "core/db/collections_store.h"
#include "corewire/records/core_collection.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

using corewire::CoreCollection;
using nlohmann::json;

namespace {

json collectionJson(const CoreCollection& c) {
    return json{{"id", c.id},
                {"name", c.name},
                {"description", c.description ? json(*c.description) : json(nullptr)},
                {"source", c.source},
                {"created_at", c.createdAt},
                {"updated_at", c.updatedAt},
                {"total_books", c.totalBooks},
                {"owned_books", c.ownedBooks}};
}

std::optional<CoreCollection> findCollection(CollectionsStore& store, const std::string& id) {
    for (auto& c : store.list()) {
        if (c.id == id) return c;
    }
    return std::nullopt;
}

void listCollections(Runtime& rt, const Request&, Response& res) {
    const auto all = readingStore<CollectionsStore>(rt, [](CollectionsStore& s) { return s.list(); });
    json out = json::array();
    for (const auto& c : all) out.push_back(collectionJson(c));
    sendJson(res, 200, out);
}

void createCollection(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto name = textField(body, "name");
    const auto description = textField(body, "description");
    const auto source = textField(body, "source");
    if (!name.value || name.value->empty()) throw badRequest("invalid field \"name\": expected a non-empty string");
    auto db = rt.database();
    DbSession session = db->session();
    Transaction tx(session);
    CollectionsStore store(session, utcNowText);
    CoreCollection result = store.create(*name.value, description.value);
    if (source.value && *source.value != result.source) {
        // The store makes every collection "manual"; a curated or series origin is kept here.
        Statement st(session, "UPDATE collections SET source = ?2 WHERE id = ?1");
        st.bindText(1, result.id).bindText(2, *source.value).run();
        result.source = *source.value;
    }
    tx.commit();
    sendJson(res, 201, collectionJson(result));
}

void deleteCollection(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    writingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { s.remove(id); });
    sendJson(res, 200, json{{"message", "Collection deleted successfully"}});
}

void addBook(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const std::string& bookId = req.matches.at(2);
    const bool added = writingStore<CollectionsStore>(rt, [&](CollectionsStore& s) {
        if (!findCollection(s, id)) throw notFound("Collection not found: " + id);
        return s.addBook(id, bookId);
    });
    sendJson(res, added ? 201 : 200, json{{"success", true}, {"added", added}});
}

}  // namespace

void registerCollectionRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/collections", Exposure::LoopbackOnly, guarded<listCollections>);
    table.add(Method::Post, "/api/collections", Exposure::LoopbackOnly, guarded<createCollection>);
    table.add(Method::Delete, "/api/collections/([^/]+)", Exposure::LoopbackOnly, guarded<deleteCollection>);
    table.add(Method::Post, "/api/collections/([^/]+)/books/([^/]+)", Exposure::LoopbackOnly, guarded<addBook>);
}

}  // namespace core::http
