/*
 * Turns what the local network, the peer, the directory and the relay report into the next step of
 * loading a peer's catalogue. One group settles which address and UUID may count as the peer's: a
 * sighting yields a candidate, and the identity it then gives is held against what was known
 * before. The rest choose between a delta, a full read and leaving things alone, merge directory
 * rows into the shown books, and decide whether another relay page follows. No state is kept
 * between calls; the caller passes in the facts and carries out the answer.
 */
#include "state/peer_catalogue_steps.h"

#include <QDebug>
#include <QHash>
#include <QHostAddress>
#include <QUrl>

#include "backends/hub_directory_backend.h"
#include "utils/cover_url_resolver.h"
#include "utils/isbn_validator.h"

namespace peer_catalogue_steps {

namespace {

// Both sides of a comparison must go through this. An ISBN the validator cannot turn into an
// ISBN-13 stays as given, so it still matches an identical string.
QString isbnKey(const QString& isbn) {
    return IsbnValidator::toIsbn13(isbn).value_or(isbn);
}

// QUrl adds the brackets an IPv6 literal needs before its port, which joining the strings by hand
// would miss.
QString addressOf(const LanSighting& p) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(p.host);
    url.setPort(p.port);
    return url.toString();
}

}  // namespace

void log(const QString& line) {
    qInfo().noquote() << line;
}

QString orNull(const std::optional<QString>& v) {
    return v ? *v : QStringLiteral("null");
}

QString orNull(const std::optional<int64_t>& v) {
    return v ? QString::number(*v) : QStringLiteral("null");
}

bool isRelayAddress(const QString& url) {
    return url.startsWith(QLatin1String("relay://"));
}

bool usableNodeId(const std::optional<QString>& id) {
    return id && !id->isEmpty() && !HubDirectoryBackend::isPlaceholderNodeId(*id);
}

std::optional<QString> lanCandidate(const QList<LanSighting>& seen, const PeerCatalogueInputs& in) {
    if (!isRelayAddress(in.peerUrl)) return std::nullopt;
    std::optional<LanSighting> byName;
    for (const LanSighting& p : seen) {
        // An announced host is used only as an address literal, so it cannot add a path or
        // name another host.
        if (QHostAddress(p.host).isNull() || p.port < 1 || p.port > 65535) continue;
        // What a library announces is not proof of who it is: its configuration must agree
        // before anything is sent to it or stored.
        if (usableNodeId(in.nodeId) && p.libraryId == in.nodeId) return addressOf(p);
        // Remembered rather than returned, because a later sighting may still carry the node id:
        // with a name match first and an id match second, the second is the answer.
        if (!byName && p.name == in.peerName) byName = p;
    }
    if (!byName) return std::nullopt;
    return addressOf(*byName);
}

std::optional<QString> storedSigningKey(const QList<Peer>& peers, int peerId) {
    std::optional<QString> key;
    for (const Peer& p : peers) {
        // The loop runs to the end, so the last row with this id and a key would win. An empty key
        // counts as none.
        if (p.id == peerId && p.ed25519PublicKey && !p.ed25519PublicKey->isEmpty()) key = p.ed25519PublicKey;
    }
    return key;
}

std::optional<QString> confirmedLanUuid(const std::optional<PeerIdentity>& identity, const std::optional<QString>& expectedUuid,
                                        const std::optional<QString>& storedKey) {
    if (!identity || !identity->libraryUuid) return std::nullopt;
    if (expectedUuid && *identity->libraryUuid != *expectedUuid) return std::nullopt;
    // With a key stored, an identity that gives no key fails just like one that gives another key.
    if (storedKey && identity->ed25519PublicKey != storedKey) return std::nullopt;
    // Neither a known UUID nor a stored key: nothing to confirm the candidate against.
    if (!expectedUuid && !storedKey) return std::nullopt;
    // Without an expected UUID the stored key alone has vouched for the candidate, so this UUID
    // may be new to the caller.
    return identity->libraryUuid;
}

std::optional<QString> knownPeerAddress(const PeerCatalogueInputs& in, const PeerCatalogueState& s) {
    // A local-network candidate not yet confirmed would name its own UUID, which must not
    // become the peer's.
    if (s.lanUrl && s.lanValidated) return s.lanUrl;
    if (!isRelayAddress(in.peerUrl)) return in.peerUrl;
    return std::nullopt;
}

// A delta needs a stored peer, hence the id of at least 1; a relay read does not. With credentials
// and peerId 0, shown books end in Done, while an empty screen ends in RelaySync.
OpeningEnd openingEnd(bool anyShown, const PeerCatalogueInputs& in) {
    if (anyShown) return in.hasRelayCredentials && in.peerId >= 1 ? OpeningEnd::DeltaSync : OpeningEnd::Done;
    return in.hasRelayCredentials ? OpeningEnd::RelaySync : OpeningEnd::Done;
}

// Equal counts do not prove equal books, so the offline copy is read again even at 120 shown and
// 120 live.
bool needsFullRefresh(int64_t shownCount, int64_t liveTotal, bool cacheShown) {
    return liveTotal != shownCount || cacheShown;
}

// The id stays unset, and an empty ISBN becomes an absent one.
Book snapshotBook(const corewire::CoreCatalogEntry& row) {
    Book::Fields f;
    f.title = QString::fromStdString(row.title);
    if (!row.isbn.empty()) f.isbn = QString::fromStdString(row.isbn);
    if (row.author) f.author = QString::fromStdString(*row.author);
    if (row.coverUrl) f.coverUrl = QString::fromStdString(*row.coverUrl);
    f.owned = true;
    f.isPrivate = false;
    return Book(std::move(f));
}

DirectorySnapshot directorySnapshotOf(const std::optional<corewire::CoreHubCatalogResult>& result) {
    DirectorySnapshot out;
    if (!result) return out;
    out.source = QString::fromStdString(result->source);
    if (result->error) out.error = QString::fromStdString(*result->error);
    if (result->entries) {
        out.books.reserve(static_cast<qsizetype>(result->entries->size()));
        for (const corewire::CoreCatalogEntry& row : *result->entries) out.books.append(snapshotBook(row));
    }
    return out;
}

// The result starts as a copy of the shown list and additions go to its end, so an index into the
// shown list stays valid in the result. Rows are matched against the shown list alone, not against
// rows added before them.
DirectoryMerge mergeDirectoryRows(const QList<Book>& shown, const std::vector<corewire::CoreCatalogEntry>& rows) {
    DirectoryMerge out{shown, false};
    // Indexes into the shown list; a later book replaces an earlier one under the same key.
    QHash<QString, qsizetype> byIsbn, byTitle;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const Book& b = shown[i];
        if (b.isbn() && !b.isbn()->isEmpty()) byIsbn.insert(isbnKey(*b.isbn()), i);
        if (!b.title().isEmpty()) byTitle.insert(b.title().toLower(), i);
    }
    // Which shown books were replaced already (by index into the shown list).
    QList<bool> replaced(shown.size(), false);
    for (const corewire::CoreCatalogEntry& row : rows) {
        const QString isbn = QString::fromStdString(row.isbn);
        const QString title = QString::fromStdString(row.title);
        if (isbn.isEmpty() && title.isEmpty()) continue;
        // A row with an ISBN is never tried by title: if its ISBN is unknown it is added, even
        // when a shown book has the same title.
        const auto found = isbn.isEmpty() ? byTitle.constFind(title.toLower()) : byIsbn.constFind(isbnKey(isbn));
        const bool matched = isbn.isEmpty() ? found != byTitle.constEnd() : found != byIsbn.constEnd();
        if (!matched) {
            out.books.append(snapshotBook(row));
            out.changed = true;
            continue;
        }
        const qsizetype at = *found;
        const Book& match = shown[at];
        const QString newTitle = title.isEmpty() ? match.title() : title;
        // An empty author in the row counts as missing, so it cannot erase the one the book has.
        const std::optional<QString> rowAuthor =
            row.author && !row.author->empty() ? std::optional<QString>(QString::fromStdString(*row.author)) : std::nullopt;
        const std::optional<QString> newAuthor = rowAuthor ? rowAuthor : match.author();
        if (newTitle == match.title() && newAuthor == match.author()) continue;
        // The first row that corrects a book wins. A row that changed nothing has already been
        // passed over above and does not use up this turn.
        if (replaced[at]) continue;
        // The replacement is built from nothing, so whatever must survive from the shown book has
        // to be copied here.
        Book::Fields f;
        f.id = match.id();
        f.title = newTitle;
        f.isbn = match.isbn();
        f.summary = match.summary();
        f.author = newAuthor;
        f.owned = true;
        f.isPrivate = false;
        if (row.coverUrl) {
            f.coverUrl = QString::fromStdString(*row.coverUrl);
        } else {
            f.coverUrl = match._rebaseLocal(CoverUrlResolver::resolveForLocal(match.coverUrl(), match.isbn()));
        }
        out.books[at] = Book(std::move(f));
        replaced[at] = true;
        out.changed = true;
    }
    return out;
}

DeltaFollowUp deltaFollowUp(const PeerDeltaOutcome& outcome, bool fallbackOnFailure) {
    using Next = DeltaFollowUp::Next;
    switch (outcome.kind) {
        case PeerDeltaOutcome::Kind::Applied:
            return {Next::ReloadStored, std::nullopt};
        case PeerDeltaOutcome::Kind::ResetRequired:
            // The copy is of no use until it is read again in full, whoever asked.
            return {Next::LegacySync, outcome.cursor};
        // The core's copy gained nothing in either case, so the caller's flag alone decides
        // whether a full read follows.
        case PeerDeltaOutcome::Kind::Unchanged:
        case PeerDeltaOutcome::Kind::Failed:
            break;
    }
    return {fallbackOnFailure ? Next::LegacySync : Next::Skip, std::nullopt};
}

StoredReload storedReload(const std::optional<PeerCatalogue>& copy, qsizetype shownCount) {
    if (!copy) return StoredReload::Unreadable;
    // An empty copy is shown only when nothing is on screen: 0 stored against 12 shown keeps the
    // 12.
    if (copy->books.isEmpty() && shownCount > 0) return StoredReload::KeepShown;
    return StoredReload::Show;
}

ChangeVerdict changeVerdict(const PeerCatalogueInputs& in, const std::optional<QString>& ownNodeId,
                            const PeerCatalogueChange& change, bool syncInFlight) {
    // The lower bound keeps two unset ids of 0 from matching each other; the empty checks below do
    // the same for the UUIDs. Either match is enough.
    const bool byId = in.peerId >= 1 && in.peerId == change.peerId;
    const bool byUuid =
        ownNodeId && !ownNodeId->isEmpty() && !change.peerLibraryUuid.isEmpty() && *ownNodeId == change.peerLibraryUuid;
    if (!byId && !byUuid) return ChangeVerdict::NotThisPeer;
    return syncInFlight ? ChangeVerdict::Busy : ChangeVerdict::DeltaSync;
}

bool manifestRenamesPeer(const PeerManifest& manifest, const std::optional<QString>& ownNodeId) {
    // An empty optional differs from any string, so when no UUID is known yet, one named by the
    // manifest counts as new.
    return !manifest.libraryUuid.isEmpty() && manifest.libraryUuid != ownNodeId;
}

bool manifestUnchanged(const PeerManifest& manifest, bool anyShown, const std::optional<QString>& keptHash) {
    // Without the digest check, a missing digest would equal a missing kept one and pass for
    // unchanged.
    return manifest.catalogHash && anyShown && keptHash == manifest.catalogHash;
}

RelayPageStep relayPageStep(qsizetype collected, int64_t total, const PeerPage& page) {
    RelayPageStep step;
    // A total of 0 never counts as complete. With a total of 250, 100 collected books lead on to
    // the next cursor and 250 end the read.
    step.complete = total >= 1 && collected >= total;
    // An empty page ends the read even if it carries a cursor, so a relay that keeps answering
    // with nothing cannot hold the caller in a loop.
    if (!step.complete && page.nextCursor && !page.books.isEmpty()) step.nextCursor = page.nextCursor;
    return step;
}

}  // namespace peer_catalogue_steps
