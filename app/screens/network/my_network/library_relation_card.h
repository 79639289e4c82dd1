#pragma once

// One paired or followed library of the My network list: its avatar in the kind's colour with
// a reachability dot, its name and caption, a badge for a directory-only relation and one for a
// stale relay connection, and the button of its actions sheet (profile, sync, unfollow, remove
// the pairing). A tap opens its catalogue, else its directory page, else its profile.

#include <functional>
#include <optional>

#include <QLabel>

#include "models/library_relation.h"
#include "screens/network/my_network/my_network_parts.h"
#include "screens/network/my_network/my_network_rules.h"

class HubDirectoryProvider;
class PeerSyncBackend;
class PeersBackend;
class QPushButton;
class QToolButton;
class ShellNavigator;

struct RelationCardServices {
    PeersBackend* peers = nullptr;
    PeerSyncBackend* peerSync = nullptr;
    // Unset: neither unfollow nor pairing removal reaches a directory.
    HubDirectoryProvider* hub = nullptr;
    ShellNavigator* navigator = nullptr;
    TranslateFn translate;
    // Asks the list to drop the relation of a node id.
    std::function<void(const QString& nodeId)> onRemoved;
};

class LibraryRelationCard final : public TapCard {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LibraryRelationCard)

public:
    LibraryRelationCard(LibraryRelation relation, std::optional<bool> isOnline, RelationCardServices services,
                        QWidget* parent = nullptr);

    const LibraryRelation& relation() const { return _relation; }
    my_network::Dot dot() const { return _dot; }
    QToolButton* actionsButton() const { return _actions; }
    // The sheet of actions over the window; its buttons are named after the actions.
    QWidget* showActionsSheet();
    // What each entry of the sheet does once the sheet closed.
    void runAction(my_network::CardAction action);
    static void run(QWidget* window, const LibraryRelation& relation, const RelationCardServices& services,
                    my_network::CardAction action);

private:
    void onCardTap();

    LibraryRelation _relation;
    RelationCardServices _services;
    my_network::Dot _dot = my_network::Dot::unknown;
    QToolButton* _actions = nullptr;
};

// "stale_connection_badge_label": a tap explains the broken relay link and offers a new scan.
class StaleConnectionBadge final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StaleConnectionBadge)

public:
    StaleConnectionBadge(QString libraryName, TranslateFn translate, ShellNavigator* navigator, QWidget* parent = nullptr);
    // The explanation dialog ("staleConnectionDialog").
    void showDialog();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString _libraryName;
    TranslateFn _translate;
    ShellNavigator* _navigator;
};

// A small label in a colour, on that colour at 10 % with a border at 30 %.
class ConnectionTypeBadge final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConnectionTypeBadge)

public:
    ConnectionTypeBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);
};
