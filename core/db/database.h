#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace core {

// A failure reported by SQLite. The text carries SQLite's message, never bound values.
class DbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    DbError(const std::string& text, int code) : std::runtime_error(text), _code(code) {}
    // SQLite's (extended) result code; 0 when the failure is not SQLite's own.
    int code() const { return _code; }
    // A full disk, a read-only file or folder, or a failing device: nothing can be written
    // until someone acts, so callers answer "unavailable", not a fault of their own.
    bool unwritable() const;

private:
    int _code = 0;
};

class DbSession;

// A mutex that hands itself over in the order it was asked for. The connection's users hold it
// for a whole operation and come back at once (a long import batch after batch): a plain mutex
// lets such a user take it again before a waiting request even wakes.
class FairMutex final {
public:
    void lock();
    void unlock();

private:
    std::mutex _mutex;
    std::condition_variable _turn;
    uint64_t _next = 0;
    uint64_t _serving = 0;
};

// The core's SQLite connection (WAL, foreign keys on, 5 s busy timeout), and beside it one that
// only reads (readSession). Opening creates the file when missing; migrations are applied
// separately (see migrations.h).
class Database final {
public:
    // A working file that only its maker opens (an archive's snapshot, a restore's rebuild): its
    // journal stays in memory and nothing is synced; the maker syncs the finished file once
    // (syncFile) before it is kept. A failure leaves the file unusable: it is thrown away.
    struct Scratch {};

    explicit Database(const std::filesystem::path& path);
    Database(const std::filesystem::path& path, Scratch);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Waits until no other thread uses the connection; the session holds it until destroyed.
    DbSession session();
    // A second connection, for a long read (the whole book list) that should neither wait for
    // the connection while other operations hold it nor hold it while they wait: it sees what
    // was committed when its read began and writes nothing. Opened on first use; a working file
    // has none and gives session(), as does a library whose second connection cannot open.
    DbSession readSession();
    const std::filesystem::path& path() const { return _path; }

private:
    friend class DbSession;
    friend class Statement;

    enum class Kind { Library, Scratch, Reader };
    Database(const std::filesystem::path& path, Kind kind);

    std::filesystem::path _path;
    Kind _kind = Kind::Library;
    sqlite3* _db = nullptr;
    FairMutex _mutex;
    std::mutex _readerMutex;
    std::unique_ptr<Database> _reader;
    bool _readerFailed = false;
    // Prepared statements kept for the next user of the same SQL; null while one is in use.
    // Touched only under a session.
    std::map<std::string, sqlite3_stmt*, std::less<>> _statements;
};

// Exclusive use of the connection. Statements and transactions need one, so the connection is
// never used unlocked. Keep a session only for the work of one operation.
class DbSession final {
public:
    explicit DbSession(Database& db);
    DbSession(DbSession&&) noexcept = default;
    DbSession& operator=(DbSession&&) noexcept = default;

    // For fixed SQL only (schema, pragmas): it takes no parameters. Values go through Statement.
    void exec(const char* sql);
    int64_t lastInsertRowId() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    int changes() const;
    sqlite3* handle() const { return _db; }
    // The database file this session works on.
    const std::filesystem::path& databasePath() const;

private:
    friend class Statement;

    std::unique_lock<FairMutex> _lock;
    sqlite3* _db;
    Database* _owner;
};

// One prepared statement with bound parameters. Parameter indexes start at 1 (?1, ?2…), column
// indexes at 0, as in SQLite.
class Statement final {
public:
    struct Cached {};
    Statement(DbSession& session, std::string_view sql);
    // Kept prepared on the connection and reused by the next statement of the same SQL: for SQL
    // that runs many times (bulk inserts), where preparing costs more than the work. Bindings
    // are cleared between users.
    Statement(DbSession& session, std::string_view sql, Cached);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bindText(int index, std::string_view value);
    Statement& bindInt(int index, int32_t value);
    Statement& bindInt64(int index, int64_t value);
    Statement& bindDouble(int index, double value);
    Statement& bindBool(int index, bool value) { return bindInt(index, value ? 1 : 0); }
    Statement& bindNull(int index);
    // An absent value binds NULL.
    Statement& bindOptText(int index, const std::optional<std::string>& value);
    Statement& bindOptInt(int index, const std::optional<int32_t>& value);
    Statement& bindOptInt64(int index, const std::optional<int64_t>& value);
    Statement& bindOptDouble(int index, const std::optional<double>& value);

    // True while a row is available; false when done.
    bool step();
    // Steps to the end, ignoring rows (INSERT, UPDATE, DELETE).
    void run();
    // Ready to step again; bindings stay until rebound.
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    std::string columnText(int column) const;  // "" for NULL
    // The same without a copy; valid until the next step, reset or column call on this column.
    std::string_view columnView(int column) const;
    int32_t columnInt(int column) const;
    int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    bool columnBool(int column) const { return columnInt64(column) != 0; }
    std::optional<std::string> columnOptText(int column) const;
    std::optional<int32_t> columnOptInt(int column) const;
    std::optional<int64_t> columnOptInt64(int column) const;
    std::optional<double> columnOptDouble(int column) const;

private:
    void check(int rc, const char* what) const;

    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
    // The cache slot this statement goes back to, when it came from the cache.
    sqlite3_stmt** _slot = nullptr;
};

// BEGIN IMMEDIATE on construction; rolls back on destruction unless committed. SQLite does not
// nest transactions: the op handler opens one, the store functions it calls do not.
class Transaction final {
public:
    explicit Transaction(DbSession& session);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    DbSession& _session;
    bool _open = true;
};

// Flushes a closed file's bytes to the disk; throws when the system cannot.
void syncFile(const std::filesystem::path& path);

}  // namespace core
