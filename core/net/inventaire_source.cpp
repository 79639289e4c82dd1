// Inventaire: editions by ISBN through its entities API (the work and its authors are asked
// for in a second and third request), searches of works through its search API.

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdint>

#include "book_sources.h"
#include "corewire/bounded_json.h"

namespace core::net {

using nlohmann::json;
using namespace source_text;

namespace {

// The first value of a claim as text; an integer is written out (320 gives "320"), so page counts
// can be read like the rest. Only the first element counts: if it is of another type, the result
// is empty even when a later one is text.
std::optional<std::string> firstClaim(const json& entity, const char* claim) {
    const auto claims = entity.find("claims");
    if (claims == entity.end() || !claims->is_object()) return std::nullopt;
    const auto values = claims->find(claim);
    if (values == claims->end() || !values->is_array() || values->empty()) return std::nullopt;
    const json& v = values->front();
    if (v.is_string()) return trim(v.get<std::string>());
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    return std::nullopt;
}

std::vector<std::string> claims(const json& entity, const char* claim) {
    std::vector<std::string> out;
    const auto cl = entity.find("claims");
    if (cl == entity.end() || !cl->is_object()) return out;
    const auto values = cl->find(claim);
    if (values == cl->end() || !values->is_array()) return out;
    for (const auto& v : *values) {
        if (v.is_string()) out.push_back(v.get<std::string>());
    }
    return out;
}

// Tries the asked languages in order, then English, then the first label. nlohmann::json keeps
// object keys sorted, so that last one goes by language code and not by the source's order: with
// labels in "it" and "de" and only "fr" asked for, "de" is taken.
std::optional<std::string> label(const json& entity, const std::vector<std::string>& languages) {
    const auto labels = entity.find("labels");
    // The emptiness test matters for the last step, which reads the first label without a check of
    // its own.
    if (labels == entity.end() || !labels->is_object() || labels->empty()) return std::nullopt;
    for (const auto& lang : languages) {
        if (const auto it = labels->find(lang); it != labels->end() && it->is_string()) return it->get<std::string>();
    }
    if (const auto it = labels->find("en"); it != labels->end() && it->is_string()) return it->get<std::string>();
    const auto& first = labels->begin().value();
    if (first.is_string()) return first.get<std::string>();
    return std::nullopt;
}

class InventaireSource final : public BookSource {
public:
    // The paths added later start with a slash, so the base must not end with one.
    explicit InventaireSource(SourceConfig c) : _c(std::move(c)) { _c.baseUrl = withoutTrailingSlash(_c.baseUrl); }

    const char* name() const override { return kInventaire; }

    // Publishers are asked for in the same request as the works. Only a failure of the first
    // request makes the source unavailable; a later one leaves publisher or authors empty, and the
    // edition is still returned.
    SourceAnswer byIsbn(const std::string& isbn, const std::vector<std::string>& languages) override {
        json entities;
        if (auto failure = byUris({"isbn:" + isbn}, entities)) return unavailable(*failure);
        std::vector<SourceEdition> out;
        for (const auto& [uri, e] : entities.items()) {
            if (!e.is_object()) continue;
            SourceEdition ed;
            ed.source = kInventaire;
            ed.isbn = isbn;
            ed.title = firstClaim(e, "wdt:P1476");
            if (!ed.title) ed.title = label(e, languages);
            // A subtitle is joined to a title, "Dune" and "A Novel" giving "Dune: A Novel", and
            // dropped when there is none.
            if (auto sub = firstClaim(e, "wdt:P1680"); sub && ed.title) *ed.title += ": " + *sub;
            if (auto date = firstClaim(e, "wdt:P577")) ed.publicationYear = yearOf(*date);
            if (auto pages = firstClaim(e, "wdt:P1104")) {
                // A count that is no number (or out of range) is left out.
                long n = 0;
                // from_chars stops at the first character that is no digit, so "320 p." gives 320,
                // while "p. 320" gives an error and no count.
                const auto [end, ec] = std::from_chars(pages->data(), pages->data() + pages->size(), n);
                (void)end;
                if (ec == std::errc() && n > 0 && n <= UINT32_MAX) ed.pageCount = static_cast<uint32_t>(n);
            }
            ed.coverUrl = imageOf(e);
            if (auto lang = firstClaim(e, "wdt:P407")) ed.language = languageOfUri(*lang);
            // Authors belong to the work; publishers are entities of their own.
            std::vector<std::string> related = claims(e, "wdt:P629");
            const auto publishers = claims(e, "wdt:P123");
            related.insert(related.end(), publishers.begin(), publishers.end());
            if (!related.empty()) {
                json more;
                // byUris returns a failure text or nothing, so an empty result here means that the
                // source answered.
                if (!byUris(related, more)) {
                    // Only the first publisher is used. The JSON value is not const, so [] on a
                    // missing key would insert a null; contains() is asked first here, and for
                    // works and authors below.
                    if (!publishers.empty() && more.contains(publishers.front()))
                        ed.publisher = label(more[publishers.front()], languages);
                    std::vector<std::string> authors;
                    for (const auto& w : claims(e, "wdt:P629")) {
                        if (!more.contains(w)) continue;
                        for (const auto& a : claims(more[w], "wdt:P50")) authors.push_back(a);
                    }
                    json people;
                    if (!authors.empty() && !byUris(authors, people)) {
                        // Goes by the order of the claims, not of the reply, whose keys are
                        // sorted. An author without a label is left out.
                        for (const auto& a : authors) {
                            if (people.contains(a)) {
                                if (auto n = label(people[a], languages)) ed.authors.push_back(*n);
                            }
                        }
                    }
                }
            }
            if (ed.title) out.push_back(std::move(ed));
            // One ISBN gives at most one edition: the loop ends after the first entity that is an
            // object, and an untitled one leaves the answer empty.
            break;
        }
        return fromEditions(std::move(out));
    }

    SourceAnswer search(const SearchQuery& q) override {
        std::string text;
        // The parts that are set join into one text: "dune" and the author "Herbert" are searched
        // as "dune Herbert".
        for (const auto* part : {&q.q, &q.title, &q.author, &q.subject}) {
            if (*part && !(*part)->empty()) text += (text.empty() ? "" : " ") + **part;
        }
        // Nothing to look for is an answer without editions, not a failure, and costs no request.
        if (text.empty()) return fromEditions({});
        std::string url = _c.baseUrl + "/api/search?types=works&search=" + urlEncode(text) +
                          "&limit=" + std::to_string(q.limit);
        if (!q.languages.empty()) url += "&lang=" + urlEncode(q.languages.front());
        const FetchResult r = fetchGet(url, _c.fetch);
        if (!r.answered || r.status != 200) return unavailable(failureText(r));
        std::string refusal;
        const json body = corewire::parseBoundedJson(r.body, &refusal);
        if (!refusal.empty()) return unavailable("unreadable reply: " + refusal);
        const auto results = body.is_object() ? body.find("results") : body.end();
        if (!body.is_object() || results == body.end() || !results->is_array()) return unavailable("unreadable reply");
        std::vector<SourceEdition> out;
        for (const auto& item : *results) {
            if (!item.is_object()) continue;
            SourceEdition ed;
            ed.source = kInventaire;
            if (const auto l = item.find("label"); l != item.end() && l->is_string()) ed.title = trim(l->get<std::string>());
            if (!ed.title || ed.title->empty()) continue;
            if (const auto d = item.find("description"); d != item.end() && d->is_string()) ed.summary = d->get<std::string>();
            ed.coverUrl = imageOf(item);
            if (!q.languages.empty()) ed.language = twoLetterLanguage(q.languages.front());
            out.push_back(std::move(ed));
        }
        return fromEditions(std::move(out));
    }

private:
    // The entities of `uris` into `out`; the failure text when the source did not answer.
    std::optional<std::string> byUris(const std::vector<std::string>& uris, json& out) {
        std::string list;
        // Several URIs go in one request, parted by "|", which urlEncode then writes as "%7C".
        for (const auto& u : uris) list += (list.empty() ? "" : "|") + u;
        const FetchResult r = fetchGet(_c.baseUrl + "/api/entities?action=by-uris&uris=" + urlEncode(list), _c.fetch);
        if (!r.answered || r.status != 200) return failureText(r);
        std::string refusal;
        const json body = corewire::parseBoundedJson(r.body, &refusal);
        if (!refusal.empty()) return "unreadable reply: " + refusal;
        if (!body.is_object()) return std::string("unreadable reply");
        const auto entities = body.find("entities");
        // A reply without entities counts as an answer with nothing in it, so byIsbn finds no
        // edition instead of reporting the source as unavailable.
        out = (entities != body.end() && entities->is_object()) ? *entities : json::object();
        return std::nullopt;
    }

    // An image is {"url": "/img/…"}, a text, or a list whose first element is one of those.
    std::optional<std::string> imageOf(const json& e) const {
        const auto img = e.find("image");
        if (img == e.end()) return std::nullopt;
        // A pointer, so that a list can be swapped for its first element without copying; a list
        // within a list ends as no image.
        const json* v = &*img;
        if (v->is_array()) {
            if (v->empty()) return std::nullopt;
            v = &v->front();
        }
        std::string url;
        if (v->is_object()) {
            const auto u = v->find("url");
            if (u == v->end() || !u->is_string()) return std::nullopt;
            url = u->get<std::string>();
        } else if (v->is_string()) {
            url = v->get<std::string>();
        } else {
            return std::nullopt;
        }
        if (url.empty()) return std::nullopt;
        // Three forms are told apart: a full address is kept, "/img/a" is put after the base, and
        // a bare "a" becomes "/img/entities/a" there.
        if (url.starts_with("http://") || url.starts_with("https://")) return url;
        if (url.front() == '/') return _c.baseUrl + url;
        return _c.baseUrl + "/img/entities/" + url;
    }

    // Six languages are known; another URI gives none, and the edition then goes out without a
    // language.
    static std::optional<std::string> languageOfUri(const std::string& uri) {
        if (uri == "wd:Q150") return std::string("fr");
        if (uri == "wd:Q1860") return std::string("en");
        if (uri == "wd:Q1321") return std::string("es");
        if (uri == "wd:Q188") return std::string("de");
        if (uri == "wd:Q652") return std::string("it");
        if (uri == "wd:Q5146") return std::string("pt");
        return std::nullopt;
    }

    SourceConfig _c;
};

}  // namespace

std::unique_ptr<BookSource> makeInventaireSource(SourceConfig config) {
    return std::make_unique<InventaireSource>(std::move(config));
}

}  // namespace core::net
