// The BnF catalogue through its SRU interface, Dublin Core records. It gives no cover images.

#include <charconv>
#include <cstdint>
#include <string_view>

#include "book_sources.h"
#include "core/text/utf8.h"

namespace core::net {

using namespace source_text;

namespace {

// Decodes in a single pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<". Unknown names are copied through unchanged.
std::string decodeEntities(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const size_t end = s.find(';', i);
        // A '&' with no ';' within the next 10 characters is taken as plain text. Only the '&' is
        // copied, and scanning goes on with the character after it.
        if (end == std::string::npos || end - i > 10) {
            out += s[i];
            continue;
        }
        const std::string name = s.substr(i + 1, end - i - 1);
        if (name == "amp") out += '&';
        else if (name == "lt") out += '<';
        else if (name == "gt") out += '>';
        else if (name == "quot") out += '"';
        else if (name == "apos") out += '\'';
        else if (name.size() > 1 && name[0] == '#') {
            unsigned long cp = 0;
            try {
                // "&#xE9;" has the name "#xE9", read as hexadecimal from its third character;
                // "&#233;" is read as decimal from its second. Both give 233, an é. stoul throws
                // when no digits follow or the number is too large, which ends as 0 below.
                cp = name[1] == 'x' ? std::stoul(name.substr(2), nullptr, 16) : std::stoul(name.substr(1));
            } catch (const std::exception&) {
                cp = 0;
            }
            // Zero, values beyond Unicode's last code point and surrogates are no characters to
            // encode, so the reference stays as written. The jump to `end` must be made here
            // because `continue` passes over the one at the loop's foot.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                out += s.substr(i, end - i + 1);
                i = end;
                continue;
            }
            appendUtf8(out, static_cast<char32_t>(cp));
        } else {
            out += s.substr(i, end - i + 1);
        }
        i = end;
    }
    return out;
}

// Counts depth so that nested parentheses vanish whole. A ')' with no open partner is kept, while
// a '(' that is never closed drops the rest of the text.
std::string withoutParentheses(const std::string& s) {
    std::string out;
    int depth = 0;
    for (char c : s) {
        if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        else if (depth == 0) out += c;
    }
    return trim(out);
}

// "Camus, Albert (1913-1960). Auteur du texte" → "Albert Camus".
std::string personName(const std::string& creator) {
    std::string name = creator;
    // Cuts the role off first: the example becomes "Camus, Albert (1913-1960)", then "Camus,
    // Albert" without the parentheses. The comma is looked for only after that, so one inside the
    // dates or the role cannot split the name.
    if (const auto dot = name.find(". "); dot != std::string::npos) name = name.substr(0, dot);
    name = withoutParentheses(name);
    if (!name.empty() && name.back() == '.') name.pop_back();
    const auto comma = name.find(", ");
    if (comma != std::string::npos) name = trim(name.substr(comma + 2)) + " " + trim(name.substr(0, comma));
    return trim(name);
}

// These tests cover ASCII only and do not depend on the locale, so bytes of UTF-8 letters count as
// none of the three.
bool bnfSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool bnfDigit(char c) { return c >= '0' && c <= '9'; }
bool bnfWordChar(char c) { return bnfDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

struct DcField {
    std::string tag, value;
};

// The <dc:name ...>value</dc:name> elements of a record, in order (scanned by hand: a record
// comes from outside and may be long).
std::vector<DcField> dcFields(const std::string& record) {
    std::vector<DcField> out;
    size_t at = 0;
    while ((at = record.find("<dc:", at)) != std::string::npos) {
        size_t i = at + 4;
        while (i < record.size() && bnfWordChar(record[i])) ++i;
        // Without at least one name character after "<dc:" there is no tag. Moving on by one is
        // enough in both failure cases, as the next find goes straight to the following "<dc:";
        // one broken element does not hide those after it.
        const size_t gt = i > at + 4 ? record.find('>', i) : std::string::npos;
        if (gt == std::string::npos) {
            ++at;
            continue;
        }
        const std::string tag = record.substr(at + 4, i - at - 4);
        const size_t close = record.find("</dc:" + tag + ">", gt + 1);
        if (close == std::string::npos) {
            ++at;
            continue;
        }
        out.push_back({tag, record.substr(gt + 1, close - gt - 1)});
        // The 6 is "</dc:" plus ">": for "title" the closing tag is 5 + 6 = 11 characters long.
        at = close + tag.size() + 6;
    }
    return out;
}

// The first "<digits> p." of a format text ("350 p. ; 22 cm").
std::optional<uint32_t> pagesOf(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        if (!bnfDigit(text[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && bnfDigit(text[i])) ++i;
        // `i` already stands behind the digits, so a run without "p." after it is not read twice.
        // In "22 cm ; 350 p." the 22 is followed by "cm" and passed over, then 350 matches. `j` is
        // at most the text's size, which substr accepts.
        size_t j = i;
        while (j < text.size() && bnfSpace(text[j])) ++j;
        if (text.substr(j, 2) == "p.") {
            uint32_t n = 0;
            const auto r = std::from_chars(text.data() + start, text.data() + i, n);
            // The run holds digits only, so this fails just when the number does not fit 32 bits.
            // The search then ends without trying later runs.
            if (r.ec != std::errc()) return std::nullopt;
            return n;
        }
    }
    return std::nullopt;
}

// The first "ISBN" followed by 10 to 17 digits, X and hyphens.
std::optional<std::string> isbnOf(std::string_view text) {
    // `n` counts hyphens too, while `digits` leaves them out. "ISBN 978-2-07-036002-4" has 13
    // digits and 4 hyphens, exactly the 17 allowed, and gives "9782070360024". A run that is too
    // short sends the search to the next "ISBN"; the check digit is not verified.
    for (size_t at = text.find("ISBN"); at != std::string_view::npos; at = text.find("ISBN", at + 1)) {
        size_t i = at + 4;
        while (i < text.size() && bnfSpace(text[i])) ++i;
        std::string digits;
        size_t n = 0;
        for (; i < text.size() && n < 17; ++i, ++n) {
            const char c = text[i];
            if (!bnfDigit(c) && c != 'X' && c != 'x' && c != '-') break;
            if (c != '-') digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (n >= 10) return digits;
    }
    return std::nullopt;
}

// Creators add up, while every other field keeps the first value that fills it. A date, format,
// language or identifier that yields nothing leaves its field unset, so a later element with the
// same tag gets its turn.
SourceEdition recordEdition(const std::string& record) {
    SourceEdition ed;
    ed.source = kBnf;
    for (const DcField& field : dcFields(record)) {
        const std::string& tag = field.tag;
        const std::string value = trim(decodeEntities(field.value));
        if (value.empty()) continue;
        if (tag == "title" && !ed.title) {
            // Catalogue titles put the statement of responsibility after " / ": "L'étranger /
            // Albert Camus" becomes "L'étranger".
            const auto slash = value.find(" / ");
            ed.title = trim(slash == std::string::npos ? value : value.substr(0, slash));
        } else if (tag == "creator") {
            const std::string n = personName(value);
            if (!n.empty()) ed.authors.push_back(n);
        } else if (tag == "publisher" && !ed.publisher) {
            ed.publisher = withoutParentheses(value);
        } else if (tag == "date" && !ed.publicationYear) {
            ed.publicationYear = yearOf(value);
        } else if (tag == "format" && !ed.pageCount) {
            if (const auto pages = pagesOf(value)) ed.pageCount = *pages;
        } else if (tag == "description" && !ed.summary) {
            ed.summary = value;
        } else if (tag == "language" && !ed.language) {
            ed.language = twoLetterLanguage(value);
        } else if (tag == "identifier" && !ed.isbn) {
            if (auto isbn = isbnOf(value)) ed.isbn = std::move(*isbn);
        }
    }
    return ed;
}

// Makes a quoted CQL term. Quotes and backslashes are dropped rather than escaped, so the text
// cannot end the term early.
std::string cql(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c != '"' && c != '\\') out += c;
    }
    return "\"" + out + "\"";
}

class BnfSource final : public BookSource {
public:
    explicit BnfSource(SourceConfig c) : _c(std::move(c)) { _c.baseUrl = withoutTrailingSlash(_c.baseUrl); }

    const char* name() const override { return kBnf; }
    bool offersCovers() const override { return false; }

    // Asks for one record at most; the languages have no influence on the query.
    SourceAnswer byIsbn(const std::string& isbn, const std::vector<std::string>&) override {
        return records("bib.isbn all " + cql(isbn), 1);
    }

    SourceAnswer search(const SearchQuery& q) override {
        std::string query;
        // Joins the given fields with "and": title "Noces" and author "Camus" make bib.title all
        // "Noces" and bib.author all "Camus". Absent or empty fields add nothing.
        const auto add = [&](const char* index, const std::optional<std::string>& v) {
            if (!v || v->empty()) return;
            if (!query.empty()) query += " and ";
            query += std::string(index) + " all " + cql(*v);
        };
        add("bib.anywhere", q.q);
        add("bib.title", q.title);
        add("bib.author", q.author);
        add("bib.subject", q.subject);
        // With no field filled the answer is Empty, and no request is sent.
        if (query.empty()) return fromEditions({});
        return records(query, q.limit);
    }

private:
    SourceAnswer records(const std::string& query, int limit) {
        const FetchResult r = fetchGet(_c.baseUrl + "/api/SRU?version=1.2&operation=searchRetrieve&query=" +
                                           urlEncode(query) + "&recordSchema=dublincore&maximumRecords=" +
                                           std::to_string(limit),
                                       _c.fetch);
        if (!r.answered || r.status != 200) return unavailable(failureText(r));
        // A 200 reply that is not an SRU response, such as an HTML page, must count as
        // unavailable, or it would pass for a search without hits.
        if (r.body.find("searchRetrieveResponse") == std::string::npos) return unavailable("unreadable reply");
        std::vector<SourceEdition> out;
        size_t at = 0;
        while ((at = r.body.find("<oai_dc:dc", at)) != std::string::npos) {
            const size_t end = r.body.find("</oai_dc:dc>", at);
            // A record cut off before its closing tag is dropped, and the ones read before it are
            // kept.
            if (end == std::string::npos) break;
            SourceEdition ed = recordEdition(r.body.substr(at, end - at));
            // Records without a title are left out, so a reply that has records can still end as
            // Empty.
            if (ed.title) out.push_back(std::move(ed));
            at = end;
        }
        return fromEditions(std::move(out));
    }

    SourceConfig _c;
};

}  // namespace

std::unique_ptr<BookSource> makeBnfSource(SourceConfig config) { return std::make_unique<BnfSource>(std::move(config)); }

}  // namespace core::net
