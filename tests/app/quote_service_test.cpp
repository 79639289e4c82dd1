// The daily quote: the cleaning of saved wiki pages, the request the wiki receives, the stored
// copy's day on a fixed clock, and the built-in quotes whenever the wiki gives nothing.

#include <gtest/gtest.h>

#include <memory>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "support/async_test.h"
#include "fake_http_server.h"
#include "support/log_capture.h"
#include "platform/preferences_store.h"
#include "services/quote_service.h"

namespace {




// SHELVIO_SOURCE_DIR is joined to the path at compile time, so the pages are read from the source
// tree. A file that does not open marks the test as failed but does not stop it: ASSERT_TRUE needs
// a void function, so the caller goes on with an empty array.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(SHELVIO_SOURCE_DIR "/tests/app/data/quote_pages/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The parse API's answer around a page.
QByteArray parseAnswer(const QByteArray& html) {
    // The page's HTML goes under parse, text, "*". An empty page still gives a well-formed answer
    // with an empty string there, which is a different case from an answer without "parse".
    const QJsonObject text{{QStringLiteral("*"), QString::fromUtf8(html)}};
    const QJsonObject parse{{QStringLiteral("title"), QStringLiteral("API")}, {QStringLiteral("text"), text}};
    return QJsonDocument(QJsonObject{{QStringLiteral("parse"), parse}}).toJson(QJsonDocument::Compact);
}

// Takes each saved page through the two steps in turn: pageBodyText turns the HTML into plain
// text, then parseQuoteFromText splits that text into quote and author for the page's language.
TEST(QuoteCleaning, SavedPagesGiveTheirQuoteAndAuthor) {
    struct Case {
        const char* page;
        const char* language;
        std::optional<const char*> text;  // none: the page gives no quote
        const char* author;
    };
    const Case cases[] = {
        // Markup flattened, entities read, style and script left out, the author between tildes.
        {"en_tildes.html", "en", "Knowledge is power, and libraries keep it & share it.", "Francis Bacon"},
        // The template's heading and edit link dropped, guillemets trimmed, the work kept.
        {"fr_guillemets.html", "fr", "Ceux qui vivent, ce sont ceux qui luttent.", "Victor Hugo, Les Châtiments"},
        // German quotation marks trimmed; the author's part before the comma.
        {"de_comma.html", "de", "Es irrt der Mensch, solang er strebt.", "Johann Wolfgang von Goethe"},
        // A short last line without a full stop names the author.
        {"es_last_line.html", "es", "Toda la vida es sueño, y los sueños, sueños son.", "Pedro Calderón de la Barca"},
        {"en_last_line_period.html", "en",
         "Simplicity is the ultimate sophistication of every good book.\nA saying of many readers.", "Wikiquote"},
        // A dash among the first six characters starts no author.
        {"en_early_dash.html", "en", "Yes — and the rest is the quiet of the night.", "Wikiquote"},
        // Five characters or fewer once the script is left out.
        {"en_too_short.html", "en", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const std::optional<QString> body = QuoteService::pageBodyText(fixture(c.page));
        // Must stop the test on failure, because the lines below dereference the optional.
        ASSERT_TRUE(body.has_value()) << c.page;
        // These two checks come before the early continue, so they also cover the page that gives
        // no quote.
        EXPECT_FALSE(body->contains(QLatin1String("never shown"))) << c.page;
        EXPECT_FALSE(body->contains(QLatin1String(".qod"))) << c.page;
        // A page that is too short still has a body text; pageBodyText does not refuse it. Only
        // its length is checked here, and the refusal itself is tested through the service with
        // the same page further down.
        if (!c.text) {
            EXPECT_LE(body->size(), 5) << c.page;
            continue;
        }
        const Quote quote = QuoteService::parseQuoteFromText(*body, QLatin1String(c.language));
        EXPECT_EQ(quote.text(), QString::fromUtf8(*c.text)) << c.page;
        // Where no author is found, parseQuoteFromText puts "Wikiquote" in the author's place.
        // cleanQuoteText, tested next, leaves the author empty in that situation.
        EXPECT_EQ(quote.author(), QString::fromUtf8(c.author)) << c.page;
        EXPECT_EQ(quote.source(), QStringLiteral("Wikiquote"));
        EXPECT_EQ(quote.locale(), QString::fromLatin1(c.language));
    }
}

TEST(QuoteCleaning, TextRules) {
    struct Case {
        const char* raw;
        const char* language;
        const char* text;
        const char* author;
    };
    // The first two rows differ only in language and in the work named: French keeps "Marie Curie,
    // Lettres" whole, while German cuts at the comma and keeps "Marie Curie". The next two show
    // that a plain hyphen on a new line and an en dash part text and author as the long dash does.
    const Case cases[] = {
        {"A line long enough here — Marie Curie, Lettres", "fr", "A line long enough here", "Marie Curie, Lettres"},
        {"A line long enough here — Marie Curie, Briefe", "de", "A line long enough here", "Marie Curie"},
        {"Well said, my friend\n- Somebody Wise", "en", "Well said, my friend", "Somebody Wise"},
        {"Well said, my friend – Somebody", "es", "Well said, my friend", "Somebody"},
        // A dash two characters from the end names nobody.
        {"Something to say here —x", "en", "Something to say here —x", ""},
        // An author part of 100 characters or more is no author.
        {"Long enough text — "
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "en",
         "Long enough text — "
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         ""},
        {"Citation du 12 mars 2024\nUne phrase assez longue pour compter.", "fr", "Une phrase assez longue pour compter.", ""},
        {"\u00a0“Tout est là”\u00a0", "fr", "Tout est là”", ""},
        {"Citation au hasard « Vivre » modifier", "fr", "Vivre", ""},
    };
    for (const Case& c : cases) {
        // The pair comes back as text first, author second. The raw input is printed on failure,
        // since the rows have no names.
        const auto [text, author] = QuoteService::cleanQuoteText(QString::fromUtf8(c.raw), QLatin1String(c.language));
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.raw;
        EXPECT_EQ(author, QString::fromUtf8(c.author)) << c.raw;
    }
}

// The region is dropped, capitals are lowered, and a language outside the four supported ones
// becomes English.
TEST(QuoteCleaning, LanguagesTemplatesAndTheBuiltInQuotes) {
    EXPECT_EQ(QuoteService::normalizeLocale(QStringLiteral("fr_FR")), QStringLiteral("fr"));
    EXPECT_EQ(QuoteService::normalizeLocale(QStringLiteral("DE")), QStringLiteral("de"));
    EXPECT_EQ(QuoteService::normalizeLocale(QStringLiteral("pt")), QStringLiteral("en"));
    // The base ends in a slash here and has none in the fixture below, yet both give a single
    // slash before "w". Comparing the encoded form pins the escapes: braces as %7B and %7D, spaces
    // as %20, and the accented letter as its two UTF-8 bytes.
    EXPECT_EQ(QuoteService::requestUrl(QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("es")).toEncoded(),
              QByteArray("http://127.0.0.1:9/w/api.php?action=parse&format=json&text=%7B%7BFrase%20del%20d%C3%ADa%7D%7D&origin=*"));
    // The count for "pt" equals the one for "en", the language normalizeLocale gives for it.
    const std::pair<const char*, int> counts[] = {{"en", 5}, {"fr", 5}, {"es", 4}, {"de", 4}, {"pt", 5}};
    for (const auto& [language, count] : counts) {
        const QList<Quote>& quotes = QuoteService::fallbackQuotes(QLatin1String(language));
        EXPECT_EQ(quotes.size(), count) << language;
        for (const Quote& q : quotes) {
            EXPECT_FALSE(q.text().isEmpty());
            EXPECT_FALSE(q.author().isEmpty());
            EXPECT_FALSE(q.source().isEmpty());
            // Built-in quotes were never stored, so they carry no storing time.
            EXPECT_FALSE(q.cachedAt().has_value());
        }
    }
}

// A server that takes the connection and never answers.
class SilentServer final {
public:
    // Port 0 lets the system pick a free port, which port() then reports. Each waiting connection
    // is taken and kept open, so the client sees neither an answer nor a hang-up and only its own
    // deadline can end the wait.
    SilentServer() {
        _server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket* s = _server.nextPendingConnection()) _held.append(s);
        });
    }
    quint16 port() const { return _server.serverPort(); }

private:
    QTcpServer _server;
    // Plain pointers without ownership: sockets from nextPendingConnection are children of the
    // server, which deletes them.
    QList<QTcpSocket*> _held;
};

// Each test gets its own directory, preferences and clock. The services made within one test share
// all three, so a second service sees what the first one stored.
class QuoteServiceTest : public ::testing::Test {
protected:
    void SetUp() override { _prefs = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini"))); }

    // All four languages point at the same local server. The clock reads _now at each call, so a
    // test moves time by assigning to it; the lambda and the preferences pointer tie the service
    // to the fixture's lifetime. Picking index 0 makes the built-in quote predictable, and the 300
    // ms deadline keeps the silent-server test short.
    QuoteService service(quint16 port) {
        QuoteService::Options o;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        for (const char* l : {"en", "fr", "es", "de"}) o.wikiBaseUrls.insert(QLatin1String(l), base);
        o.contactEmail = QStringLiteral("test@example.org");
        o.preferences = _prefs.get();
        o.now = [this] { return _now; };
        o.pick = [](int) { return 0; };
        o.deadline = std::chrono::milliseconds(300);
        return QuoteService(std::move(o));
    }
    // Writes a copy straight into the preferences, past the service. The key prefix must match the
    // one the service uses, or the copy would never be found.
    void store(const QString& language, const QJsonObject& json) {
        _prefs->setString(QStringLiteral("quote_cache_v2_") + language, QString::fromUtf8(QJsonDocument(json).toJson()));
    }
    QJsonObject stored(const QString& language) {
        const auto text = _prefs->getString(QStringLiteral("quote_cache_v2_") + language);
        // With nothing stored this gives an empty object, so the value checks fail cleanly instead
        // of dereferencing an empty optional.
        return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
    }

    QTemporaryDir _dir;
    // Declared after _dir so that it is destroyed first, while the directory holding its file
    // still exists.
    std::unique_ptr<IniPreferencesStore> _prefs;
    QDateTime _now = QDateTime(QDate(2026, 3, 14), QTime(9, 30));
};

TEST_F(QuoteServiceTest, TheWikiAnswerIsCleanedStoredAndServedFromTheStoreForADay) {
    FakeHttpServer wiki([](const FakeRequest&) { return FakeReply{200, parseAnswer(fixture("fr_guillemets.html"))}; });
    test_support::LogCapture log;
    // The service is a temporary that lives to the end of the full expression, so it is still
    // there while waitFor runs. Keeping the task in a variable and waiting in a later statement
    // would destroy the service first.
    const Quote quote = test_support::waitFor(service(wiki.port()).getQuoteForLocale(QStringLiteral("fr_FR")));
    EXPECT_EQ(quote.text(), QStringLiteral("Ceux qui vivent, ce sont ceux qui luttent."));
    EXPECT_EQ(quote.author(), QStringLiteral("Victor Hugo, Les Châtiments"));
    EXPECT_EQ(quote.source(), QStringLiteral("Wikiquote"));
    ASSERT_EQ(wiki.requests().size(), 1);
    EXPECT_EQ(wiki.requests()[0].target,
              QStringLiteral("/w/api.php?action=parse&format=json&text=%7B%7BCitation%20du%20jour%7D%7D&origin=*"));
    EXPECT_EQ(wiki.requests()[0].headers.value("user-agent"), QByteArray("Shelvio/1.0 (test@example.org)"));
    EXPECT_TRUE(test_support::LogCapture::has(QStringLiteral("QuoteService: Cached quote for fr")));
    const QJsonObject copy = stored(QStringLiteral("fr"));
    EXPECT_EQ(copy.value(QStringLiteral("locale")).toString(), QStringLiteral("fr"));
    // The storing time comes from the injected clock and survives the round trip through text.
    EXPECT_EQ(QDateTime::fromString(copy.value(QStringLiteral("cachedAt")).toString(), Qt::ISODateWithMs), _now);

    // 23 h 59 later the copy serves; at 24 h the wiki is asked again.
    _now = _now.addSecs(23 * 3600 + 59 * 60);
    // This is a new service object, so the quote can only come from the shared preferences. The
    // copy is 86,340 seconds old, and the request count stays at 1.
    EXPECT_EQ(test_support::waitFor(service(wiki.port()).getQuoteForLocale(QStringLiteral("fr"))).text(), quote.text());
    EXPECT_EQ(wiki.requests().size(), 1);
    EXPECT_TRUE(test_support::LogCapture::has(QStringLiteral("QuoteService: Using cached quote for fr")));
    // One more minute makes the copy exactly 86,400 seconds old, which already counts as too old.
    _now = _now.addSecs(60);
    test_support::waitFor(service(wiki.port()).getQuoteForLocale(QStringLiteral("fr")));
    EXPECT_EQ(wiki.requests().size(), 2);
}

TEST_F(QuoteServiceTest, StoredCopiesAreCleanedAgainAndUnreadableOnesAreFetchedAgain) {
    FakeHttpServer wiki([](const FakeRequest&) { return FakeReply{200, parseAnswer(fixture("en_tildes.html"))}; });
    test_support::LogCapture log;
    // Another language falls back to the English copy, cleaned as it is read.
    store(QStringLiteral("en"), {{QStringLiteral("text"), QStringLiteral("« Stored words of a reader »")},
                                 {QStringLiteral("author"), QStringLiteral("Someone")},
                                 {QStringLiteral("source"), QStringLiteral("Wikiquote")},
                                 {QStringLiteral("cachedAt"), _now.addSecs(-3600).toString(Qt::ISODateWithMs)}});
    // "pt" becomes "en", whose copy is one hour old. The guillemets were stored with the text and
    // are gone from what is served, and the zero requests below show that the wiki was not asked.
    const Quote served = test_support::waitFor(service(wiki.port()).getQuoteForLocale(QStringLiteral("pt")));
    EXPECT_EQ(served.text(), QStringLiteral("Stored words of a reader"));
    EXPECT_EQ(served.author(), QStringLiteral("Someone"));
    EXPECT_EQ(wiki.requests().size(), 0);

    struct Case {
        const char* why;
        QString value;
        // Whether a read error is expected in the log. A copy without a storing time is readable
        // JSON, so it is fetched again without one.
        bool readError;
    };
    const Case cases[] = {
        {"no storing time", QStringLiteral(R"({"text":"Old","author":"A","source":"Wikiquote"})"), false},
        {"not JSON", QStringLiteral("{not json"), true},
        {"not an object", QStringLiteral("[1,2]"), true},
    };
    for (const Case& c : cases) {
        test_support::LogCapture::lines().clear();
        // Set directly because store() can only write JSON objects. It also replaces the good copy
        // that the previous case's fetch has just stored, which would otherwise be served.
        _prefs->setString(QStringLiteral("quote_cache_v2_en"), c.value);
        // One server answers all the cases, so each case counts from where the last one stopped.
        const int before = int(wiki.requests().size());
        const Quote q = test_support::waitFor(service(wiki.port()).getQuoteForLocale(QStringLiteral("en")));
        EXPECT_EQ(q.author(), QStringLiteral("Francis Bacon")) << c.why;
        EXPECT_EQ(wiki.requests().size(), before + 1) << c.why;
        bool logged = false;
        for (const QString& line : test_support::LogCapture::lines()) logged |= line.startsWith(QLatin1String("QuoteService: Cache read error: "));
        EXPECT_EQ(logged, c.readError) << c.why;
    }
}

TEST_F(QuoteServiceTest, AnythingButAGoodPageGivesABuiltInQuoteAndStoresNothing) {
    struct Case {
        const char* why;
        FakeReply reply;
    };
    // The 404 reply carries a perfectly good page, so only its status can cause the refusal. The
    // last body is ten bytes over the service's limit.
    const Case cases[] = {
        {"status 404", FakeReply{404, parseAnswer(fixture("en_tildes.html"))}},
        {"no parse", FakeReply{200, QByteArray(R"({"error":{"code":"x"}})")}},
        {"empty page", FakeReply{200, parseAnswer(QByteArray())}},
        {"five characters", FakeReply{200, parseAnswer(fixture("en_too_short.html"))}},
        {"not JSON", FakeReply{200, QByteArray("<html>busy</html>"), "text/html"}},
        {"hang-up", FakeReply{200, {}, "application/json", true}},
        {"too large", FakeReply{200, QByteArray(QuoteService::kMaxPageBytes + 10, ' ')}},
    };
    const Quote firstBuiltIn = QuoteService::fallbackQuotes(QStringLiteral("en")).at(0);
    for (const Case& c : cases) {
        // A new server for each case. Its handler refers to c, an element of the array, which
        // outlives the server.
        FakeHttpServer wiki([&c](const FakeRequest&) { return c.reply; });
        const Quote q = test_support::waitFor(service(wiki.port()).getQuoteForLocale(QStringLiteral("en")));
        EXPECT_EQ(q.text(), firstBuiltIn.text()) << c.why;
        EXPECT_EQ(q.author(), firstBuiltIn.author()) << c.why;
        // The preferences are shared by all the cases, so a quote stored by mistake would also be
        // served to the next one.
        EXPECT_FALSE(_prefs->containsKey(QStringLiteral("quote_cache_v2_en"))) << c.why;
    }
}

TEST_F(QuoteServiceTest, ASilentWikiOrNoneAtAllEndsInTheBuiltInQuotes) {
    test_support::LogCapture log;
    SilentServer silent;
    // The connection is accepted but nothing follows, so the 300 ms deadline ends the request and
    // the log names the time limit.
    const Quote late = test_support::waitFor(service(silent.port()).getQuoteForLocale(QStringLiteral("de")));
    EXPECT_EQ(late.locale(), QStringLiteral("de"));
    EXPECT_EQ(late.text(), QuoteService::fallbackQuotes(QStringLiteral("de")).at(0).text());
    EXPECT_TRUE(test_support::LogCapture::has(QStringLiteral("QuoteService: Wikiquote API error: no answer within the time limit")));

    // Here nothing listens at all. fetchRandomQuote still returns a built-in quote rather than an
    // empty optional.
    const std::optional<Quote> none = test_support::waitFor(service(unusedPort()).fetchRandomQuote(QStringLiteral("es")));
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->locale(), QStringLiteral("es"));
    // A stored built-in quote would be served for a day in place of the wiki's, so neither failure
    // may leave one behind.
    EXPECT_FALSE(_prefs->containsKey(QStringLiteral("quote_cache_v2_es")));
    EXPECT_FALSE(_prefs->containsKey(QStringLiteral("quote_cache_v2_de")));
}

}  // namespace
