// The requests tab's rules as tables: the 30-day window of both kinds of request, their merge by
// recency, the sheets' rows, which cover file a peer's request may name, and the banner of an
// accepted connection.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "screens/loans/request_rules.h"

namespace {

using namespace request_rules;

// Tuesday 10 June 2025, noon, local time.
const QDateTime kRulesNow(QDate(2025, 6, 10), QTime(12, 0));

// A null status leaves the field as PeerRequest sets it up, which is how the "no status" case is
// made. An absent date stays absent and is not turned into an empty text.
PeerRequest peerRequest(const char* id, const char* status, std::optional<QString> updated, std::optional<QString> created) {
    PeerRequest r;
    r.id = QLatin1String(id);
    if (status) r.status = QLatin1String(status);
    r.updatedAt = std::move(updated);
    r.createdAt = std::move(created);
    return r;
}

// The created text often comes from a temporary string in the caller's table, so the pointer is
// good only until that statement ends.
HubRequest hubRequest(int64_t id, const char* status, const char* created, std::optional<std::string> resolved) {
    HubRequest r;
    r.id = id;
    r.status = status;
    r.createdAt = created;
    r.resolvedAt = std::move(resolved);
    return r;
}

// ago(31) is 2025-05-10T12:00:00. The text has no zone and so reads back as local time, the same
// as the fixed now it is compared with.
QString ago(int days) { return kRulesNow.addDays(-days).toString(Qt::ISODate); }

// Pending requests stay whatever their age. Others are judged by the update date, or by the
// creation date when there is no update: updated 31 days ago and created yesterday is dropped. A
// missing or unreadable date keeps the request, so nothing disappears because of a bad date.
TEST(RequestRules, ThirtyDayWindowOfPeerRequests) {
    struct Case {
        const char* what;
        PeerRequest request;
        bool kept;
    };
    const Case cases[] = {
        {"pending a year ago", peerRequest("a", "pending", std::nullopt, ago(365)), true},
        {"no status counts as pending", peerRequest("b", nullptr, ago(90), std::nullopt), true},
        {"rejected 31 days ago", peerRequest("c", "rejected", ago(31), ago(40)), false},
        {"accepted 29 days ago", peerRequest("d", "accepted", ago(29), ago(40)), true},
        {"updated wins over created", peerRequest("e", "accepted", ago(31), ago(1)), false},
        {"created when not updated", peerRequest("f", "failed", std::nullopt, ago(2)), true},
        {"no dates", peerRequest("g", "rejected", std::nullopt, std::nullopt), true},
        {"dates that do not parse", peerRequest("h", "rejected", QStringLiteral("soon"), std::nullopt), true},
    };
    for (const Case& c : cases) {
        // Passed in alone, so that one entry in the result means this request was kept.
        const QList<PeerRequest> kept = recentPeerRequests({c.request}, kRulesNow);
        EXPECT_EQ(kept.size() == 1, c.kept) << c.what;
    }
}

// The same window as for peers, but the date of resolution takes the place of the update. Row 2
// was resolved 31 days ago and goes; row 3 has no such date and stays for its creation 3 days ago.
TEST(RequestRules, ThirtyDayWindowOfHubRequests) {
    struct Case {
        const char* what;
        HubRequest request;
        bool kept;
    };
    // A named string, because the table takes its c_str() more than once.
    const std::string old = ago(40).toStdString();
    const Case cases[] = {
        {"pending long ago", hubRequest(1, "pending", old.c_str(), std::nullopt), true},
        {"resolved 31 days ago", hubRequest(2, "accepted", old.c_str(), ago(31).toStdString()), false},
        {"not resolved, created recently", hubRequest(3, "rejected", ago(3).toStdString().c_str(), std::nullopt), true},
        {"not resolved, created long ago", hubRequest(4, "failed", old.c_str(), std::nullopt), false},
        {"a date that does not parse", hubRequest(5, "rejected", "yesterday", std::nullopt), true},
    };
    for (const Case& c : cases) EXPECT_EQ(recentHubRequests({c.request}, kRulesNow).size() == 1, c.kept) << c.what;
}

TEST(RequestRules, PeerAndHubRequestsMergeNewestFirstPeersBeforeHubOnTies) {
    // Used in both lists, so that one peer request and one hub request have exactly the same time.
    const QString same = ago(2);
    const QList<PeerRequest> peers{peerRequest("old", "accepted", ago(9), std::nullopt), peerRequest("tie", "pending", same, std::nullopt),
                           peerRequest("undated", "rejected", std::nullopt, std::nullopt),
                           peerRequest("new", "pending", std::nullopt, ago(1))};
    // The second request was created 20 days ago but resolved 5 days ago; the later date decides
    // its place.
    const QList<HubRequest> hub{hubRequest(7, "pending", same.toStdString().c_str(), std::nullopt),
                                hubRequest(8, "accepted", ago(20).toStdString().c_str(), ago(5).toStdString()),
                                hubRequest(9, "failed", "not a date", std::nullopt)};
    // Each pair is whether the entry is from the hub, and its index in its own list. By age in
    // days this reads 1, 2, 2, 5, 9, and then the two without a usable date, which go last. In
    // both ties, at 2 days and among the undated, the peer comes before the hub.
    const QList<MergedRequest> expected{{false, 3}, {false, 1}, {true, 0}, {true, 1}, {false, 0}, {false, 2}, {true, 2}};
    EXPECT_EQ(byRecency(peers, hub), expected);
}

// The same status, direction and known book go to both functions, which makes the differences
// visible: a pending outgoing request can be cancelled with a peer but just deleted with the hub.
TEST(RequestRules, SheetRows) {
    using A = RequestAction;
    struct Case {
        const char* status;
        bool incoming;
        bool book;
        QList<A> peer;
        QList<A> hub;
    };
    // ViewBook leads the rows whenever a book is known. An accepted peer request offers no Delete:
    // the incoming side gets MarkReturned and the outgoing side GiveBack, while the hub's version
    // can still be deleted.
    const Case cases[] = {
        {"pending", true, true, {A::ViewBook, A::Approve, A::Reject, A::Delete}, {A::ViewBook, A::Approve, A::Reject, A::Delete}},
        {"pending", false, false, {A::Cancel, A::Delete}, {A::Delete}},
        // A request that became a loan ends with the book back.
        {"accepted", true, false, {A::MarkReturned}, {A::Delete}},
        {"accepted", false, true, {A::ViewBook, A::GiveBack}, {A::ViewBook, A::Delete}},
        {"rejected", false, true, {A::ViewBook, A::Delete}, {A::ViewBook, A::Delete}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peerRequestActions(QLatin1String(c.status), c.incoming, c.book), c.peer) << c.status << c.incoming;
        EXPECT_EQ(hubRequestActions(QLatin1String(c.status), c.incoming, c.book), c.hub) << c.status << c.incoming;
    }
}

TEST(RequestRules, CardTextsAndColours) {
    EXPECT_EQ(statusColor(QStringLiteral("accepted")), QColor(0x4C, 0xAF, 0x50));
    EXPECT_EQ(statusColor(QStringLiteral("rejected")), QColor(0xF4, 0x43, 0x36));
    EXPECT_EQ(statusColor(QStringLiteral("failed")), QColor(0xFF, 0x57, 0x22));
    // "returned" has no colour of its own and shares that of "pending".
    EXPECT_EQ(statusColor(QStringLiteral("returned")), statusColor(QStringLiteral("pending")));
    HubRequest r = hubRequest(1, "pending", "", std::nullopt);
    r.isbn = "9780141439518";
    r.requesterNodeId = "node-a";
    r.lenderDisplayName = "Lena's books";
    // The request carries no title, so the ISBN takes its place.
    EXPECT_EQ(hubTitle(r), QStringLiteral("9780141439518"));
    // Incoming means the other side is the requester. No display name is set for it, so the node
    // id is shown; the outgoing case has the lender's name.
    EXPECT_EQ(hubOtherName(r, true), QStringLiteral("node-a"));
    EXPECT_EQ(hubOtherName(r, false), QStringLiteral("Lena's books"));
    // As the core's rows read: a whole-number peer id reads as text.
    const PeerRequest linked = PeerRequest::fromJson({{"peer_id", 4}, {"peer_url", "http://127.0.0.1:9"}, {"peer_name", "Bob"}});
    ASSERT_TRUE(peerLinkOf(linked, QStringLiteral("Unknown")));
    EXPECT_EQ(peerLinkOf(linked, QStringLiteral("Unknown"))->peerId, QStringLiteral("4"));
    // An id alone is not enough: with an empty address there is no link.
    EXPECT_FALSE(peerLinkOf(PeerRequest::fromJson({{"peer_id", 4}, {"peer_url", ""}}), QStringLiteral("Unknown")));
    // Both lists hold the id "5", once sent as a number and once as text. The incoming list is
    // matched first and only its entry changes, so the same id in the outgoing list keeps its
    // status.
    QList<PeerRequest> in{PeerRequest::fromJson({{"id", 5}, {"status", "pending"}})};
    QList<PeerRequest> out{PeerRequest::fromJson({{"id", "5"}, {"status", "pending"}})};
    EXPECT_TRUE(applyOptimisticStatus(in, out, QStringLiteral("5"), QStringLiteral("accepted")));
    EXPECT_EQ(in[0].status, QStringLiteral("accepted"));
    EXPECT_EQ(out[0].status, QStringLiteral("pending"));
    // No match in either list is reported as false.
    EXPECT_FALSE(applyOptimisticStatus(in, out, QStringLiteral("6"), QStringLiteral("accepted")));
}

// A value names a local file only if it resolves to an ordinary file of limited size inside the
// covers folder. Anything else local falls back to the cover found by ISBN, and web addresses and
// API paths pass through as they are.
TEST(RequestRules, APeersCoverNamesOnlyFilesOfTheOwnCoversFolder) {
    QTemporaryDir dir;
    const QString covers = dir.filePath(QStringLiteral("covers"));
    ASSERT_TRUE(QDir().mkpath(covers));
    // Only the size matters to the rule, so the file is resized and gets no real content.
    const auto write = [](const QString& path, qint64 size) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    };
    write(QDir(covers).filePath(QStringLiteral("b1.jpg")), 100);
    // One byte above the limit, the smallest size that has to be refused.
    write(QDir(covers).filePath(QStringLiteral("huge.jpg")), kMaxLocalCoverBytes + 1);
    write(dir.filePath(QStringLiteral("secret.txt")), 10);
    // The link's own path lies in the covers folder but its target does not, so comparing path
    // texts would not be enough.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("secret.txt")), QDir(covers).filePath(QStringLiteral("link.jpg"))));
    // Opening a pipe for reading can block until someone writes to it, so the kind of file has to
    // be checked before it is opened.
    ASSERT_EQ(mkfifo(QDir(covers).filePath(QStringLiteral("fifo.jpg")).toLocal8Bit().constData(), 0600), 0);
    // The expected path is canonical, since the temporary folder may itself be reached through a
    // link.
    const QString inside = QFileInfo(QDir(covers).filePath(QStringLiteral("b1.jpg"))).canonicalFilePath();
    const std::optional<QString> isbn = QStringLiteral("9780141439518");
    // Taken without any cover value, this is the fallback the refused rows below are compared
    // with.
    const std::optional<QString> byIsbn = requestCover(std::nullopt, isbn, covers);
    ASSERT_TRUE(byIsbn && byIsbn->startsWith(QLatin1String("https://")));
    struct Case {
        QString value;
        std::optional<QString> shown;
    };
    // The bare name and the full path of b1.jpg lead to the same file. The "../secret.txt" row
    // begins with the folder's path and still ends outside it, while "/api/books/1/cover" looks
    // like an absolute path but is not treated as a file.
    const Case cases[] = {
        {QStringLiteral("https://example.org/c.jpg"), QStringLiteral("https://example.org/c.jpg")},
        {QStringLiteral("/api/books/1/cover"), QStringLiteral("/api/books/1/cover")},
        {QStringLiteral("b1.jpg"), inside},
        {QDir(covers).filePath(QStringLiteral("b1.jpg")), inside},
        {dir.filePath(QStringLiteral("secret.txt")), byIsbn},
        {QDir(covers).filePath(QStringLiteral("../secret.txt")), byIsbn},
        {QDir(covers).filePath(QStringLiteral("link.jpg")), byIsbn},
        {QDir(covers).filePath(QStringLiteral("fifo.jpg")), byIsbn},
        {QDir(covers).filePath(QStringLiteral("huge.jpg")), byIsbn},
        {QStringLiteral("/dev/zero"), byIsbn},
    };
    for (const Case& c : cases) EXPECT_EQ(requestCover(c.value, isbn, covers), c.shown) << c.value.toStdString();
    // With neither an ISBN nor a covers folder there is nothing to fall back on, so no cover is
    // shown.
    EXPECT_EQ(requestCover(QStringLiteral("/dev/zero"), std::nullopt, std::nullopt), std::nullopt);
}

// Relay credentials count only when the address and a mailbox id are both there; an empty mailbox
// id is the same as none.
TEST(RequestRules, TheBannerOfAnAcceptedConnection) {
    struct Case {
        QJsonObject peer;
        bool relay;
    };
    const Case cases[] = {
        {{{"name", "Bob"}, {"url", "http://127.0.0.1:1"}, {"relay_url", "http://relay"}, {"mailbox_id", "m1"}}, true},
        {{{"name", "Bob"}, {"relay_url", "http://relay"}, {"mailbox_id", ""}}, false},
        {{{"relay_url", "http://relay"}}, false},
    };
    for (const Case& c : cases) {
        const EphemeralPeerFlash flash = connectedPeerFlash(c.peer, 7);
        // The id is the one the caller passes in, not something read from the peer's data.
        EXPECT_EQ(flash.id, 7);
        EXPECT_EQ(flash.hasRelayCredentials, c.relay);
        EXPECT_FALSE(flash.isPending);
    }
    EXPECT_EQ(connectedPeerFlash(QJsonObject{}, 1).name, QString());
    // Only a whole number is an id: 3 is taken, while the text "3" and 2.5 give nothing and are
    // not converted or rounded.
    EXPECT_EQ(pendingPeerId(QJsonObject{{"id", 3}}), 3);
    EXPECT_EQ(pendingPeerId(QJsonObject{{"id", "3"}}), std::nullopt);
    EXPECT_EQ(pendingPeerId(QJsonObject{{"id", 2.5}}), std::nullopt);
}

}  // namespace
