#pragma once

// This machine's address on its local network, read from the network interfaces, behind an
// interface so tests swap in a fake. IPv4 only: peers build "http://<ip>:<port>" from it.

#include <memory>
#include <optional>

#include <QList>
#include <QString>

struct LanInterface {
    QString name;
    QList<QString> addresses;  // textual IPv4 or IPv6 addresses
};

// The first usable IPv4 address: interfaces whose lower-cased name begins with "en" or "wlan"
// first, then the others except cellular ones ("pdp_ip", "rmnet", "ccmni"); loopback and
// link-local ("169.254.") addresses never count. Logs the address it picks.
std::optional<QString> pickLanAddress(const QList<LanInterface>& interfaces);

class LanAddressProvider {
public:
    virtual ~LanAddressProvider() = default;
    // Nothing when there is none or the interfaces cannot be read.
    virtual std::optional<QString> validLanIp() = 0;

    // The process's provider: the system's interfaces unless a test set another.
    static LanAddressProvider& current();
    static void setCurrent(std::shared_ptr<LanAddressProvider> provider);
};

// The interfaces of the current NetworkEnvironment.
class SystemLanAddress final : public LanAddressProvider {
public:
    std::optional<QString> validLanIp() override;
};
