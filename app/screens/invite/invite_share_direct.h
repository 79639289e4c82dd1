#pragma once

// The invitation sent in one step, without the invite screen: the link is made and handed to
// the share layer; when no link can be made, the invite screen opens and shows why.

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "screens/invite/invite_screen.h"

class QWidget;

namespace invite_share_direct {

struct Dependencies {
    InviteScreen::Loader load;
    QString libraryName;
    TranslateFn translate;
    std::shared_ptr<MessageSharer> sharer;
    // Opens the invite screen over the context's window.
    std::function<void(QWidget* context)> openInviteScreen;
};

// Never fails.
QCoro::Task<> shareInviteLinkDirect(QWidget* context, Dependencies deps);

}  // namespace invite_share_direct
