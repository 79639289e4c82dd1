#pragma once

// The remote steps of the settings store (profile updates, peers, local-network announcement,
// core calls). A hook left unset skips its step silently, so the store works before those
// services are wired.

#include <functional>
#include <utility>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

class Backends;

// The loans still open: copies lent out and copies borrowed and not yet given back.
struct OpenLoanCounts final {
    int lent = 0;
    int borrowed = 0;
};

struct ModuleSyncHooks final {
    // The core's search-source fallback preferences, source → enabled, in the core's order.
    // Throws when they cannot be read.
    std::function<QCoro::Task<QList<std::pair<QString, bool>>>()> getSearchSettings;
    // Sends {"enabled_modules": modules} as a profile update; throws on failure. Unset: the
    // module list is not built or sent.
    std::function<QCoro::Task<>(QStringList modules)> sendEnabledModules;
    // Sends {"avatar_config": avatar} as a profile update; throws on failure.
    std::function<QCoro::Task<>(QJsonObject avatar)> sendAvatarConfig;
    std::function<QCoro::Task<>()> autoApproveAllPeers;
    // The library's UUID (created when missing); throws on failure.
    std::function<QCoro::Task<QString>()> getOrCreateLibraryUuid;
    // The local server's current port.
    std::function<int()> httpPort;
    // Local-network announcement and discovery. Unset startAnnouncing: switching the network on
    // starts nothing.
    std::function<QCoro::Task<>(QString name, int port, QString libraryId)> startAnnouncing;
    std::function<QCoro::Task<>()> startDiscovery;
    std::function<QCoro::Task<>()> stopDiscovery;
    // A new library name: the running announcement (if any) goes out again under it.
    std::function<QCoro::Task<>(QString name)> announceUnderNewName;
    std::function<QCoro::Task<bool>()> seedFavoritesCollection;
    // Throws when they cannot be read. Unset: none are open.
    std::function<QCoro::Task<OpenLoanCounts>()> openLoans;
    std::function<QCoro::Task<>(QString name)> updateLibraryName;
    std::function<QCoro::Task<>(int megabytes)> configurePeerCoverCache;
};

// The hooks of the running application over `backends` (which must outlive the hooks): profile
// updates and peer approval reach the library's own core (in native mode its server on
// loopback), never another backend or the hub. Without the core in this process reading the
// search settings fails without touching it, the seed makes nothing and the name stays in the
// preferences. Announcement and discovery are MdnsService's (stopDiscovery stops both); the peer
// cover cache stays unset.
ModuleSyncHooks moduleSyncHooksFor(Backends& backends);
