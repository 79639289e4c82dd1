#pragma once

// What the directory's concerns share: the roads to the core and the secure store, the
// preferences, the clock, each other (a registration carries the location, a follow registers
// first, a projection reads the follows, and so on), and the marks of the user's actions on
// follows and borrow requests, which the screens read as one.

#include <functional>
#include <optional>

#include <QDateTime>
#include <QSet>
#include <QString>

class AuthService;
class Backends;
class HubDirectoryBackend;
class PeersBackend;
class RelayBackend;
class PreferencesStore;
class HubRegistration;
class HubLocation;
class HubListing;
class HubFollows;
class HubContact;
class HubPublishing;
class HubRequests;

// What the directory reaches: the hub itself, the peers it pairs with, and this library's relay
// mailbox, which it publishes.
struct HubDirectoryBackends {
    HubDirectoryBackend& hub;
    PeersBackend& peers;
    RelayBackend& relay;

    static HubDirectoryBackends of(Backends& backends);
};

struct HubDirectoryParts {
    HubDirectoryBackend& hub;
    PeersBackend& peers;
    RelayBackend& relay;
    AuthService& auth;
    // Unset: the application's store.
    PreferencesStore* preferencesOverride = nullptr;
    std::function<QDateTime()> now = &QDateTime::currentDateTime;

    HubRegistration* registration = nullptr;
    HubLocation* location = nullptr;
    HubListing* listing = nullptr;
    HubFollows* follows = nullptr;
    HubContact* contact = nullptr;
    HubPublishing* publishing = nullptr;
    HubRequests* requests = nullptr;

    // Whether an action runs under a key: a node id, "resolve_" and a follow id, or a borrow
    // request's busy key.
    QSet<QString> busy;
    // The text of the last failed follow, unfollow, resolve or hub borrow action; cleared when
    // such an action starts.
    std::optional<QString> actionError;

    PreferencesStore& preferences() const;
};
