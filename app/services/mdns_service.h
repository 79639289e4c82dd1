#pragma once

// What the peer operations use of the local-network subsystem: this machine's LAN address and
// whether a peer's URL is currently discovered there. Discovery itself comes with that
// subsystem; until then no URL counts as discovered.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

class MdnsService final {
public:
    static QCoro::Task<std::optional<QString>> getValidLanIp();
    // False for a URL that does not parse or has no host; otherwise whether a discovered library
    // has that host and port.
    static bool isUrlDiscovered(const QString& url);
};
