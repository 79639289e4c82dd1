#pragma once

// The requests tab of the loans screen: the "received", "sent" and "connections" sub-tabs with
// their counts; borrow requests exchanged with peers and through the hub, merged newest first,
// with their action sheets, swipe removal and the cleaning of closed requests; and the libraries
// asking to connect, with accept and reject. The lists are the screen's (its loads fill them);
// the tab changes them through the services and asks the screen for a load afterwards.

#include <functional>
#include <optional>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "models/peer_request.h"
#include "screens/loans/loans_rules.h"
#include "screens/loans/request_rules.h"
#include "utils/translation_lookup.h"

class FlashMessageProvider;
class HubDirectoryProvider;
class LendingBackend;
class PendingPeersProvider;
class PremiumEmptyState;
class QPushButton;
class QStackedWidget;
class QTabBar;
class RequestCardListView;
class RequestCardModel;
struct RequestCardRow;
class ShellNavigator;

// What the requests tab lists: borrow requests received and sent, and libraries asking to connect.
struct PeerRequestLists {
    QList<PeerRequest> incoming;
    QList<PeerRequest> outgoing;
    QJsonArray pendingPeers;
};

// The peer calls of the tab. Each throws on failure, a reply outside 2xx included.
class PeerRequestsService {
public:
    virtual ~PeerRequestsService() = default;
    virtual QCoro::Task<> updateRequestStatus(QString id, QString status) = 0;
    virtual QCoro::Task<> deleteRequest(QString id) = 0;
    virtual QCoro::Task<> deleteOutgoingRequest(QString id) = 0;
    virtual QCoro::Task<> updatePeerStatus(int peerId, QString status) = 0;
};

// What the tab reads of the screen and asks of it.
class RequestsTabHost {
public:
    virtual ~RequestsTabHost() = default;
    virtual PeerRequestLists& requestLists() = 0;
    virtual const QHash<QString, QString>& hubBookIds() const = 0;
    // A load with the progress indicator, and one without a word.
    virtual void fullLoad() = 0;
    virtual void silentLoad() = 0;
};

struct RequestsTabDeps {
    PeerRequestsService* peers = nullptr;
    // Counting and deleting closed requests.
    LendingBackend* lending = nullptr;
    HubDirectoryProvider* hub = nullptr;
    FlashMessageProvider* flashes = nullptr;
    PendingPeersProvider* pendingPeers = nullptr;
    ShellNavigator* navigator = nullptr;
    TranslateFn translate;
    std::function<QDateTime()> now;
    // The own covers folder: the only files a request's cover may name.
    std::function<std::optional<QString>()> coversDir;
};

class RequestsTab final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RequestsTab)

public:
    RequestsTab(loans_rules::RequestsSubTabs tabs, const std::optional<QString>& sub, RequestsTabDeps deps,
                RequestsTabHost& host, QWidget* parent = nullptr);

    // Builds every sub-tab again from the screen's lists and the hub provider.
    void rebuild();

    QTabBar* subTabs() const { return _subTabs; }
    // The list of "received" (incoming) or "sent", or of "connections"; null while its empty
    // view shows.
    RequestCardListView* requestList(bool incoming) const;
    RequestCardListView* connectionList() const;
    QPushButton* cleanButton(bool incoming) const;
    // The empty view of a sub-tab ("received", "sent", "connections"), when it shows one.
    PremiumEmptyState* emptyState(const QString& name) const;
    const QSet<QString>& processingRequestIds() const { return _processingRequestIds; }

    // ---- Peer borrow requests
    void showRequestActions(const PeerRequest& request, bool incoming);
    QCoro::Task<> updateRequestStatus(QString id, QString status);
    QCoro::Task<> deleteRequest(QString id, bool incoming);
    QCoro::Task<bool> confirmDeleteRequest(QString bookTitle);
    QCoro::Task<> cleanClosedRequests(bool incoming);
    // ---- Hub borrow requests
    void showHubRequestActions(const request_rules::HubRequest& request, bool incoming);
    QCoro::Task<> deleteHubRequest(request_rules::HubRequest request, bool incoming);
    // ---- Connection requests
    QCoro::Task<> acceptConnection(QJsonObject peer);
    QCoro::Task<> rejectConnection(QJsonObject peer);

signals:
    // A status change, deletion, cleaning or answer ended (its message shown).
    void actionFinished();

private:
    struct ListPage {
        QString name;
        QStackedWidget* stack = nullptr;
        PremiumEmptyState* empty = nullptr;
        QWidget* list = nullptr;
        RequestCardModel* model = nullptr;
        RequestCardListView* view = nullptr;
        QPushButton* clean = nullptr;
    };

    QString tr_(const char* key) const;
    QDateTime now() const;
    // Accepting and rejecting a connection differ only in the status and what follows it.
    QCoro::Task<> answerConnection(QJsonObject peer, bool accept);
    ListPage* page(const QString& name);
    const ListPage* page(const QString& name) const;
    ListPage makePage(const QString& name);
    // `recent`: the peer requests inside the window; `anyOwn`: whether the list has any at all.
    void fillRequestPage(ListPage& page, bool incoming, const QList<PeerRequest>& recent,
                         const QList<request_rules::HubRequest>& hub, bool anyOwn);
    void showPeerRequestSheet(const QString& id, const QString& status, const std::optional<QString>& bookId, bool incoming);
    void fillConnectionPage(ListPage& page);
    void showEmpty(ListPage& page, const QString& textKey);
    // The cards in place of the old ones; the scroll position and the current card stay.
    void setListContent(ListPage& page, QList<RequestCardRow> rows);
    RequestCardRow peerRequestCard(const PeerRequest& request, bool incoming);
    RequestCardRow hubRequestCard(const request_rules::HubRequest& request, bool incoming);
    void openSheet(const QString& objectName, const QList<request_rules::RequestAction>& actions,
                   std::function<void(request_rules::RequestAction)> chosen);
    void openPeer(const request_rules::PeerLink& link);
    void pushRoute(const QString& location, const QVariant& extra = QVariant());
    QCoro::Task<> swipeRequest(QString key, bool incoming, QString title, std::function<QCoro::Task<>()> remove);
    QCoro::Task<> resolveHub(int64_t id, QString action);
    QCoro::Task<bool> askConfirm(QString title, QString text, QString confirmLabel);

    loans_rules::RequestsSubTabs _tabs;
    RequestsTabDeps _deps;
    RequestsTabHost& _host;
    QTabBar* _subTabs = nullptr;
    QStackedWidget* _pages = nullptr;
    QList<ListPage> _listPages;
    QSet<QString> _processingRequestIds;
    // The words every card of a fill shares, looked up once a fill.
    struct CardTexts {
        QString unknown;
        QString fromPrefix;
        QString toPrefix;
        QHash<QString, QString> statusLabels;
        std::optional<QString> coversDir;
    };
    CardTexts _cardTexts;
    const QString& statusLabel(const QString& status);
    // Deletions and connection answers in flight: a second tap sends nothing.
    QSet<QString> _inFlight;
};
