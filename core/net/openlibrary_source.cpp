// Open Library: editions by ISBN through its books API, searches through search.json, cover
// images from its cover service.

#include <nlohmann/json.hpp>

#include "book_sources.h"
#include "source_json.h"
#include "corewire/bounded_json.h"

namespace core::net {

using nlohmann::json;
using namespace source_text;

namespace {

// A description is either a text or {"value": text}.
std::optional<std::string> description(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end()) return std::nullopt;
    if (it->is_string()) return jsonText(obj, key);
    // A blank text gives nothing here as well, so byIsbn goes on to the notes.
    if (it->is_object()) return jsonText(*it, "value");
    return std::nullopt;
}

// Takes lists of texts and lists of objects with a "name", since the two replies read here differ
// in that. Blank or other entries are skipped: ["A", " ", {"name": "B"}] gives A and B.
std::vector<std::string> names(const json& obj, const char* key) {
    std::vector<std::string> out;
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_array()) return out;
    for (const auto& e : *it) {
        if (e.is_string() && !trim(e.get<std::string>()).empty()) out.push_back(trim(e.get<std::string>()));
        else if (e.is_object()) {
            if (auto n = jsonText(e, "name")) out.push_back(*n);
        }
    }
    return out;
}

std::optional<uint32_t> positive(const json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
    const int64_t n = it->get<int64_t>();
    // Zero and below mean no usable count; the upper bound also keeps the cast to 32 bits exact.
    if (n <= 0 || n > 100000) return std::nullopt;
    return static_cast<uint32_t>(n);
}

// Both queries go the same way: a failed request or an unreadable reply becomes an unavailable
// answer, while a readable reply without matches is an answer with no editions. Callers depend on
// that difference.
class OpenLibrarySource final : public BookSource {
public:
    explicit OpenLibrarySource(SourceConfig c) : _c(std::move(c)) {
        // The request paths added later start with "/", so a slash kept here would be doubled.
        _c.baseUrl = withoutTrailingSlash(_c.baseUrl);
        _c.coversUrl = withoutTrailingSlash(_c.coversUrl);
    }

    const char* name() const override { return kOpenLibrary; }

    // The languages are ignored, as the ISBN already names one edition.
    SourceAnswer byIsbn(const std::string& isbn, const std::vector<std::string>&) override {
        const FetchResult r = fetchGet(_c.baseUrl + "/api/books?bibkeys=ISBN:" + urlEncode(isbn) + "&format=json&jscmd=data",
                                       _c.fetch);
        if (!r.answered || r.status != 200) return unavailable(failureText(r));
        std::string refusal;
        const json body = corewire::parseBoundedJson(r.body, &refusal);
        if (!refusal.empty()) return unavailable("unreadable reply: " + refusal);
        if (!body.is_object()) return unavailable("unreadable reply");
        std::vector<SourceEdition> out;
        // The reply is an object keyed by the requested book. One ISBN was asked for, so the first
        // object is taken, whatever its key, and the loop ends; an empty reply leaves the list
        // empty.
        for (const auto& [key, e] : body.items()) {
            if (!e.is_object()) continue;
            SourceEdition ed;
            ed.source = kOpenLibrary;
            ed.title = jsonText(e, "title");
            // "Title" and "Sub" become "Title: Sub"; a subtitle without a title is dropped.
            if (auto sub = jsonText(e, "subtitle"); sub && ed.title) *ed.title += ": " + *sub;
            ed.authors = names(e, "authors");
            const auto publishers = names(e, "publishers");
            if (!publishers.empty()) ed.publisher = publishers.front();
            if (auto date = jsonText(e, "publish_date")) ed.publicationYear = yearOf(*date);
            if (const auto cover = e.find("cover"); cover != e.end() && cover->is_object()) {
                ed.coverUrl = jsonText(*cover, "large");
                // The medium image stands in only when there is no large one.
                if (!ed.coverUrl) ed.coverUrl = jsonText(*cover, "medium");
            }
            ed.summary = description(e, "description");
            if (!ed.summary) ed.summary = description(e, "notes");
            ed.pageCount = positive(e, "number_of_pages");
            ed.isbn = isbn;
            out.push_back(std::move(ed));
            break;
        }
        return fromEditions(std::move(out));
    }

    SourceAnswer search(const SearchQuery& q) override {
        std::string query;
        // Adds one parameter and its separator, skipping unset and empty values. Only the value is
        // URL-encoded, so the key must be fit for a URL as it is.
        const auto add = [&](const char* key, const std::optional<std::string>& v) {
            if (v && !v->empty()) query += std::string(query.empty() ? "" : "&") + key + "=" + urlEncode(*v);
        };
        add("q", q.q);
        add("title", q.title);
        add("author", q.author);
        add("subject", q.subject);
        // Checked before the language is added: a language alone is no search, and no request is
        // sent for it.
        if (query.empty()) return fromEditions({});
        // Only the first language is used; the others have no influence on the request.
        if (!q.languages.empty()) add("language", threeLetterLanguage(q.languages.front()));
        // The reply is limited to the fields listed here, so a field newly read below must be
        // added to this list too.
        query += "&limit=" + std::to_string(q.limit) +
                 "&fields=key,title,author_name,publisher,first_publish_year,isbn,cover_i,language,number_of_pages_median";
        const FetchResult r = fetchGet(_c.baseUrl + "/search.json?" + query, _c.fetch);
        if (!r.answered || r.status != 200) return unavailable(failureText(r));
        std::string refusal;
        const json body = corewire::parseBoundedJson(r.body, &refusal);
        if (!refusal.empty()) return unavailable("unreadable reply: " + refusal);
        const auto docs = body.is_object() ? body.find("docs") : body.end();
        // A missing "docs" list makes the reply unreadable, while an empty one is a valid answer
        // without results.
        if (!body.is_object() || docs == body.end() || !docs->is_array()) return unavailable("unreadable reply");
        std::vector<SourceEdition> out;
        for (const auto& d : *docs) {
            if (!d.is_object()) continue;
            SourceEdition ed;
            ed.source = kOpenLibrary;
            ed.title = jsonText(d, "title");
            // Unlike byIsbn, which returns an untitled edition and leaves the choice to its
            // caller, a search drops it.
            if (!ed.title) continue;
            ed.authors = names(d, "author_name");
            const auto publishers = names(d, "publisher");
            if (!publishers.empty()) ed.publisher = publishers.front();
            // The year comes as a number here, not as a date text, so yearOf is not needed.
            if (const auto y = d.find("first_publish_year"); y != d.end() && y->is_number_integer())
                ed.publicationYear = std::to_string(y->get<int64_t>());
            const auto isbns = names(d, "isbn");
            for (const auto& i : isbns) {
                // A result may list many ISBNs: the first with 13 characters is preferred, else
                // the first of the list is taken.
                if (i.size() == 13) {
                    ed.isbn = i;
                    break;
                }
            }
            if (!ed.isbn && !isbns.empty()) ed.isbn = isbns.front();
            // The reply holds only the number of the image: 123 gives the cover service's address
            // followed by "/b/id/123-L.jpg".
            if (const auto c = d.find("cover_i"); c != d.end() && c->is_number_integer())
                ed.coverUrl = _c.coversUrl + "/b/id/" + std::to_string(c->get<int64_t>()) + "-L.jpg";
            const auto langs = names(d, "language");
            if (!langs.empty()) ed.language = twoLetterLanguage(langs.front());
            ed.pageCount = positive(d, "number_of_pages_median");
            out.push_back(std::move(ed));
        }
        return fromEditions(std::move(out));
    }

private:
    SourceConfig _c;
};

}  // namespace

std::unique_ptr<BookSource> makeOpenLibrarySource(SourceConfig config) {
    return std::make_unique<OpenLibrarySource>(std::move(config));
}

}  // namespace core::net
