// The book link rules: the bookshop table and its choice, the user's own links and the reading of
// a pasted result address, the web pages of search results, and the unpaired library contacts.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "backends/http_catalogue_replies.h"
#include "models/contact.h"
#include "services/book_url_helper.h"
#include "utils/bookshop_portals.h"
#include "utils/known_libraries.h"
#include "utils/library_portals.h"
#include "support/loopback_hosts.h"

using namespace bookshop_portals;
using library_portals::isSafeHttpsTemplate;
using library_portals::parseLibraryResultUrl;

namespace {

// Keeps the order of the links, which the display tests rely on.
QStringList namesOf(const QList<BookLinkTarget>& targets) {
    QStringList names;
    for (const BookLinkTarget& target : targets) names.append(target.name());
    return names;
}

QStringList namesOf(const QList<BookshopPortal>& portals) {
    QStringList names;
    for (const BookshopPortal& portal : portals) names.append(portal.name);
    return names;
}

// Stands for a link the user added. It is not in the shop table, so its place in a result shows
// where own links go.
const LocalLibraryPortal ownShop{QStringLiteral("Corner shop"), QStringLiteral("https://corner.example/s?isbn={ean13}")};

}  // namespace

TEST(BookshopPortals, TableIsHttpsWithOnePlaceholderEach) {
    const QList<BookshopPortal> table = all();
    // The ASSERT also protects first() and last() below, which need a list that is not empty.
    ASSERT_EQ(table.size(), 5);
    QSet<QString> ids;
    for (const BookshopPortal& portal : table) {
        ids.insert(portal.id);
        EXPECT_TRUE(portal.urlTemplate.startsWith(QLatin1String("https://"))) << portal.id.toStdString();
        // Exactly one placeholder: with none, each book would open the same page.
        EXPECT_EQ(portal.urlTemplate.count(QLatin1String("{ean13}")), 1) << portal.id.toStdString();
        EXPECT_TRUE(isSafeHttpsTemplate(portal.urlTemplate)) << portal.id.toStdString();
        EXPECT_EQ(portal.country.size(), 2);
    }
    // Five distinct ids for five rows. A repeated id would make the lookup by id ambiguous.
    EXPECT_EQ(ids.size(), 5);
    // The first and last rows pin the ends of the table order, which search results also follow.
    EXPECT_EQ(table.first().id, QStringLiteral("placedeslibraires"));
    EXPECT_EQ(table.last().id, QStringLiteral("todostuslibros"));
}

TEST(BookshopPortals, DisplayChoice) {
    struct Case {
        const char* name;
        QString country;
        QList<LocalLibraryPortal> own;
        QStringList chosen;
        QStringList expected;
    } cases[] = {
        {"lower-case country defaults", "fr", {}, {}, {"Place des libraires"}},
        {"spanish defaults", "ES", {}, {}, {"Todos tus libros"}},
        {"country without defaults", "DE", {}, {}, {}},
        {"chosen then own, unknown id skipped", "FR", {ownShop}, {"todostuslibros", "no-such-shop"},
         {"Todos tus libros", "Corner shop"}},
        {"chosen order kept", "FR", {}, {"chez-mon-libraire", "leslibraires-fr"},
         {"Chez mon libraire (Auvergne-Rhône-Alpes)", "Les Libraires"}},
        {"own links only, no defaults", "FR", {ownShop}, {}, {"Corner shop"}},
        {"only unknown ids fall back", "ES", {}, {"gone"}, {"Todos tus libros"}},
    };
    for (const Case& c : cases) {
        // Lists are compared, so a right set of shops in the wrong order also fails.
        EXPECT_EQ(namesOf(bookshopPortalsForDisplay(c.country, c.own, c.chosen)), c.expected) << c.name;
    }
    EXPECT_EQ(namesOf(bookshopPortalsForCountry(QStringLiteral("es"))), QStringList{"Todos tus libros"});
    // Stops the test here if the id is missing, because the next line dereferences the result.
    ASSERT_TRUE(bookshopPortalById(QStringLiteral("leslibraires-fr")));
    EXPECT_EQ(bookshopPortalById(QStringLiteral("leslibraires-fr"))->name, QStringLiteral("Les Libraires"));
    // Shop ids are matched with their case, unlike country codes, where "es" and "ES" give the
    // same shops.
    EXPECT_FALSE(bookshopPortalById(QStringLiteral("LesLibraires-fr")));
}

// The query is trimmed and folded, then looked for inside the folded name, so "rhone" finds
// "Rhône". A blank query gives the whole table. "libraire" finds three shops but not "Librairies
// indépendantes", because "librairie" has an i where the query ends in e.
TEST(BookshopPortals, SearchFoldsCaseAndAccents) {
    struct Case {
        QString query;
        QStringList expected;
    } cases[] = {
        {"independantes", {"Librairies indépendantes"}},
        {"AUVERGNE", {"Chez mon libraire (Auvergne-Rhône-Alpes)"}},
        {"rhone", {"Chez mon libraire (Auvergne-Rhône-Alpes)"}},
        {"   ", namesOf(all())},
        {"", namesOf(all())},
        {"  LIBRAIRE ", {"Place des libraires", "Les Libraires", "Chez mon libraire (Auvergne-Rhône-Alpes)"}},
        {"nothing like it", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(namesOf(searchBookshopPortals(c.query)), c.expected) << c.query.toStdString();
    // Each accented letter becomes one plain lower-case letter, and the spaces between words stay.
    EXPECT_EQ(_fold(QStringLiteral("ÀÉÎÕÜÇÑ àâäáã x")), QStringLiteral("aeioucn aaaaa x"));
}

// An ISBN-10 is converted: 0-306-40615-2 loses its check digit, gets the prefix 978 and a new
// check digit, 7, which makes 9780306406157. With a last digit of 3 the ISBN-10 check fails, so
// there is no address at all.
TEST(BookshopPortals, BookUriTakesIsbn13AndStaysHttps) {
    const test_support::ShippedHosts shippedHosts;
    // A copy of the row, used for the ISBN cases and later as the base of the plain http variant.
    const BookshopPortal shop = *bookshopPortalById(QStringLiteral("todostuslibros"));
    struct Case {
        QString isbn;
        std::optional<QString> ean;
    } cases[] = {
        {"0-306-40615-2", "9780306406157"},
        {"978-0-306-40615-7", "9780306406157"},
        {"0-306-40615-3", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) {
        // The title is empty here, since this shop's template asks only for the ISBN.
        const std::optional<QUrl> uri = shop.bookUri(c.isbn, QString());
        // ASSERT, so that a case with an unexpected result ends the test before the values are
        // read.
        ASSERT_EQ(uri.has_value(), c.ean.has_value()) << c.isbn.toStdString();
        if (uri) {
            EXPECT_EQ(uri->scheme(), QStringLiteral("https"));
            EXPECT_EQ(uri->host(), host(QStringLiteral("todostuslibros")));
            EXPECT_EQ(uri->query(), QStringLiteral("keyword=") + *c.ean);
        }
    }
    // A host setting that would make the address plain http yields nothing.
    setHost(QStringLiteral("todostuslibros"), QStringLiteral("shop.example"));
    // The row is looked up again after the host changed, and its address must carry the new host.
    // The title can be left out of the call.
    EXPECT_EQ(bookshopPortalById(QStringLiteral("todostuslibros"))->bookUri("0306406152")->host(),
              QStringLiteral("shop.example"));
    // Only the template differs from the real row, so the valid ISBN cannot be the cause of the
    // refusal; the http scheme is.
    BookshopPortal plain = shop;
    plain.urlTemplate = QStringLiteral("http://shop.example/{ean13}");
    EXPECT_FALSE(plain.bookUri(QStringLiteral("0306406152")));
    // The host settings are shared by the whole program. Without this reset, shop.example would
    // remain set for tests that run later.
    resetHosts();
    EXPECT_EQ(host(QStringLiteral("todostuslibros")), QStringLiteral("www.todostuslibros.com"));
}

// The scheme must be https, in either case, and a space or a tab makes the template unfit wherever
// it stands. A placeholder does not help an address with another scheme, as the javascript and ftp
// rows show.
TEST(LibraryPortals, SafeHttpsTemplate) {
    struct Case {
        QString text;
        bool safe;
    } cases[] = {
        {"https://lib.example/s?q={ean13}", true},
        {"HTTPS://lib.example/s?q={title}", true},
        {"http://lib.example/s?q={ean13}", false},
        {"https://lib.example/s?q= {ean13}", false},
        {QStringLiteral("https://lib.example/s?q=\t{ean13}"), false},
        {QStringLiteral("https://lib.example/s?q=") + QChar(0x01), false},
        {"javascript:alert(1)//{ean13}", false},
        {"ftp://lib.example/{ean13}", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isSafeHttpsTemplate(c.text), c.safe) << c.text.toStdString();
}

// The pasted address comes from a search for a known book, whose ISBN or title is replaced by a
// placeholder. The ISBN goes first: when it is present, each occurrence is replaced and the title
// text stays as it is. Otherwise the title is found without regard to case, with plus, underscore,
// hyphens or %20 between its words. The rest, such as &p=1, is kept.
TEST(LibraryPortals, ParseResultUrl) {
    struct Case {
        QString pasted;
        std::optional<QString> urlTemplate;
        std::optional<LibraryTemplateError> error;
    } cases[] = {
        {"  https://lib.example/9782070408504?isbn=9782070408504 \n", "https://lib.example/{ean13}?isbn={ean13}", {}},
        {"https://lib.example/s?q=Le+Petit+Prince", "https://lib.example/s?q={title}", {}},
        {"https://lib.example/s?q=petit_prince", "https://lib.example/s?q={title}", {}},
        {"https://lib.example/s?q=LE%20PETIT%20PRINCE", "https://lib.example/s?q={title}", {}},
        {"https://lib.example/s?q=le-petit--prince&p=1", "https://lib.example/s?q={title}&p=1", {}},
        {"https://lib.example/s?t=Le+Petit+Prince&isbn=9782070408504",
         "https://lib.example/s?t=Le+Petit+Prince&isbn={ean13}", {}},
        {"http://lib.example/s?q=9782070408504", {}, LibraryTemplateError::notHttps},
        {"https://lib.example/s?q=Le Petit Prince", {}, LibraryTemplateError::notHttps},
        {"https://lib.example/s?q=dune", {}, LibraryTemplateError::witnessMissing},
    };
    // The scheme is judged before the book is looked for, so an http address that does hold the
    // ISBN reports notHttps. Spaces around the address are trimmed, but one inside it also gives
    // notHttps.
    for (const Case& c : cases) {
        const LibraryTemplateParse parse = parseLibraryResultUrl(c.pasted);
        // Both fields are compared in each case: a success must carry no error, and a failure no
        // template.
        EXPECT_EQ(parse.urlTemplate, c.urlTemplate) << c.pasted.toStdString();
        EXPECT_EQ(parse.error, c.error) << c.pasted.toStdString();
    }
}

// A link needs a text name that is not blank and an https template with a placeholder. If one of
// these fails, the whole link is refused and not repaired.
TEST(LibraryPortals, FromJsonRefusesUnsafeOrIncomplete) {
    struct Case {
        const char* json;
        bool valid;
    } cases[] = {
        {R"j({"name":" City ","url_template":"https://lib.example/s?q={ean13}"})j", true},
        {R"j({"name":"   ","url_template":"https://lib.example/s?q={ean13}"})j", false},
        {R"j({"name":"City","url_template":"https://lib.example/s?q=x"})j", false},
        {R"j({"name":"City","url_template":"http://lib.example/s?q={ean13}"})j", false},
        {R"j({"name":"City","url_template":"https://lib.example/s?q= {title}"})j", false},
        {R"j({"name":1,"url_template":"https://lib.example/s?q={ean13}"})j", false},
        {R"j({"url_template":"https://lib.example/s?q={ean13}"})j", false},
        {R"j(["City","https://lib.example/s?q={ean13}"])j", false},
    };
    for (const Case& c : cases) {
        const QJsonDocument doc = QJsonDocument::fromJson(c.json);
        // fromJson takes any JSON value, so the array case is wrapped as one to show that
        // something other than an object is refused.
        const QJsonValue value = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
        const std::optional<LocalLibraryPortal> portal = LocalLibraryPortal::fromJson(value);
        EXPECT_EQ(portal.has_value(), c.valid) << c.json;
        if (portal) {
            // The name is trimmed only to test whether it is blank; the stored name keeps its
            // spaces.
            EXPECT_EQ(portal->name, QStringLiteral(" City "));
            // Writing the link and reading it back must give an equal one, or saved links would
            // change on reload.
            EXPECT_EQ(LocalLibraryPortal::fromJson(portal->toJson()), portal);
        }
    }
}

// Only the values that the template names are required. An invalid ISBN gives nothing if {ean13}
// is present, even with a good title, and a blank title does the same for {title}. The title is
// trimmed and then percent-encoded: left raw, the & in "A&B=C/D?#" would start a new parameter and
// the # would cut off the rest as a fragment.
TEST(LibraryPortals, BookUriFillsPlaceholders) {
    struct Case {
        const char* name;
        QString urlTemplate;
        QString isbn;
        QString title;
        std::optional<QString> expected;
    } cases[] = {
        {"isbn only ignores the title", "https://lib.example/s?q={ean13}", "0-306-40615-2", "",
         "https://lib.example/s?q=9780306406157"},
        {"isbn only, invalid isbn", "https://lib.example/s?q={ean13}", "123", "Dune", std::nullopt},
        {"title only ignores the isbn", "https://lib.example/s?q={title}", "", "  Le Petit Prince ",
         "https://lib.example/s?q=Le%20Petit%20Prince"},
        {"title only, blank title", "https://lib.example/s?q={title}", "9780306406157", "   ", std::nullopt},
        {"title encoded as a component", "https://lib.example/s?q={title}", "", "L'Étranger",
         "https://lib.example/s?q=L'%C3%89tranger"},
        {"reserved characters encoded", "https://lib.example/s?q={title}", "", "A&B=C/D?#",
         "https://lib.example/s?q=A%26B%3DC%2FD%3F%23"},
        {"both", "https://lib.example/{ean13}?t={title}&i={ean13}", "9780306406157", "Dune",
         "https://lib.example/9780306406157?t=Dune&i=9780306406157"},
    };
    for (const Case& c : cases) {
        const LocalLibraryPortal portal{QStringLiteral("Lib"), c.urlTemplate};
        const std::optional<QUrl> uri = portal.bookUri(c.isbn, c.title);
        ASSERT_EQ(uri.has_value(), c.expected.has_value()) << c.name;
        // The fully encoded form is needed because the default text form of QUrl decodes sequences
        // such as %C3%89, which would hide whether the title was encoded.
        if (uri) EXPECT_EQ(uri->toString(QUrl::FullyEncoded), *c.expected) << c.name;
    }
    // An own link is a book link like a table row.
    const BookLinkTarget target(LocalLibraryPortal{QStringLiteral("Lib"), QStringLiteral("https://lib.example/{title}")});
    EXPECT_EQ(target.name(), QStringLiteral("Lib"));
    EXPECT_EQ(target.bookUri(QString(), QStringLiteral("Dune"))->toString(), QStringLiteral("https://lib.example/Dune"));
    // The target tells which kind of link it holds: the own link is present and the bookshop is
    // absent.
    EXPECT_TRUE(target.ownLink());
    EXPECT_FALSE(target.bookshop());
}

namespace {

// The page of a search result as the search route sends it.
std::optional<QString> pageOf(const QJsonObject& row) { return BookUrlHelper::getUrl(http_catalogue_replies::searchResult(row)); }

}  // namespace

// The source decides which field is read: uri for inventaire, bnf_uri for bnf, key for
// openlibrary. A record with no source but a key counts as Open Library, whereas a source that is
// unknown or not text gives nothing, even with a key.
TEST(BookUrlHelper, PageOfEachSource) {
    // The hosts are asked from the helper, so the expected addresses follow its current setting.
    const QString inventaire = QStringLiteral("https://") + BookUrlHelper::inventaireHost() + QStringLiteral("/entity/");
    const QString openLibrary = QStringLiteral("https://") + BookUrlHelper::openLibraryHost();
    // The source data may be a JSON object or a text that holds one; this record covers the object
    // form, most other cases the text form.
    const QJsonObject recordObject{{"source", "openlibrary"}, {"key", "/works/OL2W"}};
    struct Case {
        const char* name;
        QJsonObject result;
        std::optional<QString> expected;
    } cases[] = {
        {"no source data", QJsonObject{{"title", "Dune"}}, std::nullopt},
        {"source data not JSON", QJsonObject{{"source_data", "{nope"}}, std::nullopt},
        {"source data JSON but not an object", QJsonObject{{"source_data", "[1,2]"}}, std::nullopt},
        {"source data a number", QJsonObject{{"source_data", 3}}, std::nullopt},
        {"inventaire entity", QJsonObject{{"source_data", R"j({"source":"inventaire","uri":"wd:Q123"})j"}},
         inventaire + "wd:Q123"},
        {"inventaire full address", QJsonObject{{"source_data", R"j({"source":"inventaire","uri":"https://inv.example/e/1"})j"}},
         "https://inv.example/e/1"},
        {"inventaire empty uri", QJsonObject{{"source_data", R"j({"source":"inventaire","uri":""})j"}}, std::nullopt},
        {"inventaire uri of another type", QJsonObject{{"source_data", R"j({"source":"inventaire","uri":5})j"}}, std::nullopt},
        {"bnf record", QJsonObject{{"source_data", R"j({"source":"bnf","bnf_uri":"https://catalogue.bnf.fr/ark:/1"})j"}},
         "https://catalogue.bnf.fr/ark:/1"},
        {"bnf null", QJsonObject{{"source_data", R"j({"source":"bnf","bnf_uri":null})j"}}, std::nullopt},
        {"open library as a map", QJsonObject{{"source_data", recordObject}}, openLibrary + "/works/OL2W"},
        {"no source, key", QJsonObject{{"source_data", R"j({"key":"/works/OL1W"})j"}}, openLibrary + "/works/OL1W"},
        {"no source, empty key", QJsonObject{{"source_data", R"j({"key":""})j"}}, std::nullopt},
        {"another source", QJsonObject{{"source_data", R"j({"source":"google","key":"/works/OL1W"})j"}}, std::nullopt},
        {"source of another type", QJsonObject{{"source_data", R"j({"source":7,"key":"/works/OL1W"})j"}}, std::nullopt},
    };
    // Unreadable or mistyped data must give an empty result and not an empty address, so callers
    // need to test only one thing.
    for (const Case& c : cases) EXPECT_EQ(pageOf(c.result), c.expected) << c.name;
}

// An address must be complete and use http or https, without spaces. An inventaire uri that begins
// like a web address but is malformed is dropped and not taken for an entity id. An Open Library
// key is joined straight after the host, so "@evil.example/works" would turn the host into a user
// name and ".evil.example/x" would extend it to another domain.
TEST(BookUrlHelper, HostileAddressesGiveNothing) {
    const char* records[] = {
        R"j({"source":"inventaire","uri":"httpx://evil.example/"})j",
        R"j({"source":"inventaire","uri":"http:evil"})j",
        R"j({"source":"inventaire","uri":"https://evil.example/a b"})j",
        R"j({"source":"bnf","bnf_uri":"file:///etc/passwd"})j",
        R"j({"source":"bnf","bnf_uri":"javascript:alert(1)"})j",
        R"j({"source":"bnf","bnf_uri":"data:text/html,<script>1</script>"})j",
        R"j({"source":"bnf","bnf_uri":"/relative/path"})j",
        R"j({"source":"openlibrary","key":"@evil.example/works"})j",
        R"j({"source":"openlibrary","key":".evil.example/x"})j",
    };
    // The record is passed on as text, so it goes through the same JSON reading as a stored search
    // result.
    for (const char* record : records) {
        EXPECT_EQ(pageOf(QJsonObject{{"source_data", record}}), std::nullopt) << record;
    }
    // A non-address entity id stays on the entity pages of the site.
    EXPECT_EQ(pageOf(QJsonObject{{"source_data", R"j({"source":"inventaire","uri":"javascript:alert(1)"})j"}}),
              QStringLiteral("https://") + BookUrlHelper::inventaireHost() + QStringLiteral("/entity/javascript:alert(1)"));
    // Plain http from the national library stays usable.
    EXPECT_EQ(pageOf(QJsonObject{{"source_data", R"j({"source":"bnf","bnf_uri":"http://catalogue.bnf.fr/ark:/2"})j"}}),
              QStringLiteral("http://catalogue.bnf.fr/ark:/2"));
}

// A contact is kept if it is active, its type is library in whatever case, and its normalized name
// is not among the known ones. "  City Library " and "beta" drop out because both sides are
// normalized before they are compared.
TEST(KnownLibraries, SelectsUnpairedLibraries) {
    // Contacts are active unless a case says otherwise, so only "Gone" has to pass the flag.
    auto contact = [](QString name, QString type, bool active = true) {
        Contact::Fields f;
        f.name = std::move(name);
        f.type = std::move(type);
        f.isActive = active;
        return Contact(f);
    };
    const QList<Contact> contacts = {
        contact("  City Library ", "library"), contact("zeta books", "library"), contact("Alpha", "Library"),
        contact("beta", "LIBRARY"),           contact("Gone", "library", false), contact("Bob", "borrower"),
        contact("Ærø", "library"),
    };
    // The set holds normalized names, so " BETA " is stored as "beta".
    const QSet<QString> known = known_libraries::normalizedNameSet({QStringLiteral("city library"), QStringLiteral(" BETA ")});
    EXPECT_EQ(known, (QSet<QString>{"city library", "beta"}));
    QStringList names;
    for (const Contact& c : known_libraries::selectUnpairedLibraryContacts(contacts, known)) names.append(c.name());
    // The result is sorted by name and not left in input order, where "zeta books" came before
    // "Alpha". "Ærø" comes after z, which fits an order by character code, not a dictionary order
    // that files Æ under A. The names keep their original case.
    EXPECT_EQ(names, (QStringList{"Alpha", "zeta books", "Ærø"}));
    EXPECT_TRUE(known_libraries::selectUnpairedLibraryContacts({}, known).isEmpty());
    // Trimming also removes the tab, while the space between the words stays.
    EXPECT_EQ(known_libraries::normalizeLibraryName(QStringLiteral("  City LIBRARY\t")), QStringLiteral("city library"));
}
