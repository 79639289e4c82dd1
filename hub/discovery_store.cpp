/*
 * Answers what a series or an author contains, from a reference kept in SQLite and from the
 * catalogues of listed libraries. Loading reduces each reference item to a checked JSON document
 * plus lookup keys for its ISBNs and names; a question is turned into the same key forms, so both
 * sides must go on using the same functions. A question tries its ISBNs first and its name only
 * when no ISBN matches, then reads the document, adds what the catalogues know, orders the
 * editions by language and trims the result. The database file is the only state shared between
 * calls.
 */
#include "discovery_store.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "corewire/bounded_json.h"
#include "corewire/identity_forms.h"

namespace hub {

using nlohmann::json;

namespace discovery_store {

// Limits on single texts count bytes, and a text over its limit is dropped whole, never cut.
constexpr size_t kMaxText = 1024;
constexpr size_t kMaxUrl = 2048;
constexpr size_t kMaxNames = 20;
// Bounds the catalogue rows read for one author question, counted before the identity test
// discards any.
constexpr size_t kCatalogueRows = 5000;

// The identity form of a title or a name, the libraries' own (corewire/identity_forms.h), so
// that the hub reads a library's texts as the library does.
std::string identityForm(const std::string& text) { return corewire::normalizeIdentityText(text); }

// A name in identity form with its words sorted: "Voss, Mara" and "Mara Voss" are one author.
std::string nameKey(const std::string& name) {
    std::string form = identityForm(name);
    std::vector<std::string> words;
    size_t at = 0;
    while (at < form.size()) {
        const size_t end = form.find(' ', at);
        words.push_back(form.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // Sorting makes the key independent of word order, so it serves for comparing only and is
    // never shown as a name.
    std::sort(words.begin(), words.end());
    std::string out;
    for (const auto& w : words) {
        // Empty words, left by doubled spaces, sort to the front and add nothing while the key is
        // still empty, so they leave no stray space in it.
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

// A missing field, a value of another type, an empty text and one over the limit all give nothing,
// so callers have a single case to handle.
std::optional<std::string> textOf(const json& object, const char* key, size_t max = kMaxText) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const auto& t = it->get_ref<const std::string&>();
    if (t.empty() || t.size() > max) return std::nullopt;
    return t;
}

// The texts of a list field; anything but a list gives none.
std::vector<std::string> textsOf(const json& object, const char* key, size_t cap = kMaxNames) {
    std::vector<std::string> out;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return out;
    for (const json& v : *it) {
        // The cap counts texts kept, so skipped items do not use up places.
        if (out.size() >= cap) break;
        if (v.is_string() && !v.get_ref<const std::string&>().empty() && v.get_ref<const std::string&>().size() <= kMaxText) {
            out.push_back(v.get<std::string>());
        }
    }
    return out;
}

bool webUrl(const std::string& url) {
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    std::string s = url.substr(0, scheme);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return (s == "http" || s == "https") && url.size() > scheme + 3 && url[scheme + 3] != '/';
}

// Keeps the fields that hold up and drops the others one by one: an edition with a malformed ISBN
// may still keep its language. An empty object means nothing was usable, and editionsOf leaves
// such editions out.
json editionOf(const json& e) {
    json out = json::object();
    if (!e.is_object()) return out;
    if (const auto isbn = textOf(e, "isbn", 32)) {
        // Stored without separators but at its own length; the ISBN-13 form is made only for the
        // lookup keys.
        const std::string key = DiscoveryStore::isbnKey(*isbn);
        if (!key.empty()) out["isbn"] = key;
    }
    if (const auto lang = textOf(e, "lang", 35)) out["lang"] = *lang;
    if (const auto cover = textOf(e, "cover_url", kMaxUrl); cover && webUrl(*cover)) out["cover_url"] = *cover;
    return out;
}

json editionsOf(const json& object) {
    json out = json::array();
    const auto it = object.find("editions");
    if (it == object.end() || !it->is_array()) return out;
    for (const json& e : *it) {
        json ed = editionOf(e);
        if (!ed.empty()) out.push_back(std::move(ed));
    }
    return out;
}

// Only JSON numbers count; a number written as text gives nothing.
std::optional<int64_t> wholeOf(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number_float()) return static_cast<int64_t>(it->get<double>());
    return std::nullopt;
}

// Source ids are handled as text, so the number 42 and the text "42" are the same id. An empty or
// overlong text gives nothing, and the item is then skipped.
std::optional<std::string> idOf(const json& object) {
    const auto it = object.find("source_id");
    if (it == object.end()) return std::nullopt;
    if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
    return textOf(object, "source_id", 128);
}

// Null is the sign for an unusable volume, which the loader tests before storing it. Title and
// ordinal are required; a year is left out when absent, while authors and editions are present
// even if empty, so later code can index them directly.
json volumeOf(const json& v) {
    if (!v.is_object()) return nullptr;
    const auto title = textOf(v, "title");
    const auto ordinal = wholeOf(v, "ordinal");
    if (!title || !ordinal) return nullptr;
    json out{{"ordinal", *ordinal}, {"title", *title}, {"authors", textsOf(v, "authors")}, {"editions", editionsOf(v)}};
    if (const auto year = wholeOf(v, "year")) out["year"] = *year;
    return out;
}

// Like volumeOf, with null for an unusable work, but only the title is required. Other titles are
// kept because catalogue books are matched against them as well.
json workOf(const json& w) {
    if (!w.is_object()) return nullptr;
    const auto title = textOf(w, "title");
    if (!title) return nullptr;
    json out{{"title", *title}, {"authors", textsOf(w, "authors")}, {"editions", editionsOf(w)}};
    std::vector<std::string> titles;
    for (const auto& t : textsOf(w, "titles")) {
        // The main title is compared separately when works are matched, so repeating it here would
        // add nothing.
        if (t != *title) titles.push_back(t);
    }
    if (!titles.empty()) out["titles"] = titles;
    if (const auto year = wholeOf(w, "year")) out["year"] = *year;
    // A negative count is dropped; addCatalogueWorks later fills in or raises the count from the
    // editions at hand.
    if (const auto count = wholeOf(w, "editions_count"); count && *count >= 0) out["editions_count"] = *count;
    return out;
}

// How well an edition's language fits the asked ones: the position of the first that names it
// or its base, past the end when none does.
size_t languageRank(const json& edition, const std::vector<std::string>& langs) {
    // A lower rank is better. With "de-AT" and "en" asked, an edition in "de" or "de-at" ranks 0,
    // one in "EN" ranks 1, and one in "fr" or without a language ranks 2, behind the rest.
    const auto it = edition.find("lang");
    if (it == edition.end() || !it->is_string()) return langs.size();
    std::string lang = it->get<std::string>();
    std::transform(lang.begin(), lang.end(), lang.begin(), [](unsigned char c) { return std::tolower(c); });
    for (size_t i = 0; i < langs.size(); ++i) {
        std::string want = langs[i];
        std::transform(want.begin(), want.end(), want.begin(), [](unsigned char c) { return std::tolower(c); });
        const auto dash = want.find('-');
        // A tag that begins with a dash stays whole, since cutting it there would leave an empty
        // base.
        const std::string base = dash != std::string::npos && dash >= 1 ? want.substr(0, dash) : want;
        if (lang == want || lang == base) return i;
    }
    return langs.size();
}

// The asked languages' editions first, then the cap.
void preferEditions(json& holder, const std::vector<std::string>& langs) {
    json& editions = holder["editions"];
    std::vector<json> list(editions.begin(), editions.end());
    // The sort must be stable, so that editions of equal rank keep the order they came in; cutting
    // only afterwards lets an edition in an asked language displace earlier ones in other
    // languages.
    std::stable_sort(list.begin(), list.end(),
                     [&](const json& a, const json& b) { return languageRank(a, langs) < languageRank(b, langs); });
    if (list.size() > DiscoveryStore::kMaxEditions) list.resize(DiscoveryStore::kMaxEditions);
    editions = list;
}

bool hasEdition(const json& editions, const std::string& isbn) {
    return std::any_of(editions.begin(), editions.end(), [&](const json& e) { return e.value("isbn", std::string()) == isbn; });
}

// The items of `list` from the front while their text stays within `budget` bytes, so that an
// answer never grows past what a library reads (discovery_routes.cpp).
void keepWithin(json& list, size_t budget) {
    size_t used = 0;
    size_t kept = 0;
    for (const json& item : list) {
        // The extra byte stands for the comma between items. With a budget of 100 and items of 60,
        // 30 and 20 bytes the sum runs 61, 92, 113, so the first two stay.
        used += item.dump().size() + 1;
        // Stops at the first item that does not fit, even if a later one would, so that what
        // remains is an unbroken run from the front.
        if (used > budget) break;
        ++kept;
    }
    if (kept < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}

// One catalogue row with its texts as the library published them: the ISBN is not yet normalised
// and the URL not yet checked. An absent author or cover is empty.
struct CatalogueEntry {
    std::string isbn;
    std::string title;
    std::string author;
    std::string coverUrl;
};

// Whether a catalogue's author text names one of `keys`: as a whole ("Voss, Mara") or as one
// of the names it lists.
bool namesAuthor(const std::string& text, const std::set<std::string>& keys) {
    // The whole text has to be tried before splitting: "Voss, Mara" would fall apart at the comma
    // into two names that each miss the key "mara voss".
    if (keys.count(nameKey(text))) return true;
    std::string part;
    for (size_t i = 0; i <= text.size(); ++i) {
        // A separator is supplied past the end so that the last name is tested like the others.
        const char c = i < text.size() ? text[i] : ';';
        if (c == ';' || c == ',' || c == '&' || c == '/') {
            if (!part.empty() && keys.count(nameKey(part))) return true;
            part.clear();
        } else {
            part += c;
        }
    }
    return false;
}

// Reads the columns by position, so the statement must select ISBN, title, author and cover URL in
// this order.
std::vector<CatalogueEntry> readEntries(core::Statement& st) {
    std::vector<CatalogueEntry> out;
    while (st.step() && out.size() < kCatalogueRows) {
        out.push_back({st.columnText(0), st.columnText(1), st.isNull(2) ? std::string() : st.columnText(2),
                       st.isNull(3) ? std::string() : st.columnText(3)});
    }
    return out;
}

// Catalogue entries of listed libraries whose author is one of `keys`. Only listed libraries:
// the others show their catalogue to their followers alone. The longest plain word of a name
// narrows the scan in SQL; the identity test decides.
std::vector<CatalogueEntry> entriesByAuthor(core::DbSession& s, const std::set<std::string>& keys) {
    std::string word;
    for (const auto& key : keys) {
        size_t at = 0;
        while (at <= key.size()) {
            size_t end = key.find(' ', at);
            if (end == std::string::npos) end = key.size();
            const std::string w = key.substr(at, end - at);
            // SQLite's LIKE folds case for ASCII letters only, so a word with other letters could
            // miss a row that differs merely in case.
            const bool plain = std::all_of(w.begin(), w.end(), [](unsigned char c) { return c < 0x80; });
            if (plain && w.size() > word.size()) word = w;
            at = end + 1;
        }
    }
    // With no plain word in the keys the first parameter is empty and the LIKE test is bypassed,
    // leaving the choice to namesAuthor. Oldest entries come first, which decides what the row
    // limit keeps and whose title and cover are used later.
    core::Statement st(s,
                       "SELECT c.isbn, c.title, c.author, c.cover_url FROM catalog c JOIN nodes n ON n.node_id ="
                       " c.node_id WHERE n.is_listed = 1 AND c.author IS NOT NULL AND (?1 = '' OR c.author LIKE ?2"
                       " ESCAPE '\\') ORDER BY c.added_at, c.node_id LIMIT ?3");
    std::string like = "%";
    for (const char c : word) {
        // These characters have a meaning in a LIKE pattern and must be escaped to stand for
        // themselves: "a_b" becomes "%a\_b%".
        if (c == '%' || c == '_' || c == '\\') like += '\\';
        like += c;
    }
    like += '%';
    st.bindText(1, word).bindText(2, like).bindInt64(3, static_cast<int64_t>(kCatalogueRows));
    std::vector<CatalogueEntry> out;
    for (auto& e : readEntries(st)) {
        if (namesAuthor(e.author, keys)) out.push_back(std::move(e));
    }
    return out;
}

// The cover of the oldest listed entry for this ISBN whose URL passes the checks.
std::optional<std::string> catalogueCover(core::DbSession& s, const std::string& isbn) {
    core::Statement st(s,
                       "SELECT c.cover_url FROM catalog c JOIN nodes n ON n.node_id = c.node_id WHERE n.is_listed = 1"
                       " AND c.isbn = ?1 AND c.cover_url IS NOT NULL ORDER BY c.added_at");
    st.bindText(1, isbn);
    // Walks on through the rows instead of taking just the first, since an unusable URL must not
    // hide a usable one behind it.
    while (st.step()) {
        const std::string url = st.columnText(0);
        if (url.size() <= kMaxUrl && webUrl(url)) return url;
    }
    return std::nullopt;
}

// Fills gaps only: a cover that is already there stays, and an edition without an ISBN has nothing
// to look up by. Runs one query per edition, which the index on catalog.isbn serves.
void addCatalogueCovers(core::DbSession& s, json& editions) {
    for (json& e : editions) {
        if (e.contains("cover_url") || !e.contains("isbn")) continue;
        if (const auto cover = catalogueCover(s, e["isbn"].get<std::string>())) e["cover_url"] = *cover;
    }
}

// The catalogues' books of the author become editions of the works they name, and works of
// their own when they name none.
void addCatalogueWorks(json& works, const std::vector<CatalogueEntry>& entries, const std::string& label) {
    for (const CatalogueEntry& entry : entries) {
        const std::string isbn = DiscoveryStore::isbnKey(entry.isbn);
        const std::string title = identityForm(entry.title);
        if (isbn.empty() || title.empty()) continue;
        json* home = nullptr;
        // The first work whose title, or one of its other titles, has the same identity form takes
        // the book.
        for (json& w : works) {
            bool same = identityForm(w["title"].get<std::string>()) == title;
            for (const auto& t : w.value("titles", json::array())) same = same || identityForm(t.get<std::string>()) == title;
            if (same) {
                home = &w;
                break;
            }
        }
        if (!home) {
            // Skips this entry rather than ending the loop, because later entries may still add
            // editions to works already in the list.
            if (works.size() >= DiscoveryStore::kMaxWorks) continue;
            works.push_back(json{{"title", entry.title}, {"authors", json::array({label})}, {"editions", json::array()}});
            home = &works.back();
        }
        // Taken only after a new work may have been appended, as appending can move the array's
        // elements and leave older references dangling.
        json& editions = (*home)["editions"];
        // Several libraries may publish the same book; the first entry stands for all of them.
        if (hasEdition(editions, isbn)) continue;
        json edition{{"isbn", isbn}};
        if (entry.coverUrl.size() <= kMaxUrl && webUrl(entry.coverUrl)) edition["cover_url"] = entry.coverUrl;
        editions.push_back(std::move(edition));
    }
    // Runs before preferEditions shortens the lists, so the count covers editions that are not
    // sent. A stated count of 40 with 5 editions known stays 40; a stated 3 becomes 5.
    for (json& w : works) {
        const int64_t known = static_cast<int64_t>(w["editions"].size());
        w["editions_count"] = std::max(w.value("editions_count", int64_t{0}), known);
    }
}

// An ISBN as editions are matched: its ISBN-13 form, so that an ISBN-10 finds its edition too.
std::string matchKey(const std::string& isbn) {
    std::string key = DiscoveryStore::isbnKey(isbn);
    // Thirteen characters are already the matching form, and an empty key, meaning no ISBN, passes
    // through for the callers to skip.
    if (key.size() != 10) return key;
    // The ISBN-10 check digit is dropped, because the ISBN-13 needs one of its own, computed over
    // the new prefix.
    key = "978" + key.substr(0, 9);
    int sum = 0;
    // The weights alternate 1 and 3. For "0306406152" the twelve digits 978030640615 sum to 93, so
    // the check digit is 10 - 3 = 7 and the key is 9780306406157.
    for (size_t i = 0; i < key.size(); ++i) sum += (key[i] - '0') * (i % 2 == 0 ? 1 : 3);
    // The outer remainder turns a 10 into 0 when the sum is a multiple of ten.
    return key + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The one source id that the most ISBNs name, or: nothing matched (empty), or a tie
// ("ambiguous" set).
std::string bestByIsbn(core::DbSession& s, const char* domain, const std::vector<std::string>& isbns, bool* ambiguous) {
    std::map<std::string, int> hits;
    std::set<std::string> seen;
    for (const auto& raw : isbns) {
        const std::string key = matchKey(raw);
        // Each book votes once: an ISBN asked twice, or once in each of its two forms, must not
        // tip the result.
        if (key.empty() || !seen.insert(key).second) continue;
        core::Statement st(s, "SELECT source_id FROM discovery_keys WHERE domain = ?1 AND kind = 'isbn' AND key = ?2");
        // An ISBN may belong to several sources, and each of them gets the vote.
        st.bindText(1, domain).bindText(2, key);
        while (st.step()) ++hits[st.columnText(0)];
    }
    std::string best;
    int top = 0;
    *ambiguous = false;
    for (const auto& [id, n] : hits) {
        // A higher count also clears an earlier tie: counts of 3, 3, 4 are ambiguous after the
        // second and settled by the third. On a tie the returned id is merely the first of the
        // equals, so callers must test the flag before using it.
        if (n > top) {
            top = n;
            best = id;
            *ambiguous = false;
        } else if (n == top) {
            *ambiguous = true;
        }
    }
    return best;
}

// Returns every source with this name, leaving it to the caller to treat more than one as
// ambiguous. The key must be in the form used on loading: identityForm for a series, nameKey for
// an author.
std::vector<std::string> byName(core::DbSession& s, const char* domain, const std::string& key) {
    std::vector<std::string> out;
    if (key.empty()) return out;
    core::Statement st(s, "SELECT DISTINCT source_id FROM discovery_keys WHERE domain = ?1 AND kind = 'name' AND key = ?2");
    st.bindText(1, domain).bindText(2, key);
    while (st.step()) out.push_back(st.columnText(0));
    return out;
}

// Null when there is no such entry, so callers test for an object before they use it.
json documentOf(core::DbSession& s, const char* domain, const std::string& id) {
    core::Statement st(s, "SELECT doc FROM discovery_entries WHERE domain = ?1 AND source_id = ?2");
    st.bindText(1, domain).bindText(2, id);
    if (!st.step()) return nullptr;
    return corewire::parseBoundedJson(st.columnText(0));
}

void addKey(core::DbSession& s, const char* domain, const char* kind, const std::string& key, const std::string& id) {
    // Texts that normalise to nothing must not become keys, or unrelated sources would share one.
    if (key.empty()) return;
    // The same key often recurs within an item, for example a label repeated among its names, and
    // is then ignored. Different sources may share a key; that is how an ambiguous name arises.
    core::Statement st(s, "INSERT OR IGNORE INTO discovery_keys (domain, kind, key, source_id) VALUES (?1, ?2, ?3, ?4)");
    st.bindText(1, domain).bindText(2, kind).bindText(3, key).bindText(4, id);
    st.run();
}

void addEntry(core::DbSession& s, const char* domain, const std::string& id, const std::string& label, const json& doc) {
    // When two items of one domain carry the same id, the document of the later one stands.
    core::Statement st(s, "INSERT OR REPLACE INTO discovery_entries (domain, source_id, label, doc) VALUES (?1, ?2, ?3, ?4)");
    st.bindText(1, domain).bindText(2, id).bindText(3, label).bindText(4, doc.dump());
    st.run();
}

}  // namespace discovery_store

// The catalog table must exist before this runs: SQLite refuses to create an index on a missing
// table, even with IF NOT EXISTS.
DiscoveryStore::DiscoveryStore(core::Database& db) : _db(db) {
    core::DbSession s = _db.session();
    s.exec(
        "CREATE TABLE IF NOT EXISTS discovery_entries (domain TEXT NOT NULL, source_id TEXT NOT NULL,"
        " label TEXT NOT NULL, doc TEXT NOT NULL, PRIMARY KEY (domain, source_id));"
        "CREATE TABLE IF NOT EXISTS discovery_keys (domain TEXT NOT NULL, kind TEXT NOT NULL, key TEXT NOT NULL,"
        " source_id TEXT NOT NULL, PRIMARY KEY (domain, kind, key, source_id));"
        "CREATE INDEX IF NOT EXISTS catalog_isbn ON catalog (isbn);");
}

// Drops hyphens and spaces and raises a final x, so "0-306-40615-2" becomes "0306406152". Any
// other character, or a length other than 10 or 13, gives an empty text. Check digits are not
// verified.
std::string DiscoveryStore::isbnKey(const std::string& isbn) {
    std::string out;
    for (const unsigned char c : isbn) {
        if (std::isdigit(c)) {
            out += static_cast<char>(c);
        } else if (c == 'x' || c == 'X') {
            out += 'X';
        } else if (c != '-' && !std::isspace(c)) {
            return {};
        }
    }
    return out.size() == 10 || out.size() == 13 ? out : std::string();
}

DiscoveryStore::Loaded DiscoveryStore::replaceReference(const json& reference) {
    using namespace discovery_store;
    if (!reference.is_object()) throw std::invalid_argument("the discovery reference is no JSON object");
    Loaded loaded;
    core::DbSession s = _db.session();
    // Deleting and refilling share one transaction, so the new reference takes the place of the
    // old in a single step at the commit.
    core::Transaction tx(s);
    s.exec("DELETE FROM discovery_entries; DELETE FROM discovery_keys;");
    // A named object, because listOf returns a reference and a temporary would be gone before the
    // loop reads it.
    const json none = json::array();
    const auto listOf = [&](const char* key) -> const json& {
        const auto it = reference.find(key);
        return it != reference.end() && it->is_array() ? *it : none;
    };
    for (const json& item : listOf("series")) {
        if (!item.is_object()) continue;
        const auto id = idOf(item);
        const auto label = textOf(item, "label");
        // Without an id or a label an item can be neither stored nor shown, so it is skipped and
        // left out of the counts.
        if (!id || !label) continue;
        json volumes = json::array();
        if (const auto it = item.find("volumes"); it != item.end() && it->is_array()) {
            for (const json& v : *it) {
                json volume = volumeOf(v);
                if (!volume.is_null() && volumes.size() < kMaxVolumes) volumes.push_back(std::move(volume));
            }
        }
        addEntry(s, "series", *id, *label, json{{"source_id", *id}, {"label", *label}, {"volumes", volumes}});
        // Series names keep their word order, unlike the names of authors.
        addKey(s, "series", "name", identityForm(*label), *id);
        for (const auto& n : textsOf(item, "names")) addKey(s, "series", "name", identityForm(n), *id);
        // Keys come from the volumes that were kept, so an ISBN from a volume past the cap does
        // not lead to a series that fails to show it.
        for (const json& v : volumes) {
            for (const json& e : v["editions"]) {
                if (e.contains("isbn")) addKey(s, "series", "isbn", matchKey(e["isbn"].get<std::string>()), *id);
            }
        }
        ++loaded.series;
    }
    for (const json& item : listOf("authors")) {
        if (!item.is_object()) continue;
        const auto id = idOf(item);
        const auto label = textOf(item, "label");
        if (!id || !label) continue;
        json works = json::array();
        if (const auto it = item.find("works"); it != item.end() && it->is_array()) {
            for (const json& w : *it) {
                json work = workOf(w);
                if (!work.is_null() && works.size() < kMaxWorks) works.push_back(std::move(work));
            }
        }
        const std::vector<std::string> names = textsOf(item, "names");
        // The other names go into the document because answerAuthor needs them to find catalogue
        // books; it removes them before replying.
        addEntry(s, "author", *id, *label,
                 json{{"source", "reference"}, {"source_id", *id}, {"label", *label}, {"names", names}, {"works", works}});
        addKey(s, "author", "name", nameKey(*label), *id);
        for (const auto& n : names) addKey(s, "author", "name", nameKey(n), *id);
        for (const json& w : works) {
            for (const json& e : w["editions"]) {
                if (e.contains("isbn")) addKey(s, "author", "isbn", matchKey(e["isbn"].get<std::string>()), *id);
            }
        }
        ++loaded.authors;
    }
    tx.commit();
    return loaded;
}

// ISBN evidence outranks the name: a tie among the ISBNs ends the question at once, and the name
// is read only when no ISBN matched. An empty name then matches nothing and the answer is
// "unknown".
json DiscoveryStore::answerSeries(const std::vector<std::string>& isbns, const std::string& name,
                                  const std::vector<std::string>& langs) {
    using namespace discovery_store;
    core::DbSession s = _db.session();
    bool ambiguous = false;
    std::string id = bestByIsbn(s, "series", isbns, &ambiguous);
    if (ambiguous) return json{{"status", "ambiguous"}};
    if (id.empty()) {
        const auto named = byName(s, "series", identityForm(name));
        if (named.size() > 1) return json{{"status", "ambiguous"}};
        if (named.empty()) return json{{"status", "unknown"}};
        id = named.front();
    }
    json series = documentOf(s, "series", id);
    if (!series.is_object()) return json{{"status", "unknown"}};
    for (json& volume : series["volumes"]) {
        addCatalogueCovers(s, volume["editions"]);
        preferEditions(volume, langs);
    }
    // Has to come last, since added covers lengthen the text and the edition cap shortens it.
    keepWithin(series["volumes"], DiscoveryStore::kMaxAnswerBytes);
    return json{{"status", "resolved"}, {"series", std::move(series)}};
}

// Resolves the author as answerSeries does a series, with one more resort: a name the reference
// lacks can still be answered from the catalogues. Catalogue books are added to a reference author
// too.
json DiscoveryStore::answerAuthor(const std::string& name, const std::vector<std::string>& anchorIsbns,
                                  const std::vector<std::string>& langs) {
    using namespace discovery_store;
    core::DbSession s = _db.session();
    bool ambiguous = false;
    std::string id = bestByIsbn(s, "author", anchorIsbns, &ambiguous);
    if (ambiguous) return json{{"status", "ambiguous"}};
    const std::string key = nameKey(name);
    if (id.empty()) {
        const auto named = byName(s, "author", key);
        if (named.size() > 1) return json{{"status", "ambiguous"}};
        if (!named.empty()) id = named.front();
    }
    json author;
    std::set<std::string> keys;
    if (!id.empty()) {
        author = documentOf(s, "author", id);
        if (!author.is_object()) return json{{"status", "unknown"}};
        // For a reference author the catalogues are searched by its own label and names, not by
        // the name asked, which may differ when the ISBNs decided.
        keys.insert(nameKey(author.value("label", std::string())));
        for (const auto& n : author.value("names", json::array())) keys.insert(nameKey(n.get<std::string>()));
        author.erase("names");
    } else {
        if (key.empty()) return json{{"status", "unknown"}};
        keys.insert(key);
    }
    // An empty key would match entries whose author text normalises to nothing.
    keys.erase(std::string());
    const auto entries = entriesByAuthor(s, keys);
    if (author.is_null()) {
        if (entries.empty()) return json{{"status", "unknown"}};
        // Known only from the catalogues: the name is the identity.
        author = json{{"source", "catalogues"}, {"source_id", "catalogues:" + key}, {"label", name}, {"works", json::array()}};
    }
    json& works = author["works"];
    // Comes before the loop below so that editions from the catalogues compete for the capped
    // places, and books that found no work are credited to the author's label.
    addCatalogueWorks(works, entries, author.value("label", name));
    for (json& work : works) {
        addCatalogueCovers(s, work["editions"]);
        preferEditions(work, langs);
    }
    keepWithin(works, DiscoveryStore::kMaxAnswerBytes);
    return json{{"status", "resolved"}, {"author", std::move(author)}};
}

}  // namespace hub
