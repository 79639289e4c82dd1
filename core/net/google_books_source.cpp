// Google Books: the volumes API, only with the user's API key. The key travels in the query
// and never leaves this file in a text.

#include <nlohmann/json.hpp>

#include "book_sources.h"
#include "source_json.h"
#include "corewire/bounded_json.h"

namespace core::net {

using nlohmann::json;
using namespace source_text;

namespace {

SourceEdition volumeEdition(const json& info) {
    SourceEdition ed;
    ed.source = kGoogleBooks;
    ed.title = jsonText(info, "title");
    // Title "Walden" with subtitle "Life in the Woods" becomes "Walden: Life in the Woods". A
    // subtitle without a title is dropped.
    if (auto sub = jsonText(info, "subtitle"); sub && ed.title) *ed.title += ": " + *sub;
    if (const auto a = info.find("authors"); a != info.end() && a->is_array()) {
        for (const auto& n : *a) {
            if (n.is_string() && !trim(n.get<std::string>()).empty()) ed.authors.push_back(trim(n.get<std::string>()));
        }
    }
    ed.publisher = jsonText(info, "publisher");
    // The date may be a year alone or a longer form; "2004-05-01" gives "2004".
    if (auto d = jsonText(info, "publishedDate")) ed.publicationYear = yearOf(*d);
    ed.summary = jsonText(info, "description");
    // The sign is tested on the 64-bit value, before the cast to unsigned could turn a negative
    // count into a large one. Zero leaves the field unset.
    if (const auto p = info.find("pageCount"); p != info.end() && p->is_number_integer() && p->get<int64_t>() > 0)
        ed.pageCount = static_cast<uint32_t>(p->get<int64_t>());
    if (const auto links = info.find("imageLinks"); links != info.end() && links->is_object()) {
        ed.coverUrl = jsonText(*links, "thumbnail");
        // The smaller picture is only a fallback for a missing thumbnail.
        if (!ed.coverUrl) ed.coverUrl = jsonText(*links, "smallThumbnail");
    }
    if (auto lang = jsonText(info, "language")) ed.language = twoLetterLanguage(*lang);
    if (const auto ids = info.find("industryIdentifiers"); ids != info.end() && ids->is_array()) {
        for (const auto& id : *ids) {
            if (!id.is_object()) continue;
            const auto type = jsonText(id, "type");
            // The order of the list does not matter: an ISBN_13 replaces an ISBN_10 taken earlier,
            // and an ISBN_10 is taken only while there is none. Other types, or a missing one,
            // match neither test.
            if (type == "ISBN_13" || (type == "ISBN_10" && !ed.isbn)) ed.isbn = jsonText(id, "identifier");
        }
    }
    return ed;
}

class GoogleBooksSource final : public BookSource {
public:
    explicit GoogleBooksSource(SourceConfig c) : _c(std::move(c)) { _c.baseUrl = withoutTrailingSlash(_c.baseUrl); }

    const char* name() const override { return kGoogleBooks; }

    // Asks for up to five volumes, as several may answer to one ISBN. The languages are not used
    // here.
    SourceAnswer byIsbn(const std::string& isbn, const std::vector<std::string>&) override {
        return volumes("q=" + urlEncode("isbn:" + isbn) + "&maxResults=5");
    }

    SourceAnswer search(const SearchQuery& q) override {
        std::string terms;
        const auto add = [&](const char* prefix, const std::optional<std::string>& v) {
            if (!v || v->empty()) return;
            if (!terms.empty()) terms += "+";
            // Each term is encoded on its own and the "+" is added outside, so it stays a
            // separator in the query instead of becoming part of a term.
            terms += urlEncode(std::string(prefix) + *v);
        };
        add("", q.q);
        add("intitle:", q.title);
        add("inauthor:", q.author);
        add("subject:", q.subject);
        if (terms.empty()) return fromEditions({});
        // 40 is the most volumes the API returns for one request, so a larger limit is lowered to
        // it.
        std::string query = "q=" + terms + "&maxResults=" + std::to_string(std::min(q.limit, 40));
        if (!q.languages.empty()) {
            // Only the first, preferred language can narrow the search. "fre" is sent as "fr"; a
            // code that cannot be converted leaves the search unrestricted.
            if (auto lang = twoLetterLanguage(q.languages.front())) query += "&langRestrict=" + *lang;
        }
        return volumes(query);
    }

private:
    SourceAnswer volumes(const std::string& query) {
        // Both lookups pass through here, so without a key neither sends a request.
        if (_c.apiKey.empty()) return unavailable("no API key");
        const FetchResult r = fetchGet(_c.baseUrl + "/books/v1/volumes?" + query + "&key=" + urlEncode(_c.apiKey), _c.fetch);
        // Has to come before the general status test, which would report a plain "HTTP 429" and
        // leave quotaExceeded false. A 403 has other causes too, so its body decides; "uota"
        // matches both "quota" and "Quota".
        if (r.answered && (r.status == 429 || (r.status == 403 && (r.body.find("uota") != std::string::npos ||
                                                                   r.body.find("rateLimitExceeded") != std::string::npos)))) {
            SourceAnswer a = unavailable("quota exceeded");
            a.quotaExceeded = true;
            return a;
        }
        if (!r.answered || r.status != 200) return unavailable(failureText(r));
        std::string refusal;
        const json body = corewire::parseBoundedJson(r.body, &refusal);
        // A refused body makes the source unavailable, not empty, so that a damaged reply does not
        // look like a search without hits.
        if (!refusal.empty()) return unavailable("unreadable reply: " + refusal);
        if (!body.is_object()) return unavailable("unreadable reply");
        std::vector<SourceEdition> out;
        // A reply object without an "items" array is a search without hits and ends as Empty.
        if (const auto items = body.find("items"); items != body.end() && items->is_array()) {
            for (const auto& item : *items) {
                // A malformed item is passed over on its own, and the rest of the list still
                // counts.
                if (!item.is_object()) continue;
                const auto info = item.find("volumeInfo");
                if (info == item.end() || !info->is_object()) continue;
                SourceEdition ed = volumeEdition(*info);
                // As with the BnF records, a volume without a title is left out.
                if (ed.title) out.push_back(std::move(ed));
            }
        }
        return fromEditions(std::move(out));
    }

    SourceConfig _c;
};

}  // namespace

std::unique_ptr<BookSource> makeGoogleBooksSource(SourceConfig config) {
    return std::make_unique<GoogleBooksSource>(std::move(config));
}

}  // namespace core::net
