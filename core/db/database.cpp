/*
 * Wraps an SQLite connection so that one thread at a time uses it. Database owns the handle, a
 * DbSession holds its lock, and Statement and Transaction work through a session, so they must end
 * before it does, and sessions before the Database. A library database also opens a second,
 * query-only Database on demand, so long reads need not queue behind writers. Failures surface as
 * DbError, with SQLite's extended code where one is known, which unwritable() reduces to its
 * primary code.
 */
#include "database.h"

#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace core {

namespace {

// What the person at the machine can do about a database that cannot be written.
std::string unwritableHint(int code) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_FSYNC is 1034, and 1034 &
    // 0xff is 10, SQLITE_IOERR.
    switch (code & 0xff) {
        case SQLITE_FULL: return " (the disk holding the library is full: free some space)";
        case SQLITE_READONLY: return " (the library database is read-only: check its file and folder permissions)";
        case SQLITE_IOERR: return " (the disk holding the library reports an error)";
        default: return "";
    }
}

// Must run before another call on the connection, which would replace the stored error. Being
// noreturn, it lets step() end without a return value.
[[noreturn]] void fail(sqlite3* db, const char* what) {
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
    throw DbError(std::string("database ") + what + " failed: " + (db ? sqlite3_errmsg(db) : "out of memory") +
                      unwritableHint(code),
                  code);
}

}  // namespace

// Each caller draws a ticket and sleeps until it is served: the first gets 0 and enters at once,
// the second gets 1 and waits for the unlock that raises _serving to 1. _mutex guards only the
// counters and is not held while the lock is owned.
void FairMutex::lock() {
    std::unique_lock lock(_mutex);
    const uint64_t ticket = _next++;
    _turn.wait(lock, [&] { return _serving == ticket; });
}

void FairMutex::unlock() {
    {
        std::lock_guard lock(_mutex);
        ++_serving;
    }
    // Wakes all waiters, because just one of them holds the next ticket; notify_one could wake
    // another, which would go back to sleep and leave everyone waiting.
    _turn.notify_all();
}

bool DbError::unwritable() const {
    const int primary = _code & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_READONLY || primary == SQLITE_IOERR;
}

Database::Database(const std::filesystem::path& path) : Database(path, Kind::Library) {}

Database::Database(const std::filesystem::path& path, Scratch) : Database(path, Kind::Scratch) {}

Database::Database(const std::filesystem::path& path, Kind kind) : _path(path), _kind(kind) {
    const bool scratch = kind == Kind::Scratch;
    const bool reader = kind == Kind::Reader;
    // The library is the user's own: a new file is theirs alone (SQLite gives its journal and
    // WAL files the same mode).
    if (!reader) {
        // O_EXCL makes this fail on an existing file, whose mode then stays as it is. The result
        // is otherwise ignored: if the path is unusable, the SQLite open below reports it.
        if (const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    }
    // NOMUTEX drops SQLite's own connection lock, since FairMutex already serialises the users.
    // The reader gets no CREATE flag, so it cannot bring a missing library into being.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (reader ? 0 : SQLITE_OPEN_CREATE);
    const int rc = sqlite3_open_v2(path.c_str(), &_db, flags, nullptr);
    // A failed open usually still yields a handle, which holds the message and has to be closed.
    // The destructor does not run after a throwing constructor, so the cleanup is done by hand
    // here and in the catch below.
    if (rc != SQLITE_OK) {
        const std::string message = "cannot open the database " + path.string() + ": " +
                                    (_db ? sqlite3_errmsg(_db) : sqlite3_errstr(rc));
        sqlite3_close_v2(_db);
        _db = nullptr;
        throw DbError(message);
    }
    sqlite3_extended_result_codes(_db, 1);
    try {
        DbSession s = session();
        // busy_timeout first: another connection (HTTP server, tools) may hold the file.
        s.exec("PRAGMA busy_timeout = 5000");
        if (reader) {
            // The journal mode is the library file's own (WAL); this connection only reads.
            s.exec("PRAGMA query_only = ON");
        } else if (scratch) {
            s.exec("PRAGMA journal_mode = MEMORY");
            s.exec("PRAGMA synchronous = OFF");
            // Read whole and often at once (counted, checked, copied): mapped, not read a page at a time.
            s.exec("PRAGMA mmap_size = 1073741824");
        } else {
            // WAL lets the reading connection go on with its snapshot while this one commits.
            s.exec("PRAGMA journal_mode = WAL");
        }
        // SQLite keeps this setting per connection, not in the file, so it is made at each open.
        if (!reader) s.exec("PRAGMA foreign_keys = ON");
    } catch (...) {
        sqlite3_close_v2(_db);
        _db = nullptr;
        throw;
    }
}

Database::~Database() {
    // The reading connection first: the last connection to close checkpoints the WAL into the
    // main file.
    _reader.reset();
    // Cached statements go before the close, or close_v2 would keep the connection alive for them.
    // Finalizing a null slot does nothing.
    for (auto& [sql, stmt] : _statements) sqlite3_finalize(stmt);
    if (_db) sqlite3_close_v2(_db);
}

// The lock is not recursive: a thread that asks for a second session on the same connection while
// holding one waits for itself forever.
DbSession Database::session() { return DbSession(*this); }

DbSession Database::readSession() {
    if (_kind != Kind::Library) return session();
    Database* reader = nullptr;
    {
        std::lock_guard lock(_readerMutex);
        if (!_reader && !_readerFailed) {
            try {
                _reader.reset(new Database(_path, Kind::Reader));
            } catch (const DbError&) {
                // Remembered for the life of this object, so later reads go straight to the main
                // connection instead of retrying the open.
                _readerFailed = true;
            }
        }
        reader = _reader.get();
    }
    // Taken after _readerMutex is released, so waiting for a busy connection does not block other
    // callers at that mutex.
    return reader ? reader->session() : session();
}

void syncFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw DbError("cannot open " + path.filename().string() + " to sync it");
    const int rc = ::fsync(fd);
    ::close(fd);
    // Reported as SQLITE_IOERR so that unwritable() is true for it.
    if (rc != 0) throw DbError("cannot sync " + path.filename().string() + " to the disk", SQLITE_IOERR);
}

DbSession::DbSession(Database& db) : _lock(db._mutex), _db(db._db), _owner(&db) {}

void DbSession::exec(const char* sql) {
    char* message = nullptr;
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        const int code = sqlite3_extended_errcode(_db);
        throw DbError("database statement failed: " + text + unwritableHint(code), code);
    }
}

int64_t DbSession::lastInsertRowId() const { return sqlite3_last_insert_rowid(_db); }

int DbSession::changes() const { return sqlite3_changes(_db); }

const std::filesystem::path& DbSession::databasePath() const { return _owner->path(); }

Statement::Statement(DbSession& session, std::string_view sql) : _db(session.handle()) {
    const char* tail = nullptr;
    check(sqlite3_prepare_v2(_db, sql.data(), static_cast<int>(sql.size()), &_stmt, &tail), "prepare");
    // Empty or comment-only SQL prepares without an error but yields no statement.
    if (!_stmt) throw DbError("database prepare failed: no SQL statement");
    // Only blanks and semicolons may follow the first statement: "SELECT 1; " passes, "SELECT 1;
    // SELECT 2" is refused rather than having its second part silently dropped.
    for (const char* end = sql.data() + sql.size(); tail && tail < end; ++tail) {
        if (*tail != ' ' && *tail != '\n' && *tail != '\t' && *tail != '\r' && *tail != ';') {
            sqlite3_finalize(_stmt);
            throw DbError("database prepare failed: more than one SQL statement");
        }
    }
}

Statement::Statement(DbSession& session, std::string_view sql, Cached) : _db(session.handle()) {
    auto& cache = session._owner->_statements;
    auto it = cache.find(sql);
    if (it == cache.end()) it = cache.emplace(std::string(sql), nullptr).first;
    // Map nodes do not move when others are inserted, so this pointer stays valid while other SQL
    // is cached.
    _slot = &it->second;
    if (*_slot) {
        // Emptying the slot marks the statement as taken; a second user of the same SQL then
        // prepares its own.
        _stmt = std::exchange(*_slot, nullptr);
        return;
    }
    // Not prepared yet, or taken by a statement still in use: a fresh one, kept when done.
    Statement fresh(session, sql);
    // The swap leaves fresh with a null statement, so its destructor finalizes nothing.
    std::swap(_stmt, fresh._stmt);
}

Statement::~Statement() {
    // The first user to finish refills the slot; one that finds it full finalizes its own
    // statement. The reset comes before the return to the cache so that no read stays open.
    if (_slot && !*_slot) {
        sqlite3_reset(_stmt);
        sqlite3_clear_bindings(_stmt);
        *_slot = _stmt;
        return;
    }
    sqlite3_finalize(_stmt);
}

void Statement::check(int rc, const char* what) const {
    if (rc != SQLITE_OK) fail(_db, what);
}

Statement& Statement::bindText(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before
    // step().
    check(sqlite3_bind_text64(_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
          "bind");
    return *this;
}

Statement& Statement::bindInt(int index, int32_t value) {
    check(sqlite3_bind_int(_stmt, index, value), "bind");
    return *this;
}

Statement& Statement::bindInt64(int index, int64_t value) {
    check(sqlite3_bind_int64(_stmt, index, value), "bind");
    return *this;
}

Statement& Statement::bindDouble(int index, double value) {
    check(sqlite3_bind_double(_stmt, index, value), "bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    check(sqlite3_bind_null(_stmt, index), "bind");
    return *this;
}

Statement& Statement::bindOptText(int index, const std::optional<std::string>& value) {
    return value ? bindText(index, *value) : bindNull(index);
}

Statement& Statement::bindOptInt(int index, const std::optional<int32_t>& value) {
    return value ? bindInt(index, *value) : bindNull(index);
}

Statement& Statement::bindOptInt64(int index, const std::optional<int64_t>& value) {
    return value ? bindInt64(index, *value) : bindNull(index);
}

Statement& Statement::bindOptDouble(int index, const std::optional<double>& value) {
    return value ? bindDouble(index, *value) : bindNull(index);
}

bool Statement::step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Everything but a row or the end throws, including SQLITE_BUSY once the busy timeout has run
    // out.
    fail(_db, "step");
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() { sqlite3_reset(_stmt); }

int Statement::columnCount() const { return sqlite3_column_count(_stmt); }

bool Statement::isNull(int column) const { return sqlite3_column_type(_stmt, column) == SQLITE_NULL; }

std::string Statement::columnText(int column) const {
    // The text is fetched before its length: the call may convert the value, and the byte count
    // must describe the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    if (!text) return {};
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(_stmt, column)));
}

std::string_view Statement::columnView(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    if (!text) return {};
    return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(_stmt, column)));
}

int32_t Statement::columnInt(int column) const { return sqlite3_column_int(_stmt, column); }

int64_t Statement::columnInt64(int column) const { return sqlite3_column_int64(_stmt, column); }

double Statement::columnDouble(int column) const { return sqlite3_column_double(_stmt, column); }

std::optional<std::string> Statement::columnOptText(int column) const {
    // The type is tested before the value is read, because a conversion by a read makes the column
    // type undefined.
    if (isNull(column)) return std::nullopt;
    return columnText(column);
}

std::optional<int32_t> Statement::columnOptInt(int column) const {
    if (isNull(column)) return std::nullopt;
    return columnInt(column);
}

std::optional<int64_t> Statement::columnOptInt64(int column) const {
    if (isNull(column)) return std::nullopt;
    return columnInt64(column);
}

std::optional<double> Statement::columnOptDouble(int column) const {
    if (isNull(column)) return std::nullopt;
    return columnDouble(column);
}

// IMMEDIATE takes the write lock now, so a competing writer is met here and not halfway through
// the operation.
Transaction::Transaction(DbSession& session) : _session(session) { _session.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    if (!_open) return;
    // SQLite may already have rolled back on its own after the error that brought us here;
    // then there is no transaction left and nothing to report.
    if (sqlite3_get_autocommit(_session.handle())) return;
    try {
        _session.exec("ROLLBACK");
    } catch (const std::exception& e) {
        // Printed, not thrown: a destructor that throws would end the program.
        std::fprintf(stderr, "core: %s\n", e.what());
    }
}

void Transaction::commit() {
    _session.exec("COMMIT");
    // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
    _open = false;
}

}  // namespace core
