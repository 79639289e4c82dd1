#pragma once

// What the My network tab uses of the rest of the application; the view's AppContext
// constructor fills it, tests hand in real backends over their cores and recording stand-ins.

#include <functional>

#include "state/my_network_data.h"
#include "utils/translation_lookup.h"

class ContactRepository;
class FlashMessageProvider;
class HubDirectoryProvider;
class PeerSyncBackend;
class PeersBackend;
class PendingPeersProvider;
class PreferencesStore;
class QWidget;
class ShellNavigator;
class ThemeProvider;

struct MyNetworkDeps {
    PeersBackend* peers = nullptr;
    PeerSyncBackend* peerSync = nullptr;
    ContactRepository* contacts = nullptr;
    // Unset: no directory (no follows, no requests section, no following chip).
    HubDirectoryProvider* hub = nullptr;
    // Unset: no pending banner.
    PendingPeersProvider* pending = nullptr;
    // Unset: a connected library gets no banner.
    FlashMessageProvider* flashes = nullptr;
    ShellNavigator* navigator = nullptr;
    // Whether this library shares itself on the local network, and the switch that turns it on.
    // Unset: sharing counts as on.
    ThemeProvider* settings = nullptr;
    TranslateFn translate;
    // Unset: the application's store.
    PreferencesStore* preferences = nullptr;
    // Shares this library's invitation link, and opens the invite screen, over a window.
    std::function<void(QWidget* context)> shareInvite;
    std::function<void(QWidget* context)> openInviteScreen;
    // The data holder's sources; its directory is the hub's when left unset.
    MyNetworkData::Dependencies data;
};
