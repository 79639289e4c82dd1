/*
 * Builds the requests tab and turns borrow and connection requests into cards with their actions.
 * The constructor makes one page per visible sub-tab and then calls `rebuild`, which reads the
 * host's lists and the hub's, drops the old closed requests, sets the counts and fills each page.
 * A filled page shows either its card list or its empty view. Each card carries callbacks that
 * open an action sheet, a peer's books or a removal, and these start coroutines through
 * `zone::spawn`. `rebuild` fills `_cardTexts` before it builds cards, since the card builders read
 * their shared words from it.
 */
#include "screens/loans/requests_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <QVariantMap>

#include "state/hub_directory_provider.h"
#include "screens/loans/request_cards.h"
#include "theme/style_sheets.h"
#include "theme/theme_data.h"
#include "utils/guarded_zone.h"
#include "widgets/controls/material_icon.h"
#include "widgets/controls/modal_overlay.h"
#include "widgets/messages/premium_empty_state.h"
#include "widgets/shell/shell_navigator.h"

using request_rules::HubRequest;
using request_rules::RequestAction;

namespace {

// Whatever is neither "received" nor "sent" gets the connections label, so a further sub-tab needs
// its own branch here.
QString requestsSubTabKey(const QString& name) {
    if (name == QLatin1String("received")) return QStringLiteral("tab_received");
    if (name == QLatin1String("sent")) return QStringLiteral("tab_sent");
    return QStringLiteral("tab_connections");
}

// The pointers refer to string literals, so a row can be copied and kept freely. `labelKey` is a
// translation key, which `openSheet` looks up.
struct RequestSheetRow {
    const char* objectName;
    const char* labelKey;
    const char* icon;
    QColor color;
};

// There is no default case, so a compiler with that warning on can point out a new action without
// a row. `Delete` leaves the switch and takes the last return, which also gives the function a
// result on every path.
RequestSheetRow requestSheetRow(RequestAction action, const QColor& primary) {
    switch (action) {
    case RequestAction::ViewBook: return {"sheetViewBook", "action_view_book", "menu_book", primary};
    case RequestAction::Approve: return {"sheetApprove", "action_approve", "check_circle", QColor(0x4C, 0xAF, 0x50)};
    case RequestAction::Reject: return {"sheetReject", "action_reject", "cancel", QColor(0xF4, 0x43, 0x36)};
    case RequestAction::Cancel: return {"sheetCancel", "action_cancel", "cancel", QColor(0xFF, 0x98, 0x00)};
    case RequestAction::MarkReturned:
        return {"sheetMarkReturned", "btn_mark_returned", "assignment_return", QColor(0x4C, 0xAF, 0x50)};
    case RequestAction::GiveBack: return {"sheetGiveBack", "give_back_book_btn", "assignment_return", QColor(0x4C, 0xAF, 0x50)};
    case RequestAction::Delete: break;
    }
    return {"sheetDelete", "delete", "delete", QColor(0xF4, 0x43, 0x36)};
}

// The arguments are taken by value because the coroutine may outlive the caller's strings: its
// frame keeps its own copies while the push is awaited.
QCoro::Task<> requestsPush(ShellNavigator* navigator, QString location, QVariant extra) {
    co_await navigator->push(location, extra);
}

}  // namespace

// The host must be able to answer `requestLists()` already during construction, because the
// closing `rebuild` reads it.
RequestsTab::RequestsTab(loans_rules::RequestsSubTabs tabs, const std::optional<QString>& sub, RequestsTabDeps deps,
                         RequestsTabHost& host, QWidget* parent)
    : QWidget(parent), _tabs(tabs), _deps(std::move(deps)), _host(host) {
    setObjectName(QStringLiteral("requestsTab"));
    // Without a translator the keys themselves are shown, and the rest of the class can call
    // `translate` without testing it.
    if (!_deps.translate) _deps.translate = [](const QString& key) { return key; };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _subTabs = new QTabBar(this);
    _subTabs->setObjectName(QStringLiteral("requestsSubTabs"));
    _subTabs->setExpanding(true);
    _subTabs->setDrawBase(false);
    _pages = new QStackedWidget(this);
    _pages->setObjectName(QStringLiteral("requestsSubTabPages"));
    // Tabs and pages are added in the same loop, so tab i belongs to page i. The index connection
    // below relies on this.
    const QStringList names = _tabs.visible();
    for (const QString& name : names) {
        _subTabs->addTab(_deps.translate(requestsSubTabKey(name)));
        // The name is kept as tab data because the visible text changes with the count; `rebuild`
        // recognises a tab by this name.
        _subTabs->setTabData(_subTabs->count() - 1, name);
        _listPages.append(makePage(name));
        _pages->addWidget(_listPages.last().stack);
    }
    // With no visible sub-tab the stack still gets one blank page.
    if (names.isEmpty()) _pages->addWidget(new QWidget(_pages));
    column->addWidget(_subTabs);
    column->addWidget(_pages, 1);
    // Connected only after the loop: the first `addTab` already makes its tab current, at a time
    // when its page is not yet in the stack.
    connect(_subTabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
    const int first = loans_rules::requestsSubTabIndex(_tabs, sub);
    _subTabs->setCurrentIndex(first);
    // The tab bar emits no change when `first` is already current, so the stack is set directly as
    // well.
    _pages->setCurrentIndex(first);
    rebuild();
}

QString RequestsTab::tr_(const char* key) const { return _deps.translate(QLatin1String(key)); }

// A clock passed in the deps replaces the system's, which lets the 30-day window be computed for a
// chosen moment.
QDateTime RequestsTab::now() const { return _deps.now ? _deps.now() : QDateTime::currentDateTime(); }

// The returned struct only holds pointers; the widgets belong to their Qt parents, so copying it
// into `_listPages` duplicates no widget. `empty` stays null until `showEmpty`, and `clean` stays
// null for "connections".
RequestsTab::ListPage RequestsTab::makePage(const QString& name) {
    ListPage p;
    p.name = name;
    p.stack = new QStackedWidget(_pages);
    p.stack->setObjectName(QStringLiteral("requestsSubTab_") + name);
    p.list = new QWidget(p.stack);
    p.list->setObjectName(QStringLiteral("requestsList_") + name);
    auto* column = new QVBoxLayout(p.list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (name != QLatin1String("connections")) {
        const bool incoming = name == QLatin1String("received");
        auto* clean = new QPushButton(material_icon::icon(QStringLiteral("cleaning_services"), palette().color(QPalette::Highlight), 18),
                                      tr_("clean_closed_requests"), p.list);
        clean->setObjectName(incoming ? QStringLiteral("cleanClosedIncoming") : QStringLiteral("cleanClosedOutgoing"));
        clean->setProperty("variant", QStringLiteral("text"));
        clean->setFlat(true);
        connect(clean, &QPushButton::clicked, this, [this, incoming] { zone::spawn(cleanClosedRequests(incoming)); });
        // The row goes with its button, margins and all.
        auto* bar = new QWidget(p.list);
        // `fillRequestPage` hides the whole bar through this button's parent, so the button has to
        // remain a direct child of the bar.
        clean->setParent(bar);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(16, 8, 16, 0);
        row->addStretch(1);
        row->addWidget(clean);
        column->addWidget(bar);
        p.clean = clean;
    }
    p.model = new RequestCardModel(p.list);
    p.view = new RequestCardListView(p.list);
    p.view->setObjectName(QStringLiteral("requestCards_") + name);
    p.view->setCardModel(p.model);
    column->addWidget(p.view, 1);
    p.stack->addWidget(p.list);
    return p;
}

// Null when the sub-tab is not among the visible ones, so callers test the result. The pointer
// leads into `_listPages` and holds only while that list is not changed.
RequestsTab::ListPage* RequestsTab::page(const QString& name) {
    for (ListPage& p : _listPages)
        if (p.name == name) return &p;
    return nullptr;
}

const RequestsTab::ListPage* RequestsTab::page(const QString& name) const {
    for (const ListPage& p : _listPages)
        if (p.name == name) return &p;
    return nullptr;
}

// Translates each status once per fill: the first "accepted" card looks up "status_accepted", the
// later ones find it in the hash. The reference points into that hash and may be invalid after the
// next insertion, so copy it before asking for another status.
const QString& RequestsTab::statusLabel(const QString& status) {
    auto it = _cardTexts.statusLabels.find(status);
    if (it == _cardTexts.statusLabels.end()) it = _cardTexts.statusLabels.insert(status, _deps.translate(request_rules::statusKey(status)));
    return *it;
}

void RequestsTab::rebuild() {
    // The label cache starts empty on each rebuild, so a changed translation is picked up, and the
    // covers folder is asked for once instead of once per card.
    _cardTexts = {tr_("Unknown"), tr_("request_from") + QStringLiteral(": "), tr_("request_to") + QStringLiteral(": "), {},
                  _deps.coversDir ? _deps.coversDir() : std::nullopt};
    const PeerRequestLists& lists = _host.requestLists();
    // One reading of the clock serves all four filters, so they share the same window start. A
    // request rejected 31 days ago drops out, while a pending one of the same age stays.
    const QDateTime at = now();
    QList<HubRequest> hubIn, hubOut;
    if (_deps.hub) {
        hubIn = request_rules::recentHubRequests(_deps.hub->requests().incomingHubRequests(), at);
        hubOut = request_rules::recentHubRequests(_deps.hub->requests().outgoingHubRequests(), at);
    }
    const QList<PeerRequest> peersIn = request_rules::recentPeerRequests(lists.incoming, at);
    const QList<PeerRequest> peersOut = request_rules::recentPeerRequests(lists.outgoing, at);
    // The counts are taken after filtering and match the cards shown: two recent peer requests and
    // one hub request give 3.
    const int received = int(peersIn.size() + hubIn.size());
    const int sent = int(peersOut.size() + hubOut.size());
    for (int i = 0; i < _subTabs->count(); ++i) {
        const QString name = _subTabs->tabData(i).toString();
        const int count = name == QLatin1String("received") ? received
                          : name == QLatin1String("sent")   ? sent
                                                            : int(lists.pendingPeers.size());
        _subTabs->setTabText(i, request_rules::subTabLabel(_deps.translate(requestsSubTabKey(name)), count));
    }
    // The last argument looks at the unfiltered list, so the cleaning button can be offered for
    // closed requests that are too old to have a card.
    if (ListPage* p = page(QStringLiteral("received"))) fillRequestPage(*p, true, peersIn, hubIn, !lists.incoming.isEmpty());
    if (ListPage* p = page(QStringLiteral("sent"))) fillRequestPage(*p, false, peersOut, hubOut, !lists.outgoing.isEmpty());
    if (ListPage* p = page(QStringLiteral("connections"))) fillConnectionPage(*p);
}

// A fresh empty view is made each time, in place of one that may still be there from the last
// fill.
void RequestsTab::showEmpty(ListPage& p, const QString& textKey) {
    if (p.empty) {
        // `removeWidget` only takes the view out of the stack and does not delete it. The deletion
        // waits for the event loop, so events still under way for the view can finish.
        p.stack->removeWidget(p.empty);
        p.empty->deleteLater();
    }
    PremiumEmptyState::Options o;
    o.title = _deps.translate(textKey);
    o.icon = QStringLiteral("local_library");
    p.empty = new PremiumEmptyState(std::move(o), p.stack);
    p.empty->setObjectName(QStringLiteral("requestsEmpty_") + p.name);
    p.stack->addWidget(p.empty);
    p.stack->setCurrentWidget(p.empty);
    p.view->springBack();
    // The hidden list is emptied too, so it keeps no cards for requests that are gone.
    p.model->setRows({});
}

void RequestsTab::setListContent(ListPage& p, QList<RequestCardRow> rows) {
    // Filled again, every card is back in its place.
    p.view->springBack();
    p.model->setRows(std::move(rows));
    if (p.empty) {
        p.stack->removeWidget(p.empty);
        p.empty->deleteLater();
        // The old view is about to be deleted. `showEmpty` and `emptyState` both go by this
        // pointer, so it must not keep the old address.
        p.empty = nullptr;
    }
    p.stack->setCurrentWidget(p.list);
}

void RequestsTab::fillRequestPage(ListPage& p, bool incoming, const QList<PeerRequest>& peers, const QList<HubRequest>& hub,
                                  bool anyOwn) {
    if (peers.isEmpty() && hub.isEmpty()) {
        showEmpty(p, incoming ? QStringLiteral("empty_no_incoming") : QStringLiteral("empty_no_outgoing"));
        return;
    }
    // Offered while there is any request of the own library's, recent or not.
    p.clean->parentWidget()->setVisible(anyOwn);
    QList<RequestCardRow> rows;
    // Each entry is an index into the list it came from, so `peers` and `hub` must be the very
    // lists given to `byRecency`. A peer request of 1 May and a hub request of 2 May give hub 0,
    // then peer 0.
    const QList<request_rules::MergedRequest> merged = request_rules::byRecency(peers, hub);
    rows.reserve(merged.size());
    for (const request_rules::MergedRequest& entry : merged)
        rows.append(entry.hub ? hubRequestCard(hub[entry.index], incoming) : peerRequestCard(peers[entry.index], incoming));
    setListContent(p, std::move(rows));
}

// Pending peers are listed in the host's order, with no time window and no merge.
void RequestsTab::fillConnectionPage(ListPage& p) {
    const QJsonArray& peers = _host.requestLists().pendingPeers;
    if (peers.isEmpty()) {
        showEmpty(p, QStringLiteral("empty_no_connections"));
        return;
    }
    QList<RequestCardRow> rows;
    for (const QJsonValue& v : peers) {
        // An element that is not an object becomes an empty one, and its card then shows the word
        // for unknown and no address.
        const QJsonObject peer = v.toObject();
        const QJsonValue name = peer.value(QStringLiteral("name"));
        RequestCardRow row;
        row.content.kind = RequestCardContent::Kind::Connection;
        const std::optional<int> id = request_rules::pendingPeerId(peer);
        // Id 7 gives "connection_7". Without a usable id the row's position is taken with a
        // trailing underscore, as in "connection_0_", so it cannot equal the key of a peer whose
        // id is 0.
        row.content.key = QStringLiteral("connection_") + (id ? QString::number(*id) : QString::number(rows.size()) + QStringLiteral("_"));
        row.content.title = name.isString() ? name.toString() : tr_("Unknown");
        row.content.url = peer.value(QStringLiteral("url")).toString();
        row.content.acceptTip = tr_("tooltip_accept");
        row.content.rejectTip = tr_("tooltip_reject");
        // The callbacks hold their own copy of the peer, since the host's array may have been
        // replaced by the time a button is pressed.
        row.onAccept = [this, peer] { zone::spawn(acceptConnection(peer)); };
        row.onReject = [this, peer] { zone::spawn(rejectConnection(peer)); };
        rows.append(std::move(row));
    }
    setListContent(p, std::move(rows));
}

RequestCardRow RequestsTab::peerRequestCard(const PeerRequest& request, bool incoming) {
    const QString id = request_rules::requestId(request);
    const QString status = request_rules::requestStatus(request);
    const QString title = request.bookTitle.value_or(_cardTexts.unknown);
    RequestCardRow row;
    RequestCardContent& c = row.content;
    c.key = QStringLiteral("request_") + id;
    c.title = title;
    c.status = status;
    c.statusLabel = statusLabel(status);
    c.statusColor = request_rules::statusColor(status);
    // The busy state is read when the card is built.
    c.busy = _processingRequestIds.contains(id);
    c.cover = request_rules::requestCover(request.coverUrl, request.bookIsbn, _cardTexts.coversDir);
    c.subtitlePrefix = incoming ? _cardTexts.fromPrefix : _cardTexts.toPrefix;
    const std::optional<request_rules::PeerLink> link = request_rules::peerLinkOf(request, _cardTexts.unknown);
    // Without a link the peer's name is still shown, as plain text that leads nowhere.
    c.subtitleName = link ? link->name : request.peerName.value_or(_cardTexts.unknown);
    c.subtitleLinks = link.has_value();
    // What the callbacks need is copied in, because `request` is a reference into a list that ends
    // with `rebuild`. The sheet therefore offers the rows for the status the card was built with.
    row.onTap = [this, id, status, bookId = request.bookId, incoming] { showPeerRequestSheet(id, status, bookId, incoming); };
    if (link) row.onSubtitle = [this, l = *link] { openPeer(l); };
    // A running loan is not swiped away: it ends with the book back.
    if (status != QLatin1String("accepted")) {
        row.onSwiped = [this, key = c.key, title, id, incoming] {
            zone::spawn(swipeRequest(key, incoming, title, [this, id, incoming] { return deleteRequest(id, incoming); }));
        };
    }
    return row;
}

RequestCardRow RequestsTab::hubRequestCard(const HubRequest& request, bool incoming) {
    const QString status = QString::fromStdString(request.status);
    const QString title = request_rules::hubTitle(request);
    RequestCardRow row;
    RequestCardContent& c = row.content;
    // The prefix keeps the two kinds apart in a merged list: hub request 5 is "hub_request_5",
    // peer request "5" is "request_5".
    c.key = QStringLiteral("hub_request_") + QString::number(request.id);
    c.title = title;
    c.status = status;
    c.statusLabel = statusLabel(status);
    c.statusColor = request_rules::statusColor(status);
    // Hub calls are tracked by the hub provider, not in `_processingRequestIds`, which covers peer
    // requests.
    c.busy = _deps.hub && _deps.hub->isBusy(HubRequests::borrowBusyKey(request.id));
    c.viaHub = true;
    c.viaHubTooltip = tr_("hub_borrow_via_hub");
    c.subtitlePrefix = incoming ? _cardTexts.fromPrefix : _cardTexts.toPrefix;
    c.subtitleName = request_rules::hubOtherName(request, incoming);
    row.onTap = [this, request, incoming] { showHubRequestActions(request, incoming); };
    // Set whatever the status, whereas an accepted peer request gets no swipe.
    row.onSwiped = [this, key = c.key, title, request, incoming] {
        zone::spawn(swipeRequest(key, incoming, title, [this, request, incoming] { return deleteHubRequest(request, incoming); }));
    };
    return row;
}

// Null as well when the sub-tab itself is not shown among the tabs.
RequestCardListView* RequestsTab::requestList(bool incoming) const {
    const ListPage* p = page(incoming ? QStringLiteral("received") : QStringLiteral("sent"));
    return p && p->stack->currentWidget() == p->list ? p->view : nullptr;
}

RequestCardListView* RequestsTab::connectionList() const {
    const ListPage* p = page(QStringLiteral("connections"));
    return p && p->stack->currentWidget() == p->list ? p->view : nullptr;
}

QPushButton* RequestsTab::cleanButton(bool incoming) const {
    const ListPage* p = page(incoming ? QStringLiteral("received") : QStringLiteral("sent"));
    // `isVisibleTo` asks whether the button would show if the list did, so the answer does not
    // depend on the tab being on screen. A hidden bar gives null.
    return p && p->clean && p->stack->currentWidget() == p->list && p->clean->isVisibleTo(p->list) ? p->clean : nullptr;
}

PremiumEmptyState* RequestsTab::emptyState(const QString& name) const {
    const ListPage* p = page(name);
    return p && p->stack->currentWidget() == p->empty ? p->empty : nullptr;
}

// Makes one button per action, in the order given, then opens the sheet and connects the buttons.
// `chosen` is called with the action of the pressed row.
void RequestsTab::openSheet(const QString& objectName, const QList<RequestAction>& actions,
                            std::function<void(RequestAction)> chosen) {
    const ThemeData& theme = ThemeData::current();
    auto* content = new QWidget;
    content->setObjectName(objectName);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(8, 16, 8, 16);
    v->setSpacing(2);
    QList<QPushButton*> rows;
    for (RequestAction action : actions) {
        const RequestSheetRow row = requestSheetRow(action, theme.colors.primary);
        auto* b = new QPushButton(material_icon::icon(QLatin1String(row.icon), row.color, 22), tr_(row.labelKey), content);
        b->setObjectName(QLatin1String(row.objectName));
        b->setIconSize(QSize(22, 22));
        b->setFlat(true);
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 16px; color: %1; border: none; "
                                        "background: transparent; border-radius: 8px; }"
                                        "QPushButton:focus, QPushButton:hover { background: rgba(127,127,127,0.15); }")
                             .arg(theme.colors.onSurface.name()));
        v->addWidget(b);
        rows.append(b);
    }
    ModalBottomSheet* sheet = ModalBottomSheet::open(this, content, theme.colors.surface, 20);
    // Becomes null once the sheet is destroyed, so a late click does not call `close` on a dead
    // object.
    QPointer<ModalBottomSheet> guard(sheet);
    // The handlers need the sheet, which exists only now, hence this second loop. Button i stands
    // for `actions[i]`, as both lists have the same order.
    for (int i = 0; i < rows.size(); ++i) {
        const RequestAction action = actions[i];
        connect(rows[i], &QPushButton::clicked, this, [guard, chosen, action] {
            // The sheet closes first, so a page or dialog opened by the action does not come up
            // while the sheet is still open.
            if (guard) guard->close();
            chosen(action);
        });
    }
    if (!rows.isEmpty()) rows.first()->setFocus();
}

// Without a navigator the call does nothing.
void RequestsTab::pushRoute(const QString& location, const QVariant& extra) {
    if (_deps.navigator) zone::spawn(requestsPush(_deps.navigator, location, extra));
}

void RequestsTab::openPeer(const request_rules::PeerLink& link) {
    QVariantMap extra;
    extra.insert(QStringLiteral("id"), link.peerId);
    extra.insert(QStringLiteral("name"), link.name);
    extra.insert(QStringLiteral("url"), link.url);
    // A `PeerLink` knows only id, name and address, so the remaining entries are filled with false
    // and an empty value.
    extra.insert(QStringLiteral("hasRelayCredentials"), false);
    extra.insert(QStringLiteral("nodeId"), QVariant());
    pushRoute(QStringLiteral("/peers/") + link.peerId + QStringLiteral("/books"), extra);
}

void RequestsTab::showRequestActions(const PeerRequest& request, bool incoming) {
    showPeerRequestSheet(request_rules::requestId(request), request_rules::requestStatus(request), request.bookId, incoming);
}

void RequestsTab::showPeerRequestSheet(const QString& id, const QString& status, const std::optional<QString>& bookId,
                                       bool incoming) {
    // While a change to this request is running, a tap opens no sheet, so no second change can be
    // chosen.
    if (_processingRequestIds.contains(id)) return;
    openSheet(QStringLiteral("requestActionsSheet"), request_rules::peerRequestActions(status, incoming, bookId.has_value()),
              [this, id, bookId, incoming](RequestAction action) {
                  switch (action) {
                  // Dereferencing is valid only because the view row depends on the `hasBookId`
                  // argument passed above; keep the two in step.
                  case RequestAction::ViewBook: pushRoute(QStringLiteral("/books/") + *bookId); break;
                  case RequestAction::Approve: zone::spawn(updateRequestStatus(id, QStringLiteral("accepted"))); break;
                  case RequestAction::Reject: zone::spawn(updateRequestStatus(id, QStringLiteral("rejected"))); break;
                  // A cancelled request is one this library sent, so it is deleted as outgoing
                  // whatever `incoming` says.
                  case RequestAction::Cancel: zone::spawn(deleteRequest(id, false)); break;
                  // The two rows differ in wording only; both set "returned".
                  case RequestAction::MarkReturned:
                  case RequestAction::GiveBack: zone::spawn(updateRequestStatus(id, QStringLiteral("returned"))); break;
                  case RequestAction::Delete: zone::spawn(deleteRequest(id, incoming)); break;
                  }
              });
}

void RequestsTab::showHubRequestActions(const HubRequest& request, bool incoming) {
    // A hub request names its book by ISBN, so the local book id is looked up in the host's map
    // when the sheet opens. An empty or unknown ISBN gives none, and `hubRequestActions` is told
    // that there is no local book.
    const std::optional<QString> bookId = [&]() -> std::optional<QString> {
        const QString isbn = QString::fromStdString(request.isbn);
        const QHash<QString, QString>& books = _host.hubBookIds();
        if (isbn.isEmpty() || !books.contains(isbn)) return std::nullopt;
        return books.value(isbn);
    }();
    const QString status = QString::fromStdString(request.status);
    openSheet(QStringLiteral("hubRequestActionsSheet"), request_rules::hubRequestActions(status, incoming, bookId.has_value()),
              [this, request, bookId, incoming](RequestAction action) {
                  switch (action) {
                  case RequestAction::ViewBook: pushRoute(QStringLiteral("/books/") + *bookId); break;
                  // The hub is sent the verbs "accept" and "reject", where the peer calls take the
                  // resulting status, "accepted" or "rejected".
                  case RequestAction::Approve: zone::spawn(resolveHub(request.id, QStringLiteral("accept"))); break;
                  case RequestAction::Reject: zone::spawn(resolveHub(request.id, QStringLiteral("reject"))); break;
                  case RequestAction::Cancel:
                  case RequestAction::Delete: zone::spawn(deleteHubRequest(request, incoming)); break;
                  // Neither action does anything for a hub request; they are listed so that the
                  // switch names every action.
                  case RequestAction::MarkReturned:
                  case RequestAction::GiveBack: break;
                  }
              });
}
