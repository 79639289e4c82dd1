// The city repository against a real shelvio-hub publishing small city files: the fold search,
// the strict file rules, the disk cache and the three-country memory, and a hub that stalls or
// sends too much.

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "city_test_support.h"
#include "state/city_repository.h"
#include "support/async_test.h"
#include "support/log_capture.h"

namespace {

using city_test::CityHub;
using city_test::cityFileOf;
using city_test::cityJson;
using city_test::gzip;
using city_test::shortCity;

// Keeps the order of the records, so comparing the result with a list also checks the ranking.
QStringList namesOf(const QList<CityRecord>& records) {
    QStringList names;
    for (const CityRecord& r : records) names.append(r.name);
    return names;
}

// Folding lower-cases the text and replaces a fixed set of accented letters, one character for
// one: "Œuvre" becomes "ouvre", not "oeuvre". Letters outside the set are only lower-cased, so in
// "Łódź" the ó turns into o while ł and ź keep their marks, giving "łodź".
TEST(CityFold, FoldsTheTableAndNothingElse) {
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"São Paulo", "sao paulo"},   {"Saint-Étienne", "saint-etienne"}, {"ÀÁÂÃÄÅÆ", "aaaaaaa"},
        {"Ça", "ca"},                 {"Ñandú", "nandu"},                {"ØÖÕÔÓÒ", "oooooo"},
        {"Œuvre", "ouvre"},           {"Šibenik", "sibenik"},            {"Žilina", "zilina"},
        {"Ýÿ", "yy"},                 {"Łódź", "łodź"},                  {"Straße", "straße"},
        {"Ðþ÷", "ðþ÷"},               {"Győr", "győr"},                  {"LYON", "lyon"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(city_file::fold(QString::fromUtf8(c.text)), QString::fromUtf8(c.folded)) << c.text;
    }
}

TEST(CityFile, CountryCodesAreTwoLettersAfterTrimmingAndUpperCasing) {
    for (const char* good : {"fr", "Fr", " FR ", "FR"}) EXPECT_EQ(city_file::countryCode(QString::fromUtf8(good)), "FR") << good;
    // "ÉS" has two letters but É is not a plain A to Z letter, and a lone blank is empty once
    // trimmed. Each bad code yields no value.
    for (const char* bad : {"FRA", "F1", "ÉS", "", " "}) EXPECT_FALSE(city_file::countryCode(QString::fromUtf8(bad))) << bad;
}

// The short form has five fields: id, name, region code and two coordinates. The long form has
// eight, with region name, sub-region code and sub-region name before the coordinates. Entries
// with too few fields, or that are no arrays, are skipped, and a ninth field is ignored. A wrong
// type inside an entry of usable length is different: it fails the whole file.
TEST(CityFile, ParsesBothFormsAndRejectsTheWholeFileOnAWrongType) {
    const QByteArray file = R"([[7,"Lyon","84",45.7,4.8],[1,2,3,4],"not an entry",
        [8,"Villeurbanne","84","Auvergne-Rhône-Alpes","69","Rhône",45.7,4.9],
        [9,"Bron","84","Auvergne-Rhône-Alpes","","",45.7,4.9,"extra"],[10,"Nowhere","",0,0]])";
    const city_file::Parsed parsed = city_file::parse(QStringLiteral("FR"), file);
    ASSERT_FALSE(parsed.error) << parsed.error->toStdString();
    ASSERT_EQ(namesOf(parsed.records), QStringList({"Lyon", "Villeurbanne", "Bron", "Nowhere"}));
    const CityRecord& lyon = parsed.records[0];
    EXPECT_EQ(lyon.id, 7);
    EXPECT_EQ(lyon.country, "FR");
    // The short form carries no names or sub-region, so these fields stay empty.
    EXPECT_TRUE(lyon.regionName.isEmpty() && lyon.subRegionCode.isEmpty() && lyon.subRegionName.isEmpty());
    // Together the four records walk down the subtitle's fallbacks: sub-region name with its code,
    // region name with its code, the bare region code, and no subtitle when all of them are empty.
    EXPECT_EQ(lyon.subtitle(), "84");
    EXPECT_EQ(parsed.records[1].subtitle(), QString::fromUtf8("Rhône (69)"));
    EXPECT_EQ(parsed.records[2].subtitle(), QString::fromUtf8("Auvergne-Rhône-Alpes (84)"));
    EXPECT_EQ(parsed.records[3].subtitle(), std::nullopt);

    const struct {
        const char* json;
        // Only a label for failure messages. The loop checks that some error is set, not its
        // wording; the last line of the test checks one message exactly.
        const char* why;
    } invalid[] = {
        {R"({"cities": []})", "city file root is not a JSON array"},
        {R"([["7","Lyon","84",45.7,4.8]])", "item 0 a string"},
        {R"([[7,"Lyon",84,45.7,4.8]])", "item 2 a number"},
        {R"([[7,"Lyon","84",null,4.8]])", "item 3 null"},
        {R"([[7,"Lyon","84","ARA","69",null,45.7,4.8]])", "long item 5 null"},
        {R"([[7,"Lyon","84","ARA","69","Rhône","45.7",4.8]])", "long item 6 a string"},
        {R"([[7,"Lyon")", "broken JSON"},
    };
    for (const auto& c : invalid) {
        const city_file::Parsed bad = city_file::parse(QStringLiteral("FR"), QByteArray(c.json));
        EXPECT_TRUE(bad.error) << c.why;
        EXPECT_TRUE(bad.records.isEmpty()) << c.why;
    }
    EXPECT_EQ(city_file::parse(QStringLiteral("FR"), R"({"a":1})").error, "city file root is not a JSON array");
}

// Every repository made in one test shares the same hub and cache directory. A second one
// therefore starts with an empty memory but finds the files the first one left, which is how the
// tests imitate a later run.
class CityRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(hub.started()); }

    // An empty url means the fixture's own hub; the stalled-hub test passes another address. Both
    // strings are captured by value, because the callables outlive this function.
    std::unique_ptr<CityRepository> repository(HubCityDataSource::Limits limits = {}, QString url = {}) {
        const QString base = url.isEmpty() ? hub.url() : url;
        const QString dir = cache.path();
        return std::make_unique<CityRepository>(std::make_unique<HubCityDataSource>([base] { return base; }, limits),
                                                [dir] { return dir; });
    }
    // The file is named after the normalised upper-case code, so callers pass "FR" even when the
    // search used "fr".
    QString cacheFile(const QString& code) const { return cache.filePath(code + QStringLiteral(".json")); }

    CityHub hub;
    QTemporaryDir cache;
    test_support::LogCapture log;
};

// A prefix match is one at the start of the whole name, not of a word in it. "etienne" therefore
// puts Etiennette, fourth in the file, before Saint-Étienne, which is first in the file but
// matches only after the hyphen. Queries are trimmed and folded like the names. "lodz" finds
// nothing because ł and ź are not folded, while "łódź" folds to the same text as the name.
TEST_F(CityRepositoryTest, SearchRanksPrefixMatchesBeforeInnerOnesInFileOrder) {
    QJsonArray entries{shortCity(1, QString::fromUtf8("Saint-Étienne")), shortCity(2, QString::fromUtf8("São Paulo")),
                       shortCity(3, QString::fromUtf8("Łódź")), shortCity(4, QStringLiteral("Etiennette")),
                       shortCity(5, QStringLiteral("Lyon"))};
    hub.publish(QStringLiteral("FR"), gzip(cityJson(entries)));
    auto repo = repository();
    const struct {
        const char* query;
        QStringList names;
    } cases[] = {
        {"sao", {QString::fromUtf8("São Paulo")}},
        {"  SAO ", {QString::fromUtf8("São Paulo")}},
        {"etienne", {QStringLiteral("Etiennette"), QString::fromUtf8("Saint-Étienne")}},
        {"ÉTIENNE", {QStringLiteral("Etiennette"), QString::fromUtf8("Saint-Étienne")}},
        {"lodz", {}},
        {"łódź", {QString::fromUtf8("Łódź")}},
        {"", {QString::fromUtf8("Saint-Étienne"), QString::fromUtf8("São Paulo"), QString::fromUtf8("Łódź"),
              QStringLiteral("Etiennette"), QStringLiteral("Lyon")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(namesOf(test_support::waitFor(repo->search(QString::fromUtf8(c.query), QStringLiteral("fr")))), c.names) << c.query;
    }
    // Seven searches, one request: after the first download the country is answered locally.
    EXPECT_EQ(hub.requestsFor(QStringLiteral("FR")), 1);
    // The cache file holds the inflated text as received.
    QFile cached(cacheFile(QStringLiteral("FR")));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), cityJson(entries));
}

// Lemberg is first in the file but contains "berg" only at its end. The 25 names starting with
// Berg fill all twenty places before inner matches get a turn, so it drops out and the list ends
// at Berg 20. The blank query does no ranking and follows file order, which puts Lemberg first
// again.
TEST_F(CityRepositoryTest, ResultsStopAtTwentyPrefixMatchesAndBlankQueriesListTheFirstTwenty) {
    QJsonArray entries{shortCity(0, QStringLiteral("Lemberg"))};
    for (int i = 1; i <= 25; ++i) entries.append(shortCity(i, QStringLiteral("Berg %1").arg(i)));
    hub.publish(QStringLiteral("DE"), gzip(cityJson(entries)));
    auto repo = repository();
    const QList<CityRecord> found = test_support::waitFor(repo->search(QStringLiteral("berg"), QStringLiteral("DE")));
    ASSERT_EQ(found.size(), 20);
    EXPECT_EQ(found.front().name, "Berg 1");
    EXPECT_EQ(found.back().name, "Berg 20");
    const QList<CityRecord> first = test_support::waitFor(repo->search(QStringLiteral("   "), QStringLiteral("DE")));
    ASSERT_EQ(first.size(), 20);
    EXPECT_EQ(first.front().name, "Lemberg");
}

TEST_F(CityRepositoryTest, CodesNameOneFileAndBadCodesSendNothing) {
    hub.publish(QStringLiteral("FR"), gzip(cityFileOf({shortCity(7, QStringLiteral("Lyon"))})));
    auto repo = repository();
    // Three spellings of one code must lead to the same file, hence the single FR request counted
    // below.
    for (const char* code : {"fr", "Fr", " FR "}) {
        EXPECT_EQ(test_support::waitFor(repo->lookupById(7, QString::fromLatin1(code)))->name, "Lyon") << code;
        EXPECT_EQ(namesOf(test_support::waitFor(repo->search(QStringLiteral("ly"), QString::fromLatin1(code)))), QStringList{"Lyon"});
    }
    // A bad code gives a plain false or an empty list, not an error the caller has to handle.
    for (const char* bad : {"FRA", "F1", "ÉS", ""}) {
        EXPECT_FALSE(test_support::waitFor(repo->ensureDownloaded(QString::fromUtf8(bad)))) << bad;
        EXPECT_TRUE(test_support::waitFor(repo->search(QStringLiteral("a"), QString::fromUtf8(bad))).isEmpty());
    }
    EXPECT_EQ(hub.requestsFor(QStringLiteral("FR")), 1);
    EXPECT_EQ(hub.requestsFor(QStringLiteral("FRA")), 0);
    // The data source on its own refuses what is not two letters, naming it as given.
    HubCityDataSource source([url = hub.url()] { return url; });
    EXPECT_FALSE(test_support::waitFor(source.downloadCountry(QStringLiteral("F1"))));
    EXPECT_TRUE(log.has(QStringLiteral("CityRepository: rejected non-ISO2 country code \"F1\"")));
}

// Both searches start before either is awaited, so the second arrives while the first download is
// still open. They must join that download and still each get the answer to their own query: "ly"
// matches at the start of Lyon, "on" inside it.
TEST_F(CityRepositoryTest, ConcurrentCallersShareOneDownload) {
    hub.publish(QStringLiteral("FR"), gzip(cityFileOf({shortCity(7, QStringLiteral("Lyon"))})));
    auto repo = repository();
    auto one = repo->search(QStringLiteral("ly"), QStringLiteral("FR"));
    auto two = repo->search(QStringLiteral("on"), QStringLiteral("fr"));
    // The pending results are moved into waitFor, so each can be awaited only once.
    EXPECT_EQ(namesOf(test_support::waitFor(std::move(one))), QStringList{"Lyon"});
    EXPECT_EQ(namesOf(test_support::waitFor(std::move(two))), QStringList{"Lyon"});
    EXPECT_EQ(hub.requestsFor(QStringLiteral("FR")), 1);
}

// The ids follow the order of the codes: 100 is FR, 101 DE, 102 IT and 103 ES. Memory holds three
// countries, oldest first, so loading ES pushes out FR.
TEST_F(CityRepositoryTest, AFourthCountryEvictsTheOldestWhichComesBackFromItsFile) {
    const QStringList codes{"FR", "DE", "IT", "ES"};
    for (int i = 0; i < codes.size(); ++i) {
        hub.publish(codes[i], gzip(cityFileOf({shortCity(100 + i, QStringLiteral("City of ") + codes[i])})));
    }
    auto repo = repository();
    for (const QString& code : codes) ASSERT_TRUE(test_support::waitFor(repo->ensureDownloaded(code))) << code.toStdString();
    EXPECT_EQ(repo->memoryCountries(), QStringList({"DE", "IT", "ES"}));
    // Without a country only memory is searched, and its order is left alone.
    EXPECT_EQ(test_support::waitFor(repo->lookupById(100)), std::nullopt);
    EXPECT_EQ(test_support::waitFor(repo->lookupById(101))->name, "City of DE");
    EXPECT_EQ(repo->memoryCountries(), QStringList({"DE", "IT", "ES"}));
    // Naming the country loads FR again from its cache file. It becomes the newest entry and DE,
    // now the oldest, leaves; the request count below shows that the hub was not asked.
    EXPECT_EQ(test_support::waitFor(repo->lookupById(100, QStringLiteral("FR")))->name, "City of FR");
    EXPECT_EQ(repo->memoryCountries(), QStringList({"IT", "ES", "FR"}));
    EXPECT_EQ(hub.requestsFor(QStringLiteral("FR")), 1);
}

// With no country given there is no file to fetch, so the lookup answers nullopt. An empty string
// counts as no country.
TEST_F(CityRepositoryTest, AnEmptyMemoryLooksNothingUpWithoutACountry) {
    auto repo = repository();
    EXPECT_EQ(test_support::waitFor(repo->lookupById(7)), std::nullopt);
    EXPECT_EQ(test_support::waitFor(repo->lookupById(7, QString())), std::nullopt);
    EXPECT_EQ(hub.requestsFor(QStringLiteral("FR")), 0);
}

// The hub serves these bodies without compression. The FR text must parse and reach the disk byte
// for byte, so the inflating step may run only when the body really starts as gzip, which takes
// the two bytes 0x1F 0x8B.
TEST_F(CityRepositoryTest, BodiesThatAreNotGzipAreStoredAsTheyCame) {
    const QByteArray plain = cityFileOf({shortCity(7, QStringLiteral("Lyon"))});
    hub.publish(QStringLiteral("FR"), plain);
    hub.publish(QStringLiteral("BE"), QByteArray("\x1F"));
    auto repo = repository();
    EXPECT_EQ(test_support::waitFor(repo->lookupById(7, QStringLiteral("FR")))->name, "Lyon");
    QFile cached(cacheFile(QStringLiteral("FR")));
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), plain);
    // A lone 0x1F is no gzip: it is kept as text, fails to parse, and stays on disk.
    EXPECT_FALSE(test_support::waitFor(repo->ensureDownloaded(QStringLiteral("BE"))));
    EXPECT_TRUE(QFile::exists(cacheFile(QStringLiteral("BE"))));
    // Only the fixed start of the message is matched, since the reason follows it. Joining the
    // lines lets one contains call search the whole log.
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("CityRepository: BE parse/write failed: ")));
}

// The cut-off JSON stands in the cache before the repository exists. The lookup has to notice the
// parse failure, download the file and still return Lyon, so the caller sees no failed attempt.
TEST_F(CityRepositoryTest, ACorruptCacheFileIsReplacedInTheSameCall) {
    hub.publish(QStringLiteral("FR"), gzip(cityFileOf({shortCity(7, QStringLiteral("Lyon"))})));
    {
        // The inner block closes the file, which flushes the broken text to disk before the
        // repository reads it.
        QFile broken(cacheFile(QStringLiteral("FR")));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("[[7, \"Ly");
    }
    auto repo = repository();
    EXPECT_EQ(test_support::waitFor(repo->lookupById(7, QStringLiteral("FR")))->name, "Lyon");
    EXPECT_TRUE(log.lines().join('\n').contains(QStringLiteral("CityRepository: FR cached file corrupt, re-downloading: ")));
    EXPECT_EQ(hub.requestsFor(QStringLiteral("FR")), 1);
    // A valid cache file serves a new repository (a later run) without asking the hub.
    auto later = repository();
    EXPECT_EQ(test_support::waitFor(later->lookupById(7, QStringLiteral("FR")))->name, "Lyon");
    EXPECT_EQ(hub.requestsFor(QStringLiteral("FR")), 1);
}

// The first call gets a 404 and returns false. Once the file is published, the same repository
// must succeed, which it could not do if it remembered the failure. The hub counts both requests,
// the 404 included.
TEST_F(CityRepositoryTest, MissingFilesAreNotRememberedAsFailures) {
    auto repo = repository();
    EXPECT_FALSE(test_support::waitFor(repo->ensureDownloaded(QStringLiteral("NL"))));
    EXPECT_TRUE(log.has(QStringLiteral("CityRepository: NL download returned HTTP 404")));
    hub.publish(QStringLiteral("NL"), gzip(cityFileOf({shortCity(3, QStringLiteral("Delft"))})));
    EXPECT_TRUE(test_support::waitFor(repo->ensureDownloaded(QStringLiteral("NL"))));
    EXPECT_EQ(hub.requestsFor(QStringLiteral("NL")), 2);
}

TEST_F(CityRepositoryTest, OversizedFilesAreRefusedCompressedOrInflated) {
    // Mostly blanks: a small download that inflates to a megabyte.
    QByteArray large = cityFileOf({shortCity(7, QStringLiteral("Lyon"))});
    // Blanks after the closing bracket are legal JSON, so the body stays valid and only its size
    // can cause a refusal.
    large.append(QByteArray(1 << 20, ' '));
    hub.publish(QStringLiteral("FR"), gzip(large));
    const struct {
        qint64 compressed, inflated;
        const char* why;
    } caps[] = {{512, 1 << 22, "compressed"}, {1 << 22, 64 * 1024, "inflated"}};
    for (const auto& cap : caps) {
        HubCityDataSource::Limits limits;
        limits.maxCompressedBytes = cap.compressed;
        limits.maxInflatedBytes = cap.inflated;
        auto repo = repository(limits);
        EXPECT_FALSE(test_support::waitFor(repo->ensureDownloaded(QStringLiteral("FR")))) << cap.why;
        // A refused body must leave no file, or the next repository would read it from the cache
        // instead of downloading.
        EXPECT_FALSE(QFile::exists(cacheFile(QStringLiteral("FR")))) << cap.why;
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("CityRepository: FR download failed: ")).size(), 2);
    // The same body passes under the default limits, which shows that the caps alone caused the
    // two refusals.
    auto roomy = repository();
    EXPECT_TRUE(test_support::waitFor(roomy->ensureDownloaded(QStringLiteral("FR"))));
}

TEST_F(CityRepositoryTest, AStalledHubEndsTheFetchAndTheNextCallTriesAgain) {
    // Takes the connection and never answers.
    QTcpServer stalled;
    // Port 0 lets the system choose a free port, which the address below reads back.
    ASSERT_TRUE(stalled.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> held;
    // Taking each connection and keeping it open leaves the client waiting for an answer, so its
    // own timeout has to end the fetch. The sockets belong to the server and are deleted with it;
    // the list is only for counting.
    QObject::connect(&stalled, &QTcpServer::newConnection, [&] { held.append(stalled.nextPendingConnection()); });
    HubCityDataSource::Limits limits;
    limits.connectTimeout = std::chrono::milliseconds(300);
    // At 300 ms each, the timeouts end well inside the five seconds waitFor allows, so a fetch
    // that never ended would show up as a failed wait.
    limits.receiveTimeout = std::chrono::milliseconds(300);
    auto repo = repository(limits, QStringLiteral("http://127.0.0.1:%1").arg(stalled.serverPort()));
    EXPECT_FALSE(test_support::waitFor(repo->ensureDownloaded(QStringLiteral("FR")), std::chrono::seconds(5)));
    EXPECT_FALSE(test_support::waitFor(repo->ensureDownloaded(QStringLiteral("FR")), std::chrono::seconds(5)));
    // Two connections for two calls: the second really tried the hub again and did not return a
    // remembered failure.
    EXPECT_EQ(held.size(), 2);
    EXPECT_EQ(log.lines().filter(QStringLiteral("CityRepository: FR download failed: ")).size(), 2);
}

}  // namespace
