/*
 * Stands in for a DNS-SD backend by keeping the running announcement and browse in fields a test
 * can read. Events a test fires reach the handlers stored by the last successful browse. An
 * injected error is used up by the one call it fails, so the next attempt goes through.
 */
#include "support/fake_dns_sd.h"

#include <stdexcept>

namespace test_support {

std::optional<QString> FakeDnsSd::announce(const DnsSdAnnouncement& service, std::function<void(const QString&)>) {
    if (announceError) return std::exchange(announceError, std::nullopt);
    announced = service;
    return std::nullopt;
}

void FakeDnsSd::stopAnnouncing() { announced.reset(); }

std::optional<QString> FakeDnsSd::browse(const QString& type, BrowseHandlers handlers) {
    if (browseError) return std::exchange(browseError, std::nullopt);
    browsedType = type;
    _handlers = std::move(handlers);
    return std::nullopt;
}

void FakeDnsSd::stopBrowsing() {
    browsedType.reset();
    _handlers = {};
}

QCoro::Task<QList<QString>> FakeDnsSd::lookupHost(QString hostName, std::chrono::milliseconds) {
    lookedUp << hostName;
    const auto it = hosts.find(hostName);
    if (it == hosts.end()) throw std::runtime_error("host not found");
    co_return it->second;
}

bool FakeDnsSd::fire(const DnsSdEvent& event) {
    if (!browsedType) return false;
    // Calls a copy, because the handler may stop the browse, which clears _handlers while it is
    // still running.
    const auto onEvent = _handlers.onEvent;
    if (onEvent) onEvent(event);
    return true;
}

bool FakeDnsSd::failBrowse(const QString& error) {
    if (!browsedType) return false;
    const auto onError = _handlers.onError;
    // The browse is cleared before the handler runs, so that a new browse started from the handler
    // survives.
    browsedType.reset();
    _handlers = {};
    if (onError) onError(error);
    return true;
}

}  // namespace test_support
