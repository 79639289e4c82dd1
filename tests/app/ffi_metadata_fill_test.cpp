// FfiService's metadata-fill methods, the fill operations the application calls directly and
// MetadataFillProvider following, cancelling and undoing runs, against the real stand-in core on
// a temporary database, with every book source played by one local fake.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "backends/native_backup_backend.h"
#include "core_bridge/api/metadata_fill_api.h"
#include "state/metadata_fill_provider.h"
#include "corewire/records/core_book.h"
#include "fake_http_server.h"
#include "core_bridge/api/lifecycle_api.h"
#include "services/api_service.h"
#include "services/ffi_service.h"
#include "support/async_test.h"
#include "support/real_core_fixture.h"
#include "support/test_core.h"
#include "services/core_session.h"

namespace {

// Creates books in a temporary database, lets the core fill their gaps from local servers, then
// checks the outcome and the undo. A test that needs a live run first calls pointSourcesAt, which
// starts the core's HTTP server and sends it new source addresses, and creates its books before
// starting. The run continues in the core after the start call returns, so tests wait for it:
// settled() polls the core's progress directly, while MetadataFillProvider does its own polling.
// Runs and books belong to the shared core behind _ffi, so a run must have ended before its test
// does.
class FfiMetadataFillTest : public test_support::RealCoreDatabaseTest {
protected:
    // A failed ASSERT in here leaves this helper but not the calling test, which carries on with
    // the failure recorded. Call it before starting a run, since the run has to find the new
    // addresses in place.
    void pointSourcesAt(const QString& url) {
        const auto port = test_support::waitFor(core_session::startServer(0));
        ASSERT_TRUE(port);
        ApiService::setHttpPort(*port);  // the requests to it then carry its owner secret
        QJsonObject urls;
        // The five sources get the same address, so a fake has to tell the requests apart by their
        // target path.
        for (const char* name : {"inventaire", "openlibrary", "openlibrary_covers", "bnf", "google_books"}) urls[name] = url;
        ASSERT_EQ(test_support::waitFor(put(*port, QJsonDocument(urls).toJson())), 200);
    }

    // The body is taken by value: a coroutine keeps its parameters in its own frame, so the bytes
    // outlive the caller's temporary while the request is pending.
    static QCoro::Task<int> put(uint16_t port, QByteArray body) {
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/integrations/sources").arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // A plain network request: it presents the owner secret itself.
        const QString secret = co_await core_api::localServerOwnerSecret();
        request.setRawHeader("Authorization", "Bearer " + secret.toUtf8());
        QNetworkReply* reply = co_await nam.put(request, body);
        // Without an HTTP answer the attribute is an invalid QVariant and toInt() gives 0, so a
        // refused connection also fails the caller's check for 200.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        co_return status;
    }

    // Returns the first progress whose status is not "running", whether the run finished or was
    // cancelled, so callers that care must check the status. Missing progress counts as not
    // settled yet. The limit is 1500 rounds of 20 ms, about 30 seconds plus the time of the calls;
    // after that it records a failure and returns a default value.
    corewire::CoreFillProgress settled() {
        for (int i = 0; i < 1500; ++i) {
            const auto p = test_support::waitFor(core_api::metadataFillProgress());
            if (p && p->status != "running") return *p;
            QThread::msleep(20);
        }
        ADD_FAILURE() << "the run never settled";
        return {};
    }

    FfiService& _ffi = test_support::core();
};

TEST_F(FfiMetadataFillTest, StartSendsJoinedLanguagesAndNoIsbnScopeAsAbsent) {
    QMutex mutex;
    QStringList targets;
    // The source knows one ISBN and gives a title and a publisher for it, but no author. Other
    // requests get a 404.
    FakeHttpServer source([&](const FakeRequest& r) {
        {
            // The handler writes targets while the test body reads it later, so both sides take
            // the mutex.
            QMutexLocker lock(&mutex);
            targets.append(r.target);
        }
        if (r.target.contains(QStringLiteral("ISBN:9782070360024")))
            return FakeReply{200, R"({"ISBN:9782070360024": {"title": "L'Étranger", "publishers": ["Gallimard"]}})"};
        return FakeReply{404, "{}"};
    });
    pointSourcesAt(QStringLiteral("http://127.0.0.1:%1").arg(source.port()));
    // Before a run has started there is no progress at all, rather than one with an idle status.
    EXPECT_FALSE(test_support::waitFor(core_api::metadataFillProgress()).has_value());

    corewire::CoreBook b = corewire::makeCoreBook("L'Étranger", true, false);
    b.isbn = "9782070360024";
    const auto created = test_support::waitFor(_ffi.createBook(b));
    // The new book has an ISBN but neither publisher nor author, so both counts are 1.
    EXPECT_EQ(test_support::waitFor(_ffi.metadataFillProcessable(QStringLiteral("publisher"))), 1);
    EXPECT_EQ(test_support::waitFor(_ffi.metadataFillBooksWithoutAuthor()), 1);
    EXPECT_EQ(test_support::waitFor(_ffi.metadataFillCoversSourcesHaveNot()), 0);

    // "__no_isbn" goes in where a field name would, yet it names no field: the run must report an
    // empty missingField and still fill the book, which does have an ISBN.
    const QString batch = test_support::waitFor(
        _ffi.metadataFillStart({QStringLiteral("fr"), QStringLiteral("en")}, std::nullopt, QStringLiteral("__no_isbn")));
    EXPECT_FALSE(batch.isEmpty());
    const auto end = settled();
    EXPECT_EQ(end.status, "done");
    EXPECT_FALSE(end.missingField.has_value());
    EXPECT_EQ(end.filled, 1);
    {
        // French among the languages: the national library was asked too.
        QMutexLocker lock(&mutex);
        EXPECT_TRUE(targets.filter(QStringLiteral("/api/SRU")).size() > 0) << targets.join(' ').toStdString();
    }

    const auto recent = test_support::waitFor(core_api::metadataFillRecent());
    // One book changed, so there is one entry. Its fields must be non-empty before fields[0] is
    // read below.
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].bookId, *created.id);
    ASSERT_FALSE(recent[0].fields.empty());
    EXPECT_EQ(recent[0].fields[0].batchId, batch.toStdString());
    const auto noIsbn = test_support::waitFor(core_api::metadataFillIncomplete(std::nullopt, true));
    EXPECT_TRUE(noIsbn.empty());
    // Undoing the run returns the number of fields put back, which must match the fields listed
    // for the one changed book.
    EXPECT_EQ(test_support::waitFor(core_api::metadataFillUndoRun(batch)), recent[0].fields.size());
    // The journal entry was already undone with its run, so a second undo answers with a status
    // string and does not throw.
    EXPECT_EQ(test_support::waitFor(core_api::metadataFillUndoField(recent[0].fields[0].journalId)),
              QStringLiteral("not_found"));
}

TEST_F(FfiMetadataFillTest, ErrorsPropagate) {
    // An unknown field name must reach the caller as an exception, not as a count of 0 or an empty
    // batch id.
    EXPECT_THROW(test_support::waitFor(_ffi.metadataFillProcessable(QStringLiteral("shoe_size"))), std::exception);
    EXPECT_THROW(test_support::waitFor(_ffi.metadataFillStart({}, 5, QStringLiteral("shoe_size"))), std::exception);
}

// A run followed by the holder until the core reports it done, then its changes undone.
TEST_F(FfiMetadataFillTest, TheHolderFollowsARunToItsEndAndUndoesIt) {
    FakeHttpServer source([](const FakeRequest& r) {
        if (r.target.contains(QStringLiteral("ISBN:9782070360024")))
            return FakeReply{200, R"({"ISBN:9782070360024": {"title": "L'Étranger", "publishers": ["Gallimard"]}})"};
        return FakeReply{404, "{}"};
    });
    pointSourcesAt(QStringLiteral("http://127.0.0.1:%1").arg(source.port()));
    corewire::CoreBook b = corewire::makeCoreBook("L'Étranger", true, false);
    b.isbn = "9782070360024";
    test_support::waitFor(_ffi.createBook(b));

    NativeBackupBackend backend(_ffi);
    MetadataFillProvider::Timing timing;
    // Polling every 20 ms keeps the wait for the end of the run short.
    timing.poll = std::chrono::milliseconds(20);
    MetadataFillProvider fill(backend, timing);
    test_support::waitFor(fill.loadAll());
    ASSERT_TRUE(fill.stats().has_value());
    // The gap is 1 because the book was created without a publisher; loadAll() has to run first to
    // bring in the counts.
    EXPECT_EQ(fill.fieldGap(QStringLiteral("publisher")), 1);
    EXPECT_FALSE(fill.progress().has_value());

    test_support::waitFor(fill.start({QStringLiteral("en")}, std::nullopt));
    // start() returns while the run is still being followed. Polling also stops after a cancel,
    // hence the separate check of isCompleted().
    ASSERT_TRUE(test_support::spinUntil([&] { return !fill.isPolling(); }));
    EXPECT_TRUE(fill.isCompleted());
    // The run's batch and the counts are read back side by side: wait for both.
    ASSERT_TRUE(test_support::spinUntil(
        [&] { return fill.lastBatch().has_value() && fill.fieldGap(QStringLiteral("publisher")) == 0; }));
    EXPECT_EQ(fill.lastBatch()->books, 1);

    const int undone = test_support::waitFor(fill.undoRun(fill.lastBatch()->batchId));
    EXPECT_GT(undone, 0);
    // undoRun() refreshes the holder itself: the last batch is gone and the gap is back to 1
    // without another loadAll(). A caller that still needs the batch id must copy it before the
    // undo.
    EXPECT_FALSE(fill.lastBatch().has_value());
    EXPECT_EQ(fill.fieldGap(QStringLiteral("publisher")), 1);
}

// A source that takes the request and never answers holds the run: the holder's cancel stops it.
TEST_F(FfiMetadataFillTest, TheHoldersCancelStopsARunningRun) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> held;
    // The sockets stay open and unanswered. The server is their parent and owns them; held just
    // keeps pointers for the abort at the end.
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection()) held.append(s);
    });
    pointSourcesAt(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    // Two books leave work outstanding when the cancel arrives, so done must stay below 2.
    for (const char* isbn : {"9782070360024", "9780441013593"}) {
        corewire::CoreBook b = corewire::makeCoreBook(std::string("Book ") + isbn, true, false);
        b.isbn = isbn;
        test_support::waitFor(_ffi.createBook(b));
    }
    NativeBackupBackend backend(_ffi);
    MetadataFillProvider::Timing timing;
    timing.poll = std::chrono::milliseconds(20);
    MetadataFillProvider fill(backend, timing);
    test_support::waitFor(fill.start({}, std::nullopt));
    ASSERT_TRUE(fill.isRunning());
    // A held connection proves that the run is in the middle of a request, so the cancel does not
    // hit a run that has yet to reach a source.
    ASSERT_TRUE(test_support::spinUntil([&] { return !held.isEmpty(); }));
    test_support::waitFor(fill.cancel());
    EXPECT_FALSE(fill.isPolling());
    ASSERT_TRUE(fill.progress().has_value());
    EXPECT_EQ(fill.progress()->status, "cancelled");
    EXPECT_LT(fill.progress()->done, 2);
    // Dropping the connections ends the requests still waiting for an answer. settled() then waits
    // until the core no longer reports a running run, so it cannot reach into the next test.
    for (QTcpSocket* s : held) s->abort();
    settled();
}

}  // namespace
