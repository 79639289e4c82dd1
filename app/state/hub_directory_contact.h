#pragma once

// The own contact card and who may see it, projected onto the hub's follows (sealed for each
// follower allowed to see it, withdrawn from the others), sealed for a follow being approved, and
// the cards other libraries sealed for this one, opened.

#include <memory>
#include <optional>

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "models/contact_audience.h"
#include "models/contact_card.h"
#include "models/hub_follow.h"
#include "state/hub_directory_parts.h"

template <typename T>
class SharedOutcome;

class HubContact final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubContact)

public:
    explicit HubContact(HubDirectoryParts& parts, QObject* parent = nullptr);
    ~HubContact() override;

    const ContactCard& contactCard() const { return _contactCard; }
    const ContactAudience& contactAudience() const { return _contactAudience; }
    // Reads the stored card and audience; without a stored audience, paired peers are in it,
    // and directory followers when a card is stored, and that is stored.
    QCoro::Task<> loadContactInfo();
    // The card as stored, read first when nothing read it yet.
    const ContactCard& storedContactCard();
    // Cleans and stores the card, and projects it once no change followed for the debounce.
    void setContactCard(const ContactCard& card);
    // Each replaces its part of the card and calls setContactCard.
    void setContactEmail(const QString& email);
    void setContactPhone(const QString& phone);
    void setContactNote(const QString& note);
    // Stores the audience and projects at once, in place of a waiting projection.
    QCoro::Task<> setContactAudience(ContactAudience audience);
    // Seals the card for every active follower the audience includes and withdraws it from
    // the others that hold one. At most one projection runs and one waits behind it; callers
    // that arrive meanwhile share the waiting one. True when it completed; false when the
    // pairings or the followers could not be read, or the hub refused (logged).
    QCoro::Task<bool> syncContactToFollowers(std::optional<QSet<QString>> pairedUuids = std::nullopt);
    // The card sealed for a follower's key; none without a card or key, or on failure.
    QCoro::Task<std::optional<QString>> sealContactFor(QString publicKey);
    // The card sealed for a follow being approved, when the audience includes the follower.
    QCoro::Task<std::optional<QString>> contactBlobForApproval(HubFollow follow,
                                                               std::optional<QSet<QString>> pairedUuids = std::nullopt);
    // The plain text of a card sealed for this library; none when it cannot be opened (logged).
    QCoro::Task<std::optional<QString>> openContact(QString sealed);
    // The card that library sealed for this one on the loaded follow of it; none when there
    // is none or it does not open.
    QCoro::Task<std::optional<ContactCard>> loadContactCardFor(QString nodeId);
    bool contactPublishPending() const { return _contactTimer.isActive(); }
    // Registered, the own card without e-mail, phone and note, and paired peers in its audience.
    bool shouldInviteContactCard() const;

    // For the tests: the contact card's debounce.
    void setContactDebounceMs(int ms) { _contactTimer.setInterval(ms); }
    static constexpr int kContactDebounceMs = 3000;

signals:
    void changed();
    // A projection of the contact card ended, with its report.
    void contactSynced(bool completed);

private:
    void storeContactCard(const ContactCard& card);
    void readContactInfo();
    std::shared_ptr<SharedOutcome<bool>> startProjection(std::optional<QSet<QString>> pairedUuids);
    QCoro::Task<> runProjection(std::shared_ptr<SharedOutcome<bool>> outcome, std::optional<QSet<QString>> pairedUuids);
    QCoro::Task<bool> projectContactOnce(std::optional<QSet<QString>> pairedUuids);
    QCoro::Task<> syncContactInBackground();
    PreferencesStore& preferences() const { return _parts.preferences(); }

    HubDirectoryParts& _parts;
    ContactCard _contactCard;
    bool _contactLoaded = false;
    ContactAudience _contactAudience;
    QTimer _contactTimer;
    std::shared_ptr<SharedOutcome<bool>> _contactSyncInFlight;
    std::shared_ptr<SharedOutcome<bool>> _contactSyncQueued;
    // False from the start of the destructor: what waits on a shared projection checks it.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
