// HubDirectoryProvider: the relay credentials published with the registration, and the core's
// relay nudges. The relay's write token stays in the core and is never logged.

#include <QDebug>
#include <QPointer>

#include "backends/backend_error.h"
#include "backends/lending_backend.h"
#include "backends/network_backend.h"
#include "platform/preferences_store.h"
#include "state/hub_directory_provider.h"
#include "services/api_service.h"
#include "utils/errors.h"
#include "utils/guarded_zone.h"

QCoro::Task<HubDirectoryProvider::RelayCredentials> HubDirectoryProvider::relayCredentials() {
    RelayCredentials none;
    try {
        const std::optional<RelayConfig> relay = co_await _network.getRelayConfig();
        if (!relay || relay->relayUrl.isEmpty()) co_return none;
        RelayCredentials out;
        out.relayUrl = relay->relayUrl;
        if (!relay->mailboxId.isEmpty()) out.mailboxId = relay->mailboxId;
        co_return out;
    } catch (...) {
        // Logged by the backend; no relay to publish.
    }
    co_return none;
}

QCoro::Task<bool> HubDirectoryProvider::ensureLocalRelaySetup() {
    // Only a library the user made reachable from anywhere gets a mailbox.
    if (!preferences().getBool(QStringLiteral("remoteReachableEnabled")).value_or(false)) co_return false;
    try {
        const QString hub = ApiService::hubUrl();
        const RelayConfig relay = co_await _network.setupRelay(hub);
        const bool ok = !relay.mailboxId.isEmpty() && relay.registered;
        qInfo().noquote() << QStringLiteral("HubDirectory: local relay auto-setup ") +
                                 (ok ? QStringLiteral("succeeded")
                                     : relay.registered ? QStringLiteral("non-OK status=200") : QStringLiteral("not registered at the relay"));
        co_return ok;
    } catch (const BackendError& e) {
        if (e.status() != 0) {
            qInfo().noquote() << QStringLiteral("HubDirectory: local relay auto-setup non-OK status=%1").arg(e.status());
            co_return false;
        }
        qWarning().noquote() << QStringLiteral("HubDirectory: local relay auto-setup failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectory: local relay auto-setup failed: ") + errorText(std::current_exception());
    }
    co_return false;
}

QCoro::Task<> HubDirectoryProvider::ensureRelayPublished() {
    if (!_config) co_return;
    QPointer<HubDirectoryProvider> self(this);
    RelayCredentials relay = co_await relayCredentials();
    if (!self) co_return;
    if (!relay.relayUrl) {
        const bool setUp = co_await ensureLocalRelaySetup();
        if (!self) co_return;
        if (setUp) relay = co_await relayCredentials();
        if (!self || !relay.relayUrl) co_return;
    }
    _lastRelayPublishAttempt = _now();
    for (int attempt = 1; attempt <= kRelayPublishTries; ++attempt) {
        if (attempt > 1) {
            qInfo().noquote() << QStringLiteral("HubDirectory: relay publish failed, retrying in 5s...");
            co_await _wait(kRelayRetryWait);
            if (!self) co_return;
        }
        if (!_config) co_return;
        const corewire::CoreRegisterParams params = co_await registrationFromConfig(defaultLibraryName());
        if (!self) co_return;
        if (!params.relayUrl || !_config) co_return;
        const bool registered = co_await registerLibrary(params);
        if (!self) co_return;
        if (registered) {
            _relayPublished = true;
            qInfo().noquote() << QStringLiteral("HubDirectory: relay credentials published successfully");
            co_return;
        }
        if (_error && isHubRefusal(*_error)) {
            qWarning().noquote() << QStringLiteral("HubDirectory: relay publish got 401, aborting retries");
            co_return;
        }
    }
    qWarning().noquote() << QStringLiteral("HubDirectory: relay publish failed after 3 attempts, will retry on next catalog sync");
}

void HubDirectoryProvider::subscribeNudgeStream() {
    _nudges.reset();
    if (!_nudgeSource) return;
    QPointer<HubDirectoryProvider> self(this);
    try {
        _nudges = _nudgeSource(
            [self] {
                if (self) zone::spawn(self->onNudgeEvent());
            },
            [](const QString& error) { qWarning().noquote() << QStringLiteral("HubDirectoryProvider: nudge stream error: ") + error; });
    } catch (...) {
        qWarning().noquote() << QStringLiteral("HubDirectoryProvider: failed to subscribe to nudge stream: ") +
                                    errorText(std::current_exception());
    }
}

QCoro::Task<> HubDirectoryProvider::onNudgeEvent() {
    // What the nudge carries does not matter: something arrived through the hub.
    if (!_config) co_return;
    QPointer<HubDirectoryProvider> self(this);
    zone::spawn(silentRefreshIncomingBorrow());
    QCoro::Task<> pending = loadPendingRequests();
    QCoro::Task<> following = loadFollowing();
    co_await std::move(pending);
    co_await std::move(following);
    if (!self) co_return;
    zone::spawn(reconcilePairedPeerFollows(false));
}
