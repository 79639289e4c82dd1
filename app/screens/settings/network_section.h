#pragma once

// The network and directory section of the settings page: the three ways of sharing, the relay
// that makes the library reachable from anywhere, local network discovery, the privacy of peer
// browsing, the cache of peers' covers, and the listing in the directory hub. The local network
// card and the directory card also fill the springboard's sheets.

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "screens/settings/settings_network_services.h"
#include "screens/settings/settings_sections.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class SettingsSwitchRow;
class SettingsTapRow;

namespace network_section {

SettingsSection section();

// The page's first read of the relay; with none configured and remote reachability on, the
// silent connect starts (never with an empty hub address).
QCoro::Task<> loadRelay(const SettingsSectionServices& services, SettingsPageState& state);
// The silent connect: failures are logged only.
QCoro::Task<> autoConnectRelay(const SettingsSectionServices& services, QPointer<SettingsPageState> state);

// "Mailbox: " and the first 8 characters of the id, then "...".
QString mailboxLine(const QString& mailboxUuid);
// The disk usage subtitle: {used} in MB with one decimal ("..." while unknown), {cap}.
QString coverUsageText(const TranslateFn& translate, std::optional<qint64> bytes, int capMb);
// The caps offered for the peer covers, in MB.
const QList<int>& coverCaps();

}  // namespace network_section

// The discovery switch and the invitation banner reset.
class LocalNetworkCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalNetworkCard)

public:
    LocalNetworkCard(const SettingsSectionServices& services, QWidget* parent = nullptr);
    SettingsSwitchRow* discoverySwitch() const { return _discovery; }
    SettingsTapRow* reshowInviteRow() const { return _reshow; }

signals:
    void discoveryChangeFinished();

private:
    void refresh();
    QCoro::Task<> changeDiscovery(bool on);

    const SettingsSectionServices& _services;
    SettingsSwitchRow* _discovery = nullptr;
    SettingsTapRow* _reshow = nullptr;
};

// The directory switch, the listing with its options and website, and the peer view link.
class DirectoryCard final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DirectoryCard)

public:
    DirectoryCard(const SettingsSectionServices& services, bool showPeerViewLink, QWidget* parent = nullptr);
    SettingsSwitchRow* enabledSwitch() const { return _enabled; }
    SettingsSwitchRow* listedSwitch() const { return _listed; }
    SettingsSwitchRow* approvalSwitch() const { return _approval; }
    SettingsSwitchRow* borrowingSwitch() const { return _borrowing; }
    QLineEdit* websiteField() const { return _website; }
    QAbstractButton* advancedToggle() const { return _advancedToggle; }
    SettingsTapRow* peerViewRow() const { return _peerView; }

signals:
    // A listing change or option update ended (whatever the result).
    void registrationFinished(bool ok);

private:
    void refresh();
    QCoro::Task<> toggleListing(bool listed);
    QCoro::Task<> updateConfig(std::optional<bool> allowBorrowing, std::optional<bool> requiresApproval);
    QCoro::Task<corewire::CoreRegisterParams> baseParams();
    void showRegistrationError();

    const SettingsSectionServices& _services;
    bool _showPeerViewLink;
    SettingsSwitchRow* _enabled = nullptr;
    QWidget* _listedBlock = nullptr;
    SettingsSwitchRow* _listed = nullptr;
    QWidget* _advancedBlock = nullptr;
    QAbstractButton* _advancedToggle = nullptr;
    QWidget* _advancedBody = nullptr;
    SettingsSwitchRow* _approval = nullptr;
    SettingsSwitchRow* _borrowing = nullptr;
    QLineEdit* _website = nullptr;
    QWidget* _peerViewBlock = nullptr;
    SettingsTapRow* _peerView = nullptr;
};

class NetworkSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkSection)

public:
    NetworkSection(const SettingsSectionServices& services, SettingsPageState& state, QWidget* parent = nullptr);

    SettingsSwitchRow* remoteSwitch() const { return _remote; }
    QAbstractButton* relayDetailsToggle() const { return _detailsToggle; }
    QAbstractButton* relayButton() const { return _relayButton; }
    QLabel* relayStatus() const { return _relayStatus; }
    QLabel* mailboxLabel() const { return _mailbox; }
    LocalNetworkCard* localNetworkCard() const { return _local; }
    QWidget* privacyRows() const { return _privacyRows; }
    QLabel* privacyEnableFirst() const { return _enableFirst; }
    SettingsSwitchRow* privacySwitch(const QString& key) const;
    QComboBox* coverCapBox() const { return _capBox; }
    QLabel* coverUsage() const { return _usage; }
    SettingsTapRow* clearCoversRow() const { return _clearCovers; }
    DirectoryCard* directoryCard() const { return _directory; }

signals:
    // A relay button's or the remote switch's flow ended.
    void relayFlowFinished();
    // The disk usage row read the size.
    void coverUsageRead();
    // The connection validation switch's flow ended (asked, and set or put back).
    void connectionValidationFinished();

private:
    QWidget* buildSharingModes();
    QWidget* buildRemoteCard();
    QWidget* buildPrivacyCard();
    QWidget* buildCoversCard();
    void refreshRelay();
    void refreshPrivacy();
    void readCoverUsage();
    QCoro::Task<> changeRemote(bool on);
    QCoro::Task<> connectRelay();
    QCoro::Task<> disconnectRelay();
    QCoro::Task<> changeCoverCap(int megabytes);
    // Off approves whoever waits, so it asks first.
    QCoro::Task<> changeConnectionValidation(bool on);
    QCoro::Task<> clearCovers();
    QCoro::Task<> readCoverUsageAsync(int generation);

    const SettingsSectionServices& _services;
    SettingsPageState& _state;
    SettingsSwitchRow* _remote = nullptr;
    QWidget* _remoteDetails = nullptr;
    QAbstractButton* _detailsToggle = nullptr;
    QWidget* _detailsBody = nullptr;
    QLabel* _relayDot = nullptr;
    QLabel* _relayStatus = nullptr;
    QLabel* _mailbox = nullptr;
    QAbstractButton* _relayButton = nullptr;
    LocalNetworkCard* _local = nullptr;
    QWidget* _privacyRows = nullptr;
    QLabel* _enableFirst = nullptr;
    QWidget* _enableFirstRow = nullptr;
    QList<SettingsSwitchRow*> _privacySwitches;
    QComboBox* _capBox = nullptr;
    QLabel* _usage = nullptr;
    SettingsTapRow* _clearCovers = nullptr;
    DirectoryCard* _directory = nullptr;
    int _coverGeneration = 0;
    int _builtCap = 100;
};
