#pragma once

// The first tab of the network screen: the banners (connection requests waiting, follow
// requests at the directory, the contact-card prompt, the invitation), the search field and the
// filter chips, the time of the last refresh, and one list: libraries on the local network,
// the cards of paired and followed libraries, known libraries not paired and the borrowers, or
// the empty state of the filter. F5 refreshes as the pull of a touch list does.

#include <memory>
#include <optional>

#include <QSet>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "screens/network/my_network/my_network_deps.h"
#include "screens/network/my_network/my_network_rules.h"

class AppContext;
class PreferencesStore;
class MyNetworkData;
class NetworkDirectory;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;

class MyNetworkView : public QWidget {
    Q_OBJECT
public:
    explicit MyNetworkView(AppContext& context, QWidget* parent = nullptr);
    // Over explicit services (tests).
    explicit MyNetworkView(MyNetworkDeps deps, QWidget* parent = nullptr);
    ~MyNetworkView() override;

    // Reloads every relation; without the indicator unless asked.
    void loadAll(bool showLoading = false);

    // The services the application's context gives the tab.
    static MyNetworkDeps depsFor(AppContext& context);

    MyNetworkData& data() { return *_data; }
    my_network::LibraryFilter filter() const { return _filter; }
    void setFilter(my_network::LibraryFilter filter);
    bool searchOpen() const { return _searchOpen; }
    void openSearch();
    void closeSearch();
    const QString& searchQuery() const { return _searchQuery; }
    bool inviteBannerShown() const { return _showInviteBanner; }
    // Drops the relations of a node from the list until the next load.
    void removeRelation(const QString& nodeId);
    // The lists as shown now (filter and search applied).
    my_network::Lists visibleLists() const;
    // Builds the tab again even when nothing it shows changed (a new theme).
    void rebuild();
    // The contact-card prompt is checked once per process.
    static void resetContactPromptForTesting();

signals:
    // The empty state's buttons: the screen opens its add-connection sheet or moves to Discover.
    void addConnectionRequested();
    void discoverRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    PreferencesStore& preferences() const;
    void scheduleBuild();
    void build();
    // What the tab shows, as one text: a build that would show the same is skipped.
    QString stateSignature() const;
    void buildBanners();
    void buildChips();
    void buildList();
    QWidget* emptyState(my_network::LibraryFilter filter);
    // In place of the empty state when the peers could not be read.
    QWidget* loadErrorState();
    bool hubEnabled() const;
    // Whether this library shares itself on the local network (on without a settings store).
    bool localSharingOn() const;
    void turnOnLocalSharing();
    my_network::Lists allLists() const;
    void dismissInviteBanner();
    void dismissContactPrompt();
    void checkBannerVisibility();
    QCoro::Task<> checkContactPrompt();
    QCoro::Task<> connectLocalPeer(DiscoveredPeer peer);
    QCoro::Task<> deleteContact(NetworkMember member, std::optional<QString> warningKey);
    void showKnownLibraryDialog(const Contact& contact);
    void openLocalPeer(const DiscoveredPeer& peer);
    void openBorrower(const NetworkMember& member);
    void shareInvite();
    void pullToRefresh();
    QStringList focusPath() const;
    void restoreFocus(const QStringList& path);

    MyNetworkDeps _deps;
    MyNetworkData* _data = nullptr;
    my_network::LibraryFilter _filter = my_network::LibraryFilter::all;
    bool _searchOpen = false;
    QString _searchQuery;
    bool _showInviteBanner = false;
    bool _hubRequestsExpanded = true;
    bool _buildScheduled = false;
    QString _shownState;
    // Relations dropped from the list, and the refresh they were dropped after.
    mutable QSet<QString> _removedNodeIds;
    mutable std::optional<QDateTime> _removedAt;

    QVBoxLayout* _banners = nullptr;
    QStackedWidget* _searchRow = nullptr;
    QHBoxLayout* _chips = nullptr;
    QLineEdit* _searchField = nullptr;
    QLabel* _lastRefresh = nullptr;
    QStackedWidget* _body = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _skeleton = nullptr;

    static bool s_contactPromptChecked;
    static bool s_contactPromptDismissed;
};
