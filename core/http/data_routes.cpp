// Reset, export and import of the library's data. The JSON export is what the import takes back:
// {"format": "shelvio-export", "version": 1, "exported_at", "books": [book maps]}.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "account_route_parts.h"
#include "book_json.h"
#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/library_reset.h"
#include "core/runtime/runtime.h"
#include "corewire/records/core_book.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"

namespace core::http {

using nlohmann::json;

namespace {

constexpr const char* kFormat = "shelvio-export";
constexpr int kVersion = 1;
// An export of a large library (tens of thousands of books) comes back whole.
constexpr size_t kMaxBackupBytes = 64 * 1024 * 1024;

// English keys of the CSV export, in column order: the application turns them into column
// titles in the user's language.
constexpr const char* kCsvColumns[] = {"title",     "authors",          "isbn",           "publisher",
                                       "publication_year", "language",  "ownership_status", "reading_status",
                                       "user_rating", "price",          "tags",           "added_at"};
// Spreadsheet programs read a CSV without it in the system's legacy code page.
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

// The book map's value under a CSV column; null where the book has none.
json csvValue(const json& book, std::string_view column) {
    const auto field = [&](const char* key) {
        const auto it = book.find(key);
        return it == book.end() ? json(nullptr) : *it;
    };
    if (column == "authors") return field("author");
    // Shelf membership lives in the subjects.
    if (column == "tags") return field("subjects");
    if (column == "ownership_status") {
        if (field("is_borrowed") == json(true)) return "borrowed";
        return field("owned") == json(true) ? "owned" : "wishlist";
    }
    // The core keeps no language per book: the column stays empty.
    return field(std::string(column).c_str());
}

void reset(Runtime& rt, const Request&, Response& res) {
    auto db = rt.database();
    DbSession session = db->session();
    const std::string message = resetLibrary(session, db->path());
    sendJson(res, 200, {{"success", true}, {"message", message}});
}

void exportJson(Runtime& rt, const Request&, Response& res) {
    json books = json::array();
    readingStore<BooksStore>(rt, [&](BooksStore& store) {
        store.forEach(std::nullopt, std::nullopt, [&](const corewire::CoreBook& b) { books.push_back(bookToJson(b)); });
    });
    sendJson(res, 200, {{"format", kFormat}, {"version", kVersion}, {"exported_at", utcNowText()}, {"books", books}});
}

std::string csvCell(const json& v) {
    std::string text;
    if (v.is_null()) return "";
    if (v.is_string()) {
        text = v.get<std::string>();
    } else if (v.is_array()) {
        for (const auto& item : v) {
            if (!text.empty()) text += ", ";
            text += item.is_string() ? item.get<std::string>() : item.dump();
        }
    } else {
        text = v.dump();
    }
    // A spreadsheet runs a text cell that begins like a formula: the quote keeps it text.
    if (!v.is_number() && !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        text.insert(text.begin(), '\'');
    }
    if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

void exportCsv(Runtime& rt, const Request&, Response& res) {
    std::string out = kUtf8Bom;
    bool firstColumn = true;
    for (const char* column : kCsvColumns) {
        if (!firstColumn) out += ';';
        firstColumn = false;
        out += column;
    }
    out += "\r\n";
    readingStore<BooksStore>(rt, [&](BooksStore& store) {
        store.forEach(std::nullopt, std::nullopt, [&](const corewire::CoreBook& b) {
            const json book = bookToJson(b);
            bool first = true;
            for (const char* column : kCsvColumns) {
                if (!first) out += ';';
                first = false;
                out += csvCell(csvValue(book, column));
            }
            out += "\r\n";
        });
    });
    res.status = 200;
    res.contentType = "text/csv; charset=utf-8";
    res.headers.emplace_back("Content-Disposition", "attachment; filename=\"shelvio-export.csv\"");
    res.body = std::move(out);
}

void importJson(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto format = textField(body, "format");
    const auto version = integerField(body, "version");
    if (format.value && *format.value != kFormat) throw HttpError(422, "incompatible backup: unknown format " + *format.value);
    if (version.value && (*version.value < 1 || *version.value > kVersion)) {
        throw HttpError(422, "incompatible backup: version " + std::to_string(*version.value) + " is not supported");
    }
    const auto it = body.find("books");
    if (it == body.end() || !it->is_array()) throw HttpError(422, "incompatible backup: no list of books");
    // Every entry is read before anything is written: a bad one leaves the library as it was.
    std::vector<corewire::CoreBook> books;
    for (const json& entry : *it) {
        if (!entry.is_object()) throw HttpError(422, "incompatible backup: a book entry is not an object");
        corewire::CoreBook book = bookFromJson(entry, corewire::CoreBook{});
        if (book.title.empty()) throw HttpError(422, "incompatible backup: a book has no title");
        // What identifies the book and its history comes along, so a second import of the same
        // file updates these books instead of adding them again.
        book.id = textField(entry, "id").value;
        book.createdAt = textField(entry, "created_at").value;
        book.updatedAt = textField(entry, "updated_at").value;
        books.push_back(std::move(book));
    }
    writingStore<BooksStore>(rt, [&](BooksStore& store) { store.importBooks(books); });
    sendJson(res, 200, {{"imported", books.size()}, {"message", "Import successful"}});
}

}  // namespace

void registerDataRoutes(RouteTable& table) {
    table.add(Method::Post, "/api/reset", Exposure::LoopbackOnly, guarded<reset>);
    table.add(Method::Get, "/api/export", Exposure::LoopbackOnly, guarded<exportJson>);
    table.add(Method::Get, "/api/export/csv", Exposure::LoopbackOnly, guarded<exportCsv>);
    table.add(Method::Post, "/api/import", Exposure::LoopbackOnly, guarded<importJson>,
              RouteLimits{BodyKind::Json, kMaxBackupBytes});
}

}  // namespace core::http
