// The spreadsheet import of HTTP mode: the application uploads the file, the core reads it.

#include <optional>
#include <stdexcept>
#include <string>

#include <sqlite3.h>

#include "core/db/books_store.h"
#include "core/import/book_import.h"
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
// Books stored per transaction: one commit per book was most of a large import's time.
constexpr int kBooksPerCommit = 500;

// The imported books, committed a batch at a time. The connection is held only while a batch is
// open, so other requests get their turn between batches. A book whose statement fails is
// skipped alone (SQLite undoes just that statement); a failure that ends the transaction loses
// the open batch and fails the import, leaving the batches committed before it.
class ImportBatches final {
public:
    explicit ImportBatches(Database& db) : _db(db) {}
    ~ImportBatches() {
        _tx.reset();
        _session.reset();
    }

    ImportedBookOutcome add(const corewire::CoreBook& book, const std::optional<std::string>& note) {
        if (!_tx) {
            _session.emplace(_db.session());
            _tx.emplace(*_session);
        }
        ImportedBookOutcome outcome = ImportedBookOutcome::added;
        try {
            outcome = storeImportedBook(*_session, book, note, utcNowText);
        } catch (const DbError&) {
            if (sqlite3_get_autocommit(_session->handle())) {
                _tx.reset();
                _session.reset();
                throw std::runtime_error("the import stopped: the library could not store a batch of books");
            }
            throw;
        }
        if (++_open >= kBooksPerCommit) commit();
        return outcome;
    }

    void commit() {
        if (_tx) _tx->commit();
        _tx.reset();
        _session.reset();
        _open = 0;
    }

private:
    Database& _db;
    std::optional<DbSession> _session;
    std::optional<Transaction> _tx;
    int _open = 0;
};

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
    const auto number = [&](const std::string& name) -> std::optional<int> {
        const auto text = req.param(name);
        if (!text) return std::nullopt;
        try {
            return std::stoi(*text);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    import_format::ColumnChoice choice;
    choice.isbnColumnIndex = number("isbn_column_index");
    for (const std::string& field : import_format::kImportFields) {
        if (const auto position = number(field + "_column")) choice.columns[field] = *position;
    }
    auto db = rt.database();
    ImportBatches batches(*db);
    import_format::ImportTarget target;
    target.storeBook = [&](const corewire::CoreBook& book, const std::optional<std::string>& note) {
        return batches.add(book, note);
    };
    target.shelfNames = [&] {
        batches.commit();
        DbSession s = db->session();
        std::vector<std::string> names;
        for (const auto& t : TagsStore(s, utcNowText).list()) names.push_back(t.name);
        return names;
    };
    target.createShelf = [&](const std::string& name) {
        batches.commit();
        DbSession s = db->session();
        Transaction tx(s);
        TagsStore(s, utcNowText).create(name, std::nullopt);
        tx.commit();
    };
    const auto answer = import_format::importSpreadsheet(file->filename, file->content, allowMissing, choice, target);
    batches.commit();
    sendJson(res, answer.status, answer.body);
}

}  // namespace

void registerImportRoutes(RouteTable& table) {
    // The upload and its form fields.
    table.add(Method::Post, "/api/import/file", Exposure::LoopbackOnly, guarded<importFile>,
              RouteLimits{BodyKind::Multipart, kMaxUploadBytes + 64 * 1024});
}

}  // namespace core::http
