// FfiService's cover, metadata, search-settings, recommendation and discovery methods against
// the real stand-in core on a temporary database, with a book service played by a local fake.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include "corewire/records/core_book.h"
#include "corewire/records/core_cover_metadata.h"
#include "fake_http_server.h"
#include "models/cover_search_result.h"
#include "models/discovery_lookup_inputs.h"
#include "models/recommendation.h"
#include "core_bridge/api/lifecycle_api.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/log_capture.h"
#include "support/real_core_fixture.h"
#include "support/test_core.h"
#include "services/core_session.h"

namespace {

using test_support::LogCapture;

// Checks how FfiService turns the core's answers and errors into the application's own types.
// Tests that reach book sources call pointSourcesAt first, which starts the core's HTTP server and
// replaces its source addresses over a plain PUT request; the settings and recommendation test
// works from stored data and skips this. Failures are expected to come back as empty or
// "unavailable" results with a log line, so those tests read both the result and the captured log.
class FfiMetadataTest : public test_support::RealCoreDatabaseTest {
protected:
    // Every public source at `url` (the fake, or a port nobody listens on).
    void pointSourcesAt(const QString& url) {
        // Port 0 leaves the choice of a free port to the system; the port actually used comes back
        // and is needed for the PUT below.
        const auto port = test_support::waitFor(core_session::startServer(0));
        // A failed ASSERT here ends this helper only, and the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(port);
        ApiService::setHttpPort(*port);  // the requests to it then carry its owner secret
        QJsonObject urls;
        // One address serves the five sources, so the fake has to distinguish them by request
        // path.
        for (const char* name : {"inventaire", "openlibrary", "openlibrary_covers", "bnf", "google_books"}) urls[name] = url;
        const int status = test_support::waitFor(put(*port, QJsonDocument(urls).toJson()));
        ASSERT_EQ(status, 200);
    }

    // The body is a by-value parameter so that it lives in the coroutine's frame until the reply
    // has arrived; a reference to the caller's temporary would not be guaranteed to last.
    static QCoro::Task<int> put(uint16_t port, QByteArray body) {
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/integrations/sources").arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // A plain network request: it presents the owner secret itself.
        const QString secret = co_await core_api::localServerOwnerSecret();
        request.setRawHeader("Authorization", "Bearer " + secret.toUtf8());
        QNetworkReply* reply = co_await nam.put(request, body);
        // This reads as 0 when no HTTP response came, which then fails the check for 200.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        co_return status;
    }

    FfiService& _ffi = test_support::core();
};

TEST_F(FfiMetadataTest, LookupGivesTheSevenKeysOrNothing) {
    // The known ISBN is tested first because the second rule would also catch it if its path
    // starts with /api/books. Other book lookups get an empty object, meaning no such record, and
    // remaining requests get an empty entity list.
    FakeHttpServer source([](const FakeRequest& r) {
        if (r.target.contains(QStringLiteral("ISBN:9782070360024")))
            return FakeReply{200, R"({"ISBN:9782070360024": {"title": "L'Étranger", "number_of_pages": 186}})"};
        if (r.target.startsWith(QStringLiteral("/api/books"))) return FakeReply{200, "{}"};
        return FakeReply{200, R"({"entities": {}})"};
    });
    pointSourcesAt(QStringLiteral("http://127.0.0.1:%1").arg(source.port()));

    const auto found = test_support::waitFor(_ffi.lookupBookMetadata(QStringLiteral("9782070360024"), QStringLiteral("en")));
    ASSERT_TRUE(found);
    // Fields the source did not give must still be present as keys, with no value. The comparison
    // covers keys as well as values, so a dropped key fails. The page count arrives as the number
    // 186 and comes out as the text "186".
    const FfiService::BookMetadataMap expected{{"title", QStringLiteral("L'Étranger")}, {"author", std::nullopt},
                                               {"publisher", std::nullopt},            {"publication_year", std::nullopt},
                                               {"cover_url", std::nullopt},            {"summary", std::nullopt},
                                               {"page_count", QStringLiteral("186")}};
    EXPECT_EQ(*found, expected);
    // An ISBN that no source knows gives no map at all, not a map of seven empty values.
    EXPECT_FALSE(test_support::waitFor(_ffi.lookupBookMetadata(QStringLiteral("9780000000002"), std::nullopt)));
}

TEST_F(FfiMetadataTest, UnreachableSourcesAndFailedSearchesDegrade) {
    // Nobody listens on this port, so connections to the sources fail. The PUT itself still
    // succeeds because it goes to the core's own server.
    pointSourcesAt(QStringLiteral("http://127.0.0.1:%1").arg(unusedPort()));
    // Created before the calls so that their log lines are captured.
    LogCapture log;

    const CoverSearchResult byTitle =
        test_support::waitFor(_ffi.searchAllCoversByTitle(QStringLiteral("Dune"), std::nullopt, false));
    EXPECT_TRUE(byTitle.candidates().isEmpty());
    // Sources that could not be reached are still listed in the result. That lets
    // nothingReachable() tell an outage from a search that found nothing.
    ASSERT_EQ(byTitle.sources().size(), 2);
    EXPECT_TRUE(byTitle.nothingReachable());

    // A malformed ISBN makes the search itself fail. The error is turned into a result with a
    // single "Shelvio" source in state "unavailable", whose detail is the core's message; the log
    // holds the same message behind the method's name.
    const CoverSearchResult failed = test_support::waitFor(_ffi.searchAllCoversForBook(QStringLiteral("not an isbn")));
    EXPECT_TRUE(failed.candidates().isEmpty());
    ASSERT_EQ(failed.sources().size(), 1);
    EXPECT_EQ(failed.sources()[0].source(), QStringLiteral("Shelvio"));
    EXPECT_EQ(failed.sources()[0].state(), QStringLiteral("unavailable"));
    EXPECT_EQ(failed.sources()[0].detail(), QStringLiteral("Not an ISBN: not an isbn"));
    EXPECT_TRUE(LogCapture::has(QStringLiteral("FFI searchAllCoversForBook error: Not an ISBN: not an isbn")));

    // An unknown book id gives an empty list, so the log line is the one sign that the call
    // failed.
    EXPECT_TRUE(test_support::waitFor(_ffi.getBookRecommendations(QStringLiteral("no-such-book"))).isEmpty());
    EXPECT_TRUE(LogCapture::has(QStringLiteral("FFI getBookRecommendations error: Book not found: no-such-book")));
    EXPECT_EQ(test_support::waitFor(_ffi.enrichMissingCovers()), 0);
}

TEST_F(FfiMetadataTest, SettingsRecommendationsAndDiscoveryConvert) {
    // The second key is passed with a null QString. It must still be found afterwards, so an
    // emptied key stays distinct from one never set.
    test_support::waitFor(_ffi.setSearchSettings(
        {{QStringLiteral("google_books"), QStringLiteral("key")}, {QStringLiteral("cleared"), QString()}},
        {{QStringLiteral("bnf"), true}}));
    const corewire::CoreSearchSettings settings = test_support::waitFor(_ffi.getSearchSettings());
    // find() gives a null pointer for a missing key, so this has to be an ASSERT before the
    // pointer is dereferenced.
    ASSERT_NE(settings.apiKeys.find("google_books"), nullptr);
    EXPECT_EQ(*settings.apiKeys.find("google_books"), "key");
    ASSERT_NE(settings.apiKeys.find("cleared"), nullptr);
    EXPECT_EQ(*settings.apiKeys.find("cleared"), "");
    ASSERT_NE(settings.fallbackPreferences.find("bnf"), nullptr);
    EXPECT_TRUE(*settings.fallbackPreferences.find("bnf"));

    corewire::CoreBook read = corewire::makeCoreBook("Dune", true, false);
    read.author = "Frank Herbert";
    read.isbn = "9780441013593";
    // The status makes this book the basis for the recommendations and lookup inputs below; the
    // second book shares its author but is not marked as read.
    read.readingStatus = "read";
    const QString readId = QString::fromStdString(*test_support::waitFor(_ffi.createBook(read)).id);
    corewire::CoreBook next = corewire::makeCoreBook("Children of Dune", true, false);
    next.author = "Frank Herbert";
    test_support::waitFor(_ffi.createBook(next));

    const QList<Recommendation> recs = test_support::waitFor(_ffi.getBookRecommendations(readId));
    // Two books are stored, but the one asked about is not recommended to itself, which leaves
    // one.
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].book().title(), QStringLiteral("Children of Dune"));
    EXPECT_EQ(recs[0].source(), QStringLiteral("library"));
    EXPECT_FALSE(recs[0].key());
    ASSERT_EQ(recs[0].reasons().size(), 1);
    EXPECT_EQ(recs[0].reasons()[0].kind, QStringLiteral("same_author"));
    // A reason without parameters has them absent, not present and empty.
    EXPECT_FALSE(recs[0].reasons()[0].params);

    const auto personal = test_support::waitFor(_ffi.getPersonalRecommendations());
    ASSERT_TRUE(personal);
    // Only the read book counts as a basis, although the library holds two by this author.
    EXPECT_EQ(personal->basisBookCount, 1);
    EXPECT_EQ(personal->basisAuthors, QStringList{QStringLiteral("Frank Herbert")});

    const auto inputs = test_support::waitFor(_ffi.getDiscoveryLookupInputs());
    ASSERT_TRUE(inputs);
    EXPECT_FALSE(inputs->hasNoIdentity());
    EXPECT_EQ(inputs->readIsbns, QStringList{QStringLiteral("9780441013593")});
    // Title and author are lower-cased and joined with a bar: "Dune" by "Frank Herbert" becomes
    // "dune|frank herbert".
    EXPECT_TRUE(inputs->ownedTitleAuthorKeys.contains(QStringLiteral("dune|frank herbert")));
}

}  // namespace
