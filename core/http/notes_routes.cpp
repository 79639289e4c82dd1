// A book's notes over HTTP: list, write, change and remove.

#include <string>

#include <nlohmann/json.hpp>

#include "catalog_route_parts.h"
#include "core/db/notes_store.h"
#include "core/runtime/runtime.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

using nlohmann::json;

namespace {

// A note without a page carries an explicit null, so the "page" key is present either way.
json noteJson(const corewire::CoreBookNote& n) {
    return json{{"id", n.id},
                {"book_id", n.bookId},
                {"content", n.content},
                {"page", n.page ? json(*n.page) : json(nullptr)},
                {"created_at", n.createdAt},
                {"updated_at", n.updatedAt}};
}

struct NoteBody {
    std::string content;
    std::optional<int32_t> page;
};

// Shared by create and update. A body without content is a bad request, while an empty string
// passes this check and goes on to the store.
NoteBody readNoteBody(const std::string& text) {
    const json body = parseObjectBody(text);
    const auto content = textField(body, "content");
    if (!content.value) throw badRequest("invalid field \"content\": expected a string");
    return NoteBody{*content.value, int32Field(body, "page").value};
}

// The route pattern lets any path segment through, so the number is checked here. std::stoi stops
// at the first character it cannot use: "12abc" gives 12 with used == 2, which differs from the
// length 5, so it is refused.
int32_t noteId(const Request& req) {
    const std::string& text = req.matches.at(1);
    try {
        size_t used = 0;
        const int id = std::stoi(text, &used);
        if (used == text.size()) return id;
    } catch (const std::exception&) {
    }
    // Reached by trailing characters, by text that is no number and by one too large for int (stoi
    // throws for both): each is a 404, like an id no note has.
    throw notFound("Note not found: " + text);
}

void listNotes(Runtime& rt, const Request& req, Response& res) {
    const std::string& bookId = req.matches.at(1);
    const auto notes = readingStore<NotesStore>(rt, [&](NotesStore& s) { return s.list(bookId); });
    json out = json::array();
    for (const auto& n : notes) out.push_back(noteJson(n));
    sendJson(res, 200, json{{"notes", std::move(out)}});
}

// The body is read before the store is opened, so a malformed one fails without starting a write.
void createNote(Runtime& rt, const Request& req, Response& res) {
    const std::string& bookId = req.matches.at(1);
    const NoteBody body = readNoteBody(req.body);
    const auto note = writingStore<NotesStore>(rt, [&](NotesStore& s) { return s.create(bookId, body.content, body.page); });
    sendJson(res, 201, json{{"note", noteJson(note)}});
}

// The id is checked before the body: a request wrong in both is answered 404.
void updateNote(Runtime& rt, const Request& req, Response& res) {
    const int32_t id = noteId(req);
    const NoteBody body = readNoteBody(req.body);
    const auto note = writingStore<NotesStore>(rt, [&](NotesStore& s) { return s.update(id, body.content, body.page); });
    sendJson(res, 200, json{{"note", noteJson(note)}});
}

// The success message goes out whenever remove returns without throwing.
void deleteNote(Runtime& rt, const Request& req, Response& res) {
    const int32_t id = noteId(req);
    writingStore<NotesStore>(rt, [&](NotesStore& s) { s.remove(id); });
    sendJson(res, 200, json{{"message", "Note deleted successfully"}});
}

}  // namespace

// The group ([^/]+) is what handlers read as matches.at(1): a book's id under /api/books, a note's
// under /api/notes.
void registerNoteRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/books/([^/]+)/notes", Exposure::LoopbackOnly, guarded<listNotes>);
    table.add(Method::Post, "/api/books/([^/]+)/notes", Exposure::LoopbackOnly, refusing<createNote>);
    table.add(Method::Put, "/api/notes/([^/]+)", Exposure::LoopbackOnly, refusing<updateNote>);
    table.add(Method::Delete, "/api/notes/([^/]+)", Exposure::LoopbackOnly, refusing<deleteNote>);
}

}  // namespace core::http
