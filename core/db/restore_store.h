#pragma once

// What a restore reads of an archived database attached as "arc" and writes into the database
// it rebuilds or merges into ("main"). Table and column names come from the two schemas, never
// from a caller, and are quoted.

#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct sqlite3;

namespace core {

class DbSession;

struct ArchivedTable {
    std::set<std::string> columns;  // plain stored columns only
};

// What is copied of one table: its columns that the archive has, and for each column whose type
// is checked, the SQLite storage classes (SQLITE_INTEGER…) it may hold besides NULL.
struct TableCopy {
    std::string table;
    std::string list;
    std::vector<std::pair<std::string, std::vector<int>>> typed;
};

// (type, name, tbl_name, sql) of every object of a schema.
using SchemaObjects = std::set<std::tuple<std::string, std::string, std::string, std::string>>;

class RestoreStore final {
public:
    enum class TypeCheck { Fine, WrongType, Unreadable };

    explicit RestoreStore(DbSession& session) : _session(session) {}

    // Attaches `archived` as "arc" with nothing of an attached schema run (no trusted schema, no
    // views), mapped into memory for the reads.
    void attachForReading(const std::filesystem::path& archived);
    void attach(const std::filesystem::path& archived);
    void detach();

    // The plain tables of "arc": no view, virtual or generated column, whose reading would run
    // the archive's own code.
    std::map<std::string, ArchivedTable> archivedTables();
    // The archive's meta value "schema_version", when it has one.
    std::optional<std::string> archivedSchemaVersion();
    // Plans the copy of each table of the core's schema on `main` from "arc".
    std::vector<TableCopy> tableCopies(const std::map<std::string, ArchivedTable>& archivedSet);
    // Reads the checked columns of every archived row and looks at each value's storage class.
    TypeCheck checkTypes(const TableCopy& c);
    // The archived rows of the table over the rows of the same key (the schema version aside).
    void copyTable(const TableCopy& c);
    // While rows go in as the archive holds them: no trigger runs, no foreign key is checked.
    void pauseTriggersAndForeignKeys();
    void resumeTriggersAndForeignKeys();

    // In a transaction of its own: adds the archived rows that "main" lacks; a row of the same
    // key is kept as it is. Shelves are matched by name under the same parent.
    void mergeArchivedRows();

    // Drops from "main" the relay fields that no library makes (corewire/relay_protocol.h): a
    // peer's relay address, mailbox id or write token of another form becomes unknown, this
    // library's own mailbox of another form is no longer set up, its read token is made anew.
    // They would go into the paths and headers of this library's own requests.
    void dropMalformedRelayFields();
    // Every peer of "main" waits for the user again (pending, not approved by itself), its keys
    // and relay fields kept. No trigger runs: this is the archive's state, not a change.
    void returnPeersToPending();

    SchemaObjects schemaObjects(const char* schema);
    std::string textEncoding(const char* schema);

    // PRAGMA quick_check of "main".
    bool quickCheckPasses();
    // Makes the database file self-contained (no WAL beside it) once it is closed.
    void useRollbackJournal();

private:
    std::vector<std::string> mainTables();
    std::vector<std::string> columns(const std::string& schema, const std::string& table);
    void mergeTags();

    DbSession& _session;
};

// PRAGMA integrity_check of an archived database on a connection and a thread of its own, from
// construction. The database is attached, never opened as main, and nothing of its schema runs.
class ArchiveIntegrityCheck final {
public:
    explicit ArchiveIntegrityCheck(const std::filesystem::path& archived);
    ~ArchiveIntegrityCheck();
    ArchiveIntegrityCheck(const ArchiveIntegrityCheck&) = delete;
    ArchiveIntegrityCheck& operator=(const ArchiveIntegrityCheck&) = delete;

    bool passed() { return _result.valid() && _result.get(); }

private:
    bool run();

    sqlite3* _db = nullptr;
    std::future<bool> _result;
};

}  // namespace core
