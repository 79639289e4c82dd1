#pragma once

// The page of one library of the network ("/peers/:id/details"): who it is (avatar, name, the
// user's caption, node id), how it is connected (chips and a card: encryption, last contact,
// relay, website), the contact card it shared through the directory, and the actions on it:
// browse its catalogue, edit the caption, sync, unfollow, remove the pairing. It closes with
// "deleted" after a pairing removal, and without a result after an unfollow.

#include <optional>

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/contact_card.h"
#include "models/hub_profile.h"
#include "models/library_relation.h"
#include "utils/translation_lookup.h"

class AppContext;
class QPushButton;
class QVBoxLayout;
class ShellAppBarSlot;

class PeerDetailScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerDetailScreen)

public:
    PeerDetailScreen(AppContext& context, LibraryRelation relation, QWidget* parent = nullptr);
    ~PeerDetailScreen() override;

    const LibraryRelation& relation() const { return _relation; }
    const ContactCard& contactCard() const { return _card; }
    const std::optional<HubProfile>& hubProfile() const { return _profile; }
    bool hubInfoLoaded() const { return _hubInfoLoaded; }
    bool busy() const { return _busy; }
    // The action buttons shown, by object name ("peerBrowse", "peerSync", "peerUnfollow",
    // "peerRemove"); null when not shown.
    QPushButton* actionButton(const QString& name) const;

    QCoro::Task<> browse();
    QCoro::Task<> sync();
    QCoro::Task<> unfollow();
    // Without `answer`, the dialog asks; with it, the text the dialog would have closed with.
    QCoro::Task<> editCaption(std::optional<std::optional<QString>> answer = std::nullopt);
    // Without `confirmed`, the dialog asks.
    QCoro::Task<> removePairing(std::optional<bool> confirmed = std::nullopt);
    void copyNodeId();

signals:
    // The content was drawn again (after a load, a caption change or an action).
    void redrawn();

private:
    QString tr_(const char* key) const;
    void redraw();
    QCoro::Task<> loadHubInfo();
    QCoro::Task<std::optional<QString>> askCaption();
    QCoro::Task<bool> confirmRemoval();
    void leave(const QVariant& result);
    void setBusy(bool busy);

    AppContext& _context;
    TranslateFn _translate;
    LibraryRelation _relation;
    ContactCard _card;
    std::optional<HubProfile> _profile;
    bool _hubInfoLoaded = false;
    bool _busy = false;
    bool _closed = false;
    ShellAppBarSlot* _appBar = nullptr;
    QVBoxLayout* _column = nullptr;
    QPointer<QWidget> _content;
};

// What "/peers/:id/details" shows without a relation handed along: the connected library of that
// id, read from the peers, with its follow as loaded; a note when there is none.
class PeerDetailLoader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerDetailLoader)

public:
    PeerDetailLoader(AppContext& context, int peerId, QWidget* parent = nullptr);
    PeerDetailScreen* screen() const { return _screen; }
    bool finished() const { return _finished; }

private:
    QCoro::Task<> load(int peerId);

    AppContext& _context;
    QVBoxLayout* _layout = nullptr;
    QPointer<PeerDetailScreen> _screen;
    bool _finished = false;
};
