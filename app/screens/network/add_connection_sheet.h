#pragma once

// The add-connection sheet of the network screen: scan another library's QR code, show this
// library's invitation, or enter a contact by hand; and, on this desktop, paste an invitation
// link or a library's address, or pick a library seen on the local network. Each entry hands
// the choice to the screen, which closes the sheet and carries it out.

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QList>
#include <QVariantMap>
#include <QWidget>

#include "models/discovered_peer.h"
#include "utils/translation_lookup.h"

class LocalSharingNotice;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QVBoxLayout;

// One entry of the sheet: icon on a gradient square, title over subtitle, chevron; one button
// whose spoken name is "title. subtitle".
class ConnectionActionTile final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionActionTile)

public:
    ConnectionActionTile(QString icon, QColor accent, QString title, QString subtitle, bool highlighted, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool highlighted() const { return _highlighted; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    QColor _accent;
    QString _subtitle;
    bool _highlighted = false;
};

class AddConnectionSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddConnectionSheet)

public:
    struct Handlers {
        std::function<void()> onScan;
        std::function<void()> onEnterManually;
        std::function<void()> onInvite;
        // A pasted invitation read into its payload.
        std::function<void(QVariantMap payload)> onInvitation;
        // A pasted short invitation link, still to be fetched.
        std::function<void(QString link)> onShortInvitation;
        // A typed address: the library's base URL and the name to record it under.
        std::function<void(QString url, QString name)> onAddress;
        std::function<void(DiscoveredPeer peer)> onLocalPeer;
        // The libraries seen on the local network now.
        std::function<QList<DiscoveredPeer>()> localPeers;
        // Whether this library shares itself on the local network; unset reads as on. While it
        // is off, the local section says so and offers to switch it on.
        std::function<bool()> localSharingOn;
        std::function<void()> turnOnLocalSharing;
    };

    AddConnectionSheet(Handlers handlers, TranslateFn translate, QWidget* parent = nullptr);
    ~AddConnectionSheet() override;

    ConnectionActionTile* tile(const QString& key) const;
    QLineEdit* linkField() const { return _link; }
    QLineEdit* nameField() const { return _name; }
    QPushButton* connectButton() const { return _connect; }
    // The error under the link field, empty when none shows.
    QString linkError() const;
    // The local libraries' buttons, in the list's order.
    QList<QAbstractButton*> localPeerButtons() const;
    // The notice shown in the local section while sharing on the local network is off, or null.
    LocalSharingNotice* localSharingNotice() const;
    // Reads the local network's libraries again (and whether local sharing is on).
    void refreshLocalPeers();

private:
    QString tr_(const char* key) const;
    QWidget* sectionHeader(const QString& title);
    ConnectionActionTile* addTile(QVBoxLayout* layout, const char* key, const QString& icon, const QColor& accent, const char* title,
                                  const char* subtitle, bool highlighted, std::function<void()> onTap);
    void submitLink();

    Handlers _handlers;
    TranslateFn _translate;
    QLineEdit* _link = nullptr;
    QLineEdit* _name = nullptr;
    QPushButton* _connect = nullptr;
    QLabel* _linkError = nullptr;
    QVBoxLayout* _localList = nullptr;
    QLabel* _localEmpty = nullptr;
    LocalSharingNotice* _localOff = nullptr;
    QList<DiscoveredPeer> _shownPeers;
    QList<QAbstractButton*> _peerButtons;
    QTimer* _localTimer = nullptr;
};
