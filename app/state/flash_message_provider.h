#pragma once

// The application-wide banners above every page of the navigation shell: registered messages
// (a condition, routes where they never show, a dismissal kept for the run or stored) and
// transient peer flashes announcing a library that asks to connect or has just connected.

#include <functional>
#include <optional>

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class PreferencesStore;
class QWidget;

struct FlashMessageDefinition {
    QString id;
    QString titleKey;
    std::optional<QString> actionKey;
    std::optional<QString> actionRoute;
    // Custom content in place of the title and action; the callback dismisses this message.
    std::function<QWidget*(QWidget* context, std::function<void()> dismiss)> builder;
    // Evaluated at every build of the bar, with the bar as context.
    std::function<bool(QWidget* context)> shouldShow;
    QStringList excludedRoutes;
    QString icon;
    bool customLayout = false;
    bool persistDismissal = false;
};

struct EphemeralPeerFlash {
    // The peer record's id, or the hash code of the URL for a library known by its address.
    int id = 0;
    QString name;
    std::optional<QString> url;
    std::optional<QString> libraryUuid;
    bool hasRelayCredentials = false;
    bool isPending = false;

    bool isSamePeerAs(const EphemeralPeerFlash& other) const;
};

class FlashMessageProvider final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlashMessageProvider)

public:
    static constexpr int kEphemeralCap = 3;

    explicit FlashMessageProvider(PreferencesStore& preferences, QObject* parent = nullptr);
    ~FlashMessageProvider() override;

    // The first registration of an id wins; a later one changes nothing.
    void registerMessage(FlashMessageDefinition definition);
    const QList<FlashMessageDefinition>& definitions() const { return _definitions; }
    QCoro::Task<> loadDismissedFlags();
    bool isLoaded() const { return _loaded; }
    bool isDismissed(const QString& id) const { return _dismissed.contains(id); }
    bool hasBooks() const { return _hasBooks; }
    void markHasBooks();
    void reset();
    void dismiss(const QString& id);
    QList<FlashMessageDefinition> getVisibleFlashes(QWidget* context, const QString& path) const;

    QList<EphemeralPeerFlash> visibleEphemeralFlashesOn(const QString& path) const;
    int ephemeralOverflowCountOn(const QString& path) const;
    QList<EphemeralPeerFlash> allEphemeralFlashes() const { return _ephemeral; }
    void addEphemeralPeer(const EphemeralPeerFlash& flash, bool inviteContactCard);
    void dismissEphemeral(int id);
    void dismissAllEphemeral();

    // The flash for a peer that is new in the core's list of peers.
    static EphemeralPeerFlash peerFlashFromJson(const QJsonObject& peer);

    static QString dismissedKey(const QString& id) { return id + QStringLiteral("_dismissed"); }

signals:
    void changed();

private:
    class SeenPeers final {
    public:
        void add(const EphemeralPeerFlash& flash);
        bool contains(const EphemeralPeerFlash& flash) const;
        void clear();

    private:
        QSet<int> _ids;
        QSet<QString> _urls;
        QSet<QString> _libraryUuids;
    };

    QList<EphemeralPeerFlash> ephemeralOn(const QString& path) const;

    PreferencesStore& _preferences;
    QList<FlashMessageDefinition> _definitions;
    QSet<QString> _dismissed;
    bool _loaded = false;
    bool _hasBooks = false;
    QList<EphemeralPeerFlash> _ephemeral;
    SeenPeers _seenAny;
    SeenPeers _seenConnected;
};
