#include "backup_archive.h"

#include <sodium.h>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <system_error>
#include <tuple>

#include "archive_format.h"
#include "sha256.h"
#include "core/db/archive_store.h"
#include "core/db/books_store.h"
#include "core/db/catalog_epoch.h"
#include "core/db/database.h"
#include "core/db/migrations.h"
#include "core/db/operation_log.h"
#include "core/db/schema.h"
#include "core/db/sql_text.h"
#include "core/db/user_data_changes.h"
#include "core/identity/identity_store.h"
#include "core/runtime/runtime.h"
#include "corewire/bounded_json.h"

#ifndef SHELVIO_VERSION
#define SHELVIO_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace core::archive {

namespace {

std::mutex gHookMutex;
std::function<void(std::string_view)> gHook;

void step(std::string_view name) {
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(gHookMutex);
        hook = gHook;
    }
    if (hook) hook(name);
}

// A working folder removed with everything in it, whatever happens.
class WorkDir final {
public:
    explicit WorkDir(const fs::path& beside, const char* prefix)
        : _path(beside / (std::string(prefix) + newUuid().substr(0, 8))) {
        fs::create_directories(_path);
    }
    ~WorkDir() {
        std::error_code ignored;
        fs::remove_all(_path, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const fs::path& path() const { return _path; }

private:
    fs::path _path;
};

std::string rfc3339(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Regular files directly in the cover folder whose names can travel in an archive.
std::vector<fs::path> coverFiles(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec)) return out;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.is_regular_file(ec) && isEntryName("covers/" + e.path().filename().string())) out.push_back(e.path());
    }
    return out;
}

// Makes a closed database file self-contained (no WAL beside it).
void settle(Database& db) {
    DbSession s = db.session();
    s.exec("PRAGMA journal_mode = DELETE");
}

bool samePath(const fs::path& a, const fs::path& b) {
    std::error_code e1, e2;
    const fs::path ca = fs::weakly_canonical(a, e1);
    const fs::path cb = fs::weakly_canonical(b, e2);
    return !e1 && !e2 && ca == cb;
}

// The live database: the runtime's when it has that one open, else the file itself.
std::shared_ptr<Database> liveDatabase(Runtime& runtime, const fs::path& liveDbPath, bool& runtimeOwned) {
    runtimeOwned = false;
    try {
        auto db = runtime.database();
        if (samePath(db->path(), liveDbPath)) {
            runtimeOwned = true;
            return db;
        }
    } catch (const std::exception&) {
    }
    std::error_code ec;
    if (!fs::is_regular_file(liveDbPath, ec)) throw std::runtime_error("restore: no database at the given live path");
    return std::make_shared<Database>(liveDbPath);
}

fs::path rollbackDir(const fs::path& liveDbPath) { return liveDbPath.parent_path() / "rollbacks"; }

std::string rollbackPrefix(const fs::path& liveDbPath) { return liveDbPath.stem().string() + "-rollback-"; }

std::vector<std::string> columns(DbSession& s, const std::string& schema, const std::string& table) {
    std::vector<std::string> out;
    Statement st(s, "SELECT name FROM pragma_table_info(?1, ?2)");
    st.bindText(1, table);
    st.bindText(2, schema);
    while (st.step()) out.push_back(st.columnText(0));
    return out;
}

// Shelves are a tree whose siblings have distinct names: an archived shelf that has a namesake
// under the same parent becomes that shelf.
void mergeTags(DbSession& s) {
    struct Tag {
        std::string id, name, created, updated;
        std::optional<std::string> parent;
    };
    std::vector<Tag> pending;
    {
        Statement st(s, "SELECT id, name, parent_id, created_at, updated_at FROM arc.tags");
        while (st.step()) pending.push_back({st.columnText(0), st.columnText(1), st.columnText(3), st.columnText(4),
                                             st.columnOptText(2)});
    }
    std::map<std::string, std::string> mapped;
    // Parents before children; a parent missing from the archive makes its child a root.
    for (size_t rounds = 0; !pending.empty() && rounds <= pending.size() + 1; ++rounds) {
        std::vector<Tag> later;
        for (Tag& t : pending) {
            std::optional<std::string> parent;
            if (t.parent) {
                const auto it = mapped.find(*t.parent);
                if (it == mapped.end()) {
                    later.push_back(t);
                    continue;
                }
                parent = it->second;
            }
            Statement same(s, "SELECT id FROM main.tags WHERE id = ?1 OR (COALESCE(parent_id, '') = ?2 AND name = ?3)"
                              " ORDER BY id = ?1 DESC LIMIT 1");
            same.bindText(1, t.id).bindText(2, parent.value_or("")).bindText(3, t.name);
            if (same.step()) {
                mapped[t.id] = same.columnText(0);
                continue;
            }
            Statement ins(s, "INSERT INTO main.tags (id, name, parent_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)");
            ins.bindText(1, t.id).bindText(2, t.name).bindOptText(3, parent).bindText(4, t.created).bindText(5, t.updated);
            ins.run();
            mapped[t.id] = t.id;
        }
        if (later.size() == pending.size()) {
            for (Tag& t : later) t.parent.reset();
        }
        pending = std::move(later);
    }
}

// Adds the archived rows that the live library lacks; a row of the same key is kept as it is.
void mergeArchived(DbSession& s) {
    static const std::set<std::string> kSkipped = {"meta", "users", "auth_sessions", "login_failures",
                                                   "sqlite_sequence", "metadata_fill_journal",
                                                   "account_state", "account_pairing", "account_changes"};
    std::vector<std::string> tables;
    {
        Statement st(s, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                        " ORDER BY rowid");
        while (st.step()) tables.push_back(st.columnText(0));
    }
    Transaction tx(s);
    s.exec("PRAGMA defer_foreign_keys = ON");
    for (const std::string& table : tables) {
        if (kSkipped.count(table)) continue;
        const std::vector<std::string> archived = columns(s, "arc", table);
        if (archived.empty()) continue;
        const std::set<std::string> have(archived.begin(), archived.end());
        // Names below come from the two schemas, never from a caller.
        if (table == "book_notes") {
            // Notes are numbered per database: the archived ones get new numbers.
            s.exec("INSERT INTO main.book_notes (book_id, content, page, created_at, updated_at)"
                   " SELECT a.book_id, a.content, a.page, a.created_at, a.updated_at FROM arc.book_notes a"
                   " WHERE NOT EXISTS (SELECT 1 FROM main.book_notes m WHERE m.book_id = a.book_id"
                   " AND m.content = a.content AND m.created_at = a.created_at)");
            continue;
        }
        if (table == "tags") {
            mergeTags(s);
            continue;
        }
        std::string list;
        for (const std::string& c : columns(s, "main", table)) {
            if (!have.count(c)) continue;
            if (!list.empty()) list += ", ";
            list += quotedIdentifier(c);
        }
        if (list.empty()) continue;
        const std::string sql = "INSERT OR IGNORE INTO main." + quotedIdentifier(table) + " (" + list + ") SELECT " + list +
                                " FROM arc." + quotedIdentifier(table);
        Statement st(s, sql);
        st.run();
    }
    tx.commit();
}


void linkOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// Puts a finished database file (and optionally a cover folder and an identity key file) in
// place of the live ones. Every rename done is undone when a later one fails.
struct Swap {
    fs::path newDb;
    std::optional<fs::path> newCovers;
    std::optional<fs::path> newKeyFile;
};

void swapIn(Runtime& runtime, const fs::path& liveDbPath, const fs::path& coversDir, const Swap& swap,
            const fs::path& work) {
    step("swap");
    std::vector<std::function<void()>> undo;
    auto rollbackAll = [&] {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            try {
                (*it)();
            } catch (...) {
            }
        }
    };
    bool reopen = false;
    try {
        if (swap.newCovers) {
            const fs::path old = work / "old-covers";
            if (fs::exists(coversDir)) {
                fs::rename(coversDir, old);
                undo.push_back([=] { fs::rename(old, coversDir); });
            }
            fs::create_directories(coversDir.parent_path());
            fs::rename(*swap.newCovers, coversDir);
            undo.push_back([=] {
                fs::rename(coversDir, *swap.newCovers);
            });
        }
        if (swap.newKeyFile) {
            const fs::path keyFile = identity::keyFilePath(liveDbPath);
            const fs::path old = work / "old-identity.kek";
            if (fs::exists(keyFile)) {
                fs::rename(keyFile, old);
                undo.push_back([=] { fs::rename(old, keyFile); });
            }
            fs::rename(*swap.newKeyFile, keyFile);
            undo.push_back([=] { fs::rename(keyFile, *swap.newKeyFile); });
        }
        step("swap-db");
        try {
            if (samePath(runtime.database()->path(), liveDbPath)) {
                runtime.closeDatabase();
                reopen = true;
            }
        } catch (const std::exception&) {
        }
        fs::rename(swap.newDb, liveDbPath);
    } catch (...) {
        rollbackAll();
        if (reopen) runtime.openDatabase(liveDbPath);
        throw;
    }
    std::error_code ignored;
    fs::remove(fs::path(liveDbPath.string() + "-wal"), ignored);
    fs::remove(fs::path(liveDbPath.string() + "-shm"), ignored);
    if (reopen) runtime.openDatabase(liveDbPath);
}

fs::path keepRollback(DbSession& live, const fs::path& liveDbPath) {
    const fs::path dir = rollbackDir(liveDbPath);
    fs::create_directories(dir);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    const fs::path target = dir / (rollbackPrefix(liveDbPath) + stamp + "-" + newUuid().substr(0, 8) + ".db");
    const fs::path part = fs::path(target.string() + ".part");
    try {
        ArchiveStore(live).copyInto(part);
        syncFile(part);
        fs::rename(part, target);
    } catch (...) {
        std::error_code ignored;
        fs::remove(part, ignored);
        throw;
    }
    return target;
}

// keepRollback on a thread of its own from construction; the copy is removed on destruction
// unless kept.
class PendingRollback final {
public:
    PendingRollback(Database& live, const fs::path& liveDbPath)
        : _copy(std::async(std::launch::async, [&live, liveDbPath] {
              DbSession s = live.session();
              return keepRollback(s, liveDbPath);
          })) {}
    ~PendingRollback() {
        if (_kept) return;
        try {
            const fs::path p = path();
            std::error_code ignored;
            fs::remove(p, ignored);
        } catch (...) {
        }
    }
    PendingRollback(const PendingRollback&) = delete;
    PendingRollback& operator=(const PendingRollback&) = delete;

    // Waits for the copy; throws what making it met.
    const fs::path& path() {
        if (!_path) _path = _copy.get();
        return *_path;
    }
    void keep() { _kept = true; }

private:
    std::future<fs::path> _copy;
    std::optional<fs::path> _path;
    bool _kept = false;
};

json parseManifest(const std::string& text) {
    std::string refusal;
    json j = corewire::parseBoundedJson<json>(text, &refusal);
    if (!refusal.empty()) throw ArchiveDamaged("archive manifest is unreadable: " + refusal);
    if (!j.is_object()) throw ArchiveDamaged("archive manifest is unreadable");
    return j;
}

corewire::CoreBackupManifestPreview previewOf(const json& m) {
    corewire::CoreBackupManifestPreview p;
    try {
        p.formatVersion = m.at("format_version").get<std::string>();
        p.schemaVersion = m.at("schema_version").get<int64_t>();
        p.exportedAt = m.at("exported_at").get<std::string>();
        p.libraryUuid = m.at("library_uuid").get<std::string>();
        p.identityIncluded = m.at("identity_included").get<bool>();
        p.unlockKind = m.at("unlock_kind").get<std::string>();
        p.appVersion = m.at("app_version").get<std::string>();
        const json& c = m.at("counts");
        p.booksCount = c.at("books").get<int64_t>();
        p.copiesCount = c.at("copies").get<int64_t>();
        p.loansCount = c.at("loans").get<int64_t>();
        p.contactsCount = c.at("contacts").get<int64_t>();
        p.authorsCount = c.at("authors").get<int64_t>();
        p.tagsCount = c.at("tags").get<int64_t>();
        p.collectionsCount = c.at("collections").get<int64_t>();
        p.peersCount = c.at("peers").get<int64_t>();
        p.salesCount = c.at("sales").get<int64_t>();
        p.coversCount = c.at("covers").get<int64_t>();
        p.dbSha256 = m.at("db_sha256").get<std::string>();
    } catch (const json::exception&) {
        throw ArchiveDamaged("archive manifest is incomplete");
    }
    p.currentSchemaVersion = currentSchemaVersion();
    return p;
}

// The storage classes a value may have in a column of the core's declared type (SQLite's
// affinity rules); empty when any will do.
std::vector<std::string> allowedTypes(std::string declared) {
    for (char& c : declared) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto has = [&](const char* part) { return declared.find(part) != std::string::npos; };
    if (has("INT") || has("REAL") || has("FLOA") || has("DOUB")) return {"integer", "real"};
    if (has("CHAR") || has("CLOB") || has("TEXT")) return {"text"};
    if (has("BLOB") || declared.empty()) return {};
    return {"integer", "real", "text"};
}

struct ArchivedTable {
    std::set<std::string> columns;  // plain stored columns only
};

// The plain tables of the attached archive "arc": no view, virtual or generated column, whose
// reading would run the archive's own code.
std::map<std::string, ArchivedTable> archivedTables(DbSession& s) {
    std::map<std::string, ArchivedTable> out;
    std::vector<std::string> names;
    {
        Statement st(s, "SELECT name FROM arc.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                        " AND sql NOT LIKE 'CREATE VIRTUAL%'");
        while (st.step()) names.push_back(st.columnText(0));
    }
    for (const std::string& name : names) {
        ArchivedTable t;
        Statement st(s, "SELECT name FROM pragma_table_xinfo(?1, 'arc') WHERE hidden = 0");
        st.bindText(1, name);
        while (st.step()) t.columns.insert(st.columnText(0));
        out.emplace(name, std::move(t));
    }
    return out;
}

// What is copied of one table: its columns that the archive has, and for each column whose type
// is checked, the SQLite storage classes (SQLITE_INTEGER…) it may hold besides NULL.
struct TableCopy {
    std::string table;
    std::string list;
    std::vector<std::pair<std::string, std::vector<int>>> typed;
};

std::vector<int> storageClasses(const std::vector<std::string>& types) {
    std::vector<int> out;
    for (const std::string& t : types) {
        if (t == "integer") out.push_back(SQLITE_INTEGER);
        if (t == "real") out.push_back(SQLITE_FLOAT);
        if (t == "text") out.push_back(SQLITE_TEXT);
    }
    return out;
}

// Plans the copy of each table of the core's schema on `main` from the attached archive "arc".
std::vector<TableCopy> tableCopies(DbSession& s, const std::map<std::string, ArchivedTable>& archivedSet) {
    std::vector<std::string> tables;
    {
        Statement st(s, "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                        " ORDER BY rowid");
        while (st.step()) tables.push_back(st.columnText(0));
    }
    std::vector<TableCopy> out;
    for (const std::string& table : tables) {
        const auto found = archivedSet.find(table);
        if (found == archivedSet.end()) continue;
        TableCopy c{table, {}, {}};
        Statement cols(s, "SELECT name, type FROM pragma_table_info(?1, 'main')");
        cols.bindText(1, table);
        while (cols.step()) {
            const std::string column = cols.columnText(0);
            if (!found->second.columns.count(column)) continue;
            const std::string q = quotedIdentifier(column);
            c.list += (c.list.empty() ? "" : ", ") + q;
            std::vector<int> classes = storageClasses(allowedTypes(cols.columnText(1)));
            if (!classes.empty()) c.typed.emplace_back(q, std::move(classes));
        }
        if (!c.list.empty()) out.push_back(std::move(c));
    }
    return out;
}

// Reads the checked columns of every archived row and looks at each value's storage class: a
// plain column read, several times cheaper than typeof() tests in SQL over a large library.
void refuseWrongTypes(DbSession& s, const TableCopy& c) {
    if (c.typed.empty()) return;
    std::string list;
    for (const auto& [q, classes] : c.typed) list += (list.empty() ? "" : ", ") + q;
    // Names below come from the core's schema and the archive's table list, quoted.
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT " + list + " FROM arc." + quotedIdentifier(c.table);
    if (sqlite3_prepare_v2(s.handle(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        throw ArchiveDamaged("archive database is unreadable");
    }
    const int n = static_cast<int>(c.typed.size());
    int rc = SQLITE_ROW;
    bool wrong = false;
    while (!wrong && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (int i = 0; i < n && !wrong; ++i) {
            const int type = sqlite3_column_type(st, i);
            if (type == SQLITE_NULL) continue;
            const std::vector<int>& allowed = c.typed[static_cast<size_t>(i)].second;
            wrong = std::find(allowed.begin(), allowed.end(), type) == allowed.end();
        }
    }
    sqlite3_finalize(st);
    if (wrong) throw std::runtime_error("restore: the archive's table " + c.table + " holds a value of the wrong type");
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw ArchiveDamaged("archive database is unreadable");
}

// Opens `archived` as "arc" on a connection that runs nothing of an attached schema, and reads
// its tables and schema version. Throws for an archive without a version this core knows.
struct ArchivedDb {
    std::map<std::string, ArchivedTable> tables;
    int64_t version = 0;
    size_t knownSteps = 0;
};

ArchivedDb attachArchived(DbSession& s, const fs::path& archived) {
    sqlite3* handle = s.handle();
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    Statement attach(s, "ATTACH DATABASE ?1 AS arc");
    attach.bindText(1, archived.string());
    attach.run();
    s.exec("PRAGMA arc.mmap_size = 1073741824");
    ArchivedDb out;
    try {
        out.tables = archivedTables(s);
        if (out.tables.count("meta") && out.tables["meta"].columns.count("key") &&
            out.tables["meta"].columns.count("value")) {
            Statement st(s, "SELECT value FROM arc.meta WHERE key = 'schema_version'");
            if (st.step()) out.version = std::strtoll(st.columnText(0).c_str(), nullptr, 10);
        }
    } catch (const DbError&) {
        throw ArchiveDamaged("archive database is unreadable");
    }
    const std::span<const SchemaStep> steps = schemaSteps();
    if (out.version < 1 || out.version > steps.back().version) {
        throw std::runtime_error("restore: the archived database has no schema version this core knows");
    }
    while (out.knownSteps < steps.size() && steps[out.knownSteps].version <= out.version) ++out.knownSteps;
    return out;
}

// A connection of its own to an archived database attached as "arc": nothing of its schema runs
// (no trusted schema, views or triggers) and it is never opened as main. Null when it fails.
sqlite3* openArchivedReader(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_stmt* st = nullptr;
    const bool ok = sqlite3_prepare_v2(db, "ATTACH DATABASE ?1 AS arc", -1, &st, nullptr) == SQLITE_OK &&
                    sqlite3_bind_text(st, 1, path.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
                    sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    if (!ok) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

// Runs `sql` (fixed text) on `db`: the first column of its first row, or nullopt for no row;
// throws on failure.
std::optional<std::string> firstValue(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        throw ArchiveDamaged("archive database is unreadable");
    }
    const int rc = sqlite3_step(st);
    std::optional<std::string> out;
    if (rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(st, 0);
        out = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) throw ArchiveDamaged("archive database is unreadable");
    return out;
}

// PRAGMA integrity_check of an archived database on a connection and a thread of its own, from
// construction. The database is attached, never opened as main, and nothing of its schema runs.
class ArchiveIntegrityCheck final {
public:
    explicit ArchiveIntegrityCheck(const fs::path& archived) : _db(openArchivedReader(archived.string())) {
        if (_db) _result = std::async(std::launch::async, [this] { return run(); });
    }
    ~ArchiveIntegrityCheck() {
        if (_result.valid()) {
            sqlite3_interrupt(_db);
            _result.wait();
        }
        sqlite3_close_v2(_db);
    }
    ArchiveIntegrityCheck(const ArchiveIntegrityCheck&) = delete;
    ArchiveIntegrityCheck& operator=(const ArchiveIntegrityCheck&) = delete;

    bool passed() { return _result.valid() && _result.get(); }

private:
    bool run() {
        try {
            return firstValue(_db, "PRAGMA arc.integrity_check(1)") == "ok";
        } catch (const std::exception&) {
            return false;
        }
    }

    sqlite3* _db = nullptr;
    std::future<bool> _result;
};

using SchemaObjects = std::set<std::tuple<std::string, std::string, std::string, std::string>>;

SchemaObjects schemaObjects(DbSession& s, const char* schema) {
    SchemaObjects out;
    Statement st(s, std::string("SELECT type, name, tbl_name, COALESCE(sql, '') FROM ") + schema + ".sqlite_master");
    while (st.step()) out.emplace(st.columnText(0), st.columnText(1), st.columnText(2), st.columnText(3));
    return out;
}

std::string textEncoding(DbSession& s, const char* schema) {
    Statement st(s, std::string("PRAGMA ") + schema + ".encoding");
    return st.step() ? st.columnText(0) : "";
}

// A working database holding the core's current schema as it stands in an opened library: what
// an archive is compared with. Made beside the key's derivation, before the archive is readable.
struct OwnSchema {
    std::unique_ptr<Database> db;
    SchemaObjects migrated;  // the schema steps' objects
    SchemaObjects opened;    // and the triggers a library gets on opening
};

OwnSchema makeOwnSchema(const fs::path& path) {
    OwnSchema own;
    own.db = std::make_unique<Database>(path, Database::Scratch{});
    DbSession s = own.db->session();
    applyMigrations(s, schemaSteps());
    own.migrated = schemaObjects(s, "main");
    syncOperationLogTriggers(s);
    own.opened = schemaObjects(s, "main");
    return own;
}

// An archive of this core's current schema, exactly as this core makes it when it opens a
// library (every table, index and trigger the same, nothing more), with every value of its
// column's type and a file that checks whole, is already what a rebuild would make of it: it is
// used as it is, less the triggers a library gets on opening. Returns false for any other.
bool useArchivedAsIs(const fs::path& archived, const fs::path& target, OwnSchema own) {
    std::vector<std::string> openingTriggers;
    {
        // The longest check runs beside the others.
        ArchiveIntegrityCheck integrity(archived);
        DbSession s = own.db->session();
        // Attached only now: the schema steps never ran with the archive in reach.
        const ArchivedDb arc = attachArchived(s, archived);
        if (arc.knownSteps != schemaSteps().size()) return false;
        try {
            if (schemaObjects(s, "arc") != own.opened || textEncoding(s, "arc") != textEncoding(s, "main")) {
                return false;
            }
            for (const TableCopy& c : tableCopies(s, arc.tables)) refuseWrongTypes(s, c);
            if (!integrity.passed()) throw ArchiveDamaged("archive database is damaged");
        } catch (const DbError&) {
            throw ArchiveDamaged("archive database is unreadable");
        }
        s.exec("DETACH DATABASE arc");
        for (const auto& object : own.opened) {
            if (std::get<0>(object) == "trigger" && !own.migrated.count(object)) {
                openingTriggers.push_back(std::get<1>(object));
            }
        }
    }
    own.db.reset();
    fs::rename(archived, target);
    Database next(target, Database::Scratch{});
    DbSession s = next.session();
    Transaction tx(s);
    // Names from the core's own trigger list, quoted.
    for (const std::string& name : openingTriggers) s.exec(("DROP TRIGGER " + quotedIdentifier(name)).c_str());
    tx.commit();
    return true;
}

// Rebuilds the archived database at `archived` into `target` from the core's own schema: the
// schema steps up to the archive's version, the rows of the core's tables and columns copied
// table by table (each value checked against its column's type), then the remaining steps.
// Nothing of the archive's own schema (triggers, views, indexes, extra tables or columns) is
// kept or run. The core's own triggers stay quiet while the rows are copied: what they wrote
// when the rows were made is among the archived rows already. `archived` may be moved.
void rebuildFromArchive(const fs::path& archived, const fs::path& target, OwnSchema own) {
    if (useArchivedAsIs(archived, target, std::move(own))) return;
    Database next(target, Database::Scratch{});
    {
        DbSession s = next.session();
        sqlite3* handle = s.handle();
        const ArchivedDb arc = attachArchived(s, archived);
        const std::span<const SchemaStep> steps = schemaSteps();
        // Never attached while the schema steps run: a name they use must not reach the archive.
        s.exec("DETACH DATABASE arc");
        applyMigrations(s, steps.first(arc.knownSteps));
        Statement reattach(s, "ATTACH DATABASE ?1 AS arc");
        reattach.bindText(1, archived.string());
        reattach.run();

        // The rows go in as the archive holds them, as a file restored whole would have.
        sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
        s.exec("PRAGMA foreign_keys = OFF");
        {
            Transaction tx(s);
            for (const TableCopy& c : tableCopies(s, arc.tables)) {
                refuseWrongTypes(s, c);
                // Names below come from the core's schema and the archive's table list, quoted.
                const std::string where = c.table == "meta" ? " WHERE key <> 'schema_version'" : "";
                Statement copy(s, "INSERT OR REPLACE INTO main." + quotedIdentifier(c.table) + " (" + c.list +
                                      ") SELECT " + c.list + " FROM arc." + quotedIdentifier(c.table) + where);
                copy.run();
            }
            tx.commit();
        }
        s.exec("PRAGMA foreign_keys = ON");
        sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
        s.exec("DETACH DATABASE arc");
        applyMigrations(s, steps);
    }
}

}  // namespace

int64_t currentSchemaVersion() {
    int64_t v = 0;
    for (const SchemaStep& st : schemaSteps()) v = std::max<int64_t>(v, st.version);
    return v;
}

void setRestoreStepHook(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(gHookMutex);
    gHook = std::move(hook);
}

corewire::CoreBackupSummary writeBackup(Runtime& runtime, const WriteParams& params, const SecretBytes& secret) {
    if (params.unlockKind != "recovery_code" && params.unlockKind != "passphrase") {
        throw std::runtime_error("backup: unlockKind must be \"recovery_code\" or \"passphrase\"");
    }
    if (params.archivePath.empty()) throw std::runtime_error("backup: no archive path");
    if (secret.empty()) throw std::runtime_error("backup: the secret is empty");
    if (!params.prefsJson.empty()) {
        const bool object = corewire::parseBoundedJson<json>(params.prefsJson).is_object();
        if (!object) throw std::runtime_error("backup: prefsJson is not a JSON object");
    }
    auto live = runtime.database();
    fs::create_directories(params.archivePath.parent_path().empty() ? fs::path(".") : params.archivePath.parent_path());
    // The key derives (most of a second) while the snapshot is taken.
    ArchiveWriter writer(params.archivePath, secret);
    WorkDir work(live->path().parent_path(), ".backup-");
    const fs::path snapshot = work.path() / "db";
    {
        DbSession s = live->session();
        // The snapshot is a working file: the archive is synced once it is whole.
        ArchiveStore(s).copyInto(snapshot);
    }
    const fs::path keyFile = identity::keyFilePath(live->path());
    std::error_code ec;
    const bool withIdentity = params.includeIdentity && fs::is_regular_file(keyFile, ec);
    LibraryCounts counts;
    int64_t schema = 0;
    std::future<std::string> dbSha256;
    {
        Database snap(snapshot, Database::Scratch{});
        DbSession s = snap.session();
        ArchiveStore store(s);
        if (!withIdentity) store.dropIdentityRows();
        // The snapshot's bytes are final now: hashed while its rows are counted.
        dbSha256 = std::async(std::launch::async, [&snapshot] { return fileSha256Hex(snapshot); });
        counts = store.counts();
        schema = schemaVersion(s);
    }
    const std::vector<fs::path> covers = coverFiles(params.coversDir);

    corewire::CoreBackupSummary sum;
    sum.archivePath = params.archivePath.string();
    sum.identityIncluded = withIdentity;
    sum.exportedAt = rfc3339(std::chrono::system_clock::now());
    sum.libraryUuid = params.libraryUuid;
    sum.schemaVersion = schema;
    sum.formatVersion = kFormatVersion;
    sum.booksCount = counts.books;
    sum.copiesCount = counts.copies;
    sum.loansCount = counts.loans;
    sum.contactsCount = counts.contacts;
    sum.authorsCount = counts.authors;
    sum.tagsCount = counts.tags;
    sum.collectionsCount = counts.collections;
    sum.peersCount = counts.peers;
    sum.salesCount = counts.sales;
    sum.coversCount = static_cast<int64_t>(covers.size());

    json manifest;
    manifest["format_version"] = kFormatVersion;
    manifest["schema_version"] = schema;
    manifest["exported_at"] = sum.exportedAt;
    manifest["library_uuid"] = params.libraryUuid;
    manifest["identity_included"] = withIdentity;
    manifest["unlock_kind"] = params.unlockKind;
    manifest["app_version"] = SHELVIO_VERSION;
    manifest["counts"] = {{"books", counts.books},     {"copies", counts.copies},
                          {"loans", counts.loans},     {"contacts", counts.contacts},
                          {"authors", counts.authors}, {"tags", counts.tags},
                          {"collections", counts.collections}, {"peers", counts.peers},
                          {"sales", counts.sales},     {"covers", sum.coversCount}};
    manifest["db_sha256"] = dbSha256.get();
    sum.manifestJson = manifest.dump();
    writer.begin(sum.manifestJson);
    writer.addFile("db", snapshot);
    if (!params.prefsJson.empty()) writer.addBytes("prefs.json", params.prefsJson);
    if (withIdentity) writer.addFile("identity.kek", keyFile);
    for (const fs::path& c : covers) writer.addFile("covers/" + c.filename().string(), c);
    sum.archiveSizeBytes = writer.finish();
    return sum;
}

corewire::CoreBackupManifestPreview readManifest(const fs::path& archivePath) {
    return previewOf(parseManifest(readManifestJson(archivePath)));
}

corewire::CoreRestoreSummary restoreBackup(Runtime& runtime, const RestoreParams& params, const SecretBytes& secret) {
    if (params.mode != "replace" && params.mode != "merge") {
        throw std::runtime_error("restore: mode must be \"replace\" or \"merge\"");
    }
    step("verify");
    // The key derives while the file is checked, the live library copied aside and the restore
    // prepared.
    ArchiveReader reader(params.archivePath, secret);
    const corewire::CoreBackupManifestPreview preview = previewOf(parseManifest(reader.manifestJson()));
    if (preview.formatVersion != kFormatVersion) {
        throw std::runtime_error("restore: archive format " + preview.formatVersion + " is not supported");
    }
    if (preview.schemaVersion > preview.currentSchemaVersion) {
        throw std::runtime_error("restore: archive schema_version " + std::to_string(preview.schemaVersion) +
                                 " is newer than this library's " + std::to_string(preview.currentSchemaVersion));
    }
    bool runtimeOwned = false;
    std::shared_ptr<Database> live = liveDatabase(runtime, params.liveDbPath, runtimeOwned);
    WorkDir work(params.liveDbPath.parent_path(), ".restore-");
    const fs::path unpacked = work.path() / "archive";
    fs::create_directories(unpacked);
    // The rollback copy is the library as it is before the restore: taken meanwhile, and thrown
    // away unless the restore succeeds.
    PendingRollback rollback(*live, params.liveDbPath);
    std::future<OwnSchema> ownSchema =
        std::async(std::launch::async, [path = work.path() / "own-schema.db"] { return makeOwnSchema(path); });

    step("decrypt");
    // Each entry is hashed as it is written out.
    std::map<std::string, std::string> digests;
    const std::vector<std::string> names = reader.extract(unpacked, &digests);
    const std::set<std::string> has(names.begin(), names.end());
    if (!has.count("db")) throw ArchiveDamaged("archive holds no database");
    if (digests["db"] != preview.dbSha256) {
        throw std::runtime_error("restore: db_sha256 mismatch: the archived database does not match its manifest");
    }

    step("migrate");
    const fs::path rebuilt = work.path() / "rebuilt.db";
    rebuildFromArchive(unpacked / "db", rebuilt, ownSchema.get());

    corewire::CoreRestoreSummary sum;
    sum.mode = params.mode;
    const std::string localUuid = params.localLibraryUuid.value_or("");
    sum.sameDevice = !preview.libraryUuid.empty() && localUuid == preview.libraryUuid;
    const bool replace = params.mode == "replace";
    sum.identityRestored = replace && params.migrateIdentity && preview.identityIncluded && has.count("identity.kek");

    const fs::path newDb = work.path() / "new.db";
    if (replace) {
        fs::rename(rebuilt, newDb);
    } else {
        step("merge");
        {
            DbSession s = live->session();
            ArchiveStore(s).copyInto(newDb);
        }
    }
    {
        Database next(newDb, Database::Scratch{});
        {
            DbSession s = next.session();
            if (replace) {
                if (!sum.identityRestored) {
                    DbSession l = live->session();
                    ArchiveStore(s).replaceIdentityRows(ArchiveStore(l).identityRows());
                }
            } else {
                Statement attach(s, "ATTACH DATABASE ?1 AS arc");
                attach.bindText(1, rebuilt.string());
                attach.run();
                mergeArchived(s);
                s.exec("DETACH DATABASE arc");
            }
            markUserDataChanged(s);
            // The change counter now follows another history: peers' cursors must not match it.
            int64_t liveEpoch = 0;
            {
                DbSession l = live->session();
                liveEpoch = catalog_epoch::current(l);
            }
            catalog_epoch::renew(s, liveEpoch);
            ArchiveStore restored(s);
            sum.booksAfter = restored.books();
            sum.copiesAfter = restored.copies();
            sum.contactsAfter = restored.contacts();
        }
    }
    // The one sync of the new library, before it can take the live one's place.
    syncFile(newDb);

    step("covers");
    const fs::path newCovers = work.path() / "covers";
    fs::create_directories(newCovers);
    std::set<std::string> present;
    if (!replace) {
        for (const fs::path& c : coverFiles(params.coversDir)) {
            linkOrCopy(c, newCovers / c.filename());
            present.insert(c.filename().string());
        }
    }
    for (const fs::path& c : coverFiles(unpacked / "covers")) {
        if (present.count(c.filename().string())) continue;
        fs::rename(c, newCovers / c.filename());
        ++sum.coversRestored;
    }

    if (has.count("prefs.json")) {
        std::ifstream in(unpacked / "prefs.json", std::ios::binary);
        sum.prefsJson.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const bool object = corewire::parseBoundedJson<json>(sum.prefsJson).is_object();
        if (!object) sum.prefsJson.clear();
    }
    if (replace && (sum.identityRestored || sum.sameDevice) && !preview.libraryUuid.empty()) {
        sum.libraryUuidAction = "set";
        sum.restoredLibraryUuid = preview.libraryUuid;
    } else {
        sum.libraryUuidAction = "keep";
    }

    step("rollback");
    sum.rollbackPath = rollback.path().string();
    live.reset();

    Swap swap;
    swap.newDb = newDb;
    swap.newCovers = params.coversDir.empty() ? std::nullopt : std::optional<fs::path>(newCovers);
    if (sum.identityRestored) swap.newKeyFile = unpacked / "identity.kek";
    swapIn(runtime, params.liveDbPath, params.coversDir, swap, work.path());
    rollback.keep();
    // The newest copies only: each is a whole library.
    const auto kept = listRollbacks(params.liveDbPath);
    for (size_t i = kRollbacksKept; i < kept.size(); ++i) {
        if (samePath(kept[i].path, *sum.rollbackPath)) continue;
        std::error_code ignored;
        fs::remove(kept[i].path, ignored);
    }
    return sum;
}

void removeUnfinishedRestores(const fs::path& liveDbPath) {
    if (liveDbPath.empty()) return;
    std::error_code ec;
    const fs::path dir = fs::absolute(liveDbPath, ec).parent_path();
    if (ec || !fs::is_directory(dir, ec)) return;
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if ((name.rfind(".restore-", 0) == 0 || name.rfind(".rollback-", 0) == 0) && e.is_directory(ec)) {
            found.push_back(e.path());
        }
    }
    for (const fs::path& p : found) fs::remove_all(p, ec);
}

std::vector<corewire::CoreRollbackInfo> listRollbacks(const fs::path& liveDbPath) {
    std::vector<corewire::CoreRollbackInfo> out;
    const fs::path dir = rollbackDir(liveDbPath);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    const std::string prefix = rollbackPrefix(liveDbPath);
    const auto now = std::chrono::system_clock::now();
    std::vector<std::pair<std::chrono::system_clock::time_point, corewire::CoreRollbackInfo>> found;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file(ec) || name.rfind(prefix, 0) != 0 || e.path().extension() != ".db") continue;
        const auto mtime = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(e.last_write_time(ec)));
        const int64_t age = std::chrono::duration_cast<std::chrono::seconds>(now - mtime).count();
        if (age > kRollbackKeepSeconds) {
            fs::remove(e.path(), ec);
            continue;
        }
        corewire::CoreRollbackInfo info;
        info.path = e.path().string();
        info.createdAt = rfc3339(mtime);
        info.ageSeconds = std::max<int64_t>(0, age);
        info.sizeBytes = static_cast<int64_t>(e.file_size(ec));
        found.emplace_back(mtime, info);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

void restoreFromRollback(Runtime& runtime, const fs::path& rollbackPath, const fs::path& liveDbPath) {
    bool known = false;
    for (const auto& r : listRollbacks(liveDbPath)) known = known || samePath(r.path, rollbackPath);
    if (!known) throw std::runtime_error("rollback: no such rollback copy for this database");
    WorkDir work(liveDbPath.parent_path(), ".rollback-");
    const fs::path newDb = work.path() / "new.db";
    fs::copy_file(rollbackPath, newDb);
    {
        Database db(newDb);
        {
            DbSession s = db.session();
            Statement check(s, "PRAGMA quick_check");
            if (!check.step() || check.columnText(0) != "ok") throw std::runtime_error("rollback: the copy is damaged");
        }
        {
            DbSession s = db.session();
            applyMigrations(s, schemaSteps());
            markUserDataChanged(s);
            bool runtimeOwned = false;
            const std::shared_ptr<Database> live = liveDatabase(runtime, liveDbPath, runtimeOwned);
            DbSession l = live->session();
            catalog_epoch::renew(s, catalog_epoch::current(l));
        }
        settle(db);
    }
    Swap swap;
    swap.newDb = newDb;
    swapIn(runtime, liveDbPath, {}, swap, work.path());
    std::error_code ignored;
    fs::remove(rollbackPath, ignored);
}

}  // namespace core::archive
