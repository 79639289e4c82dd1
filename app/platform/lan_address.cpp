/*
 * Picks one IPv4 address out of the interfaces that the current NetworkEnvironment reports.
 * SystemLanAddress fetches the list, and pickLanAddress goes through it twice, preferred names
 * before the rest. The provider sits in a static slot that is never null, because setCurrent puts
 * the system one in place of a null argument.
 */
#include "lan_address.h"

#include <QDebug>
#include <QHostAddress>

#include "platform/network_environment.h"

namespace {

// Expects a name that is already lower-cased, since the prefixes are compared case-sensitively.
bool isCellular(const QString& lowerName) {
    return lowerName.startsWith(QLatin1String("pdp_ip")) || lowerName.startsWith(QLatin1String("rmnet")) ||
           lowerName.startsWith(QLatin1String("ccmni"));
}

std::optional<QString> usableAddress(const LanInterface& iface) {
    for (const QString& text : iface.addresses) {
        const QHostAddress address(text);
        // Text that does not parse has an unknown protocol, so this test drops it along with IPv6.
        if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback()) continue;
        const QString ip = address.toString();
        if (ip.startsWith(QLatin1String("169.254."))) continue;
        return ip;
    }
    return std::nullopt;
}

std::shared_ptr<LanAddressProvider>& lanAddressSlot() {
    static std::shared_ptr<LanAddressProvider> provider = std::make_shared<SystemLanAddress>();
    return provider;
}

}  // namespace

std::optional<QString> pickLanAddress(const QList<LanInterface>& interfaces) {
    for (const bool preferred : {true, false}) {
        for (const LanInterface& iface : interfaces) {
            const QString name = iface.name.toLower();
            const bool isPreferred = name.startsWith(QLatin1String("en")) || name.startsWith(QLatin1String("wlan"));
            if (isPreferred != preferred || (!preferred && isCellular(name))) continue;
            if (auto ip = usableAddress(iface)) {
                if (preferred) {
                    qInfo().noquote() << QString::fromUtf8("🔍 mDNS: Found WiFi IP %1 on %2 (Priority)").arg(*ip, iface.name);
                } else {
                    qInfo().noquote() << QString::fromUtf8("🔍 mDNS: Found fallback IP %1 on %2").arg(*ip, iface.name);
                }
                return ip;
            }
        }
    }
    return std::nullopt;
}

// The slot owns the provider, so a reference kept across setCurrent may dangle.
LanAddressProvider& LanAddressProvider::current() { return *lanAddressSlot(); }

void LanAddressProvider::setCurrent(std::shared_ptr<LanAddressProvider> provider) {
    lanAddressSlot() = provider ? std::move(provider) : std::make_shared<SystemLanAddress>();
}

std::optional<QString> SystemLanAddress::validLanIp() {
    try {
        return pickLanAddress(NetworkEnvironment::current().ipv4Interfaces());
    } catch (const std::exception& e) {
        qWarning().noquote() << QString::fromUtf8("⚠️ mDNS: Error listing network interfaces - ") + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}
