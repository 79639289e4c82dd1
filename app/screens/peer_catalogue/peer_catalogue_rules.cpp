/*
 * Decides, without any widget, what the peer catalogue page shows: which view mode, how old and
 * from where the data is, which books in which order, and which addresses covers and website use.
 * The functions keep no state; the current time, the translations and the peer's addresses come in
 * as arguments, so equal input gives equal output. The source label builds on the local address
 * test, and the typing filter builds on the surname key. Input that cannot be read gives an empty
 * value, a fallback or the text itself rather than an error.
 */
#include "screens/peer_catalogue/peer_catalogue_rules.h"

#include <algorithm>

#include <QHostAddress>
#include <QRegularExpression>

#include "state/peer_catalogue_engine.h"
#include "utils/cover_url_resolver.h"

namespace peer_catalogue_rules {

PeerViewMode nextMode(PeerViewMode mode) {
    switch (mode) {
        case PeerViewMode::coverGrid: return PeerViewMode::shelf;
        case PeerViewMode::shelf: return PeerViewMode::list;
        case PeerViewMode::list: return PeerViewMode::coverGrid;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new mode is not handled.
    return PeerViewMode::coverGrid;
}

PeerViewMode shownMode(PeerViewMode mode, bool peerCoversOn) { return peerCoversOn ? mode : PeerViewMode::shelf; }

QString modeIcon(PeerViewMode mode) {
    switch (mode) {
        case PeerViewMode::coverGrid: return QStringLiteral("view_module");
        case PeerViewMode::shelf: return QStringLiteral("view_day");
        case PeerViewMode::list: return QStringLiteral("view_list");
    }
    return QStringLiteral("view_module");
}

namespace {

// Both placeholder styles are tried because a translation may use either; every occurrence is
// replaced, and a text with neither is returned unchanged.
QString peerWithCount(const TranslateFn& translate, const char* key, qint64 count) {
    QString text = translate(QString::fromLatin1(key));
    const QString n = QString::number(count);
    text.replace(QStringLiteral("%d"), n);
    text.replace(QStringLiteral("{count}"), n);
    return text;
}

// Tries the form with milliseconds first, then the one without. A text that carries no UTC offset
// is read as local time.
std::optional<QDateTime> peerParseTime(const QString& text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t;
}

}  // namespace

QString formatStaleness(const std::optional<QString>& lastSynced, const QDateTime& now, const TranslateFn& translate) {
    if (!lastSynced) return translate(QStringLiteral("never_synced"));
    const std::optional<QDateTime> then = peerParseTime(*lastSynced);
    if (!then) return *lastSynced;
    // Whole units are cut off, not rounded: 3599 seconds give 59 minutes, and 47 hours give 1 day.
    // A time ahead of now gives a negative difference and so reads as just synced.
    const qint64 seconds = then->secsTo(now);
    if (seconds < 60) return translate(QStringLiteral("synced_just_now"));
    const qint64 minutes = seconds / 60;
    if (minutes < 60) return peerWithCount(translate, "synced_minutes_ago", minutes);
    const qint64 hours = minutes / 60;
    if (hours >= 24) return peerWithCount(translate, "synced_days_ago", hours / 24);
    return peerWithCount(translate, "synced_hours_ago", hours);
}

bool isLocalNetworkAddress(const QString& url) {
    const QUrl parsed(url);
    const QString host = parsed.host();
    // A text without a scheme, such as a bare IP with a port, has no host for QUrl and counts as
    // not local.
    if (host.isEmpty()) return false;
    if (host.endsWith(QLatin1String(".local"), Qt::CaseInsensitive)) return true;
    QHostAddress address;
    // Only literal IP addresses parse here and no name is looked up, so any other host name counts
    // as not local.
    if (!address.setAddress(host)) return false;
    if (address.isLoopback() || address.isLinkLocal() || address.isUniqueLocalUnicast()) return true;
    for (const char* subnet : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"}) {
        if (address.isInSubnet(QHostAddress::parseSubnet(QLatin1String(subnet)))) return true;
    }
    return false;
}

// The first case that holds wins: a live peer hides the relay and directory flags, and relay data
// hides a directory snapshot.
SourceLook sourceOf(const PeerCatalogueState& s, const QString& reachedAt, const TranslateFn& translate) {
    if (s.isOnline) {
        if (s.lanUrl || isLocalNetworkAddress(reachedAt)) return {QStringLiteral("wifi"), QStringLiteral("Wi-Fi")};
        return {QStringLiteral("public"), QStringLiteral("Internet")};
    }
    if (s.isRelayLoading || s.relaySynced) return {QStringLiteral("cloud"), QStringLiteral("Internet")};
    if (s.isHubSnapshot) return {QStringLiteral("cloud"), translate(QStringLiteral("peer_source_directory"))};
    return {QStringLiteral("cloud_off"), QStringLiteral("Offline")};
}

QString surnameKey(const Book& book) {
    if (!book.author()) return {};
    const QString trimmed = book.author()->trimmed();
    if (trimmed.isEmpty()) return {};
    // Splitting on runs of white space makes "Anna  Berg" give "berg". A name written "Berg, Anna"
    // gives "anna", as only the position counts.
    const QStringList words = trimmed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    return words.isEmpty() ? QString() : words.last().toLower();
}

QList<Book> typingFilter(const QList<Book>& books, const QString& query) {
    const QString q = query.toLower();
    struct Keyed {
        QString surname, author, title;
        // Points into the caller's list, which must stay unchanged until the results are copied
        // out below.
        const Book* book;
    };
    std::vector<Keyed> kept;
    kept.reserve(size_t(books.size()));
    for (const Book& b : books) {
        if (!q.isEmpty()) {
            const bool hit = b.title().toLower().contains(q) || (b.author() && b.author()->toLower().contains(q)) ||
                             (b.isbn() && b.isbn()->toLower().contains(q));
            if (!hit) continue;
        }
        // The lower-cased keys are made once per kept book, so the sort does not rebuild them at
        // each comparison. Without an author both author keys are empty, which puts those books
        // first.
        kept.push_back({surnameKey(b), b.author().value_or(QString()).toLower(), b.title().toLower(), &b});
    }
    // Stable, so books equal in all three keys keep their incoming order and do not jump about
    // while the reader types.
    std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
        if (a.surname != b.surname) return a.surname < b.surname;
        if (a.author != b.author) return a.author < b.author;
        return a.title < b.title;
    });
    QList<Book> out;
    out.reserve(qsizetype(kept.size()));
    for (const Keyed& k : kept) out.append(*k.book);
    return out;
}

// The copy is stripped when any of the three is set, since a start or finish date alone would also
// tell of the peer's reading.
Book asShownToThisReader(const Book& peerBook) {
    return peerBook.readingStatus() || peerBook.startedReadingAt() || peerBook.finishedReadingAt()
               ? peerBook.copyWithoutReadingStatus()
               : peerBook;
}

std::optional<QUrl> websiteUri(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    if (!t.startsWith(QLatin1String("http://")) && !t.startsWith(QLatin1String("https://"))) t.prepend(QStringLiteral("https://"));
    const QUrl url(t, QUrl::StrictMode);
    // The dot test turns away single words such as "localhost", which parse well as a host.
    if (!url.isValid() || !url.host().contains(QLatin1Char('.'))) return std::nullopt;
    return url;
}

namespace {

// Same scheme, host and port. A missing port counts as the scheme's default, so an https address
// with port 443 written out equals one without it. An empty base never matches.
bool peerSameOrigin(const QUrl& a, const QString& base) {
    const QUrl b(base);
    if (!b.isValid() || b.host().isEmpty()) return false;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

}  // namespace

// A web address on either of the peer's origins is reduced to its path and goes on against
// effectiveUrl, even when it matched the stored address. Such a cover gives none when the book has
// no id or the path lies outside "/api"; it must not fall through to the last line as if it were a
// public address. Everything else is passed on unchanged.
std::optional<QString> peerCoverUrl(const Book& book, const QString& effectiveUrl, const QString& storedUrl) {
    const std::optional<QString>& cover = book.coverUrl();
    if (cover && CoverUrlResolver::isServableRemotely(*cover)) {
        const QUrl url(*cover);
        if (peerSameOrigin(url, effectiveUrl) || peerSameOrigin(url, storedUrl)) {
            // The peer's own file under its full address: asked of the proxy like a path.
            if (!book.id() || !url.path().startsWith(QLatin1String("/api"))) return std::nullopt;
            return CoverUrlResolver::resolveForPeer(book.id(), url.path(), effectiveUrl);
        }
    }
    return CoverUrlResolver::resolveForPeer(book.id(), cover, effectiveUrl);
}

int64_t headerBookCount(int64_t totalBooks, int64_t profileBookCount) {
    // A total of 0 may just mean nothing is loaded yet, so the directory's figure stands in until
    // at least one book is counted.
    return totalBooks >= 1 ? totalBooks : profileBookCount;
}

}  // namespace peer_catalogue_rules
