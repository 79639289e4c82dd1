// Metadata-fill runs: walk the owned books that lack a field, ask the public book sources, write
// only into empty fields and journal every value written, so that a run, one book of a run or
// one value can be undone.
//
// A run lives in the database (metadata_fill_runs, its books in metadata_fill_queue), so it
// survives the core: the thread that works it holds the database only between books, and a run
// still marked "running" that no thread of this process works reads as "interrupted". The
// sources are asked with no connection held.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/db/books_store.h"
#include "core/db/database.h"
#include "core/net/metadata_service.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_metadata_fill.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "identity_text.h"
#include "ops.h"

namespace core {

namespace fn = corewire::fn;

namespace {

// The fields a run fills, with the SQL that tells a field empty. Column names never come from
// outside: a field name from a request is only ever looked up in this table.
struct FieldInfo {
    const char* name;
    const char* emptySql;
    bool integer;
};

constexpr FieldInfo kFillFields[] = {
    {"title", "trim(COALESCE(title, '')) = ''", false},
    {"summary", "trim(COALESCE(summary, '')) = ''", false},
    {"publisher", "trim(COALESCE(publisher, '')) = ''", false},
    {"page_count", "COALESCE(page_count, 0) <= 0", true},
    {"publication_year", "COALESCE(publication_year, 0) <= 0", true},
    {"cover_url", "trim(COALESCE(cover_url, '')) = ''", false},
};
// Journalled values can also be these (an ISBN found by title, or a completion import).
constexpr FieldInfo kOtherFields[] = {
    {"isbn", "trim(COALESCE(isbn, '')) = ''", false},
    {"author", "trim(COALESCE(author, '')) = ''", false},
};

constexpr const char* kOwned = "owned <> 0 AND wanted = 0";

const FieldInfo* fieldInfo(const std::string& name) {
    for (const auto& f : kFillFields)
        if (name == f.name) return &f;
    for (const auto& f : kOtherFields)
        if (name == f.name) return &f;
    return nullptr;
}

const FieldInfo& scopeInfo(const std::string& name) {
    for (const auto& f : kFillFields)
        if (name == f.name) return f;
    throw std::runtime_error("Unknown metadata field: " + name);
}

std::string anyEmptySql() {
    std::string out;
    for (const auto& f : kFillFields) out += (out.empty() ? "(" : " OR ") + std::string(f.emptySql);
    return out + ")";
}

// Candidates of a run: owned books lacking the scope field (or any field). For covers, a book
// whose ISBN no source had a cover for is not asked again.
std::string candidateSql(const std::optional<std::string>& scope) {
    std::string sql = std::string("SELECT id FROM books WHERE ") + kOwned + " AND ";
    sql += scope ? std::string(scopeInfo(*scope).emptySql) : anyEmptySql();
    if (scope && *scope == "cover_url")
        sql += " AND id NOT IN (SELECT m.book_id FROM metadata_fill_cover_misses m JOIN books b ON b.id = m.book_id"
               " WHERE m.isbn_norm = COALESCE(b.isbn_norm, ''))";
    return sql + " ORDER BY rowid";
}

std::vector<std::string> splitLanguages(const std::optional<std::string>& joined) {
    std::vector<std::string> out;
    if (!joined) return out;
    std::string part;
    for (char c : *joined + ",") {
        if (c == ',') {
            if (auto t = net::source_text::trim(part); !t.empty()) out.push_back(t);
            part.clear();
        } else {
            part += c;
        }
    }
    return out;
}

// ---- the threads that work runs, one per database file at most ----

struct RunWorker {
    std::string batchId;
    std::weak_ptr<Database> db;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
};

std::mutex& workersMutex() {
    static auto* m = new std::mutex;
    return *m;
}

std::map<std::string, std::shared_ptr<RunWorker>>& workers() {
    static auto* w = new std::map<std::string, std::shared_ptr<RunWorker>>;
    return *w;
}

// The worker of this database that still works `batchId`; callers hold workersMutex().
std::shared_ptr<RunWorker> liveWorker(const std::shared_ptr<Database>& db) {
    const auto it = workers().find(db->path().string());
    if (it == workers().end()) return nullptr;
    const auto& w = it->second;
    // A cancelled worker writes nothing more: a new run need not wait for it to end.
    if (w->finished || w->cancel || w->db.lock() != db) return nullptr;
    return w;
}

struct RunRow {
    std::string batchId;
    std::string status;
    std::optional<std::string> languages;
    std::optional<std::string> scope;
};

std::optional<RunRow> latestRun(DbSession& s) {
    Statement st(s, "SELECT batch_id, status, languages, scope_field FROM metadata_fill_runs ORDER BY seq DESC LIMIT 1");
    if (!st.step()) return std::nullopt;
    return RunRow{st.columnText(0), st.columnText(1), st.columnOptText(2), st.columnOptText(3)};
}

void setStatus(DbSession& s, const std::string& batchId, const char* status, const char* onlyFrom = nullptr) {
    std::string sql = "UPDATE metadata_fill_runs SET status = ?2, current_title = NULL, updated_at = ?3 WHERE batch_id = ?1";
    if (onlyFrom) sql += " AND status = ?4";
    Statement st(s, sql);
    st.bindText(1, batchId).bindText(2, status).bindText(3, utcNowText());
    if (onlyFrom) st.bindText(4, onlyFrom);
    st.run();
}

// A run marked running that no thread here works was cut off (the core stopped mid-way).
void settleOrphanedRun(const std::shared_ptr<Database>& db, DbSession& s) {
    const auto run = latestRun(s);
    if (!run || run->status != "running") return;
    if (liveWorker(db)) return;
    setStatus(s, run->batchId, "interrupted", "running");
}

struct PendingBook {
    int64_t position = 0;
    std::string id;
    std::string title;
    std::optional<std::string> author;
    std::string isbnNorm;
};

struct Lookup {
    std::optional<net::SourceEdition> edition;
    bool answered = false;
};

std::string norm(const std::string& s) { return normalizeIdentityText(s); }

// A book without an ISBN is searched by title (and author); only an edition of the very title
// is taken.
Lookup lookUp(net::MetadataService& svc, const PendingBook& book, const std::vector<std::string>& languages) {
    Lookup out;
    if (book.isbnNorm.size() == 10 || book.isbnNorm.size() == 13) {
        out.edition = svc.lookupEdition(book.isbnNorm, languages, &out.answered);
        return out;
    }
    if (norm(book.title).empty()) return out;
    net::SearchQuery q;
    q.title = book.title;
    q.author = book.author;
    q.languages = languages;
    q.limit = 10;
    const auto found = svc.search(q, std::nullopt);
    out.answered = true;
    for (const auto& e : found.results) {
        if (e.title && norm(*e.title) == norm(book.title)) {
            out.edition = e;
            break;
        }
    }
    return out;
}

std::optional<std::string> valueFor(const net::SourceEdition& e, const std::string& field) {
    auto nonEmpty = [](const std::optional<std::string>& v) -> std::optional<std::string> {
        if (!v || net::source_text::trim(*v).empty()) return std::nullopt;
        return net::source_text::trim(*v);
    };
    if (field == "title") return nonEmpty(e.title);
    if (field == "summary") return nonEmpty(e.summary);
    if (field == "publisher") return nonEmpty(e.publisher);
    if (field == "cover_url") return nonEmpty(e.coverUrl);
    if (field == "isbn") return nonEmpty(e.isbn);
    if (field == "page_count" && e.pageCount && *e.pageCount > 0) return std::to_string(*e.pageCount);
    if (field == "publication_year" && e.publicationYear) {
        const auto year = net::source_text::yearOf(*e.publicationYear);
        if (year) return *year;
    }
    return std::nullopt;
}

bool fieldEmpty(DbSession& s, const std::string& bookId, const FieldInfo& f) {
    Statement st(s, std::string("SELECT ") + f.emptySql + " FROM books WHERE id = ?1");
    st.bindText(1, bookId);
    return st.step() && st.columnBool(0);
}

std::optional<std::string> currentValue(DbSession& s, const std::string& bookId, const FieldInfo& f) {
    Statement st(s, std::string("SELECT CAST(") + f.name + " AS TEXT) FROM books WHERE id = ?1");
    st.bindText(1, bookId);
    if (!st.step()) throw std::runtime_error("Book not found: " + bookId);
    return st.columnOptText(0);
}

void writeField(DbSession& s, const std::string& bookId, const FieldInfo& f, const std::optional<std::string>& value,
                const std::string& now) {
    std::string sql = std::string("UPDATE books SET ") + f.name + " = ?2, updated_at = ?3";
    if (std::string(f.name) == "isbn") sql += ", isbn_norm = ?4";
    sql += " WHERE id = ?1";
    Statement st(s, sql);
    st.bindText(1, bookId).bindText(3, now);
    if (!value) {
        st.bindNull(2);
    } else if (f.integer) {
        st.bindInt64(2, std::stoll(*value));
    } else {
        st.bindText(2, *value);
    }
    if (std::string(f.name) == "isbn") {
        if (value) {
            st.bindText(4, normalizeIsbn(*value));
        } else {
            st.bindNull(4);
        }
    }
    st.run();
}

enum class Outcome { Filled, Skipped, Errored };

// Writes what the sources found into the fields still empty, journalled under the run.
void recordCoverMiss(DbSession& s, const PendingBook& book, const std::string& now) {
    if (book.isbnNorm.empty()) return;
    Statement miss(s, "INSERT INTO metadata_fill_cover_misses (book_id, isbn_norm, checked_at) VALUES (?1, ?2, ?3)"
                      " ON CONFLICT (book_id) DO UPDATE SET isbn_norm = excluded.isbn_norm,"
                      " checked_at = excluded.checked_at");
    miss.bindText(1, book.id).bindText(2, book.isbnNorm).bindText(3, now).run();
}

Outcome record(DbSession& s, const std::string& batchId, const std::optional<std::string>& scope,
               const PendingBook& book, const Lookup& found) {
    const std::string now = utcNowText();
    if (!found.edition) {
        if (!found.answered) return Outcome::Errored;
        // The sources were asked and none knows the book: none has its cover either.
        if ((!scope || *scope == "cover_url") && fieldEmpty(s, book.id, scopeInfo("cover_url"))) recordCoverMiss(s, book, now);
        return Outcome::Skipped;
    }
    std::vector<std::string> fields;
    if (scope) {
        fields.push_back(*scope);
    } else {
        for (const auto& f : kFillFields) fields.emplace_back(f.name);
    }
    if (book.isbnNorm.empty()) fields.emplace_back("isbn");
    int written = 0;
    for (const auto& field : fields) {
        const FieldInfo* f = fieldInfo(field);
        const auto value = valueFor(*found.edition, field);
        if (!f || !fieldEmpty(s, book.id, *f)) continue;
        if (!value) {
            if (field == "cover_url") recordCoverMiss(s, book, now);
            continue;
        }
        const auto old = currentValue(s, book.id, *f);
        writeField(s, book.id, *f, value, now);
        Statement j(s, "INSERT INTO metadata_fill_journal (batch_id, book_id, field, old_value, new_value, created_at)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        j.bindText(1, batchId).bindText(2, book.id).bindText(3, field).bindOptText(4, old).bindText(5, *value);
        j.bindText(6, now).run();
        ++written;
    }
    return written > 0 ? Outcome::Filled : Outcome::Skipped;
}

std::optional<PendingBook> nextPending(DbSession& s, const std::string& batchId) {
    // Books removed since the run began are passed over as skipped.
    for (;;) {
        Statement st(s, "SELECT q.position, q.book_id, b.id, b.title, b.author, COALESCE(b.isbn_norm, '')"
                        " FROM metadata_fill_queue q LEFT JOIN books b ON b.id = q.book_id"
                        " WHERE q.batch_id = ?1 AND q.state = 'pending' ORDER BY q.position LIMIT 1");
        st.bindText(1, batchId);
        if (!st.step()) return std::nullopt;
        PendingBook b{st.columnInt64(0), st.columnText(1), st.columnText(3), st.columnOptText(4), st.columnText(5)};
        if (!st.isNull(2)) return b;
        Statement gone(s, "UPDATE metadata_fill_queue SET state = 'skipped' WHERE batch_id = ?1 AND position = ?2");
        gone.bindText(1, batchId).bindInt64(2, b.position).run();
        Statement count(s, "UPDATE metadata_fill_runs SET done = done + 1, skipped = skipped + 1 WHERE batch_id = ?1");
        count.bindText(1, batchId).run();
    }
}

void work(std::shared_ptr<RunWorker> self, net::SourceSetup setup, std::vector<std::string> languages,
          std::optional<std::string> scope, std::optional<uint32_t> limit) {
    net::MetadataService svc(std::move(setup));
    uint32_t processed = 0;
    try {
        for (;;) {
            if (self->cancel) break;
            std::optional<PendingBook> book;
            {
                auto db = self->db.lock();
                if (!db) break;  // the core closed the library: the run resumes from the database
                DbSession s = db->session();
                if (self->cancel) break;
                Transaction tx(s);
                book = nextPending(s, self->batchId);
                if (!book) {
                    setStatus(s, self->batchId, "done", "running");
                } else if (limit && processed >= *limit) {
                    setStatus(s, self->batchId, "interrupted", "running");
                } else {
                    Statement st(s, "UPDATE metadata_fill_runs SET current_title = ?2, updated_at = ?3 WHERE batch_id = ?1");
                    st.bindText(1, self->batchId).bindText(2, book->title).bindText(3, utcNowText()).run();
                }
                tx.commit();
                if (!book || (limit && processed >= *limit)) break;
            }
            Lookup found;
            bool failed = false;
            try {
                found = lookUp(svc, *book, languages);
            } catch (const std::exception&) {
                failed = true;
            }
            auto db = self->db.lock();
            if (!db) break;
            DbSession s = db->session();
            if (self->cancel) break;
            Transaction tx(s);
            const Outcome outcome = failed ? Outcome::Errored : record(s, self->batchId, scope, *book, found);
            const char* state = outcome == Outcome::Filled ? "filled" : outcome == Outcome::Skipped ? "skipped" : "errored";
            Statement q(s, "UPDATE metadata_fill_queue SET state = ?3 WHERE batch_id = ?1 AND position = ?2");
            q.bindText(1, self->batchId).bindInt64(2, book->position).bindText(3, state).run();
            const std::string column = outcome == Outcome::Filled ? "filled" : outcome == Outcome::Skipped ? "skipped" : "errored";
            Statement c(s, "UPDATE metadata_fill_runs SET done = done + 1, " + column + " = " + column +
                               " + 1, updated_at = ?2 WHERE batch_id = ?1");
            c.bindText(1, self->batchId).bindText(2, utcNowText()).run();
            tx.commit();
            ++processed;
        }
    } catch (const std::exception&) {
        // The library failed under the run: it stays resumable.
        if (auto db = self->db.lock()) {
            try {
                DbSession s = db->session();
                setStatus(s, self->batchId, "interrupted", "running");
            } catch (const std::exception&) {
            }
        }
    }
    self->finished = true;
}

// ---- operations ----

void start(OpContext& ctx) {
    const auto languages = corewire::readOptString(ctx.args());
    const auto limit = corewire::readOpt(ctx.args(), [](corewire::WireReader& r) { return r.readU32(); });
    const auto scope = corewire::readOptString(ctx.args());
    if (scope) scopeInfo(*scope);
    auto db = ctx.database();
    std::lock_guard lock(workersMutex());
    if (auto w = liveWorker(db)) {
        ctx.result().writeString(w->batchId);
        return;
    }
    net::SourceSetup setup = net::loadSourceSetup(*db);
    RunRow run;
    {
        DbSession s = db->session();
        settleOrphanedRun(db, s);
        Transaction tx(s);
        const auto last = latestRun(s);
        if (last && last->status == "interrupted") {
            run = *last;
            setStatus(s, run.batchId, "running");
        } else {
            run = RunRow{newUuid(), "running", languages, scope};
            Statement seq(s, "SELECT COALESCE(max(seq), 0) + 1 FROM metadata_fill_runs");
            seq.step();
            const std::string now = utcNowText();
            Statement ins(s, "INSERT INTO metadata_fill_runs (batch_id, seq, status, languages, scope_field, total,"
                             " started_at, updated_at) VALUES (?1, ?2, 'running', ?3, ?4, 0, ?5, ?5)");
            ins.bindText(1, run.batchId).bindInt64(2, seq.columnInt64(0)).bindOptText(3, languages);
            ins.bindOptText(4, scope).bindText(5, now).run();
            Statement books(s, candidateSql(scope));
            Statement queue(s, "INSERT INTO metadata_fill_queue (batch_id, position, book_id) VALUES (?1, ?2, ?3)");
            int64_t position = 0;
            while (books.step()) {
                queue.reset();
                queue.bindText(1, run.batchId).bindInt64(2, ++position).bindText(3, books.columnText(0)).run();
            }
            Statement total(s, "UPDATE metadata_fill_runs SET total = ?2 WHERE batch_id = ?1");
            total.bindText(1, run.batchId).bindInt64(2, position).run();
        }
        tx.commit();
    }
    // A resumed run keeps its own languages and scope; the batch limit is this start's.
    auto worker = std::make_shared<RunWorker>();
    worker->batchId = run.batchId;
    worker->db = db;
    workers()[db->path().string()] = worker;
    std::thread(work, worker, std::move(setup), splitLanguages(run.languages), run.scope, limit).detach();
    ctx.result().writeString(run.batchId);
}

void progress(OpContext& ctx) {
    auto db = ctx.database();
    std::lock_guard lock(workersMutex());
    DbSession s = db->session();
    settleOrphanedRun(db, s);
    Statement st(s, "SELECT batch_id, status, total, done, filled, skipped, errored, current_title, scope_field"
                    " FROM metadata_fill_runs ORDER BY seq DESC LIMIT 1");
    std::optional<corewire::CoreFillProgress> out;
    if (st.step()) {
        out = corewire::CoreFillProgress{st.columnText(0),     st.columnText(1),     st.columnInt64(2),
                                         st.columnInt64(3),    st.columnInt64(4),    st.columnInt64(5),
                                         st.columnInt64(6),    st.columnOptText(7),  st.columnOptText(8)};
        if (out->status != "running") out->currentTitle.reset();
    }
    corewire::sse_encode_opt_core_fill_progress(out, ctx.result());
}

void cancel(OpContext& ctx) {
    auto db = ctx.database();
    std::lock_guard lock(workersMutex());
    if (auto w = liveWorker(db)) w->cancel = true;
    DbSession s = db->session();
    const auto run = latestRun(s);
    if (run && (run->status == "running" || run->status == "interrupted")) setStatus(s, run->batchId, "cancelled");
}

int64_t countOwned(DbSession& s, const std::string& where) {
    Statement st(s, std::string("SELECT count(*) FROM books WHERE ") + kOwned + (where.empty() ? "" : " AND " + where));
    st.step();
    return st.columnInt64(0);
}

void stats(OpContext& ctx) {
    auto db = ctx.database();
    DbSession s = db->session();
    corewire::CoreCompletenessStats out;
    out.ownedTotal = countOwned(s, "");
    out.incomplete = countOwned(s, anyEmptySql());
    out.complete = out.ownedTotal - out.incomplete;
    out.noIsbn = countOwned(s, kOtherFields[0].emptySql);
    for (const auto& f : kFillFields) {
        const int64_t missing = countOwned(s, f.emptySql);
        out.emptyFields += missing;
        out.gaps.push_back({f.name, missing});
    }
    corewire::sse_encode_core_completeness_stats(out, ctx.result());
}

void recent(OpContext& ctx) {
    const uint32_t limit = ctx.args().readU32();
    auto db = ctx.database();
    DbSession s = db->session();
    std::vector<corewire::CoreFilledBook> out;
    // Newest change first, so the first field of the first book belongs to the latest run.
    Statement books(s, "SELECT j.book_id, b.title, b.cover_url, max(j.id) AS newest FROM metadata_fill_journal j"
                       " JOIN books b ON b.id = j.book_id WHERE j.undone_at IS NULL"
                       " GROUP BY j.book_id ORDER BY newest DESC LIMIT ?1");
    books.bindInt64(1, limit);
    Statement fields(s, "SELECT id, batch_id, field, COALESCE(new_value, '') FROM metadata_fill_journal"
                        " WHERE book_id = ?1 AND undone_at IS NULL ORDER BY id DESC");
    while (books.step()) {
        corewire::CoreFilledBook b{books.columnText(0), books.columnText(1), books.columnOptText(2), {}};
        fields.reset();
        fields.bindText(1, b.bookId);
        while (fields.step())
            b.fields.push_back({fields.columnInt64(0), fields.columnText(1), fields.columnText(2), fields.columnText(3)});
        out.push_back(std::move(b));
    }
    corewire::sse_encode_list_core_filled_book(out, ctx.result());
}

void incomplete(OpContext& ctx) {
    // The optional first argument: the most books listed (absent: all).
    const auto max = corewire::readOpt(ctx.args(), [](corewire::WireReader& r) { return r.readU32(); });
    const auto scope = corewire::readOptString(ctx.args());
    const bool withoutIsbn = ctx.args().readBool();
    std::string sql = std::string("SELECT id, title, isbn, cover_url");
    for (const auto& f : kFillFields) sql += std::string(", ") + f.emptySql;
    sql += std::string(", ") + kOtherFields[0].emptySql + " FROM books WHERE " + kOwned + " AND ";
    if (scope) {
        sql += scopeInfo(*scope).emptySql;
    } else if (withoutIsbn) {
        sql += kOtherFields[0].emptySql;
    } else {
        sql += anyEmptySql();
    }
    if (scope && withoutIsbn) sql += std::string(" AND ") + kOtherFields[0].emptySql;
    sql += " ORDER BY title COLLATE NOCASE, id";
    if (max) sql += " LIMIT " + std::to_string(*max);
    auto db = ctx.database();
    DbSession s = db->session();
    Statement st(s, sql);
    std::vector<corewire::CoreIncompleteBookDetail> out;
    constexpr int kFirstFlag = 4;
    constexpr int kFieldCount = static_cast<int>(std::size(kFillFields));
    while (st.step()) {
        corewire::CoreIncompleteBookDetail b{st.columnText(0), st.columnText(1), st.columnOptText(2),
                                             st.columnOptText(3), {}};
        if (b.isbn && net::source_text::trim(*b.isbn).empty()) b.isbn.reset();
        if (b.coverUrl && net::source_text::trim(*b.coverUrl).empty()) b.coverUrl.reset();
        for (int i = 0; i < kFieldCount; ++i)
            if (st.columnBool(kFirstFlag + i)) b.missing.emplace_back(kFillFields[i].name);
        if (st.columnBool(kFirstFlag + kFieldCount)) b.missing.emplace_back("isbn");
        out.push_back(std::move(b));
    }
    corewire::sse_encode_list_core_incomplete_book_detail(out, ctx.result());
}

void processable(OpContext& ctx) {
    const auto scope = corewire::readOptString(ctx.args());
    auto db = ctx.database();
    DbSession s = db->session();
    Statement st(s, "SELECT count(*) FROM (" + candidateSql(scope) + ")");
    st.step();
    ctx.result().writeI64(st.columnInt64(0));
}

void booksWithoutAuthor(OpContext& ctx) {
    auto db = ctx.database();
    DbSession s = db->session();
    ctx.result().writeI64(countOwned(s, kOtherFields[1].emptySql));
}

void coversSourcesHaveNot(OpContext& ctx) {
    auto db = ctx.database();
    DbSession s = db->session();
    Statement st(s, std::string("SELECT count(*) FROM books b JOIN metadata_fill_cover_misses m ON m.book_id = b.id"
                                " WHERE b.owned <> 0 AND b.wanted = 0 AND trim(COALESCE(b.cover_url, '')) = ''"
                                " AND m.isbn_norm = COALESCE(b.isbn_norm, '')"));
    st.step();
    ctx.result().writeI64(st.columnInt64(0));
}

enum class UndoResult { Reverted, Superseded };

// Reverts one journal entry when the field still holds what the run wrote.
UndoResult undoEntry(DbSession& s, int64_t id, const std::string& bookId, const std::string& field,
                     const std::optional<std::string>& oldValue, const std::string& newValue) {
    const FieldInfo* f = fieldInfo(field);
    UndoResult result = UndoResult::Superseded;
    if (f) {
        Statement book(s, "SELECT 1 FROM books WHERE id = ?1");
        book.bindText(1, bookId);
        if (book.step() && currentValue(s, bookId, *f) == std::optional<std::string>(newValue)) {
            std::optional<std::string> restored = oldValue;
            if (std::string(f->name) == "title" && !restored) restored = "";  // the column takes no NULL
            writeField(s, bookId, *f, restored, utcNowText());
            result = UndoResult::Reverted;
        }
    }
    Statement done(s, "UPDATE metadata_fill_journal SET undone_at = ?2 WHERE id = ?1");
    done.bindInt64(1, id).bindText(2, utcNowText()).run();
    return result;
}

uint32_t undoWhere(OpContext& ctx, const std::string& batchId, const std::optional<std::string>& bookId) {
    auto db = ctx.database();
    DbSession s = db->session();
    Transaction tx(s);
    std::string sql = "SELECT id, book_id, field, old_value, COALESCE(new_value, '') FROM metadata_fill_journal"
                      " WHERE batch_id = ?1 AND undone_at IS NULL";
    if (bookId) sql += " AND book_id = ?2";
    sql += " ORDER BY id DESC";
    struct Entry {
        int64_t id;
        std::string book, field;
        std::optional<std::string> old;
        std::string value;
    };
    std::vector<Entry> entries;
    {
        Statement st(s, sql);
        st.bindText(1, batchId);
        if (bookId) st.bindText(2, *bookId);
        while (st.step()) entries.push_back({st.columnInt64(0), st.columnText(1), st.columnText(2), st.columnOptText(3),
                                             st.columnText(4)});
    }
    uint32_t reverted = 0;
    for (const auto& e : entries) {
        if (undoEntry(s, e.id, e.book, e.field, e.old, e.value) == UndoResult::Reverted) ++reverted;
    }
    tx.commit();
    return reverted;
}

void undoRun(OpContext& ctx) {
    const std::string batchId = ctx.args().readString();
    ctx.result().writeU32(undoWhere(ctx, batchId, std::nullopt));
}

void undoBook(OpContext& ctx) {
    const std::string batchId = ctx.args().readString();
    const std::string bookId = ctx.args().readString();
    ctx.result().writeU32(undoWhere(ctx, batchId, bookId));
}

void undoField(OpContext& ctx) {
    const int64_t journalId = ctx.args().readI64();
    auto db = ctx.database();
    DbSession s = db->session();
    Transaction tx(s);
    Statement st(s, "SELECT book_id, field, old_value, COALESCE(new_value, '') FROM metadata_fill_journal"
                    " WHERE id = ?1 AND undone_at IS NULL");
    st.bindInt64(1, journalId);
    if (!st.step()) {
        ctx.result().writeString("not_found");  // unknown, or undone already
        return;
    }
    const UndoResult r = undoEntry(s, journalId, st.columnText(0), st.columnText(1), st.columnOptText(2), st.columnText(3));
    tx.commit();
    ctx.result().writeString(r == UndoResult::Reverted ? "reverted" : "superseded");
}

}  // namespace

void registerMetadataFillOps(HandlerTable& table) {
    table.add(fn::metadataFillBooksWithoutAuthor, booksWithoutAuthor);
    table.add(fn::metadataFillCancel, cancel);
    table.add(fn::metadataFillCoversSourcesHaveNot, coversSourcesHaveNot);
    table.add(fn::metadataFillIncomplete, incomplete);
    table.add(fn::metadataFillProcessable, processable);
    table.add(fn::metadataFillProgress, progress);
    table.add(fn::metadataFillRecent, recent);
    table.add(fn::metadataFillStart, start);
    table.add(fn::metadataFillStats, stats);
    table.add(fn::metadataFillUndoBook, undoBook);
    table.add(fn::metadataFillUndoField, undoField);
    table.add(fn::metadataFillUndoRun, undoRun);
}

}  // namespace core
