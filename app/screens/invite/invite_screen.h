#pragma once

// This library's own invitation, shown full-window over the application: a QR code for someone
// in the same room, and the same invitation as a link to copy or send. It says whether the
// invitation works only on the local network or everywhere (through the relay). Every opening
// makes a new invitation.

#include <functional>
#include <memory>
#include <optional>

#include <QWidget>
#include <qcoro/qcorotask.h>

#include "services/invite_payload.h"
#include "utils/translation_lookup.h"

class MessageSharer;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

class InviteScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InviteScreen)

public:
    using Loader = std::function<QCoro::Task<std::optional<invite_payload::InviteLinkData>>()>;

    struct Dependencies {
        Loader load;
        QString libraryName;
        TranslateFn translate;
        // Unset: a new mail with the message.
        std::shared_ptr<MessageSharer> sharer;
    };

    explicit InviteScreen(Dependencies deps, QWidget* parent = nullptr);
    ~InviteScreen() override;

    bool loading() const { return _loading; }
    const std::optional<invite_payload::InviteLinkData>& data() const { return _data; }
    QCoro::Task<> load();
    void copyLink();
    QCoro::Task<> shareLink(QWidget* button);

    // "invite_share_message" with "{name}" and "{link}" replaced.
    static QString shareMessage(const QString& templateText, const QString& name, const QString& link);
    // Payloads with a mailbox id reach this library through the relay.
    static bool reachableRemotely(const invite_payload::InvitePayload& payload);

signals:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void render();

    Dependencies _deps;
    bool _loading = true;
    bool _inFlight = false;
    std::optional<invite_payload::InviteLinkData> _data;
    QStackedWidget* _body = nullptr;
    QWidget* _loadingView = nullptr;
    QWidget* _unavailableView = nullptr;
    QWidget* _content = nullptr;
    QWidget* _actionBar = nullptr;
};

namespace invite_screen {

// Opens the invite screen over the window of `context`; completes when it is closed.
QCoro::Task<> showInviteScreen(QWidget* context, InviteScreen::Dependencies deps);
// The screen open over that window, if any.
InviteScreen* openInviteScreen(QWidget* context);

}  // namespace invite_screen
