// The peer catalogue's decisions, each a table of what it was given and what it answers.

#include <gtest/gtest.h>

#include "state/peer_catalogue_steps.h"

namespace {

namespace pcs = peer_catalogue_steps;

// An ISBN or author left out stays nullopt, which the merge cases keep distinct from an empty
// string.
Book stepsBook(const char* title, std::optional<QString> isbn = std::nullopt, std::optional<QString> author = std::nullopt) {
    Book::Fields f;
    f.title = QString::fromUtf8(title);
    f.isbn = std::move(isbn);
    f.author = std::move(author);
    return Book(std::move(f));
}

// A directory row as the core hands it over. Its ISBN is a plain string, so a row without one
// passes "", unlike a Book, where the ISBN is optional.
corewire::CoreCatalogEntry stepsRow(std::string isbn, std::string title, std::optional<std::string> author = std::nullopt,
                                    std::optional<std::string> cover = std::nullopt) {
    return corewire::CoreCatalogEntry{std::move(isbn), std::move(title), std::move(author), std::move(cover), std::nullopt};
}

// Inputs for a peer named Rue, the name the LAN sightings are matched against. Cases pass peerId 0
// for a peer without an id of its own.
PeerCatalogueInputs stepsInputs(QString url, std::optional<QString> nodeId = std::nullopt, int peerId = 4, bool relay = false) {
    PeerCatalogueInputs in;
    in.peerId = peerId;
    in.peerName = QStringLiteral("Rue");
    in.peerUrl = std::move(url);
    in.nodeId = std::move(nodeId);
    in.hasRelayCredentials = relay;
    return in;
}

// The part of a book the merge cases compare. The defaulted equality lets whole lists be checked
// with one EXPECT_EQ, covering order and length too; covers are not part of it and need their own
// check.
struct SummaryRow {
    QString title;
    std::optional<QString> author;
    bool operator==(const SummaryRow&) const = default;
};

QList<SummaryRow> stepsSummary(const QList<Book>& books) {
    QList<SummaryRow> out;
    for (const Book& b : books) out.append({b.title(), b.author()});
    return out;
}

// Picks an address to try from the sightings, for a peer known just by a relay URL. A matching
// node id beats list order: impostor comes first and bears the right name, yet byId is chosen.
// Alone, impostor is still picked, so a candidate is no proof of who answers there;
// confirmedLanUuid decides that.
TEST(PeerCatalogueSteps, LanCandidate) {
    const QString relayUrl = QStringLiteral("relay://mailbox");
    const LanSighting impostor{QStringLiteral("Rue"), QStringLiteral("127.0.0.2"), 8001, QStringLiteral("other")};
    const LanSighting byId{QStringLiteral("Renamed"), QStringLiteral("127.0.0.3"), 8002, QStringLiteral("uuid-rue")};
    const LanSighting byHostName{QStringLiteral("Rue"), QStringLiteral("rue.local"), 8003, std::nullopt};
    const LanSighting badPort{QStringLiteral("Rue"), QStringLiteral("127.0.0.4"), 0, std::nullopt};
    struct Case {
        const char* name;
        PeerCatalogueInputs in;
        QList<LanSighting> seen;
        std::optional<QString> expected;
    };
    // In the placeholder case the sighting has the very id "peer_4" and a usable address, but
    // another name. The expected nullopt shows that such an id is not compared at all.
    const Case cases[] = {
        {"node id wins over an earlier name", stepsInputs(relayUrl, QStringLiteral("uuid-rue")), {impostor, byId},
         QStringLiteral("http://127.0.0.3:8002")},
        {"name when no id matches", stepsInputs(relayUrl, QStringLiteral("uuid-rue")), {impostor}, QStringLiteral("http://127.0.0.2:8001")},
        {"placeholder id is matched by name only", stepsInputs(relayUrl, QStringLiteral("peer_4")),
         {LanSighting{QStringLiteral("Other"), QStringLiteral("127.0.0.5"), 9, QStringLiteral("peer_4")}}, std::nullopt},
        {"host names and bad ports are never used", stepsInputs(relayUrl), {byHostName, badPort}, std::nullopt},
        {"a peer with an address is not looked for", stepsInputs(QStringLiteral("http://127.0.0.1:9")), {impostor}, std::nullopt},
        {"nobody seen", stepsInputs(relayUrl), {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pcs::lanCandidate(c.seen, c.in), c.expected) << c.name;
}

// Confirming gives back the uuid the answering device stated, and needs at least one known value
// to agree and none to contradict. A matching key with no uuid known before yields the new
// "uuid-new", whereas a matching uuid with a different stored key yields nothing.
TEST(PeerCatalogueSteps, LanConfirmation) {
    const auto identity = [](std::optional<QString> uuid, std::optional<QString> key) {
        PeerIdentity id;
        id.libraryUuid = std::move(uuid);
        id.ed25519PublicKey = std::move(key);
        return std::optional<PeerIdentity>(id);
    };
    const std::optional<QString> u = QStringLiteral("uuid-rue");
    const std::optional<QString> k = QStringLiteral("key-rue");
    const std::optional<QString> none;
    struct Case {
        const char* name;
        std::optional<PeerIdentity> identity;
        std::optional<QString> expectedUuid, storedKey, confirmed;
    };
    const Case cases[] = {
        {"both agree", identity(u, k), u, k, u},
        {"uuid agrees, no key stored", identity(u, none), u, none, u},
        {"key agrees, uuid unknown before", identity(QStringLiteral("uuid-new"), k), none, k, QStringLiteral("uuid-new")},
        {"another uuid", identity(QStringLiteral("uuid-x"), k), u, k, none},
        {"another key", identity(u, QStringLiteral("key-x")), u, k, none},
        {"nothing to confirm against", identity(u, k), none, none, none},
        {"no uuid said", identity(none, k), u, k, none},
        {"no answer", std::nullopt, u, k, none},
    };
    for (const Case& c : cases) EXPECT_EQ(pcs::confirmedLanUuid(c.identity, c.expectedUuid, c.storedKey), c.confirmed) << c.name;

    // Peers a and c share id 4, but c holds a null string as its key. The lookup must report that
    // as nullopt, so that an empty key cannot later count as a value to confirm against.
    Peer a, b, c;
    a.id = 4;
    a.ed25519PublicKey = QStringLiteral("key-rue");
    b.id = 5;
    b.ed25519PublicKey = QStringLiteral("key-other");
    c.id = 4;
    c.ed25519PublicKey = QString();
    EXPECT_EQ(pcs::storedSigningKey({a, b, c}, 4), QStringLiteral("key-rue"));
    EXPECT_EQ(pcs::storedSigningKey({b, c}, 4), std::nullopt);
}

// A LAN address counts here once lanValidated is set. The unconfirmed state keeps the same lanUrl
// and clears just the flag, so the differing results come from the flag alone: the stored http
// address is used instead, and a relay URL gives nullopt, as it is no address to connect to.
TEST(PeerCatalogueSteps, KnownPeerAddress) {
    PeerCatalogueState confirmed;
    confirmed.lanUrl = QStringLiteral("http://127.0.0.3:8002");
    confirmed.lanValidated = true;
    PeerCatalogueState unconfirmed = confirmed;
    unconfirmed.lanValidated = false;
    struct Case {
        const char* name;
        PeerCatalogueInputs in;
        PeerCatalogueState s;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"confirmed candidate", stepsInputs(QStringLiteral("relay://m")), confirmed, QStringLiteral("http://127.0.0.3:8002")},
        {"unconfirmed candidate, relay peer", stepsInputs(QStringLiteral("relay://m")), unconfirmed, std::nullopt},
        {"unconfirmed candidate, stored address", stepsInputs(QStringLiteral("http://127.0.0.1:9")), unconfirmed,
         QStringLiteral("http://127.0.0.1:9")},
        {"relay peer alone", stepsInputs(QStringLiteral("relay://m")), PeerCatalogueState{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(pcs::knownPeerAddress(c.in, c.s), c.expected) << c.name;
}

TEST(PeerCatalogueSteps, OpeningEnd) {
    struct Case {
        bool anyShown;
        bool relay;
        int peerId;
        pcs::OpeningEnd expected;
    };
    // With books shown, a delta sync needs both relay credentials and a peer id, so id 0 ends in
    // Done. With nothing shown, the relay sync runs even for id 0. Without credentials both ways
    // end in Done.
    const Case cases[] = {
        {true, true, 4, pcs::OpeningEnd::DeltaSync},  {true, true, 0, pcs::OpeningEnd::Done},
        {true, false, 4, pcs::OpeningEnd::Done},      {false, true, 4, pcs::OpeningEnd::RelaySync},
        {false, true, 0, pcs::OpeningEnd::RelaySync}, {false, false, 4, pcs::OpeningEnd::Done},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pcs::openingEnd(c.anyShown, stepsInputs(QStringLiteral("relay://m"), std::nullopt, c.peerId, c.relay)), c.expected)
            << c.anyShown << c.relay << c.peerId;
    }
    // Equal numbers need no refresh unless the flag forces one; differing numbers, 3 and 4, need
    // it without the flag.
    EXPECT_FALSE(pcs::needsFullRefresh(3, 3, false));
    EXPECT_TRUE(pcs::needsFullRefresh(3, 3, true));
    EXPECT_TRUE(pcs::needsFullRefresh(3, 4, false));
}

TEST(PeerCatalogueSteps, DirectorySnapshot) {
    EXPECT_EQ(pcs::directorySnapshotOf(std::nullopt).source, std::nullopt);
    EXPECT_TRUE(pcs::directorySnapshotOf(std::nullopt).books.isEmpty());

    // A failed result has a null row pointer, so the snapshot must give an empty list without
    // reading through it, while still passing on the error and the source.
    corewire::CoreHubCatalogResult failed{nullptr, "hub", std::string("offline")};
    const pcs::DirectorySnapshot none = pcs::directorySnapshotOf(failed);
    EXPECT_TRUE(none.books.isEmpty());
    EXPECT_EQ(none.error, QStringLiteral("offline"));
    EXPECT_EQ(none.source, QStringLiteral("hub"));

    auto rows = std::make_shared<const std::vector<corewire::CoreCatalogEntry>>(std::vector<corewire::CoreCatalogEntry>{
        stepsRow("9780441013593", "Dune", std::string("Herbert"), std::string("http://covers/dune.jpg")), stepsRow("", "Emma")});
    const pcs::DirectorySnapshot some = pcs::directorySnapshotOf(corewire::CoreHubCatalogResult{rows, "cache", std::nullopt});
    // Must be an assertion that stops the test, since the checks below index both books.
    ASSERT_EQ(some.books.size(), 2);
    EXPECT_EQ(some.books[0].isbn(), QStringLiteral("9780441013593"));
    EXPECT_EQ(some.books[0].author(), QStringLiteral("Herbert"));
    // The empty ISBN of the second row turns into nullopt, not an empty string. That row gives no
    // more than a title, and still has to come out as owned and not private.
    EXPECT_EQ(some.books[1].isbn(), std::nullopt);
    EXPECT_TRUE(some.books[1].owned());
    EXPECT_FALSE(some.books[1].isPrivate());
    EXPECT_EQ(some.error, std::nullopt);
}

TEST(PeerCatalogueSteps, DirectoryMerge) {
    // Dune is held under its ISBN-10. Dropping the check digit of 0441013597, putting 978 in front
    // and computing a new check digit gives 9780441013593, the form the rows below use.
    const QList<Book> shown{stepsBook("Dune", QStringLiteral("0441013597"), QStringLiteral("F. Herbert")), stepsBook("Emma")};
    struct Case {
        const char* name;
        std::vector<corewire::CoreCatalogEntry> rows;
        bool changed;
        QList<SummaryRow> expected;
    };
    // A row's empty title leaves the shown one in place, so "Dune" survives the author correction.
    // Titles match regardless of case and the row's spelling then takes over. The second Emma row
    // neither overwrites the first nor is appended, so the list stays at two. The ISBN-13 form
    // alone does not count as a change.
    const Case cases[] = {
        {"nothing new", {stepsRow("9780441013593", "Dune", std::string("F. Herbert")), stepsRow("", "Emma")}, false,
         {{"Dune", QStringLiteral("F. Herbert")}, {"Emma", std::nullopt}}},
        // An ISBN-10 and its ISBN-13 are one book.
        {"author corrected by ISBN", {stepsRow("9780441013593", "", std::string("Frank Herbert"))}, true,
         {{"Dune", QStringLiteral("Frank Herbert")}, {"Emma", std::nullopt}}},
        {"title corrected by title match", {stepsRow("", "emma", std::string("Austen"))}, true,
         {{"Dune", QStringLiteral("F. Herbert")}, {"emma", QStringLiteral("Austen")}}},
        {"unmatched row added", {stepsRow("9780141439600", "A Tale of Two Cities")}, true,
         {{"Dune", QStringLiteral("F. Herbert")}, {"Emma", std::nullopt}, {"A Tale of Two Cities", std::nullopt}}},
        {"a book is replaced once", {stepsRow("", "Emma", std::string("First")), stepsRow("", "Emma", std::string("Second"))}, true,
         {{"Dune", QStringLiteral("F. Herbert")}, {"Emma", QStringLiteral("First")}}},
        {"rows without isbn and title are skipped", {stepsRow("", "")}, false, {{"Dune", QStringLiteral("F. Herbert")}, {"Emma", std::nullopt}}},
    };
    for (const Case& c : cases) {
        const pcs::DirectoryMerge merged = pcs::mergeDirectoryRows(shown, c.rows);
        EXPECT_EQ(merged.changed, c.changed) << c.name;
        EXPECT_EQ(stepsSummary(merged.books), c.expected) << c.name;
    }
    // Checked apart because SummaryRow has no cover. Index 1 relies on the merge keeping the order
    // of the shown books.
    const pcs::DirectoryMerge covered = pcs::mergeDirectoryRows(shown, {stepsRow("", "Emma", std::string("Austen"), std::string("http://c/e.jpg"))});
    EXPECT_EQ(covered.books[1].coverUrl(), QStringLiteral("http://c/e.jpg"));
}

TEST(PeerCatalogueSteps, DeltaFollowUp) {
    using Next = pcs::DeltaFollowUp::Next;
    struct Case {
        PeerDeltaOutcome outcome;
        bool fallback;
        Next next;
        std::optional<int64_t> pending;
    };
    // The fallback flag matters just for unchanged and failed outcomes: with it they lead to a
    // legacy sync, without it to Skip. Applied changes reload the stored catalogue either way. The
    // pending cursor comes from a reset, 42 here, and stays empty if the reset named none.
    const Case cases[] = {
        {PeerDeltaOutcome::appliedChanges(3), false, Next::ReloadStored, std::nullopt},
        {PeerDeltaOutcome::appliedChanges(3), true, Next::ReloadStored, std::nullopt},
        {PeerDeltaOutcome::unchanged(), true, Next::LegacySync, std::nullopt},
        {PeerDeltaOutcome::unchanged(), false, Next::Skip, std::nullopt},
        {PeerDeltaOutcome::failed(QStringLiteral("error:x")), true, Next::LegacySync, std::nullopt},
        {PeerDeltaOutcome::failed(QStringLiteral("error:x")), false, Next::Skip, std::nullopt},
        // A reset reads in full whoever asked.
        {PeerDeltaOutcome::resetRequired(42), false, Next::LegacySync, 42},
        {PeerDeltaOutcome::resetRequired(std::nullopt), false, Next::LegacySync, std::nullopt},
    };
    for (const Case& c : cases) {
        const pcs::DeltaFollowUp got = pcs::deltaFollowUp(c.outcome, c.fallback);
        EXPECT_EQ(got.next, c.next) << c.outcome.coreText().toStdString() << c.fallback;
        EXPECT_EQ(got.pendingCursor, c.pending) << c.outcome.coreText().toStdString();
    }

    // An empty stored catalogue must not wipe what is on screen: with 2 it gives KeepShown, with 0
    // there is nothing to lose and it gives Show. A catalogue that could not be read, nullopt, is
    // kept apart from an empty one.
    PeerCatalogue empty, some;
    some.books = {stepsBook("Dune")};
    EXPECT_EQ(pcs::storedReload(std::nullopt, 2), pcs::StoredReload::Unreadable);
    EXPECT_EQ(pcs::storedReload(empty, 2), pcs::StoredReload::KeepShown);
    EXPECT_EQ(pcs::storedReload(empty, 0), pcs::StoredReload::Show);
    EXPECT_EQ(pcs::storedReload(some, 2), pcs::StoredReload::Show);
}

TEST(PeerCatalogueSteps, ChangeVerdict) {
    const std::optional<QString> own = QStringLiteral("uuid-rue");
    struct Case {
        const char* name;
        int inputsPeer;
        std::optional<QString> own;
        PeerCatalogueChange change;
        bool busy;
        pcs::ChangeVerdict expected;
    };
    // Either the id or the uuid is enough: "by uuid" matches although the ids are 0 and 9. The
    // last case has equal values on both sides, 0 with 0 and empty with empty, and must still not
    // match, or a change without identity would be taken for a peer without identity.
    const Case cases[] = {
        {"by id", 4, std::nullopt, {QString(), 4, true}, false, pcs::ChangeVerdict::DeltaSync},
        {"by uuid", 0, own, {QStringLiteral("uuid-rue"), 9, true}, false, pcs::ChangeVerdict::DeltaSync},
        {"busy", 4, own, {QString(), 4, true}, true, pcs::ChangeVerdict::Busy},
        {"another peer", 4, own, {QStringLiteral("uuid-x"), 5, true}, false, pcs::ChangeVerdict::NotThisPeer},
        {"no id of ours and empty uuids", 0, QString(), {QString(), 0, true}, false, pcs::ChangeVerdict::NotThisPeer},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pcs::changeVerdict(stepsInputs(QStringLiteral("relay://m"), std::nullopt, c.inputsPeer), c.own, c.change, c.busy), c.expected)
            << c.name;
    }
}

TEST(PeerCatalogueSteps, RelayManifestAndPages) {
    PeerManifest m;
    m.libraryUuid = QStringLiteral("uuid-rue");
    m.catalogHash = QStringLiteral("h1");
    // A manifest without a uuid does not rename the peer, whatever was known before, while a
    // stated uuid counts as new if none was known.
    EXPECT_FALSE(pcs::manifestRenamesPeer(m, QStringLiteral("uuid-rue")));
    EXPECT_TRUE(pcs::manifestRenamesPeer(m, QStringLiteral("uuid-old")));
    EXPECT_TRUE(pcs::manifestRenamesPeer(m, std::nullopt));
    EXPECT_FALSE(pcs::manifestRenamesPeer(PeerManifest{}, QStringLiteral("uuid-rue")));

    // Unchanged needs the flag and two equal hashes that are present. Two missing hashes are equal
    // as optionals, yet must not pass as unchanged, or a peer that sends no hash would look up to
    // date.
    EXPECT_TRUE(pcs::manifestUnchanged(m, true, QStringLiteral("h1")));
    EXPECT_FALSE(pcs::manifestUnchanged(m, false, QStringLiteral("h1")));
    EXPECT_FALSE(pcs::manifestUnchanged(m, true, QStringLiteral("h0")));
    EXPECT_FALSE(pcs::manifestUnchanged(m, true, std::nullopt));
    EXPECT_FALSE(pcs::manifestUnchanged(PeerManifest{}, true, std::nullopt));

    // Aggregate order is books, total, next cursor.
    const PeerPage two{{stepsBook("A"), stepsBook("B")}, 5, 2};
    const PeerPage last{{stepsBook("E")}, 5, std::nullopt};
    const PeerPage emptyWithCursor{{}, 5, 9};
    struct Case {
        const char* name;
        qsizetype collected;
        int64_t total;
        PeerPage page;
        bool complete;
        std::optional<int64_t> next;
    };
    // Complete and finished are separate answers. At 5 of 5 the step is complete and drops the
    // page's cursor 2; at 3 of 5 with no cursor it stops incomplete. Cursor 9 of the empty page is
    // not followed, since paging on could continue without collecting anything. A total of 0 means
    // unknown: a bare 2 >= 0 comparison would wrongly report completion.
    const Case cases[] = {
        {"more to come", 2, 5, two, false, 2},
        {"all collected", 5, 5, two, true, std::nullopt},
        {"the last page", 3, 5, last, false, std::nullopt},
        {"an empty page stops", 2, 5, emptyWithCursor, false, std::nullopt},
        {"an unknown total never completes", 2, 0, two, false, 2},
    };
    for (const Case& c : cases) {
        const pcs::RelayPageStep step = pcs::relayPageStep(c.collected, c.total, c.page);
        EXPECT_EQ(step.complete, c.complete) << c.name;
        EXPECT_EQ(step.nextCursor, c.next) << c.name;
    }
}

}  // namespace
