/*
 * Fills gaps in books the library already holds, taking author, ISBN, publisher and year from
 * spreadsheet rows. The books are read once into memory and indexed by ISBN and by title key. The
 * rows are then walked twice: first to count rows that name the same book, then to match each
 * remaining row to exactly one book and write what that book lacks. Writes go to the database, the
 * journal and the in-memory flags together, so a later row sees what an earlier one filled. A
 * separate query finds the day that added the most books without an ISBN.
 */
#include "completion_import.h"

#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "core/db/books_store.h"
#include "core/db/database.h"

namespace core {

namespace {

// At most this many skipped rows are listed; the counts cover all of them.
constexpr size_t kMaxListedSkips = 500;

// What matching needs to know of a book. The flags start from the database and must be set after
// each write, or a second row matching the same book would overwrite the first row's value.
struct BookRow {
    std::string id;
    std::string authorKey;
    bool hasAuthor = false, hasIsbn = false, hasPublisher = false, hasYear = false;
};

// Blank text counts as missing, but a value that passes is returned as it was written, with its
// case and outer blanks.
std::optional<std::string> nonEmpty(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    const std::string k = matchKey(*v);
    if (k.empty()) return std::nullopt;
    return v;
}

}  // namespace

// A blank is held back until the next other character arrives, so leading and trailing ones drop
// out: "  Les  Mots " gives "les mots". Bytes above ASCII pass unchanged, so "É" and "é" stay
// different.
std::string matchKey(const std::string& text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u == ' ' || u == '\t' || u == '\n' || u == '\r') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += (u >= 'A' && u <= 'Z') ? static_cast<char>(u + 32) : c;
    }
    return out;
}

corewire::CoreImportCompletionReport completeFromRows(DbSession& session,
                                                     const std::vector<corewire::CoreImportRow>& rows) {
    corewire::CoreImportCompletionReport report;
    report.batchId = newUuid();
    report.rowsRead = static_cast<int64_t>(rows.size());

    std::vector<BookRow> books;
    std::unordered_map<std::string, std::vector<size_t>> byIsbn;
    std::unordered_map<std::string, std::vector<size_t>> byTitle;
    {
        Statement st(session,
                     "SELECT id, title, author, isbn_norm, publisher, publication_year FROM books ORDER BY rowid");
        while (st.step()) {
            BookRow b;
            b.id = st.columnText(0);
            b.authorKey = matchKey(st.columnText(2));
            b.hasAuthor = !b.authorKey.empty();
            const std::string isbn = st.columnText(3);
            b.hasIsbn = !isbn.empty();
            b.hasPublisher = !matchKey(st.columnText(4)).empty();
            b.hasYear = !st.isNull(5);
            const size_t i = books.size();
            if (b.hasIsbn) byIsbn[isbn].push_back(i);
            byTitle[matchKey(st.columnText(1))].push_back(i);
            books.push_back(std::move(b));
        }
    }

    // Rows of the file that name the same book: the file itself does not say which values hold.
    std::map<std::string, int> keysInFile;
    // The "i:" and "t:" prefixes keep an ISBN from colliding with a title. A row with an ISBN and
    // one with just the same title get different keys, so both go on to matching.
    auto rowKey = [](const corewire::CoreImportRow& r) {
        const std::string isbn = r.isbn ? normalizeIsbn(*r.isbn) : std::string();
        if (!isbn.empty()) return "i:" + isbn;
        return "t:" + matchKey(r.title) + "|" + matchKey(r.author.value_or(""));
    };
    // Counted before any matching, so that the first of two equal rows is refused as well as the
    // second.
    for (const auto& r : rows) ++keysInFile[rowKey(r)];

    const std::string now = utcNowText();
    auto skip = [&](const corewire::CoreImportRow& r, const char* reason) {
        if (report.skipped.size() < kMaxListedSkips) report.skipped.push_back({r.title, r.author, reason});
    };
    // Also the place where fieldsWritten grows: call it once for each field written, as the
    // completed count below depends on it.
    auto journal = [&](const std::string& bookId, const char* field, const std::string& value) {
        Statement st(session,
                     "INSERT INTO metadata_fill_journal (batch_id, book_id, field, old_value, new_value, created_at)"
                     " VALUES (?1, ?2, ?3, NULL, ?4, ?5)");
        st.bindText(1, report.batchId).bindText(2, bookId).bindText(3, field).bindText(4, value).bindText(5, now);
        st.run();
        ++report.fieldsWritten;
    };

    for (const auto& row : rows) {
        if (keysInFile[rowKey(row)] > 1) {
            ++report.ambiguous;
            skip(row, "ambiguous_in_file");
            continue;
        }
        std::vector<size_t> candidates;
        const std::string isbn = row.isbn ? normalizeIsbn(*row.isbn) : std::string();
        // An ISBN hit settles the match without comparing titles. A row whose ISBN the library
        // lacks falls back to its title.
        if (!isbn.empty() && byIsbn.count(isbn)) {
            candidates = byIsbn[isbn];
        } else {
            const auto it = byTitle.find(matchKey(row.title));
            const std::string author = matchKey(row.author.value_or(""));
            if (it != byTitle.end()) {
                for (const size_t i : it->second) {
                    // An author missing on either side does not prevent a match; two different
                    // authors do.
                    if (author.empty() || !books[i].hasAuthor || books[i].authorKey == author) candidates.push_back(i);
                }
            }
            // A book found by title but carrying another ISBN is another edition.
            if (!isbn.empty()) {
                std::vector<size_t> kept;
                for (const size_t i : candidates) {
                    if (!books[i].hasIsbn) kept.push_back(i);
                }
                candidates = kept;
            }
        }
        if (candidates.empty()) {
            ++report.noMatch;
            skip(row, "no_match");
            continue;
        }
        if (candidates.size() > 1) {
            ++report.ambiguous;
            skip(row, "ambiguous_in_library");
            continue;
        }
        // A reference, so the flags set below are seen by later rows.
        BookRow& book = books[candidates.front()];
        const int64_t before = report.fieldsWritten;
        if (const auto author = nonEmpty(row.author); author && !book.hasAuthor) {
            Statement st(session, "UPDATE books SET author = ?2, updated_at = ?3 WHERE id = ?1");
            st.bindText(1, book.id).bindText(2, *author).bindText(3, now);
            st.run();
            journal(book.id, "author", *author);
            book.hasAuthor = true;
        }
        // byIsbn needs no update here: another row with this ISBN would share the row key and be
        // skipped as ambiguous.
        if (!isbn.empty() && !book.hasIsbn) {
            Statement st(session, "UPDATE books SET isbn = ?2, isbn_norm = ?3, updated_at = ?4 WHERE id = ?1");
            st.bindText(1, book.id).bindText(2, *row.isbn).bindText(3, isbn).bindText(4, now);
            st.run();
            journal(book.id, "isbn", *row.isbn);
            book.hasIsbn = true;
        }
        if (const auto publisher = nonEmpty(row.publisher); publisher && !book.hasPublisher) {
            Statement st(session, "UPDATE books SET publisher = ?2, updated_at = ?3 WHERE id = ?1");
            st.bindText(1, book.id).bindText(2, *publisher).bindText(3, now);
            st.run();
            journal(book.id, "publisher", *publisher);
            book.hasPublisher = true;
        }
        if (row.publicationYear && !book.hasYear) {
            Statement st(session, "UPDATE books SET publication_year = ?2, updated_at = ?3 WHERE id = ?1");
            st.bindText(1, book.id).bindInt(2, *row.publicationYear).bindText(3, now);
            st.run();
            journal(book.id, "publication_year", std::to_string(*row.publicationYear));
            book.hasYear = true;
        }
        // A matched row that adds nothing raises no counter but rowsRead.
        if (report.fieldsWritten > before) ++report.completed;
    }
    return report;
}

// Days with equal counts are settled for the latest one. There is no minimum, so a single book
// without an ISBN already gives a cluster of 1; nullopt means there is none.
std::optional<corewire::CoreNoIsbnCluster> noIsbnCluster(DbSession& session) {
    Statement st(session,
                 "SELECT substr(COALESCE(added_at, created_at), 1, 10) AS day, count(*) AS n FROM books"
                 " WHERE trim(COALESCE(isbn, '')) = '' GROUP BY day ORDER BY n DESC, day DESC LIMIT 1");
    if (!st.step()) return std::nullopt;
    return corewire::CoreNoIsbnCluster{st.columnText(0), st.columnInt64(1)};
}

}  // namespace core
