/*
 * Answers questions about this machine's network from QNetworkInterface and QHostInfo. The
 * interface queries list the interfaces afresh on each call and keep those that are up and
 * running, so a result describes that moment only. The environment in use sits in a static slot
 * that setCurrent replaces.
 */
#include "network_environment.h"

#include <QDir>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

namespace {

std::shared_ptr<NetworkEnvironment>& networkEnvironmentSlot() {
    static std::shared_ptr<NetworkEnvironment> environment = std::make_shared<SystemNetworkEnvironment>();
    return environment;
}

// IsUp alone says that the interface is enabled; IsRunning adds that it is operational, which
// typically leaves out a port without a cable.
bool netEnvIsRunning(const QNetworkInterface& iface) {
    const auto flags = iface.flags();
    return flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning);
}

// Qt reports most Linux Wi-Fi devices as Ethernet: the kernel's sysfs entry tells them apart.
bool netEnvIsWifi(const QNetworkInterface& iface) {
    if (iface.type() == QNetworkInterface::Wifi) return true;
    // Off Linux these directories do not exist, so there Qt's type alone decides.
    const QString base = QStringLiteral("/sys/class/net/") + iface.name();
    return QDir(base + QStringLiteral("/wireless")).exists() || QDir(base + QStringLiteral("/phy80211")).exists();
}

QList<QString> netEnvUsableIpv4(const QNetworkInterface& iface) {
    QList<QString> out;
    for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
        const QHostAddress ip = entry.ip();
        if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal()) continue;
        out << ip.toString();
    }
    return out;
}

}  // namespace

NetworkEnvironment& NetworkEnvironment::current() { return *networkEnvironmentSlot(); }

void NetworkEnvironment::setCurrent(std::shared_ptr<NetworkEnvironment> environment) {
    // A null argument brings the system's network back, which lets current() dereference the slot
    // without a test.
    networkEnvironmentSlot() = environment ? std::move(environment) : std::make_shared<SystemNetworkEnvironment>();
}

QList<LanInterface> SystemNetworkEnvironment::ipv4Interfaces() {
    QList<LanInterface> list;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!netEnvIsRunning(iface)) continue;
        // An interface without a usable address is still listed, with an empty address list.
        list << LanInterface{iface.name(), netEnvUsableIpv4(iface)};
    }
    return list;
}

std::optional<QString> SystemNetworkEnvironment::wifiIp() {
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!netEnvIsRunning(iface) || !netEnvIsWifi(iface)) continue;
        const QList<QString> addresses = netEnvUsableIpv4(iface);
        // A Wi-Fi interface without a usable address does not end the search, as a later one may
        // have one.
        if (!addresses.isEmpty()) return addresses.first();
    }
    return std::nullopt;
}

QList<NetworkConnectionKind> SystemNetworkEnvironment::connectionKinds() {
    QList<NetworkConnectionKind> kinds;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!netEnvIsRunning(iface) || iface.flags().testFlag(QNetworkInterface::IsLoopBack)) continue;
        // Wi-Fi is tested first: a Wi-Fi device that Qt reports as Ethernet would otherwise be
        // counted as Ethernet.
        if (netEnvIsWifi(iface)) {
            kinds << NetworkConnectionKind::Wifi;
        } else if (iface.type() == QNetworkInterface::Ethernet) {
            kinds << NetworkConnectionKind::Ethernet;
        } else {
            kinds << NetworkConnectionKind::Other;
        }
    }
    return kinds;
}

QString SystemNetworkEnvironment::hostName() { return QHostInfo::localHostName(); }
