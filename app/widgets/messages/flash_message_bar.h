#pragma once

// The stack of flash cards above the page: the registered messages to show on the current
// route, then up to three peer flashes (newest first) and a "+ N" row for the rest, which opens
// a dialog listing every peer flash. Takes no space when there is nothing to show.

#include <functional>

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "state/flash_message_provider.h"
#include "widgets/messages/flash_card_parts.h"
#include "widgets/controls/modal_overlay.h"

class QVBoxLayout;
class ShellNavigator;
class ThemeProvider;
struct FlashHosts;

struct FlashBarServices {
    FlashMessageProvider* flashes = nullptr;
    ShellNavigator* navigator = nullptr;
    ThemeProvider* settings = nullptr;
    // The hub decides the invite layout; the bar also rebuilds when the household or the
    // metadata-fill holder changes, as two conditions read them.
    FlashHosts* hosts = nullptr;
    // Opens the contact-card sheet over the context's window.
    std::function<void(QWidget* context)> showContactCardSheet;
};

namespace flash_bar {
// Opens what a peer flash is about: the connection requests, or the peer's catalogue.
void openTarget(ShellNavigator& navigator, const EphemeralPeerFlash& flash);
}  // namespace flash_bar

class FlashMessageBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlashMessageBar)

public:
    explicit FlashMessageBar(FlashBarServices services, QWidget* parent = nullptr);
    ~FlashMessageBar() override;

    // Builds the cards for the navigator's current location.
    void rebuild();
    bool applyTopInset() const;
    // The cards shown, top to bottom (registered, peer, then the "+ N" row when there is one).
    QList<QWidget*> cards() const;
    const FlashBarServices& services() const { return _services; }

protected:
    bool event(QEvent* event) override;

private:
    QWidget* registeredCard(const FlashMessageDefinition& definition);
    void closeRegisteredCard(QWidget* card);
    void rebuildOnce();
    void finishLeaving(const QList<QPointer<QWidget>>& cards);

    FlashBarServices _services;
    QVBoxLayout* _column;
    QHash<QString, QPointer<QWidget>> _registered;
    QList<QPointer<QWidget>> _transient;
    QList<QPointer<QWidget>> _shown;
    bool _rebuilding = false;
    bool _rebuildAgain = false;
};

// Every peer flash, pending ones included, with review/browse and dismiss per row.
class PeerConnectionsDialog final : public ModalOverlay {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerConnectionsDialog)

public:
    static PeerConnectionsDialog* open(QWidget* hostContext, const FlashBarServices& services);
    QWidget* list() const { return _list; }

protected:
    void placePanel() override;

private:
    PeerConnectionsDialog(QWidget* host, const FlashBarServices& services);
    void fillList();

    FlashBarServices _services;
    QWidget* _list = nullptr;
};
