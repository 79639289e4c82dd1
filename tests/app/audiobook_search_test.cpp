// Audiobook search: the title rules, each catalogue's reply read into versions, the requests the
// catalogues receive (attempt order, hostile titles kept inside their clause), the not-found
// memory on a chosen clock, and the provider's cache, in-flight guard and connection rule.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include "fake_http_server.h"
#include "platform/preferences_store.h"
#include "services/audiobook_connectivity.h"
#include "services/audiobook_matching.h"
#include "services/audiobook_records.h"
#include "services/audiobook_service.h"
#include "state/audiobook_provider.h"
#include "support/async_test.h"

namespace {

using namespace audiobook_matching;
using test_support::spinFor;
using test_support::spinUntil;

TEST(AudiobookTitles, NormalisationAndMatching) {
    struct Norm {
        const char* in;
        const char* out;
    };
    // The comparison form is lower-case, without accents, punctuation or doubled blanks. A leading
    // article is cut by its letters, not as a whole word: "les miserables" loses "le" and keeps
    // the "s". The result is meant for comparing two titles that went through the same steps, not
    // for display or for a request.
    for (const Norm& c : std::initializer_list<Norm>{
             {"an apple", "n apple"},
             {"les miserables", "s miserables"},
             {"Animal Farm", "nimal farm"},
             {"L'Écume des jours", "ecume des jours"},
             {"The  Raven!", "raven"},
         }) {
        EXPECT_EQ(normalizeForComparison(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
    EXPECT_EQ(removeDiacritics(QStringLiteral("ÐðÕõÿŸ")), QStringLiteral("DeOoyY"));
    // Unlike the comparison form, normalizeTitle keeps case and accents and drops an article only
    // when it is a whole word, so "Theory" stays whole. It also trims the trailing blank of the
    // second title.
    EXPECT_EQ(normalizeTitle(QStringLiteral("The Raven")), QStringLiteral("Raven"));
    EXPECT_EQ(normalizeTitle(QStringLiteral("Les Misérables ")), QStringLiteral("Misérables"));
    EXPECT_EQ(normalizeTitle(QStringLiteral("Theory")), QStringLiteral("Theory"));
    EXPECT_EQ(extractLastName(QStringLiteral("A. Writer")), QStringLiteral("Writer"));
    // The last name is whatever follows the last blank, so a trailing blank leaves nothing. The
    // service then sends no author, as the "Poe " case further down shows.
    EXPECT_EQ(extractLastName(QStringLiteral("Writer ")), QString());

    struct Match {
        const char* searched;
        const char* candidate;
        bool match;
    };
    // The first text is the title searched for, the second the one a catalogue offers. Both are
    // normalised before isTitleMatch sees them, which is why the hyphen in Monte-Cristo makes no
    // difference. Two empty texts match because they are equal.
    for (const Match& c : std::initializer_list<Match>{
             {"Dune", "Dune Messiah", true},                                  // every word of a short title
             {"Dune", "Messiah", false},
             {"Le Comte de Monte-Cristo", "Le Comte de Monte Cristo", true},  // equal once normalised
             {"Monte Cristo", "Comte de Monte Cristo", true},                 // containment, 12 ≥ 0.7 × 21
             {"War and Peace", "Peace", false},                               // too short to contain, one of two words
             {"The Old Man and the Sea", "Old Man Sea Tales", true},          // 3 of 4 words, 3 of 5 overall
             {"The Old Man and the Sea", "Old Sea Stories Collected", false}, // 2 of 4 words only
             {"", "", true},
             {"ab", "ab cd", false},  // contained but too short, and no word longer than two characters
         }) {
        EXPECT_EQ(isTitleMatch(normalizeForComparison(QString::fromUtf8(c.searched)), normalizeForComparison(QString::fromUtf8(c.candidate))),
                  c.match)
            << c.searched << " / " << c.candidate;
    }
}

TEST(AudiobookTitles, DurationsAndLengths) {
    // Clock parts are weighted from the right: 1 × 3600 + 2 × 60 + 3 = 3723. A text without a
    // colon gives 0, and a part that is not a number counts as 0, so "1:xx:03" is 3600 + 3.
    EXPECT_EQ(parseClockText(QStringLiteral("1:02:03")), 3723);
    EXPECT_EQ(parseClockText(QStringLiteral("02:03")), 123);
    EXPECT_EQ(parseClockText(QStringLiteral("123")), 0);
    EXPECT_EQ(parseClockText(QStringLiteral("1:xx:03")), 3603);
    // The three parsers differ on plain numbers. The archive's runtime must be clock text, so "45"
    // gives no value at all, while the LibriVox duration takes a number, or a text holding only a
    // number, as seconds.
    EXPECT_EQ(parseArchiveRuntime(QJsonValue(QStringLiteral("45"))), std::nullopt);
    EXPECT_EQ(parseArchiveRuntime(QJsonValue(QStringLiteral("1:00:05"))), 3605);
    EXPECT_EQ(parseLibriVoxDuration(QJsonValue(900)), 900);
    EXPECT_EQ(parseLibriVoxDuration(QJsonValue(QStringLiteral("900"))), 900);
    EXPECT_EQ(parseLibriVoxDuration(QJsonValue(QStringLiteral("15 min"))), std::nullopt);
    // Milliseconds are cut down to whole seconds, not rounded: 61999 gives 61.
    EXPECT_EQ(parseDurationMs(QJsonValue(QStringLiteral("61999"))), 61);
    // Minutes are not carried into hours: 3725 seconds is 62 × 60 + 5 and shows as 62:05. An
    // unknown duration shows dashes, which keeps it apart from a duration of zero.
    for (const auto& [seconds, text] : std::initializer_list<std::pair<std::optional<int>, const char*>>{
             {59, "00:59"}, {3725, "62:05"}, {std::nullopt, "--:--"}}) {
        AudioChapter c;
        c.durationSeconds = seconds;
        EXPECT_EQ(c.formattedDuration(), QLatin1String(text));
    }
    // This text includes the name of the enum. The JSON form of a resource writes the bare source
    // name instead, as the feed book test checks, so the two are not interchangeable.
    EXPECT_EQ(audio_source::text(AudioSource::litteratureaudio), QStringLiteral("AudioSource.litteratureaudio"));
}

TEST(AudiobookTitles, RssItemsWithoutEnclosureAreSkippedAndNumberingHasNoGaps) {
    const QString rss = QStringLiteral(
        "<rss><channel><title>Feed</title>"
        "<item><title><![CDATA[ 01 - The Start ]]></title><enclosure url=\"https://a.test/1.mp3\" length=\"1\"/>"
        "<itunes:duration>1:02:03</itunes:duration></item>\n"
        "<item><title>Preface only</title></item>\n"
        "<item>\n<enclosure url=\"https://a.test/2.mp3\"/><itunes:duration>02:03</itunes:duration></item>"
        "<item><title>Three &amp; more</title><enclosure url=\"https://a.test/3.mp3\"/></item>"
        "</channel></rss>");
    // Four items go in and three chapters come out, because the preface has no enclosure. Numbers
    // are given after the skip: the third item becomes index 1, with the id "ch_1" counted from
    // zero and the fallback title "Chapter 2" counted from one. The line breaks between and inside
    // the items must not hide any of them.
    const QList<AudioChapter> chapters = parseRssChapters(rss);
    ASSERT_EQ(chapters.size(), 3);
    EXPECT_EQ(chapters[0].title, QStringLiteral("01 - The Start"));
    EXPECT_EQ(chapters[0].durationSeconds, 3723);
    EXPECT_EQ(chapters[1].title, QStringLiteral("Chapter 2"));
    EXPECT_EQ(chapters[1].id, QStringLiteral("ch_1"));
    EXPECT_EQ(chapters[1].durationSeconds, 123);
    EXPECT_EQ(chapters[2].title, QStringLiteral("Three &amp; more"));  // entities stay as they are
    // An item without a duration gets 0 here, not an empty optional.
    EXPECT_EQ(chapters[2].durationSeconds, 0);
    EXPECT_EQ(chapters[2].index, 2);
}

TEST(AudiobookTitles, FeedBooksByLanguage) {
    const QByteArray body = R"({"books":[
        {"id":1,"title":"Les Misérables, Tome 1","language":"English"},
        {"id":2,"title":"Les Misérables Tome 1","language":"French"},
        {"id":3,"title":"Les Miserables Tome 1"}]})";
    struct Case {
        std::optional<const char*> language;
        int id;  // 0: none
    };
    // All three books match the title, so the language alone decides. "fr" and "fre" both find the
    // French book. "de" has no book of its own and falls to number 3, which states no language.
    // With no language, or an empty one, the first match in feed order wins.
    for (const Case& c : {Case{"fr", 2}, Case{"en", 1}, Case{"fre", 2}, Case{"de", 3}, Case{std::nullopt, 1}, Case{"", 1}}) {
        const std::optional<QString> language = c.language ? std::optional<QString>(QString::fromLatin1(*c.language)) : std::nullopt;
        const std::optional<QJsonObject> book = chooseFeedBook(body, QStringLiteral("Les Misérables Tome 1"), language);
        ASSERT_TRUE(book.has_value()) << c.language.value_or("none");
        EXPECT_EQ(book->value(QLatin1String("id")).toInt(), c.id) << c.language.value_or("none");
    }
    // An empty list and a body that is not JSON both mean that no book was found. Valid JSON of
    // the wrong shape, such as an object in place of the list or a number as a title, throws
    // KindError instead, so callers have to handle both outcomes.
    EXPECT_FALSE(chooseFeedBook(R"({"books":[]})", QStringLiteral("X"), std::nullopt));
    EXPECT_FALSE(chooseFeedBook("not json", QStringLiteral("X"), std::nullopt));
    EXPECT_THROW(chooseFeedBook(R"({"books":{"a":1}})", QStringLiteral("X"), std::nullopt), KindError);
    EXPECT_THROW(chooseFeedBook(R"({"books":[{"title":5}]})", QStringLiteral("X"), std::nullopt), KindError);
}

TEST(AudiobookTitles, FrenchPostsPreferAudioAndKeepTheirChapters) {
    const QJsonArray posts = QJsonDocument::fromJson(R"([
        {"id":10,"title":{"rendered":"Candide"},"meta":{}},
        {"id":11,"title":{"rendered":"Candide ou l'optimisme"},"meta":{"download_url":"https://fr.test/c.mp3","duration":"3600500",
         "items":["a1:Chapitre premier: le château","b2",3]}},
        {"id":12,"title":{"rendered":"Zadig"},"meta":{"stream":"https://fr.test/z.mp3"}}])").array();
    // Posts 10 and 11 both match "Candide". Number 10 has the exact title but no audio, so number
    // 11 with its download address is chosen.
    const std::optional<QJsonObject> post = findBestLitteratureMatch(posts, QStringLiteral("Candide"));
    ASSERT_TRUE(post.has_value());
    const AudioResource r = litteratureResource(*post, QStringLiteral("b1"), QStringLiteral("Candide"), QDateTime::currentDateTime());
    EXPECT_EQ(r.sourceId, QStringLiteral("11"));
    EXPECT_EQ(r.streamUrl, QStringLiteral("https://fr.test/c.mp3"));
    // This catalogue gives milliseconds: "3600500" becomes 3600 seconds.
    EXPECT_EQ(r.durationSeconds, 3600);
    EXPECT_EQ(r.language, QStringLiteral("French"));
    ASSERT_EQ(r.chapterList().size(), 3);
    // A chapter entry is split at its first colon only, so "a1:Chapitre premier: le château" keeps
    // the second colon in its title. An entry without a colon is all id and takes a numbered
    // title, hence "Chapitre 2" for "b2". A plain number such as 3 is accepted and becomes the id
    // "3".
    EXPECT_EQ(r.chapterList()[0].id, QStringLiteral("a1"));
    EXPECT_EQ(r.chapterList()[0].title, QStringLiteral("Chapitre premier: le château"));
    EXPECT_EQ(r.chapterList()[1].title, QStringLiteral("Chapitre 2"));
    EXPECT_EQ(r.chapterList()[2].id, QStringLiteral("3"));
    EXPECT_TRUE(r.chapterList()[0].url.isEmpty());
    // Without audio anywhere, the matching post still answers, with no address.
    const QJsonArray silent = QJsonDocument::fromJson(R"([{"id":"x","title":{"rendered":"Candide"}}])").array();
    // The match is dereferenced without a check, so this line relies on a post without audio still
    // being returned. The id is a text here and a number above; both forms are accepted.
    const AudioResource plain = litteratureResource(*findBestLitteratureMatch(silent, QStringLiteral("Candide")), QStringLiteral("b1"),
                                                    QStringLiteral("Candide"), QDateTime::currentDateTime());
    EXPECT_FALSE(plain.streamUrl.has_value());
    EXPECT_FALSE(findBestLitteratureMatch(posts, QStringLiteral("Micromégas")).has_value());
}

TEST(AudiobookTitles, ArchiveDocumentsAndHostileQueries) {
    const QByteArray body = R"({"response":{"docs":[{"identifier":"odd id/../x","title":"Anything","creator":"Reader",
        "runtime":"10:00","language":["fre","eng"]},{"identifier":"second"}]}})";
    // The result comes from the first document, although its title "Anything" has nothing in
    // common with the "T" searched for: archiveResource itself does not compare titles.
    const std::optional<AudioResource> r = archiveResource(body, QStringLiteral("b"), QStringLiteral("T"), QStringLiteral("https://ar.test"),
                                                           QDateTime::currentDateTime());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->sourceId, QStringLiteral("odd id/../x"));
    // The identifier is encoded as a single path segment. Its blank becomes %20 and its slashes
    // become %2F, so "odd id/../x" cannot climb out of /details/. The sourceId above keeps the raw
    // form.
    EXPECT_EQ(r->streamUrl, QStringLiteral("https://ar.test/details/odd%20id%2F..%2Fx"));
    // When the archive lists several languages, the first one is kept.
    EXPECT_EQ(r->language, QStringLiteral("fre"));
    EXPECT_EQ(r->narrator, QStringLiteral("Reader"));
    EXPECT_EQ(r->durationSeconds, 600);
    // A document without an identifier gives no resource, since the address is built from it. A
    // document that is not an object, as in the next check, throws KindError.
    EXPECT_FALSE(archiveResource(R"({"response":{"docs":[{"title":"no id"}]}})", QStringLiteral("b"), QStringLiteral("T"),
                                 QStringLiteral("https://ar.test"), QDateTime::currentDateTime()));
    EXPECT_THROW(archiveResource(R"({"response":{"docs":[5]}})", QStringLiteral("b"), QStringLiteral("T"), QStringLiteral("https://ar.test"),
                                 QDateTime::currentDateTime()),
                 KindError);

    struct Hostile {
        const char* title;
        const char* author;
        const char* query;
    };
    // Characters with a meaning in the query language get a backslash, and the operators AND, OR
    // and NOT are put in lower case so that they count as plain words. In the second row neither
    // the bracket nor the colon can close the title clause or open a new one. In the last row the
    // title ends in one backslash, which becomes two; left single, it would escape the closing
    // bracket. An empty author adds no creator clause.
    for (const Hostile& c : std::initializer_list<Hostile>{
             {"Dune", "", R"(title:(Dune) AND mediatype:audio)"},
             {"War) OR (creator:x", "Tol", R"(title:(War\) or \(creator\:x) AND mediatype:audio AND creator:(Tol))"},
             {"A \"quoted\" title*", "Smith AND Jones", R"(title:(A \"quoted\" title\*) AND mediatype:audio AND creator:(Smith and Jones))"},
             {"Rock & Roll + more", "", R"(title:(Rock \& Roll \+ more) AND mediatype:audio)"},
             {"NOT OK\\", "", R"(title:(not OK\\) AND mediatype:audio)"},
         }) {
        const QString author = QString::fromUtf8(c.author);
        EXPECT_EQ(archiveQuery(QString::fromUtf8(c.title), author.isEmpty() ? std::nullopt : std::optional<QString>(author), {}),
                  QString::fromUtf8(c.query))
            << c.title;
    }
    // Known codes are turned into language names whatever their case, so "EN" becomes English. An
    // unknown one passes through unchanged.
    EXPECT_EQ(archiveQuery(QStringLiteral("X"), std::nullopt, {QStringLiteral("fr"), QStringLiteral("EN"), QStringLiteral("Klingon")}),
              QStringLiteral("title:(X) AND mediatype:audio AND language:(French OR English OR Klingon)"));
}

TEST(AudiobookTitles, OnlyWebAddressesCount) {
    for (const char* ok : {"https://a.test/x.mp3", "http://127.0.0.1:8/y.ogg", "HTTPS://A.TEST/"}) EXPECT_TRUE(isWebAddress(QLatin1String(ok))) << ok;
    // An address needs the scheme http or https and also a host: the last entry has the right
    // scheme but fails for its empty host. The scheme is compared without regard to case, as the
    // upper-case address above shows.
    for (const char* bad : {"file:///etc/passwd", "data:audio/mp3;base64,AAAA", "javascript:alert(1)", "myapp://open", "", "/relative/x.mp3",
                            "https:///nohost"})
        EXPECT_FALSE(isWebAddress(QLatin1String(bad))) << bad;
}

// ---- The service against canned catalogues on loopback.

struct Catalogues {
    // Replies by path.
    std::function<FakeReply(const QUrlQuery&)> feed, rss, french, archive;
};

// A request target holds only the path and the query, so a made-up host is put in front to give
// QUrl a complete address to parse.
QUrlQuery queryOf(const FakeRequest& r) { return QUrlQuery(QUrl(QStringLiteral("http://x") + r.target)); }
QString pathOf(const FakeRequest& r) { return QUrl(QStringLiteral("http://x") + r.target).path(); }
// Gives the first value under the key, fully decoded. A missing key and an empty value both come
// back empty, so tests that care about presence ask hasQueryItem instead.
QString value(const FakeRequest& r, const char* key) {
    for (const auto& [k, v] : queryOf(r).queryItems(QUrl::FullyDecoded))
        if (k == QLatin1String(key)) return v;
    return {};
}

FakeReply json(const QByteArray& body) { return FakeReply{200, body}; }
FakeReply notFound() { return FakeReply{404, "{}"}; }

// Runs one loopback server that plays all the catalogues, told apart by the request path. A test
// fills in the replies it needs, builds a service from options(), and then checks the result and
// the requests that the server recorded.
class AudiobookServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler looks into _catalogues anew for each request, so a test may set a reply
        // after SetUp and change it between two searches of the same service.
        _server = std::make_unique<FakeHttpServer>([this](const FakeRequest& r) {
            const QString path = pathOf(r);
            const QUrlQuery q = queryOf(r);
            // Unset catalogues answer "nothing found".
            const auto answer = [&](const std::function<FakeReply(const QUrlQuery&)>& f, const QByteArray& none) {
                return f ? f(q) : json(none);
            };
            if (path == QLatin1String("/api/feed/audiobooks")) return answer(_catalogues.feed, R"({"books":[]})");
            if (path.startsWith(QLatin1String("/rss/"))) return answer(_catalogues.rss, "<rss></rss>");
            if (path == QLatin1String("/wp-json/wp/v2/posts")) return answer(_catalogues.french, "[]");
            if (path == QLatin1String("/advancedsearch.php")) return answer(_catalogues.archive, R"({"response":{"docs":[]}})");
            return notFound();
        });
        // A fixed start for the clock that services read through options(). Tests move it by hand,
        // so seven days pass without waiting.
        _now = QDateTime(QDate(2026, 3, 1), QTime(10, 0));
    }

    // The port is known only once the server exists. Anything built from this address belongs to
    // the current server and must be rebuilt when a test replaces it.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server->port()); }

    // All catalogues share the loopback address unless a test gives the archive its own, which is
    // how one catalogue is made unreachable while the others still answer.
    AudiobookService::Options options(std::optional<QString> archiveBase = std::nullopt) {
        AudiobookService::Options o;
        o.librivoxBaseUrl = base();
        o.litteratureAudioBaseUrl = base();
        o.archiveBaseUrl = archiveBase.value_or(base());
        o.connectTimeout = std::chrono::seconds(2);
        o.receiveTimeout = std::chrono::seconds(2);
        // The closure reads _now at each call, so moving the clock also reaches services that are
        // already built. It holds the fixture's address, so a service must not outlive the
        // fixture.
        o.now = [this] { return _now; };
        return o;
    }

    // Picks the requests whose path is exactly the given one, in the order of the server's log, so
    // indexes and last() follow that log.
    QList<FakeRequest> requestsTo(const char* path) const {
        QList<FakeRequest> out;
        for (const FakeRequest& r : _server->requests())
            if (pathOf(r) == QLatin1String(path)) out.append(r);
        return out;
    }

    // Declared before _server and therefore destroyed after it, since the server's handler reads
    // these replies.
    Catalogues _catalogues;
    std::unique_ptr<FakeHttpServer> _server;
    QDateTime _now;
};

TEST_F(AudiobookServiceTest, TheFeedIsAskedInItsAttemptOrderThenTheOtherCatalogues) {
    struct Case {
        const char* title;
        const char* author;
        QList<std::pair<const char*, std::optional<const char*>>> sent;  // title, author
    };
    // The title loses its article and the author is cut to the last name. "Les Misérables" is
    // first asked as it is, then without accents, then without the author. The titles of several
    // words here end with their first word behind a caret, as in "^Voyages"; the one-word titles
    // get no such attempt. An attempt that would repeat an earlier one is not sent, so "Raven"
    // goes out once.
    const Case cases[] = {
        {"Les Misérables", "A. Writer", {{"Misérables", "Writer"}, {"Miserables", "Writer"}, {"Miserables", std::nullopt}}},
        {"Voyages extraordinaires", "", {{"Voyages extraordinaires", std::nullopt}, {"^Voyages", std::nullopt}}},
        {"The Raven", "Poe ", {{"Raven", std::nullopt}}},  // a trailing blank gives no author, and no attempt C
        {"Rock & Roll + more=1", "", {{"Rock & Roll + more=1", std::nullopt}, {"^Rock", std::nullopt}}},
    };
    for (const Case& c : cases) {
        // Each case gets a new server, so its request log starts empty. The service has to be
        // built after this line, because options() takes the port of the new server. This server
        // sends the same empty book list for every path, which the archive's reader also takes as
        // nothing found.
        _server = std::make_unique<FakeHttpServer>([](const FakeRequest&) { return json(R"({"books":[]})"); });
        AudiobookService fresh(options());
        const QString author = QString::fromUtf8(c.author);
        const std::optional<AudioResource> found = test_support::waitFor(fresh.searchByTitleAndAuthor(
            QStringLiteral("b1"), QString::fromUtf8(c.title), author.isEmpty() ? std::nullopt : std::optional<QString>(author), QStringLiteral("en")));
        EXPECT_FALSE(found.has_value());
        const QList<FakeRequest> feed = requestsTo("/api/feed/audiobooks");
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(feed.size(), c.sent.size()) << c.title;
        for (int i = 0; i < feed.size(); ++i) {
            EXPECT_EQ(value(feed[i], "title"), QString::fromUtf8(c.sent[i].first)) << c.title << " attempt " << i;
            EXPECT_EQ(value(feed[i], "format"), QStringLiteral("json"));
            EXPECT_EQ(value(feed[i], "extended"), QStringLiteral("1"));
            EXPECT_EQ(queryOf(feed[i]).hasQueryItem(QStringLiteral("author")), c.sent[i].second.has_value()) << c.title << " attempt " << i;
            if (c.sent[i].second) EXPECT_EQ(value(feed[i], "author"), QString::fromUtf8(*c.sent[i].second));
            // With an author there are four parameters: title, author, format and extended;
            // without one there are three. The title "Rock & Roll + more=1" would add further
            // items if its "&" reached the query unencoded.
            EXPECT_EQ(queryOf(feed[i]).queryItems().size(), c.sent[i].second ? 4 : 3) << "a value split the query: " << feed[i].target.toStdString();
        }
        // "en" is no French: the archive follows, without a language clause.
        EXPECT_TRUE(requestsTo("/wp-json/wp/v2/posts").isEmpty());
        const QList<FakeRequest> archive = requestsTo("/advancedsearch.php");
        ASSERT_EQ(archive.size(), 1);
        EXPECT_FALSE(value(archive[0], "q").contains(QLatin1String("language:")));
        EXPECT_EQ(value(archive[0], "fl[]"), QStringLiteral("identifier,title,creator,runtime,language"));
        EXPECT_EQ(value(archive[0], "rows"), QStringLiteral("5"));
        EXPECT_EQ(value(archive[0], "output"), QStringLiteral("json"));
    }
}

TEST_F(AudiobookServiceTest, AFeedBookComesWithItsRssChapters) {
    // The chapter address has to lead back to the loopback server, whose port is known only at run
    // time, so the reply is put together when the request arrives.
    _catalogues.feed = [this](const QUrlQuery&) {
        return json(QStringLiteral(R"({"books":[{"id":77,"title":"The Raven","language":"English","totaltimesecs":"640","url_rss":"%1/rss/77"}]})")
                        .arg(base())
                        .toUtf8());
    };
    _catalogues.rss = [](const QUrlQuery&) {
        return FakeReply{200,
                         "<rss><item><title>Part 1</title><enclosure url=\"http://127.0.0.1/1.mp3\"/><itunes:duration>5:20</itunes:duration></item>"
                         "<item><title>Part 2</title><enclosure url=\"http://127.0.0.1/2.mp3\"/></item></rss>",
                         "application/rss+xml"};
    };
    AudiobookService service(options());
    const std::optional<AudioResource> r =
        test_support::waitFor(service.searchByTitleAndAuthor(QStringLiteral("b1"), QStringLiteral("The Raven"), std::nullopt, QStringLiteral("en")));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->source, AudioSource::librivox);
    EXPECT_EQ(r->sourceId, QStringLiteral("77"));
    // The total is the feed's own figure, given as text, not the sum of the chapters: those add up
    // to only 320 seconds, because the second has no duration.
    EXPECT_EQ(r->durationSeconds, 640);
    // The book in the feed has no audio address of its own, so the first chapter's address becomes
    // the stream.
    EXPECT_EQ(r->streamUrl, QStringLiteral("http://127.0.0.1/1.mp3"));
    ASSERT_EQ(r->chapterList().size(), 2);
    EXPECT_EQ(r->chapterList()[0].durationSeconds, 320);
    // Once the feed has given a book, the archive is not asked.
    EXPECT_TRUE(requestsTo("/advancedsearch.php").isEmpty());
    EXPECT_EQ(r->toJson().value(QLatin1String("source")).toString(), QStringLiteral("librivox"));
    EXPECT_EQ(r->toJson().value(QLatin1String("chapters")).toArray().size(), 2);
}

TEST_F(AudiobookServiceTest, FrenchBooksReachTheFrenchSiteAndTheArchiveGetsItsLanguages) {
    _catalogues.french = [](const QUrlQuery& q) {
        // Title and author travel together in one search text. Any other wording gets an empty
        // list, so a change to how the text is joined makes the searches below fail.
        if (q.queryItemValue(QStringLiteral("search"), QUrl::FullyDecoded) != QStringLiteral("Candide Voltaire")) return json("[]");
        return json(R"([{"id":5,"title":{"rendered":"Candide"},"meta":{"stream":"https://fr.test/candide.mp3"}}])");
    };
    AudiobookService service(options());
    // All four forms count as French, and so does an empty language. The feed has no reply set and
    // answers with no books, so each search goes on to the French site.
    for (const char* language : {"fr", "fr-FR", "French", ""}) {
        const std::optional<AudioResource> r = test_support::waitFor(service.searchByTitleAndAuthor(
            QStringLiteral("b1"), QStringLiteral("Candide"), QStringLiteral("Voltaire"), QString::fromLatin1(language)));
        ASSERT_TRUE(r.has_value()) << language;
        EXPECT_EQ(r->source, AudioSource::litteratureaudio);
        EXPECT_EQ(value(requestsTo("/wp-json/wp/v2/posts").last(), "per_page"), QStringLiteral("5"));
    }
    _catalogues.archive = [](const QUrlQuery&) { return json(R"({"response":{"docs":[{"identifier":"candide_1","title":"Candide"}]}})"); };
    // The search over several languages does not stop at the first hit. It collects the French
    // site's result and the archive's, in that order, where the single search above returned after
    // the French one.
    const QList<AudioResource> all = test_support::waitFor(service.searchAllLanguages(QStringLiteral("b1"), QStringLiteral("Candide"),
                                                                        QStringLiteral("Voltaire"), {QStringLiteral("fr"), QStringLiteral("en")}));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].source, AudioSource::litteratureaudio);
    EXPECT_EQ(all[1].source, AudioSource::archive);
    EXPECT_EQ(all[1].streamUrl, base() + QStringLiteral("/details/candide_1"));
    // Here the archive does get a language clause, with the codes turned into names. The search in
    // a single language leaves the clause out.
    EXPECT_TRUE(value(requestsTo("/advancedsearch.php").last(), "q").endsWith(QLatin1String("AND language:(French OR English)")));
}

TEST_F(AudiobookServiceTest, OneFeedBookFoundInTwoLanguagesIsListedOnce) {
    _catalogues.feed = [](const QUrlQuery&) { return json(R"({"books":[{"id":"9","title":"Candide"}]})"); };
    AudiobookService service(options());
    const QList<AudioResource> all = test_support::waitFor(service.searchAllLanguages(QStringLiteral("b1"), QStringLiteral("Candide"), std::nullopt,
                                                                        {QStringLiteral("fr"), QStringLiteral("en")}));
    // The feed is asked once for each language and returns book 9 both times, as the two requests
    // below confirm. The repeat is dropped when the results are gathered, not by saving a request.
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].sourceId, QStringLiteral("9"));
    EXPECT_EQ(requestsTo("/api/feed/audiobooks").size(), 2);
}

TEST_F(AudiobookServiceTest, NothingFoundIsRememberedForSevenDaysOfTheRun) {
    AudiobookService service(options());
    const auto search = [&] {
        return test_support::waitFor(service.searchByTitleAndAuthor(QStringLiteral("b1"), QStringLiteral("Nowhere"), QStringLiteral("Nobody"), QStringLiteral("fr")));
    };
    EXPECT_FALSE(search().has_value());
    // Counts the requests of one complete search. Later checks compare with multiples of it, so
    // the test does not depend on how many attempts a search makes.
    const int asked = int(_server->requests().size());
    ASSERT_GT(asked, 0);
    EXPECT_EQ(service.notFoundCount(), 1);
    // One second short of seven days the memory still holds and no request is sent. The next step
    // reaches seven days exactly, and the whole search runs again, which doubles the count.
    _now = _now.addDays(7).addSecs(-1);
    EXPECT_FALSE(search().has_value());
    EXPECT_EQ(_server->requests().size(), asked);
    _now = _now.addSecs(1);
    EXPECT_FALSE(search().has_value());
    EXPECT_EQ(_server->requests().size(), 2 * asked);
    // The key holds title, author and language: another language searches again.
    EXPECT_FALSE(test_support::waitFor(service.searchByTitleAndAuthor(QStringLiteral("b1"), QStringLiteral("Nowhere"), QStringLiteral("Nobody"),
                                                        QStringLiteral("en"))).has_value());
    // The exact number is left open because an English search skips the French site and so sends a
    // different number of requests.
    EXPECT_GT(_server->requests().size(), 2 * asked);
}

TEST_F(AudiobookServiceTest, AnUnreachableCatalogueIsNotRememberedAsNotFound) {
    // The archive's address refuses connections; the other two answer "nothing".
    AudiobookService service(options(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort())));
    const auto search = [&] {
        return test_support::waitFor(service.searchByTitleAndAuthor(QStringLiteral("b1"), QStringLiteral("Offline"), std::nullopt, QStringLiteral("en")));
    };
    EXPECT_FALSE(search().has_value());
    // One catalogue gave no answer, so "not found" is not certain and nothing is remembered.
    EXPECT_EQ(service.notFoundCount(), 0);
    const int asked = int(_server->requests().size());
    EXPECT_FALSE(search().has_value());
    // The second search repeats every request that reached this server. The archive's attempts go
    // to the refusing port and are not in this count.
    EXPECT_EQ(_server->requests().size(), 2 * asked);
    // A server error is no answer either; a reply of the wrong shape is one.
    _catalogues.archive = [](const QUrlQuery&) { return FakeReply{500, "{}"}; };
    AudiobookService failing(options());
    EXPECT_FALSE(test_support::waitFor(failing.searchByTitleAndAuthor(QStringLiteral("b1"), QStringLiteral("Offline"), std::nullopt, QStringLiteral("en"))));
    EXPECT_EQ(failing.notFoundCount(), 0);
    // The same service is used again on purpose. Had the server error been remembered, this search
    // would not ask at all. The reader throws KindError on such a document, but the service takes
    // the reply as an answer without a result and remembers it.
    _catalogues.archive = [](const QUrlQuery&) { return json(R"({"response":{"docs":[7]}})"); };
    EXPECT_FALSE(test_support::waitFor(failing.searchByTitleAndAuthor(QStringLiteral("b1"), QStringLiteral("Offline"), std::nullopt, QStringLiteral("en"))));
    EXPECT_EQ(failing.notFoundCount(), 1);
    // A status in 2xx other than 200 is simply no result.
    _catalogues.archive = [](const QUrlQuery&) { return FakeReply{204, ""}; };
    // A new service is needed because the previous one now remembers this title and language and
    // would send nothing.
    AudiobookService quiet(options());
    EXPECT_FALSE(test_support::waitFor(quiet.searchByTitleAndAuthor(QStringLiteral("b1"), QStringLiteral("Offline"), std::nullopt, QStringLiteral("en"))));
    EXPECT_EQ(quiet.notFoundCount(), 1);
}

// ---- The provider.

class FakeConnectivity final : public ConnectivitySource {
public:
    QList<NetworkConnectionKind> kinds{NetworkConnectionKind::Wifi};
    bool fail = false;
    QList<NetworkConnectionKind> currentKinds() override {
        // Stands for a platform that cannot report its network; the last test uses it to start a
        // provider without that information.
        if (fail) throw std::runtime_error("no network information");
        return kinds;
    }
    void change(QList<NetworkConnectionKind> next) {
        // The list is stored before the signal goes out, so a listener that calls currentKinds()
        // from its slot sees the new state.
        kinds = next;
        emit kindsChanged(kinds);
    }
};

class AudioProviderTest : public AudiobookServiceTest {
protected:
    void SetUp() override {
        // The base fixture goes first: it starts the server that options() needs.
        AudiobookServiceTest::SetUp();
        _prefs = std::make_unique<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini")));
        // The switch is turned on before any provider exists, because a provider reads it only
        // while starting.
        _prefs->setBool(QStringLiteral("audioEnabled"), true);
    }
    // Builds a provider over the fixture's preferences and server and waits until it is ready. The
    // counter is reset last, so tests count only what happens after the start. Preferences meant
    // for the start must be set before this call.
    AudioProvider& make() {
        auto connectivity = std::make_unique<FakeConnectivity>();
        // The bare pointer is taken before ownership moves to the provider, so tests can still
        // change the network. It is valid only as long as that provider lives.
        _connectivity = connectivity.get();
        _provider = std::make_unique<AudioProvider>(*_prefs, std::make_unique<AudiobookService>(options()), std::move(connectivity));
        QObject::connect(_provider.get(), &AudioProvider::changed, [this] { ++_notified; });
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a reference.
        EXPECT_TRUE(spinUntil([this] { return _provider->isInitialized(); }));
        _notified = 0;
        return *_provider;
    }

    // The order of these members matters, since they are destroyed from last to first: the
    // provider goes before the preferences it was built over, and the preferences before the
    // directory that holds their file.
    QTemporaryDir _dir;
    std::unique_ptr<IniPreferencesStore> _prefs;
    std::unique_ptr<AudioProvider> _provider;
    FakeConnectivity* _connectivity = nullptr;
    int _notified = 0;
};

TEST_F(AudioProviderTest, TheSwitchIsReadOnceAtStart) {
    _prefs->setBool(QStringLiteral("audioEnabled"), false);
    AudioProvider& p = make();
    EXPECT_FALSE(p.audioEnabled());
    // Turning the stored switch on now has no effect on the running provider. Both kinds of search
    // return empty, send no request, notify nobody and do not mark the book as searched.
    _prefs->setBool(QStringLiteral("audioEnabled"), true);
    EXPECT_FALSE(test_support::waitFor(p.searchAudiobook(std::nullopt, QStringLiteral("b1"), std::nullopt, QStringLiteral("Dune"))).has_value());
    EXPECT_TRUE(test_support::waitFor(p.searchAudiobookMultiLang(std::nullopt, QStringLiteral("b1"), {QStringLiteral("fr"), QStringLiteral("en")},
                                                   QStringLiteral("Dune"))).isEmpty());
    EXPECT_FALSE(p.audioEnabled());
    EXPECT_FALSE(p.hasSearched(QStringLiteral("b1")));
    EXPECT_TRUE(_server->requests().isEmpty());
    EXPECT_EQ(_notified, 0);
}

TEST_F(AudioProviderTest, ResultsAreKeptPerBookAndOneSearchRunsAtATime) {
    _catalogues.feed = [](const QUrlQuery& q) {
        if (q.queryItemValue(QStringLiteral("title")) != QStringLiteral("Dune")) return json(R"({"books":[]})");
        return json(R"({"books":[{"id":1,"title":"Dune"}]})");
    };
    AudioProvider& p = make();
    EXPECT_TRUE(p.getAudioResources(QStringLiteral("b1")).isEmpty());
    EXPECT_FALSE(p.hasSearched(QStringLiteral("b1")));

    // The task starts running at the call, not when it is awaited. That is why the book already
    // counts as being searched on the next line and one notification has gone out.
    QCoro::Task<std::optional<AudioResource>> first = p.searchAudiobook(std::nullopt, QStringLiteral("b1"), QStringLiteral("en"), QStringLiteral("Dune"));
    EXPECT_TRUE(p.isSearching(QStringLiteral("b1")));
    EXPECT_EQ(_notified, 1);
    // A forced search while the first runs does nothing.
    EXPECT_FALSE(test_support::waitFor(p.searchAudiobook(std::nullopt, QStringLiteral("b1"), QStringLiteral("en"), QStringLiteral("Dune"), true)).has_value());
    const std::optional<AudioResource> found = test_support::waitFor(std::move(first));
    ASSERT_TRUE(found.has_value());
    // One notification came from the start and one from the end of the first search; the refused
    // second search added none.
    EXPECT_EQ(_notified, 2);
    EXPECT_EQ(requestsTo("/api/feed/audiobooks").size(), 1);
    EXPECT_TRUE(p.hasSearched(QStringLiteral("b1")));
    EXPECT_FALSE(p.isSearching(QStringLiteral("b1")));

    // Cached: no request, no notification; the other search form sees it too.
    EXPECT_TRUE(test_support::waitFor(p.searchAudiobook(std::nullopt, QStringLiteral("b1"), QStringLiteral("en"), QStringLiteral("Dune"))).has_value());
    // The cache is kept by book alone: a search for French finds the result of the earlier English
    // one.
    EXPECT_EQ(test_support::waitFor(p.searchAudiobookMultiLang(std::nullopt, QStringLiteral("b1"), {QStringLiteral("fr")}, QStringLiteral("Dune"))).size(), 1);
    EXPECT_EQ(_notified, 2);
    EXPECT_EQ(requestsTo("/api/feed/audiobooks").size(), 1);

    // Nothing found is kept too.
    EXPECT_FALSE(test_support::waitFor(p.searchAudiobook(std::nullopt, QStringLiteral("b2"), QStringLiteral("en"), QStringLiteral("Nope"))).has_value());
    // Both counters are noted after the first empty search, so the repeat has to leave them
    // exactly as they are.
    const int asked = int(_server->requests().size());
    const int notified = _notified;
    EXPECT_FALSE(test_support::waitFor(p.searchAudiobook(std::nullopt, QStringLiteral("b2"), QStringLiteral("en"), QStringLiteral("Nope"))).has_value());
    EXPECT_EQ(_server->requests().size(), asked);
    EXPECT_EQ(_notified, notified);

    p.clearBookCache(QStringLiteral("b1"));
    EXPECT_FALSE(p.hasSearched(QStringLiteral("b1")));
    EXPECT_EQ(_notified, notified + 1);
    // Clearing a book that was never searched still notifies.
    p.clearBookCache(QStringLiteral("never"));
    EXPECT_EQ(_notified, notified + 2);
}

TEST_F(AudioProviderTest, WiFiOrAWiredConnectionMayStream) {
    AudioProvider& p = make();
    EXPECT_TRUE(p.isWifiConnected());
    // The provider notifies only when its yes or no changes, not for each change of the list.
    // Wi-Fi with a cable, and then the cable alone, both still mean yes, so the counter stays at 0
    // despite two signals.
    _connectivity->change({NetworkConnectionKind::Wifi, NetworkConnectionKind::Ethernet});
    EXPECT_EQ(_notified, 0);
    _connectivity->change({NetworkConnectionKind::Ethernet});
    EXPECT_TRUE(p.isWifiConnected());
    EXPECT_EQ(_notified, 0);
    _connectivity->change({NetworkConnectionKind::Other});
    EXPECT_FALSE(p.isWifiConnected());
    EXPECT_EQ(_notified, 1);
    // An empty list means no, just as the other kind of connection did, so nothing changes and the
    // counter stays at 1. The cable afterwards turns the answer back to yes and makes it 2.
    _connectivity->change({});
    EXPECT_EQ(_notified, 1);
    _connectivity->change({NetworkConnectionKind::Ethernet});
    EXPECT_TRUE(p.isWifiConnected());
    EXPECT_EQ(_notified, 2);
}

// The provider is built by hand here because make() creates a source that answers, and the failure
// has to be set before the provider first reads it.
TEST_F(AudioProviderTest, AFailedConnectivityReadStillInitialises) {
    auto connectivity = std::make_unique<FakeConnectivity>();
    connectivity->fail = true;
    FakeConnectivity* source = connectivity.get();
    AudioProvider p(*_prefs, std::make_unique<AudiobookService>(options()), std::move(connectivity));
    ASSERT_TRUE(spinUntil([&] { return p.isInitialized(); }));
    EXPECT_TRUE(p.audioEnabled());
    // An unreadable network counts as not connected, while the audio switch is still read as
    // usual.
    EXPECT_FALSE(p.isWifiConnected());
    source->fail = false;
    // The failed first read does not cut the provider off from later signals: the next change
    // brings it to the right state.
    source->change({NetworkConnectionKind::Wifi});
    EXPECT_TRUE(p.isWifiConnected());
}

}  // namespace
