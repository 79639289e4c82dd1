// The BnF catalogue through its SRU interface, Dublin Core records. It gives no cover images.

#include <regex>

#include "book_sources.h"
#include "core/text/utf8.h"

namespace core::net {

using namespace source_text;

namespace {

std::string decodeEntities(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const size_t end = s.find(';', i);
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
                cp = name[1] == 'x' ? std::stoul(name.substr(2), nullptr, 16) : std::stoul(name.substr(1));
            } catch (const std::exception&) {
                cp = 0;
            }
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
    if (const auto dot = name.find(". "); dot != std::string::npos) name = name.substr(0, dot);
    name = withoutParentheses(name);
    if (!name.empty() && name.back() == '.') name.pop_back();
    const auto comma = name.find(", ");
    if (comma != std::string::npos) name = trim(name.substr(comma + 2)) + " " + trim(name.substr(0, comma));
    return trim(name);
}

SourceEdition recordEdition(const std::string& record) {
    static const std::regex field(R"(<dc:(\w+)[^>]*>([\s\S]*?)</dc:\1>)");
    static const std::regex pages(R"((\d+)\s*p\.)");
    static const std::regex isbn(R"(ISBN\s*([0-9Xx-]{10,17}))");
    SourceEdition ed;
    ed.source = kBnf;
    for (std::sregex_iterator it(record.begin(), record.end(), field), end; it != end; ++it) {
        const std::string tag = (*it)[1];
        const std::string value = trim(decodeEntities((*it)[2]));
        if (value.empty()) continue;
        if (tag == "title" && !ed.title) {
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
            std::smatch m;
            if (std::regex_search(value, m, pages)) ed.pageCount = static_cast<uint32_t>(std::stoul(m[1]));
        } else if (tag == "description" && !ed.summary) {
            ed.summary = value;
        } else if (tag == "language" && !ed.language) {
            ed.language = twoLetterLanguage(value);
        } else if (tag == "identifier" && !ed.isbn) {
            std::smatch m;
            if (std::regex_search(value, m, isbn)) {
                std::string digits;
                for (char c : std::string(m[1])) {
                    if (c != '-') digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                ed.isbn = digits;
            }
        }
    }
    return ed;
}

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

    SourceAnswer byIsbn(const std::string& isbn, const std::vector<std::string>&) override {
        return records("bib.isbn all " + cql(isbn), 1);
    }

    SourceAnswer search(const SearchQuery& q) override {
        std::string query;
        const auto add = [&](const char* index, const std::optional<std::string>& v) {
            if (!v || v->empty()) return;
            if (!query.empty()) query += " and ";
            query += std::string(index) + " all " + cql(*v);
        };
        add("bib.anywhere", q.q);
        add("bib.title", q.title);
        add("bib.author", q.author);
        add("bib.subject", q.subject);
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
        if (r.body.find("searchRetrieveResponse") == std::string::npos) return unavailable("unreadable reply");
        std::vector<SourceEdition> out;
        size_t at = 0;
        while ((at = r.body.find("<oai_dc:dc", at)) != std::string::npos) {
            const size_t end = r.body.find("</oai_dc:dc>", at);
            if (end == std::string::npos) break;
            SourceEdition ed = recordEdition(r.body.substr(at, end - at));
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
