// The spreadsheet import of HTTP mode: the application uploads the file, the core reads it.

#include <string>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/db/tags_store.h"
#include "core/import/spreadsheet_import.h"
#include "core/runtime/runtime.h"
#include "json_util.h"
#include "route_table.h"

namespace core::http {

namespace {

// Workbooks and text files are read whole: larger uploads are refused.
constexpr size_t kMaxUploadBytes = 32 * 1024 * 1024;

void importFile(Runtime& rt, const Request& req, Response& res) {
    const FormPart* file = nullptr;
    for (const FormPart& p : req.parts) {
        if (p.name == "file") file = &p;
    }
    if (!file) {
        sendJson(res, 400, {{"error", "No file uploaded"}});
        return;
    }
    if (file->content.size() > kMaxUploadBytes) {
        sendJson(res, 413, {{"error", "File too large"}});
        return;
    }
    const bool allowMissing = req.param("allow_missing_isbn").value_or("") == "true";
    std::optional<int> column;
    if (const auto c = req.param("isbn_column_index")) {
        try {
            column = std::stoi(*c);
        } catch (const std::exception&) {
        }
    }
    auto db = rt.database();
    import_format::ImportTarget target;
    // One transaction per row: rows stored before a failing one stay.
    target.createBook = [&](const corewire::CoreBook& book) {
        DbSession s = db->session();
        Transaction tx(s);
        BooksStore(s, utcNowText).create(book);
        tx.commit();
    };
    target.shelfNames = [&] {
        DbSession s = db->session();
        std::vector<std::string> names;
        for (const auto& t : TagsStore(s, utcNowText).list()) names.push_back(t.name);
        return names;
    };
    target.createShelf = [&](const std::string& name) {
        DbSession s = db->session();
        Transaction tx(s);
        TagsStore(s, utcNowText).create(name, std::nullopt);
        tx.commit();
    };
    const auto answer = import_format::importSpreadsheet(file->filename, file->content, allowMissing, column, target);
    sendJson(res, answer.status, answer.body);
}

}  // namespace

void registerImportRoutes(RouteTable& table) {
    // The upload and its form fields.
    table.add(Method::Post, "/api/import/file", Exposure::LoopbackOnly, guarded<importFile>,
              RouteLimits{BodyKind::Multipart, kMaxUploadBytes + 64 * 1024});
}

}  // namespace core::http
