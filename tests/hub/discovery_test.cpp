// The hub's discovery answers over real HTTP on 127.0.0.1: series and authors found by ISBN and
// by name, ties answered as ambiguous, and the listed libraries' catalogues (never the others')
// adding covers, editions and works.

#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "hub/directory_routes.h"
#include "hub/directory_store.h"
#include "hub/discovery_routes.h"
#include "hub/discovery_store.h"
#include "hub/hub_sql.h"
#include "support/hub_node_proof.h"

namespace {

using nlohmann::json;

// Checks what the discovery routes answer when two sources are combined: a reference of series and
// authors loaded into the discovery store, and catalogues that libraries publish through the
// directory routes. Both stores work on one database behind one server, so a catalogue sent with
// publish() can turn up in a later discovery answer. The tests put questions through ask() when
// they expect an answer and through post() when a refusal may come. The reference mixes good items
// with malformed ones, and the expected counts in the tests depend on both.
json reference() {
    // Twin Roads appears twice on purpose, as do Ann Kell and Kell Ann, which are one name once
    // word order is ignored. Changing a label or an ISBN here can turn an ambiguous case below
    // into a resolved one.
    return json::parse(R"({
      "series": [
        {"source_id": "s-garden", "label": "The Stone Garden", "names": ["Stone Garden Cycle"],
         "volumes": [
           {"ordinal": 1, "title": "The Stone Garden", "authors": ["Mara Voss"], "year": 2001,
            "editions": [{"isbn": "978-0-00-000001-1", "lang": "en", "cover_url": "https://covers.example/1.jpg"},
                         {"isbn": "9782000000011", "lang": "fr"}, {"isbn": "9780000000019", "lang": "de"}]},
           {"ordinal": 2, "title": "The Glass Orchard", "authors": ["Mara Voss"],
            "editions": [{"isbn": "9780000000028", "lang": "en", "cover_url": "file:///etc/passwd"},
                         {"isbn": "9782000000028", "lang": "fr"}]},
           {"ordinal": "three", "title": "skipped: no whole ordinal"},
           "skipped: no object"]},
        {"source_id": "s-twin-a", "label": "Twin Roads", "volumes": [
           {"ordinal": 1, "title": "North", "editions": [{"isbn": "9780000000103"}]}]},
        {"source_id": "s-twin-b", "label": "Twin Roads", "volumes": [
           {"ordinal": 1, "title": "South", "editions": [{"isbn": "9780000000110"}]}]},
        {"source_id": "s-ete", "label": "L'Été Rouge", "volumes": []},
        {"label": "skipped: no id"}
      ],
      "authors": [
        {"source_id": "a-voss", "label": "Mara Voss", "names": ["M. Voss"],
         "works": [
           {"title": "The Stone Garden", "editions_count": 3, "editions": [{"isbn": "9780000000011", "lang": "en"}]},
           {"title": "Salt Letters", "titles": ["Lettres de sel", "Salt Letters"], "year": 2010,
            "editions": [{"isbn": "9780000000202", "lang": "en"}]}]},
        {"source_id": "a-kell-1", "label": "Ann Kell", "works": []},
        {"source_id": "a-kell-2", "label": "Kell Ann", "works": []}
      ]})");
}

// The directory store is here only so that libraries can register and publish as they do in use;
// the questions themselves go to the discovery routes.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        _dir = std::filesystem::temp_directory_path() / ("hub-discovery-test-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(_dir);
        _db = hub::sql::openDatabase(_dir / "hub.sqlite");
        _directory = std::make_unique<hub::DirectoryStore>(*_db);
        _discovery = std::make_unique<hub::DiscoveryStore>(*_db);
        // Loaded before the server starts, so each test begins with the same reference.
        const auto loaded = _discovery->replaceReference(reference());
        // Five items are given and four count: the one without a source_id is dropped, while s-ete
        // stays although it has no volumes.
        EXPECT_EQ(loaded.series, 4);
        EXPECT_EQ(loaded.authors, 3);
        hub::registerDirectoryRoutes(_server, *_directory);
        hub::registerDiscoveryRoutes(_server, *_discovery);
        _port = _server.start("127.0.0.1", 0);
        _client = std::make_unique<httplib::Client>("127.0.0.1", _port);
    }
    void TearDown() override {
        // No request may still be running when the stores go, and both stores go before the
        // database they share.
        _server.stop();
        _discovery.reset();
        _directory.reset();
        _db.reset();
        std::filesystem::remove_all(_dir);
    }

    // Takes the body as text and not as JSON, so that malformed questions can be sent as well.
    // Returns 0 when no answer came.
    int post(const std::string& path, const std::string& body, json* out = nullptr) {
        auto r = _client->Post(path, body, "application/json");
        if (!r) return 0;
        if (out) *out = json::parse(r->body, nullptr, false);
        return r->status;
    }
    // Unknown and ambiguous are answers too and come with 200; the outcome is in the "status"
    // field. A failed check here is recorded, but the test goes on with whatever came back.
    json ask(const std::string& path, const json& body) {
        json out;
        EXPECT_EQ(post(path, body.dump(), &out), 200) << body.dump();
        return out;
    }
    // A library that publishes `entries`, listed in the directory or not.
    void publish(const std::string& id, bool listed, const json& entries) {
        const json settings{{"node_id", id},           {"display_name", id},         {"book_count", 0},
                            {"is_listed", listed},     {"requires_approval", false}, {"accept_from", "anyone"},
                            {"allow_borrowing", false}};
        auto made =
            _client->Post("/directory/v1/nodes", test_support::withKeyProof(*_client, settings).dump(), "application/json");
        // ASSERT needs a function returning void and leaves only publish(), not the test that
        // called it.
        ASSERT_TRUE(made && made->status == 201);
        // The catalogue can only be written with the token handed out at registration.
        const std::string token = json::parse(made->body)["write_token"];
        httplib::Headers headers{{"Authorization", "Bearer " + token}};
        auto put = _client->Put("/directory/v1/nodes/" + id + "/catalog", headers, json{{"entries", entries}}.dump(),
                                "application/json");
        ASSERT_TRUE(put && put->status == 200);
    }

    std::filesystem::path _dir;
    std::unique_ptr<core::Database> _db;
    std::unique_ptr<hub::DirectoryStore> _directory;
    std::unique_ptr<hub::DiscoveryStore> _discovery;
    hub::http::Server _server;
    int _port = 0;
    std::unique_ptr<httplib::Client> _client;
};

TEST_F(Discovery, SeriesFoundByIsbnOrNameAndTiesAreAmbiguous) {
    struct Case {
        const char* name;
        json body;
        std::string status;
        std::string sourceId;
    };
    // An empty sourceId means that the answer must hold no series at all. For 0-00-000001-x the
    // old check digit is dropped and 978 put in front; the digits 978000000001 weigh 38 + 3 = 41,
    // so the new check digit is 9 and the German edition 9780000000019 is found. In the case of
    // the most ISBNs, s-garden has two different ones and each twin one: the repeated
    // 9780000000103 must count once, or s-twin-a would tie.
    const Case cases[] = {
        {"an edition's ISBN, written with hyphens", {{"isbns", {"978-2-00-000002-8"}}}, "resolved", "s-garden"},
        {"an ISBN-10 finds its ISBN-13 edition", {{"isbns", {"0-00-000001-x"}}}, "resolved", "s-garden"},
        {"ISBNs win over a wrong name", {{"isbns", {"9780000000028"}}, {"name", "Twin Roads"}}, "resolved", "s-garden"},
        {"the name in another spelling", {{"isbns", json::array()}, {"name", "  the STONE garden "}}, "resolved", "s-garden"},
        {"another name of the series", {{"isbns", json::array()}, {"name", "Stone-Garden cycle"}}, "resolved", "s-garden"},
        {"accents and apostrophes", {{"name", "l ete  ROUGE"}}, "resolved", "s-ete"},
        {"decomposed accents", {{"name", "L'E\u0301te\u0301 rouge"}}, "resolved", "s-ete"},
        {"two series of one name", {{"isbns", json::array()}, {"name", "Twin Roads"}}, "ambiguous", ""},
        {"one ISBN of each", {{"isbns", {"9780000000103", "9780000000110"}}}, "ambiguous", ""},
        {"the most ISBNs decide",
         {{"isbns", {"9780000000103", "9780000000110", "9780000000103", "9782000000011", "9780000000028"}}},
         "resolved",
         "s-garden"},
        {"nothing known", {{"isbns", {"9789999999999"}}, {"name", "Nowhere"}}, "unknown", ""},
        {"no name, no ISBN", json::object(), "unknown", ""},
    };
    for (const Case& c : cases) {
        const json out = ask("/api/discovery/series", c.body);
        // value() with a default reports a missing status as a failed comparison instead of
        // throwing.
        EXPECT_EQ(out.value("status", ""), c.status) << c.name;
        if (!c.sourceId.empty()) {
            EXPECT_EQ(out["series"].value("source_id", ""), c.sourceId) << c.name;
        } else {
            EXPECT_FALSE(out.contains("series")) << c.name;
        }
    }
}

TEST_F(Discovery, SeriesVolumesWithEditionsInTheAskedLanguagesAndCoversFromListedCatalogues) {
    // Gives the French edition of volume 1 the cover it lacks in the reference, and the English
    // edition of volume 2 an address that is not http.
    publish(
        "listed-lib", true,
        json::array({{{"isbn", "9782000000011"}, {"title", "Le Jardin de pierre"}, {"cover_url", "https://lib.example/fr1.jpg"}},
                     {{"isbn", "9780000000028"}, {"title", "The Glass Orchard"}, {"cover_url", "ftp://lib.example/x.jpg"}}}));
    // Holds the only https cover for volume 2, so if an unlisted catalogue were read, the last
    // check of this test would fail.
    publish("private-lib", false,
            json::array(
                {{{"isbn", "9782000000028"}, {"title", "Le Verger de verre"}, {"cover_url", "https://private.example/2.jpg"}}}));
    // The ISBN belongs to volume 1 alone, yet the whole series comes back. The order of langs is
    // an order of preference: fr-CA comes before en.
    const json out = ask("/api/discovery/series", {{"isbns", {"9780000000011"}}, {"langs", {"fr-CA", "en"}}});
    ASSERT_EQ(out.value("status", ""), "resolved");
    const json& volumes = out["series"]["volumes"];
    ASSERT_EQ(volumes.size(), 2u) << "items without a whole ordinal or not objects are left out";
    EXPECT_EQ(out["series"]["label"], "The Stone Garden");
    EXPECT_EQ(volumes[0]["ordinal"], 1);
    EXPECT_EQ(volumes[0]["year"], 2001);
    EXPECT_EQ(volumes[0]["authors"], json::array({"Mara Voss"}));
    // French first through the base of fr-CA; hyphens gone from the ISBNs.
    EXPECT_EQ(volumes[0]["editions"][0]["isbn"], "9782000000011");
    EXPECT_EQ(volumes[0]["editions"][0]["cover_url"], "https://lib.example/fr1.jpg") << "from the listed catalogue";
    EXPECT_EQ(volumes[0]["editions"][1]["isbn"], "9780000000011");
    EXPECT_EQ(volumes[0]["editions"][1]["cover_url"], "https://covers.example/1.jpg");
    // Neither a local file, nor a catalogue's ftp address, nor an unlisted library's cover.
    for (const json& e : volumes[1]["editions"]) EXPECT_FALSE(e.contains("cover_url")) << e.dump();
}

TEST_F(Discovery, AuthorsFromTheReferenceAndTheListedCatalogues) {
    // Three ways for an entry to count: the first names a known work by its French title, the
    // second brings a new work shared by two authors, and the third an author whom the reference
    // does not have.
    publish("listed-lib", true,
            json::array({{{"isbn", "9780000000301"}, {"title", "Lettres de sel"}, {"author", "Voss, Mara"}},
                         {{"isbn", "9780000000318"},
                          {"title", "Winter Hours"},
                          {"author", "Mara Voss; Ann Kell"},
                          {"cover_url", "https://lib.example/wh.jpg"}},
                         {{"isbn", "9780000000400"}, {"title", "Quiet Rooms"}, {"author", "Ilse Brandt"}}}));
    // One entry under a known author and one under an author found nowhere else, to show that an
    // unlisted library adds neither a work nor a person.
    publish("private-lib", false,
            json::array({{{"isbn", "9780000000325"}, {"title", "Hidden Work"}, {"author", "Mara Voss"}},
                         {{"isbn", "9780000000509"}, {"title", "Secret"}, {"author", "Only Private"}}}));

    // The surname comes first here and last in the reference; both spellings have to lead to
    // a-voss.
    const json voss = ask("/api/discovery/author", {{"name", "Voss, Mara"}, {"anchor_isbns", json::array()}});
    ASSERT_EQ(voss.value("status", ""), "resolved");
    const json& author = voss["author"];
    EXPECT_EQ(author["source"], "reference");
    EXPECT_EQ(author["source_id"], "a-voss");
    EXPECT_FALSE(author.contains("names"));
    // Keyed by title because the order of the works is not part of what is checked. The three are
    // The Stone Garden and Salt Letters from the reference and Winter Hours from the catalogue.
    std::map<std::string, json> works;
    for (const json& w : author["works"]) works[w["title"]] = w;
    ASSERT_EQ(works.size(), 3u) << author.dump();
    // The reference also lists "Salt Letters" among the other titles; the answer leaves out the
    // one equal to the work's own title.
    EXPECT_EQ(works["Salt Letters"]["titles"], json::array({"Lettres de sel"}));
    EXPECT_EQ(works["Salt Letters"]["editions"].size(), 2u) << "the catalogue's edition joins the work it names";
    // The reference gives no count for this work, so the editions are counted: 9780000000202 from
    // the reference and 9780000000301 from the catalogue.
    EXPECT_EQ(works["Salt Letters"]["editions_count"], 2);
    EXPECT_EQ(works["The Stone Garden"]["editions_count"], 3) << "the reference's count when larger";
    EXPECT_EQ(works["Winter Hours"]["editions"][0]["cover_url"], "https://lib.example/wh.jpg");
    EXPECT_EQ(works.count("Hidden Work"), 0u) << "an unlisted library's catalogue is not read";

    struct Case {
        const char* name;
        json body;
        std::string status;
        std::string sourceId;
    };
    // The anchor 9780000000202 is an edition of Salt Letters, so it leads to a-voss whatever the
    // name says. An author known from catalogues only has no id in the reference; the answer makes
    // one from "catalogues:" and the name in lower case without its comma.
    const Case cases[] = {
        {"an anchor beats the name", {{"name", "Somebody Else"}, {"anchor_isbns", {"9780000000202"}}}, "resolved", "a-voss"},
        {"another name of the author", {{"name", "m voss"}}, "resolved", "a-voss"},
        {"two authors of one name", {{"name", "Ann Kell"}}, "ambiguous", ""},
        {"known from the catalogues only", {{"name", "Brandt, Ilse"}}, "resolved", "catalogues:brandt ilse"},
        {"only in an unlisted catalogue", {{"name", "Only Private"}}, "unknown", ""},
        {"nobody", {{"name", "Nobody At All"}, {"anchor_isbns", {"9789999999999"}}}, "unknown", ""},
    };
    for (const Case& c : cases) {
        const json out = ask("/api/discovery/author", c.body);
        EXPECT_EQ(out.value("status", ""), c.status) << c.name;
        // Unlike in the series test, an empty sourceId only skips this check; it does not ask for
        // the author to be absent.
        if (!c.sourceId.empty()) {
            EXPECT_EQ(out["author"].value("source_id", ""), c.sourceId) << c.name;
        }
    }
    // The catalogue writes "Ilse Brandt", so this match also rests on ignoring word order.
    const json brandt = ask("/api/discovery/author", {{"name", "Brandt, Ilse"}});
    EXPECT_EQ(brandt["author"]["source"], "catalogues");
    ASSERT_EQ(brandt["author"]["works"].size(), 1u);
    EXPECT_EQ(brandt["author"]["works"][0]["title"], "Quiet Rooms");
    EXPECT_EQ(brandt["author"]["works"][0]["editions"][0]["isbn"], "9780000000400");
}

TEST_F(Discovery, MalformedQuestionsAreRefused) {
    struct Case {
        const char* path;
        std::string body;
        int status;
    };
    // The sizes pick the refusal: a name of 2,000 letters fits in a body but is too long for a
    // name, giving 400, while 70 * 1024 = 71,680 digits are too much for the body itself, giving
    // 413. The 300 nested brackets are balanced and still refused. An author question needs a
    // name, whereas a series question without one is merely unknown. Null for a list counts as not
    // given, hence the 200 at the end.
    const Case cases[] = {
        {"/api/discovery/series", "not json", 400},
        {"/api/discovery/series", "[]", 400},
        {"/api/discovery/series", R"({"isbns": "9780000000011"})", 400},
        {"/api/discovery/series", R"({"isbns": [12]})", 400},
        {"/api/discovery/series", R"({"isbns": [], "name": 5})", 400},
        {"/api/discovery/series", R"({"isbns": [], "langs": {"fr": 1}})", 400},
        {"/api/discovery/series", R"({"isbns": [], "name": ")" + std::string(2000, 'a') + "\"}", 400},
        {"/api/discovery/series", R"({"isbns": [")" + std::string(70 * 1024, '9') + "\"]}", 413},
        {"/api/discovery/author", R"({"name": "x", "langs": )" + std::string(300, '[') + std::string(300, ']') + "}", 400},
        {"/api/discovery/author", R"({"anchor_isbns": []})", 400},
        {"/api/discovery/author", R"({"name": "Mara Voss", "anchor_isbns": [null]})", 400},
        {"/api/discovery/author", R"({"name": "Mara Voss", "anchor_isbns": null, "langs": null})", 200},
    };
    for (const Case& c : cases) {
        json out;
        // The body is cut to 80 characters so that a failure on the large cases stays readable.
        EXPECT_EQ(post(c.path, c.body, &out), c.status) << c.path << " " << c.body.substr(0, 80);
        if (c.status != 200) {
            EXPECT_TRUE(out.contains("error")) << c.body.substr(0, 80);
        }
    }
}

TEST_F(Discovery, AnswersStayWithinTheirCaps) {
    // Large enough to pass the byte cap: 300 volumes with 30 editions make 9,000 cover addresses
    // of 173 characters, over 1.5 million bytes before anything else is added.
    json volumes = json::array();
    for (int v = 0; v < 300; ++v) {
        json editions = json::array();
        for (int e = 0; e < 30; ++e) {
            // Nine digits and then 1000 to 1029 make 13, the length an ISBN key needs.
            editions.push_back({{"isbn", "978000000" + std::to_string(1000 + e)},
                                {"cover_url", "https://covers.example/" + std::string(150, 'c')}});
        }
        volumes.push_back({{"ordinal", v}, {"title", "Volume " + std::to_string(v)}, {"editions", editions}});
    }
    // Takes the place of the reference loaded in SetUp, so "Big" is the only series left.
    _discovery->replaceReference(json{{"series", {{{"source_id", "big"}, {"label", "Big"}, {"volumes", volumes}}}}});
    // The raw text is kept because its length is checked as well as its content.
    const std::string text = _client->Post("/api/discovery/series", R"({"name": "Big"})", "application/json")->body;
    const json out = json::parse(text);
    ASSERT_EQ(out.value("status", ""), "resolved");
    const json& kept = out["series"]["volumes"];
    EXPECT_GT(kept.size(), 0u);
    // Fewer than kMaxVolumes shows that the byte cap, and not the volume cap, ended the list.
    // Ordinal 0 still being first shows that the cut falls at the end.
    EXPECT_LT(kept.size(), hub::DiscoveryStore::kMaxVolumes);
    EXPECT_EQ(kept[0]["editions"].size(), hub::DiscoveryStore::kMaxEditions);
    EXPECT_EQ(kept[0]["ordinal"], 0);
    // The margin of 1,024 bytes means the cap need not be exact for the answer as a whole.
    EXPECT_LE(text.size(), hub::DiscoveryStore::kMaxAnswerBytes + 1024);
}

// Needs no server or database, so it stands outside the fixture. Hyphens and outer spaces go and a
// final x becomes X. An ISBN-10 keeps its ten characters here. Eleven digits are neither length,
// and thirteen characters with a letter at the end are no ISBN-13; both give an empty key.
TEST(DiscoveryStoreIsbn, KeysAreDigitsOfIsbnLength) {
    EXPECT_EQ(hub::DiscoveryStore::isbnKey(" 978-0-00-000001-1 "), "9780000000011");
    EXPECT_EQ(hub::DiscoveryStore::isbnKey("0-00-000001-x"), "000000001X");
    EXPECT_EQ(hub::DiscoveryStore::isbnKey("97800000000"), "");
    EXPECT_EQ(hub::DiscoveryStore::isbnKey("978000000001a"), "");
}

}  // namespace
