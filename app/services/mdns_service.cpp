#include "mdns_service.h"

#include <QUrl>

#include "platform/lan_address.h"

QCoro::Task<std::optional<QString>> MdnsService::getValidLanIp() {
    co_return LanAddressProvider::current().validLanIp();
}

bool MdnsService::isUrlDiscovered(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    // No library is discovered before the local network is browsed.
    return false;
}
