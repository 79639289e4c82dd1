#pragma once

// This library's relay mailbox. Its write token never leaves the core through here. Failures
// are BackendError unless a call says it never fails.

#include <optional>

#include <QString>
#include <qcoro/qcorotask.h>

struct RelayConfig {
    QString relayUrl;
    QString mailboxId;
    // Whether the relay created the mailbox; a relay that was not reached is tried again at the
    // next poll, and until then the mailbox is nothing to publish.
    bool registered = true;

    bool operator==(const RelayConfig&) const = default;
};

class RelayBackend {
public:
    virtual ~RelayBackend() = default;

    virtual QCoro::Task<RelayConfig> setupRelay(QString relayUrl) = 0;
    virtual QCoro::Task<> disconnectRelay() = 0;
    // None while no relay is set up.
    virtual QCoro::Task<std::optional<RelayConfig>> getRelayConfig() = 0;
    virtual QCoro::Task<> pollRelayNow() = 0;
    // Never fails.
    virtual QCoro::Task<> logRelayStatus() = 0;
};

// The overrides of an implementation that answers every call itself, written once; its class body names it.
#define RELAY_BACKEND_OVERRIDES \
    QCoro::Task<RelayConfig> setupRelay(QString relayUrl) override; \
    QCoro::Task<> disconnectRelay() override; \
    QCoro::Task<std::optional<RelayConfig>> getRelayConfig() override; \
    QCoro::Task<> pollRelayNow() override; \
    QCoro::Task<> logRelayStatus() override;
