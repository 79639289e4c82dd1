/*
 * Keeps a library's books in SQLite and turns rows into CoreBook records or straight into wire
 * bytes. Whole-book reads share one column list, and both readers address it by number, so the
 * list, readBook and encodeRow must change together. Inserts and updates bind their common fields
 * in one place and store a normalized ISBN beside the one given; imports, read records and ISBN
 * lookups match on that form. Times come from the store's clock unless the book or the import file
 * brings its own. No method opens a transaction, so a caller that needs several statements to hold
 * together supplies one.
 */
#include "books_store.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <ctime>
#include <random>
#include <stdexcept>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "corewire/wire_writer.h"
#include "database.h"
#include "corewire/bounded_json.h"

namespace core {

using corewire::CoreBook;

namespace {

// Borrowed, lent and wished-by are not stored. A book is borrowed while one of its copies came
// from elsewhere (borrowed or temporary), lent while a loan of one of its copies runs; wished-by
// names the household readers who wish it (absent when none does), joined by the unit separator
// and put in name order here, which costs the long list less than a sorted subquery per row.
constexpr const char* kDerivedColumns =
    "EXISTS (SELECT 1 FROM copies c WHERE c.book_id = b.id"
    " AND (c.status = 'borrowed' OR c.is_temporary = 1)) AS is_borrowed, "
    "EXISTS (SELECT 1 FROM copies c JOIN loans l ON l.copy_id = c.id"
    " WHERE c.book_id = b.id AND l.status = 'active') AS is_lent, "
    "(SELECT group_concat(r.name, char(31)) FROM reader_wishes w JOIN readers r ON r.id = w.reader_id"
    " WHERE w.book_id = b.id) AS wished_by";

// These are columns 0 to 24 and the derived ones follow as 25 to 27. A column added anywhere but
// at the very end shifts the numbers used by the readers. isbn_norm is not selected: it serves
// matching only.
constexpr const char* kStoredColumns =
    "b.id, b.title, b.author, b.isbn, b.summary, b.publisher, b.publication_year, b.cover_url, "
    "b.large_cover_url, b.reading_status, b.shelf_position, b.user_rating, b.subjects, b.created_at, "
    "b.updated_at, b.finished_reading_at, b.started_reading_at, b.owned, b.price, b.digital_formats, "
    "b.private, b.page_count, b.added_at, b.hub_cover_upload_failed_at, b.wanted";

std::string selectBooks(const char* tail) {
    return std::string("SELECT ") + kStoredColumns + ", " + kDerivedColumns + " FROM books b " + tail;
}

std::string bookNotFound(const std::string& uuid) { return "Book not found: " + uuid; }

// digital_formats holds a JSON array of texts.
std::optional<std::string> encodeTextList(const std::optional<std::vector<std::string>>& list) {
    // An absent list becomes NULL and an empty one becomes [], so the two stay distinct when read
    // back.
    if (!list) return std::nullopt;
    // With the replace handler, bytes that are not valid UTF-8 become the replacement character;
    // the default handler would throw and fail the write.
    return nlohmann::json(*list).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A JSON value of another shape throws, which also ends the listing that was reading the row.
std::vector<std::string> decodeTextList(const std::string& text) {
    const nlohmann::json parsed = corewire::parseBoundedJson(text);
    const bool texts = parsed.is_array() &&
                       std::all_of(parsed.begin(), parsed.end(), [](const nlohmann::json& v) { return v.is_string(); });
    if (!texts) throw std::runtime_error("stored digital_formats is not a JSON array of texts");
    return parsed.get<std::vector<std::string>>();
}

std::optional<bool> optFlag(Statement& st, int column) {
    if (st.isNull(column)) return std::nullopt;
    return st.columnBool(column);
}

// The names of the wished_by column, in name order.
std::vector<std::string> wishedNames(std::string_view joined) {
    // Expects a value that is not NULL: an empty text would give one empty name, not an empty
    // list. Two names joined by one separator pass the loop once, and the last name is added after
    // it.
    std::vector<std::string> names;
    size_t start = 0;
    for (size_t sep; (sep = joined.find('\x1f', start)) != std::string_view::npos; start = sep + 1) {
        names.emplace_back(joined.substr(start, sep - start));
    }
    names.emplace_back(joined.substr(start));
    // group_concat promises no order here, so sorting makes the result stable. The order is by
    // bytes: 'Zoe' comes before 'anna'.
    std::sort(names.begin(), names.end());
    return names;
}

CoreBook readBook(Statement& st) {
    CoreBook b;
    b.id = st.columnText(0);
    b.title = st.columnText(1);
    b.author = st.columnOptText(2);
    b.isbn = st.columnOptText(3);
    b.summary = st.columnOptText(4);
    b.publisher = st.columnOptText(5);
    b.publicationYear = st.columnOptInt(6);
    b.coverUrl = st.columnOptText(7);
    b.largeCoverUrl = st.columnOptText(8);
    b.readingStatus = st.columnOptText(9);
    b.shelfPosition = st.columnOptInt(10);
    b.userRating = st.columnOptInt(11);
    b.subjects = st.columnOptText(12);
    b.createdAt = st.columnOptText(13);
    b.updatedAt = st.columnOptText(14);
    b.finishedReadingAt = st.columnOptText(15);
    b.startedReadingAt = st.columnOptText(16);
    b.owned = st.columnBool(17);
    b.price = st.columnOptDouble(18);
    if (!st.isNull(19)) b.digitalFormats = decodeTextList(st.columnText(19));
    b.isPrivate = st.columnBool(20);
    b.pageCount = st.columnOptInt(21);
    b.addedAt = st.columnOptText(22);
    b.hubCoverUploadFailedAt = st.columnOptText(23);
    b.wanted = st.columnBool(24);
    b.isBorrowed = optFlag(st, 25);
    b.isLent = optFlag(st, 26);
    // group_concat over no rows is NULL, so a book nobody wishes keeps wishedBy absent.
    if (!st.isNull(27)) b.wishedBy = wishedNames(st.columnView(27));
    return b;
}

// An ISBN without a digit or an X, such as '-', counts as none. It is stored as NULL, which equals
// nothing in SQL, so books without an ISBN never match each other.
std::optional<std::string> normalizedOrNull(const std::optional<std::string>& isbn) {
    if (!isbn) return std::nullopt;
    std::string norm = normalizeIsbn(*isbn);
    if (norm.empty()) return std::nullopt;
    return norm;
}

// Binds ?2..?22 and ?24 of the insert and the update, which share their positions; ?1 (the id),
// ?23 (added date) and ?25 (wanted) differ between the two and are bound by each.
void bindBookFields(Statement& st, const CoreBook& book, const std::string& now) {
    // The ISBN is bound twice: as given at ?4 for showing, normalized at ?5 for matching. ?15 is
    // the stamp of this write; the insert uses it for created_at as well as updated_at.
    st.bindText(2, book.title)
        .bindOptText(3, book.author)
        .bindOptText(4, book.isbn)
        .bindOptText(5, normalizedOrNull(book.isbn))
        .bindOptText(6, book.summary)
        .bindOptText(7, book.publisher)
        .bindOptInt(8, book.publicationYear)
        .bindOptText(9, book.coverUrl)
        .bindOptText(10, book.largeCoverUrl)
        .bindOptText(11, book.readingStatus)
        .bindOptInt(12, book.shelfPosition)
        .bindOptInt(13, book.userRating)
        .bindOptText(14, book.subjects)
        .bindText(15, now)
        .bindOptText(16, book.finishedReadingAt)
        .bindOptText(17, book.startedReadingAt)
        .bindBool(18, book.owned)
        .bindOptDouble(19, book.price)
        .bindOptText(20, encodeTextList(book.digitalFormats))
        .bindBool(21, book.isPrivate)
        .bindOptInt(22, book.pageCount)
        .bindOptText(24, book.hubCoverUploadFailedAt);
}


}  // namespace

// Brings both ISBN lengths to one form, so a book entered with ten digits matches the same book
// entered with thirteen. '0-306-40615-2' is cleaned to 0306406152 and comes out as 9780306406157.
// Text that is not a ten-place ISBN comes back merely cleaned, with neither its length nor its
// check digit tested.
std::string normalizeIsbn(std::string_view isbn) {
    std::string clean;
    for (const char c : isbn) {
        if (c >= '0' && c <= '9') clean += c;
        else if (c == 'x' || c == 'X') clean += 'X';
    }
    // An X may stand only in the last place. find gives npos when there is none, which is also at
    // least 9, so plain digits pass too.
    if (clean.size() == 10 && clean.find('X') >= 9) {
        // The old check digit is dropped without being tested, since the thirteen-digit form
        // computes its own.
        std::string isbn13 = "978" + clean.substr(0, 9);
        int sum = 0;
        for (size_t i = 0; i < 12; ++i) sum += (isbn13[i] - '0') * (i % 2 ? 3 : 1);
        // For 978030640615 the weighted sum is 93, so the digit is 10 - 3 = 7. The outer remainder
        // turns a 10, from a sum ending in 0, into the digit 0.
        isbn13 += static_cast<char>('0' + (10 - sum % 10) % 10);
        return isbn13;
    }
    return clean;
}

std::string newUuid() {
    thread_local std::random_device device;
    std::array<uint8_t, 16> bytes{};
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const uint32_t word = device();
        for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<uint8_t>(word >> (8 * k));
    }
    // The high half of byte 6 becomes 4, the UUID version for random ids.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, the standard variant: 0xFF turns into 0xBF.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char* kHex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes give the usual groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0x0F];
    }
    return out;
}

// Parts of fixed width, largest first and in UTC, let these stamps sort as text in time order.
std::string utcNowText() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    // gmtime_r fills the caller's struct; plain gmtime shares one buffer between threads.
    gmtime_r(&secs, &tm);
    // Seven 32-bit ints of up to 11 characters, seven separators and the end mark need at most 85
    // bytes.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
    return buf;
}

BooksStore::BooksStore(DbSession& session, Clock now) : _session(session), _now(std::move(now)) {}

std::vector<CoreBook> BooksStore::list(const std::optional<std::string>& title,
                                       const std::optional<std::string>& tag) {
    std::vector<CoreBook> books;
    forEach(title, tag, [&](const CoreBook& b) { books.push_back(b); });
    return books;
}

namespace {

// The order is that of the books_order index, so a large library is not sorted row by row.
// instr() rather than LIKE: a title filter holding % or _ means those characters.
// A subjects text that is no JSON array matches no shelf instead of failing the list.
std::string listSql() {
    // An absent filter is bound as NULL and lets every book through. The tag 'Crime' matches the
    // subjects 'Crime' and 'Fiction > Crime', whose last 5 + 3 characters are ' > Crime', but not
    // 'Fiction > Crime > Noir'. Books without a shelf position come last, because IS NULL sorts 0
    // before 1; equal positions put the newest added date first.
    return selectBooks("WHERE (?1 IS NULL OR instr(lower(b.title), lower(?1)) > 0) "
                             "AND (?2 IS NULL OR EXISTS ("
                             "  SELECT 1 FROM json_each(CASE WHEN json_valid(b.subjects) "
                             "    AND json_type(b.subjects) = 'array' THEN b.subjects ELSE '[]' END) s "
                             "  WHERE s.type = 'text' AND (s.value = ?2 OR "
                             "    substr(s.value, -(length(?2) + 3)) = ' > ' || ?2))) "
                             "ORDER BY b.shelf_position IS NULL, b.shelf_position, b.added_at DESC");
}

// The presence mark goes first and the value follows only when there is one, so NULL and an empty
// text stay distinct on the wire.
void writeOptColumnText(corewire::WireWriter& w, Statement& st, int column) {
    const bool present = !st.isNull(column);
    w.writePresence(present);
    if (present) w.writeString(st.columnView(column));
}

void writeOptColumnInt(corewire::WireWriter& w, Statement& st, int column) {
    const bool present = !st.isNull(column);
    w.writePresence(present);
    if (present) w.writeI32(st.columnInt(column));
}

void writeOptColumnFlag(corewire::WireWriter& w, Statement& st, int column) {
    const bool present = !st.isNull(column);
    w.writePresence(present);
    if (present) w.writeBool(st.columnBool(column));
}

void writeTexts(corewire::WireWriter& w, const std::vector<std::string>& texts) {
    w.writeCount(texts.size());
    for (const std::string& t : texts) w.writeString(t);
}

// readBook's record in sse_encode_core_book's field order, from the columns themselves.
void encodeRow(Statement& st, corewire::WireWriter& w) {
    // The id is optional in the record, so it takes a presence mark even though it is written for
    // every row.
    w.writePresence(true);
    w.writeString(st.columnView(0));
    w.writeString(st.columnView(1));
    for (int column : {2, 3, 4, 5}) writeOptColumnText(w, st, column);
    writeOptColumnInt(w, st, 6);
    for (int column : {7, 8, 9}) writeOptColumnText(w, st, column);
    writeOptColumnInt(w, st, 10);
    writeOptColumnInt(w, st, 11);
    for (int column : {12, 13, 14, 15, 16}) writeOptColumnText(w, st, column);
    w.writeBool(st.columnBool(17));
    w.writePresence(!st.isNull(18));
    if (!st.isNull(18)) w.writeF64(st.columnDouble(18));
    w.writePresence(!st.isNull(19));
    // Uses the same decoding as readBook, so both ways of reading a row accept the same values and
    // give the same list.
    if (!st.isNull(19)) writeTexts(w, decodeTextList(st.columnText(19)));
    w.writeBool(st.columnBool(20));
    writeOptColumnInt(w, st, 21);
    writeOptColumnText(w, st, 22);
    writeOptColumnText(w, st, 23);
    // Column 24 is passed over here and written after the two derived flags, where the record's
    // field order has it.
    writeOptColumnFlag(w, st, 25);
    writeOptColumnFlag(w, st, 26);
    w.writePresence(true);
    w.writeBool(st.columnBool(24));
    w.writePresence(!st.isNull(27));
    if (!st.isNull(27)) writeTexts(w, wishedNames(st.columnView(27)));
}

}  // namespace

void BooksStore::forEach(const std::optional<std::string>& title, const std::optional<std::string>& tag,
                         const std::function<void(const CoreBook&)>& visit) {
    // `visit` runs while the statement is still open and gets a reference to a temporary, so a
    // visitor that keeps the book must copy it, as list does.
    Statement st(_session, listSql());
    st.bindOptText(1, title);
    st.bindOptText(2, tag);
    while (st.step()) visit(readBook(st));
}

int32_t BooksStore::encodeEach(const std::optional<std::string>& title, const std::optional<std::string>& tag,
                               corewire::WireWriter& out) {
    // Sends every row to the one writer, whatever its position.
    return encodeEach(title, tag, [&out](int32_t) -> corewire::WireWriter& { return out; });
}

int32_t BooksStore::encodeEach(const std::optional<std::string>& title, const std::optional<std::string>& tag,
                               const std::function<corewire::WireWriter&(int32_t position)>& writerFor) {
    Statement st(_session, listSql());
    st.bindOptText(1, title);
    st.bindOptText(2, tag);
    int32_t count = 0;
    while (st.step()) {
        // The writer is asked for before each row with the row's position from 0, so a caller can
        // spread rows over several writers. The reference must stay valid until the row is
        // written.
        encodeRow(st, writerFor(count));
        ++count;
    }
    return count;
}

int64_t BooksStore::count() {
    // Wishlist entries are not books of the library.
    Statement st(_session, "SELECT count(*) FROM books WHERE wanted = 0");
    // An aggregate without GROUP BY yields exactly one row, even for an empty table.
    st.step();
    return st.columnInt64(0);
}

// Wishlist entries are found too, unlike in count.
std::optional<CoreBook> BooksStore::find(const std::string& uuid) {
    Statement st(_session, selectBooks("WHERE b.id = ?1"));
    st.bindText(1, uuid);
    if (!st.step()) return std::nullopt;
    return readBook(st);
}

CoreBook BooksStore::get(const std::string& uuid) {
    auto book = find(uuid);
    if (!book) throw std::runtime_error(bookNotFound(uuid));
    return std::move(*book);
}

// Returns the whole record; add does the same insert and returns only the id.
CoreBook BooksStore::create(const CoreBook& book) {
    const std::string id = newUuid();
    const std::string now = _now();
    insert(id, book, now);
    // The stored record, from what was bound rather than read back: a new book has no copies,
    // loans or wishes yet, and SQLite keeps a NaN price as NULL.
    CoreBook stored = book;
    stored.id = id;
    stored.createdAt = now;
    stored.updatedAt = now;
    stored.addedAt = book.addedAt.value_or(now);
    if (stored.price && std::isnan(*stored.price)) stored.price.reset();
    stored.wanted = book.wanted.value_or(false);
    // Whatever the caller set in these three is dropped: they are derived from other tables and
    // have no column in books.
    stored.isBorrowed = false;
    stored.isLent = false;
    stored.wishedBy.reset();
    return stored;
}

CoreBook BooksStore::createUnlessHeld(const CoreBook& book) {
    // A book without a usable ISBN is created unchecked, and a wishlist entry counts as held. The
    // check and the insert are separate statements, so they need the caller's write transaction to
    // hold together against other connections.
    if (const auto norm = normalizedOrNull(book.isbn)) {
        Statement st(_session, "SELECT 1 FROM books WHERE isbn_norm = ?1 LIMIT 1");
        st.bindText(1, *norm);
        if (st.step()) throw IsbnAlreadyHeld(*book.isbn);
    }
    return create(book);
}

IsbnAlreadyHeld::IsbnAlreadyHeld(const std::string& isbn)
    : std::runtime_error("A book with ISBN " + isbn + " is already in the library") {}

std::string BooksStore::add(const CoreBook& book) {
    std::string id = newUuid();
    insert(id, book, _now());
    return id;
}

void BooksStore::insert(const std::string& id, const CoreBook& book, const std::string& now) {
    // Kept prepared: bulk work inserts thousands of books in one transaction.
    Statement st(_session,
                 "INSERT INTO books (id, title, author, isbn, isbn_norm, summary, publisher, publication_year, "
                 "cover_url, large_cover_url, reading_status, shelf_position, user_rating, subjects, created_at, "
                 "updated_at, finished_reading_at, started_reading_at, owned, price, digital_formats, private, "
                 "page_count, added_at, hub_cover_upload_failed_at, wanted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                 "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25)",
                 Statement::Cached{});
    st.bindText(1, id);
    bindBookFields(st, book, now);
    // An absent added date becomes the time of this insert and an absent wanted becomes false. The
    // update instead keeps the stored values in both cases.
    st.bindText(23, book.addedAt.value_or(now)).bindBool(25, book.wanted.value_or(false));
    st.run();
}

CoreBook BooksStore::update(const std::string& uuid, const CoreBook& book) {
    // The application sends large_cover_url, shelf_position, wanted (and the added date) absent
    // when it does not know them: absent keeps the stored value there. created_at is the core's.
    Statement st(_session,
                 "UPDATE books SET title = ?2, author = ?3, isbn = ?4, isbn_norm = ?5, summary = ?6, "
                 "publisher = ?7, publication_year = ?8, cover_url = ?9, "
                 "large_cover_url = COALESCE(?10, large_cover_url), reading_status = ?11, "
                 "shelf_position = COALESCE(?12, shelf_position), user_rating = ?13, subjects = ?14, "
                 "updated_at = ?15, finished_reading_at = ?16, started_reading_at = ?17, owned = ?18, "
                 "price = ?19, digital_formats = ?20, private = ?21, page_count = ?22, "
                 "added_at = COALESCE(?23, added_at), hub_cover_upload_failed_at = ?24, "
                 "wanted = COALESCE(?25, wanted) WHERE id = ?1");
    // Apart from the COALESCE columns, an absent field overwrites the stored one with NULL, so the
    // caller has to pass the whole book and not just its changes. The COALESCE columns in turn
    // cannot be cleared here.
    st.bindText(1, uuid);
    bindBookFields(st, book, _now());
    st.bindOptText(23, book.addedAt);
    if (book.wanted) st.bindBool(25, *book.wanted);
    else st.bindNull(25);
    st.run();
    // SQLite counts a matched row even when its values stay the same, so 0 means that no such id
    // exists.
    if (_session.changes() == 0) throw std::runtime_error(bookNotFound(uuid));
    // Read back because the values COALESCE kept are known only to the table.
    return get(uuid);
}

void BooksStore::remove(const std::string& uuid) {
    // Copies, notes, memberships, wishes and loans reference books ON DELETE CASCADE.
    Statement st(_session, "DELETE FROM books WHERE id = ?1");
    st.bindText(1, uuid).run();
    // Rows removed by the cascade are not in this number; it speaks of the book alone.
    if (_session.changes() == 0) throw std::runtime_error(bookNotFound(uuid));
}

namespace {

// An id a file may bring along: what this core hands out (UUID text), nothing that would not
// fit in a path segment.
bool usableId(const std::optional<std::string>& id) {
    // isalnum is undefined for negative values, so the lambda takes its characters unsigned: bytes
    // above 127 may be negative as plain char.
    return id && !id->empty() && id->size() <= 64 &&
           std::all_of(id->begin(), id->end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

}  // namespace

// Looks for each book by id first, then by ISBN among books not yet taken, and inserts it when
// neither finds one. With one stored book of an ISBN and two in the file, the first updates the
// stored book and the second is created.
BooksStore::ImportCounts BooksStore::importBooks(const std::vector<CoreBook>& books) {
    ImportCounts counts;
    // Each book of the library takes at most one book of the file: two books of the file that
    // share an ISBN stay two books.
    std::unordered_set<std::string> taken;
    Statement byIsbn(_session, "SELECT id FROM books WHERE isbn_norm = ?1 ORDER BY owned DESC, rowid");
    Statement dates(_session,
                    "UPDATE books SET created_at = COALESCE(?2, created_at), updated_at = COALESCE(?3, updated_at) "
                    "WHERE id = ?1");
    for (const CoreBook& book : books) {
        std::optional<std::string> target;
        if (usableId(book.id) && !taken.contains(*book.id) && find(*book.id)) target = book.id;
        if (!target) {
            if (const auto norm = normalizedOrNull(book.isbn)) {
                // The last search may have stopped in the middle of its rows, so the statement is
                // reset before it is bound again.
                byIsbn.reset();
                byIsbn.bindText(1, *norm);
                while (!target && byIsbn.step()) {
                    std::string id = byIsbn.columnText(0);
                    if (!taken.contains(id)) target = std::move(id);
                }
            }
        }
        if (target) {
            update(*target, book);
            ++counts.updated;
        } else {
            // An id that is unusable, or that an earlier book of the file took, gives way to a new
            // one, so file books sharing an id also stay separate.
            const bool idFree = usableId(book.id) && !taken.contains(*book.id) && !find(*book.id);
            target = idFree ? *book.id : newUuid();
            insert(*target, book, _now());
            ++counts.created;
        }
        // Created books are entered too; otherwise the next file book with the same ISBN would
        // find this row and overwrite it.
        taken.insert(*target);
        // The file's own dates win over the stamps of this write.
        dates.reset();
        // Must follow the write, which stamps updated_at itself. A date absent from the file
        // leaves the stored one alone.
        dates.bindText(1, *target).bindOptText(2, book.createdAt).bindOptText(3, book.updatedAt).run();
    }
    return counts;
}

// Gives the state and id of the busy copy with the lowest rowid, or nothing when none is busy. A
// borrowed copy that is also on loan reports 'lent'. Unlike is_borrowed, a temporary copy is not
// busy for that reason alone.
std::optional<std::pair<std::string, std::string>> BooksStore::busyCopy(const std::string& uuid) {
    Statement st(_session,
                 "SELECT CASE WHEN EXISTS (SELECT 1 FROM loans l WHERE l.copy_id = c.id AND l.status = 'active')"
                 " THEN 'lent' ELSE 'borrowed' END, c.id FROM copies c WHERE c.book_id = ?1 AND"
                 " (c.status = 'borrowed' OR EXISTS (SELECT 1 FROM loans l WHERE l.copy_id = c.id AND l.status = 'active'))"
                 " ORDER BY c.rowid LIMIT 1");
    st.bindText(1, uuid);
    if (!st.step()) return std::nullopt;
    return std::pair(st.columnText(0), st.columnText(1));
}

// Three ids get positions 0, 1 and 2; books not named keep theirs, and an id named twice ends at
// its later place. An unknown id throws after the earlier rows were written, so undoing those
// takes the caller's transaction.
void BooksStore::reorder(const std::vector<std::string>& bookIds) {
    Statement st(_session, "UPDATE books SET shelf_position = ?2, updated_at = ?3 WHERE id = ?1");
    const std::string now = _now();
    for (size_t i = 0; i < bookIds.size(); ++i) {
        st.reset();
        st.bindText(1, bookIds[i]).bindInt(2, static_cast<int32_t>(i)).bindText(3, now).run();
        if (_session.changes() == 0) throw std::runtime_error(bookNotFound(bookIds[i]));
    }
}

std::optional<std::string> BooksStore::findReadMatch(const CoreBook& book) {
    // An ISBN that finds nothing falls through to title and author, so another edition of the same
    // book can match.
    if (const auto norm = normalizedOrNull(book.isbn)) {
        Statement st(_session, "SELECT id FROM books WHERE isbn_norm = ?1 ORDER BY owned DESC, rowid LIMIT 1");
        st.bindText(1, *norm);
        if (st.step()) return st.columnText(0);
    }
    Statement st(_session,
                 "SELECT id FROM books WHERE lower(trim(title)) = lower(trim(?1)) "
                 "AND lower(trim(COALESCE(author, ''))) = lower(trim(COALESCE(?2, ''))) "
                 "ORDER BY owned DESC, rowid LIMIT 1");
    // Author NULL and a blank author compare as equal through COALESCE; a plain comparison with
    // NULL would never match.
    st.bindText(1, book.title).bindOptText(2, book.author);
    if (st.step()) return st.columnText(0);
    return std::nullopt;
}

corewire::CoreReadRecord BooksStore::recordRead(const CoreBook& book) {
    corewire::CoreReadRecord out;
    const std::string now = _now();
    if (const auto id = findReadMatch(book)) {
        const CoreBook before = get(*id);
        // Taken from the record as it was before the update, which sets the status to 'read' in
        // any case. An absent status counts as not read.
        out.wasAlreadyRead = before.readingStatus == "read";
        Statement st(_session,
                     "UPDATE books SET reading_status = 'read', "
                     "finished_reading_at = COALESCE(finished_reading_at, ?2), updated_at = ?2 WHERE id = ?1");
        // A finishing date already stored is kept, so recording a book again changes only its
        // updated_at.
        st.bindText(1, *id).bindText(2, now).run();
        out.book = get(*id);
        return out;
    }
    // With no match the book is created as finished now, replacing any status, finishing date or
    // wish it came with.
    CoreBook added = book;
    added.readingStatus = "read";
    added.finishedReadingAt = now;
    added.wanted = false;
    out.book = create(added);
    out.created = true;
    return out;
}

std::vector<corewire::CoreLibraryIsbnStatus> BooksStore::isbnStatus(const std::vector<std::string>& isbns) {
    std::vector<corewire::CoreLibraryIsbnStatus> out;
    Statement st(_session,
                 "SELECT owned, COALESCE(reading_status, 'to_read') FROM books WHERE isbn_norm = ?1 "
                 "ORDER BY owned DESC, rowid LIMIT 1");
    // ISBNs that are blank or unknown here are skipped, so the result can be shorter than the
    // input and must be matched by ISBN, not by position. Each entry carries the ISBN as it was
    // asked, not its normalized form.
    for (const std::string& isbn : isbns) {
        const std::string norm = normalizeIsbn(isbn);
        if (norm.empty()) continue;
        st.reset();
        st.bindText(1, norm);
        if (!st.step()) continue;
        out.push_back({isbn, st.columnBool(0), st.columnText(1)});
    }
    return out;
}

// SQLite builds the whole JSON text. An empty table gives totals of 0 and an empty 'daily' array.
// 'total' sums every kind, so it exceeds the two named totals together if rows of another kind
// exist.
std::string BooksStore::viewStatsJson() {
    Statement st(_session,
                 "SELECT json_object("
                 " 'total_peer', COALESCE((SELECT sum(count) FROM view_stats WHERE kind = 'peer'), 0),"
                 " 'total_follower', COALESCE((SELECT sum(count) FROM view_stats WHERE kind = 'follower'), 0),"
                 " 'total', COALESCE((SELECT sum(count) FROM view_stats), 0),"
                 " 'daily', (SELECT json_group_array(json_object('day', day, 'peer', peer, 'follower', follower))"
                 "   FROM (SELECT day, sum(CASE WHEN kind = 'peer' THEN count ELSE 0 END) AS peer,"
                 "     sum(CASE WHEN kind = 'follower' THEN count ELSE 0 END) AS follower"
                 "     FROM view_stats GROUP BY day ORDER BY day)))");
    // A SELECT without FROM gives one row, so the text is there even without any views.
    st.step();
    return st.columnText(0);
}

}  // namespace core
