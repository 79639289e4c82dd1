#pragma once

// What the local-network features read of this machine's network: its interfaces with their
// IPv4 addresses, the Wi-Fi address, the kinds of connection that are up and the host name.
// Behind an interface so tests give a chosen network.

#include <memory>
#include <optional>

#include <QList>
#include <QString>

#include "platform/lan_address.h"

enum class NetworkConnectionKind { Wifi, Ethernet, Other };

class NetworkEnvironment {
public:
    NetworkEnvironment() = default;
    virtual ~NetworkEnvironment() = default;
    NetworkEnvironment(const NetworkEnvironment&) = delete;
    NetworkEnvironment& operator=(const NetworkEnvironment&) = delete;

    // The interfaces that are up and running, in the system's order, each with its IPv4
    // addresses other than loopback and link-local ones. Throws when they cannot be read.
    virtual QList<LanInterface> ipv4Interfaces() = 0;
    // The IPv4 address of a Wi-Fi interface; none without Wi-Fi. Throws when it cannot be asked.
    virtual std::optional<QString> wifiIp() = 0;
    // One entry per interface that is up, running and not loopback.
    virtual QList<NetworkConnectionKind> connectionKinds() = 0;
    // The host name as the system reports it.
    virtual QString hostName() = 0;

    // The process's network: the system's unless a test set another.
    static NetworkEnvironment& current();
    static void setCurrent(std::shared_ptr<NetworkEnvironment> environment);
};

// QNetworkInterface and QHostInfo. A Linux interface counts as Wi-Fi when the kernel lists it as
// wireless.
class SystemNetworkEnvironment final : public NetworkEnvironment {
public:
    QList<LanInterface> ipv4Interfaces() override;
    std::optional<QString> wifiIp() override;
    QList<NetworkConnectionKind> connectionKinds() override;
    QString hostName() override;
};
