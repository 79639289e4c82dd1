#pragma once

// An in-memory DNS-SD for tests: records what is announced and browsed, and fires the browse
// events a test chooses. Host-name look-ups answer from a table. Every test process starts with
// one of these in place of Avahi, so no test reaches the local network by accident.

#include <map>
#include <optional>

#include "platform/dns_sd.h"

namespace test_support {

class FakeDnsSd final : public DnsSdBackend {
public:
    std::optional<QString> announce(const DnsSdAnnouncement& service,
                                    std::function<void(const QString& error)> onFailure) override;
    void stopAnnouncing() override;
    std::optional<QString> browse(const QString& type, BrowseHandlers handlers) override;
    void stopBrowsing() override;
    QCoro::Task<QList<QString>> lookupHost(QString hostName, std::chrono::milliseconds timeout) override;

    // Delivers `event` to the running browse; false when none runs.
    bool fire(const DnsSdEvent& event);
    // Ends the running browse with `error`.
    bool failBrowse(const QString& error);

    std::optional<DnsSdAnnouncement> announced;  // the running announcement
    std::optional<QString> browsedType;          // the running browse
    std::optional<QString> announceError;        // the next announce fails with it
    std::optional<QString> browseError;          // the next browse fails with it
    // Host name → addresses; a name missing here fails its look-up.
    std::map<QString, QList<QString>> hosts;
    QList<QString> lookedUp;

private:
    BrowseHandlers _handlers;
};

}  // namespace test_support
