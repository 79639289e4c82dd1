// The clients of the public book services, each against a local fake server that answers as
// the service does.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/net/book_sources.h"
#include "corewire/identity_forms.h"
#include "metadata_fake_sources.h"

namespace {

using namespace core::net;
using metadata_test::FakeReply;
using metadata_test::FakeSource;

// What one case should yield. The fields after the state are compared only when the state is
// Found, so cases that expect Empty or Unavailable give the state alone.
struct Expected {
    SourceState state = SourceState::Found;
    std::string title;
    std::vector<std::string> authors;
    std::string publisher;
    std::string year;
    std::string cover;  // "{base}" stands for the fake server's URL
    std::optional<uint32_t> pages;
};

// The script answers every request the client makes in this case, and may check the request as it
// does so.
struct IsbnCase {
    const char* name;
    const char* source;
    std::function<FakeReply(const httplib::Request&)> script;
    Expected expected;
};

// Builds the client for a source name; any name other than the first three gives the BnF client.
// Passing an empty key is how a test gets a client that has none.
std::unique_ptr<BookSource> make(const std::string& source, const std::string& url, const std::string& key = "k") {
    SourceConfig c;
    c.baseUrl = url + "/";  // a trailing slash must not double the path's
    c.coversUrl = "http://covers.test";
    c.apiKey = key;
    if (source == kOpenLibrary) return makeOpenLibrarySource(c);
    if (source == kGoogleBooks) return makeGoogleBooksSource(c);
    if (source == kInventaire) return makeInventaireSource(c);
    return makeBnfSource(c);
}

// Needed because a fake's URL is known only once it is running, after the table of cases has been
// written. Text without the marker, such as an empty cover, is returned unchanged.
std::string replaced(std::string s, const std::string& base) {
    const auto at = s.find("{base}");
    if (at != std::string::npos) s.replace(at, 6, base);
    return s;
}

// Plays a chain of three requests. The edition names its work Q1 and its publisher Q2, the work
// names its author Q3, and the author's label comes last. The second request must ask for both
// entities at once and in this order, or it gets an empty reply. Q3 has only an English label, so
// a client asked for French has to fall back to it.
FakeReply inventaire(const httplib::Request& req) {
    const std::string uris = req.get_param_value("uris");
    if (uris == "isbn:9782070360024")
        return {200, R"({"entities": {"isbn:9782070360024": {"type": "edition",
            "claims": {"wdt:P1476": ["L'Étranger"], "wdt:P577": ["1972-01-01"], "wdt:P1104": [186],
                       "wdt:P629": ["wd:Q1"], "wdt:P123": ["wd:Q2"], "wdt:P407": ["wd:Q150"]},
            "image": {"url": "/img/entities/abc"}}}})"};
    if (uris == "wd:Q1|wd:Q2")
        return {200, R"({"entities": {"wd:Q1": {"claims": {"wdt:P50": ["wd:Q3"]}},
                                      "wd:Q2": {"labels": {"fr": "Gallimard"}}}})"};
    if (uris == "wd:Q3") return {200, R"({"entities": {"wd:Q3": {"labels": {"en": "Albert Camus"}}}})"};
    return {200, R"({"entities": {}})"};
}

// The expected values need parsing out of this text: the title ends before the slash, "Camus,
// Albert (1913-1960). Auteur du texte" becomes "Albert Camus", the publisher loses its place, and
// "1 vol. (337 p.) ; 21 cm" gives 337 pages. The ISBN in the record is not the one the test asks
// for, so the client must accept what the service returns without comparing it.
const char* kBnfRecord = R"(<?xml version="1.0"?><srw:searchRetrieveResponse><srw:numberOfRecords>1</srw:numberOfRecords>
<srw:records><srw:record><srw:recordData><oai_dc:dc>
<dc:title>La peste / Albert Camus</dc:title>
<dc:creator>Camus, Albert (1913-1960). Auteur du texte</dc:creator>
<dc:publisher>Gallimard (Paris)</dc:publisher>
<dc:date>1947</dc:date>
<dc:format>1 vol. (337 p.) ; 21 cm</dc:format>
<dc:language>fre</dc:language>
<dc:identifier>ISBN 978-2-07-036042-0</dc:identifier>
<dc:description>Roman &amp; chronique</dc:description>
</oai_dc:dc></srw:recordData></srw:record></srw:records></srw:searchRetrieveResponse>)";

TEST(MetadataSources, ByIsbn) {
    const IsbnCase cases[] = {
        {"openlibrary edition", kOpenLibrary,
         [](const httplib::Request& req) {
             // A failed check in a script marks the test as failed, but the reply is still sent
             // and the case runs on.
             EXPECT_EQ(req.path, "/api/books");
             EXPECT_EQ(req.get_param_value("jscmd"), "data");
             // The year has to be picked out of "March 1972", and the medium cover is used because
             // there is no large one.
             return FakeReply{200, R"({"ISBN:9782070360024": {"title": "L'Étranger", "authors": [{"name": "Albert Camus"}],
                 "publishers": [{"name": "Gallimard"}], "publish_date": "March 1972", "number_of_pages": 186,
                 "cover": {"medium": "http://c/m.jpg"}, "notes": {"value": "Roman"}}})"};
         },
         {SourceState::Found, "L'Étranger", {"Albert Camus"}, "Gallimard", "1972", "http://c/m.jpg", 186}},
        {"openlibrary knows nothing", kOpenLibrary, [](const httplib::Request&) { return FakeReply{200, "{}"}; },
         {SourceState::Empty}},
        {"openlibrary failing", kOpenLibrary, [](const httplib::Request&) { return FakeReply{503, "busy"}; },
         {SourceState::Unavailable}},
        {"openlibrary garbled", kOpenLibrary, [](const httplib::Request&) { return FakeReply{200, "<html>"}; },
         {SourceState::Unavailable}},
        {"google volume", kGoogleBooks,
         [](const httplib::Request& req) {
             // The key is the default one from make(), which shows that the configured key reaches
             // the request.
             EXPECT_EQ(req.get_param_value("q"), "isbn:9782070360024");
             EXPECT_EQ(req.get_param_value("key"), "k");
             return FakeReply{200, R"({"totalItems": 1, "items": [{"volumeInfo": {"title": "L'étranger",
                 "authors": ["Albert Camus"], "publisher": "Folio", "publishedDate": "1972-01-01", "pageCount": 185,
                 "imageLinks": {"thumbnail": "http://g/t.jpg"}, "language": "fr",
                 "industryIdentifiers": [{"type": "ISBN_13", "identifier": "9782070360024"}]}}]})"};
         },
         {SourceState::Found, "L'étranger", {"Albert Camus"}, "Folio", "1972", "http://g/t.jpg", 185}},
        {"google without results", kGoogleBooks,
         [](const httplib::Request&) { return FakeReply{200, R"({"totalItems": 0})"}; }, {SourceState::Empty}},
        {"inventaire edition, work and author", kInventaire, inventaire,
         {SourceState::Found, "L'Étranger", {"Albert Camus"}, "Gallimard", "1972", "{base}/img/entities/abc", 186}},
        {"bnf dublin core", kBnf,
         [](const httplib::Request& req) {
             // The whole query is compared, quotes included, after the server has decoded it.
             EXPECT_EQ(req.get_param_value("query"), "bib.isbn all \"9782070360024\"");
             return FakeReply{200, kBnfRecord, "application/xml"};
         },
         {SourceState::Found, "La peste", {"Albert Camus"}, "Gallimard", "1947", "", 337}},
        {"bnf no record", kBnf,
         [](const httplib::Request&) {
             // A valid reply with a count of zero is Empty; Unavailable is kept for replies that
             // fail or cannot be parsed.
             return FakeReply{200, "<srw:searchRetrieveResponse><srw:numberOfRecords>0</srw:numberOfRecords></srw:searchRetrieveResponse>",
                              "application/xml"};
         },
         {SourceState::Empty}},
    };
    for (const IsbnCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new fake, so no script sees requests from another case.
        FakeSource fake(c.script);
        const SourceAnswer a = make(c.source, fake.url())->byIsbn("9782070360024", {"fr"});
        // A wrong state ends the whole test, so the cases after it do not run.
        ASSERT_EQ(a.state, c.expected.state) << a.detail;
        if (a.state == SourceState::Unavailable) {
            EXPECT_FALSE(a.detail.empty());
        }
        if (a.state != SourceState::Found) continue;
        // Must stop the test on a mismatch, because front() on an empty list is undefined.
        ASSERT_EQ(a.editions.size(), 1u);
        const SourceEdition& e = a.editions.front();
        EXPECT_EQ(e.source, c.source);
        EXPECT_EQ(e.title, c.expected.title);
        EXPECT_EQ(e.authors, c.expected.authors);
        EXPECT_EQ(e.publisher, c.expected.publisher);
        EXPECT_EQ(e.publicationYear, c.expected.year);
        // A missing cover and an expected empty string count as equal, which is how the BnF case
        // says there is none.
        EXPECT_EQ(e.coverUrl.value_or(""), replaced(c.expected.cover, fake.url()));
        EXPECT_EQ(e.pageCount, c.expected.pages);
    }
}

TEST(MetadataSources, UnreachableOrRefusedSourcesSayWhy) {
    const std::string nowhere = metadata_test::unreachableUrl();
    for (const char* source : {kOpenLibrary, kGoogleBooks, kInventaire, kBnf}) {
        SCOPED_TRACE(source);
        const SourceAnswer a = make(source, nowhere)->byIsbn("9782070360024", {});
        EXPECT_EQ(a.state, SourceState::Unavailable);
        // The detail must tell that the connection failed, not just that there was no answer.
        EXPECT_NE(a.detail.find("connection"), std::string::npos) << a.detail;
    }
    // This fake would answer if asked, so an empty list of targets proves that the client gave up
    // before sending anything.
    FakeSource google([](const httplib::Request&) { return FakeReply{200, "{}"}; });
    const SourceAnswer noKey = make(kGoogleBooks, google.url(), "")->byIsbn("9782070360024", {});
    EXPECT_EQ(noKey.state, SourceState::Unavailable);
    EXPECT_TRUE(google.targets().empty()) << "asked without a key";

    FakeSource quota([](const httplib::Request&) {
        return FakeReply{403, R"({"error": {"errors": [{"reason": "rateLimitExceeded"}]}})"};
    });
    // The 403 reply with the reason rateLimitExceeded must set the quota flag, so callers can tell
    // a used-up quota from other failures.
    const SourceAnswer refused = make(kGoogleBooks, quota.url(), "secret-key")->search(SearchQuery{.q = "x"});
    EXPECT_TRUE(refused.quotaExceeded);
    // The key travels in the request, so a detail that quoted the request address would expose it.
    EXPECT_EQ(refused.detail.find("secret-key"), std::string::npos);
}

TEST(MetadataSources, SearchesSendTheQueryEachServiceExpects) {
    struct Case {
        const char* source;
        const char* reply;
        const char* expectedParam;  // key=value the request must carry
    };
    // Each row pairs a minimal reply the client accepts with a piece of the request it must send.
    // The piece is looked for anywhere in the target, so further parameters do no harm. The BnF
    // row reuses the record above although it is about another book, because only the state of the
    // answer is checked.
    const Case cases[] = {
        {kOpenLibrary, R"({"docs": [{"title": "Dune", "cover_i": 7}]})", "title=dune"},
        {kGoogleBooks, R"({"items": [{"volumeInfo": {"title": "Dune"}}]})", "q=intitle:dune+inauthor:herbert"},
        {kInventaire, R"({"results": [{"label": "Dune", "image": ["h1"]}]})", "search=dune herbert"},
        {kBnf, kBnfRecord, "query=bib.title all \"dune\" and bib.author all \"herbert\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The lambda refers to the current row, which is fine because the fake does not outlive
        // this round of the loop.
        FakeSource fake([&](const httplib::Request&) { return FakeReply{200, c.reply}; });
        SearchQuery q;
        q.title = "dune";
        q.author = "herbert";
        q.languages = {"en"};
        const SourceAnswer a = make(c.source, fake.url())->search(q);
        ASSERT_EQ(a.state, SourceState::Found) << a.detail;
        // A search must take exactly one request; the check also makes the front() below valid.
        ASSERT_EQ(fake.targets().size(), 1u);
        EXPECT_NE(fake.targets().front().find(c.expectedParam), std::string::npos) << fake.targets().front();
    }
}

// Letters are lowercased and lose their accents, in Cyrillic as well as Latin, while ß stays. Each
// run of punctuation and spaces becomes one space, with none left at the ends: "Vol. 2: Tome II"
// gives "vol 2 tome ii". Text with no letters or digits gives an empty string.
TEST(IdentityText, NormalisesTitlesAndNames) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"L'Étranger", "l etranger"},
        {"  Cent ans de solitude!  ", "cent ans de solitude"},
        {"Gabriel García Márquez", "gabriel garcia marquez"},
        {"Ёлка", "елка"},
        {"Straße", "straße"},
        {"e\xCC\x81te\xCC\x81", "ete"},  // accents in decomposed form
        {"---", ""},
        {"", ""},
        {"Vol. 2: Tome II", "vol 2 tome ii"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(corewire::normalizeIdentityText(c.in), c.out);
    }
    EXPECT_EQ(corewire::titleAuthorKey("Dune", "Frank Herbert"), "dune|frank herbert");
    // The author "--" normalises to nothing, so the whole key is empty. A key such as "dune|"
    // would make books with the same title match without any author in common.
    EXPECT_EQ(corewire::titleAuthorKey("Dune", "--"), "");
}

}  // namespace
