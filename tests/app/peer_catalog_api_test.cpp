// Reading another library through the network backend, over real loopback traffic: two stand-in cores
// in this process on their own databases and ports (A lends its catalogue, B reads it), the
// relay mailboxes of a real shelvio-hub process, and scripted peers for answers a real core
// never gives.

// The cores' headers use names that Qt's keywords would rewrite: Qt's emit is set aside while
// they are read, since in a unity batch Qt may be in already.
#pragma push_macro("emit")
#undef emit
#include "core/db/database.h"
#include "core/db/meta_values.h"
#include "core/http/http_server.h"
#include "core/identity/identity_store.h"
#include "core/ops/ops.h"
#include "core/runtime/handler_table.h"
#include "core/runtime/runtime.h"
#pragma pop_macro("emit")

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

#include "api_family_test_support.h"
#include "fake_http_server.h"
#include "models/book.h"
#include "platform/http_client.h"
#include "platform/lan_address.h"
#include "backends/backend_error.h"
#include "backends/http_peer_sync_backend.h"
#include "backends/http_peers_backend.h"
#include "backends/http_relay_backend.h"
#include "backends/hub_directory_backend.h"
#include "backends/http_peer_catalogue_backend.h"
#include "backends/native_hub_directory_backend.h"
#include "backends/native_peers_backend.h"
#include "backends/native_relay_backend.h"
#include "backends/native_peer_catalogue_backend.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "services/peer_view_service.h"
#include "services/relay_poller.h"
#include "services/sync_service.h"
#include "support/test_core.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "hub_process.h"
#include "other_library.h"

namespace {

using namespace std::chrono_literals;

using api_test::allOps;


using api_test::objectOf;


using Library = test_support::OtherLibrary;

// LAN address lookup with an answer fixed at construction, so the tests don't depend on the
// machine's network. An empty optional plays a machine without a usable address. A test changes
// the answer by installing another instance through setCurrent.
class FixedLan final : public LanAddressProvider {
public:
    explicit FixedLan(std::optional<QString> ip) : _ip(std::move(ip)) {}
    std::optional<QString> validLanIp() override { return _ip; }

private:
    std::optional<QString> _ip;
};

// Sorted, so comparisons ignore the order in which a server listed the books. Expected lists in
// the tests therefore have to be written in sorted order too.
QStringList titlesOf(const QList<Book>& books) {
    QStringList out;
    for (const Book& b : books) out.append(b.title());
    out.sort();
    return out;
}

QStringList titlesOf(const PeerCatalogue& c) { return titlesOf(c.books); }

// How a catalogue read was answered: a delta, a revalidated cache (304), or a full body.
QString kindOf(const PeerCatalogue& c) {
    // Each source has its own case and there is no default, so a compiler can warn when an
    // enumerator is added. A value outside the cases falls through to a null string, which matches
    // none of the words the tests expect.
    switch (c.source) {
        case PeerCatalogueSource::Delta: return QStringLiteral("delta");
        case PeerCatalogueSource::Revalidated: return QStringLiteral("304");
        case PeerCatalogueSource::Full: return QStringLiteral("full");
        case PeerCatalogueSource::Proxy: return QStringLiteral("proxy");
        case PeerCatalogueSource::Stored: return QStringLiteral("stored");
    }
    return {};
}

// Through `api`'s main client, as HTTP mode sends.
Backends::Send mainClientOf(ApiService& api) {
    // The service is captured by reference, so the returned sender must not outlive it. This is
    // why TearDown drops the HTTP backends before _httpApi.
    return [&api](HttpRequest r) { return api.sendToCore(std::move(r)); };
}

using test_support::HubProcess;

// Fixture with two running libraries and both sets of backends. Native backends send to whatever
// port ApiService::httpPort() names and HTTP ones through _httpApi, but both end at library B, so
// a test can change something through one mode and check it through the other.
class PeerCatalogTest : public ::testing::Test {
protected:
    // Isolated settings and the log capture come first, so everything built after them is covered
    // by both. The libraries are plain members and exist already, which is why their ports and
    // secrets can be read here.
    void SetUp() override {
        _settings = std::make_unique<api_test::IsolatedSettings>();
        _log = std::make_unique<test_support::LogCapture>();
        LanAddressProvider::setCurrent(std::make_shared<FixedLan>(QStringLiteral("127.0.0.1")));
        // The credential set below asks for the port through a callback but holds the secret as a
        // value. A later setHttpPort is therefore followed by itself, while a new secret needs the
        // credential to be set again.
        ApiService::setHttpPort(_b.port());
        // The native service's local server is library B's.
        HttpClient::setLocalServerCredential(
            HttpClient::LocalServerCredential{[] { return ApiService::httpPort(); }, _b.secret()});
        _httpApi = std::make_unique<ApiService>(_tokens.source(), _b.url());
        const Backends::Send toLocal = [](HttpRequest r) { return ApiService::sendToLocalServer(std::move(r)); };
        _nativePeers = std::make_unique<NativePeersBackend>(toLocal);
        _nativeSync = std::make_unique<HttpPeerSyncBackend>(toLocal, /*bothWays=*/true);
        _nativeRelay = std::make_unique<NativeRelayBackend>(toLocal);
        _httpRelay = std::make_unique<HttpRelayBackend>(mainClientOf(*_httpApi));
        // The native catalogue backend gets two ways to read: the core object inside this process,
        // and an HTTP backend aimed at the local server.
        _nativeCatalogues = std::make_unique<NativePeerCatalogueBackend>(
            test_support::core(),
            std::make_unique<HttpPeerCatalogueBackend>([](HttpRequest r) { return ApiService::sendToLocalServer(std::move(r)); }));
        _httpCatalogues = std::make_unique<HttpPeerCatalogueBackend>(mainClientOf(*_httpApi));
    }
    // Undone in reverse: backends first, since their senders point into _httpApi, then the
    // process-wide LAN provider, so the loopback address does not leak into other tests. Log
    // capture and settings go last.
    void TearDown() override {
        _httpCatalogues.reset();
        _nativeCatalogues.reset();
        _httpRelay.reset();
        _nativeRelay.reset();
        _nativeSync.reset();
        _nativePeers.reset();
        _httpApi.reset();
        LanAddressProvider::setCurrent(nullptr);
        _log.reset();
        _settings.reset();
    }
    // B knows A as a peer; its id on B.
    int connectBToA() {
        // The status is checked with EXPECT, not ASSERT, because ASSERT needs a function returning
        // void. If the connection fails and the reply has no id, toInt gives 0 and the caller goes
        // on with that.
        const HttpResponse r = _b.send("POST", QStringLiteral("/api/peers/connect"),
                                       QJsonObject{{QStringLiteral("name"), _a.name()}, {QStringLiteral("url"), _a.url()}});
        EXPECT_EQ(r.statusCode, 200) << r.rawBody.toStdString();
        return objectOf(r).value(QStringLiteral("id")).toInt();
    }

    std::unique_ptr<api_test::IsolatedSettings> _settings;
    std::unique_ptr<test_support::LogCapture> _log;
    api_test::TokenHolder _tokens;
    // Being members, both servers are up before SetUp and go down after TearDown. Their
    // identifiers differ so that neither library can take the other for itself.
    Library _a{QStringLiteral("Alice's books"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001")};
    Library _b{QStringLiteral("Bob's books"), QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002")};
    std::unique_ptr<ApiService> _httpApi;
    // Native mode's calls with library B as the local server, HTTP mode's with B as the core server.
    std::unique_ptr<NativePeersBackend> _nativePeers;
    std::unique_ptr<HttpPeerSyncBackend> _nativeSync;
    std::unique_ptr<NativeRelayBackend> _nativeRelay;
    std::unique_ptr<HttpRelayBackend> _httpRelay;
    std::unique_ptr<NativePeerCatalogueBackend> _nativeCatalogues;
    std::unique_ptr<HttpPeerCatalogueBackend> _httpCatalogues;
};

// B reads A directly: full, 304 on an unchanged page, deltas after A changes, and a full read
// again when A's cursors are gone (A rebuilt from scratch).
TEST_F(PeerCatalogTest, CatalogueWithEtagAndCursor) {
    for (const char* t : {"Dune", "Emma", "Faust"}) _a.addBook(QString::fromLatin1(t));
    QString emmaId;
    // The rows are one story and cannot be reordered: each expected kind depends on what the
    // earlier reads left in the cache and on the books the earlier changes left in A. A row's
    // change runs before its read, and page selects the paged call instead of the whole-catalogue
    // one.
    const struct Step {
        const char* name;
        std::function<void(Library&)> change;
        bool page;
        const char* kind;
        QStringList titles;
    } steps[] = {
        {"first read", nullptr, false, "full", {"Dune", "Emma", "Faust"}},
        {"first page", nullptr, true, "full", {"Dune", "Emma", "Faust"}},
        {"same page again", nullptr, true, "304", {"Dune", "Emma", "Faust"}},
        {"nothing changed", nullptr, false, "delta", {"Dune", "Emma", "Faust"}},
        {"two added, one removed",
         [](Library& a) {
             a.addBook(QStringLiteral("Gigi"));
             a.addBook(QStringLiteral("Hamlet"));
             const QJsonArray books = objectOf(a.send("GET", QStringLiteral("/api/books"))).value(QStringLiteral("books")).toArray();
             for (const QJsonValue& b : books) {
                 if (b[QStringLiteral("title")] == QStringLiteral("Emma")) {
                     // The id goes through QVariant because toString() on a JSON number gives an
                     // empty string. This way a numeric id and a text id both end up in the path.
                     a.send("DELETE", QStringLiteral("/api/books/") + b[QStringLiteral("id")].toVariant().toString());
                 }
             }
         },
         false, "delta", {"Dune", "Faust", "Gigi", "Hamlet"}},
        {"rebuilt library: 410, then full",
         [](Library& a) {
             // A starts over at the same address, so the cursor B kept from the previous step
             // means nothing to it. Ivanhoe alone in the result shows that the old cached books
             // were thrown away, not merged.
             a.replace();
             a.addBook(QStringLiteral("Ivanhoe"));
         },
         false, "full", {"Ivanhoe"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.change) step.change(_a);
        // The added slash checks that the address is normalised: the cache key looked up after the
        // loop has a single slash before api, although each read was given one with a trailing
        // slash.
        const QString peer = _a.url() + QLatin1Char('/');
        // The page and the whole catalogue are cached apart. That is why the first page is still a
        // full read right after the catalogue was read, and only the second request for the same
        // page is a 304.
        const PeerCatalogue r = step.page ? test_support::waitFor(_httpCatalogues->getPeerBooksPage(peer, 1)) : test_support::waitFor(_httpCatalogues->getPeerBooksByUrl(peer));
        EXPECT_EQ(kindOf(r), QLatin1String(step.kind));
        EXPECT_EQ(titlesOf(r), step.titles);
    }
    const QString key = _a.url() + QStringLiteral("/api/books?owned_only=true");
    ASSERT_TRUE(_httpCatalogues->peerCatalogCache().contains(key));
    // The full read after the rebuild must leave a new cursor behind, otherwise the next read
    // could not ask for changes only.
    EXPECT_TRUE(_httpCatalogues->peerCatalogCache()[key].latestCursor.has_value());
    EXPECT_TRUE(api_test::logged(QStringLiteral("P2P: Fetching books from ") + key));

    // Native mode: a later page through the local server's proxy, which keeps nothing; the whole
    // catalogue read by the core into its copy, from the peer's changes once it has one.
    // A library that is no peer is read by nobody.
    EXPECT_THROW(test_support::waitFor(_nativeCatalogues->getPeerBooksDelta(_a.url())), BackendError);
    // Connecting only at this point is what separates the refused read above from the same call
    // below, which succeeds once A is a peer of B.
    const int peerA = connectBToA();
    const PeerCatalogue proxied = test_support::waitFor(_nativeCatalogues->getPeerBooksPage(_a.url(), 1));
    EXPECT_EQ(kindOf(proxied), QStringLiteral("proxy"));
    EXPECT_FALSE(proxied.kept);
    EXPECT_EQ(titlesOf(proxied), QStringList{QStringLiteral("Ivanhoe")});
    // Still a full read, although a page was fetched just before: the proxied page left no copy
    // from which changes could be asked.
    const PeerCatalogue first = test_support::waitFor(_nativeCatalogues->getPeerBooksDelta(_a.url()));
    EXPECT_EQ(kindOf(first), QStringLiteral("full"));
    EXPECT_TRUE(first.kept);
    EXPECT_EQ(titlesOf(first), QStringList{QStringLiteral("Ivanhoe")});
    _a.addBook(QStringLiteral("Jane Eyre"));
    // Page 0 takes the same road as the whole catalogue, unlike page 1 above. The book added since
    // the last read arrives as a delta and the result is kept.
    const PeerCatalogue changed = test_support::waitFor(_nativeCatalogues->getPeerBooksPage(_a.url(), 0));
    EXPECT_EQ(kindOf(changed), QStringLiteral("delta"));
    EXPECT_TRUE(changed.kept);
    EXPECT_EQ(titlesOf(changed), (QStringList{QStringLiteral("Ivanhoe"), QStringLiteral("Jane Eyre")}));
    EXPECT_EQ(titlesOf(test_support::waitFor(_nativeCatalogues->getCachedPeerBooks(_a.url()))), titlesOf(changed));
    // A copy written by the application is not one the core read: its next read is a full one.
    const QList<Book> written{Book::fromJson(QJsonObject{{QStringLiteral("id"), 5}, {QStringLiteral("title"), QStringLiteral("Not A's")}})};
    test_support::waitFor(_nativeCatalogues->cachePeerBooks(peerA, written, true));
    const PeerCatalogue again = test_support::waitFor(_nativeCatalogues->getPeerBooksDelta(_a.url()));
    EXPECT_EQ(kindOf(again), QStringLiteral("full"));
    // Had the core applied A's changes on top of the written copy, the title Not A's would still
    // be listed here.
    EXPECT_EQ(titlesOf(again), titlesOf(changed));
}

// The core's word on a delta, typed at the edge and worded back the same for the log.
TEST(PeerDeltaOutcomeText, ReadAndWordedBack) {
    using Kind = PeerDeltaOutcome::Kind;
    // The wording does not always survive unchanged. "reset_required:42" keeps its 42, but
    // "reset_required:0" and "reset_required:x" are both read as having no number and come back
    // without a suffix. Text that is none of the known words counts as Failed and is kept whole,
    // so the log loses nothing; an empty text is a failure too.
    const struct {
        const char* text;
        PeerDeltaOutcome outcome;
        const char* wordedBack;
    } cases[] = {
        {"applied:100", {Kind::Applied, 100, std::nullopt, {}}, "applied:100"},
        {"not_modified", {Kind::Unchanged, 0, std::nullopt, {}}, "not_modified"},
        {"reset_required", {Kind::ResetRequired, 0, std::nullopt, {}}, "reset_required"},
        {"reset_required:42", {Kind::ResetRequired, 0, 42, {}}, "reset_required:42"},
        {"reset_required:0", {Kind::ResetRequired, 0, std::nullopt, {}}, "reset_required"},
        {"reset_required:x", {Kind::ResetRequired, 0, std::nullopt, {}}, "reset_required"},
        {"error:unknown_peer", {Kind::Failed, 0, std::nullopt, QStringLiteral("error:unknown_peer")}, "error:unknown_peer"},
        {"", {Kind::Failed, 0, std::nullopt, {}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const PeerDeltaOutcome read = PeerDeltaOutcome::fromCoreText(QString::fromLatin1(c.text));
        EXPECT_EQ(read, c.outcome);
        EXPECT_EQ(read.coreText(), QString::fromLatin1(c.wordedBack));
    }
}

// The delta road against peers that never finish, and a peer that sends too much.
TEST_F(PeerCatalogTest, BoundedDeltaRoadAndCappedReplies) {
    // The deltas column is the number of since= requests expected in the second read. A cursor
    // that stands still is given up after one round, while one that keeps moving is cut off at
    // kMaxPeerDeltaRounds. The last two cases are refused on the first full read and never reach a
    // delta.
    const struct {
        const char* name;
        bool advance;  // the cursor moves on at every round
        bool huge;     // the full reply exceeds the cap
        bool deep;     // a book of the full reply nests 100,000 levels deep
        int deltas;
    } cases[] = {
        {"cursor stands still", false, false, false, 1},
        {"endless has_more", true, false, false, HttpPeerCatalogueBackend::kMaxPeerDeltaRounds},
        {"huge reply", false, true, false, 0},
        {"deeply nested reply", false, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<FakeRequest> fulls;
        // Any request with since= gets one upsert and a promise of more, so following has_more
        // alone would never end. Any other request is a full read; it is recorded so its headers
        // can be checked afterwards.
        FakeHttpServer peer([&](const FakeRequest& req) {
            if (req.target.contains(QLatin1String("since="))) {
                // Everything after since= is taken as the number, which works because the client
                // puts that parameter last. With an advancing cursor, since=5 is answered with 6
                // and the next round asks since=6; with a standing one, 5 is answered with 5.
                const qint64 since = req.target.section(QStringLiteral("since="), 1).toLongLong();
                const QJsonObject book{{QStringLiteral("id"), QString::number(since)}, {QStringLiteral("title"), QStringLiteral("More")}};
                const QJsonObject op{{QStringLiteral("op"), QStringLiteral("upsert")}, {QStringLiteral("book"), book}};
                const QJsonObject d{{QStringLiteral("operations"), QJsonArray{op}},
                                    {QStringLiteral("latest_cursor"), c.advance ? since + 1 : since},
                                    {QStringLiteral("has_more"), true}};
                return FakeReply{200, QJsonDocument(d).toJson(QJsonDocument::Compact)};
            }
            fulls.append(req);
            FakeReply full{200, R"({"books":[{"id":"1","title":"One"}],"total":1})"};
            // One byte over the limit is the smallest size that has to be refused.
            if (c.huge) full.body = QByteArray(HttpPeerCatalogueBackend::kMaxPeerReplyBytes + 1, ' ');
            if (c.deep) {
                // Brackets are balanced and sit in a field of an otherwise ordinary book, so the
                // document is well formed and its depth is the only thing to refuse.
                full.body = R"({"books":[{"id":"1","title":"One","extra":)" + QByteArray(100000, '[') +
                            QByteArray(100000, ']') + "}],\"total\":1}";
            }
            // The cursor header makes the second read start on the delta road at since=5. The etag
            // is there so that a conditional request would be possible, which gives the later
            // check for a missing if-none-match its meaning.
            full.headers = {{"etag", "\"v1\""}, {"x-catalog-cursor", "5"}};
            return full;
        });
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(peer.port());
        // A new service and backend for each case, so no cache carries over. The service is
        // declared before the backend and so destroyed after it, as the backend's sender refers to
        // it.
        ApiService service(_tokens.source(), base);
        HttpPeerCatalogueBackend api(mainClientOf(service));
        const QString key = base + QStringLiteral("/api/books?owned_only=true");
        if (c.huge || c.deep) {
            try {
                test_support::waitFor(api.getPeerBooksDelta(base), 60s);
                ADD_FAILURE() << "the reply was taken";
            } catch (const BackendError& e) {
                EXPECT_EQ(e.kind(), BackendError::Kind::Unavailable);
                // The reason comes from Qt's JSON parser, which has its own nesting limit; the
                // backend passes it on behind its own prefix. The huge reply is checked only by
                // kind.
                if (c.deep) EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Reply refused: too deeply nested document"));
            }
            // A refused reply must not leave an entry, or the next read would build on a catalogue
            // that was never accepted.
            EXPECT_FALSE(api.peerCatalogCache().contains(key));
            continue;
        }
        // With an empty cache there is no cursor to send, so this first read is full and stores
        // cursor 5. Only the read after it can try deltas.
        EXPECT_EQ(kindOf(test_support::waitFor(api.getPeerBooksDelta(base))), QStringLiteral("full"));
        const PeerCatalogue r = test_support::waitFor(api.getPeerBooksDelta(base), 60s);
        EXPECT_EQ(peer.count(QStringLiteral("/api/books?owned_only=true&since=")), c.deltas);
        ASSERT_EQ(fulls.size(), 2);
        EXPECT_FALSE(fulls[1].headers.contains("if-none-match"));  // afresh, not the half-applied cache
        EXPECT_EQ(kindOf(r), QStringLiteral("full"));
        // The rounds that were given up each delivered a book called More. None may show, since
        // the fallback replaces the catalogue instead of adding to it.
        EXPECT_EQ(titlesOf(r), QStringList{QStringLiteral("One")});
        // The cursor must be the one from the last full reply's header. In the advancing case the
        // delta rounds had already moved past 5, and keeping their value would skip changes on the
        // next read.
        EXPECT_EQ(api.peerCatalogCache()[key].latestCursor, 5);
    }
}

TEST(PeerCatalogHelpers, QueryParamsAndDeltas) {
    // Removing since also removes the question mark when nothing else is left, and keeps the other
    // parameters in order. Appending replaces a cursor already present and puts the new one at the
    // end: from owned_only=true&since=4&x=1 comes owned_only=true&x=1&since=9.
    const struct {
        QString url, stripped, appended;
    } urls[] = {
        {QStringLiteral("http://p:1/api/books?since=4"), QStringLiteral("http://p:1/api/books"),
         QStringLiteral("http://p:1/api/books?since=9")},
        {QStringLiteral("http://p:1/api/books?owned_only=true&since=4&x=1"), QStringLiteral("http://p:1/api/books?owned_only=true&x=1"),
         QStringLiteral("http://p:1/api/books?owned_only=true&x=1&since=9")},
        {QStringLiteral("http://p:1/api/books?owned_only=true"), QStringLiteral("http://p:1/api/books?owned_only=true"),
         QStringLiteral("http://p:1/api/books?owned_only=true&since=9")},
    };
    for (const auto& u : urls) {
        EXPECT_EQ(HttpPeerCatalogueBackend::_stripSinceParam(u.url), u.stripped);
        EXPECT_EQ(HttpPeerCatalogueBackend::_appendQueryParam(u.url, QStringLiteral("9")), u.appended);
    }
    const auto parse = [](const char* json) { return QJsonDocument::fromJson(json).array(); };
    // Ids are numbers in some entries and strings in others on purpose, because matching has to
    // treat 1 and "1" as the same book.
    const QJsonArray books = parse(R"([{"id":1,"t":"a"},{"t":"no id"},{"id":"2","t":"b"},{"id":3,"t":"c"}])");
    const QJsonArray ops = parse(R"([{"op":"upsert","book":{"id":"1","t":"A"}},{"op":"delete","book_id":2},
        {"op":"upsert","book":{"id":4,"t":"d"}},{"op":"rename"},5,{"op":"upsert","book":{"t":"no id"}}])");
    // Traced: the upsert for "1" replaces book 1 in its place, the delete of 2 removes "2", 3 is
    // untouched and 4 is added at the end. The listed book without an id drops out, while the
    // rename, the bare 5 and the upsert without an id change nothing.
    EXPECT_EQ(HttpPeerCatalogueBackend::_applyBookDeltas(books, ops), parse(R"([{"id":"1","t":"A"},{"id":3,"t":"c"},{"id":4,"t":"d"}])"));
    EXPECT_EQ(HttpPeerCatalogueBackend::_extractBookList(QJsonObject{{QStringLiteral("books"), books}}), books);
    EXPECT_EQ(HttpPeerCatalogueBackend::_extractBookList(books), books);
    // An object without books is no catalogue at all, which differs from an empty one: a caller
    // can tell an odd reply from a library with no books.
    EXPECT_EQ(HttpPeerCatalogueBackend::_extractBookList(QJsonObject{}), std::nullopt);
}

// syncPeer in native mode: A is asked to read B (an unsigned caller that is neither its owner nor
// a peer: refused, kept), B's core reads
// A into its cache; the cache is still there after B restarts. SyncService runs the same sync
// for every peer, with the back-off for the one that does not answer.
TEST_F(PeerCatalogTest, SyncPeerFillsTheCoreCacheThatSurvivesARestart) {
    for (const char* t : {"Dune", "Emma"}) _a.addBook(QString::fromLatin1(t));
    const int peerA = connectBToA();
    const QString peer = _a.url().mid(QStringLiteral("http://").size());  // address and port only
    EXPECT_EQ(test_support::waitFor(_nativeSync->syncPeer(peer, false), 30s), QStringLiteral("Local sync completed"));
    // The refusal by A is only logged. The sync still counts as completed, because B's own reading
    // of A went through.
    EXPECT_TRUE(api_test::logged(QStringLiteral("P2P remote sync error (non-fatal): ")));
    EXPECT_EQ(titlesOf(test_support::waitFor(_nativeCatalogues->getCachedPeerBooks(_a.url()))), (QStringList{QStringLiteral("Dune"), QStringLiteral("Emma")}));
    _b.restart();
    // A restarted server makes a new owner secret.
    HttpClient::setLocalServerCredential(
        HttpClient::LocalServerCredential{[] { return ApiService::httpPort(); }, _b.secret()});
    EXPECT_EQ(titlesOf(test_support::waitFor(_nativeCatalogues->getCachedPeerBooks(_a.url()))), (QStringList{QStringLiteral("Dune"), QStringLiteral("Emma")}));
    test_support::waitFor(_nativeCatalogues->cleanupStalePeerBooksCache());
    const QList<Book> snapshot{Book::fromJson(QJsonObject{{QStringLiteral("id"), 77}, {QStringLiteral("title"), QStringLiteral("Zola")}})};
    test_support::waitFor(_nativeCatalogues->cachePeerBooks(peerA, snapshot, true));
    // The snapshot replaces the stored copy as a whole: Dune and Emma are gone, not joined by
    // Zola.
    EXPECT_EQ(titlesOf(test_support::waitFor(_nativeCatalogues->getCachedPeerBooks(_a.url()))), QStringList{QStringLiteral("Zola")});

    // Status 200 means the call returns the given text, any other value that it throws. The case
    // without a LAN address uses A's working address, so the missing address alone can be the
    // cause of its 503.
    const struct {
        const char* name;
        QString url;
        std::optional<QString> lanIp;
        int status;  // 0: fails
        QString text;
    } cases[] = {
        {"relay-only peer", QStringLiteral("relay://x"), QStringLiteral("127.0.0.1"), 200,
         QStringLiteral("Relay-only peer, skipping direct sync")},
        {"no LAN address", _a.url(), std::nullopt, 503, QStringLiteral("No valid LAN IP available for P2P sync")},
        {"nobody anywhere", QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()), QStringLiteral("127.0.0.1"), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LanAddressProvider::setCurrent(std::make_shared<FixedLan>(c.lanIp));
        if (c.status == 200) {
            EXPECT_EQ(test_support::waitFor(_nativeSync->syncPeer(c.url, false)), c.text);
            continue;
        }
        try {
            test_support::waitFor(_nativeSync->syncPeer(c.url, false), 30s);
            ADD_FAILURE() << "synced";
        } catch (const BackendError& e) {
            // For the peer nobody answers for, status is 0 and text is empty, so the throw itself
            // is all that is demanded; the wording of a connection failure is left open.
            if (c.status) EXPECT_EQ(e.status(), c.status);
            if (!c.text.isEmpty()) EXPECT_EQ(QString::fromUtf8(e.what()), c.text);
        }
    }
    // The last row happens to leave the same address behind. Setting it again keeps the rest of
    // the test independent of the table's order.
    LanAddressProvider::setCurrent(std::make_shared<FixedLan>(QStringLiteral("127.0.0.1")));

    const QString dead = QStringLiteral("http://127.0.0.1:%1").arg(unusedPort());
    _b.send("POST", QStringLiteral("/api/peers/connect"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Gone")}, {QStringLiteral("url"), dead}});
    SyncService sync(*_nativePeers, *_nativeSync, [] { return true; }, [](const QString&) { return false; });
    test_support::waitFor(sync.syncAllPeers(), 60s);
    EXPECT_TRUE(api_test::logged(QStringLiteral("Synced peer ") + _a.name()));
    // B has two peers now, but only the dead one gets an entry, keyed by its address. A answered
    // and so has no back-off, and one pass over the peers counts as a single attempt.
    ASSERT_EQ(sync.backoff().size(), 1);
    EXPECT_EQ(sync.backoff().value(dead).attempts, 1);
}

TEST_F(PeerCatalogTest, ConnectivityAndPeerView) {
    FakeHttpServer missing([](const FakeRequest&) { return FakeReply{404, R"({"error":"no"})"}; });
    FakeHttpServer broken([](const FakeRequest&) { return FakeReply{500, "{}"}; });
    // What counts is whether a working server is there, not whether the request pleased it: a 404
    // is an answer, a 500 is not. A closed port and a relay address, which cannot be reached
    // directly, count as no answer.
    const struct {
        QString url;
        bool answers;
    } peers[] = {
        {_a.url(), true},
        {QStringLiteral("http://127.0.0.1:%1").arg(missing.port()), true},
        {QStringLiteral("http://127.0.0.1:%1").arg(broken.port()), false},
        {QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()), false},
        {QStringLiteral("relay://far"), false},
    };
    for (const auto& p : peers) EXPECT_EQ(test_support::waitFor(_nativeSync->checkPeerConnectivity(p.url, 3000)), p.answers) << p.url.toStdString();

    _b.addBook(QStringLiteral("Mine"));
    // The call takes no address because it reads the local server, which is B through the port set
    // in SetUp. The snapshot keeps that base address for resolving covers.
    const PeerViewSnapshot view = test_support::waitFor(PeerViewService::fetch());
    EXPECT_EQ(view.baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(_b.port()));
    ASSERT_EQ(view.books().size(), 1);
    EXPECT_EQ(view.books()[0].title(), QStringLiteral("Mine"));
    // A path from the server gets the base address in front, while a full address passes
    // unchanged. An optional holding a null string is treated like an empty optional: no cover.
    const struct {
        std::optional<QString> cover;
        std::optional<QString> shown;
    } covers[] = {
        {QStringLiteral("/api/covers/1.jpg"), view.baseUrl() + QStringLiteral("/api/covers/1.jpg")},
        {QStringLiteral("https://img.example/c.jpg"), QStringLiteral("https://img.example/c.jpg")},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : covers) EXPECT_EQ(view.coverUrlFor(view.books()[0].copyWithCoverUrl(c.cover)), c.shown);
}

// Two libraries that reach each other only through the relay of a real shelvio-hub: B asks A's
// manifest and a page while A's poller reads A's mailbox.
TEST_F(PeerCatalogTest, RelayRoundTripThroughTheHub) {
    qputenv("SHELVIO_RELAY_WAIT_MS", "20000");
    HubProcess hub;
    ASSERT_TRUE(hub.started());
    const QString hubUrl = hub.url();

    const RelayConfig setupB = test_support::waitFor(_nativeRelay->setupRelay(hubUrl));
    EXPECT_EQ(setupB.relayUrl, hubUrl);
    EXPECT_FALSE(setupB.mailboxId.isEmpty());
    // A is set up by a plain request, not through the backend, so only B's setup writes the log
    // line that is counted later.
    ASSERT_EQ(_a.send("POST", QStringLiteral("/api/peers/relay/setup"), QJsonObject{{QStringLiteral("relay_url"), hubUrl}}).statusCode, 200);
    for (const char* t : {"Dune", "Emma", "Faust"}) _a.addBook(QString::fromLatin1(t));
    // Each side records the other with the relay fields and keys only, as an invitation gives.
    for (const auto& [from, to] : {std::pair<Library*, Library*>{&_b, &_a}, {&_a, &_b}}) {
        // In the first pass B introduces itself to A and stores A's answer as its record of A; the
        // second pass does the same with the roles swapped. Both records are needed: one side must
        // be able to ask and the other to answer.
        const QJsonObject config = objectOf(from->send("GET", QStringLiteral("/api/config")));
        QJsonObject hello{{QStringLiteral("name"), from->name()}, {QStringLiteral("url"), QString()}};
        for (const char* k : {"library_uuid", "ed25519_public_key", "x25519_public_key", "relay_url", "mailbox_id", "relay_write_token"}) {
            // Fields that are null or absent in the configuration are left out instead of being
            // sent as nulls.
            if (config.value(QLatin1String(k)).isString()) hello.insert(QLatin1String(k), config.value(QLatin1String(k)));
        }
        QJsonObject record = objectOf(to->send("POST", QStringLiteral("/api/peers/incoming"), hello));
        // The reply is reworked into the body of a connect request: it gets the other library's
        // name and loses its status. The empty address makes sure that nothing can be read
        // directly, so what follows has to go through the hub.
        record.insert(QStringLiteral("name"), to->name());
        record.insert(QStringLiteral("url"), QString());
        record.remove(QStringLiteral("status"));
        ASSERT_EQ(from->send("POST", QStringLiteral("/api/peers/connect"), record).statusCode, 200);
    }
    const int peerA = objectOf(_b.send("GET", QStringLiteral("/api/peers"))).value(QStringLiteral("data"))[0][QStringLiteral("id")].toInt();

    const int aPort = _a.port();
    const QByteArray aSecret = _a.secret();
    // Stands in for A's background polling. It carries A's port and secret by value and sets the
    // header itself, because the process-wide local server credential belongs to B.
    RelayPoller poller([aPort, aSecret]() -> QCoro::Task<bool> {
        HttpClient client(HttpClient::Options{QStringLiteral("http://127.0.0.1:%1").arg(aPort), 5s, 10s});
        HttpRequest poll;
        poll.method = "POST";
        poll.path = QStringLiteral("/api/relay/poll_now");
        poll.setHeader("Authorization", "Bearer " + aSecret);
        const HttpResponse r = co_await client.send(std::move(poll));
        co_return r.statusCode == 200;
    }, 100ms);
    // Has to run before B asks. B's request waits in A's mailbox until A polls, so without the
    // poller the calls below would wait for an answer that nobody writes.
    poller.start();
    const std::optional<PeerManifest> manifest = test_support::waitFor(_nativeCatalogues->requestPeerManifest(peerA), 60s);
    ASSERT_TRUE(manifest);
    EXPECT_FALSE(manifest->peerUnreachable);
    EXPECT_EQ(manifest->total, 3);
    EXPECT_EQ(manifest->name, _a.name());
    const std::optional<PeerPage> page = test_support::waitFor(_nativeCatalogues->requestPeerPage(peerA, 0), 60s);
    ASSERT_TRUE(page);
    EXPECT_EQ(titlesOf(page->books), (QStringList{QStringLiteral("Dune"), QStringLiteral("Emma"), QStringLiteral("Faust")}));
    EXPECT_EQ(page->total, 3);
    // All three books fit in one page, so there is no cursor for a further one.
    EXPECT_EQ(page->nextCursor, std::nullopt);
    EXPECT_GT(poller.polls(), 0);
    poller.stop();

    // HTTP mode reads B's server; native mode asks the core in this process (its own tests).
    EXPECT_EQ(test_support::waitFor(_httpRelay->getRelayConfig()), (RelayConfig{hubUrl, setupB.mailboxId}));
    test_support::waitFor(_nativeRelay->logRelayStatus());
    EXPECT_TRUE(api_test::logged(QStringLiteral("Relay status (local): ")));
    EXPECT_EQ(test_support::LogCapture::lines().filter(QStringLiteral("Relay setup: 200 {")).size(), 1);
    const QString token = objectOf(_b.send("GET", QStringLiteral("/api/config"))).value(QStringLiteral("relay_write_token")).toString();
    // Checked first because an empty string is contained in every line, and the loop below would
    // then blame the log for a token that is missing.
    ASSERT_FALSE(token.isEmpty());
    for (const QString& line : test_support::LogCapture::lines()) EXPECT_FALSE(line.contains(token)) << line.toStdString();

    // A peer without relay fields: peer_unreachable at once; after the disconnect B has no relay.
    const int nobody = objectOf(_b.send("POST", QStringLiteral("/api/peers/connect"),
                                        QJsonObject{{QStringLiteral("name"), QStringLiteral("Nobody")}, {QStringLiteral("url"), QStringLiteral("http://127.0.0.1:9")}}))
                           .value(QStringLiteral("id"))
                           .toInt();
    const std::optional<PeerManifest> unreachable = test_support::waitFor(_nativeCatalogues->requestPeerManifest(nobody));
    ASSERT_TRUE(unreachable);
    EXPECT_TRUE(unreachable->peerUnreachable);
    // For the same peer the two calls report differently: the manifest comes back with its
    // peerUnreachable flag set, the page as an empty optional.
    EXPECT_FALSE(test_support::waitFor(_nativeCatalogues->requestPeerPage(nobody, 0)));
    // Last, since everything above needs B's relay. The HTTP backend sees the change at once
    // because it asks the same server, and polling without a relay throws as well as being logged.
    test_support::waitFor(_nativeRelay->disconnectRelay());
    EXPECT_EQ(test_support::waitFor(_httpRelay->getRelayConfig()), std::nullopt);
    EXPECT_THROW(test_support::waitFor(_nativeRelay->pollRelayNow()), BackendError);
    EXPECT_TRUE(api_test::logged(QStringLiteral("pollRelayNow error: ")));
    qunsetenv("SHELVIO_RELAY_WAIT_MS");
}

// B knows A only from A's invitation (relay fields and keys, no address): connecting leaves a
// connection request in A's mailbox at the real hub, which A reads at its next poll. A request
// that the relay does not take is reported, and the peer the user saved stays.
TEST_F(PeerCatalogTest, ARelayOnlyConnectionReachesTheOtherLibrary) {
    HubProcess hub;
    ASSERT_TRUE(hub.started());
    for (const Library* lib : {&_a, &_b}) {
        ASSERT_EQ(lib->send("POST", QStringLiteral("/api/peers/relay/setup"), QJsonObject{{QStringLiteral("relay_url"), hub.url()}})
                      .statusCode,
                  200);
    }
    // Read after the relay setup, since the mailbox and its write token are part of what the
    // invitation has to carry.
    const QJsonObject configA = objectOf(_a.send("GET", QStringLiteral("/api/config")));
    const auto textOf = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); };
    PeerIdentity invitation;
    invitation.libraryUuid = textOf(configA, "library_uuid");
    invitation.ed25519PublicKey = textOf(configA, "ed25519_public_key");
    invitation.x25519PublicKey = textOf(configA, "x25519_public_key");
    // The two extra slashes check that a sloppy relay address from an invitation still leads to
    // the mailbox: the delivery below has to succeed with it.
    invitation.relayUrl = hub.url() + QStringLiteral("//");
    invitation.mailboxId = textOf(configA, "mailbox_id");
    invitation.relayWriteToken = textOf(configA, "relay_write_token");
    invitation.inviteSecret = textOf(configA, "invite_secret");
    ASSERT_FALSE(invitation.relayWriteToken->isEmpty());

    const PeerConnection connected = test_support::waitFor(_nativePeers->connectPeer(_a.name(), QStringLiteral("relay://alice"), invitation));
    EXPECT_EQ(connected.status, QStringLiteral("accepted"));
    EXPECT_FALSE(connected.undelivered);
    const auto peersOf = [](const Library& lib) {
        return objectOf(lib.send("GET", QStringLiteral("/api/peers"))).value(QStringLiteral("data")).toArray();
    };
    ASSERT_EQ(peersOf(_b).size(), 1);

    // No poller runs in this test, so A's mailbox is read exactly when asked. The count of 1 shows
    // that connecting left one request and not several.
    const HttpResponse polled = _a.send("POST", QStringLiteral("/api/relay/poll_now"));
    ASSERT_EQ(polled.statusCode, 200) << polled.rawBody.toStdString();
    EXPECT_EQ(objectOf(polled).value(QStringLiteral("connection_requests")), 1);
    const QJsonArray onA = peersOf(_a);
    ASSERT_EQ(onA.size(), 1);
    const QJsonObject configB = objectOf(_b.send("GET", QStringLiteral("/api/config")));
    EXPECT_EQ(onA[0][QStringLiteral("name")], _b.name());
    // The request carried A's invitation: connected at once.
    EXPECT_EQ(onA[0][QStringLiteral("connection_status")], QStringLiteral("accepted"));
    // A never contacted B, so these values can only have come with the request. They are what A
    // needs to answer B through the relay.
    for (const char* key : {"library_uuid", "x25519_public_key", "relay_url", "mailbox_id", "relay_write_token"}) {
        EXPECT_EQ(onA[0][QLatin1String(key)], configB.value(QLatin1String(key))) << key;
    }

    // A mailbox the hub does not know, and a server that is not a relay at all (A's own core,
    // which serves no mailbox path): reported, and each peer saved stays.
    const struct {
        const char* name;
        QString relayUrl;
        QString mailboxId;
        QString error;
    } undelivered[] = {
        {"unknown mailbox", hub.url(), QStringLiteral("no-such-mailbox"), QStringLiteral("peer_relay_mailbox_expired")},
        {"not a relay", _a.url(), textOf(configA, "mailbox_id"),
         QStringLiteral("Connection request not delivered through the relay: HTTP 404")},
    };
    // Starts at 1 for A, which B has saved already. It serves twice in each round: first to give
    // the new peer an identifier of its own, ending in 1 and then 2, and then, after the
    // increment, as the expected number of peers, 2 and then 3.
    int saved = 1;
    for (const auto& c : undelivered) {
        SCOPED_TRACE(c.name);
        PeerIdentity stale;
        stale.libraryUuid = QStringLiteral("dddddddd-0000-4000-8000-00000000000%1").arg(saved);
        stale.relayUrl = c.relayUrl;
        stale.mailboxId = c.mailboxId;
        stale.relayWriteToken = invitation.relayWriteToken;
        const PeerConnection r = test_support::waitFor(_nativePeers->connectPeer(QStringLiteral("Far"), QString(), stale));
        // The hub's answer about an unknown mailbox becomes a fixed error word, while a server
        // that is no relay is reported with its HTTP status. In both cases connectPeer returns
        // normally instead of throwing, and the peer has an id.
        EXPECT_EQ(r.undelivered, c.error);
        EXPECT_TRUE(r.peerId.has_value());
        EXPECT_EQ(peersOf(_b).size(), ++saved);
    }
    // Runs after the failed deliveries too, so that error messages are covered as well as the
    // successful path.
    for (const QString& line : test_support::LogCapture::lines()) {
        EXPECT_FALSE(line.contains(*invitation.relayWriteToken)) << line.toStdString();
    }
}

// The local server's odd answers, scripted: the pending list and its log, and the manifest's
// statuses.
TEST_F(PeerCatalogTest, ScriptedLocalServerAnswers) {
    // These values are captured by reference in the handler, so the test changes the server's next
    // answer just by assigning to them.
    int relayStatus = 200;
    QByteArray relayBody = R"({"total":2})";
    QByteArray peersBody = R"({"data":[{"id":1,"name":"A","url":"u1","connection_status":"pending","auto_approve":false},
        {"id":2,"name":"B","url":"u2","connection_status":"accepted","auto_approve":true},
        {"id":3,"name":"C","url":"u3","connection_status":"pending","auto_approve":false}]})";
    FakeHttpServer local([&](const FakeRequest& req) {
        if (req.target == QLatin1String("/api/peers")) return FakeReply{200, peersBody};
        return FakeReply{relayStatus, relayBody};
    });
    // Moves the native backends from library B to the scripted server. They need no rebuilding,
    // because the port is looked up when a request is sent.
    ApiService::setHttpPort(local.port());
    // Two identical rounds, because the log checks below expect a single line: an unchanged list
    // is returned again but not logged again.
    for (int round = 0; round < 2; ++round) {
        const QList<Peer> requests = test_support::waitFor(_nativePeers->getPendingPeers());
        ASSERT_EQ(requests.size(), 2);
        // The scripted entries have no direction field. Of the three peers, 1 and 3 are pending
        // and come back as incoming requests, while the accepted peer 2 is left out.
        for (const Peer& r : requests) EXPECT_EQ(r.direction, QStringLiteral("incoming"));
        EXPECT_EQ(test_support::waitFor(_nativePeers->getPeers()).size(), 3);
    }
    EXPECT_EQ(test_support::LogCapture::lines().count(QString::fromUtf8("📋 getPendingPeers: Found 2 pending from 3 total")), 1);
    EXPECT_EQ(test_support::LogCapture::lines().count(QString::fromUtf8("✅ getPeers: 3 peers")), 1);
    EXPECT_TRUE(test_support::LogCapture::has(QString::fromUtf8("  📚 Peer: id=1, name=\"A\", url=u1, auto_approve=false")));
    // A bare array instead of an object with data. Listing the peers treats it as an error, but
    // the pending list becomes empty.
    peersBody = "[]";
    EXPECT_THROW(test_support::waitFor(_nativePeers->getPeers()), BackendError);
    EXPECT_TRUE(test_support::waitFor(_nativePeers->getPendingPeers()).isEmpty());

    // A manifest needs a 200 with an object, or the one known error: a 502 saying peer_unreachable
    // gives a manifest with total 0 and the flag set. An array or any other failure listed here
    // gives none.
    const struct {
        int status;
        QByteArray body;
        std::optional<int64_t> total;  // none: no manifest
        bool unreachable;
    } manifests[] = {
        {200, R"({"total":2})", 2, false},
        {200, "[1]", std::nullopt, false},
        {502, R"({"error":"peer_unreachable"})", 0, true},
        {504, R"({"error":"no answer"})", std::nullopt, false},
    };
    for (const auto& m : manifests) {
        relayStatus = m.status;
        relayBody = m.body;
        // Peer 7 is not in the scripted list and need not be, since the server answers every path
        // but the peer list with relayBody. The number matters only for the log line checked at
        // the end.
        const std::optional<PeerManifest> got = test_support::waitFor(_nativeCatalogues->requestPeerManifest(7));
        ASSERT_EQ(got.has_value(), m.total.has_value()) << m.status;
        if (!got) continue;
        EXPECT_EQ(got->total, *m.total) << m.status;
        EXPECT_EQ(got->peerUnreachable, m.unreachable) << m.status;
    }
    EXPECT_TRUE(api_test::logged(QStringLiteral("requestPeerManifest error: peer=7 HTTP 504 - ")));
}

// The poller slows down while polls fail and returns to its pace after one succeeds.
TEST(RelayPollerPace, SlowsDownOnFailuresOnly) {
    bool ok = false;
    RelayPoller poller([&ok]() -> QCoro::Task<bool> {
        // A failed poll is one that throws here; the poller has to survive it and go on polling.
        if (!ok) throw std::runtime_error("relay unreachable");
        co_return true;
    }, 1ms);
    poller.start();
    ASSERT_TRUE(test_support::spinUntil([&] { return poller.polls() >= 3; }));
    // Doubling after each failure would take 1 ms to 2, 4 and then 8. It is a lower bound because
    // further polls may have failed before the wait noticed the third.
    EXPECT_GE(poller.interval(), 8ms);
    ok = true;
    // Taken after ok is set, so a poll counted beyond this number has succeeded.
    const int before = poller.polls();
    // The wait is generous because the slowed interval still has to run out before the next poll.
    ASSERT_TRUE(test_support::spinUntil([&] { return poller.polls() > before; }, 60s));
    // A single success restores the full pace at once, without stepping back down through the
    // longer intervals.
    EXPECT_EQ(poller.interval(), 1ms);
    poller.stop();
    EXPECT_FALSE(poller.running());
}

}  // namespace
