// The own catalogue's books. "owned_only" with "limit" and "page" is the paged form that the
// catalogue read of other libraries uses.

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "book_json.h"
#include "catalog_route_parts.h"
#include "corewire/records/core_book.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

using corewire::CoreBook;
using nlohmann::json;

namespace {

// Zero is accepted. An absent parameter gives none, while empty text, trailing characters as in
// "12x", a negative number or one beyond 64 bits is answered with a 400.
std::optional<int64_t> positiveParam(const Request& req, const char* key) {
    const auto text = req.param(key);
    if (!text) return std::nullopt;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || end != text->data() + text->size() || v < 0) {
        throw badRequest(std::string("invalid query value \"") + key + "\": expected a non-negative integer");
    }
    return v;
}

void listBooks(Runtime& rt, const Request& req, Response& res) {
    // Only the exact text "true" turns the filter on; an absent parameter or "1" leaves it off.
    const bool ownedOnly = req.param("owned_only") == "true";
    const auto limit = positiveParam(req, "limit");
    const auto page = positiveParam(req, "page");
    const auto title = req.param("title");
    const auto tag = req.param("tag");

    json books = json::array();
    int64_t total = 0;
    // Pages count from 1: limit 20 and page 3 give first = 40, so indexes 40 to 59 are returned.
    // Without a limit, or with page absent or 0, the list starts at the first book.
    const int64_t first = (limit && page && *page > 0) ? (*page - 1) * *limit : 0;
    readingStore<BooksStore>(rt, [&](BooksStore& store) {
        store.forEach(title, tag, [&](const CoreBook& b) {
            // This test comes before the counter, so books filtered out here take no place on a
            // page and are not part of the total.
            if (ownedOnly && (!b.owned || b.wanted.value_or(false))) return;
            const int64_t index = total++;
            // Books outside the page are skipped but the walk goes on, since the total must cover
            // every match; a limit of 0 thus returns no books but still the full count.
            if (index < first || (limit && index >= first + *limit)) return;
            books.push_back(bookToJson(b));
        });
    });
    sendJson(res, 200, json{{"books", std::move(books)}, {"total", total}});
}

void getBook(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const auto book = readingStore<BooksStore>(rt, [&](BooksStore& s) { return s.find(id); });
    if (!book) throw notFound("Book not found: " + id);
    sendJson(res, 200, bookToJson(*book));
}

void createBook(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    // The base supplies whatever the body leaves out, so a body without a title still yields a
    // complete record.
    CoreBook base = corewire::makeCoreBook("Untitled", true, false);
    const CoreBook book = bookFromJson(body, base);
    std::optional<CoreBook> created;
    // Only the ISBN conflict is turned into a 409 here; other exceptions pass through to the
    // guarded wrapper.
    try {
        created = writingStore<BooksStore>(rt, [&](BooksStore& s) { return s.createUnlessHeld(book); });
    } catch (const IsbnAlreadyHeld& e) {
        throw HttpError(409, e.what());
    }
    sendJson(res, 201, bookToJson(*created));
}

// Although the method is PUT, the body is laid over the stored record, so keys it omits keep their
// values. Reading and updating happen inside one writingStore call, and the body is parsed before
// that call, so malformed JSON is rejected without reaching the store.
void updateBook(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const json body = parseObjectBody(req.body);
    const CoreBook updated = writingStore<BooksStore>(rt, [&](BooksStore& s) {
        const auto stored = s.find(id);
        if (!stored) throw notFound("Book not found: " + id);
        return s.update(id, bookFromJson(body, *stored));
    });
    sendJson(res, 200, bookToJson(updated));
}

void deleteBook(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    // The busy check and the removal share one writingStore call, and the check must come first:
    // its 409 leaves the lambda before remove is reached.
    writingStore<BooksStore>(rt, [&](BooksStore& s) {
        // Deleting the book would end the loan or the borrowing of its copy without a word.
        if (const auto busy = s.busyCopy(id)) throw HttpError(409, "Copy is currently " + busy->first + ": " + busy->second);
        s.remove(id);
    });
    sendJson(res, 200, json{{"message", "Book deleted successfully"}});
}

void reorderBooks(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto ids = textListField(body, "book_ids");
    // An absent key and a null both lack a value, so both are refused before the store is opened.
    if (!ids.value) throw badRequest("invalid field \"book_ids\": expected a list of strings");
    writingStore<BooksStore>(rt, [&](BooksStore& s) { s.reorder(*ids.value); });
    sendJson(res, 200, json{{"success", true}});
}

}  // namespace

// The group ([^/]+) captures one non-empty path segment, which the handlers read as matches.at(1).
// "reorder" would fit that pattern too, but it is registered under PATCH, which no id route uses;
// adding a PATCH route for a single book would make the two overlap.
void registerBookRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/books", Exposure::LoopbackOnly, guarded<listBooks>);
    table.add(Method::Post, "/api/books", Exposure::LoopbackOnly, guarded<createBook>);
    table.add(Method::Patch, "/api/books/reorder", Exposure::LoopbackOnly, guarded<reorderBooks>);
    table.add(Method::Get, "/api/books/([^/]+)", Exposure::LoopbackOnly, guarded<getBook>);
    table.add(Method::Put, "/api/books/([^/]+)", Exposure::LoopbackOnly, guarded<updateBook>);
    table.add(Method::Delete, "/api/books/([^/]+)", Exposure::LoopbackOnly, guarded<deleteBook>);
}

}  // namespace core::http
