/*
 * Counts a library, swaps its identity rows and copies the whole database for backups.
 * countWhileCopying counts on a second connection in a thread of its own while the caller's copy
 * runs. Two promises keep the order: the copy starts once the counting transaction has its
 * snapshot or has failed, and that transaction is not committed until the copy is over. SQLite's
 * data_version then tells whether anything was committed in between. copyInto switches syncing off
 * for its own connection and restores the level afterwards.
 */
#include "archive_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <future>

#include "database.h"
#include "migrations.h"

namespace core {

namespace {

// A bare underscore in LIKE matches any one character, so it is escaped: 'identity_x' matches,
// 'identity-x' does not.
constexpr const char* kIdentityKeys = "key LIKE 'identity\\_%' ESCAPE '\\'";

// The connection's sync level while it lives: none.
class UnsyncedWrites final {
public:
    explicit UnsyncedWrites(DbSession& s) : _session(s) {
        Statement st(s, "PRAGMA synchronous");
        _level = st.step() ? st.columnInt(0) : 2;
        s.exec("PRAGMA synchronous = OFF");
    }
    ~UnsyncedWrites() {
        static constexpr const char* kLevels[] = {"PRAGMA synchronous = OFF", "PRAGMA synchronous = NORMAL",
                                                  "PRAGMA synchronous = FULL", "PRAGMA synchronous = EXTRA"};
        // This may run while a failed copy unwinds, where a second exception would end the
        // process.
        try {
            _session.exec(kLevels[_level >= 0 && _level <= 3 ? _level : 2]);
        } catch (...) {
        }
    }
    UnsyncedWrites(const UnsyncedWrites&) = delete;
    UnsyncedWrites& operator=(const UnsyncedWrites&) = delete;

private:
    DbSession& _session;
    int _level = 2;
};

// Comparable only with earlier values from the same connection, whose own commits do not change
// it.
int64_t dataVersion(DbSession& s) {
    Statement st(s, "PRAGMA data_version");
    return st.step() ? st.columnInt64(0) : -1;
}

}  // namespace

std::optional<CountedLibrary> countWhileCopying(const std::filesystem::path& path, const std::function<void()>& copy) {
    std::promise<void> begun;
    std::promise<void> copied;
    std::future<void> copyDone = copied.get_future();
    auto counting = std::async(std::launch::async, [&]() -> std::optional<CountedLibrary> {
        bool started = false;
        try {
            Database db(path);
            DbSession s = db.session();
            // Taken before the snapshot, so a commit that falls between the two also shows as a
            // change.
            const int64_t before = dataVersion(s);
            s.exec("BEGIN");
            {
                // The read transaction holds its view of the library from this first read on.
                Statement st(s, "SELECT count(*) FROM meta");
                st.step();
            }
            begun.set_value();
            started = true;
            CountedLibrary out;
            out.counts = ArchiveStore(s).counts();
            out.schemaVersion = schemaVersion(s);
            copyDone.wait();
            // The transaction has to end before data_version is read again: inside it the
            // connection keeps its old view, and a commit made during the copy would stay hidden.
            s.exec("COMMIT");
            // A commit by any other connection since `before` changes it.
            if (dataVersion(s) != before) return std::nullopt;
            return out;
        } catch (...) {
            // Wakes the caller waiting on `begun`. After set_value the promise is already used,
            // and setting it again would throw.
            if (!started) begun.set_exception(std::current_exception());
            copyDone.wait();
            return std::nullopt;
        }
    });
    bool counted = true;
    try {
        // Waits for the snapshot. A failure here costs the counts only; the copy still runs.
        begun.get_future().get();
    } catch (...) {
        counted = false;
    }
    {
        // The counting ends only once the copy has, whichever way the copy ends.
        struct Release {
            std::promise<void>& copied;
            // Without this a throwing copy would leave the thread waiting for ever, and the
            // destructor of `counting` waiting for the thread.
            ~Release() { copied.set_value(); }
        } release{copied};
        copy();
    }
    std::optional<CountedLibrary> out = counting.get();
    return counted ? out : std::nullopt;
}

int64_t ArchiveStore::count(const char* sql) {
    Statement st(_session, sql);
    return st.step() ? st.columnInt64(0) : 0;
}

LibraryCounts ArchiveStore::counts() {
    LibraryCounts c;
    c.books = books();
    c.copies = copies();
    c.loans = count("SELECT count(*) FROM loans");
    c.contacts = contacts();
    // ' Ann Lee' and 'ann lee' count once; blank authors are left out.
    c.authors = count("SELECT count(DISTINCT lower(trim(author))) FROM books WHERE trim(COALESCE(author, '')) <> ''");
    c.tags = count("SELECT count(*) FROM tags");
    c.collections = count("SELECT count(*) FROM collections");
    c.peers = count("SELECT count(*) FROM peers");
    c.sales = count("SELECT count(*) FROM sales");
    return c;
}

int64_t ArchiveStore::books() { return count("SELECT count(*) FROM books"); }
int64_t ArchiveStore::copies() { return count("SELECT count(*) FROM copies"); }
int64_t ArchiveStore::contacts() { return count("SELECT count(*) FROM contacts"); }

ArchiveStore::IdentityRows ArchiveStore::identityRows() {
    IdentityRows rows;
    Statement st(_session, std::string("SELECT key, value FROM meta WHERE ") + kIdentityKeys);
    while (st.step()) rows.emplace_back(st.columnText(0), st.columnText(1));
    return rows;
}

void ArchiveStore::dropIdentityRows() {
    Statement st(_session, std::string("DELETE FROM meta WHERE ") + kIdentityKeys);
    st.run();
}

void ArchiveStore::replaceIdentityRows(const IdentityRows& rows) {
    Transaction tx(_session);
    dropIdentityRows();
    for (const auto& [k, v] : rows) {
        Statement st(_session, "INSERT INTO meta (key, value) VALUES (?1, ?2)");
        st.bindText(1, k);
        st.bindText(2, v);
        st.run();
    }
    tx.commit();
}

void ArchiveStore::copyInto(const std::filesystem::path& target) {
    // A copy of the library is the owner's alone, as the library is: VACUUM INTO fills an empty
    // file that exists and keeps its mode.
    if (const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); fd >= 0) {
        ::close(fd);
    } else {
        // O_EXCL makes an existing target end here, so no file already there is overwritten.
        throw DbError("cannot create the copy " + target.filename().string());
    }
    // VACUUM INTO writes its copy with the connection's sync setting.
    UnsyncedWrites unsynced(_session);
    // VACUUM cannot run inside a transaction, so the session must have none open.
    Statement st(_session, "VACUUM INTO ?1");
    st.bindText(1, target.string());
    st.run();
}

}  // namespace core
