#pragma once

// What the flash messages read of holders that other subsystems own: the directory hub, the
// household, the metadata-fill holder and the pending-peers poller. Each base class is the
// neutral stand-in (nothing to show, nothing happens); the subsystem's holder derives from it
// and takes its place in FlashHosts, so the flash code never changes when one is built.

#include <functional>
#include <memory>
#include <optional>

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class HubDirectoryFlashHost : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HubDirectoryFlashHost)

public:
    explicit HubDirectoryFlashHost(QObject* parent = nullptr) : QObject(parent) {}
    // True while the library's directory contact card is empty and would be shared with peers.
    virtual bool shouldInviteContactCard() const { return false; }
    virtual QCoro::Task<> syncDisplayName(QString name);

signals:
    void changed();
};

class HouseholdFlashHost : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HouseholdFlashHost)

public:
    explicit HouseholdFlashHost(QObject* parent = nullptr) : QObject(parent) {}
    virtual bool needsReaderChoice() const { return false; }

signals:
    void changed();
};

class MetadataFillFlashHost : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MetadataFillFlashHost)

public:
    explicit MetadataFillFlashHost(QObject* parent = nullptr) : QObject(parent) {}
    virtual bool suggestsFailedImport() const { return false; }
    // The size of the core's no-ISBN import cluster; none when no cluster is loaded.
    virtual std::optional<int> noIsbnClusterCount() const { return std::nullopt; }
    virtual QCoro::Task<> loadImportSignals();

signals:
    void changed();
};

class PendingPeersFlashHost {
public:
    virtual ~PendingPeersFlashHost() = default;
    // Called with the JSON object of each peer that is new in the core's list of peers.
    using NewPeerCallback = std::function<void(const QJsonObject& peer)>;
    virtual void setNewPeerCallback(NewPeerCallback callback) { _callback = std::move(callback); }
    const NewPeerCallback& newPeerCallback() const { return _callback; }

private:
    NewPeerCallback _callback;
};

// The four hosts, owned together. neutral() is the one place where a built holder plugs in.
struct FlashHosts {
    std::unique_ptr<HubDirectoryFlashHost> hub;
    std::unique_ptr<HouseholdFlashHost> household;
    std::unique_ptr<MetadataFillFlashHost> metadataFill;
    std::unique_ptr<PendingPeersFlashHost> pendingPeers;

    static std::unique_ptr<FlashHosts> neutral();
};
