#pragma once

// The plain rows of the My network list: a library on the local network not connected yet
// (with its connect button), a known library contact not paired (with its delete button) and a
// borrower (with its delete button). Each is one button for the keyboard and screen readers.

#include <functional>

#include "models/contact.h"
#include "models/discovered_peer.h"
#include "models/network_member.h"
#include "screens/network/my_network/my_network_parts.h"

class QToolButton;

class LocalPeerTile final : public TapCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalPeerTile)

public:
    LocalPeerTile(const DiscoveredPeer& peer, const TranslateFn& translate, QWidget* parent = nullptr);
    QToolButton* connectButton() const { return _connect; }

signals:
    void connectRequested();

private:
    QToolButton* _connect = nullptr;
};

class KnownLibraryTile final : public TapCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KnownLibraryTile)

public:
    KnownLibraryTile(const Contact& contact, const TranslateFn& translate, QWidget* parent = nullptr);
    QToolButton* deleteButton() const { return _delete; }

signals:
    void deleteRequested();

private:
    QToolButton* _delete = nullptr;
};

class BorrowerTile final : public TapCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BorrowerTile)

public:
    BorrowerTile(const NetworkMember& member, const TranslateFn& translate, QWidget* parent = nullptr);
    QToolButton* deleteButton() const { return _delete; }

signals:
    void deleteRequested();

private:
    QToolButton* _delete = nullptr;
};
