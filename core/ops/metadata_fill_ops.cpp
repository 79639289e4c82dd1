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
#include "core/db/metadata_fill_store.h"
#include "core/net/metadata_service.h"
#include "core/runtime/runtime.h"
#include "corewire/function_ids.h"
#include "corewire/records/core_metadata_fill.h"
#include "corewire/wire_reader.h"
#include "corewire/wire_writer.h"
#include "corewire/identity_forms.h"
#include "ops.h"
#include "store_access.h"

namespace core {

namespace fn = corewire::fn;
using corewire::normalizeIdentityText;

namespace {

// The comma appended to the input makes the last part go through the same branch as the others:
// "fr, en" becomes "fr, en," and yields "fr" and "en". Blank parts are dropped, so ",," yields an
// empty list, as does an absent value.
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
    // Weak, so a running worker does not keep a closed library open; the thread locks it for each
    // short piece of database work and stops when that fails.
    std::weak_ptr<Database> db;
    // Set by the cancel operation and polled by the thread, which may still be waiting for a
    // source when the flag goes up.
    std::atomic<bool> cancel{false};
    // Set as the thread's last act, after its final database write.
    std::atomic<bool> finished{false};
};

// Allocated once and not destroyed, so it stays valid while static objects are torn down at
// process exit. It guards the worker map and the decision whether a run has a live thread.
std::mutex& workersMutex() {
    static auto* m = new std::mutex;
    return *m;
}

// Keyed by database path. Entries are replaced by a later start but not removed, so a found entry
// may belong to a thread that has ended; liveWorker() filters those out.
std::map<std::string, std::shared_ptr<RunWorker>>& workers() {
    static auto* w = new std::map<std::string, std::shared_ptr<RunWorker>>;
    return *w;
}

// The worker of this database that still works `batchId`; callers hold workersMutex().
std::shared_ptr<RunWorker> liveWorker(const std::shared_ptr<Database>& db) {
    const auto it = workers().find(db->path().string());
    if (it == workers().end()) return nullptr;
    // The weak pointer is compared with the caller's Database because the path alone is not
    // enough: a library closed and reopened at the same path is a new object, and the old worker
    // does not serve it.
    const auto& w = it->second;
    // A cancelled worker writes nothing more: a new run need not wait for it to end.
    if (w->finished || w->cancel || w->db.lock() != db) return nullptr;
    return w;
}

using RunRow = FillRun;
using PendingBook = FillPendingBook;

// A run marked running that no thread here works was cut off (the core stopped mid-way).
void settleOrphanedRun(const std::shared_ptr<Database>& db, MetadataFillStore& store) {
    // The caller must hold workersMutex(), because liveWorker() reads the shared map and a start
    // running in parallel could otherwise have its fresh run taken for an orphan.
    const auto run = store.latestRun();
    if (!run || run->status != "running") return;
    if (liveWorker(db)) return;
    store.setStatus(run->batchId, "interrupted", "running");
}

struct Lookup {
    std::optional<net::SourceEdition> edition;
    // Separates "asked, and nobody knows the book" from "no answer": record() counts the first as
    // Skipped and the second as Errored.
    bool answered = false;
};

std::string norm(const std::string& s) { return normalizeIdentityText(s); }

// A book without an ISBN is searched by title (and author); only an edition of the very title
// is taken.
Lookup lookUp(net::MetadataService& svc, const PendingBook& book, const std::vector<std::string>& languages) {
    Lookup out;
    // Only the length decides here. Any other length, including an empty ISBN, goes to the title
    // search, but an ISBN lookup that finds nothing does not fall back to the title.
    if (book.isbnNorm.size() == 10 || book.isbnNorm.size() == 13) {
        out.edition = svc.lookupEdition(book.isbnNorm, languages, &out.answered);
        return out;
    }
    // A title that normalises to nothing would equal any other such title in the comparison below,
    // so no search is made. Since answered stays false, the book is counted as Errored.
    if (norm(book.title).empty()) return out;
    net::SearchQuery q;
    q.title = book.title;
    q.author = book.author;
    q.languages = languages;
    q.limit = 10;
    const auto found = svc.search(q, std::nullopt);
    out.answered = true;
    for (const auto& e : found.results) {
        // Both titles are compared in normalised form, and the first match in the order of the
        // results wins. Editions without a title are passed over.
        if (e.title && norm(*e.title) == norm(book.title)) {
            out.edition = e;
            break;
        }
    }
    return out;
}

// Turns one field of an edition into the text to store, or nullopt when the edition has nothing
// usable. Blank text counts as missing, a page count of 0 is refused, and a field name not handled
// here also ends in nullopt.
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
        // Sources may give more than a bare year, so the year is extracted first; if none can be
        // found, the field counts as missing.
        const auto year = net::source_text::yearOf(*e.publicationYear);
        if (year) return *year;
    }
    return std::nullopt;
}

// Writes what the sources found into the fields still empty, journalled under the run.
FillOutcome record(MetadataFillStore& store, const std::string& batchId, const std::optional<std::string>& scope,
                   const PendingBook& book, const Lookup& found) {
    // One timestamp serves all writes and journal entries for this book.
    const std::string now = utcNowText();
    if (!found.edition) {
        // Silence from the sources proves nothing about the cover, so no miss is recorded before
        // this return.
        if (!found.answered) return FillOutcome::Errored;
        // The sources were asked and none knows the book: none has its cover either.
        if ((!scope || *scope == "cover_url") && store.fieldEmpty(book.id, "cover_url"))
            store.recordCoverMiss(book.id, book.isbnNorm, now);
        return FillOutcome::Skipped;
    }
    std::vector<std::string> fields;
    if (scope) {
        fields.push_back(*scope);
    } else {
        fields = MetadataFillStore::fillFields();
    }
    // A book without an ISBN is offered the edition's ISBN even when the run is scoped to another
    // field. If the list already holds "isbn", the second pass finds the field filled by the first
    // and skips it.
    if (book.isbnNorm.empty()) fields.emplace_back("isbn");
    int written = 0;
    for (const auto& field : fields) {
        const auto value = valueFor(*found.edition, field);
        // Emptiness is tested at the time of writing, not when the book was queued, so a value the
        // user entered while the sources were being asked is kept.
        if (!MetadataFillStore::knowsField(field) || !store.fieldEmpty(book.id, field)) continue;
        if (!value) {
            // The edition is known but has no cover, which is remembered as a miss in the same way
            // as for an unknown book.
            if (field == "cover_url") store.recordCoverMiss(book.id, book.isbnNorm, now);
            continue;
        }
        // The old value must be read before writeField() replaces it, since the journal entry
        // stores both sides of the change.
        const auto old = store.currentValue(book.id, field);
        store.writeField(book.id, field, value, now);
        store.journal(batchId, book.id, field, old, *value, now);
        ++written;
    }
    // A single written field is enough for Filled. An edition that adds nothing new gives Skipped.
    return written > 0 ? FillOutcome::Filled : FillOutcome::Skipped;
}

// Works the run book by book: one transaction picks the next book, the sources are asked with no
// database held, and a second transaction stores the outcome. The parameters are taken by value
// because the detached thread outlives the start call.
void work(std::shared_ptr<RunWorker> self, net::SourceSetup setup, std::vector<std::string> languages,
          std::optional<std::string> scope, std::optional<uint32_t> limit) {
    net::MetadataService svc(std::move(setup));
    uint32_t processed = 0;
    try {
        for (;;) {
            if (self->cancel) break;
            std::optional<PendingBook> book;
            {
                // The strong pointer and the session live in this inner block, so both are
                // released before the slow lookup begins.
                auto db = self->db.lock();
                if (!db) break;  // the core closed the library: the run resumes from the database
                DbSession s = db->session();
                // Tested again because a cancel may have arrived while this thread was waiting for
                // its session; going on could change a run that is already marked cancelled.
                if (self->cancel) break;
                Transaction tx(s);
                MetadataFillStore store(s, utcNowText);
                book = store.nextPending(self->batchId);
                // An empty queue is tested before the limit. With a limit of 2 and two books, the
                // third pass finds nothing pending and marks the run done; with three books it
                // finds the third, sees 2 >= 2 and marks the run interrupted, ready for a later
                // start to resume.
                if (!book) {
                    store.setStatus(self->batchId, "done", "running");
                } else if (limit && processed >= *limit) {
                    store.setStatus(self->batchId, "interrupted", "running");
                } else {
                    store.setCurrentTitle(self->batchId, book->title);
                }
                tx.commit();
                // Leaves the loop after the commit, so the final status set above is saved.
                if (!book || (limit && processed >= *limit)) break;
            }
            Lookup found;
            bool failed = false;
            // A failing lookup costs this one book, which is settled as Errored, and the run moves
            // on to the next.
            try {
                found = lookUp(svc, *book, languages);
            } catch (const std::exception&) {
                failed = true;
            }
            // The library may have been closed during the lookup. The answer is then dropped and
            // the book stays unsettled in the queue.
            auto db = self->db.lock();
            if (!db) break;
            DbSession s = db->session();
            // A cancel that came during the lookup discards the answer before anything is written.
            if (self->cancel) break;
            Transaction tx(s);
            MetadataFillStore store(s, utcNowText);
            const FillOutcome outcome = failed ? FillOutcome::Errored : record(store, self->batchId, scope, *book, found);
            // Settled in the same transaction as the values and their journal entries, so a book
            // cannot end up filled yet still pending, or settled without its values.
            store.settleBook(self->batchId, book->position, outcome);
            tx.commit();
            // Skipped and errored books count towards the limit too, not just filled ones.
            ++processed;
        }
    } catch (const std::exception&) {
        // The library failed under the run: it stays resumable.
        if (auto db = self->db.lock()) {
            // An exception leaving the thread function would end the process, so a second failure
            // is swallowed. The run then still reads "running" until settleOrphanedRun() corrects
            // it.
            try {
                DbSession s = db->session();
                MetadataFillStore(s, utcNowText).setStatus(self->batchId, "interrupted", "running");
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
    // An unknown field name is refused before the worker map or the database is touched.
    if (scope) MetadataFillStore::requireFillField(*scope);
    auto db = ctx.database();
    // Held until the function returns, so two starts at once cannot both find no worker and launch
    // a thread each.
    std::lock_guard lock(workersMutex());
    // A run already in progress is simply reported: its batch id is returned and this call's
    // languages, limit and scope have no effect.
    if (auto w = liveWorker(db)) {
        ctx.result().writeString(w->batchId);
        return;
    }
    net::SourceSetup setup = net::loadSourceSetup(*db);
    RunRow run;
    {
        DbSession s = db->session();
        MetadataFillStore store(s, utcNowText);
        // Must come before latestRun() below: a run cut off while "running" is turned into
        // "interrupted" here and is therefore resumed instead of being passed over for a new one.
        settleOrphanedRun(db, store);
        Transaction tx(s);
        const auto last = store.latestRun();
        if (last && last->status == "interrupted") {
            run = *last;
            store.setStatus(run.batchId, "running");
        } else {
            run = RunRow{newUuid(), "running", languages, scope};
            store.createRun(run.batchId, languages, scope);
        }
        // Committed, and the session closed, before the thread is launched, so the worker finds
        // its run in the database.
        tx.commit();
    }
    // A resumed run keeps its own languages and scope; the batch limit is this start's.
    auto worker = std::make_shared<RunWorker>();
    worker->batchId = run.batchId;
    worker->db = db;
    // Replaces a finished, cancelled or outdated entry for this path. A cancelled thread may still
    // be ending, but it holds its own shared pointer to its RunWorker.
    workers()[db->path().string()] = worker;
    std::thread(work, worker, std::move(setup), splitLanguages(run.languages), run.scope, limit).detach();
    ctx.result().writeString(run.batchId);
}

// Takes the workers lock because a mere progress query may also settle an orphaned run, which
// changes the database.
void progress(OpContext& ctx) {
    auto db = ctx.database();
    std::lock_guard lock(workersMutex());
    DbSession s = db->session();
    MetadataFillStore store(s, utcNowText);
    settleOrphanedRun(db, store);
    std::optional<corewire::CoreFillProgress> out = store.latestProgress();
    // The stored title is that of the last book picked, which means nothing once the run has
    // stopped.
    if (out && out->status != "running") out->currentTitle.reset();
    corewire::sse_encode_opt_core_fill_progress(out, ctx.result());
}

void cancel(OpContext& ctx) {
    auto db = ctx.database();
    std::lock_guard lock(workersMutex());
    // The flag is raised before the status is written, so a worker that obtains its session
    // afterwards sees the cancel and leaves the run alone.
    if (auto w = liveWorker(db)) w->cancel = true;
    DbSession s = db->session();
    MetadataFillStore store(s, utcNowText);
    const auto run = store.latestRun();
    // An interrupted run can be cancelled too, after which the next start creates a new run
    // instead of resuming it. A finished run keeps its status.
    if (run && (run->status == "running" || run->status == "interrupted")) store.setStatus(run->batchId, "cancelled");
}

// The result is collected first and encoded after reading() has returned, as in the other queries
// below.
void stats(OpContext& ctx) {
    corewire::CoreCompletenessStats out;
    reading<MetadataFillStore>(ctx, [&](MetadataFillStore& store) { out = store.completeness(); });
    corewire::sse_encode_core_completeness_stats(out, ctx.result());
}

void recent(OpContext& ctx) {
    const uint32_t limit = ctx.args().readU32();
    std::vector<corewire::CoreFilledBook> out;
    reading<MetadataFillStore>(ctx, [&](MetadataFillStore& store) { out = store.recent(limit); });
    corewire::sse_encode_list_core_filled_book(out, ctx.result());
}

void incomplete(OpContext& ctx) {
    // The optional first argument: the most books listed (absent: all).
    const auto max = corewire::readOpt(ctx.args(), [](corewire::WireReader& r) { return r.readU32(); });
    const auto scope = corewire::readOptString(ctx.args());
    const bool withoutIsbn = ctx.args().readBool();
    std::vector<corewire::CoreIncompleteBookDetail> out;
    reading<MetadataFillStore>(ctx, [&](MetadataFillStore& store) { out = store.incomplete(max, scope, withoutIsbn); });
    // Blank text is sent as absent, so the receiver has one form of "missing" to handle.
    for (auto& b : out) {
        if (b.isbn && net::source_text::trim(*b.isbn).empty()) b.isbn.reset();
        if (b.coverUrl && net::source_text::trim(*b.coverUrl).empty()) b.coverUrl.reset();
    }
    corewire::sse_encode_list_core_incomplete_book_detail(out, ctx.result());
}

void processable(OpContext& ctx) {
    const auto scope = corewire::readOptString(ctx.args());
    int64_t count = 0;
    reading<MetadataFillStore>(ctx, [&](MetadataFillStore& store) { count = store.processable(scope); });
    ctx.result().writeI64(count);
}

void booksWithoutAuthor(OpContext& ctx) {
    int64_t count = 0;
    reading<MetadataFillStore>(ctx, [&](MetadataFillStore& store) { count = store.booksWithoutAuthor(); });
    ctx.result().writeI64(count);
}

void coversSourcesHaveNot(OpContext& ctx) {
    int64_t count = 0;
    reading<MetadataFillStore>(ctx, [&](MetadataFillStore& store) { count = store.coversSourcesHaveNot(); });
    ctx.result().writeI64(count);
}

// Without a bookId the whole run is undone. All entries are reverted in one transaction, and the
// returned number covers just those for which undo() reported success, so it can be lower than the
// number of journal entries.
uint32_t undoWhere(OpContext& ctx, const std::string& batchId, const std::optional<std::string>& bookId) {
    uint32_t reverted = 0;
    inTransaction<MetadataFillStore>(ctx, [&](MetadataFillStore& store) {
        for (const auto& e : store.journalEntries(batchId, bookId)) {
            if (store.undo(e)) ++reverted;
        }
    });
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

// Undoes one journalled value and answers with one of three words: "not_found", "reverted", or
// "superseded" when undo() declines the entry.
void undoField(OpContext& ctx) {
    const int64_t journalId = ctx.args().readI64();
    auto db = ctx.database();
    DbSession s = db->session();
    Transaction tx(s);
    MetadataFillStore store(s, utcNowText);
    const auto entry = store.journalEntry(journalId);
    // Returns without a commit, since nothing has been written at this point.
    if (!entry) {
        ctx.result().writeString("not_found");  // unknown, or undone already
        return;
    }
    const bool reverted = store.undo(*entry);
    tx.commit();
    ctx.result().writeString(reverted ? "reverted" : "superseded");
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
