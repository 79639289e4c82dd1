#pragma once

// Invitations: the acceptance page ("/invite"), the invite screen and its direct share, and what
// the QR scan screen needs to connect. Router and context outlive every page built.

#include <functional>

#include "screens/invite/invite_screen.h"
#include "screens/invite/invite_share_direct.h"
#include "screens/invite/scan_contact_view.h"

class AppContext;
class ProfileBackend;
class Router;

namespace invite_module {

void install(Router& router, AppContext& context);

// This library's configuration through the API client; fails when it cannot be read.
invite_payload::ConfigLoader configLoader(ProfileBackend& profile);
ScanContactView::Dependencies scanDependencies(AppContext& context);
InviteScreen::Dependencies inviteScreenDependencies(AppContext& context);
// Opens the invite screen over a window (the quick actions, the profile).
std::function<void(QWidget* window)> inviteScreenOpener(AppContext& context);
invite_share_direct::Dependencies shareDirectDependencies(AppContext& context);

}  // namespace invite_module
