#pragma once

// The network page ("/network", "/peers"): two tabs, My network (this library's relations, the
// view of its own folder) and Discover (the directory), a help button in the bar that follows
// the tab, a button to the book search across the connected libraries (also offered in the
// quick-actions sheet), and an add button that opens the add-connection sheet. Coming back to My network,
// and returning from a screen the sheet opened with a new connection, reloads My network.

#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/discovered_peer.h"
#include "utils/translation_lookup.h"

class AddConnectionSheet;
class AppContext;
class DiscoverView;
class ModalBottomSheet;
class MyNetworkView;
class QLabel;
class QuickActionCard;
class QPushButton;
class QStackedWidget;
class ShellAppBarSlot;
class StickyTabsHeader;

class NetworkScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkScreen)

public:
    // `initialTab` 0 = My network, 1 = Discover (clamped); later routes do not move a live screen.
    NetworkScreen(AppContext& context, int initialTab, QWidget* parent = nullptr);
    ~NetworkScreen() override;

    int currentTab() const;
    void setCurrentTab(int index);
    MyNetworkView* myNetworkView() const { return _myNetwork; }
    DiscoverView* discoverView() const { return _discover; }
    StickyTabsHeader* tabs() const { return _tabs; }
    QPushButton* addButton() const { return _fab; }
    // The My network tab's badge (hidden without follow requests waiting).
    QLabel* requestsBadge() const { return _badge; }
    // The help topic the bar's button opens now: "help_ctx_discover_title" or "help_ctx_network_title".
    QString helpTitleKey() const;
    // How many times My network was asked to reload.
    int myNetworkReloads() const { return _reloads; }

    // The book search across the connected libraries ("/network-search"), opened from the bar's
    // search button and from the card the screen adds to the quick-actions sheet.
    void openNetworkSearch();
    QuickActionCard* networkSearchCard() const { return _searchCard; }

    // Opens the add-connection sheet; the open sheet, for the tests.
    AddConnectionSheet* showAddConnectionSheet();
    AddConnectionSheet* openSheet() const;

    // What the sheet's entries start, also reachable without it.
    QCoro::Task<> connectByAddress(QString url, QString name);
    QCoro::Task<> connectLocalPeer(DiscoveredPeer peer);
    QCoro::Task<> openInvitation(QVariantMap payload);
    QCoro::Task<> openShortInvitation(QString link);

signals:
    // A connection made from the sheet ended, with whether it succeeded.
    void connectionAttemptFinished(bool connected);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString tr_(const char* key) const;
    void onTabChanged(int index);
    void reloadMyNetwork();
    void refreshBadge();
    void placeFab();
    void closeSheet();
    QCoro::Task<> scan();
    QCoro::Task<> enterManually();
    void invite();
    void finishConnection(const QString& name, const QString& url, const std::optional<QString>& libraryUuid, const QString& status);

    AppContext& _context;
    TranslateFn _translate;
    ShellAppBarSlot* _appBar = nullptr;
    StickyTabsHeader* _tabs = nullptr;
    QLabel* _badge = nullptr;
    QStackedWidget* _pages = nullptr;
    MyNetworkView* _myNetwork = nullptr;
    DiscoverView* _discover = nullptr;
    QPushButton* _fab = nullptr;
    QuickActionCard* _searchCard = nullptr;
    QPointer<ModalBottomSheet> _sheet;
    QPointer<AddConnectionSheet> _sheetContent;
    int _reloads = 0;
};
