// Collections over HTTP: list, create, rename, delete, their books and volume numbers, a book's
// collections, the favourites, and import books from a file.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalog_route_parts.h"
#include "core/db/books_store.h"
#include "core/db/collections_store.h"
#include "core/db/database.h"
#include "core/db/operation_log.h"
#include "core/http/http_server.h"
#include "core/runtime/runtime.h"
#include "corewire/records/core_collection.h"
#include "json_util.h"
#include "route_db.h"
#include "route_table.h"
#include "corewire/bounded_json.h"

namespace core::http {

using corewire::CoreCollection;
using nlohmann::json;

namespace {

// An absent description becomes an explicit null, so the key is there in every reply. The create,
// list and bookCollections handlers share this one shape.
json collectionJson(const CoreCollection& c) {
    return json{{"id", c.id},
                {"name", c.name},
                {"description", c.description ? json(*c.description) : json(nullptr)},
                {"source", c.source},
                {"created_at", c.createdAt},
                {"updated_at", c.updatedAt},
                {"total_books", c.totalBooks},
                {"owned_books", c.ownedBooks}};
}

// Walks the whole list and returns a copy, so the result stays valid after the store is gone. An
// unknown id gives nullopt, which the callers turn into a 404.
std::optional<CoreCollection> findCollection(CollectionsStore& store, const std::string& id) {
    for (auto& c : store.list()) {
        if (c.id == id) return c;
    }
    return std::nullopt;
}

void listCollections(Runtime& rt, const Request&, Response& res) {
    const auto all = readingStore<CollectionsStore>(rt, [](CollectionsStore& s) { return s.list(); });
    json out = json::array();
    for (const auto& c : all) out.push_back(collectionJson(c));
    sendJson(res, 200, out);
}

// Answers 201 with the stored collection. The body is read and the name checked before the
// database is opened, so a request without a name never starts a transaction.
void createCollection(Runtime& rt, const Request& req, Response& res) {
    const json body = parseObjectBody(req.body);
    const auto name = textField(body, "name");
    const auto description = textField(body, "description");
    const auto source = textField(body, "source");
    if (!name.value || name.value->empty()) throw badRequest("invalid field \"name\": expected a non-empty string");
    auto db = rt.database();
    DbSession session = db->session();
    Transaction tx(session);
    CollectionsStore store(session, utcNowText);
    CoreCollection result = store.create(*name.value, description.value);
    // The insert and this update share one transaction, so no other connection sees the collection
    // with the store's own source in between. An absent or equal source skips the update.
    if (source.value && *source.value != result.source) {
        // The store makes every collection "manual"; a curated or series origin is kept here.
        Statement st(session, "UPDATE collections SET source = ?2 WHERE id = ?1");
        st.bindText(1, result.id).bindText(2, *source.value).run();
        // The reply is built from result, not read back from the table, so the copy must follow
        // the update.
        result.source = *source.value;
    }
    tx.commit();
    sendJson(res, 201, collectionJson(result));
}

void deleteCollection(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    // Only the exact value "true" takes the branch that deletes books; a missing parameter or any
    // other text removes through the plain path below. The ids of the deleted books go back to the
    // caller.
    if (req.param("with_books") == "true") {
        const auto deleted = writingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { return s.removeWithBooks(id); });
        sendJson(res, 200, json{{"message", "Collection deleted successfully"}, {"deleted_book_ids", deleted}});
        return;
    }
    writingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { s.remove(id); });
    sendJson(res, 200, json{{"message", "Collection deleted successfully"}});
}

void renameCollection(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const auto name = textField(parseObjectBody(req.body), "name");
    if (!name.value || name.value->empty()) throw badRequest("invalid field \"name\": expected a non-empty string");
    writingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { s.rename(id, *name.value); });
    sendJson(res, 200, json{{"success", true}});
}

void deletionPreview(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const auto p = readingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { return s.deletionPreview(id); });
    sendJson(res, 200, json{{"total_books", p.totalBooks}, {"to_delete", p.toDelete}, {"to_keep", p.toKeep}});
}

json collectionBookJson(const corewire::CoreCollectionBook& b) {
    return json{{"book_id", b.bookId},
                {"title", b.title},
                {"isbn", b.isbn ? json(*b.isbn) : json(nullptr)},
                {"author", b.author ? json(*b.author) : json(nullptr)},
                {"cover_url", b.coverUrl ? json(*b.coverUrl) : json(nullptr)},
                {"publisher", b.publisher ? json(*b.publisher) : json(nullptr)},
                {"publication_year", b.publicationYear ? json(*b.publicationYear) : json(nullptr)},
                {"added_at", b.addedAt},
                {"owned", b.owned},
                {"reading_status", b.readingStatus ? json(*b.readingStatus) : json(nullptr)},
                {"volume_number", b.volumeNumber ? json(*b.volumeNumber) : json(nullptr)}};
}

// Wraps the list in an object under "books", whereas listCollections sends a bare array. Clients
// depend on the difference.
void collectionBooks(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const auto books = readingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { return s.books(id); });
    json out = json::array();
    for (const auto& b : books) out.push_back(collectionBookJson(b));
    sendJson(res, 200, json{{"books", std::move(out)}});
}

void removeBook(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const std::string& bookId = req.matches.at(2);
    const bool removed = writingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { return s.removeBook(id, bookId); });
    // A book that was not removed is no error: the status stays 200 and "removed" tells the two
    // cases apart.
    sendJson(res, 200, json{{"success", true}, {"removed", removed}});
}

void setVolumeNumber(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const std::string& bookId = req.matches.at(2);
    const auto volume = int32Field(parseObjectBody(req.body), "volume_number");
    // The optional goes to the store as it is. Unlike the flag in markSeries, an empty value is
    // not refused here.
    writingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { s.setVolumeNumber(id, bookId, volume.value); });
    sendJson(res, 200, json{{"success", true}});
}

void markSeries(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const auto series = boolField(parseObjectBody(req.body), "is_series");
    if (!series.value) throw badRequest("invalid field \"is_series\": expected a bool");
    writingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { s.markAsSeries(id, *series.value); });
    sendJson(res, 200, json{{"success", true}});
}

void bookCollections(Runtime& rt, const Request& req, Response& res) {
    const std::string& bookId = req.matches.at(1);
    const auto all = readingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { return s.bookCollections(bookId); });
    json out = json::array();
    for (const auto& c : all) out.push_back(collectionJson(c));
    sendJson(res, 200, json{{"collections", std::move(out)}});
}

void setBookCollections(Runtime& rt, const Request& req, Response& res) {
    const std::string& bookId = req.matches.at(1);
    const auto ids = textListField(parseObjectBody(req.body), "collection_ids");
    // Only a missing value is refused. An empty list passes this check and reaches the store like
    // any other list.
    if (!ids.value) throw badRequest("invalid field \"collection_ids\": expected a list of strings");
    writingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { s.setBookCollections(bookId, *ids.value); });
    sendJson(res, 200, json{{"success", true}});
}

void favoriteIds(Runtime& rt, const Request&, Response& res) {
    const auto ids = readingStore<CollectionsStore>(rt, [](CollectionsStore& s) { return s.favoriteIds(); });
    sendJson(res, 200, json{{"book_ids", ids}});
}

void toggleFavorite(Runtime& rt, const Request& req, Response& res) {
    const std::string& bookId = req.matches.at(1);
    const bool favorite = writingStore<CollectionsStore>(rt, [&](CollectionsStore& s) { return s.toggleFavorite(bookId); });
    sendJson(res, 200, json{{"favorite", favorite}});
}

void addBook(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    const std::string& bookId = req.matches.at(2);
    const bool added = writingStore<CollectionsStore>(rt, [&](CollectionsStore& s) {
        // The check runs inside the writing callback, on the same store as the insert, and throws
        // before addBook is reached.
        if (!findCollection(s, id)) throw notFound("Collection not found: " + id);
        return s.addBook(id, bookId);
    });
    // 201 means the book was added by this call, 200 that the store reported nothing added; both
    // carry success.
    sendJson(res, added ? 201 : 200, json{{"success", true}, {"added", added}});
}


// --- Import from a file ----------------------------------------------------------------------
// A .csv with a header naming an "isbn" and/or "title" column (and optionally "author"), a .txt
// with one ISBN or title per line, or a .json list of such objects or texts. A row whose ISBN or
// title and author match a book of the library adds that book; any other row with a title adds a
// new book.

constexpr size_t kMaxImportBytes = 5 * 1024 * 1024;
// Room for the form's boundaries and part headers around the file.
constexpr size_t kImportFormOverhead = 64 * 1024;

// One entry of the uploaded file, whatever its format. The parsers leave a blank field unset
// instead of storing an empty string, so importBooks and LibraryIndex need only test for presence.
// An entry with nothing usable is still kept where it can be reported by its number.
struct ImportRow {
    int row = 0;  // line (CSV, TXT) or element (JSON) number, from 1
    std::optional<std::string> isbn;
    std::optional<std::string> title;
    std::optional<std::string> author;
};

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Turns blank text into "not given". For example, "  Dune \r" gives "Dune" and " \t" gives
// nullopt, which also takes care of the carriage return left by Windows line ends.
std::optional<std::string> nonEmpty(std::string_view text) {
    std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    return t;
}

// Works byte by byte. The lambda takes unsigned char because std::tolower is undefined for
// negative values, which the bytes of UTF-8 sequences would be where char is signed.
std::string lowerText(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Checks the structure of the sequences: a valid lead byte followed by the right number of
// continuation bytes. Doing this up front matters because texts from the file are later put into
// JSON replies, and nlohmann's dump throws by default on invalid UTF-8.
bool validUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the number of bytes that follow: 0x41 none, 0xC3 one, 0xE2 two, 0xF0
        // three. The value 4 marks a byte that cannot start a sequence, such as a stray 0x80.
        const size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
        // The second test keeps text[i + k] in range: with 0xC3 as the last byte, one byte remains
        // and one more is needed, so 1 <= 1 refuses the text.
        if (extra == 4 || text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
        }
        i += extra + 1;
    }
    return true;
}

// Only digits, X, hyphens and blanks, with 10 or 13 significant characters.
bool looksLikeIsbn(std::string_view text) {
    size_t significant = 0;
    for (const char c : text) {
        if ((c >= '0' && c <= '9') || c == 'x' || c == 'X') ++significant;
        else if (c != '-' && c != ' ') return false;
    }
    return significant == 10 || significant == 13;
}

// Decides what a bare text stands for: "978-2-07-036822-8" has 13 significant characters and
// becomes an ISBN, while "1984" has only 4 and becomes a title.
ImportRow rowOfText(int row, const std::string& text) {
    ImportRow out{row, {}, {}, {}};
    if (looksLikeIsbn(text)) out.isbn = text;
    else out.title = text;
    return out;
}

// Blank lines give no row but still count, so that the numbers in error messages are those an
// editor shows: "Dune\n\n1984" gives rows 1 and 3.
std::vector<ImportRow> parseTextLines(std::string_view text) {
    std::vector<ImportRow> rows;
    int line = 0;
    size_t start = 0;
    while (start <= text.size()) {
        // Without a further line feed, find returns npos and min cuts it to the size. The next
        // start is then size + 1, which ends the loop, so a last line without a line feed is still
        // read.
        const size_t end = std::min(text.find('\n', start), text.size());
        ++line;
        if (auto entry = nonEmpty(text.substr(start, end - start))) rows.push_back(rowOfText(line, *entry));
        start = end + 1;
    }
    return rows;
}

// Records of cells; a quoted cell may hold the delimiter, line feeds and doubled quotes.
std::vector<std::pair<int, std::vector<std::string>>> csvRecords(std::string_view text, char delimiter) {
    std::vector<std::pair<int, std::vector<std::string>>> out;
    std::vector<std::string> cells;
    std::string cell;
    bool quoted = false;
    int line = 1;
    int recordLine = 1;
    const auto endRecord = [&] {
        cells.push_back(std::move(cell));
        // A moved-from string has an unspecified value, so it must be cleared before the next cell
        // is appended to it. The same holds for cells below.
        cell.clear();
        // Records whose cells are all blank are dropped, whether from an empty line or from a line
        // of delimiters only such as ";;".
        const bool blank = std::all_of(cells.begin(), cells.end(), [](const std::string& c) { return trimmed(c).empty(); });
        if (!blank) out.emplace_back(recordLine, std::move(cells));
        cells.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, two quotes stand for one and the increment skips the second: the cell
            // "a""b" is read as a"b. A single quote ends the quoted part, after which delimiters
            // count again.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += text[++i];
            else if (c == '"') quoted = false;
            else {
                if (c == '\n') ++line;
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == delimiter) {
            cells.push_back(std::move(cell));
            cell.clear();
        } else if (c == '\n') {
            endRecord();
            // Runs after endRecord, which still needs the old recordLine for the record it closes.
            recordLine = ++line;
        } else if (c != '\r') {
            cell += c;
        }
    }
    // Closes a last record that has no line feed after it. If the text did end with one, this
    // record is a single empty cell and is dropped as blank.
    endRecord();
    return out;
}

// Guesses from the first line alone: "title;author;isbn" has two semicolons and no comma, so it
// gives ';'. A comma wins a tie with either of the others, a semicolon wins a tie with a tab, and
// a header with a single column falls through to the comma.
char csvDelimiter(std::string_view text) {
    const std::string_view header = text.substr(0, text.find('\n'));
    const auto count = [&](char c) { return std::count(header.begin(), header.end(), c); };
    const auto semicolons = count(';'), tabs = count('\t'), commas = count(',');
    if (semicolons > commas && semicolons >= tabs) return ';';
    if (tabs > semicolons && tabs > commas) return '\t';
    return ',';
}

// The leftmost matching column wins, not the first name in the list: for the header
// "isbn10,isbn13" the result is 0 although "isbn13" comes earlier among the names. The names must
// be given in lower case, since only the header cell is folded.
std::optional<size_t> columnOf(const std::vector<std::string>& header, std::initializer_list<std::string_view> names) {
    for (size_t i = 0; i < header.size(); ++i) {
        const std::string cell = lowerText(trimmed(header[i]));
        for (const std::string_view name : names) {
            if (cell == name) return i;
        }
    }
    return std::nullopt;
}

std::vector<ImportRow> parseCsv(std::string_view text) {
    const auto records = csvRecords(text, csvDelimiter(text));
    // Happens for a file that is empty or entirely blank, and guards the front() below. A file
    // with only a header passes and gives no rows.
    if (records.empty()) throw badRequest("the file holds no rows");
    const auto& header = records.front().second;
    const auto isbnCol = columnOf(header, {"isbn", "isbn13", "isbn_13", "isbn10", "isbn_10"});
    const auto titleCol = columnOf(header, {"title", "titre"});
    const auto authorCol = columnOf(header, {"author", "authors", "auteur"});
    if (!isbnCol && !titleCol) throw badRequest("the CSV header names neither an \"isbn\" nor a \"title\" column");
    // A record may have fewer cells than the header; the missing ones count as not given.
    const auto cellAt = [](const std::vector<std::string>& cells, const std::optional<size_t>& col) {
        return col && *col < cells.size() ? nonEmpty(cells[*col]) : std::nullopt;
    };
    std::vector<ImportRow> rows;
    for (size_t i = 1; i < records.size(); ++i) {
        const auto& [line, cells] = records[i];
        // Rows with neither ISBN nor title are passed on too, so that importBooks can report them
        // with their line.
        rows.push_back({line, cellAt(cells, isbnCol), cellAt(cells, titleCol), cellAt(cells, authorCol)});
    }
    return rows;
}

// A value of another type counts as absent instead of failing the file: an ISBN written as a JSON
// number is not read, and the row then depends on its title.
std::optional<std::string> jsonText(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return nonEmpty(it->get<std::string>());
}

std::vector<ImportRow> parseJsonList(std::string_view text) {
    std::string refusal;
    json doc = corewire::parseBoundedJson(text, &refusal);
    if (!refusal.empty()) throw badRequest("the file is refused: " + refusal);
    if (doc.is_discarded()) throw badRequest("the file is not valid JSON");
    // Accepts {"books": [...]} as well as a bare list. The json assignment takes its argument by
    // value, so the inner list is copied before the old document is released.
    if (doc.is_object() && doc.contains("books")) doc = doc["books"];
    if (!doc.is_array()) throw badRequest("the JSON file must hold a list of books or an object with a \"books\" list");
    std::vector<ImportRow> rows;
    int element = 0;
    for (const json& e : doc) {
        ++element;
        if (e.is_string()) {
            const auto entry = nonEmpty(e.get<std::string>());
            // Blank texts, and elements that are neither text nor object, become empty rows
            // instead of being skipped. Each then appears in the import's errors under its own
            // element number.
            rows.push_back(entry ? rowOfText(element, *entry) : ImportRow{element, {}, {}, {}});
        } else if (e.is_object()) {
            rows.push_back({element, jsonText(e, "isbn"), jsonText(e, "title"), jsonText(e, "author")});
        } else {
            rows.push_back({element, {}, {}, {}});
        }
    }
    return rows;
}

// Checks in an order that matters: size first, then encoding, then the extension, which alone
// chooses the parser. The contents are not sniffed.
std::vector<ImportRow> parseImportFile(const FormPart& file) {
    // The route's own limit covers the whole form including its overhead, so a file slightly above
    // the maximum can get this far; this is the exact limit for the file.
    if (file.content.size() > kMaxImportBytes) {
        throw badRequest("the file is too large: at most " + std::to_string(kMaxImportBytes / (1024 * 1024)) + " MB");
    }
    std::string_view text = file.content;
    // A byte order mark left in place would stick to the first header cell, and a column "isbn"
    // would not be recognised.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    if (!validUtf8(text)) throw badRequest("the file is not UTF-8 text");
    // Folded so that "Books.CSV" is accepted too. The message at the end quotes the name as it was
    // sent.
    const std::string name = lowerText(file.filename);
    const auto endsWith = [&](std::string_view ext) {
        return name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
    };
    if (endsWith(".csv")) return parseCsv(text);
    if (endsWith(".txt")) return parseTextLines(text);
    if (endsWith(".json")) return parseJsonList(text);
    throw badRequest("unsupported file type \"" + file.filename + "\": expected a .csv, .json or .txt file");
}

// SQLite's lower() and trim() as the catalogue's matching has always used them: ASCII case,
// blanks only.
std::string sqlKey(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return lowerText(std::string(text.substr(first, last - first + 1)));
}

// The library's books by normalised ISBN and by title, loaded in one pass, so that matching a
// row costs a lookup instead of a scan of the catalogue. Each list keeps the order the catalogue
// prefers (owned first, then oldest).
class LibraryIndex final {
public:
    explicit LibraryIndex(DbSession& session) {
        // The order is what match relies on for its preference: try_emplace keeps the first book
        // seen for an ISBN, and title lists are searched from the front.
        Statement st(session, "SELECT id, isbn_norm, title, author, owned FROM books ORDER BY owned DESC, rowid");
        while (st.step()) add(st.columnText(0), st.columnOptText(1), st.columnText(2), st.columnOptText(3), st.columnBool(4));
    }

    // Tries the ISBN first and falls back to the title when the ISBN is unknown, so a row with an
    // unlisted ISBN can still match a book by title. A row without an author takes the first book
    // of that title; a row with one needs an equal author, and a stored book without an author
    // does not match it.
    std::optional<std::string> match(const ImportRow& row) const {
        if (row.isbn) {
            const auto it = _byIsbn.find(normalizeIsbn(*row.isbn));
            if (it != _byIsbn.end()) return it->second;
        }
        if (!row.title) return std::nullopt;
        const auto it = _byTitle.find(lowerText(*row.title));
        if (it == _byTitle.end()) return std::nullopt;
        const std::optional<std::string> author = row.author ? std::optional(lowerText(*row.author)) : std::nullopt;
        for (const Entry& e : it->second) {
            if (!author || e.author == *author) return e.id;
        }
        return std::nullopt;
    }

    // A book just created: the newest, so last among those of the same ownership.
    void add(const std::string& id, const std::optional<std::string>& isbnNorm, std::string_view title,
             const std::optional<std::string>& author, bool owned) {
        // Keeps an existing entry, so a later book with the same ISBN does not displace the
        // preferred one.
        if (isbnNorm && !isbnNorm->empty()) _byIsbn.try_emplace(*isbnNorm, id);
        auto& list = _byTitle[sqlKey(title)];
        // Keeps owned books ahead of the others: adding an owned D to a list of owned A, owned B
        // and unowned C gives A, B, D, C. During loading the owned books come first, so each one
        // lands at the end.
        const auto at = owned ? std::find_if(list.begin(), list.end(), [](const Entry& e) { return !e.owned; })
                              : list.end();
        list.insert(at, Entry{id, sqlKey(author.value_or("")), owned});
    }

    // Scans both maps in full, since neither is keyed by id. That is acceptable only because it
    // runs for the rare book deleted during an import.
    void forget(const std::string& id) {
        std::erase_if(_byIsbn, [&](const auto& kv) { return kv.second == id; });
        for (auto& [title, list] : _byTitle) std::erase_if(list, [&](const Entry& e) { return e.id == id; });
    }

private:
    // The author is stored already normalised, and as an empty string when the book has none, so
    // match compares it directly with the lowered author of the row.
    struct Entry {
        std::string id;
        std::string author;
        bool owned;
    };
    std::unordered_map<std::string, std::string> _byIsbn;
    std::unordered_map<std::string, std::vector<Entry>> _byTitle;
};

json rowError(int row, const std::string& text) { return json{{"row", row}, {"error", text}}; }

// How long one transaction of an import lasts: readers and other writers get the database
// between batches, and each commit's flush and page writes are shared by as many rows as fit.
// (Fixed batches of a few hundred rows made a large file superlinear: every commit rewrote
// pages spread over the whole of a growing index.)
constexpr auto kImportBatchTime = std::chrono::milliseconds(200);
// The clock is read once in this many rows, not for every row. The first reading comes after 63
// rows, so a batch handles at least that many unless the file ends or an error is thrown.
constexpr size_t kImportTimeCheckRows = 64;

// The statement journals of the import's inserts (each fires triggers) stay in memory instead of
// temporary files, for the length of the import.
class TempStoreInMemory final {
public:
    // SQLite refuses to change temp_store inside a transaction, so the object must be created
    // before the first batch begins and outlive the last. It keeps a reference, so the Database
    // must outlive it as well.
    explicit TempStoreInMemory(Database& db) : _db(db) {
        DbSession s = _db.session();
        s.exec("PRAGMA temp_store = MEMORY");
    }
    ~TempStoreInMemory() {
        // The destructor also runs while an import error is being thrown; an exception leaving it
        // would end the process.
        try {
            DbSession s = _db.session();
            s.exec("PRAGMA temp_store = DEFAULT");
        } catch (const std::exception&) {
        }
    }
    TempStoreInMemory(const TempStoreInMemory&) = delete;
    TempStoreInMemory& operator=(const TempStoreInMemory&) = delete;

private:
    Database& _db;
};

// The extended result code is the primary code 19 (constraint) plus 3 << 8, that is 19 + 768 =
// 787. Other constraint failures have other codes and are passed on by the caller.
bool isForeignKeyFailure(const DbError& e) { return e.code() == 787; /* SQLITE_CONSTRAINT_FOREIGNKEY */ }

// Parses the file, indexes the library, then adds rows in timed batches, each in its own
// transaction. A row that cannot be used is recorded and skipped, so the reply is 200 even when
// some rows failed. An exception ends the import, but the batches committed before it stay.
void importBooks(Runtime& rt, const Request& req, Response& res) {
    const std::string& id = req.matches.at(1);
    bool owned = false;
    if (const auto value = req.param("owned")) {
        if (*value != "true" && *value != "false") throw badRequest("invalid query value \"owned\": expected true or false");
        owned = *value == "true";
    }
    const auto file = std::find_if(req.parts.begin(), req.parts.end(), [](const FormPart& p) { return p.name == "file"; });
    if (file == req.parts.end()) throw badRequest("expected a multipart form with a file part \"file\"");
    const std::vector<ImportRow> rows = parseImportFile(*file);

    auto db = rt.database();
    std::optional<LibraryIndex> index;
    {
        // This block ends its session before TempStoreInMemory and the batches open theirs.
        // Checking the collection here also gives a 404 for a file without rows, for which the
        // loop below never runs.
        DbSession session = db->session();
        CollectionsStore collections(session, utcNowText);
        if (!findCollection(collections, id)) throw notFound("Collection not found: " + id);
        index.emplace(session);
    }
    int64_t imported = 0;
    json errors = json::array();
    const TempStoreInMemory tempStore(*db);
    for (size_t next = 0; next < rows.size();) {
        // Looked at between batches only, when no transaction is open. Rows before next are
        // already committed, and the count includes those that were rejected.
        if (rt.httpServer().stopping()) {
            throw HttpError(503, "the server is shutting down: the import stopped after " + std::to_string(next) +
                                     " of " + std::to_string(rows.size()) + " rows");
        }
        DbSession session = db->session();
        Transaction tx(session);
        // Each batch is one operation-log entry per table and operation, not one per row.
        OperationLogBulk bulk(session, "collection import");
        {
            // Repeated in each batch because the collection may be deleted between two of them.
            // The catch below takes a foreign key failure to mean a deleted book, so a missing
            // collection has to be noticed first.
            Statement exists(session, "SELECT 1 FROM collections WHERE id = ?1");
            if (!exists.bindText(1, id).step()) throw notFound("Collection not found: " + id);
        }
        BooksStore books(session, utcNowText);
        Statement member(session,
                         "INSERT OR IGNORE INTO collection_books (collection_id, book_id, added_at) VALUES (?1, ?2, ?3)");
        const auto batchStart = std::chrono::steady_clock::now();
        for (size_t inBatch = 0; next < rows.size(); ++inBatch) {
            // Tested before next is advanced, so the row that was due is not lost but opens the
            // following batch.
            if (inBatch % kImportTimeCheckRows == kImportTimeCheckRows - 1 &&
                std::chrono::steady_clock::now() - batchStart >= kImportBatchTime) {
                break;
            }
            const ImportRow& row = rows[next++];
            // A row with a malformed ISBN is rejected even if it has a title, and is not matched
            // by title either.
            if (row.isbn && normalizeIsbn(*row.isbn).size() != 13) {
                errors.push_back(rowError(row.row, "invalid ISBN \"" + *row.isbn + "\""));
                continue;
            }
            std::optional<std::string> bookId = index->match(row);
            if (!bookId) {
                if (!row.title) {
                    errors.push_back(rowError(row.row, row.isbn ? "no book with ISBN " + *row.isbn + " and no title"
                                                                : "no ISBN and no title"));
                    continue;
                }
                corewire::CoreBook book = corewire::makeCoreBook(*row.title, owned, false);
                book.author = row.author;
                book.isbn = row.isbn;
                bookId = books.add(book);
                // Makes the new book visible to the rows that follow: with "Dune" twice in a file
                // and no such book in the library, the first row adds it and the second matches
                // it.
                index->add(*bookId, normalizeIsbn(row.isbn.value_or(std::string())), *row.title, row.author, owned);
            }
            try {
                // SQLite does not accept new bindings on a statement that has been stepped and not
                // reset. Resetting before the binding, not after the run, also covers the case
                // where the previous run threw.
                member.reset();
                member.bindText(1, id).bindText(2, *bookId).bindText(3, utcNowText()).run();
            } catch (const DbError& e) {
                // Deleted by someone else between two batches.
                if (!isForeignKeyFailure(e)) throw;
                // OR IGNORE does not cover foreign keys, so a deleted book surfaces here. Without
                // forgetting it, later rows would keep matching the dead id; now they can match
                // another book or create one.
                index->forget(*bookId);
                errors.push_back(rowError(row.row, "the matching book was deleted during the import"));
                continue;
            }
            // A book already in the collection is ignored by the insert and changes nothing, so it
            // is neither counted nor reported as an error.
            if (session.changes() > 0) ++imported;
        }
        // Must come before the commit, so that what it writes belongs to the same transaction as
        // the rows.
        bulk.finish();
        // Requests that waited meanwhile go first (the connection's lock is taken in turn).
        tx.commit();
    }
    sendJson(res, 200, json{{"imported", imported}, {"errors", errors}});
}

}  // namespace

// All of these routes are LoopbackOnly, so handlerForCaller gives these handlers to the owner
// only. The capture groups set the indices the handlers read: matches.at(1) is the first id in the
// path, at(2) the book in a collection's path. The import route alone raises the body limit, to
// 5242880 + 65536 = 5308416 bytes.
void registerCollectionRoutes(RouteTable& table) {
    table.add(Method::Get, "/api/collections", Exposure::LoopbackOnly, guarded<listCollections>);
    table.add(Method::Post, "/api/collections", Exposure::LoopbackOnly, guarded<createCollection>);
    table.add(Method::Get, "/api/favorites", Exposure::LoopbackOnly, guarded<favoriteIds>);
    table.add(Method::Post, "/api/books/([^/]+)/favorite", Exposure::LoopbackOnly, refusing<toggleFavorite>);
    table.add(Method::Get, "/api/books/([^/]+)/collections", Exposure::LoopbackOnly, guarded<bookCollections>);
    table.add(Method::Put, "/api/books/([^/]+)/collections", Exposure::LoopbackOnly, refusing<setBookCollections>);
    table.add(Method::Put, "/api/collections/([^/]+)", Exposure::LoopbackOnly, refusing<renameCollection>);
    table.add(Method::Delete, "/api/collections/([^/]+)", Exposure::LoopbackOnly, guarded<deleteCollection>);
    table.add(Method::Get, "/api/collections/([^/]+)/deletion-preview", Exposure::LoopbackOnly, refusing<deletionPreview>);
    table.add(Method::Put, "/api/collections/([^/]+)/series", Exposure::LoopbackOnly, refusing<markSeries>);
    table.add(Method::Get, "/api/collections/([^/]+)/books", Exposure::LoopbackOnly, refusing<collectionBooks>);
    table.add(Method::Post, "/api/collections/([^/]+)/books/([^/]+)", Exposure::LoopbackOnly, guarded<addBook>);
    table.add(Method::Put, "/api/collections/([^/]+)/books/([^/]+)", Exposure::LoopbackOnly, refusing<setVolumeNumber>);
    table.add(Method::Delete, "/api/collections/([^/]+)/books/([^/]+)", Exposure::LoopbackOnly, refusing<removeBook>);
    table.add(Method::Post, "/api/collections/([^/]+)/books", Exposure::LoopbackOnly, guarded<importBooks>,
              RouteLimits{BodyKind::Multipart, kMaxImportBytes + kImportFormOverhead});
}

}  // namespace core::http
