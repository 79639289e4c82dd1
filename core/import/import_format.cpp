/*
 * Turns the raw bytes and cells of an imported book list into values the library can store. Text
 * is decoded first, then cut into records and fields; the headers decide which column holds what
 * and which kind of export it is, and a parser for each kind of value reads the cells.
 * ReadingColumns ties this together for reading data: it resolves columns and rating scale once,
 * then reads row after row. A cell that cannot be understood gives an empty value instead of an
 * error, and some parsers also raise a flag for cells that are too long or out of range.
 */
#include "import_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <set>
#include <unordered_map>

#include "core/text/utf8.h"
#include "corewire/wire_reader.h"

namespace core::import_format {

namespace {

// Limits the harm of a quote that is never closed: after eight line feeds kept inside quotes, the
// next one ends the record anyway.
constexpr int kMaxQuotedLineFeeds = 8;

// Indexed by the byte minus 0x80, for bytes 0x80 to 0x9F. Other bytes need no table, as their code
// point equals their value.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points of well-formed UTF-8.
std::u32string points(std::string_view s) {
    // The lead byte gives the length and the following bytes add six bits each: C3 A9 becomes (3
    // << 6) | 0x29 = 0xE9. A sequence cut off at the end of the text is not read past it.
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out += cp;
        i += static_cast<size_t>(n);
    }
    return out;
}

std::string utf8(const std::u32string& cps) {
    std::string out;
    for (const char32_t c : cps) appendUtf8(out, c);
    return out;
}

bool isSpace(char32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0 || c == 0x2028 || c == 0x3000; }

// Covers ASCII, the accented capitals from 0xC0 to 0xDE and 0x152. 0xD7 lies inside that range but
// is the multiplication sign, so it is left out. Other characters come back unchanged.
char32_t lowerPoint(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x152) return 0x153;
    return c;
}

std::string lower(std::string_view s) {
    std::u32string cps = points(s);
    for (char32_t& c : cps) c = lowerPoint(c);
    return utf8(cps);
}

bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The leftmost column wins, whatever the order of the names; firstAlias does the opposite.
int firstEqual(const std::vector<std::string>& h, std::initializer_list<const char*> names) {
    for (size_t i = 0; i < h.size(); ++i) {
        for (const char* n : names) {
            if (h[i] == n) return static_cast<int>(i);
        }
    }
    return -1;
}

int firstContaining(const std::vector<std::string>& h, std::initializer_list<const char*> parts) {
    for (size_t i = 0; i < h.size(); ++i) {
        for (const char* p : parts) {
            if (h[i].find(p) != std::string::npos) return static_cast<int>(i);
        }
    }
    return -1;
}

std::vector<std::string> normalised(const std::vector<std::string>& headers) {
    std::vector<std::string> out;
    for (const auto& h : headers) out.push_back(normaliseHeader(h));
    return out;
}

// The order of the aliases wins over that of the columns: for "Rating" followed by "Note", the
// aliases "note", "rating" give column 1.
int firstAlias(const std::vector<std::string>& raw, std::initializer_list<const char*> aliases) {
    const auto h = normalised(raw);
    for (const char* a : aliases) {
        const auto it = std::find(h.begin(), h.end(), a);
        if (it != h.end()) return static_cast<int>(it - h.begin());
    }
    return -1;
}

// Ten characters are weighted 10 down to 1 and the sum must divide by 11: 0306406152 gives 132.
// Thirteen digits are weighted 1 and 3 in turn and must divide by 10: 9780306406157 gives 100.
// Hyphens must be gone and a final X must be upper case.
bool validIsbn(const std::string& s) {
    if (s.size() == 10) {
        int sum = 0;
        for (int i = 0; i < 10; ++i) {
            int v;
            if (digit(s[i])) {
                v = s[i] - '0';
            } else if (i == 9 && s[i] == 'X') {
                v = 10;
            } else {
                return false;
            }
            sum += v * (10 - i);
        }
        return sum % 11 == 0;
    }
    if (s.size() == 13) {
        int sum = 0;
        for (int i = 0; i < 13; ++i) {
            if (!digit(s[i])) return false;
            sum += (s[i] - '0') * (i % 2 ? 3 : 1);
        }
        return sum % 10 == 0;
    }
    return false;
}

// The embedded-ISBN pattern: 10 to 13 digits with single hyphens, the last possibly X, not
// touching a letter or digit, not after "digit-" and not before "-digit".
std::optional<std::string> embeddedIsbn(const std::string& s) {
    const size_t n = s.size();
    auto at = [&](size_t i) { return i < n ? s[i] : '\0'; };
    for (size_t i = 0; i < n;) {
        const bool startOk = digit(s[i]) && (i == 0 || !alnum(s[i - 1])) && !(i >= 2 && s[i - 1] == '-' && digit(s[i - 2]));
        if (!startOk) {
            ++i;
            continue;
        }
        // The closing character is matched separately, so the twelve positions kept here allow 13
        // characters at most, and index 8 stands for 10.
        std::vector<size_t> after{i + 1};  // position after k repetitions, k = index
        size_t p = i + 1;
        while (after.size() <= 11) {
            if (at(p) == '-' && digit(at(p + 1))) {
                p += 2;
            } else if (digit(at(p))) {
                p += 1;
            } else {
                break;
            }
            after.push_back(p);
        }
        std::optional<size_t> end;
        auto tailOk = [&](size_t e) { return !alnum(at(e)) && !(at(e) == '-' && digit(at(e + 1))); };
        auto last = [&](char c) { return digit(c) || c == 'X' || c == 'x'; };
        // Tries the longest run first and gives digits back until a closing character fits. For
        // ten bare digits, index 9 has nothing left to close with, and index 8 leaves the tenth
        // digit for it.
        for (size_t k = after.size() - 1; k >= 8 && !end; --k) {
            const size_t q = after[k];
            if (at(q) == '-' && last(at(q + 1)) && tailOk(q + 2)) {
                end = q + 2;
            } else if (last(at(q)) && tailOk(q + 1)) {
                end = q + 1;
            }
            if (k == 8) break;
        }
        if (!end) {
            ++i;
            continue;
        }
        std::string candidate;
        for (size_t k = i; k < *end; ++k) {
            if (s[k] != '-') candidate += (s[k] == 'x' ? 'X' : s[k]);
        }
        // The pattern also accepts 11 or 12 characters, which fail here like a wrong check digit
        // does. The search then goes on behind the match, so a later ISBN in the same text can
        // still be found.
        if (validIsbn(candidate)) return candidate;
        i = *end;
    }
    return std::nullopt;
}

// Cuts between code points, so no character is split, and removes blanks the cut leaves at the
// end.
std::string cutToPoints(const std::u32string& cps, int maxChars) {
    std::u32string out = cps.substr(0, static_cast<size_t>(maxChars));
    while (!out.empty() && isSpace(out.back())) out.pop_back();
    return utf8(out);
}

// Code points from 0x10000 up take two UTF-16 units.
size_t utf16Length(const std::u32string& cps) {
    size_t n = 0;
    for (const char32_t c : cps) n += c >= 0x10000 ? 2 : 1;
    return n;
}

// Works on single bytes, so unlike isSpace it does not know the no-break space.
bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Returns i itself when no digit stands there; callers compare the two to detect a missing number.
size_t digitsFrom(std::string_view s, size_t i) {
    while (i < s.size() && digit(s[i])) ++i;
    return i;
}

// None means the cell is absent or not written as a rating, Bad that it is too long or its number
// is out of range.
enum class RatingScan { None, Bad, Value };

// "4", "3,5", " 8 / 10 ": a number, maybe with a fraction, maybe over a scale, blanks around.
RatingScan scanRating(const Cell& cell, double& value, std::optional<int>* denominator) {
    if (!cell) return RatingScan::None;
    if (overlong(cell, kMaxValueCellBytes)) return RatingScan::Bad;
    const std::string_view s = *cell;
    size_t i = 0;
    while (i < s.size() && asciiSpace(s[i])) ++i;
    const size_t start = i;
    i = digitsFrom(s, i);
    if (i == start) return RatingScan::None;
    // Rebuilt with a dot because from_chars takes no comma: "3,5" is parsed as "3.5".
    std::string number(s.substr(start, i - start));
    // The separator is taken only with a digit after it. In "4." the dot is left over and the cell
    // fails the end check below.
    if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && digit(s[i + 1])) {
        const size_t fraction = i + 1;
        i = digitsFrom(s, fraction);
        number += '.';
        number += s.substr(fraction, i - fraction);
    }
    while (i < s.size() && asciiSpace(s[i])) ++i;
    std::string_view scale;
    if (i < s.size() && s[i] == '/') {
        ++i;
        while (i < s.size() && asciiSpace(s[i])) ++i;
        const size_t scaleStart = i;
        i = digitsFrom(s, i);
        if (i == scaleStart) return RatingScan::None;
        scale = s.substr(scaleStart, i - scaleStart);
        while (i < s.size() && asciiSpace(s[i])) ++i;
    }
    // The whole cell must be used up, so "4 stars" is no rating.
    if (i != s.size()) return RatingScan::None;
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), value);
    if (parsed.ec != std::errc() || !std::isfinite(value)) return RatingScan::Bad;
    // A caller that passes no denominator gets the number before the slash and no word of the
    // scale.
    if (denominator && !scale.empty()) {
        int d = 0;
        const auto r = std::from_chars(scale.data(), scale.data() + scale.size(), d);
        if (r.ec != std::errc()) return RatingScan::Bad;
        *denominator = d;
    }
    return RatingScan::Value;
}

// Digits, an optional fraction and an optional exponent, nothing else: how spreadsheets write
// a long number such as an EAN.
bool plainNumber(std::string_view s) {
    // Accepts "9.78E+12" but not "12." or "1e": a dot or an exponent needs digits after it.
    size_t i = digitsFrom(s, 0);
    if (i == 0) return false;
    if (i < s.size() && s[i] == '.') {
        const size_t f = i + 1;
        i = digitsFrom(s, f);
        if (i == f) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t e = i + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        i = digitsFrom(s, e);
        if (i == e) return false;
    }
    return i == s.size();
}

bool dateSeparator(char c) { return c == '-' || c == '/' || c == '.'; }

// One or two digits at `i` followed by a separator (two preferred): where the separator is.
std::optional<size_t> shortDateField(std::string_view s, size_t i) {
    // The separator is required, so "123/" fails: after two digits comes a third instead of a
    // separator.
    for (const size_t len : {size_t{2}, size_t{1}}) {
        if (i + len < s.size() && digitsFrom(s, i) >= i + len && dateSeparator(s[i + len])) return i + len;
    }
    return std::nullopt;
}

// The range must hold digits alone and be short; the callers pass at most four digits, so the int
// cannot overflow.
int smallNumber(std::string_view s, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from; i < to; ++i) n = n * 10 + (s[i] - '0');
    return n;
}

// The start of `t` as year-month-day (4, 1-2, 1-2 digits) or day-month-year (1-2, 1-2, 4 digits),
// any of "-/." between them; whatever follows is ignored.
bool scanDate(std::string_view t, int& y, int& mo, int& d) {
    // Four digits with a separator at index 4 mean the year has exactly four. The day takes at
    // most two digits and the rest is ignored: "2024-03-15T10:00" gives 2024, 3, 15.
    if (t.size() >= 6 && digitsFrom(t, 0) >= 4 && dateSeparator(t[4])) {
        if (const auto monthEnd = shortDateField(t, 5)) {
            const size_t dayStart = *monthEnd + 1;
            const size_t dayEnd = std::min(digitsFrom(t, dayStart), dayStart + 2);
            if (dayEnd > dayStart) {
                y = smallNumber(t, 0, 4);
                mo = smallNumber(t, 5, *monthEnd);
                d = smallNumber(t, dayStart, dayEnd);
                return true;
            }
        }
    }
    // Day comes before month here: "03/04/2021" is 3 April. A two-digit year does not match.
    if (const auto dayEnd = shortDateField(t, 0)) {
        if (const auto monthEnd = shortDateField(t, *dayEnd + 1)) {
            const size_t yearStart = *monthEnd + 1;
            if (digitsFrom(t, yearStart) >= yearStart + 4) {
                d = smallNumber(t, 0, *dayEnd);
                mo = smallNumber(t, *dayEnd + 1, *monthEnd);
                y = smallNumber(t, yearStart, yearStart + 4);
                return true;
            }
        }
    }
    return false;
}

bool isParticle(const std::string& word) {
    static const std::set<std::string> particles = {"de", "du", "des", "d'", "la", "le", "les", "von", "van", "der", "den",
                                                    "di", "da", "del", "della", "dos", "das", "do", "ten", "ter", "zu", "mac"};
    return particles.count(lower(word)) > 0;
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::u32string cur;
    for (const char32_t c : points(s)) {
        if (isSpace(c)) {
            if (!cur.empty()) out.push_back(utf8(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(utf8(cur));
    return out;
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// A comma marks the surname: "Hugo, Victor" gives "Victor Hugo". Without one the first word is
// taken as the surname and moved to the end, together with the particles that belong to it.
std::string oneName(const std::string& name) {
    const size_t comma = name.find(',');
    if (comma != std::string::npos && comma > 0) {
        const std::string given = trim(name.substr(comma + 1));
        const std::string surname = trim(name.substr(0, comma));
        return given.empty() ? surname : given + " " + surname;
    }
    std::vector<std::string> w = words(name);
    if (w.size() <= 1) return trim(name);
    std::vector<std::string> trailing;
    // Particles at the end go back in front of the surname: "Balzac Honoré de" becomes "Honoré de
    // Balzac". At least two words stay behind, a surname and a given name.
    while (w.size() >= 3 && isParticle(w.back())) {
        trailing.insert(trailing.begin(), w.back());
        w.pop_back();
    }
    // A particle pulls the next word into the surname: "De La Fontaine Jean" becomes "Jean De La
    // Fontaine". The last word is left out of this, so a given name remains.
    std::vector<std::string> surname{w.front()};
    size_t i = 1;
    while (i + 1 < w.size() && isParticle(w[i - 1])) surname.push_back(w[i++]);
    std::vector<std::string> out(w.begin() + static_cast<std::ptrdiff_t>(i), w.end());
    out.insert(out.end(), trailing.begin(), trailing.end());
    out.insert(out.end(), surname.begin(), surname.end());
    return join(out, " ");
}

}  // namespace

bool overlong(const Cell& cell, size_t maxBytes) { return cell && cell->size() > maxBytes; }

std::string trim(std::string_view text) {
    std::u32string cps = points(text);
    size_t a = 0, b = cps.size();
    while (a < b && isSpace(cps[a])) ++a;
    while (b > a && isSpace(cps[b - 1])) --b;
    return utf8(cps.substr(a, b - a));
}

// One invalid sequence anywhere makes the whole text count as single-byte, and each byte then
// becomes one character. The byte order mark is dropped first, or it would stick to the first
// header.
std::string decodeImportText(std::string_view bytes) {
    if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (corewire::isValidUtf8(bytes.data(), bytes.size())) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        appendUtf8(out, (b >= 0x80 && b <= 0x9F) ? kCp1252High[b - 0x80] : b);
    }
    return out;
}

// Quotes stay in the record for parseCsvLine to resolve. A doubled quote flips the state twice and
// so leaves it as it was. Blank records are not passed on, and a carriage return before the line
// feed stays in the record.
void forEachCsvRecord(std::string_view text, const std::function<bool(const std::string&)>& record) {
    std::string current;
    bool quoted = false;
    int kept = 0;
    // False once the caller has had enough.
    auto end = [&] {
        const bool more = trim(current).empty() || record(current);
        current.clear();
        quoted = false;
        kept = 0;
        return more;
    };
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            current += c;
        } else if (c == '\n') {
            if (quoted && kept < kMaxQuotedLineFeeds) {
                current += c;
                ++kept;
            } else if (!end()) {
                return;
            }
        } else {
            current += c;
        }
    }
    // The last record may have no line feed behind it.
    end();
}

std::vector<std::string> splitCsvRecords(std::string_view text) {
    std::vector<std::string> out;
    forEachCsvRecord(text, [&](const std::string& r) {
        out.push_back(r);
        return true;
    });
    return out;
}

// Ties go to the comma first, then to the semicolon: two commas and two semicolons give a comma,
// three semicolons and three tabs with one comma give a semicolon. A header with none of them
// gives a comma.
char detectCsvDelimiter(std::string_view header) {
    const auto s = std::count(header.begin(), header.end(), ';');
    const auto t = std::count(header.begin(), header.end(), '\t');
    const auto c = std::count(header.begin(), header.end(), ',');
    if (c < s && s >= t) return ';';
    if (c < t && s < t) return '\t';
    return ',';
}

// With a semicolon, "a;b";"c ""d""" gives the fields a;b and c "d". There is at least one field,
// even for an empty line, and a delimiter at the end adds an empty one.
std::vector<std::string> parseCsvLine(std::string_view line, char delimiter) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        if (quoted) {
            if (ch == '"') {
                if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += ch;
            }
        } else if (ch == '"') {
            quoted = true;
        } else if (ch == delimiter) {
            fields.push_back(field);
            field.clear();
        } else {
            field += ch;
        }
    }
    fields.push_back(field);
    return fields;
}

std::string normaliseHeader(std::string_view header) { return trim(lower(header)); }

// An exact 13-digit name goes first, so "ISBN", "ISBN13" gives the second column. EAN names count
// only when no header contains "isbn".
int findIsbnColumn(const std::vector<std::string>& raw) {
    const auto h = normalised(raw);
    int i = firstEqual(h, {"isbn13", "isbn 13", "isbn-13", "isbn_13"});
    if (i >= 0) return i;
    i = firstContaining(h, {"isbn"});
    if (i >= 0) return i;
    return firstEqual(h, {"ean", "ean13", "ean 13", "ean-13", "ean_13"});
}

// Exact names are tried before partial ones, so "Additional Authors" to the left of "Author" is
// not taken.
int findAuthorColumn(const std::vector<std::string>& raw) {
    const auto h = normalised(raw);
    const int i = firstEqual(h, {"author", "authors", "book_author", "book_authors", "auteur", "auteurs",
                                 "primary author", "authors labels"});
    return i >= 0 ? i : firstContaining(h, {"author", "auteur"});
}

// Matches whole headers, so a column called "Notes" is not mistaken for the rating.
int findRatingColumn(const std::vector<std::string>& h) {
    return firstAlias(h, {"note", "ma note", "my rating", "rating", "user_rating", "user rating", "évaluation", "evaluation"});
}
int findReadingStatusColumn(const std::vector<std::string>& h) {
    return firstAlias(h, {"statut", "statut de lecture", "état de lecture", "etat de lecture", "exclusive shelf",
                          "reading status", "reading_status", "status", "état", "etat"});
}
int findStartedDateColumn(const std::vector<std::string>& h) {
    return firstAlias(h, {"date started", "date de début", "date de debut", "date de début de lecture",
                          "début de lecture", "debut de lecture", "started", "started_reading_at"});
}
int findFinishedDateColumn(const std::vector<std::string>& h) {
    return firstAlias(h, {"date read", "date de lecture", "date de fin de lecture", "date de fin", "fin de lecture",
                          "lu le", "date finished", "finished", "finished_reading_at"});
}

// A missing cell, or one with no digit or X, gives the default result, which differs from a cell
// that holds something but no ISBN. The steps go from the whole cell read as one number to an ISBN
// found inside other text.
IsbnCell cleanImportedIsbn(const Cell& raw) {
    if (!raw) return {};
    if (overlong(raw, kMaxValueCellBytes)) return {std::nullopt, false, true};
    std::string t = trim(*raw);
    // Removes the wrapping of a number written as a text formula, such as ="9780306406157".
    if (!t.empty() && t[0] == '=') t.erase(0, 1);
    t.erase(std::remove(t.begin(), t.end(), '"'), t.end());
    t = trim(t);
    // Undoes scientific notation: "9.780306406157E+12" becomes 9780306406157, which a double holds
    // exactly. A huge value is cut to 63 characters by the buffer, which is no ISBN length.
    if (plainNumber(t) && t.find_first_of(".eE") != std::string::npos) {
        double value = 0;
        const auto r = std::from_chars(t.data(), t.data() + t.size(), value);
        if (r.ec != std::errc() || !std::isfinite(value)) return {std::nullopt, false, true};
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f", value);
        t = buf;
    }
    std::string kept;
    for (const char c : t) {
        if (digit(c)) kept += c;
        else if (c == 'x' || c == 'X') kept += 'X';
    }
    if (kept.empty()) return {};
    // A wrong check digit is a typing slip or a number the spreadsheet rounded: not an ISBN.
    if ((kept.size() == 10 || kept.size() == 13) && validIsbn(kept)) return {kept, false};
    // For "ISBN-13: 978-0-306-40615-7" the digits collected above number 15, because the 13 of the
    // label is among them. The search in the raw cell needs the hyphens and spaces to tell the two
    // apart.
    if (raw->find(';') == std::string::npos && raw->find('\t') == std::string::npos) {
        if (auto found = embeddedIsbn(*raw)) return {*found, false};
    }
    return {std::nullopt, true};
}

std::string cleanImportedText(const Cell& text, std::optional<int> maxChars) {
    if (!text) return {};
    const std::string joined = join(words(*text), " ");
    if (!maxChars) return joined;
    const std::u32string cps = points(joined);
    if (utf16Length(cps) <= static_cast<size_t>(*maxChars)) return joined;
    return cutToPoints(cps, *maxChars);
}

// Maps onto 1 to 10: "3,5" on a scale of 5 gives 7, and 0.1 on the same scale rounds to 0 and is
// raised to 1. A scale in the cell replaces the default one. Zero and values above the scale, such
// as "12/10", give no rating. The flag is set for Bad cells and otherwise left untouched.
std::optional<int> parseImportedRating(const Cell& cell, int defaultScale, bool* bad) {
    std::optional<int> denominator;
    double value = 0;
    const RatingScan scan = scanRating(cell, value, &denominator);
    if (scan == RatingScan::Bad && bad) *bad = true;
    if (scan != RatingScan::Value || value <= 0) return std::nullopt;
    const int scale = denominator.value_or(defaultScale);
    if (scale <= 0 || value > scale) return std::nullopt;
    return std::clamp(static_cast<int>(std::round(value * 10.0 / scale)), 1, 10);
}

// One value above 5 is enough for a scale of ten: 3, 4 and 7 give 10. A scale written in the cell
// is not considered, just the number before the slash.
int inferRatingScale(const std::vector<Cell>& cells) {
    for (const auto& c : cells) {
        double value = 0;
        if (scanRating(c, value, nullptr) == RatingScan::Value && value > 5) return 10;
    }
    return 5;
}

// An unreadable or impossible date gives nothing and leaves the flag alone; the flag is for
// overlong cells. "29/02/2024" gives 2024-02-29T00:00:00.000, "29/02/2023" nothing.
Cell parseImportedDate(const Cell& cell, bool* bad) {
    if (!cell) return std::nullopt;
    if (overlong(cell, kMaxValueCellBytes)) {
        if (bad) *bad = true;
        return std::nullopt;
    }
    const std::string t = trim(*cell);
    int y = 0, mo = 0, d = 0;
    if (!scanDate(t, y, mo, d)) return std::nullopt;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month is checked before it is used as an index into kDays, so this order must stay.
    if (y <= 999 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return std::nullopt;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT00:00:00.000", y, mo, d);
    return std::string(buf);
}

Cell parseReadingStatus(const Cell& cell, bool* bad) {
    if (!cell) return std::nullopt;
    if (overlong(cell, kMaxValueCellBytes)) {
        if (bad) *bad = true;
        return std::nullopt;
    }
    // Both strings are read by the same position and must keep the same length. The first holds
    // lower-case letters, so lowerPoint has to run before the lookup.
    static const std::u32string from = U"àâäáãåçéèêëíìîïñóòôöõúùûüýÿœæ";
    static const std::u32string to = U"aaaaaaceeeeiiiinooooouuuuyyoa";
    std::u32string folded;
    bool punct = false;
    for (char32_t c : points(*cell)) {
        c = lowerPoint(c);
        const size_t i = from.find(c);
        if (i != std::u32string::npos) c = to[i];
        // A run of punctuation becomes one blank: "Pense-bête" turns into "pense bete" and "Liste
        // d'envies" into "liste d envies".
        const bool isPunct = c == '-' || c == '_' || c == '\'' || c == 0x2019 || c == '.' || c == '/';
        if (isPunct) {
            if (!punct) folded += ' ';
            punct = true;
            continue;
        }
        punct = false;
        folded += c;
    }
    const std::string key = join(words(utf8(folded)), " ");
    // Keys must be written in folded form, lower case without accents or punctuation, or no cell
    // can reach them. A text not listed gives no status and does not raise the flag.
    static const std::unordered_map<std::string, std::string> table = [] {
        std::unordered_map<std::string, std::string> t;
        auto add = [&](std::initializer_list<const char*> keys, const char* status) {
            for (const char* k : keys) t[k] = status;
        };
        add({"lu", "lue", "deja lu", "termine", "read", "finished", "done"}, "read");
        add({"en cours", "en cours de lecture", "reading", "currently reading"}, "reading");
        add({"a lire", "pal", "non lu", "to read", "unread", "want to read"}, "to_read");
        add({"abandonne", "abandon", "abandoned", "did not finish", "dnf"}, "abandoned");
        add({"pense bete", "envie", "liste d envies", "wishlist", "wish", "wanted", "wanting"}, "wanting");
        return t;
    }();
    const auto it = table.find(key);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

// Authors are split at ";" and "&" but not at commas, which oneName needs: "Hugo, Victor; Dumas,
// Alexandre" gives "Victor Hugo, Alexandre Dumas". Empty parts are dropped.
std::string givenNameFirst(std::string_view authors) {
    std::vector<std::string> out;
    std::string part;
    auto flush = [&] {
        const std::string name = oneName(part);
        if (!name.empty()) out.push_back(name);
        part.clear();
    };
    for (const char c : authors) {
        if (c == ';' || c == '&') {
            flush();
        } else {
            part += c;
        }
    }
    flush();
    return join(out, ", ");
}

// Takes the first run of exactly four digits from 1000 to 2999: "12/05/1998" gives 1998 and
// "19985" nothing.
std::optional<int> parsePublicationYear(const Cell& text) {
    if (!text || overlong(text, kMaxValueCellBytes)) return std::nullopt;
    const std::string& s = *text;
    for (size_t i = 0; i < s.size();) {
        if (!digit(s[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < s.size() && digit(s[i])) ++i;
        if (i - start != 4) continue;
        const int year = smallNumber(s, start, start + 4);
        if (year >= 1000 && year <= 2999) return year;
    }
    return std::nullopt;
}

// Compares with lower-case names as they stand, so the headers must already be normalised. The
// generic case leaves the rating scale open, and ReadingColumns::resolve then infers it from the
// cells.
Source detectSource(const std::vector<std::string>& h) {
    for (const auto& x : h) {
        if (x.find("babelio") != std::string::npos) return {"babelio", true, 5, false};
    }
    if (std::find(h.begin(), h.end(), "exclusive shelf") != h.end() && std::find(h.begin(), h.end(), "my rating") != h.end()) {
        return {"goodreads", false, 5, true};
    }
    return {"generic", false, std::nullopt, true};
}

ReadingColumns ReadingColumns::resolve(const std::vector<std::string>& headers,
                                       const std::function<std::vector<Cell>(int)>& values, const Source& source) {
    ReadingColumns c;
    c.ratingColumn = findRatingColumn(headers);
    c.statusColumn = findReadingStatusColumn(headers);
    if (source.hasReadingDates) {
        c.startedColumn = findStartedDateColumn(headers);
        c.finishedColumn = findFinishedDateColumn(headers);
    }
    // The column's values are fetched only when the source sets no scale and a rating column was
    // found; without such a column the scale is 5.
    c.ratingScale = source.ratingScale ? *source.ratingScale
                                       : inferRatingScale(c.ratingColumn >= 0 ? values(c.ratingColumn) : std::vector<Cell>{});
    return c;
}

// The cell function is also called for columns that were not found, so it must accept -1. The
// parsers set the flag but do not clear it, so one bad cell marks the whole row.
ReadingValues ReadingColumns::read(const std::function<Cell(int)>& cell) const {
    ReadingValues v;
    v.finishedAt = parseImportedDate(cell(finishedColumn), &v.bad);
    v.status = parseReadingStatus(cell(statusColumn), &v.bad);
    // A finishing date outweighs a missing status or "to_read", which is why the date is parsed
    // first. "reading" and "abandoned" stay as they are.
    if (v.finishedAt && (!v.status || *v.status == "to_read")) v.status = "read";
    v.rating = parseImportedRating(cell(ratingColumn), ratingScale, &v.bad);
    v.startedAt = parseImportedDate(cell(startedColumn), &v.bad);
    return v;
}

}  // namespace core::import_format
