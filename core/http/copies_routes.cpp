// Physical copies over HTTP. The stand-in core keeps one library, the default one, whose id is
// kOwnLibraryId: a copy asked for another library is refused, and one sent without a library
// goes to the default library.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "catalog_route_parts.h"
#include "core/db/books_store.h"
#include "core/db/copies_store.h"
#include "json_or_null.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

using nlohmann::json;

namespace {

// The one library_id that copyFromJson accepts, and the one it writes into every record it
// returns.
constexpr int32_t kOwnLibraryId = 1;

// Turns a record into the map that all copy routes answer with, so a change of key here reaches
// the list, create, update and borrowed answers alike. Both branches of each conditional are
// wrapped in json because the operator needs one common type; a missing price or lender_peer_id
// stays in the map as null instead of dropping out.
json copyJson(const CopyRecord& c) {
    return json{{"id", c.id},
                {"book_id", c.bookId},
                {"library_id", c.libraryId},
                {"acquisition_date", orNull(c.acquisitionDate)},
                {"notes", orNull(c.notes)},
                {"status", c.status},
                {"is_temporary", c.isTemporary},
                {"price", c.price ? json(*c.price) : json(nullptr)},
                {"lender_display_name", orNull(c.lenderName)},
                {"lender_peer_id", c.lenderPeerId ? json(*c.lenderPeerId) : json(nullptr)},
                {"borrow_due_date", orNull(c.dueDate)},
                {"borrow_source", orNull(c.source)},
                {"created_at", c.createdAt},
                {"updated_at", c.updatedAt}};
}

// Lays the body's keys over `base` (absent keeps, null clears); every key is checked first.
CopyRecord copyFromJson(const json& body, CopyRecord base) {
    const auto library = int32Field(body, "library_id");
    const auto acquired = textField(body, "acquisition_date");
    const auto notes = textField(body, "notes");
    const auto status = textField(body, "status");
    const auto temporary = boolField(body, "is_temporary");
    const auto price = numberField(body, "price");
    const auto lender = textField(body, "lender_display_name");
    const auto lenderPeer = int32Field(body, "lender_peer_id");
    const auto due = textField(body, "borrow_due_date");
    const auto source = textField(body, "borrow_source");

    // An absent or null library_id passes this test, as does 1. With 2 the request ends here with
    // "Library 2 does not exist", before any field of the record is changed.
    if (library.value && *library.value != kOwnLibraryId) {
        throw badRequest("Library " + std::to_string(*library.value) + " does not exist");
    }
    // Set without a condition, so an update also puts the stored copy into this library, whatever
    // the body says.
    base.libraryId = kOwnLibraryId;
    if (acquired.present) base.acquisitionDate = acquired.value;
    if (notes.present) base.notes = notes.value;
    // Status and is_temporary test the value and not the presence, because the record has no empty
    // state for them: null keeps the old value. A body of {"notes": null, "status": null}
    // therefore clears the notes and leaves the status alone.
    if (status.value) base.status = *status.value;
    if (temporary.value) base.isTemporary = *temporary.value;
    if (price.present) base.price = price.value;
    if (lender.present) base.lenderName = lender.value;
    if (lenderPeer.present) base.lenderPeerId = lenderPeer.value;
    if (due.present) base.dueDate = due.value;
    if (source.present) base.source = source.value;
    return base;
}

// The book is looked up first so that an unknown id gives 404, while a known book without copies
// gives 200 with an empty list and total 0.
void bookCopies(Runtime& rt, const Request& req, Response& res) {
    const std::string& bookId = req.matches.at(1);
    auto db = rt.database();
    DbSession session = db->session();
    if (!BooksStore(session).find(bookId)) throw notFound("Book not found: " + bookId);
    json copies = json::array();
    for (const auto& c : CopiesStore(session).listForBook(bookId)) copies.push_back(copyJson(c));
    // Counted before the answer is built, because std::move hands the array over and copies can no
    // longer be relied on for its size.
    const size_t total = copies.size();
    sendJson(res, 200, json{{"copies", std::move(copies)}, {"total", total}});
}

void createCopy(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto bookId = textField(body, "book_id");
    // The id is required here because copyFromJson never reads book_id; a missing key and a null
    // one are refused with the same text.
    if (!bookId.value) throw badRequest("invalid field \"book_id\": expected a string");
    CopyRecord base;
    base.bookId = *bookId.value;
    // Runs before the store is opened, so a body with a bad field is refused without touching the
    // database. Fields the body leaves out keep the defaults of CopyRecord.
    const CopyRecord copy = copyFromJson(body, base);
    const CopyRecord created = writingStore<CopiesStore>(rt, [&](CopiesStore& s) { return s.create(copy); });
    sendJson(res, 201, json{{"copy", copyJson(created)}});
}

void updateCopy(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const json body = parseObjectBody(req.body);
    // Finding, merging and updating share one store callback, and a throw from the lookup or the
    // merge leaves it before update is reached.
    const CopyRecord updated = writingStore<CopiesStore>(rt, [&](CopiesStore& s) {
        const auto stored = s.find(id);
        if (!stored) throw notFound("Copy not found: " + id);
        // The stored record is the base, so a body with only "notes" changes just that among the
        // optional fields. A book_id in the body is ignored: the copy stays with its book.
        return s.update(id, copyFromJson(body, *stored));
    });
    sendJson(res, 200, json{{"copy", copyJson(updated)}});
}

void deleteCopy(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    writingStore<CopiesStore>(rt, [&](CopiesStore& s) {
        // The order decides the answer: an unknown id is 404, a lent copy is 409 and stays, and
        // only a copy that passes both tests is removed.
        if (!s.find(id)) throw notFound("Copy not found: " + id);
        if (s.isLent(id)) throw HttpError(409, "Copy is currently lent: " + id);
        s.remove(id);
    });
    sendJson(res, 200, json{{"message", "Copy deleted successfully"}});
}

// Joins each borrowed copy with its book, looking the book up once per copy through the same
// session.
void borrowedCopies(Runtime& rt, const Request&, Response& res) {
    auto db = rt.database();
    DbSession session = db->session();
    BooksStore books(session);
    json loans = json::array();
    for (const auto& c : CopiesStore(session).listBorrowed()) {
        json item = copyJson(c);
        // When the book is not found the loan is still listed, but without the title, author, isbn
        // and cover_url keys, so a reader must expect them to be absent.
        if (const auto book = books.find(c.bookId)) {
            item["title"] = book->title;
            item["author"] = orNull(book->author);
            item["isbn"] = orNull(book->isbn);
            item["cover_url"] = orNull(book->coverUrl);
        }
        loans.push_back(std::move(item));
    }
    sendJson(res, 200, json{{"loans", std::move(loans)}});
}

}  // namespace

void registerCopyRoutes(RouteTable& table) {
    // The group in the pattern is what the handler reads as matches.at(1): /api/books/42/copies
    // gives "42". It takes at least one character and no slash.
    table.add(Method::Get, "/api/books/([^/]+)/copies", Exposure::LoopbackOnly, guarded<bookCopies>);
    // The word "borrowed" does not clash with the id patterns below, since those are registered
    // for Put and Delete only.
    table.add(Method::Get, "/api/copies/borrowed", Exposure::LoopbackOnly, guarded<borrowedCopies>);
    table.add(Method::Post, "/api/copies", Exposure::LoopbackOnly, guarded<createCopy>);
    table.add(Method::Put, "/api/copies/([^/]+)", Exposure::LoopbackOnly, guarded<updateCopy>);
    table.add(Method::Delete, "/api/copies/([^/]+)", Exposure::LoopbackOnly, guarded<deleteCopy>);
}

}  // namespace core::http
