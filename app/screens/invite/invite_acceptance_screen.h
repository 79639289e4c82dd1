#pragma once

// The page a received invitation opens ("/invite"): which library invites, what the invitation
// allows, and the choice to connect to it or decline. Connecting records the other library as a
// peer (by its address or its relay credentials), shows a banner for it, starts fetching its
// catalogue through the relay and moves to the network screen.

#include <functional>
#include <optional>

#include <QVariantMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "services/invite_payload.h"
#include "utils/translation_lookup.h"

class FlashMessageProvider;
class InvitePrefetcher;
class PeersBackend;
class QLabel;
class QPushButton;
class QVBoxLayout;
class ShellNavigator;

class InviteAcceptanceScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InviteAcceptanceScreen)

public:
    struct Dependencies {
        PeersBackend* peers = nullptr;
        // This library's configuration (its "ed25519_public_key").
        invite_payload::ConfigLoader loadConfig;
        FlashMessageProvider* flashes = nullptr;
        std::function<bool()> shouldInviteContactCard;
        // Null: no catalogue prefetch.
        InvitePrefetcher* prefetcher = nullptr;
        ShellNavigator* navigator = nullptr;
        TranslateFn translate;
    };

    // `payload`: normalised (long keys).
    InviteAcceptanceScreen(QVariantMap payload, Dependencies deps, QWidget* parent = nullptr);
    ~InviteAcceptanceScreen() override;

    bool connecting() const { return _connecting; }
    const std::optional<QString>& error() const { return _error; }
    QCoro::Task<> acceptInvite();

private:
    void render();
    void setError(std::optional<QString> error);

    QVariantMap _payload;
    Dependencies _deps;
    bool _connecting = false;
    std::optional<QString> _error;
    // Set when a field has the wrong type: nothing can be connected.
    std::optional<QString> _payloadError;

    QWidget* _errorBox = nullptr;
    QLabel* _errorText = nullptr;
    QPushButton* _connect = nullptr;
    QPushButton* _decline = nullptr;
};
