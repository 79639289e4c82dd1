#pragma once

// The library on the local network: announces it as a DNS-SD service of type "_shelvio._tcp",
// browses the same type and keeps a small table of the libraries seen recently. One
// announcement, one browse and one table in the process, all on the UI event loop. Nothing here
// throws to its caller; failures are logged.
//
// Start and stop: at start-up and when the network switch goes on, `startAnnouncing` then
// `startDiscovery`; when it goes off, and before announcing again under a new name, `stop`.

#include <chrono>
#include <functional>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include "models/discovered_peer.h"

class MdnsService final {
public:
    static constexpr const char* kServiceType = "_shelvio._tcp";
    static constexpr int kPeerLimit = 50;
    static constexpr std::chrono::seconds kStaleAfter{90};
    static constexpr std::chrono::seconds kHostLookupTimeout{2};
    static constexpr int kDefaultPort = 8000;

    struct PublicKeys {
        std::optional<QString> ed25519PublicKey;
        std::optional<QString> x25519PublicKey;
    };

    // True when the announcement started. Does not stop a running one: callers `stop` first.
    static QCoro::Task<bool> startAnnouncing(QString libraryName, int port, std::optional<QString> libraryId,
                                             PublicKeys keys = {});
    // Stops the browse and the announcement and forgets the table, the own name and address.
    static QCoro::Task<> stop();
    // True while an announcement runs.
    static bool isAnnouncing();
    // A rename: when an announcement runs, stops everything, announces again under `libraryName`
    // with the port, library id and keys of the one that ran, and restarts the browse when one
    // ran. False (and nothing touched) when none runs.
    static QCoro::Task<bool> announceUnderNewName(QString libraryName);
    // Restarts the browse from an empty table; true when it started.
    static QCoro::Task<bool> startDiscovery();
    // Stops the browse and keeps the table.
    static QCoro::Task<> stopDiscovery();

    // The libraries seen within the last 90 seconds, in table order (stale entries are dropped
    // first).
    static QList<DiscoveredPeer> peers();

    static QCoro::Task<std::optional<QString>> getValidLanIp();
    // False for a URL that does not parse or has no host; otherwise whether a discovered library
    // has that host and port (a missing port is the scheme's: 80 for http, 443 for https).
    static bool isUrlDiscovered(const QString& url);

    // The instance name for a library name: every character but letters, digits (any script),
    // whitespace and '-' removed.
    static QString serviceNameFor(const QString& libraryName);
    // `name` without a trailing "(digits)" and the whitespace before it.
    static QString withoutNameSuffix(const QString& name);
    // An announced address a peer URL may be built on: an IPv4 literal that is neither loopback,
    // link-local nor unspecified. Any other text, however it reads, is refused.
    static std::optional<QString> usablePeerAddress(const QString& text);

    // The clock of the table's times; the local time when unset. For tests.
    static void setClock(std::function<QDateTime()> now);
};
