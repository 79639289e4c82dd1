#pragma once

// Every address the application reaches by default (cover service, hub, avatar service, web
// links, the system browser) pointed at a closed loopback port for the whole test process, so
// that nothing a test shows or starts can leave the machine. Tests that need one of them serve
// it on loopback and set it themselves. The local server's ports are a free port of the process.

#include "services/api_service.h"

namespace test_support {

// The local server's ports of this test process (one free port, chosen once): what a test that
// changed them puts back.
ApiPortSettings ownLocalPorts();

inline constexpr const char* kClosedLoopbackHost = "127.0.0.1:9";

void pointDefaultHostsAtLoopback();

// For tests of addresses as the application builds them: the shipped hosts for the scope's life,
// then loopback again. Only where nothing is fetched from them.
class ShippedHosts final {
public:
    ShippedHosts();
    ~ShippedHosts();
    ShippedHosts(const ShippedHosts&) = delete;
    ShippedHosts& operator=(const ShippedHosts&) = delete;
};

}  // namespace test_support
