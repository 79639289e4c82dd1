/*
 * Finds books stored more than once and merges them. A scan ranks the members of each group so
 * that the first is kept and the rest are merged into it. Books sharing an ISBN are grouped first
 * and withdrawn, and the remainder is grouped by title and author, so no book is in two groups.
 * Merging and counting start from a fresh scan rather than from stored groups, which is why a
 * group is addressed by its key.
 */
#include "duplicates.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "completion_import.h"
#include "core/db/books_store.h"
#include "core/db/database.h"

namespace core {

namespace {

// filled counts how many of seven columns hold a value, from 0 to 7; the scan query computes it.
struct Candidate {
    corewire::CoreDuplicateBook book;
    std::string isbnNorm;
    bool owned = false;
    int filled = 0;
};

// The book that stays: an owned one first, then the most complete, then the oldest.
bool keptBefore(const Candidate& a, const Candidate& b) {
    // An owned book with 2 filled fields goes before an unowned one with 7. Dates are compared as
    // text, and the id settles what is left, so repeated scans keep the same book.
    if (a.owned != b.owned) return a.owned;
    if (a.filled != b.filled) return a.filled > b.filled;
    if (a.book.dateText != b.book.dateText) return a.book.dateText < b.book.dateText;
    return a.book.id < b.book.id;
}

// Needs at least one member, because the front one is kept. The others stay in rank order, which
// decides whose values a merge takes first.
corewire::CoreDuplicateGroup makeGroup(const std::string& key, bool certain, std::vector<Candidate> members) {
    std::sort(members.begin(), members.end(), keptBefore);
    corewire::CoreDuplicateGroup g;
    g.key = key;
    g.certain = certain;
    g.kept = members.front().book;
    for (size_t i = 1; i < members.size(); ++i) g.others.push_back(members[i].book);
    return g;
}

// Fields the kept book takes from a merged one when its own is empty.
constexpr const char* kFilled[] = {"author",       "isbn",        "isbn_norm",          "summary",
                                   "publisher",    "publication_year", "cover_url",     "large_cover_url",
                                   "reading_status", "user_rating", "subjects",          "finished_reading_at",
                                   "started_reading_at", "price",  "digital_formats",   "page_count"};

// The row of the other book is read by the statements here until the end, so its deletion has to
// come last.
void mergeInto(DbSession& s, const std::string& kept, const std::string& other, corewire::CoreMergeReport& report) {
    auto run = [&](const char* sql) {
        Statement st(s, sql);
        st.bindText(1, kept).bindText(2, other);
        st.run();
        return s.changes();
    };
    // Each column is filled on its own. If the kept book and the first merged one both lack a
    // publisher, the second merged one can still supply it.
    for (const char* column : kFilled) {
        // Column names come from the list above.
        const std::string sql = std::string("UPDATE books SET ") + column + " = (SELECT o." + column +
                                " FROM books o WHERE o.id = ?2) WHERE id = ?1 AND (" + column + " IS NULL OR " +
                                column + " = '')";
        Statement st(s, sql);
        st.bindText(1, kept).bindText(2, other);
        st.run();
    }
    // With two arguments MAX compares values within a row: 0 and 1 give 1, so the kept book
    // becomes owned if either was.
    run("UPDATE books SET owned = MAX(owned, (SELECT owned FROM books WHERE id = ?2)) WHERE id = ?1");
    report.copies += static_cast<uint32_t>(run("UPDATE copies SET book_id = ?1 WHERE book_id = ?2"));
    report.notes += static_cast<uint32_t>(run("UPDATE book_notes SET book_id = ?1 WHERE book_id = ?2"));
    // OR IGNORE passes over a row that would break a uniqueness constraint; the kept book's
    // existing row, with its volume number, then stands.
    run("INSERT OR IGNORE INTO collection_books (collection_id, book_id, volume_number, added_at)"
        " SELECT collection_id, ?1, volume_number, added_at FROM collection_books WHERE book_id = ?2");
    run("INSERT OR IGNORE INTO reader_wishes (reader_id, book_id) SELECT reader_id, ?1 FROM reader_wishes"
        " WHERE book_id = ?2");
    run("INSERT OR IGNORE INTO book_loan_durations (book_id, days) SELECT ?1, days FROM book_loan_durations"
        " WHERE book_id = ?2");
    run("UPDATE sales SET book_id = ?1 WHERE book_id = ?2");
    run("UPDATE metadata_fill_journal SET book_id = ?1 WHERE book_id = ?2");
    {
        Statement st(s, "DELETE FROM books WHERE id = ?1");
        st.bindText(1, other);
        st.run();
    }
    ++report.books;
}

void mergeGroup(DbSession& s, const corewire::CoreDuplicateGroup& g, corewire::CoreMergeReport& report) {
    for (const auto& o : g.others) mergeInto(s, g.kept.id, o.id, report);
    ++report.groups;
}

}  // namespace

corewire::CoreDuplicateScan scanDuplicates(DbSession& session) {
    std::vector<Candidate> all;
    {
        Statement st(session,
                     "SELECT id, title, isbn, author, created_at, cover_url, isbn_norm, owned,"
                     " (author IS NOT NULL AND author <> '') + (isbn IS NOT NULL AND isbn <> '')"
                     " + (summary IS NOT NULL AND summary <> '') + (publisher IS NOT NULL AND publisher <> '')"
                     " + (publication_year IS NOT NULL) + (cover_url IS NOT NULL AND cover_url <> '')"
                     " + (page_count IS NOT NULL) FROM books ORDER BY rowid");
        while (st.step()) {
            Candidate c;
            c.book = {st.columnText(0), st.columnText(1), st.columnOptText(2), st.columnOptText(3),
                      st.columnText(4), st.columnOptText(5)};
            c.isbnNorm = st.columnText(6);
            c.owned = st.columnBool(7);
            c.filled = st.columnInt(8);
            all.push_back(std::move(c));
        }
    }
    corewire::CoreDuplicateScan scan;
    std::map<std::string, std::vector<size_t>> byIsbn;
    for (size_t i = 0; i < all.size(); ++i) {
        if (!all[i].isbnNorm.empty()) byIsbn[all[i].isbnNorm].push_back(i);
    }
    std::set<size_t> inCertain;
    for (const auto& [isbn, members] : byIsbn) {
        // A book alone with its ISBN stays available for the title pass below.
        if (members.size() < 2) continue;
        std::vector<Candidate> group;
        for (const size_t i : members) {
            group.push_back(all[i]);
            inCertain.insert(i);
        }
        // Counts the kept books too: groups of 3 and 2 books add 5 here, while
        // countDuplicateSurplus gives 3.
        scan.certainBookCount += static_cast<uint32_t>(members.size());
        scan.certainGroups.push_back(makeGroup("isbn:" + isbn, true, std::move(group)));
    }
    std::map<std::string, std::vector<size_t>> byTitle;
    for (size_t i = 0; i < all.size(); ++i) {
        if (inCertain.count(i)) continue;
        const std::string title = matchKey(all[i].book.title);
        // Without this, untitled books with the same author would form a group.
        if (title.empty()) continue;
        byTitle[title + "|" + matchKey(all[i].book.author.value_or(""))].push_back(i);
    }
    for (const auto& [key, members] : byTitle) {
        if (members.size() < 2) continue;
        // One ISBN beside books that have none is still a probable group; two different ones drop
        // the whole group.
        std::set<std::string> isbns;
        for (const size_t i : members) {
            if (!all[i].isbnNorm.empty()) isbns.insert(all[i].isbnNorm);
        }
        if (isbns.size() > 1) continue;  // different editions
        std::vector<Candidate> group;
        for (const size_t i : members) group.push_back(all[i]);
        scan.probableGroups.push_back(makeGroup("title:" + key, false, std::move(group)));
    }
    return scan;
}

corewire::CoreMergeReport mergeCertainDuplicates(DbSession& session) {
    corewire::CoreMergeReport report;
    // The scan is complete before the first merge, and since its groups share no book, merging one
    // leaves the others valid.
    for (const auto& g : scanDuplicates(session).certainGroups) mergeGroup(session, g, report);
    return report;
}

corewire::CoreMergeReport mergeDuplicateGroup(DbSession& session, const std::string& key) {
    // The group is built again from the current data, so the kept book may differ from that of an
    // earlier scan.
    const corewire::CoreDuplicateScan scan = scanDuplicates(session);
    for (const auto* groups : {&scan.certainGroups, &scan.probableGroups}) {
        for (const auto& g : *groups) {
            if (g.key != key) continue;
            corewire::CoreMergeReport report;
            mergeGroup(session, g, report);
            return report;
        }
    }
    // Reached before anything is written.
    throw std::runtime_error("no duplicate group with this key");
}

uint32_t countDuplicateSurplus(DbSession& session) {
    uint32_t n = 0;
    for (const auto& g : scanDuplicates(session).certainGroups) n += static_cast<uint32_t>(g.others.size());
    return n;
}

}  // namespace core
