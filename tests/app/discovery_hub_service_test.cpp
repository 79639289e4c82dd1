// Series and author discovery against the real shelvio-hub (a reference loaded at its start and
// a listed library's published catalogue) and against a scripted loopback hub for the answers a
// real one should not give: ambiguous, unavailable with a retry delay, 429, 500, a reply too slow
// for the deadline, too large, not JSON or with fields of the wrong type. Caches and throttling
// run on a fixed clock.

#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "hub_process.h"
#include "platform/preferences_store.h"
#include "services/discovery_hub_service.h"
#include "support/async_test.h"
#include "support/hub_node_proof.h"
#include "support/log_capture.h"

namespace {

using test_support::LogCapture;

// Start of the fixed clock and length of a day, both in milliseconds. Entries keep their time
// under "at" on this scale, while retry_after is in seconds.
constexpr qint64 kT0 = 1'800'000'000'000;
constexpr qint64 kDay = 86'400'000;

QJsonObject object(const std::string& json) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
}

// A hub whose answers the test writes, one per request in order; past the script, "unknown".
class ScriptedHub final {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string type = "application/json";
        int trickleMs = 0;  // > 0: one byte at a time, this far apart
    };

    // Both routes share one handler and one script. Binding comes before the thread starts, so the
    // port is known and url() is valid once the constructor returns.
    ScriptedHub() {
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            Answer a;
            {
                // Handlers run on server threads while the test reads from its own. Recording a
                // request and taking its answer under one lock keeps the two in the same order.
                std::lock_guard lock(_mutex);
                _bodies.push_back(req.body);
                _types.push_back(req.get_header_value("Content-Type"));
                _paths.push_back(req.path);
                if (!_script.empty()) {
                    a = _script.front();
                    _script.pop_front();
                } else {
                    a.body = R"({"status": "unknown"})";
                }
            }
            res.status = a.status;
            if (a.trickleMs <= 0) return res.set_content(a.body, a.type);
            const std::string body = a.body;
            const int gap = a.trickleMs;
            // The provider runs after the handler has returned, so it holds copies of the body and
            // the delay. The count in sent lives in the lambda from one call to the next, which is
            // why it is mutable.
            res.set_chunked_content_provider(a.type,
                                             [this, body, gap, sent = size_t{0}](size_t, httplib::DataSink& sink) mutable {
                                                 // The flag ends a slow answer early; otherwise the
                                                 // destructor would have to wait for the remaining
                                                 // bytes.
                                                 if (_stopping || sent >= body.size()) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(gap));
                                                 // A failed write means that the client has gone, and
                                                 // returning false ends the transfer.
                                                 if (!sink.write(body.data() + sent, 1)) return false;
                                                 ++sent;
                                                 return true;
                                             });
        };
        _server.Post("/api/discovery/series", handler);
        _server.Post("/api/discovery/author", handler);
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }
    ~ScriptedHub() {
        // The flag comes first so that slow answers finish, then the server stops, then the thread
        // is joined. Destroying a std::thread that is still joinable would end the process.
        _stopping = true;
        _server.stop();
        _thread.join();
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    // Replaces whatever is left of the earlier script, so unused answers do not reach the next
    // step. The recorded requests stay and go on counting.
    void script(std::vector<Answer> answers) {
        std::lock_guard lock(_mutex);
        _script.assign(answers.begin(), answers.end());
    }
    std::vector<std::string> bodies() {
        std::lock_guard lock(_mutex);
        return _bodies;
    }
    std::vector<std::string> types() {
        std::lock_guard lock(_mutex);
        return _types;
    }
    size_t requests() {
        std::lock_guard lock(_mutex);
        return _bodies.size();
    }

private:
    httplib::Server _server;
    std::thread _thread;
    int _port = 0;
    // Protects the script and the recorded requests.
    std::mutex _mutex;
    std::deque<Answer> _script;
    std::vector<std::string> _bodies, _types, _paths;
    // Atomic because slow answers read it on server threads without the mutex.
    std::atomic<bool> _stopping{false};
};

// Each test has its own store and clock. Services made within one test share the store but not
// what they have read from it, so a second service stands for a new run of the program.
class DiscoveryHubServiceTest : public ::testing::Test {
protected:
    void SetUp() override { _prefs = std::make_shared<IniPreferencesStore>(_dir.filePath(QStringLiteral("prefs.ini"))); }

    std::unique_ptr<DiscoveryHubService> service(const QString& hubUrl,
                                                 std::chrono::milliseconds deadline = std::chrono::seconds(8)) {
        DiscoveryHubService::Options o;
        // The address is fixed at creation, but the clock is read through the fixture, so a change
        // of _now reaches a service that already exists. The store is passed as a plain pointer:
        // the fixture owns it and has to outlive the service.
        o.hubUrl = [hubUrl] { return hubUrl; };
        o.now = [this] { return _now; };
        o.deadline = deadline;
        o.preferences = _prefs.get();
        return std::make_unique<DiscoveryHubService>(std::move(o));
    }

    static DiscoveryLookupInputs oneSeries(const QString& id = QStringLiteral("col-1"),
                                           const QString& name = QStringLiteral("Garden")) {
        DiscoveryLookupInputs in;
        // One ISBN serves as anchor and as filed member. Volume 1 of kResolved therefore never
        // becomes a candidate, and volume 2 is the one left.
        in.seriesLookups.append({id, name, {QStringLiteral("9780000000011")}, {QStringLiteral("9780000000011")}, {}});
        return in;
    }
    QJsonObject storedSeries() {
        // Reads the store directly, past the service's memory, to see what was really saved.
        const auto text = _prefs->getString(QString::fromLatin1(DiscoveryHubService::kSeriesCacheKey));
        return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
    }

    // Declared before the store and so destroyed after it: the directory still exists while the
    // store goes away.
    QTemporaryDir _dir;
    std::shared_ptr<IniPreferencesStore> _prefs;
    qint64 _now = kT0;
    LogCapture _log;
};

// Also serves as the slow answer: at one byte every 40 ms its more than 200 bytes take over 8 s.
constexpr const char* kResolved =
    R"({"status": "resolved", "series": {"source_id": "s1", "label": "Garden", "volumes": [
        {"ordinal": 1, "title": "One", "editions": [{"isbn": "9780000000011"}]},
        {"ordinal": 2, "title": "Two", "editions": [{"isbn": "9780000000028", "cover_url": "https://covers.example/2.jpg"}]}]}})";

// "ambiguous" and "unknown" are verdicts of the hub and replace the stored payload. Failures are
// stored as "unavailable" and keep it, so suggestions outlast a bad answer. A 429 leaves the whole
// entry as it was.
TEST_F(DiscoveryHubServiceTest, HostileAnswersBecomeEntriesAndNeverFailTheSweep) {
    ScriptedHub hub;
    const auto svc = service(hub.url(), std::chrono::milliseconds(400));
    struct Case {
        const char* name;
        ScriptedHub::Answer answer;
        const char* status;  // of the stored entry; nullptr: left as it was
        bool keepsPayload;   // the earlier resolved payload survives
        std::optional<int> retryAfter;
        const char* log;  // a line that starts so
    };
    // The body of the 500 says "resolved", yet the HTTP status decides. The large answer is 300 x
    // 1024 blanks before "{}", which is valid JSON of 307,202 bytes, so it is refused for its size
    // and not for its form.
    const Case cases[] = {
        {"ambiguous drops the payload",
         {200, R"({"status": "ambiguous", "series": {"volumes": []}})"},
         "ambiguous",
         false,
         {},
         nullptr},
        {"unknown drops the payload", {200, R"({"status": "unknown"})"}, "unknown", false, {}, nullptr},
        {"unavailable keeps it, with the delay",
         {200, R"({"status": "unavailable", "retry_after": 30})"},
         "unavailable",
         true,
         30,
         nullptr},
        {"a delay that is no integer is not kept",
         {200, R"({"status": "unavailable", "retry_after": "30"})"},
         "unavailable",
         true,
         {},
         nullptr},
        {"resolved without a series object", {200, R"({"status": "resolved", "series": [1]})"}, "unavailable", true, {}, nullptr},
        {"429 leaves the entry",
         {429, R"({"error": "slow down"})"},
         nullptr,
         true,
         {},
         "DiscoveryService: series lookup returned HTTP 429"},
        {"500", {500, R"({"status": "resolved"})"}, "unavailable", true, {}, "DiscoveryService: series lookup returned HTTP 500"},
        {"not JSON",
         {200, "<html>oops</html>", "text/html"},
         "unavailable",
         true,
         {},
         "DiscoveryService: series lookup failed: undecodable"},
        {"JSON but no object", {200, "[1, 2]"}, "unavailable", true, {}, nullptr},
        {"too large",
         {200, std::string(300 * 1024, ' ') + "{}"},
         "unavailable",
         true,
         {},
         "DiscoveryService: series lookup failed: answer larger"},
        {"slower than the deadline",
         {200, kResolved, "application/json", 40},
         "unavailable",
         true,
         {},
         "DiscoveryService: series lookup failed: no complete answer within 400 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a resolved entry a day and more old.
        _now = kT0;
        hub.script({{200, kResolved}});
        // Clearing goes through the service so that its remembered copy is replaced too. After the
        // first read it would not notice a change made directly in the store, and the entry of the
        // previous case would remain.
        svc->writeCache(QString::fromLatin1(DiscoveryHubService::kSeriesCacheKey), {});
        ASSERT_TRUE(test_support::waitFor(svc->sweep(oneSeries(), {})));
        ASSERT_EQ(storedSeries()[QStringLiteral("col-1")].toObject()[QStringLiteral("status")], QStringLiteral("resolved"));
        // The window of a day has just ended; one millisecond earlier the entry would still be
        // throttled and nothing would be sent.
        _now = kT0 + kDay;
        hub.script({c.answer});
        LogCapture::lines().clear();
        const auto started = std::chrono::steady_clock::now();
        const bool changed = test_support::waitFor(svc->sweep(oneSeries(), {}));
        // The slow answer would need over 8 s in full, so an end within 5 s shows that the
        // deadline also cuts off a body that is still arriving.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        const QJsonObject entry = storedSeries()[QStringLiteral("col-1")].toObject();
        // The old time stays, so after a rate limit the series is due again at the very next
        // sweep.
        if (!c.status) {
            EXPECT_FALSE(changed);
            EXPECT_EQ(entry[QStringLiteral("at")].toInteger(), kT0);
        } else {
            EXPECT_TRUE(changed);
            EXPECT_EQ(entry[QStringLiteral("status")].toString(), QString::fromLatin1(c.status));
            EXPECT_EQ(entry[QStringLiteral("at")].toInteger(), kT0 + kDay);
        }
        EXPECT_EQ(entry.contains(QStringLiteral("series")), c.keepsPayload);
        EXPECT_EQ(entry.contains(QStringLiteral("retry_after")), c.retryAfter.has_value());
        if (c.retryAfter) EXPECT_EQ(entry[QStringLiteral("retry_after")].toInt(), *c.retryAfter);
        if (c.log) {
            const bool logged = std::any_of(LogCapture::lines().begin(), LogCapture::lines().end(),
                                            [&](const QString& l) { return l.startsWith(QString::fromLatin1(c.log)); });
            EXPECT_TRUE(logged) << LogCapture::lines().join(QLatin1Char('\n')).toStdString();
        }
        // Candidates still come from a surviving payload.
        const DiscoveryCandidateMap built = svc->buildFromCache(oneSeries(), {});
        // Counts series with candidates, not cards: one group, which holds volume 2.
        EXPECT_EQ(built.size(), c.keepsPayload ? 1 : 0);
    }
}

// The hub hands out its answers in script order, so the series sweep has to run before the author
// sweep.
TEST_F(DiscoveryHubServiceTest, WrongTypedListsInAnAnswerAreDroppedOneByOne) {
    ScriptedHub hub;
    const auto svc = service(hub.url());
    hub.script({{200, R"({"status": "resolved", "series": {"source_id": "s", "volumes": [
        {"ordinal": 1, "title": "Kept", "authors": "not a list", "editions": {"isbn": "x"}},
        {"ordinal": 2, "title": "Also kept", "editions": [{"isbn": "9780000000028", "cover_url": "file:///etc/passwd"}, 5]}]}})"},
                {200, R"({"status": "resolved", "author": {"source_id": "a", "works": {"title": "not a list"}}})"}});
    ASSERT_TRUE(test_support::waitFor(svc->sweep(oneSeries(), {})));
    const DiscoveryCandidateMap series = svc->buildFromCache(oneSeries(), {});
    ASSERT_EQ(series.size(), 1);
    // Volume 1 survives without its two malformed fields. With its editions gone it has no ISBN by
    // which it could count as filed.
    ASSERT_EQ(series[0].second.size(), 2);
    EXPECT_EQ(series[0].second[0].book().author(), std::nullopt);
    EXPECT_EQ(series[0].second[1].book().isbn(), QStringLiteral("9780000000028"));
    EXPECT_EQ(series[0].second[1].book().coverUrl(), std::nullopt) << "a local path is never a cover";

    DiscoveryLookupInputs authors;
    authors.authorLookups.append({QStringLiteral("Mara Voss"), {}});
    ASSERT_TRUE(test_support::waitFor(svc->sweepAuthors(authors, {})));
    const QJsonObject entry =
        svc->readCache(QString::fromLatin1(DiscoveryHubService::kAuthorCacheKey))[QStringLiteral("Mara Voss")].toObject();
    EXPECT_EQ(entry[QStringLiteral("status")].toString(), QStringLiteral("resolved"));
    // The object in place of the works became an empty list, and the entry still counts as
    // resolved.
    EXPECT_EQ(entry[QStringLiteral("author")].toObject()[QStringLiteral("works")].toArray().size(), 0);
    EXPECT_TRUE(svc->isThrottled(entry)) << "a malformed answer is stored, so it is not asked again at once";
    EXPECT_TRUE(svc->buildAuthorsFromCache(authors, {}).isEmpty());
}

// The bodies are compared as exact text, which fixes field order, compact spacing and escaping. A
// series sends isbns, name, langs; an author sends name, anchor_isbns, langs.
TEST_F(DiscoveryHubServiceTest, RequestsCarryTheirFieldsInOrderAndWithinBounds) {
    ScriptedHub hub;
    const auto svc = service(hub.url());
    QStringList ten;
    for (const char* l : {"fr-CA", "en", "de", "es", "it", "pt", "nl", "sv", "pl", "tr"}) ten.append(QString::fromLatin1(l));
    DiscoveryLookupInputs in;
    // Trimming leaves 300 characters, of which 256 are sent.
    in.seriesLookups.append({QStringLiteral("a"),
                             QStringLiteral("  ") + QString(300, QLatin1Char('s')) + QStringLiteral(" "),
                             {QStringLiteral("978-1"), QStringLiteral("978-2")},
                             {},
                             {}});
    in.seriesLookups.append({QStringLiteral("b"), QStringLiteral("   "), {}, {}, {}});
    in.authorLookups.append({QStringLiteral("  Mara \"Voss\" "), {}});
    ASSERT_TRUE(test_support::waitFor(svc->sweep(in, ten)));
    ASSERT_TRUE(test_support::waitFor(svc->sweepAuthors(in, ten)));
    const auto bodies = hub.bodies();
    ASSERT_EQ(bodies.size(), 3u) << "a lookup without anchor ISBNs is asked too";
    // Eight of the ten languages are sent, in the reader's order; pl and tr fall away.
    const std::string langs = R"("langs":["fr-CA","en","de","es","it","pt","nl","sv"])";
    EXPECT_EQ(bodies[0], R"({"isbns":["978-1","978-2"],"name":")" + std::string(256, 's') + "\"," + langs + "}");
    EXPECT_EQ(bodies[1], R"({"isbns":[],)" + langs + "}") << "a blank series name is not sent";
    EXPECT_EQ(bodies[2], R"({"name":"Mara \"Voss\"","anchor_isbns":[],)" + langs + "}");
    for (const std::string& type : hub.types()) EXPECT_EQ(type, "application/json");
    // The last character takes two UTF-16 units, the 256th and the 257th. A cut after 256 would
    // keep half of it, so the whole character goes and 255 remain.
    const QString cut = QString(255, QLatin1Char('s')) + QString::fromUtf8("\xF0\x9F\x93\x9A");
    EXPECT_EQ(DiscoveryHubService::seriesRequestBody({QStringLiteral("c"), cut, {}, {}, {}}, {}),
              QByteArray(R"({"isbns":[],"name":")") + QByteArray(255, 's') + R"(","langs":[]})")
        << "a cut never splits a character in two";
}

TEST_F(DiscoveryHubServiceTest, ThrottleWindowsCacheLimitAndMemory) {
    struct Window {
        const char* entry;
        qint64 seconds;
    };
    // The hub's delay is held between a minute and a day: 30 becomes 60, 3600 stays, 100000
    // becomes 86400. A delay that is zero, negative, fractional, text or missing counts as none
    // and gives the full day.
    const Window windows[] = {
        {R"({"at": 1, "retry_after": 30})", 60},        {R"({"at": 1, "retry_after": 3600})", 3600},
        {R"({"at": 1, "retry_after": 100000})", 86400}, {R"({"at": 1, "retry_after": 0})", 86400},
        {R"({"at": 1, "retry_after": -5})", 86400},     {R"({"at": 1})", 86400},
        {R"({"at": 1, "retry_after": 30.5})", 86400},   {R"({"at": 1, "retry_after": "30"})", 86400},
    };
    for (const Window& w : windows) EXPECT_EQ(DiscoveryHubService::retryWindowSeconds(object(w.entry)), w.seconds) << w.entry;

    const auto svc = service(QStringLiteral("http://127.0.0.1:9"));
    _now = kT0;
    // The entry is 59 s old and its window 60 s, so it is throttled; two seconds later it is 61 s
    // old and due.
    const QJsonObject recent{{QStringLiteral("at"), kT0 - 59'000}, {QStringLiteral("retry_after"), 30}};
    EXPECT_TRUE(svc->isThrottled(recent));
    _now = kT0 + 2'000;
    EXPECT_FALSE(svc->isThrottled(recent));
    EXPECT_FALSE(svc->isThrottled(object(R"({"status": "resolved"})"))) << "no time: asked";
    EXPECT_FALSE(svc->isThrottled(object(R"({"at": "1800000000000"})"))) << "a time that is no integer: asked";
    EXPECT_FALSE(svc->isThrottled(QJsonValue(5)));

    // 51 entries: the oldest goes, entries without a time first.
    const QString key = QString::fromLatin1(DiscoveryHubService::kAuthorCacheKey);
    QJsonObject map;
    // Fifty entries with times from 1000 to 1049; the one without a time makes 51, one over the
    // limit.
    for (int i = 0; i < 50; ++i) map.insert(QStringLiteral("author %1").arg(i), QJsonObject{{QStringLiteral("at"), 1000 + i}});
    map.insert(QStringLiteral("no time"), QJsonObject{{QStringLiteral("status"), QStringLiteral("unknown")}});
    svc->writeCache(key, map);
    QJsonObject kept = svc->readCache(key);
    EXPECT_EQ(kept.size(), 50);
    EXPECT_FALSE(kept.contains(QStringLiteral("no time")));
    map.remove(QStringLiteral("no time"));
    // Again 51 entries, now all with a time, so the one with the smallest goes: "author 0" at
    // 1000.
    map.insert(QStringLiteral("newest"), QJsonObject{{QStringLiteral("at"), 5000}});
    svc->writeCache(key, map);
    kept = svc->readCache(key);
    EXPECT_FALSE(kept.contains(QStringLiteral("author 0")));
    EXPECT_TRUE(kept.contains(QStringLiteral("newest")));

    // Read once per run: what the store holds afterwards is not read again.
    _prefs->setString(key, QStringLiteral("{}"));
    EXPECT_EQ(svc->readCache(key).size(), 50);

    // A stored text that is no object reads as empty; a broken one is logged and read again next time.
    const auto fresh = service(QStringLiteral("http://127.0.0.1:9"));
    const QString series = QString::fromLatin1(DiscoveryHubService::kSeriesCacheKey);
    _prefs->setString(series, QStringLiteral("[1,2]"));
    EXPECT_TRUE(fresh->readCache(series).isEmpty());
    const auto other = service(QStringLiteral("http://127.0.0.1:9"));
    _prefs->setString(series, QStringLiteral("{broken"));
    LogCapture::lines().clear();
    EXPECT_TRUE(other->readCache(series).isEmpty());
    EXPECT_TRUE(LogCapture::lines().join(QLatin1Char('\n')).contains(QStringLiteral("DiscoveryService: cache read error: ")));
    // The failed read was not remembered, so the same service finds the repaired text.
    _prefs->setString(series, QStringLiteral(R"({"col": {"at": 1}})"));
    EXPECT_EQ(other->readCache(series).size(), 1);
}

// One clock is moved through the life of the entries: asked, throttled, due, throttled for a
// shorter time, dropped. The request count shows when the hub was contacted, and the result of a
// sweep tells whether the cache changed.
TEST_F(DiscoveryHubServiceTest, SweepsAskOncePerWindowAndForgetSeriesNoLongerCollected) {
    ScriptedHub hub;
    const auto svc = service(hub.url());
    DiscoveryLookupInputs in = oneSeries(QStringLiteral("a"));
    in.seriesLookups.append(oneSeries(QStringLiteral("b")).seriesLookups[0]);
    // Answers go out in lookup order: "a" is rate-limited and "b" is resolved.
    hub.script({{429, "{}"}, {200, kResolved}});
    EXPECT_TRUE(test_support::waitFor(svc->sweep(in, {}))) << "a 429 does not stop the others";
    EXPECT_EQ(hub.requests(), 2u);
    EXPECT_FALSE(storedSeries().contains(QStringLiteral("a")));
    // One answer is enough, because "b" was just stored and is inside its window.
    hub.script({{200, kResolved}});
    EXPECT_TRUE(test_support::waitFor(svc->sweep(in, {}))) << "the rate-limited one is asked at the next sweep";
    EXPECT_EQ(hub.requests(), 3u);
    _now += kDay - 1;
    EXPECT_FALSE(test_support::waitFor(svc->sweep(in, {})));
    EXPECT_EQ(hub.requests(), 3u) << "throttled for a day";
    // This millisecond completes the day, and both entries fall due together.
    _now += 1;
    hub.script(
        {{200, R"({"status": "unavailable", "retry_after": 30})"}, {200, R"({"status": "unavailable", "retry_after": 30})"}});
    EXPECT_TRUE(test_support::waitFor(svc->sweep(in, {})));
    EXPECT_EQ(hub.requests(), 5u);
    // The hub named 30 s, but the shortest window is 60 s, so nothing is sent at 59 s and both are
    // asked one second later.
    _now += 59'000;
    EXPECT_FALSE(test_support::waitFor(svc->sweep(in, {})));
    _now += 1'000;
    // The script is used up, so the hub answers "unknown" twice; storing that is the change
    // reported here.
    EXPECT_TRUE(test_support::waitFor(svc->sweep(in, {})));
    EXPECT_EQ(hub.requests(), 7u) << "asked again after the hub's delay of at least a minute";

    DiscoveryLookupInputs none;
    // With no lookups left, the stored entries belong to no collected series and are removed
    // without a request. The next such sweep finds nothing to remove and reports no change.
    EXPECT_TRUE(test_support::waitFor(svc->sweep(none, {})));
    EXPECT_EQ(hub.requests(), 7u);
    EXPECT_TRUE(storedSeries().isEmpty());
    EXPECT_FALSE(test_support::waitFor(svc->sweep(none, {})));
}

// A visit is served from the cache while the entry is fresh and asks the hub only for an author
// with anchor ISBNs. Its limit of ten is separate from kAuthorLimit.
TEST_F(DiscoveryHubServiceTest, AuthorPageAsksOnlyWithAnchorsAndWhenDue) {
    ScriptedHub hub;
    const auto svc = service(hub.url());
    QString works;
    for (int i = 1; i <= 12; ++i) {
        works += QStringLiteral(R"({"title": "W%1", "editions_count": %1},)").arg(i);
    }
    // Removes the comma after the last work, which JSON does not allow.
    works.chop(1);
    const std::string answer =
        (QStringLiteral(R"({"status": "resolved", "author": {"source_id": "a", "works": [)") + works + QStringLiteral("]}}"))
            .toStdString();
    // Holds no author lookups yet: the visit brings its own, so the author need not be among the
    // inputs.
    DiscoveryLookupInputs in;
    const DiscoveryAuthorLookup anchored{QStringLiteral("Mara Voss"), {QStringLiteral("9780000000011")}};
    const DiscoveryAuthorLookup bare{QStringLiteral("Ann Kell"), {}};
    hub.script({{200, answer}});
    const QList<Recommendation> first = test_support::waitFor(svc->resolveAuthorForVisit(in, {}, anchored));
    EXPECT_EQ(first.size(), 10);
    EXPECT_EQ(first[0].book().title(), QStringLiteral("W12"));
    EXPECT_EQ(hub.requests(), 1u);
    EXPECT_EQ(test_support::waitFor(svc->resolveAuthorForVisit(in, {}, anchored)).size(), 10) << "from the cache";
    EXPECT_EQ(hub.requests(), 1u);
    EXPECT_TRUE(test_support::waitFor(svc->resolveAuthorForVisit(in, {}, bare)).isEmpty());
    EXPECT_EQ(hub.requests(), 1u) << "no anchors: nothing is sent";
    // The stored answer of the visit is now reached through the inputs and cut to the other limit.
    in.authorLookups = {anchored};
    EXPECT_EQ(svc->buildAuthorsFromCache(in, {}).at(0).second.size(), DiscoveryCandidates::kAuthorLimit);
}

// The service is destroyed while the hub is still sending. The waiting coroutine has to end with
// false and save nothing.
TEST_F(DiscoveryHubServiceTest, ServiceGoneWhileAskingEndsQuietly) {
    ScriptedHub hub;
    auto svc = service(hub.url());
    // At 50 ms a byte the answer lasts over 10 s, and the deadline is 8 s. An end within 5 s of
    // the reset therefore comes from the reset and from neither of those.
    hub.script({{200, kResolved, "application/json", 50}});
    // Empty while the sweep runs, then true or false. Shared ownership keeps it valid for as long
    // as the coroutine needs it.
    auto outcome = std::make_shared<std::optional<bool>>();
    // The task and the result are parameters and not captures: a coroutine keeps its parameters in
    // its own frame, while captures live in the lambda object.
    auto run = [](QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> { *out = co_await task; };
    QCoro::Task<> running = run(svc->sweep(oneSeries(), {}), outcome);
    // Waits for the request to arrive, so that the reset falls in the middle of the exchange and
    // not before it.
    ASSERT_TRUE(test_support::spinUntil([&] { return hub.requests() == 1; }));
    svc.reset();
    ASSERT_TRUE(test_support::spinUntil([&] { return outcome->has_value(); }, std::chrono::seconds(5)));
    EXPECT_FALSE(**outcome);
    EXPECT_FALSE(storedSeries().contains(QStringLiteral("col-1")));
}

// ---- the real hub

nlohmann::json hubReference() {
    // In the test below volume 1 is owned and volume 3 is filed by title, which leaves volume 2 as
    // the gap, with an English and a French edition and no cover.
    return nlohmann::json::parse(R"({
      "series": [{"source_id": "s-garden", "label": "The Stone Garden", "volumes": [
        {"ordinal": 1, "title": "The Stone Garden", "authors": ["Mara Voss"], "editions": [{"isbn": "9780000000011", "lang": "en"}]},
        {"ordinal": 2, "title": "The Glass Orchard", "authors": ["Mara Voss"],
         "editions": [{"isbn": "9780000000028", "lang": "en"}, {"isbn": "9782000000028", "lang": "fr"}]},
        {"ordinal": 3, "title": "The Salt Door", "authors": ["Mara Voss"], "editions": [{"isbn": "9780000000035", "lang": "en"}]}]}],
      "authors": [{"source_id": "a-voss", "label": "Mara Voss", "works": [
        {"title": "The Stone Garden", "editions": [{"isbn": "9780000000011"}]},
        {"title": "Winter Hours", "editions": [{"isbn": "9780000000301", "lang": "en"}]}]}]})");
}

class DiscoveryRealHub : public test_support::HubProcess {
public:
    // NotStarted holds the process back until the option with the reference file is on its command
    // line; the hub loads that file at its start.
    explicit DiscoveryRealHub(const QString& referenceFile) : HubProcess(NotStarted{}) {
        addArgs({QStringLiteral("--discovery"), referenceFile});
        start();
    }
};

TEST_F(DiscoveryHubServiceTest, RealHubAnswersFromItsReferenceAndAListedCatalogue) {
    const QString file = _dir.filePath(QStringLiteral("discovery.json"));
    {
        // The enclosing block closes the file, and so writes out its buffer, before the hub starts
        // and reads it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(hubReference().dump()));
    }
    DiscoveryRealHub hub(file);
    ASSERT_TRUE(hub.started());

    // Another library, listed, publishes a French cover and a work of the author.
    httplib::Client client("127.0.0.1", hub.port());
    const nlohmann::json settings{{"node_id", "other-lib"},  {"display_name", "Other"},    {"book_count", 0},
                                  {"is_listed", true},       {"requires_approval", false}, {"accept_from", "anyone"},
                                  {"allow_borrowing", false}};
    auto made = client.Post("/directory/v1/nodes", test_support::withKeyProof(client, settings).dump(), "application/json");
    ASSERT_TRUE(made && made->status == 201);
    const std::string token = nlohmann::json::parse(made->body)["write_token"];
    // The first entry has the ISBN of the French edition of volume 2 and brings the cover that the
    // reference lacks. The second writes the author's name the other way round, which has to count
    // as the same person, and its loopback cover has to be refused.
    const nlohmann::json entries = nlohmann::json::array({{{"isbn", "9782000000028"},
                                                           {"title", "Le Verger de verre"},
                                                           {"author", "Mara Voss"},
                                                           {"cover_url", "https://covers.example/fr2.jpg"}},
                                                          {{"isbn", "9780000000400"},
                                                           {"title", "Quiet Rooms"},
                                                           {"author", "Voss, Mara"},
                                                           {"cover_url", "http://127.0.0.1/inside.jpg"}}});
    auto put = client.Put("/directory/v1/nodes/other-lib/catalog", {{"Authorization", "Bearer " + token}},
                          nlohmann::json{{"entries", entries}}.dump(), "application/json");
    ASSERT_TRUE(put && put->status == 200);

    DiscoveryLookupInputs in;
    // The name lacks the article of the hub's label, but the anchor is the ISBN of volume 1. In
    // the title key the article is kept, so "The Salt Door" counts as filed.
    in.seriesLookups.append({QStringLiteral("col-garden"),
                             QStringLiteral("Stone Garden"),
                             {QStringLiteral("9780000000011")},
                             {QStringLiteral("9780000000011")},
                             {QStringLiteral("the salt door|voss mara")}});
    in.authorLookups.append({QStringLiteral("Mara Voss"), {QStringLiteral("9780000000011")}});
    in.ownedIsbns = {QStringLiteral("9780000000011")};
    const QStringList languages{QStringLiteral("fr-FR"), QStringLiteral("en")};
    const auto svc = service(hub.url());
    EXPECT_TRUE(test_support::waitFor(svc->sweep(in, languages)));
    EXPECT_TRUE(test_support::waitFor(svc->sweepAuthors(in, languages)));

    const DiscoveryCandidateMap series = svc->buildFromCache(in, languages);
    ASSERT_EQ(series.size(), 1);
    ASSERT_EQ(series[0].second.size(), 1) << "the owned first volume and the filed third are left out";
    const Recommendation& orchard = series[0].second[0];
    EXPECT_EQ(orchard.book().title(), QStringLiteral("The Glass Orchard"));
    EXPECT_EQ(orchard.book().isbn(), QStringLiteral("9782000000028"));
    EXPECT_EQ(orchard.book().coverUrl(), QStringLiteral("https://covers.example/fr2.jpg"));
    EXPECT_EQ(orchard.key(), QStringLiteral("isbn:9782000000028"));

    const DiscoveryCandidateMap authors = svc->buildAuthorsFromCache(in, languages);
    ASSERT_EQ(authors.size(), 1);
    QStringList titles;
    for (const Recommendation& r : authors[0].second) titles.append(r.book().title());
    // Sorting takes the order out of the comparison. "The Stone Garden" is missing because its
    // ISBN is owned.
    titles.sort();
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Le Verger de verre"), QStringLiteral("Quiet Rooms"), QStringLiteral("Winter Hours")}));
    for (const Recommendation& r : authors[0].second) {
        EXPECT_NE(r.book().coverUrl(), QStringLiteral("http://127.0.0.1/inside.jpg"));
    }
    // The author keeps the source_id of the reference although works from a catalogue were added;
    // the keys of works without an ISBN are built on it.
    const QJsonObject stored = svc->readCache(QString::fromLatin1(DiscoveryHubService::kAuthorCacheKey));
    EXPECT_EQ(stored[QStringLiteral("Mara Voss")].toObject()[QStringLiteral("author")].toObject()[QStringLiteral("source_id")],
              QStringLiteral("a-voss"));
}

}  // namespace
