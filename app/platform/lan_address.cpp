#include "lan_address.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace {

bool isCellular(const QString& lowerName) {
    return lowerName.startsWith(QLatin1String("pdp_ip")) || lowerName.startsWith(QLatin1String("rmnet")) ||
           lowerName.startsWith(QLatin1String("ccmni"));
}

std::optional<QString> usableAddress(const LanInterface& iface) {
    for (const QString& text : iface.addresses) {
        const QHostAddress address(text);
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
            if (auto ip = usableAddress(iface)) return ip;
        }
    }
    return std::nullopt;
}

LanAddressProvider& LanAddressProvider::current() { return *lanAddressSlot(); }

void LanAddressProvider::setCurrent(std::shared_ptr<LanAddressProvider> provider) {
    lanAddressSlot() = provider ? std::move(provider) : std::make_shared<SystemLanAddress>();
}

std::optional<QString> SystemLanAddress::validLanIp() {
    QList<LanInterface> list;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)) continue;
        LanInterface entry{iface.name(), {}};
        for (const QNetworkAddressEntry& e : iface.addressEntries()) entry.addresses << e.ip().toString();
        list << entry;
    }
    return pickLanAddress(list);
}
