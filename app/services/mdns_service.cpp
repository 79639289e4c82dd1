/*
 * Announces this library over DNS-SD, browses for others of the same service type and turns what
 * the browse reports into a table of reachable peers. A found or resolved event first passes the
 * own-service filter, then the address resolution, and only with a usable IPv4 address does it
 * become a table entry; a lost event removes entries by name. The table, the own name and address
 * and the two running flags live in one process-wide state that the free functions and the static
 * methods share. The own name and address must be set before events arrive, or the filter cannot
 * recognise this library's own announcement, so announcing comes before browsing. Stale entries
 * are dropped when the table is read, not by a timer.
 */
#include "mdns_service.h"

#include <QDebug>
#include <QHostAddress>
#include <QPair>
#include <QRegularExpression>
#include <QUrl>

#include "platform/dns_sd.h"
#include "platform/lan_address.h"
#include "platform/network_environment.h"
#include "utils/guarded_zone.h"

namespace {

// The IPv4 link-local range, which a machine assigns itself when it gets no address from the
// network. The trailing dot keeps the text comparison exact to two octets.
const QString kLinkLocalPrefix = QStringLiteral("169.254.");

// State that outlives a single call. ownServiceName and ownIp feed the own-service filter, while
// announced is kept apart from broadcasting so that a late failure can clear the one and leave the
// other.
struct MdnsState {
    QList<QPair<QString, DiscoveredPeer>> peers;  // insertion order, keyed "host:port"
    bool broadcasting = false;
    bool discovering = false;
    std::optional<QString> ownServiceName;
    std::optional<QString> ownIp;
    // What the running announcement was started with, so a rename can announce the same again.
    struct Announced {
        int port = 0;
        std::optional<QString> libraryId;
        MdnsService::PublicKeys keys;
    };
    std::optional<Announced> announced;
    std::function<QDateTime()> now;
};

// Built on first use. There is no lock, because everything here runs on the UI event loop.
MdnsState& mdns() {
    static MdnsState state;
    return state;
}

// Entry times and the stale cutoff both come from here, so a replaced clock moves them together.
QDateTime mdnsNow() { return mdns().now ? mdns().now() : QDateTime::currentDateTime(); }

void mdnsLog(const QString& line) { qInfo().noquote() << line; }
void mdnsWarn(const QString& line) { qWarning().noquote() << line; }

QString mdnsQuoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
QString mdnsOrNull(const std::optional<QString>& text) { return text ? *text : QStringLiteral("null"); }

QString mdnsErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The address decides whenever the service announces one: an equal address means own, and a
// different one means another library even if the names agree. The name is compared only when the
// service carries no "ip", since two libraries may share a name.
bool mdnsIsOwnService(const DnsSdEvent& service) {
    const MdnsState& s = mdns();
    const std::optional<QString> ip = service.attribute(QStringLiteral("ip"));
    if (s.ownIp && ip && *ip == *s.ownIp) {
        mdnsLog(QString::fromUtf8("🔇 mDNS: Skipping own service by IP: ") + service.name + QStringLiteral(" (") + *ip +
                QLatin1Char(')'));
        return true;
    }
    if (s.ownServiceName && !ip) {
        const QString name = MdnsService::withoutNameSuffix(service.name);
        // A name too long for one DNS label went out shortened, and shorter still when a conflict
        // made room for its " (n)".
        const int suffixBytes = static_cast<int>(service.name.toUtf8().size() - name.toUtf8().size());
        // The suffix length is counted in UTF-8 bytes because a DNS label is limited in bytes, not
        // characters. For "Home (2)" the stripped name is "Home" and suffixBytes is 8 - 4 = 4, the
        // room the shortened own name had to leave.
        if (name == *s.ownServiceName || name == fitDnsSdLabel(*s.ownServiceName, suffixBytes)) {
            mdnsLog(QString::fromUtf8("🔇 mDNS: Skipping own service by name (no IP): ") + name);
            return true;
        }
    }
    return false;
}

// Takes the hostname by value, as the text must outlive the suspension during the lookup. "nas" is
// looked up as "nas.local", and a name already ending in ".local" stays as it is. A failed lookup
// is logged and gives none.
QCoro::Task<std::optional<QString>> mdnsResolveHostname(QString hostname) {
    const QString name = hostname.endsWith(QLatin1String(".local")) ? hostname : hostname + QStringLiteral(".local");
    try {
        const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(MdnsService::kHostLookupTimeout);
        QCoro::Task<QList<QString>> lookup = DnsSdBackend::current().lookupHost(name, timeout);
        const QList<QString> addresses = co_await lookup;
        for (const QString& address : addresses) {
            // The first address that passes wins; loopback, link-local and IPv6 answers are passed
            // over.
            if (const auto usable = MdnsService::usablePeerAddress(address)) {
                mdnsLog(QString::fromUtf8("🔍 mDNS: Resolved ") + name + QStringLiteral(" -> ") + *usable);
                co_return usable;
            }
        }
        co_return std::nullopt;
    } catch (const std::exception& e) {
        mdnsWarn(QString::fromUtf8("⚠️ mDNS: Failed to resolve hostname ") + mdnsQuoted(hostname) + QStringLiteral(" - ") +
                 mdnsErrorText(e));
        co_return std::nullopt;
    }
}

// Tries the sources from cheapest to slowest: the announced "ip", the host the backend resolved,
// then a lookup of the announced hostname. An unusable value falls through to the next source.
QCoro::Task<std::optional<QString>> mdnsResolveServiceHost(DnsSdEvent service) {
    const std::optional<QString> ip = service.attribute(QStringLiteral("ip"));
    if (ip && !ip->isEmpty()) {
        if (const auto usable = MdnsService::usablePeerAddress(*ip)) {
            mdnsLog(QString::fromUtf8("📚 mDNS: Using IP from attributes: ") + *usable);
            co_return usable;
        }
    }
    if (service.host && !service.host->isEmpty()) {
        if (const auto usable = MdnsService::usablePeerAddress(*service.host)) {
            mdnsLog(QString::fromUtf8("📚 mDNS: Using resolved host for ") + mdnsQuoted(service.name) + QStringLiteral(": ") +
                    *usable);
            co_return usable;
        }
    }
    const std::optional<QString> hostname = service.attribute(QStringLiteral("hostname"));
    if (hostname && !hostname->isEmpty()) {
        mdnsLog(QString::fromUtf8("📚 mDNS: Attempting hostname.local resolution for ") + mdnsQuoted(service.name) +
                QStringLiteral(" (") + *hostname + QLatin1Char(')'));
        QCoro::Task<std::optional<QString>> lookup = mdnsResolveHostname(*hostname);
        const std::optional<QString> resolved = co_await lookup;
        // The lookup is the last resort, so its answer is final even when it is none. The warnings
        // below are reached only when no hostname was announced.
        co_return resolved;
    }
    if (ip && ip->startsWith(kLinkLocalPrefix)) {
        mdnsWarn(QString::fromUtf8("⚠️ mDNS: Peer advertised link-local IP (") + *ip + QStringLiteral("), skipping"));
    } else {
        mdnsWarn(QString::fromUtf8("⚠️ mDNS: No valid IP for ") + mdnsQuoted(service.name) +
                 QStringLiteral(" after all resolution strategies"));
    }
    co_return std::nullopt;
}

// Inserts or refreshes the entry for host and port. The same library seen at two addresses
// therefore holds two entries.
void mdnsAddPeer(const DnsSdEvent& service, const QString& host) {
    MdnsState& s = mdns();
    const int port = service.port >= 1 ? service.port : MdnsService::kDefaultPort;
    const QString key = host + QLatin1Char(':') + QString::number(port);
    // The values are positional and must follow the field order of DiscoveredPeer. The name is
    // stored without its " (n)" suffix, which the removal by name relies on.
    DiscoveredPeer peer{
        MdnsService::withoutNameSuffix(service.name),
        host,
        port,
        {host},
        service.attribute(QStringLiteral("library_id")),
        service.attribute(QStringLiteral("hostname")),
        service.attribute(QStringLiteral("ed25519")),
        service.attribute(QStringLiteral("x25519")),
        mdnsNow(),
    };
    qsizetype existing = -1;
    for (qsizetype i = 0; i < s.peers.size(); ++i) {
        if (s.peers.at(i).first == key) existing = i;
    }
    // Only a new key needs room. Refreshing a known peer in a full table of 50 evicts nothing,
    // while a 51st key pushes one entry out first.
    if (existing < 0 && s.peers.size() >= MdnsService::kPeerLimit) {
        // The earliest entry goes; among equally old ones, the later in the table.
        qsizetype oldest = 0;
        for (qsizetype i = 1; i < s.peers.size(); ++i) {
            if (!(s.peers.at(oldest).second.discoveredAt < s.peers.at(i).second.discoveredAt)) oldest = i;
        }
        s.peers.removeAt(oldest);
        mdnsWarn(QString::fromUtf8("⚠️ mDNS: Peer limit (50) reached, evicted oldest entry"));
    }
    // Copied because peer is moved into the table before the name is logged.
    const QString name = peer.name;
    if (existing >= 0) {
        // Overwriting in place keeps the entry's position and renews its discoveredAt, which is
        // what keeps a peer that is still announcing from going stale.
        s.peers[existing].second = std::move(peer);
    } else {
        s.peers.append({key, std::move(peer)});
    }
    mdnsLog(QString::fromUtf8("📚 mDNS: Discovered ") + mdnsQuoted(name) + QStringLiteral(" at ") + key);
}

// Holds its own copy of the event, since resolving may suspend after the backend's handler has
// returned.
QCoro::Task<> mdnsHandleServiceFound(DnsSdEvent service) {
    if (mdnsIsOwnService(service)) co_return;
    QCoro::Task<std::optional<QString>> resolving = mdnsResolveServiceHost(service);
    const std::optional<QString> host = co_await resolving;
    if (host) mdnsAddPeer(service, *host);
}

// Matches by name, not by key, and removes all entries that fit, as one library can be listed
// under several addresses. The event's name is stripped first because the stored names are.
void mdnsHandleServiceLost(const DnsSdEvent& service) {
    MdnsState& s = mdns();
    const QString name = MdnsService::withoutNameSuffix(service.name);
    for (qsizetype i = 0; i < s.peers.size();) {
        if (s.peers.at(i).second.name == name) {
            mdnsLog(QString::fromUtf8("👋 mDNS: Lost ") + mdnsQuoted(service.name) + QStringLiteral(" (key: ") +
                    s.peers.at(i).first + QLatin1Char(')'));
            // The next entry moves into this index, so i advances only when nothing was removed.
            s.peers.removeAt(i);
        } else {
            ++i;
        }
    }
}

void mdnsHandleEvent(const DnsSdEvent& event) {
    mdnsLog(QString::fromUtf8("📡 mDNS: Received event: ") + dnsSdEventKindName(event.kind));
    switch (event.kind) {
        case DnsSdEventKind::Found:
        // Both kinds take the same path: an event without a usable address adds nothing, and a
        // later one with an address fills the entry. The work is spawned because this handler is
        // synchronous and cannot await the lookup.
        case DnsSdEventKind::Resolved: zone::spawn(mdnsHandleServiceFound(event)); break;
        case DnsSdEventKind::Lost: mdnsHandleServiceLost(event); break;
    }
}

// Ends the browse after an error but keeps the peers found so far, which then age out as usual.
void mdnsHandleStreamError(const QString& error) {
    mdnsWarn(QString::fromUtf8("❌ mDNS: Error in discovery stream - ") + error);
    zone::spawn(MdnsService::stopDiscovery());
}

// Drops entries last seen more than 90 seconds ago. With the clock at 12:01:30 the cutoff is
// 12:00:00: an entry from 11:59:59 goes, and one from exactly 12:00:00 stays.
void mdnsPurgeStale() {
    MdnsState& s = mdns();
    const QDateTime cutoff = mdnsNow().addSecs(-MdnsService::kStaleAfter.count());
    for (qsizetype i = 0; i < s.peers.size();) {
        if (s.peers.at(i).second.discoveredAt < cutoff) {
            mdnsLog(QString::fromUtf8("🕐 mDNS: Purging stale peer ") + mdnsQuoted(s.peers.at(i).second.name) +
                    QStringLiteral(" (") + s.peers.at(i).first + QLatin1Char(')'));
            s.peers.removeAt(i);
        } else {
            ++i;
        }
    }
}

// The address announced in "ip": the Wi-Fi one, else the interface scan's.
QCoro::Task<std::optional<QString>> mdnsAnnouncedAddress() {
    std::optional<QString> ip;
    try {
        ip = NetworkEnvironment::current().wifiIp();
    } catch (const std::exception& e) {
        mdnsWarn(QString::fromUtf8("⚠️ mDNS: Could not get local IP - ") + mdnsErrorText(e));
        // An exception ends the choice here without trying the scan. The caller then announces
        // without an "ip" entry.
        co_return std::nullopt;
    }
    // A link-local Wi-Fi address counts as none, so that the interface scan gets its turn.
    if (ip && ip->startsWith(kLinkLocalPrefix)) ip.reset();
    if (!ip) {
        QCoro::Task<std::optional<QString>> scan = MdnsService::getValidLanIp();
        ip = co_await scan;
    }
    if (!ip) mdnsWarn(QString::fromUtf8("⚠️ mDNS: No valid LAN IP found (only link-local available)"));
    co_return ip;
}

}  // namespace

// "Tom's Books (2)" becomes "Toms Books 2". With the parentheses gone, a " (n)" at the end of an
// announced own name can only have been added later, so stripping it gives back the name that was
// announced.
QString MdnsService::serviceNameFor(const QString& libraryName) {
    static const QRegularExpression notAllowed(QStringLiteral("[^\\p{L}\\p{N}\\s-]"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString name = libraryName;
    return name.remove(notAllowed);
}

// "Home (2)" and "Home(2)" both become "Home"; digits without parentheses, as in "Home 2", stay.
QString MdnsService::withoutNameSuffix(const QString& name) {
    static const QRegularExpression suffix(QStringLiteral("\\s*\\(\\d+\\)$"));
    QString out = name;
    return out.remove(suffix);
}

std::optional<QString> MdnsService::usablePeerAddress(const QString& text) {
    // Plain dotted quads only: QHostAddress also takes shorthand forms such as "10.1", and some
    // resolvers read a leading zero as octal.
    static const QRegularExpression dottedQuad(QStringLiteral("^(?:(?:0|[1-9]\\d{0,2})\\.){3}(?:0|[1-9]\\d{0,2})$"));
    if (!dottedQuad.match(text).hasMatch()) return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(text) || address.protocol() != QAbstractSocket::IPv4Protocol) return std::nullopt;
    if (address.isLoopback() || address.isLinkLocal() || address == QHostAddress(QHostAddress::AnyIPv4)) return std::nullopt;
    return address.toString();
}

void MdnsService::setClock(std::function<QDateTime()> now) { mdns().now = std::move(now); }

QCoro::Task<bool> MdnsService::startAnnouncing(QString libraryName, int port, std::optional<QString> libraryId,
                                               PublicKeys keys) {
    MdnsState& s = mdns();
    const QString name = serviceNameFor(libraryName);
    // Set before the first suspension, so that browse events arriving while the address is being
    // chosen can already be filtered by name.
    s.ownServiceName = name;
    QCoro::Task<std::optional<QString>> choosing = mdnsAnnouncedAddress();
    const std::optional<QString> ip = co_await choosing;
    try {
        DnsSdTxt txt;
        if (libraryId) txt.append({QStringLiteral("library_id"), *libraryId});
        if (ip) txt.append({QStringLiteral("ip"), *ip});
        const QString hostname = NetworkEnvironment::current().hostName();
        // "localhost" would tell another machine nothing about where this one is, so it is left
        // out, as is an empty name.
        if (!hostname.isEmpty() && hostname != QLatin1String("localhost")) txt.append({QStringLiteral("hostname"), hostname});
        if (keys.ed25519PublicKey) txt.append({QStringLiteral("ed25519"), *keys.ed25519PublicKey});
        if (keys.x25519PublicKey) txt.append({QStringLiteral("x25519"), *keys.x25519PublicKey});
        // Set before the announcement goes out, so that its own echo in a running browse is
        // recognised by address.
        if (ip) s.ownIp = ip;
        const DnsSdAnnouncement service{name, QString::fromLatin1(kServiceType), port, txt};
        // Failures come back in two ways: the returned error covers the start itself, and the
        // callback reports one that comes later. The callback clears only broadcasting.
        const std::optional<QString> error = DnsSdBackend::current().announce(service, [](const QString& failure) {
            mdns().broadcasting = false;
            mdnsWarn(QString::fromUtf8("❌ mDNS: Failed to start broadcasting - ") + failure);
        });
        // Thrown so that a returned error and an exception from the backend end in the same log
        // line and the same false.
        if (error) throw std::runtime_error(error->toStdString());
        s.broadcasting = true;
        // Kept for announceUnderNewName, which has no other source for the port, id and keys.
        s.announced = MdnsState::Announced{port, libraryId, keys};
        mdnsLog(QString::fromUtf8("📡 mDNS: Broadcasting ") + mdnsQuoted(name) + QStringLiteral(" on port ") +
                QString::number(port) + QStringLiteral(" (IP: ") + mdnsOrNull(ip) + QLatin1Char(')'));
        co_return true;
    } catch (const std::exception& e) {
        mdnsWarn(QString::fromUtf8("❌ mDNS: Failed to start broadcasting - ") + mdnsErrorText(e));
        co_return false;
    }
}

QCoro::Task<> MdnsService::stop() {
    co_await stopDiscovery();
    MdnsState& s = mdns();
    try {
        // Comes before the resets: if it throws, the flags, table and own identity stay as they
        // were.
        DnsSdBackend::current().stopAnnouncing();
        s.broadcasting = false;
        s.announced.reset();
        s.peers.clear();
        s.ownServiceName.reset();
        s.ownIp.reset();
        mdnsLog(QString::fromUtf8("📡 mDNS: Service stopped"));
    } catch (const std::exception& e) {
        mdnsWarn(QString::fromUtf8("⚠️ mDNS: Error stopping - ") + mdnsErrorText(e));
    }
}

// Needs both parts, because a late failure clears broadcasting but leaves announced filled.
bool MdnsService::isAnnouncing() { return mdns().broadcasting && mdns().announced.has_value(); }

QCoro::Task<bool> MdnsService::announceUnderNewName(QString libraryName) {
    if (!isAnnouncing()) co_return false;
    // A copy, as stop resets the stored one. The discovering flag below is read early for the same
    // reason.
    const MdnsState::Announced previous = *mdns().announced;
    const bool wasDiscovering = mdns().discovering;
    co_await stop();
    const bool announced = co_await startAnnouncing(std::move(libraryName), previous.port, previous.libraryId, previous.keys);
    // Comes after the announcement, so the new own name is in place before the browse reports it.
    // The result tells only whether the announcement started, not whether the browse did.
    if (wasDiscovering) co_await startDiscovery();
    co_return announced;
}

QCoro::Task<bool> MdnsService::startDiscovery() {
    // Ends a running browse first, so calling this twice leaves one browse, not two.
    co_await stopDiscovery();
    MdnsState& s = mdns();
    s.peers.clear();
    mdnsLog(QString::fromUtf8("🧹 mDNS: Cleared peer cache before discovery"));
    try {
        DnsSdBackend::BrowseHandlers handlers{&mdnsHandleEvent, &mdnsHandleStreamError};
        const std::optional<QString> error = DnsSdBackend::current().browse(QString::fromLatin1(kServiceType), handlers);
        if (error) throw std::runtime_error(error->toStdString());
        mdnsLog(QString::fromUtf8("🔍 mDNS: Discovery initialized for type: _shelvio._tcp"));
        mdnsLog(QString::fromUtf8("🔍 mDNS: Own service name to filter: ") + mdnsOrNull(s.ownServiceName));
        s.discovering = true;
        mdnsLog(QString::fromUtf8("🔍 mDNS: Discovery started"));
        co_return true;
    } catch (const std::exception& e) {
        mdnsWarn(QString::fromUtf8("❌ mDNS: Failed to start discovery - ") + mdnsErrorText(e));
        co_return false;
    }
}

// Leaves the peers alone, so they can still be listed until they go stale; startDiscovery and stop
// are what empty the table.
QCoro::Task<> MdnsService::stopDiscovery() {
    try {
        DnsSdBackend::current().stopBrowsing();
        mdns().discovering = false;
        mdnsLog(QString::fromUtf8("🔍 mDNS: Discovery stopped"));
    } catch (const std::exception& e) {
        mdnsWarn(QString::fromUtf8("⚠️ mDNS: Error stopping discovery - ") + mdnsErrorText(e));
    }
    co_return;
}

// Returns copies, so a caller may keep or walk the list while events change the table.
QList<DiscoveredPeer> MdnsService::peers() {
    mdnsPurgeStale();
    QList<DiscoveredPeer> out;
    out.reserve(mdns().peers.size());
    for (const auto& entry : mdns().peers) out.append(entry.second);
    return out;
}

QCoro::Task<std::optional<QString>> MdnsService::getValidLanIp() {
    co_return LanAddressProvider::current().validLanIp();
}

bool MdnsService::isUrlDiscovered(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const QString scheme = parsed.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    const int port = parsed.port(defaultPort);
    const QString host = parsed.host();
    for (const DiscoveredPeer& peer : peers()) {
        // Hosts are compared as text and the table holds only dotted IPv4 addresses, so a URL with
        // a hostname does not match even when it leads to the same machine.
        if (peer.host == host && peer.port == port) return true;
    }
    return false;
}
